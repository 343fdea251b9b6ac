// BCON.PGM.RELEASE(RELEASE.BP, PROCESS.INFO, TEMP.RESULTS.ARR): compiles and
// catalogues the items of one release program file that REL.PROGRAM copied
// there (NUV$BCON.REL.PGM.LIST), with VRKDEV_LIB and VRKDEV_BIN pointed at
// the package's library and bin folders for as long as the commands run.
// The commands' output goes into the release report, a record of "&HOLD&"
// the package record's viewer opens; what it says of each routine is judged
// only by whether the routine's object was written and catalogued.
//
// What the routine decides beyond the plain steps:
// - OBJ.NAME becomes the library's and object folder's name in the library
//   definition CATALOG obeys, so it must be one plain name; RELEASE.BP goes
//   into both commands as one quoted item.
// - REMOVE.SOURCE deletes only the sources whose object item "$<id>" this
//   call's compile wrote: a source that did not compile is the target's only
//   copy of it.
// - A variable that could not be read at the switch was not changed, so it
//   is not put back either (putting back what the failed read left would
//   set an unset variable to "").
// - The routine answers its caller (RoutineAnswer) with what it left
//   undone: each routine that did not compile (its "$<id>" not written by
//   this call) or whose object was not catalogued, with the first line its
//   command wrote about it (the live source was already replaced, so the
//   release is not sound), and each failure of its own steps. A later step
//   empties the error slot, as each environment switch does; the answer
//   keeps every failure, and the slot is left as the routine found it, so
//   no slot decides what the caller makes of the call.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "buildcontrol/package/package.h"
#include "buildcontrol/release/release.h"
#include "host/commons.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/select.h"
#include "mv/system.h"
#include "mv/terminal.h"
#include "shared/command_text.h"
#include "shared/nuvantis_common.h"
#include "shared/progress_line.h"

namespace nuv::release {
namespace {
namespace pkgfield = nuv::package::pkgfield;

const char kHold[] = "&HOLD&";
const char kLibDefinitionId[] = "kLibDefinition";

struct ProgramRelease {
  ProgramRelease(host::Commons& h, NuvantisCommon& c, mv::Var& bp, mv::Var& info, mv::Var& results)
      : H(h), C(c), releaseBp(bp), processInfo(info), report(results) {}
  host::Commons& H;
  NuvantisCommon& C;
  mv::Var& releaseBp;
  mv::Var& processInfo;
  mv::Var& report;  // TEMP.RESULTS.ARR

  bool goAhead = true;
  StageOutcome undone;  // the routine's answer
  mv::Var releaseList, removeSource, libFolder, binFolder, objName, holdId, libDefinition;
  mv::File hold, releaseFile;
  bool holdOpen = false;
  mv::Var saveLib, saveBin;
  bool libRead = false, binRead = false;  // the value remembered at SET came from a read
  std::string failedNames;  // " A B": the routines not compiled or catalogued

  void log(const mv::Var& line) { append(processInfo, line); }
  void toReport(const mv::Var& line) { append(report, line); }
  static void append(mv::Var& lines, const mv::Var& line) {
    lines.replace(-1, line);
  }
  // A failure of the routine's own steps: the text in the error slot, as
  // the steps before the answer read it, and a line of the answer.
  void stepFailed(const mv::Var& text) {
    C.NUV_BCON_ERR_MSG = text;
    undone.leave(releaseBp.str() + " - " + text.str(),
                 releaseBp.str() + " - PROGRAM RELEASE NOT COMPLETED (SEE PROCESS.ERR)");
  }
  // One that stops the routine before any command: nothing is compiled.
  void fail(const mv::Var& text) {
    C.NUV_BCON_ERR_MSG = text;
    undone.leave(releaseBp.str() + " - NOTHING COMPILED: " + text.str(),
                 releaseBp.str() + " - PROGRAM RELEASE NOT COMPLETED (SEE PROCESS.ERR)");
    goAhead = false;
  }
};


void OVE(host::Commons& H, const mv::Var& text) {
  static mv::CallCell cell;
  H.TEXT = text;
  mv::call(cell, "OVE", {});
}

mv::Var operatingSystem() {
  static mv::CallCell cell;
  mv::Var os("");
  mv::call(cell, "EB.GET.OS", {&os});
  return os;
}

bool opens(const mv::Var& name, mv::File& out) { return mv::openFile(name.str(), out).ok(); }

// The library definition CATALOG reads, dated now.
mv::Var libraryDefinition(const mv::Var& objName) {
  const std::string obj = objName.str();
  std::vector<std::string> lines{
      "##",
      "## Created by BUILD.CONTROL.RELEASE " + mv::oconv(mv::DATE(), mv::Var("D/")).str() + " " +
          mv::oconv(mv::TIME(), mv::Var("MTS")).str(),
      "## This is the default definition for the CATALOG command.",
      "## Any blank lines or lines starting with # are ignored.",
      "##"};
  if (operatingSystem().str() == "UNIX") {
    lines.insert(lines.end(), {"libname = " + obj + "%n.so", "exportname = " + obj + "lib.el",
                               "objectdir = " + obj + "obj", "maxsize = 1048576"});
  } else {
    lines.insert(lines.end(), {"libname = " + obj + "%n.dll", "exportname = " + obj + "lib.def",
                               "objectdir = " + obj + "obj", "maxsize = 8M", "baseaddress = 768M"});
  }
  mv::Var rec("");
  for (std::size_t i = 0; i < lines.size(); ++i) rec.replace(static_cast<long>(i + 1), mv::Var(lines[i]));
  return rec;
}

// Letters, digits, "_" and "-": the name ends up as file names in the
// library folder.
bool plainObjectName(const std::string& s) {
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

void INITIALISE(ProgramRelease& p) {
  host::Commons& H = p.H;
  p.goAhead = true;
  p.releaseList = p.C.NUV_BCON_REL_PGM_LIST;
  p.removeSource = H.R_NEW(pkgfield::kRemoveSource);
  mv::Var home;
  if (mv::getEnv(mv::Var("HOME"), home)) {
    p.libFolder = H.R_NEW(pkgfield::kVrkdevLib).change("$HOME", home.str(), 1);
    p.binFolder = H.R_NEW(pkgfield::kVrkdevBin).change("$HOME", home.str(), 1);
  } else {
    p.libFolder = mv::Var("");
    p.binFolder = mv::Var("");
    p.fail(mv::Var("HOME - Env not set"));
  }
  const mv::Var given = H.R_NEW(pkgfield::kObjName);
  p.objName = given.empty() ? mv::Var("usrdlib") : given.downcase();
  if (!plainObjectName(p.objName.str())) p.fail(mv::cat(mv::Var("INVALID OBJ.NAME "), mv::Var(visibleText(given.str()))));
  p.holdId = mv::cat(mv::Var("NUV.BPR."), H.ID_NEW, ".", H.TNO);
  p.holdOpen = opens(mv::Var(kHold), p.hold);
  if (!p.holdOpen) OVE(H, mv::cat(mv::Var("UNABLE TO OPEN "), kHold));
  p.libDefinition = libraryDefinition(p.objName);
}

// A missing folder is made empty by the folder service; ETEXT starts empty,
// as the service acts only then.
bool CREATE_DIR(ProgramRelease& p, const mv::Var& path, mv::File& handle) {
  host::Commons& H = p.H;
  static mv::CallCell cell;
  H.COMI = path;
  handle = mv::File();
  H.ETEXT = mv::Var("");
  mv::Var length("200"), action = mv::cat(mv::FM, mv::FM, "CREATE.AS.IS");
  mv::call(cell, "IN2WQ.FILEPATH", {&length, &action});
  if (!H.ETEXT.empty()) {
    p.fail(H.ETEXT);
    return false;
  }
  if (!opens(path, handle)) {
    p.fail(mv::cat(mv::Var("UNABLE TO CREATE "), path));
    return false;
  }
  return true;
}

void CHECK_FOLDERS(ProgramRelease& p) {
  host::Commons& H = p.H;
  if (p.goAhead && !commandItemSafe(p.releaseBp.str())) {
    p.fail(mv::cat(mv::Var("INVALID RELEASE.BP "), mv::Var(visibleText(p.releaseBp.str()))));
  }
  if (p.goAhead && !opens(p.releaseBp, p.releaseFile)) {
    if (H.R_NEW(pkgfield::kCreateRelBp).str() == "Y") {
      CREATE_DIR(p, p.releaseBp, p.releaseFile);
    } else {
      p.fail(mv::cat(mv::Var("UNABLE TO OPEN "), p.releaseBp));
      p.log(p.C.NUV_BCON_ERR_MSG);
    }
  }
  mv::File folder;
  if (p.goAhead && !p.libFolder.empty() && !opens(p.libFolder, folder)) {
    if (H.R_NEW(pkgfield::kCreateLib).str() == "Y") {
      // Only a library folder made here gets the default definition.
      if (CREATE_DIR(p, p.libFolder, folder)) {
        mv::Var existing;
        if (folder.read(mv::Var(kLibDefinitionId), existing).outcome != mv::Outcome::Ok &&
            !folder.write(mv::Var(kLibDefinitionId), p.libDefinition).ok())
          p.fail(mv::cat(mv::Var("UNABLE TO WRITE TO "), p.libFolder, "/", kLibDefinitionId));
      }
    } else {
      p.fail(mv::cat(mv::Var("UNABLE TO OPEN "), p.libFolder));
    }
  }
  if (p.goAhead && !p.binFolder.empty() && !opens(p.binFolder, folder)) {
    if (H.R_NEW(pkgfield::kCreateBin).str() == "Y")
      CREATE_DIR(p, p.binFolder, folder);
    else
      p.fail(mv::cat(mv::Var("UNABLE TO OPEN "), p.binFolder));
  }
}

void SWITCH_ENV_SET(ProgramRelease& p, const char* name, const mv::Var& value, mv::Var& saved, bool& read) {
  p.C.NUV_BCON_ERR_MSG = mv::Var("");
  read = mv::getEnv(mv::Var(name), saved);
  if (!read) {
    saved = mv::Var("");
    p.stepFailed(mv::cat(mv::Var("UNABLE TO DETERMINE CURRENT "), name));
    return;
  }
  p.log(mv::cat(mv::Var(name), " currently set to ", saved));
  if (mv::putEnv(mv::cat(mv::Var(name), "=", value)))
    p.log(mv::cat(mv::Var(name), " now changed to ", value));
  else
    p.stepFailed(mv::cat(mv::Var("UNABLE TO ASSIGN "), value, " TO ", name));
}

void SWITCH_ENV_RESET(ProgramRelease& p, const char* name, const mv::Var& saved, bool read) {
  p.C.NUV_BCON_ERR_MSG = mv::Var("");
  if (!read) return;  // never changed, so nothing to put back
  if (mv::putEnv(mv::cat(mv::Var(name), "=", saved)))
    p.log(mv::cat(mv::Var(name), " now changed to ", saved));
  else
    p.stepFailed(mv::cat(mv::Var("UNABLE TO ASSIGN "), saved, " TO ", name));
}

// What tells a compile that wrote "$<id>" from one that did not: the object
// item is replaced through a rename, so a written one is a new file.
std::string itemStamp(const mv::File& file, const std::string& id) {
  struct stat st {};
  if (::stat((file.path() + "/" + id).c_str(), &st) != 0) return "";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

std::vector<std::string> lines(const mv::Var& output) {
  std::vector<std::string> out;
  for (long i = 1, n = output.empty() ? 0 : output.dcount(std::string(1, mv::kFieldMark)); i <= n; ++i)
    out.push_back(output.extract(i).str());
  return out;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The line that says why `id` did not compile: of the lines the compiler
// wrote for it (those after the previous routine's last line), the first
// naming an error, else the first, else its own "NOT COMPILED" line, else
// the command's own failure.
std::string compileFailure(const std::vector<std::string>& output, const std::string& id) {
  std::vector<std::string> pending;
  for (const std::string& line : output) {
    if (startsWith(line, id + " NOT COMPILED")) {
      for (const std::string& l : pending)
        if (l.find("error") != std::string::npos) return l;
      return pending.empty() ? line : pending.front();
    }
    const bool ends = line.find(" compiled into $") != std::string::npos || line.find(" NOT COMPILED") != std::string::npos ||
                      line.find(" is an object item") != std::string::npos;
    if (ends) pending.clear();
    else pending.push_back(line);
  }
  for (const std::string& line : output)
    if (startsWith(line, "EB.COMPILE: ")) return line;
  return "NO OBJECT WRITTEN";
}

bool catalogued(const std::vector<std::string>& output, const std::string& object) {
  for (const std::string& line : output)
    if (startsWith(line, object + " catalogued into ")) return true;
  return false;
}

// Why `object` was not catalogued: its own line, else the command's failure.
std::string catalogFailure(const std::vector<std::string>& output, const std::string& object) {
  for (const std::string& line : output)
    if (startsWith(line, object + " not catalogued")) return line;
  for (const std::string& line : output)
    if (startsWith(line, "CATALOG: ")) return line;
  return "NOT IN THE LIBRARY";
}

void failed(ProgramRelease& p, const std::string& id, const char* what, const std::string& line) {
  p.undone.leave(id + " " + what + ": " + line);
  p.failedNames += " " + id;
}

// Runs one command on the ids given as the active list; its output goes
// into the report and back to the caller.
mv::Var runOnList(ProgramRelease& p, const char* verb, const std::vector<std::string>& ids) {
  mv::execute("CLEARSELECT");
  mv::Var list("");
  for (std::size_t i = 0; i < ids.size(); ++i) list.replace(static_cast<long>(i + 1), mv::Var(ids[i]));
  mv::writeList(list);
  const std::string command = std::string(verb) + " " + quotedItem(p.releaseBp.str());
  showProgress(mv::Var(command));
  mv::Var output;
  mv::execute(command, output);
  if (!output.empty()) p.toReport(output);
  return output;
}

void COMPILE_AND_CATALOG(ProgramRelease& p) {
  const mv::Var& list = p.releaseList;
  const long count = list.empty() ? 0 : list.dcount(std::string(1, mv::kFieldMark));
  p.toReport(mv::cat(mv::Var(count), " PROGRAMS TO BE COMPILED/CATALOGED "));
  if (count > 0) {
    std::vector<std::string> programs, objects;
    for (long i = 1; i <= count; ++i) {
      const std::string id = list.extract(i).str();
      if (id.compare(0, 2, "I_") == 0)
        p.toReport(mv::Var(id + " - WILL NOT BE CATALOGUED/COMPILED"));
      else if (!id.empty() && id[0] == '$')
        objects.push_back(id);
      else
        programs.push_back(id);
    }
    if (!programs.empty()) {
      p.toReport(mv::Var("*** EXECUTING EB.COMPILE ***"));
      std::vector<std::string> before;
      for (const auto& id : programs) before.push_back(itemStamp(p.releaseFile, "$" + id));
      const std::vector<std::string> output = lines(runOnList(p, "EB.COMPILE", programs));
      releaseFault("REL.PROGRAM COMPILED");
      for (std::size_t i = 0; i < programs.size(); ++i) {
        const std::string after = itemStamp(p.releaseFile, "$" + programs[i]);
        if (after.empty() || after == before[i]) {
          failed(p, programs[i], "NOT COMPILED", compileFailure(output, programs[i]));
          continue;
        }
        if (!catalogued(output, "$" + programs[i]))
          failed(p, programs[i], "NOT CATALOGUED", catalogFailure(output, "$" + programs[i]));
        if (p.removeSource.str() == "Y") (void)p.releaseFile.remove(mv::Var(programs[i]));
      }
    } else {
      p.toReport(mv::Var("NO PROGRAMS TO COMPILE"));
    }
    if (!objects.empty()) {
      p.toReport(mv::Var("*** EXECUTING BASIC CATALOG FOR $ FILES ***"));
      const std::vector<std::string> output = lines(runOnList(p, "CATALOG", objects));
      for (const std::string& object : objects)
        if (!catalogued(output, object)) failed(p, object, "NOT CATALOGUED", catalogFailure(output, object));
    } else {
      p.toReport(mv::Var("NO OBJECT CODES TO CATALOG"));
    }
  }
  showProgress(mv::Var(""));
}

void PROCESS_RELEASE(ProgramRelease& p) {
  mv::crt(mv::Var(""));
  if (!p.libFolder.empty()) SWITCH_ENV_SET(p, "VRKDEV_LIB", p.libFolder, p.saveLib, p.libRead);
  else p.log(mv::Var("Current settings of VRKDEV_LIB = UNCHANGED"));
  if (!p.binFolder.empty()) SWITCH_ENV_SET(p, "VRKDEV_BIN", p.binFolder, p.saveBin, p.binRead);
  else p.log(mv::Var("Current settings of VRKDEV_BIN = UNCHANGED"));
  COMPILE_AND_CATALOG(p);
  if (!p.libFolder.empty()) SWITCH_ENV_RESET(p, "VRKDEV_LIB", p.saveLib, p.libRead);
  else p.log(mv::Var("Current settings of VRKDEV_LIB = UNCHANGED"));
  if (!p.binFolder.empty()) SWITCH_ENV_RESET(p, "VRKDEV_BIN", p.saveBin, p.binRead);
  else p.log(mv::Var("Current settings of VRKDEV_BIN = UNCHANGED"));
}

void WRITE_REPORT(ProgramRelease& p) {
  if (!p.C.NUV_BCON_UPDATE_PROCESS_INFO.truth()) return;
  // A hold file that did not open counts as a failed write.
  if (!p.holdOpen || !p.hold.write(p.holdId, p.report).ok()) {
    OVE(p.H, mv::cat(mv::Var("UNABLE TO WRITE TO "), kHold, "/", p.holdId));
    return;
  }
  p.log(mv::cat(mv::Var("!!! VIEW THE OUTPUT OF PROGRAM RELEASE IN "), kHold, ">", p.holdId, " !!!"));
}

}  // namespace

StageOutcome releasePrograms(mv::Var& releaseBp, mv::Var& processInfo, mv::Var& results) {
  host::Commons& H = host::prologue();
  ProgramRelease p(H, nuvantisEquate(), releaseBp, processInfo, results);
  const mv::Var saveComi = H.COMI, saveEtext = H.ETEXT, errorSlot = p.C.NUV_BCON_ERR_MSG;
  INITIALISE(p);
  CHECK_FOLDERS(p);
  if (p.goAhead) PROCESS_RELEASE(p);
  H.COMI = saveComi;
  H.ETEXT = saveEtext;
  if (!p.C.NUV_BCON_ERR_MSG.empty()) p.log(p.C.NUV_BCON_ERR_MSG);
  p.C.NUV_BCON_ERR_MSG = errorSlot;
  if (!H.ZEHACTIVE.truth() && H.TTYPE.str().find("GUI") == std::string::npos) {
    static mv::CallCell cell;
    mv::call(cell, "STANDARD.DISPLAY", {});
  }
  WRITE_REPORT(p);
  if (!p.failedNames.empty())
    p.undone.summary.push_back("NOT COMPILED OR NOT CATALOGUED (SEE PROCESS.ERR):" + p.failedNames);
  return std::move(p.undone);
}

}  // namespace nuv::release

MV_ROUTINE("BCON.PGM.RELEASE", VRK_BCON_2EPGM_2ERELEASE, 3) {
  nuv::release::RoutineAnswer::give(nuv::release::releasePrograms(*args[0], *args[1], *args[2]));
}
