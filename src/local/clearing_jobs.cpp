// Batch jobs that empty the files their BATCH record names (BATCH.DETAILS<3>,
// the names as sub-values of value 1), and the driver that hands one stored
// clearing record to the host's clearing manager.
//   WQ.CLEAR.FILE       host files, each opened through OPF first (a name the
//                       host cannot open ends the run there)
//   WQ.CLEAR.FLAT.FILE  files of the runtime (directory files, VOC names),
//                       opened by the runtime first
//   B.WQ.CALL.OCLM      reads a tape number at the terminal and hands record
//                       "CHIPS.<number>" of FT.IN.TAPE to OFS.CLEARING.MANAGER
//
// A job's names are typed in through OFS by whoever may input a BATCH record,
// so whoever runs the job, a file is emptied only where the directory
// service may act (host/os.h, insideInstallation) and never when it is one
// the host needs to sign on and run (host/host_files.h); a refused name gets
// its "Not cleared" line and the job goes on.
#include <string>
#include <string_view>

#include "host/commons.h"
#include "host/host_files.h"
#include "host/os.h"
#include "mv/calls.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/terminal.h"
#include "mv/var.h"
#include "shared/command_text.h"
#include "shared/host_calls.h"

namespace {

enum class Member { HostFiles, FlatFiles };

const char* memberName(Member m) { return m == Member::HostFiles ? "WQ.CLEAR.FILE" : "WQ.CLEAR.FLAT.FILE"; }

// A name reaches the command as one item: no blank, quote, mark or control
// character, and not empty.
bool usableName(const mv::Var& name) {
  return !name.empty() && name.str().find(' ') == std::string::npos && nuv::commandItemSafe(name.str());
}

// The name the clearing command is given, or "" when the file cannot be
// opened (flat files only: OPF ends the run itself).
std::string openForClearing(Member m, const mv::Var& name) {
  if (m == Member::HostFiles) {
    mv::Var opened = name, handle("");
    nuv::hostcall::opf(opened, handle);
    // OPF leaves the company's physical file name, the one the VOC knows.
    return opened.extract(1).str();
  }
  mv::File file;
  if (!mv::openFile(name.str(), file)) return "";
  return name.str();
}

// Why the file the name opens at may not be emptied ("" when it may).
std::string refusal(const std::string& target) {
  mv::FileLocation at;
  if (!mv::locateFile(target, at)) return "the file cannot be opened";
  if (!host::insideInstallation(at.dataPath)) return "the file is outside the installation";
  if (host::leadsToHostFile(target)) return "the host needs the file to sign on and run";
  return "";
}

void clearOne(Member m, const mv::Var& name) {
  if (!usableName(name)) {
    mv::print(mv::Var("'" + nuv::visibleText(name.str()) + "' Not cleared: not a usable file name"));
    return;
  }
  // Refused by its name first: OPF ends the run on a name it cannot open.
  if (host::isHostFileName(name.str())) {
    mv::print(mv::cat(name, " Not cleared: the host needs the file to sign on and run"));
    return;
  }
  const std::string target = openForClearing(m, name);
  if (target.empty() || !usableName(mv::Var(target))) {
    mv::print(mv::cat(name, " Not cleared: the file cannot be opened"));
    return;
  }
  if (const std::string why = refusal(target); !why.empty()) {
    mv::print(mv::cat(name, " Not cleared: ", why));
    return;
  }
  if (mv::execute("CLEAR.FILE " + nuv::quotedItem(target)) != mv::kCommandOk) {
    mv::print(mv::cat(name, " Not cleared: CLEAR.FILE failed"));
    return;
  }
  mv::print(mv::cat(name, " Cleared"));
}

void clearFiles(Member m) {
  host::Commons& H = host::prologue();
  const mv::Var names = H.BATCH_DETAILS.extract(3);
  if (!names.truth()) {
    mv::print(mv::Var(std::string(memberName(m)) + " : No File Name defined."));
    return;
  }
  // Names in a later value are counted but never reached: the list belongs
  // in one value.
  const long count = names.count(std::string_view(&mv::kSubValueMark, 1)) + 1;
  mv::print(mv::cat(mv::Var("Files to be Cleared in "), H.R_COMPANY(3), ":", mv::Var(count)));
  for (long i = 1; i <= count; ++i) clearOne(m, names.extract(1, 1, i));
}

}  // namespace

MV_ROUTINE("WQ.CLEAR.FILE", VRK_WQ_2ECLEAR_2EFILE, 0) { clearFiles(Member::HostFiles); }

MV_ROUTINE("WQ.CLEAR.FLAT.FILE", VRK_WQ_2ECLEAR_2EFLAT_2EFILE, 0) { clearFiles(Member::FlatFiles); }

MV_ROUTINE("B.WQ.CALL.OCLM", VRK_B_2EWQ_2ECALL_2EOCLM, 0) {
  host::prologue();
  mv::File tapes;
  if (!mv::openFile("FT.IN.TAPE", tapes)) {
    mv::print(mv::Var("B.WQ.CALL.OCLM : FILE FT.IN.TAPE CANNOT BE OPENED"));
    return;
  }
  const mv::Var id = mv::cat(mv::Var("CHIPS."), mv::input());
  mv::Var record;
  // Nothing is handed on without a record: an empty text would reach the
  // clearing network as if it were one.
  if (!tapes.read(id, record)) {
    mv::print(mv::cat(mv::Var("B.WQ.CALL.OCLM : RECORD "), id, " MISSING FROM FT.IN.TAPE"));
    return;
  }
  static mv::CallCell manager;
  mv::Var type("CHIPS"), text = record.convert(std::string_view(&mv::kFieldMark, 1), "_");
  mv::call(manager, "OFS.CLEARING.MANAGER", {&type, &text});
}
