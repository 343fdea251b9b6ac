/*
 * Signs a user on to a company by filling the shared commons from the USER and SPF SYSTEM records,
 * runs a body under that sign-on, and turns the unwind that ends a run into an Outcome. A
 * process-wide state holds the default sign-on name and a log that signOn, fatalError and signOff
 * append to until clearSessionLog empties it. fatalError and signOff end a run by throwing
 * mv::Unwind, which runSignedOn catches. The routines at the end expose these under their runtime
 * names.
 */
#include "host/session.h"

#include <cstdlib>

#include "host/commons.h"
#include "host/company.h"
#include "host/fileio.h"
#include "host/users.h"
#include "mv/calls.h"
#include "mv/locks.h"
#include "mv/system.h"
#include "mv/terminal.h"
#include "mv/unwind.h"

namespace host {
namespace {

// Field numbers in the USER record for the language and the list of companies the user may use.
constexpr long kUserLanguage = 4;
constexpr long kUserCompanies = 5;

// Lives for the whole process; the log grows until clearSessionLog.
struct SessionState {
  std::string defaultUser;
  std::vector<LogEntry> log;
};

SessionState& state() {
  static SessionState s;
  return s;
}

// True when item or "ALL" is among the values, so "C1<vm>ALL" admits any company. An empty field
// yields one empty value.
bool listed(const mv::Var& values, const std::string& item) {
  const std::string_view s = values.str();
  for (std::size_t start = 0;;) {
    const std::size_t end = s.find(mv::kValueMark, start);
    const std::string_view v = s.substr(start, end == std::string_view::npos ? end : end - start);
    if (v == item || v == "ALL") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

void report(const Outcome& o) {
  mv::crt(mv::Var("FATAL.ERROR IN " + (o.routine.empty() ? std::string("?") : o.routine) + ": " +
                  o.text));
}

// Ends the session's record locks however the body left.
struct LockRelease {
  ~LockRelease() { mv::releaseAllLocks(); }
};

}  // namespace

std::string defaultUser() { return state().defaultUser; }
void setDefaultUser(std::string user) { state().defaultUser = std::move(user); }

Status signOn(const SignOnRequest& request) {
  const std::string signOnName = request.user.empty() ? defaultUser() : request.user;
  std::string userId;
  if (Status s = userIdFor(signOnName, userId); !s) return s;
  mv::Var user, spf;
  // Read for the check it is: a file that cannot be read is no missing user.
  if (const mv::Result r = readRecordForCheck("F.USER", userId, user); !r)
    return Status::failure(r.outcome == mv::Outcome::Error ? r.text : "USER " + userId + " - " + kRecordNotFound);
  if (Status s = cacheRead("F.SPF", mv::Var("SYSTEM"), spf); !s)
    return Status::failure("SPF SYSTEM - " + s.error);
  const mv::Var companies = user.extract(kUserCompanies);
  // Without a requested company, the first value of the user's company list is used.
  std::string company = request.company.empty() ? companies.extract(1, 1).str() : request.company;
  if (company.empty()) return Status::failure("USER " + userId + " HAS NO COMPANY");
  if (!listed(companies, company))
    return Status::failure("USER " + userId + " MAY NOT SIGN ON TO COMPANY " + company);
  // Loading the company is the last step that can fail, and it changes
  // nothing when it does.
  if (Status s = loadCompany(mv::Var(company)); !s) return s;

  Commons& H = commons();
  H.R_USER = user;
  H.OPERATOR = mv::Var(userId);
  // Falls back to language 1 when the user record gives none.
  H.LANGUAGE = user.extract(kUserLanguage).empty() ? mv::Var("1") : user.extract(kUserLanguage);
  // Uses the request's terminal when it is assigned, otherwise the runtime's user number.
  H.TNO = request.terminal.assigned() ? request.terminal : mv::userNo();
  H.TTYPE = mv::Var(request.terminalType);
  H.C_U = mv::Var(kControlQuit);
  H.C_B = mv::Var(kControlBack);
  H.C_F = mv::Var(kControlForward);
  H.C_E = mv::Var(kControlEnd);
  H.C_V = mv::Var(kControlView);
  H.S_CLEAR_EOL = mv::Var("\x1B[K");
  H.S_REVERSE_VIDEO_ON = mv::Var("\x1B[7m");
  H.S_REVERSE_VIDEO_OFF = mv::Var("\x1B[27m");
  // These flags are reset on every sign-on, since the commons outlive a session. The switch then
  // sets the one that processKind reads back.
  H.RUNNING_IN_KESTA = mv::Var("");
  H.R_SPF_SYSTEM = spf;
  H.PHNO = mv::Var("");
  H.ZEHACTIVE = mv::Var("");
  H.RUNNING_UNDER_BATCH = mv::Var("");
  H.BATCH_DETAILS = mv::Var("");
  switch (request.kind) {
    case ProcessKind::Online: break;
    case ProcessKind::Ofs: H.ZEHACTIVE = mv::Var("1"); break;
    case ProcessKind::Phantom: H.PHNO = request.phantomNo; break;
    case ProcessKind::Batch:
      H.RUNNING_UNDER_BATCH = mv::Var("1");
      H.BATCH_DETAILS = request.batchDetails;
      break;
  }
  state().log.push_back({"SIGN.ON", "", userId});
  return Status::success();
}

ProcessKind processKind() {
  Commons& H = commons();
  // The flags are tested in this order, so if more than one is set, OFS wins.
  if (H.ZEHACTIVE.truth()) return ProcessKind::Ofs;
  if (H.PHNO.truth()) return ProcessKind::Phantom;
  if (H.RUNNING_UNDER_BATCH.truth()) return ProcessKind::Batch;
  return ProcessKind::Online;
}

// Logs and throws with TEXT as it stands; the two-argument overload sets TEXT first.
void fatalError(const std::string& routine) {
  const std::string text = commons().TEXT.str();
  state().log.push_back({"FATAL.ERROR", routine, text});
  throw mv::Unwind(mv::UnwindKind::Fatal, text, routine);
}

void fatalError(const std::string& routine, const std::string& text) {
  commons().TEXT = mv::Var(text);
  fatalError(routine);
}

// TEXT goes with the unwind, so a driver that cannot show a screen (the OFS
// manager answers with it) still tells why the run ended.
void signOff() {
  // The log keeps TEXT even when it is empty; only the unwind gets "SIGNED OFF".
  const std::string text = commons().TEXT.str();
  state().log.push_back({"SIGN.OFF", mv::currentRoutine(), text});
  throw mv::Unwind(mv::UnwindKind::SignOff, text.empty() ? "SIGNED OFF" : text, mv::currentRoutine());
}

const std::vector<LogEntry>& sessionLog() { return state().log; }
void clearSessionLog() { state().log.clear(); }

// Maps an mv::Unwind to the outcome's kind, text and routine; any other exception passes through.
// locks is built before the try, so its destructor releases record locks on every way out,
// including a propagating exception.
Outcome runSignedOn(const std::function<void()>& body) {
  LockRelease locks;
  Outcome o;
  try {
    body();
  } catch (const mv::Unwind& u) {
    o.text = u.text();
    o.routine = u.routine();
    switch (u.kind()) {
      case mv::UnwindKind::SignOff: o.kind = Outcome::Kind::SignedOff; break;
      case mv::UnwindKind::Stop: o.kind = Outcome::Kind::Stopped; break;
      case mv::UnwindKind::Fatal:
      case mv::UnwindKind::RoutineNotFound:
        // The transaction is abandoned: its record goes with it.
        o.kind = Outcome::Kind::Fatal;
        // The transaction's new record is cleared before the error is shown.
        commons().R_NEW.clear();
        report(o);
        break;
    }
  }
  return o;
}

Outcome runSession(const SignOnRequest& request, const std::function<void()>& body) {
  // A failed sign-on returns SignOnFailed with its error, without running body.
  if (Status s = signOn(request); !s) {
    Outcome o;
    o.kind = Outcome::Kind::SignOnFailed;
    o.text = s.error;
    return o;
  }
  return runSignedOn(body);
}

// An unset variable leaves request fields empty, so signOn uses the default user or the user's
// first company.
Status startUpHook() {
  SignOnRequest request;
  if (const char* u = std::getenv("NUV_USER")) request.user = u;
  if (const char* c = std::getenv("NUV_COMPANY")) request.company = c;
  return signOn(request);
}

}  // namespace host

// FATAL.ERROR(routine): TEXT says what went wrong.
MV_ROUTINE("FATAL.ERROR", VRK_FATAL_2EERROR, 1) {
  host::prologue();
  host::fatalError(args[0]->str());
}

MV_ROUTINE("SIGN.OFF", VRK_SIGN_2EOFF, 0) {
  host::prologue();
  host::signOff();
}

// The program runner's start-up hook, called by name.
MV_ROUTINE("HOST.START.UP", VRK_HOST_2ESTART_2EUP, 0) {
  // A failed sign-on becomes a fatal unwind prefixed "SIGN ON FAILED: ".
  if (host::Status s = host::startUpHook(); !s)
    throw mv::Unwind(mv::UnwindKind::Fatal, "SIGN ON FAILED: " + s.error, "HOST.START.UP");
}
