// BCON.AUTHORISE.DL.RESTORE(DL.FILE, DL.REC, PROCESS.INFO): authorises one
// record that the data-library restore left waiting, through the
// application's ",NUV" version, in the company or companies the package's
// company policy names, and notes each failure for the retry pass.
//
// The request carries the id escaped ("," as "?", "/" as "#") and the lines
// show it with "/" again, but the retry entry and the deletion of other
// companies' copies use the record's real id: an escaped id names a record
// that does not exist, so neither could ever succeed for an id with a comma.
//
// Copies held by other companies are deleted only where the operator has
// rights in that company; the delete names the id as one quoted item, and
// an id that cannot be quoted is not deleted at all.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "buildcontrol/release/release.h"
#include "host/commons.h"
#include "host/control_fields.h"
#include "host/data_library.h"
#include "host/restore_scope.h"
#include "host/fileio.h"
#include "host/users.h"
#include "mv/calls.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "shared/command_text.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"

namespace nuv::release {
namespace {

struct Auth {
  host::Commons& H;
  NuvantisCommon& C;
  mv::Var app;         // DL.FILE
  mv::Var dlRec;       // DL.REC as it stands in the check
  mv::Var& info;       // PROCESS.INFO
  mv::Var func{"I"};   // OFS.FUNC
  mv::Var mnemonic{};  // the current company's mnemonic
  mv::Var version{};   // app + ",NUV"
  mv::Var classification{};
  bool goAhead = true;
  // What the call left undone, by list item: the record and why, one line
  // each.
  std::vector<std::pair<std::string, std::string>> undone;
  // The record the check read where the restore put it, under the lock the
  // request's write takes, held from that read until a request to the same
  // file and id takes it over or the check ends: the request judges those
  // bytes instead of reading and locking the record again.
  struct HeldRead {
    std::string path;
    std::string id;
    mv::Var record;
    mv::RecordLock lock;
  };
  std::optional<HeldRead> held{};
};

void undone(Auth& a, const mv::Var& item, const mv::Var& text) { a.undone.emplace_back(item.str(), text.str()); }

void line(Auth& a, const mv::Var& text) { a.info.replace(-1, text); }

bool isBatchLike(const mv::Var& app) { return app.str() == "BATCH" || app.str() == "DRU.SERVICE"; }

// ---- host calls ------------------------------------------------------------------
bool fRead(const mv::Var& file, const mv::Var& id, mv::Var& rec, mv::Var& handle) {
  static mv::CallCell cell;
  mv::Var name = file, key = id, err;
  mv::call(cell, "F.READ", {&name, &key, &rec, &handle, &err});
  return err.empty();
}

mv::Var companyMnemonic(const mv::Var& company) {
  static mv::CallCell cell;
  mv::Var name("F.COMPANY"), key = company, value, field(3), handle(""), err;
  mv::call(cell, "F.READV", {&name, &key, &value, &field, &handle, &err});
  return value;
}

mv::Var readList(const char* query, mv::Var& count) {
  static mv::CallCell cell;
  mv::Var q(query), list, option(""), err;
  mv::call(cell, "EB.READLIST", {&q, &list, &option, &count, &err});
  return list;
}

mv::Var fieldNumber(const mv::Var& app, const char* name) {
  static mv::CallCell cell;
  mv::Var a = app, n(name);
  mv::call(cell, "EB.FIND.FIELD.NO", {&a, &n});
  return n;
}

// ---- what is left waiting -------------------------------------------------------------
// A restored record this call leaves in "$NAU" for a cause other than the
// four-eyes rule, with how it goes live (`howLive`), for the release to
// report. Only a record that is there: an application without "$NAU" was
// restored live.
void leftWaiting(Auth& a, const mv::Var& id, const mv::Var& cause, const char* howLive = "") {
  const mv::Var item = mv::cat(a.app, ">", id);
  if (host::unauthorisedFileOf(a.app.str()) != host::NauFile::Kept) return;
  mv::Var rec, handle("");
  if (!fRead(mv::cat("F.", a.app, "$NAU"), id, rec, handle)) return;
  undone(a, item, mv::cat(a.mnemonic, " ", item, " - WAITS IN $NAU: ", cause, mv::Var(howLive)));
}

const char kByAnotherUser[] = "; AN ORDINARY AUTHORISATION BY ANOTHER USER PUTS IT LIVE";

// A record whose request could not go or was refused: in "$NAU" it waits;
// an application without "$NAU" holds it live as restored, never input
// through its version, which is said once for the item.
void notPutLive(Auth& a, const mv::Var& id, const mv::Var& cause, const char* howLive = kByAnotherUser) {
  if (host::unauthorisedFileOf(a.app.str()) == host::NauFile::Kept) {
    leftWaiting(a, id, cause, howLive);
    return;
  }
  const mv::Var item = mv::cat(a.app, ">", id);
  for (const auto& [named, text] : a.undone)
    if (named == item.str()) return;
  undone(a, item, mv::cat(a.mnemonic, " ", item, " - NOT INPUT: ", cause));
}

// ---- the version ----------------------------------------------------------------
void createVersion(Auth& a, const char* flag, mv::Var& exists) {
  static mv::CallCell cell;
  mv::Var name = a.version, f(flag), source = a.C.NUV_BCON_OFSS_ID;
  mv::call(cell, "BCON.CREATE.VERSION", {&name, &f, &exists, &source});
}

bool VERSION_CHECK(Auth& a) {
  mv::Var exists(""), why("");
  createVersion(a, "N", exists);
  if (exists.str() == "N") {
    a.C.NUV_BCON_ERR_MSG = mv::Var("");
    createVersion(a, "Y", exists);
    if (!a.C.NUV_BCON_ERR_MSG.empty()) {
      why = a.C.NUV_BCON_ERR_MSG;
      line(a, a.C.NUV_BCON_ERR_MSG);
      a.C.NUV_BCON_ERR_MSG = mv::Var("");
    }
  }
  if (exists.str() == "Y") return true;
  a.C.NUV_BCON_ERR_MSG = mv::cat(a.version, " - UNABLE TO READ VERSION RECORD");
  line(a, a.C.NUV_BCON_ERR_MSG);
  // A change to the version that waits holds the record up until it is
  // authorised; verifying the package with ACTION DL.AUTH then authorises
  // what is left.
  if (why.index("WAITS FOR AUTHORISATION", 1))
    notPutLive(a, a.dlRec,
                mv::cat(mv::Var("NO VERSION "), a.version,
                        ": A CHANGE TO IT WAITS FOR AUTHORISATION; ONCE THAT CHANGE IS AUTHORISED, VERIFY THE "
                        "PACKAGE WITH ACTION DL.AUTH"),
               "");
  else
    notPutLive(a, a.dlRec, mv::cat(mv::Var("NO VERSION "), a.version, why.empty() ? mv::Var("") : mv::cat(" (", why, ")")));
  return false;
}

// ---- one request ------------------------------------------------------------------
// The record name of a BATCH-like id: what follows its company prefix, or
// the whole id when it has none (an empty name would make "MNE#" a request
// for no record at all).
mv::Var recordName(const mv::Var& id, const char* separator) {
  return id.index(separator, 1) ? id.field(separator, 2) : id;
}

// A request makes live only what this package's restore of its units wrote
// (host::restoredByPackage): the record it authorises (or, where the
// application keeps no "$NAU", inputs) in the company it goes to, held
// under `held` until the request is done. A change another user input
// under the name after the restore, another package's restore of it since,
// or a record no restore of this package wrote, is not the operator's to
// approve by releasing the package. "" when the request may go; else why
// not. A record that is not there goes: the request finds nothing to
// authorise.
mv::Var RESTORED_BY_PACKAGE(Auth& a, const mv::Var& company, const mv::Var& realId, mv::RecordLock& held) {
  const bool waits = host::unauthorisedFileOf(a.app.str()) == host::NauFile::Kept;
  const bool here = company == a.H.ID_COMPANY || a.classification.str() == "INT";
  const std::string name = (here ? std::string("F.") : "F" + companyMnemonic(company).str() + ".") + a.app.str() +
                           (waits ? "$NAU" : "");
  mv::File file;
  if (!host::openHostFile(name, file).ok()) return mv::cat(mv::Var(name), " DOES NOT OPEN");
  mv::Var record;
  if (a.held && a.held->path == file.path() && a.held->id == realId.str()) {
    held = std::move(a.held->lock);
    record = std::move(a.held->record);
    a.held.reset();
  } else {
    held = mv::readLocked(file, realId, record, mv::File::LockWait::NoWait);
    const mv::Result& read = held.result();
    if (read.outcome == mv::Outcome::Locked) return mv::Var("RECORD LOCKED BY ANOTHER PROCESS");
    if (read.outcome == mv::Outcome::NotFound) return mv::Var("");
    if (!read) return mv::cat(mv::Var(name), " CANNOT BE READ: ", mv::Var(read.text));
  }
  const host::Status restored = host::restoredByPackage(file, realId, record);
  if (restored) return mv::Var("");
  if (!waits)
    undone(a, mv::cat(a.app, ">", realId),
           mv::cat(a.mnemonic, " ", a.app, ">", realId, " - NOT INPUT: ", mv::Var(restored.error)));
  return mv::Var(restored.error);
}

// The record a request id makes the host process: "?" read back as ",",
// and "#" as "/" where the version's id routine turns it back. A real id
// holding "?" or "#" (or "/" elsewhere) would name another record.
mv::Var CARRIED_ID(Auth& a, const mv::Var& requestId, const mv::Var& realId) {
  mv::Var processed = requestId.change("?", ",");
  if (slashIdApplication(a.app.str())) processed = processed.change("#", "/");
  if (processed.str() == realId.str()) return mv::Var("");
  return mv::cat(mv::Var("ITS ID CANNOT BE CARRIED BY A REQUEST, WHICH WOULD NAME "), processed);
}

void SEND_OFS(Auth& a, const mv::Var& company, const mv::Var& requestId, const mv::Var& realId) {
  mv::RecordLock held;
  mv::Var error = CARRIED_ID(a, requestId, realId);
  if (error.empty()) error = RESTORED_BY_PACKAGE(a, company, realId, held);
  if (error.empty()) {
    mv::Var message = mv::cat(a.version, "/", a.func, "/PROCESS,//", company, ",", requestId, ",");
    static mv::CallCell manager, verdict;
    mv::Var source = a.C.NUV_BCON_OFSS_ID;
    mv::call(manager, "OFS.ORVANE.MANAGER", {&source, &message});
    mv::call(verdict, "BCON.ANALYSE.OFS.MSG", {&message, &error});
  }
  const mv::Var logged = requestId.change("#", "/");
  const mv::Var item = mv::cat(a.app, ">", logged);
  if (error.empty()) {
    line(a, mv::cat(company, " - ", item, " - AUTHORISATION SUCCESSFUL"));
    return;
  }
  a.C.NUV_BCON_ERR_MSG = mv::cat(item, "=", error);
  a.C.NUV_BCON_DL_FILES_RETRY_LIST.replace(-1, mv::cat(a.app, ">", realId));
  line(a, mv::cat(company, " - ", item, " - *** AUTHORISATION FAILURE ***"));
  a.C.NUV_BCON_OFS_RET_MSG.replace(
      -1, mv::cat(a.mnemonic, " ", item, " - OFS RETURN MSG -> ", error.substr(1, 80)));
  notPutLive(a, realId, mv::cat(mv::Var("ITS AUTHORISATION FAILED: "), error));
}

// ---- other companies' copies --------------------------------------------------------
void deleteCopy(Auth& a, const mv::Var& company, const mv::Var& mne, const std::string& file,
                const mv::Var& id) {
  const mv::Var shown = mv::cat(mne, " - ", a.app, "$NAU>", id);
  if (!host::userMayUseCompany(a.H.OPERATOR.str(), company.str())) {
    line(a, mv::cat(shown, " - NOT DELETED: NO RIGHTS IN COMPANY ", company));
    return;
  }
  if (!commandItemSafe(file) || !commandItemSafe(id.str()) || id.empty()) {
    line(a, mv::cat(mne, " - ", a.app, "$NAU>", mv::Var(visibleText(id.str())),
                    " - NOT DELETED: THE ID CANNOT BE QUOTED"));
    return;
  }
  mv::Var said;
  if (const int status = mv::execute("DELETE " + quotedItem(file) + " " + quotedItem(id.str()), said);
      status != mv::kCommandOk) {
    // The copy still waits in that company: the release does not say it
    // went, and answers a refusal naming it.
    const mv::Var why = mv::Var(visibleText(said.convert(std::string(1, mv::kFieldMark), " ").trim().str()));
    line(a, mv::cat(shown, " - NOT DELETED: ", why));
    undone(a, mv::cat(mne, " ", a.app, "$NAU>", id), mv::cat(shown, " - NOT DELETED: ", why));
    return;
  }
  line(a, mv::cat(shown, " - DELETED SUCCESSFULLY"));
}

void DELETE_OTHER(Auth& a, const mv::Var& target, const mv::Var& realId) {
  const mv::Var& ids = a.C.NUV_BCON_ALL_COMPANY_IDS;
  const mv::Var& mnes = a.C.NUV_BCON_ALL_COMPANY_MNES;
  const bool installationWide = a.classification.str() == "INT";
  if (installationWide && !isBatchLike(a.app)) return;
  for (long i = 1, n = ids.empty() ? 0 : ids.dcount(std::string(1, mv::kFieldMark)); i <= n; ++i) {
    const mv::Var company = ids.extract(i);
    if (company == target) continue;
    const mv::Var mne = mnes.extract(i);
    if (installationWide) {
      const mv::Var id = mv::cat(companyMnemonic(company), "/", recordName(realId, "/"));
      deleteCopy(a, company, mne, "F." + a.app.str() + "$NAU", id);
    } else {
      deleteCopy(a, company, mne, "F" + mne.str() + "." + a.app.str() + "$NAU", realId);
    }
  }
}

// ---- the target companies ------------------------------------------------------------
void ROUTE(Auth& a) {
  const mv::Var reqId = a.dlRec.change(",", "?").change("/", "#");
  const mv::Var& realId = a.dlRec;
  const std::string functionality = a.C.NUV_BCON_FUNCTIONALITY.str();
  if (functionality == "OLD" || functionality.empty()) {
    SEND_OFS(a, a.H.ID_COMPANY, reqId, realId);
    return;
  }
  const mv::Var target = a.C.NUV_BCON_TO_COMPANY;
  const bool installationWide = a.classification.str() == "INT";
  const bool perCompanyId = installationWide && isBatchLike(a.app);
  const auto companyId = [&](const mv::Var& company, mv::Var& real) {
    const mv::Var mne = companyMnemonic(company);
    real = mv::cat(mne, "/", recordName(a.dlRec, "/"));
    return mv::cat(mne, "#", recordName(reqId, "#"));
  };
  if (target.str() == "ALL") {
    const mv::Var& all = a.C.NUV_BCON_ALL_COMPANY_IDS;
    const long n = all.empty() ? 0 : all.dcount(std::string(1, mv::kFieldMark));
    if (installationWide && !perCompanyId) {
      // The request goes to the master company only; one that cannot be
      // read is no company to send it to.
      mv::Var name("F.COMPANY.CHECK"), handle(""), master;
      if (!fRead(name, mv::Var("MASTER"), master, handle) || master.extract(1).empty()) {
        const mv::Var item = mv::cat(a.app, ">", realId);
        line(a, mv::cat(a.mnemonic, " ", item, " - NOT AUTHORISED: F.COMPANY.CHECK MASTER CANNOT BE READ"));
        undone(a, item, mv::cat(a.mnemonic, " ", item, " - NOT AUTHORISED: F.COMPANY.CHECK MASTER CANNOT BE READ"));
        return;
      }
      SEND_OFS(a, master.extract(1), reqId, realId);
      return;
    }
    for (long i = 1; i <= n; ++i) {
      const mv::Var company = all.extract(i);
      if (perCompanyId) {
        mv::Var real;
        const mv::Var id = companyId(company, real);
        SEND_OFS(a, company, id, real);
      } else {
        SEND_OFS(a, company, reqId, realId);
      }
    }
    return;
  }
  const mv::Var company = target.empty() ? a.H.ID_COMPANY : target;
  if (!target.empty() && perCompanyId) {
    mv::Var real;
    const mv::Var id = companyId(company, real);
    SEND_OFS(a, company, id, real);
  } else {
    SEND_OFS(a, company, reqId, realId);
  }
  if (a.C.NUV_BCON_DEL_OTHER_COMP_RECS.str() == "YES") DELETE_OTHER(a, company, realId);
}

// ---- records that wait for another user ---------------------------------------------------
// A restored USER record, and for an operator without the shell a restored
// record whose control fields differ from the live one, waits for a user of
// this installation other than the operator: the release does not
// authorise it, and says so.
bool waitsForAnotherUser(Auth& a, const mv::Var& liveName, mv::Var& liveHandle, const mv::Var& restored) {
  host::ChangeToJudge c;
  const std::string application = a.app.str();
  c.application = application;
  c.moment = host::Moment::AuthRestore;
  c.user = a.H.OPERATOR;
  c.shell = host::userHasCommandShell(a.H.OPERATOR);
  c.id = a.dlRec;
  c.after = restored;
  mv::Var live("");
  if (fRead(liveName, a.dlRec, live, liveHandle)) c.live = live;
  const host::Judgement j = host::judgeChange(c);
  if (j.verdict != host::Verdict::Wait) return false;
  line(a, mv::cat(a.mnemonic, " ", a.app, ">", a.dlRec, " - ", j.text));
  return true;
}

// ---- the record check ------------------------------------------------------------------
// A found record's status decides the function.
void takeFunction(Auth& a, const mv::Var& rec) {
  const mv::Var statusField = fieldNumber(a.app, "RECORD.STATUS");
  if (statusField.isNumeric())
    a.func = mv::Var(rec.extract(statusField.toInt()).substr(2, 3).str() == "NAU" ? "A" : "I");
}

// One read of the record.
bool READ_RECORD(Auth& a, const mv::Var& file, mv::Var& handle, mv::Var& rec) {
  if (!fRead(file, a.dlRec, rec, handle)) {
    a.C.NUV_BCON_ERR_MSG = mv::cat(a.mnemonic, " - ", a.dlRec, " - RECORD MISSING FROM ", file);
    return false;
  }
  takeFunction(a, rec);
  return true;
}

// READ_RECORD of the record a request would make live, under its lock (not
// waiting for it), the lock and the bytes kept in `a.held` for the request.
// A record another process holds, or one not there, is read as READ_RECORD
// reads it, and a request then meets that lock itself.
bool READ_HELD(Auth& a, const mv::Var& file, mv::Var& handle, mv::Var& rec) {
  a.held.reset();
  const mv::File* f = host::fileOf(handle);
  if (!f) return READ_RECORD(a, file, handle, rec);
  mv::Var read;
  mv::RecordLock lock = mv::readLocked(*f, a.dlRec, read, mv::File::LockWait::NoWait);
  if (!lock.result()) {
    lock.release();
    return READ_RECORD(a, file, handle, rec);
  }
  rec = read;
  takeFunction(a, rec);
  a.held.emplace(Auth::HeldRead{f->path(), a.dlRec.str(), std::move(read), std::move(lock)});
  return true;
}

// A listed record that is not where the restore writes (`written`): one
// this package's restore wrote and an authorisation has made live as
// written is left alone, and so is one no note of its restore names (the
// note goes once every record of its unit is live); one it wrote that is
// neither waiting nor live as written is named.
void NOT_THERE(Auth& a, const std::string& written, const std::string& liveName) {
  mv::File target, live;
  const mv::Var item = mv::cat(a.app, ">", a.dlRec);
  for (const auto& [name, file] : {std::pair{&written, &target}, std::pair{&liveName, &live}})
    if (const host::Status opened = host::openHostFile(*name, *file); !opened) {
      // A file that does not open tells nothing of the record: it is not
      // taken for one already live.
      undone(a, item,
             mv::cat(a.mnemonic, " ", item, " - NOT LIVE: ", mv::Var(*name), " DOES NOT OPEN: ", mv::Var(opened.error)));
      return;
    }
  // A record the package's own AUTH.SPL.INSTR left to the user is the
  // user's, whatever became of its copy since.
  if (host::leftToUserByPolicy(target, a.dlRec)) {
    line(a, mv::cat(a.mnemonic, " ", item, " - LEFT TO THE USER BY AUTH.SPL.INSTR"));
    return;
  }
  bool noted = false;
  const host::Status s = host::liveAsRestored(a.app.str(), target, live, a.dlRec, noted);
  if (s) {
    if (noted) line(a, mv::cat(a.mnemonic, " ", item, " - ALREADY LIVE AS RESTORED"));
    return;
  }
  undone(a, item, mv::cat(a.mnemonic, " ", item, " - NOT LIVE: ", mv::Var(s.error)));
}

// A restored copy the package's own AUTH.SPL.INSTR keeps from going live:
// the policy was carried out, so it is no failure of the release. It is
// logged as a four-eyes wait is, and its entry in the unit's restore note
// is marked as left to the user (on disk with the run's other marks, before
// the stage is listed), so no later verification judges it again and the
// note settles once every other record is live. A note that cannot be read
// leaves the record a refusal.
void LEFT_TO_POLICY(Auth& a, const mv::Var& nauName, const mv::Var& nauHandle, const char* why) {
  const mv::Var item = mv::cat(a.app, ">", a.dlRec);
  line(a, mv::cat(a.mnemonic, " ", item, " - ", mv::Var(why), "; KEPT WAITING IN $NAU, LEFT TO THE USER"));
  const mv::File* nau = host::fileOf(nauHandle);
  const host::Status marked = nau ? host::markLeftToUserByPolicy(*nau, a.dlRec)
                                  : host::Status::failure(nauName.str() + " DOES NOT OPEN");
  if (!marked)
    leftWaiting(a, a.dlRec, mv::cat(mv::Var(why), "; ITS RESTORE NOTE CANNOT SAY SO: ", mv::Var(marked.error),
                                    kByAnotherUser));
}

void RECORD_CHECK(Auth& a) {
  struct DropHeld {
    Auth& a;
    ~DropHeld() { a.held.reset(); }
  } dropHeld{a};
  {
    mv::Var rec, err;
    hostcall::cacheRead("F.PGM.FILE", a.app, rec, err);
    const std::string type = rec.extract(1).str();
    if (type != "H" && type != "U") {
      leftWaiting(a, a.dlRec,
                  mv::cat(mv::Var("A RELEASE AUTHORISES NO RECORD OF "), a.app, " (PGM.FILE TYPE \"", mv::Var(type),
                          "\")"),
                  kByAnotherUser);
      return;
    }
  }
  a.goAhead = true;
  mv::Var liveName = mv::cat("F.", a.app), liveHandle;
  hostcall::opf(liveName, liveHandle);
  mv::Var fc, fcHandle("");
  fRead(mv::Var("F.FILE.CONTROL"), a.app, fc, fcHandle);
  a.classification = fc.extract(6);
  const std::string policy = a.C.NUV_BCON_IF_LIVE_EXISTS.str();

  const host::NauFile nau = host::unauthorisedFileOf(a.app.str());
  if (nau == host::NauFile::Unreadable) {
    const mv::Var text = mv::cat(a.mnemonic, " ", a.app, ">", a.dlRec, " - ", mv::Var(host::kFileControlUnreadable));
    line(a, text);
    undone(a, mv::cat(a.app, ">", a.dlRec), text);
    a.goAhead = false;
    return;
  }
  if (nau == host::NauFile::Kept) {
    mv::Var live, restored;
    bool haveLive = false;
    if (policy != "OVERWRITE") {
      a.C.NUV_BCON_ERR_MSG = mv::Var("");
      haveLive = READ_RECORD(a, liveName, liveHandle, live);
    }
    mv::Var nauName = mv::cat(liveName, "$NAU"), nauHandle;
    hostcall::opf(nauName, nauHandle);
    a.C.NUV_BCON_ERR_MSG = mv::Var("");
    a.goAhead = READ_HELD(a, nauName, nauHandle, restored);
    if (!a.goAhead) {
      NOT_THERE(a, nauName.str(), liveName.str());
      return;
    }
    if (a.goAhead && waitsForAnotherUser(a, liveName, liveHandle, restored)) return;
    if (a.goAhead && haveLive) {
      if (policy == "RETAIN") {
        LEFT_TO_POLICY(a, nauName, nauHandle, "A LIVE RECORD EXISTS AND AUTH.SPL.INSTR IS RETAIN");
        a.goAhead = false;
      } else if (policy == "LATEST") {
        const mv::Var dt = fieldNumber(a.app, "DATE.TIME");
        if (!dt.isNumeric()) {
          a.C.NUV_BCON_ERR_MSG = mv::cat("UNABLE TO FIND DATE.TIME FIELD NO. FOR ", a.app);
          leftWaiting(a, a.dlRec, mv::cat(a.C.NUV_BCON_ERR_MSG, " (AUTH.SPL.INSTR LATEST)"), kByAnotherUser);
          a.goAhead = false;
        } else if (live.extract(dt.toInt()) > restored.extract(dt.toInt())) {
          LEFT_TO_POLICY(a, nauName, nauHandle, "A MORE RECENT LIVE RECORD EXISTS AND AUTH.SPL.INSTR IS LATEST");
          a.goAhead = false;
        }
      }
    }
  } else {
    mv::Var live;
    a.goAhead = READ_HELD(a, liveName, liveHandle, live);
    if (!a.goAhead) NOT_THERE(a, liveName.str(), liveName.str());
  }
  if (a.goAhead) ROUTE(a);
}

// ---- BATCH records ------------------------------------------------------------------------
void BATCH_EXPANSION(Auth& a) {
  if (a.dlRec.index("/", 1)) a.dlRec = a.dlRec.field("/", 2);
  const mv::Var name = a.dlRec;
  if (!a.C.NUV_BCON_MULTI_COMPANY.assigned()) {
    mv::Var count;
    a.C.NUV_BCON_MULTI_COMPANY = mv::Var(readList("SELECT F.BATCH LIKE .../...", count).empty() ? 0 : 1);
  }
  if (!a.C.NUV_BCON_MULTI_COMPANY.truth()) {
    RECORD_CHECK(a);
    return;
  }
  mv::Var bnc, handle("");
  mv::Var batchClass("INT");
  if (fRead(mv::Var("F.BATCH.NEW.COMPANY"), name, bnc, handle)) batchClass = bnc.extract(1);
  if (batchClass.str() == "INT") {
    mv::Var master, mHandle("");
    if (!fRead(mv::Var("F.COMPANY.CHECK"), mv::Var("MASTER"), master, mHandle)) {
      const mv::Var text = mv::cat(a.mnemonic, " BATCH>", name, " - NOT AUTHORISED: F.COMPANY.CHECK MASTER CANNOT BE READ");
      line(a, text);
      undone(a, mv::cat(mv::Var("BATCH>"), name), text);
      return;
    }
    a.dlRec = mv::cat(master.extract(2, 1).trim(), "/", name);
    RECORD_CHECK(a);
    return;
  }
  long count = 0;
  if (!a.C.NUV_BCON_COMPANY_LIST.assigned()) {
    mv::Var n;
    a.C.NUV_BCON_COMPANY_LIST = readList("SELECT F.COMPANY WITH CONSOLIDATION.MARK EQ \"N\"", n);
    count = n.toInt();
  } else {
    const mv::Var& list = a.C.NUV_BCON_COMPANY_LIST;
    count = list.empty() ? 0 : list.dcount(std::string(1, mv::kFieldMark));
  }
  if (count == 0) {
    line(a, mv::Var("*** UNABLE TO GET THE LIST OF ALL COMPANIES ***"));
    undone(a, mv::cat(mv::Var("BATCH>"), name),
           mv::cat(a.mnemonic, " BATCH>", name, " - NOT AUTHORISED: UNABLE TO GET THE LIST OF ALL COMPANIES"));
    return;
  }
  for (long i = 1; i <= count; ++i) {
    const mv::Var company = a.C.NUV_BCON_COMPANY_LIST.extract(i);
    const mv::Var mne = companyMnemonic(company);
    if (mne.empty()) {
      line(a, mv::cat("*** UNABLE TO GET MNEMONIC FOR COMPANY ", company, " ***"));
      undone(a, mv::cat(mv::Var("BATCH>"), name),
             mv::cat(a.mnemonic, " BATCH>", name, " - NOT AUTHORISED IN COMPANY ", company,
                     ": UNABLE TO GET ITS MNEMONIC"));
      continue;
    }
    a.dlRec = mv::cat(mne, "/", name);
    RECORD_CHECK(a);
  }
  a.dlRec = name;
}

}  // namespace
}  // namespace nuv::release

namespace nuv::release {

StageOutcome authoriseRestoredRecord(mv::Var& file, mv::Var& rec, mv::Var& processInfo) {
  host::Commons& H = host::prologue();
  NuvantisCommon& C = nuvantisEquate();
  recordsLeftWaiting() = mv::Var("");
  Auth a{H, C, file, rec, processInfo, mv::Var("I"), {}, {}, {}, true, {}, {}};
  a.mnemonic = H.R_COMPANY(3);
  a.version = mv::cat(a.app, C.NUV_BCON_STD_VERSION);
  if (VERSION_CHECK(a)) {
    if (a.app.str() == "BATCH") BATCH_EXPANSION(a);
    else RECORD_CHECK(a);
    rec = a.dlRec;
  }
  StageOutcome out;
  for (const auto& [item, text] : a.undone) {
    recordsLeftWaiting().replace(-1, mv::cat(mv::Var(item), mv::VM, mv::Var(text)));
    out.leave(text);
  }
  return out;
}

}  // namespace nuv::release

MV_ROUTINE("BCON.AUTHORISE.DL.RESTORE", VRK_BCON_2EAUTHORISE_2EDL_2ERESTORE, 3) {
  nuv::release::RoutineAnswer::give(nuv::release::authoriseRestoredRecord(*args[0], *args[1], *args[2]));
}
