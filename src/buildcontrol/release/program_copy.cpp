// REL.PROGRAM: each program row of the package (field 7) has its items
// copied from the package folder into its release program file (field 10,
// or the row's own program file) and handed to BCON.PGM.RELEASE, which
// compiles and catalogues them; a row naming a saved list ("SL-name-...")
// gets that list copied into "&SAVEDLISTS&" first. Rows are walked one by
// one, so a program file named twice is released twice. A release file the
// account lacks is made first when CREATE.REL.BP is "Y" (the package's input
// makes none); otherwise it is named, nothing of the row is compiled, and
// the activity is a refusal naming it.
//
// The sources are read only through the package folder the verification's
// check accepted (its descriptor, everything below opened without
// following a link), each item compared with its digest line as it is read:
// whoever may write the release area could exchange the folder, the program
// folder, SAVEDLISTS or one of their items after the check, and a copy by
// path would then carry what nobody checked into the account's program
// file. Only plain files of one name are copied; any item that is not as
// the digest has it is named, nothing of the row is copied, and the row is
// not released. The items are written into
// the target file by name through the record write, as COPY ... OVERWRITING
// wrote them: a directory file gets each item's bytes as they stand.
//
// A name no command could carry (a quote, a mark or a control character)
// is left out, named in PROCESS.ERR (the program release compiles by
// command); the rest of its row is released, and the activity is a refusal.
// So is a saved list refused or absent, and a program file whose name is
// refused.
//
// Each routine the program release could not compile or catalogue, and
// each failure of its own steps, comes back in its answer and goes into
// PROCESS.ERR, and the sign-off names them, so the verification that
// compiled is a refusal saying which did not (the live source was replaced
// all the same; the report in "&HOLD&" has the whole output).
//
// After a program release the operator is told to sign in again and is
// signed off, once the frame has logged the activity, so the next
// verification goes on with the next activity in a process that finds the
// released routines. A run that logs nothing (function "B") could not skip
// REL.PROGRAM on a restart, so it is not signed off: its later activities
// run on in the same verification and call no released routine.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "buildcontrol/package/package.h"
#include "buildcontrol/package_digest.h"
#include "buildcontrol/release/release.h"
#include "host/data_library.h"
#include "host/messages.h"
#include "host/package_areas.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/io.h"
#include "mv/terminal.h"
#include "shared/command_text.h"
#include "shared/progress_line.h"

namespace nuv::release {
namespace {
namespace pkgfield = nuv::package::pkgfield;


// The part of the activity's refusal that follows the file's name.
constexpr char kNoneReleased[] = " - A PROGRAM WAS NOT COPIED; NONE RELEASED";

struct ReadItem {
  std::string id, bytes;
};

// The names of a file path under the package folder, or none when one of
// them is empty, "." or "..".
bool pathNames(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::string name;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') {
      name += path[i];
      continue;
    }
    if (name.empty() || name == "." || name == "..") return false;
    names.push_back(name);
    name.clear();
  }
  return true;
}

// A directory file is given each item's bytes as they stand, so an object
// item holding byte 254 or lacking a final line end arrives unchanged; the
// items whose record gives their bytes back go together, with one flush for
// the lot, the others one by one. A hashed file is given each item's record.
// False, with a line naming what was not written, on a failure.
bool writeItems(Release& r, const mv::Var& to, const std::vector<ReadItem>& items, StageOutcome& out,
                const std::string& summary) {
  if (items.empty()) return true;
  mv::File target;
  if (const mv::Result opened = mv::openFile(to.str(), target); !opened) {
    // A file the account lacks is named, as COPY named it, and the run goes
    // on with the other rows; nothing was copied into it, so the activity
    // did not complete.
    r.log(mv::cat(mv::Var("*** "), to, " - NOT OPENED: ", mv::Var(opened.text), " ***"));
    out.leave(to.str() + " - NOT OPENED, NOTHING COPIED INTO IT: " + opened.text, summary);
    return true;
  }
  const bool directory = target.kind() == mv::FileKind::Directory;
  std::vector<std::pair<std::string, std::string>> records;
  std::vector<const ReadItem*> asBytes;
  for (const ReadItem& item : items) {
    std::string record = item.bytes;
    mv::itemBytesToRecord(record);
    if (directory) {
      std::string back = record;
      std::replace(back.begin(), back.end(), mv::kFieldMark, '\n');
      if (back + '\n' != item.bytes) {
        asBytes.push_back(&item);
        continue;
      }
    }
    records.emplace_back(item.id, std::move(record));
  }
  bool written = true;
  if (const mv::Result w = target.writeMany(records); !w) {
    r.log(mv::cat(mv::Var("*** "), to, " - NOT COPIED: ", mv::Var(w.text), " ***"));
    written = false;
  }
  for (const ReadItem* item : asBytes) {
    if (const mv::Result w = target.writeBytes(mv::Var(item->id), item->bytes); !w) {
      r.log(mv::cat(mv::Var("*** "), to, " ", mv::Var(visibleText(item->id)), " - NOT COPIED: ", mv::Var(w.text),
                    " ***"));
      written = false;
    }
  }
  return written;
}

// The line a row the activity could not release gives the verification's
// refusal.
std::string rowNotReleased(const mv::Var& programBp) {
  return "PROGRAMS OF " + programBp.str() + " NOT RELEASED (SEE PROCESS.ERR)";
}

// The saved list `id` of the package folder's SAVEDLISTS into "&SAVEDLISTS&".
// A list refused or not there is named and left undone, and the row goes on;
// one that does not read as the package's check accepted it is left undone
// and false, nothing written; one that could not be written ends the run
// unstaged.
bool COPY_SAVED_LIST(Release& r, const mv::Var& id, const mv::Var& programBp, StageOutcome& out) {
  const std::string summary = rowNotReleased(programBp);
  const mv::Var to("&SAVEDLISTS&");
  const mv::Var from = mv::cat(r.packageFolder(), "/SAVEDLISTS");
  r.log(mv::cat(mv::Var("COPY FROM "), from, " TO ", to, " ", id, " OVERWRITING"));
  std::vector<std::string> one;
  if (!commandItemSafe(id.str()) || !pathNames(id.str(), one) || one.size() != 1) {
    r.log(mv::cat(mv::Var("*** "), mv::Var(visibleText(id.str())), " - NAME REFUSED, NOT COPIED ***"));
    out.leave("SAVED LIST " + visibleText(id.str()) + " - NAME REFUSED, NOT COPIED", summary);
    return true;
  }
  std::vector<ReadItem> items(1);
  items[0].id = id.str();
  bool found = false;
  const pkgdigest::CheckedPackage* checked = checkedPackage(r);
  const mv::Result read = checked ? checked->readItem("SAVEDLISTS/" + id.str(), items[0].bytes, found)
                                  : mv::Result::error(from.str() + " - THE PACKAGE FOLDER WAS NOT CHECKED");
  if (!read) {
    r.log(mv::cat(mv::Var("*** "), mv::Var(visibleText(read.text)), " - NOT COPIED ***"));
    out.leave("SAVED LIST " + visibleText(id.str()) + " - NOT COPIED: " + visibleText(read.text), summary);
    return false;
  }
  if (!found) {
    r.log(mv::cat(mv::Var("*** "), from, "/", id, " - NOT FOUND, NOT COPIED ***"));
    out.leave("SAVED LIST " + from.str() + "/" + id.str() + " - NOT FOUND, NOT COPIED", summary);
    return true;
  }
  if (!writeItems(r, to, items, out, summary)) END_RUN_UNSTAGED(r, mv::cat(to, kNoneReleased));
  return true;
}

// What stops the row (nothing of it can be compiled) goes into `out`; an
// item left out while the rest of the row goes on, into `itemsLeft`.
void COPY_PROGRAMS(Release& r, const mv::Var& programBp, StageOutcome& out, StageOutcome& itemsLeft) {
  host::Commons& H = r.H;
  r.C.NUV_BCON_REL_PGM_LIST = mv::Var("");
  const mv::Var fromPath = mv::cat(r.C.FN_BCON_RELEASE, "/", H.ID_NEW, "/", programBp);
  mv::Var selList("");
  std::vector<std::string> ids;
  std::vector<std::string> names;
  std::map<std::string, std::string> read;
  std::string packagePlace;
  if (const host::Status p = host::packageFolderPlace(r.C.FN_BCON_RELEASE.str(), H.ID_NEW.str(), packagePlace); !p) {
    // The sources are read only from the package's own folder in the
    // release area: a place refused is a row not released, never a row
    // with no programs.
    r.log(mv::cat(mv::Var("*** "), mv::Var(p.error), " - NOT SELECTED ***"));
    out.leave(programBp.str() + " - PROGRAMS NOT RELEASED: " + p.error, rowNotReleased(programBp));
    return;
  } else if (programBp.empty()) {
    // The path would be the package folder itself: its index record, digest
    // and packs are not programs.
  } else if (!pathNames(programBp.str(), names)) {
    r.log(mv::cat(mv::Var("*** "), mv::Var(visibleText(fromPath.str())), " - NAME REFUSED, NOT SELECTED ***"));
    out.leave(visibleText(programBp.str()) + " - PROGRAM FILE NAME REFUSED, NOTHING SELECTED", rowNotReleased(programBp));
    return;
  } else {
    // Every item of the row is read through the folder the package's check
    // accepted and compared with its digest line before any is written: a
    // row folder or item exchanged since leaves the whole row uncopied,
    // named.
    std::string rel;
    for (const std::string& name : names) rel += (rel.empty() ? "" : "/") + name;
    bool found = false;
    const pkgdigest::CheckedPackage* checked = checkedPackage(r);
    const mv::Result listed = checked ? checked->readFolder(rel, read, found)
                                      : mv::Result::error(fromPath.str() + " - THE PACKAGE FOLDER WAS NOT CHECKED");
    if (!listed) {
      r.log(mv::cat(mv::Var("*** "), mv::Var(visibleText(listed.text)), " - NOT SELECTED ***"));
      out.leave(programBp.str() + " - PROGRAMS NOT RELEASED: " + visibleText(listed.text), rowNotReleased(programBp));
      return;
    }
    for (const auto& [name, bytes] : read)
      if (name.rfind(".~nuvtmp.", 0) != 0) ids.push_back(name);  // a write's work name, no item
  }
  std::vector<std::string> copied;
  for (const std::string& id : ids) {
    // A name no command could carry is never copied, so it is not released.
    if (!commandItemSafe(id)) {
      r.log(mv::cat(mv::Var("*** "), mv::Var(visibleText(id)), " - NAME REFUSED, NOT COPIED ***"));
      itemsLeft.leave(fromPath.str() + " " + visibleText(id) + " - NO COMMAND CAN CARRY ITS NAME, NOT COPIED",
                      rowNotReleased(programBp));
      continue;
    }
    copied.push_back(id);
    selList.replace(-1, mv::Var(id));
  }
  r.C.NUV_BCON_REL_PGM_LIST = selList;
  if (copied.empty()) {
    r.log(mv::cat(mv::Var("NO PROGRAMS IN "), fromPath, " TO BE RELEASED"));
    return;
  }
  r.log(mv::cat(mv::Var("RELEASING PROGRAMS FROM "), fromPath, " TO ", r.releaseBp));
  std::vector<ReadItem> items;
  for (const std::string& id : copied) {
    r.log(mv::cat(mv::Var("COPY FROM "), fromPath, " TO ", r.releaseBp, " ", mv::Var(id), " OVERWRITING"));
    items.push_back(ReadItem{id, std::move(read.at(id))});
  }
  // A program left as it was is never released as if it had been replaced;
  // REL.STAGE does not list the activity, so the next RELEASE copies again.
  if (!writeItems(r, r.releaseBp, items, out, rowNotReleased(programBp))) {
    r.C.NUV_BCON_REL_PGM_LIST = mv::Var("");
    END_RUN_UNSTAGED(r, mv::cat(r.releaseBp, kNoneReleased));
  }
}

StageOutcome REL_PROGRAM(Release& r) {
  host::Commons& H = r.H;
  static mv::CallCell release;
  StageOutcome out;
  r.log(GET_TIME_NOW(r));
  const mv::Var programBps = H.R_NEW(pkgfield::kProgramBp);
  if (programBps.empty()) {
    r.log(mv::Var("NO PROGRAMS TO BE RELEASED"));
    return out;
  }
  const long rows = programBps.dcount(std::string(1, mv::kValueMark));
  for (long x = 1; x <= rows; ++x) {
    r.C.NUV_BCON_REL_PGM_LIST = mv::Var("");
    const mv::Var programBp = programBps.extract(1, x);
    const mv::Var given = H.R_NEW(pkgfield::kReleaseBp).extract(1, x);
    r.releaseBp = given.empty() ? programBp : given;
    const mv::Var selectCmd = H.R_NEW(pkgfield::kSelectCmd).extract(1, x).convert(std::string(1, mv::kSubValueMark), "");
    if (selectCmd.str().rfind("SL-", 0) == 0) {
      std::string placed;
      if (const host::Status p = host::packageFolderPlace(r.C.FN_BCON_RELEASE.str(), H.ID_NEW.str(), placed); p) {
        if (!COPY_SAVED_LIST(r, selectCmd.field("-", 2), programBp, out)) continue;
      } else {
        const std::string list = selectCmd.field("-", 2).str();
        r.log(mv::Var("*** " + p.error + " - SAVED LIST " + visibleText(list) + " NOT COPIED ***"));
        out.leave("SAVED LIST " + visibleText(list) + " - NOT COPIED: " + p.error, rowNotReleased(programBp));
      }
    }
    if (r.releaseBp.empty()) {
      r.log(mv::Var("RELEASE.BP - NOT SUPPLIED"));
      continue;
    }
    // The programs are copied into a program file of the account, judged as
    // a pack's program file is: never a folder set aside for OFS requests,
    // a file the host needs, or a name that reads another way.
    // A file not there yet is made here when CREATE.REL.BP asks for it (the
    // input makes none), and judged again as it then opens.
    host::PackFileReading target = host::readPackFile(r.releaseBp.str(), {r.releaseBp.str()});
    if (target.refusal.empty() && target.outcome == host::PackFileReading::Outcome::DoesNotOpen &&
        H.R_NEW(pkgfield::kCreateRelBp).str() == "Y") {
      if (const mv::Var refused = package::MAKE_RELEASE_FILE(H, r.releaseBp); !refused.empty())
        END_RUN_UNSTAGED(r, mv::cat(mv::Var("RELEASE.BP "), r.releaseBp, " - NOT MADE: ", host::formatText(H, refused)));
      r.log(mv::cat(mv::Var("RELEASE.BP "), r.releaseBp, " - MADE"));
      target = host::readPackFile(r.releaseBp.str(), {r.releaseBp.str()});
    }
    if (!target.refusal.empty()) END_RUN_UNSTAGED(r, mv::cat(mv::Var("RELEASE.BP "), mv::Var(target.refusal)));
    showProgress(mv::Var("BUILDING PGM.LIST"));
    const std::size_t before = out.undone.size();
    StageOutcome itemsLeft;
    COPY_PROGRAMS(r, programBp, out, itemsLeft);
    showProgress(mv::Var(""));
    releaseFault("REL.PROGRAM COPIED");
    const bool rowStopped = out.undone.size() != before;
    out.add(std::move(itemsLeft));
    if (rowStopped) continue;
    if (r.C.NUV_BCON_REL_PGM_LIST.empty()) {
      r.log(mv::cat(mv::Var("NO PROGRAMS TO BE RELEASED TO "), r.releaseBp));
      continue;
    }
    const long count = r.C.NUV_BCON_REL_PGM_LIST.dcount(std::string(1, mv::kFieldMark));
    r.log(mv::cat(mv::Var(count), " PROGRAMS (Including INSERTs), marked for Release"));
    r.tempResultsArr.replace(-1, mv::cat(mv::Var("FOR "), r.releaseBp));
    // The program release answers what it left undone (each routine not
    // compiled or catalogued a line of its own, which the sign-off advice
    // names); one that gives no answer has done nothing it can vouch for.
    {
      RoutineAnswer answer;
      mv::call(release, "BCON.PGM.RELEASE", {&r.releaseBp, &r.processInfo, &r.tempResultsArr});
      out.add(answer.take("BCON.PGM.RELEASE"));
    }
    r.needToLogout = true;
  }
  return out;
}

void SIGN_OFF_ADVICE(Release& r) {
  if (!r.C.NUV_BCON_UPDATE_PROCESS_INFO.truth()) return;
  static mv::CallCell ove, signOff;
  r.H.TEXT = mv::Var("NEED TO SIGN OUT AND SIGN IN AGAIN, AFTER PROGRAM RELEASE");
  mv::call(ove, "OVE", {});
  // The sign-off ends the verification before the run can answer for what
  // it left undone (the routines the frame took from this activity's
  // outcome among it): the advice names it too.
  std::string undone;
  const mv::Var& left = package::leftUndone();
  for (long i = 1, n = left.empty() ? 0 : left.dcount(std::string(1, mv::kFieldMark)); i <= n; ++i)
    undone += left.extract(i).str() + " - ";
  r.H.TEXT = mv::cat(mv::Var(undone), "NEED TO SIGN OUT AND SIGN IN AGAIN, AFTER PROGRAM RELEASE");
  mv::call(signOff, "SIGN.OFF", {});
}

}  // namespace

NUV_RELEASE_ACTIVITY("REL.PROGRAM", REL_PROGRAM, SIGN_OFF_ADVICE);

}  // namespace nuv::release
