// The checks of a MAINLINE.CONTROL record: the id and record steps of its
// main, the field check MAINLINE.CONTROL.CHECK.FIELDS and the
// cross-validation MAINLINE.CONTROL.CROSSVAL.
//
// The field check's texts are plain messages, not error keys.
#include <algorithm>
#include <string>

#include "automation/mainline.h"
#include "host/commons.h"
#include "host/company.h"
#include "host/control_fields.h"
#include "host/host_files.h"
#include "host/os.h"
#include "host/users.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "shared/host_calls.h"

namespace nuv::mainline {
namespace {

void ERR() {
  static mv::CallCell cell;
  mv::call(cell, "ERR", {});
}

bool routineExists(const mv::Var& name) {
  static mv::CallCell cell;
  mv::Var n = name, exists(""), info("");
  mv::call(cell, "CHECK.ROUTINE.EXIST", {&n, &exists, &info});
  return exists.truth();
}

// DBR(APPLICATION FM FIELD, ID, VALUE).
mv::Var dbr(const char* application, long field, const mv::Var& id) {
  static mv::CallCell cell;
  mv::Var spec = mv::cat(mv::Var(application), mv::FM, mv::Var(field)), key = id, value("");
  mv::call(cell, "DBR", {&spec, &key, &value});
  return value;
}

// A name with a FILE.CONTROL description is a host application, whose file
// is "F." and the name.
bool hostApplication(const mv::Var& name) { return !dbr("FILE.CONTROL", 1, name).empty(); }

// OPF without ending the transaction: ETEXT is cleared first, so only this
// open's failure counts. The handle, or "" when it failed.
mv::Var openHostFile(const mv::Var& application) {
  host::Commons& H = host::commons();
  H.ETEXT = mv::Var("");
  const mv::Var handle = hostcall::opf(mv::cat(mv::Var("F."), application, mv::FM, mv::Var("DONT FATAL OUT")));
  return H.ETEXT.empty() ? handle : mv::Var("");
}

mv::Var quoted(const mv::Var& text) { return mv::cat(mv::Var("\""), text, mv::Var("\"")); }

constexpr char kOutsideInstallation[] = " - A FILE OUTSIDE THE INSTALLATION IS NOT ALLOWED";

long number(const mv::Var& v) { return v.isNumeric() ? static_cast<long>(v.toInt()) : 0; }

long count(const mv::Var& v, char mark) {
  return std::max(1L, v.empty() ? 1L : v.dcount(std::string(1, mark)));
}

// ---- the field check ---------------------------------------------------------------

struct Prompt {
  mv::Var type, allowed, checkFile;
};

Prompt promptAt(host::Commons& H, long av) {
  return {H.R_NEW(kPromptType).extract(1, av), H.R_NEW(kAllowedReplies).extract(1, av),
          H.R_NEW(kCheckFile).extract(1, av)};
}

void PROMPT_TYPE(host::Commons& H, long av) {
  mv::Var& allowed = H.R_NEW(kAllowedReplies);
  if (H.COMI.str() == "OVE") allowed.replace(1, av, mv::cat(mv::Var("Y"), mv::SM, mv::Var("N")));
  if (H.COMI.str() == "REM") allowed.replace(1, av, mv::Var("Y"));
}

void ALLOWED_REPLY(host::Commons& H, const Prompt& p) {
  if (H.COMI.empty()) return;
  const std::string& c = H.COMI.str();
  if (p.type.str() == "OVE" && c != "Y" && c != "N") H.E = mv::Var("CAN ONLY BE EITHER \"Y\" OR \"N\"");
  if (p.type.str() == "REM" && c != "Y") H.E = mv::Var("CAN ONLY BE \"Y\"");
}

void CHECK_FILE(host::Commons& H, const Prompt& p) {
  if (H.COMI.empty()) return;
  if (!p.allowed.empty()) {
    H.E = mv::Var("EITHER INPUT THIS FIELD OR ALLWD.INP");
    return;
  }
  if (const mv::Var refused = checkFileRefusal(H.COMI); !refused.empty()) {
    H.E = refused;
    return;
  }
  bool opened = false;
  if (hostApplication(H.COMI)) {
    opened = !openHostFile(H.COMI).empty();
  } else {
    mv::File f;
    opened = mv::openFile(H.COMI.str(), f).ok();
  }
  if (!opened) H.E = mv::cat(quoted(H.COMI), " - NOT A VALID FILE");
}

// The reply test: the first rule that matches decides.
void REPLY_TEST(host::Commons& H, const Prompt& p) {
  const mv::Var& reply = H.COMI;
  if (reply.empty()) {
    if (!p.type.empty()) H.E = mv::Var("CANT LEAVE IT BLANK.INSTEAD, ENTER \"SPACE\"");
    return;
  }
  if (reply.str() == "SPACE") return;
  if (!p.allowed.empty()) {
    long pos = 0;
    if (!p.allowed.locate(reply, pos, 1, 1)) H.E = mv::cat(reply, " - INVALID INPUT");
    return;
  }
  if (p.checkFile.empty()) return;
  // The record may have been written before the rule: a reply is never
  // looked up where the field check would not let the file be named.
  if (const mv::Var refused = checkFileRefusal(p.checkFile); !refused.empty()) {
    H.E = refused;
    return;
  }
  if (hostApplication(p.checkFile)) {
    const mv::Var fileName = mv::cat(mv::Var("F."), p.checkFile);
    mv::Var handle = openHostFile(p.checkFile);
    // A host application's file that cannot be opened refuses the reply
    // rather than ending the transaction.
    if (handle.empty()) {
      H.E = mv::cat(quoted(p.checkFile), " - NOT A VALID FILE");
      return;
    }
    static mv::CallCell read;
    mv::Var name = fileName, id = reply, record(""), err("");
    mv::call(read, "F.READ", {&name, &id, &record, &handle, &err});
    if (record.empty()) H.E = mv::cat(quoted(reply), " - NOT A VALID KEY TO ", quoted(fileName));
    return;
  }
  mv::File f;
  if (!mv::openFile(p.checkFile.str(), f).ok()) return;
  mv::Var record;
  if (!f.read(reply, record).ok()) H.E = mv::cat(reply, " - NOT A VALID KEY TO ", quoted(p.checkFile));
}

void CHECK_FIELDS(host::Commons& H) {
  H.E = mv::Var("");
  const long av = std::max(1L, number(H.AV));
  const Prompt p = promptAt(H, av);
  switch (number(H.AF)) {
    case kPromptType: PROMPT_TYPE(H, av); break;
    case kAllowedReplies: ALLOWED_REPLY(H, p); break;
    case kUserReply:
      if (H.V_FUNCTION.str() != "V") {
        if (!H.COMI.empty()) H.E = mv::Var("INPUT ALLOWED ONLY IN VERIFY MODE");
      } else {
        REPLY_TEST(H, p);
      }
      break;
    case kCheckFile: CHECK_FILE(H, p); break;
    case kForCompany:
      if (H.COMI.empty()) H.COMI = H.ID_COMPANY;
      break;
    case kLogFile:
      if (!H.COMI.empty()) H.E = logFileRefusal(H.COMI);
      break;
    case kLogFileId:
      if (!H.COMI.empty() && H.R_NEW(kLogFile).empty()) H.E = mv::Var("LOG.FILE - INPUT MISSING");
      if (H.COMI.empty() && !H.R_NEW(kLogFile).empty()) H.E = mv::Var("LOG.ID - INPUT MANDATORY");
      break;
    case kClearOutput:
      if (H.COMI.str() == "YES") {
        for (long f : {kRunDate, kRunTime, kOutput}) H.R_NEW(f) = mv::Var("");
        H.COMI = mv::Var("NO");
      }
      break;
    default: break;
  }
  static mv::CallCell rebuild;
  mv::call(rebuild, "REBUILD.SCREEN", {});
}

// ---- the cross-validation ------------------------------------------------------------

void CROSSVAL(host::Commons& H) {
  static mv::CallCell check, store;
  const long last = std::min<long>(number(H.V) - 9, host::kRecordDim);
  for (long af = 1; af <= last; ++af) {
    H.AF = mv::Var(af);
    for (long av = 1; av <= count(H.R_NEW(af), mv::kValueMark); ++av) {
      H.AV = mv::Var(av);
      for (long as = 1; as <= count(H.R_NEW(af).extract(1, av), mv::kSubValueMark); ++as) {
        H.AS = mv::Var(as);
        if (!H.T(af).extract(3).empty()) continue;
        H.COMI = H.R_NEW(af).extract(1, av, as);
        mv::call(check, "MAINLINE.CONTROL.CHECK.FIELDS", {});
        if (H.E.empty()) continue;
        H.ETEXT = H.E;
        H.E = mv::Var("");
        mv::call(store, "STORE.END.ERROR", {});
      }
    }
  }
  // The log-id routine runs with the record's own: the same rule as for it.
  const mv::Var idRoutine = H.R_NEW(kLogFileIdRtn);
  if ((H.V_FUNCTION.str() == "V" || H.V_FUNCTION.str() == "I") && !idRoutine.empty() &&
      !host::operatorMayRunRoutine(H.OPERATOR, idRoutine.str())) {
    H.AF = mv::Var(kLogFileIdRtn);
    H.AV = mv::Var("");
    H.AS = mv::Var("");
    H.ETEXT = mv::cat(mv::Var(host::kRoutineNeedsCommandShell), mv::FM, idRoutine);
    mv::call(store, "STORE.END.ERROR", {});
  }
  H.R_NEW(kTtype) = H.TTYPE;
}

}  // namespace

mv::Var logFileRefusal(const mv::Var& name) {
  const std::string& n = name.str();
  if (n.find('/') != std::string::npos || n.find('\\') != std::string::npos || n == "." || n == "..")
    return mv::cat(quoted(name), " - A PATH IS NOT ALLOWED, ONLY A FILE NAME OF THE ACCOUNT");
  if (host::leadsToHostFile(n))
    return mv::cat(quoted(name), " - A FILE THE HOST NEEDS TO SIGN ON AND RUN IS NOT ALLOWED");
  if (!host::leadsInsideInstallation(n)) return mv::cat(quoted(name), kOutsideInstallation);
  return mv::Var("");
}

mv::Var checkFileRefusal(const mv::Var& name) {
  if (name.empty()) return mv::Var("");
  // A host application's name opens its company file, as OPF opens it.
  const std::string place = hostApplication(name) ? host::physicalName("F." + name.str()) : name.str();
  if (host::leadsToSignOnFile(name.str()) || host::leadsToSignOnFile(place))
    return mv::cat(quoted(name), " - THE USER FILES AND THE PRIVATE STORE ARE NOT ALLOWED");
  if (!host::leadsInsideInstallation(place)) return mv::cat(quoted(name), kOutsideInstallation);
  return mv::Var("");
}

// ---- the id and record steps of the main ---------------------------------------------

bool CHECK_ID(host::Commons& H) {
  if (H.ID_NEW.empty()) return false;
  const mv::Var routine = routineOf(H.ID_NEW);
  if (!routineExists(routine)) {
    H.E = mv::cat(mv::Var("& - ROUTINE DOES NOT EXIST"), mv::FM, routine);
  } else if ((H.V_FUNCTION.str() == "V" || H.V_FUNCTION.str() == "I") &&
             !host::operatorMayRunRoutine(H.OPERATOR, routine.str())) {
    // The record names the routine it runs: who may not run it may neither
    // input the record nor verify it.
    H.E = mv::cat(mv::Var(host::kRoutineNeedsCommandShell), mv::FM, routine);
  } else {
    H.ID_CHECKFILE = mv::cat(mv::Var("PGM.FILE"), mv::FM, mv::Var(5));
    H.COMI_ENRI = dbr("PGM.FILE", 5, routine);
    return false;
  }
  ERR();
  H.MESSAGE = mv::Var("REPEAT");
  return true;
}

bool CHECK_RECORD(host::Commons& H) {
  const mv::Var routine = routineOf(H.ID_NEW);
  const bool isNew = H.R_NEW(kDescription).empty();
  if (isNew && routine.str() == "CREATE.FILES") {
    H.R_NEW(kLogFile) = mv::Var("&COMO&");
    H.R_NEW(kLogFileId) = mv::Var("CREATE.FILES&&");
    H.R_NEW(kIdVariable).replace(1, 1, mv::Var("@USERNO"));
    H.R_NEW(kIdVariable).replace(1, 2, mv::Var("@TIME"));
  }
  bool refused = false;
  if (isNew && H.V_FUNCTION.str() == "V") {
    H.E = mv::cat(H.ID_NEW, " - CANNOT CREATE NEW RECORD IN VERIFY MODE");
    ERR();
    H.MESSAGE = mv::Var("REPEAT");
    refused = true;
  } else if (isNew) {
    const mv::Var title = dbr("PGM.FILE", 2, routine);
    if (!title.empty()) H.R_NEW(kDescription) = title;
  } else if (H.V_FUNCTION.str() == "V") {
    // The verification runs the record as the verifier: what it holds
    // before the verification's own write was approved by the verifier, a
    // shell user or two users, or nothing runs.
    const host::RunApproval approval = host::approvedToRunAs(kApplication, H.ID_NEW, H.R_OLD.build(), H.OPERATOR);
    if (!approval.approved) {
      H.E = mv::Var(approval.text);
      ERR();
      H.MESSAGE = mv::Var("REPEAT");
      refused = true;
    }
  }
  if (H.R_NEW(kClearOutput).empty()) H.R_NEW(kClearOutput) = mv::Var("NO");
  return refused;
}

}  // namespace nuv::mainline

MV_ROUTINE("MAINLINE.CONTROL.CHECK.FIELDS", VRK_MAINLINE_2ECONTROL_2ECHECK_2EFIELDS, 0) {
  nuv::mainline::CHECK_FIELDS(host::prologue());
}

MV_ROUTINE("MAINLINE.CONTROL.CROSSVAL", VRK_MAINLINE_2ECONTROL_2ECROSSVAL, 0) {
  nuv::mainline::CROSSVAL(host::prologue());
}
