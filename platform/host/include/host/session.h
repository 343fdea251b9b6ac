// Sign-on, process kinds, the input context, and the calls that never
// return (FATAL.ERROR, SIGN.OFF) with the driver that catches them.
//
// Sign-on fills the session's commons from the user's records: R.USER,
// OPERATOR, TNO, TTYPE, the control words of FNKEYS, the SCREEN strings,
// RUNNING.IN.KESTA "", R.SPF.SYSTEM, and LOAD.COMPANY of the user's company.
// The process kind is told by PHNO (a background process), ZEHACTIVE (the
// transaction server) and RUNNING.UNDER.BATCH (a batch job); all three empty
// is an online session.
//
// FATAL.ERROR and SIGN.OFF throw mv::Unwind (Fatal, SignOff). Throwing
// releases nothing: the driver that catches decides. runSession() is the
// driver of a session or program: it reports the text and the routine and
// ends the process's record locks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/status.h"
#include "mv/dim.h"
#include "mv/var.h"

namespace host {

enum class ProcessKind { Online, Ofs, Phantom, Batch };

struct SignOnRequest {
  std::string user;     // sign-on name; "" = the account's default user
  std::string company;  // "" = the user's first company
  mv::Var terminal;     // TNO; unassigned = the process's user number
  std::string terminalType = "VT100";  // TTYPE; holds "GUI" for the desktop client
  ProcessKind kind = ProcessKind::Online;
  mv::Var phantomNo = "1";  // PHNO of a background process
  mv::Var batchDetails;     // BATCH.DETAILS of a batch job
};

// Signs on (no password check: the tool or manager that names the user
// checks it first). On failure the commons are left as they were.
Status signOn(const SignOnRequest& request);
// The kind told by the commons.
ProcessKind processKind();

// The control words (FNKEYS): texts that begin with an escape character, so
// no answer typed as data equals one of them.
inline constexpr char kControlQuit[] = "\x1B" "C.U";
inline constexpr char kControlBack[] = "\x1B" "C.B";
inline constexpr char kControlForward[] = "\x1B" "C.F";
inline constexpr char kControlEnd[] = "\x1B" "C.E";
inline constexpr char kControlView[] = "\x1B" "C.V";

// The user a sign-on without a name takes (the account's first operator).
std::string defaultUser();
void setDefaultUser(std::string user);

// ---- calls that never return ---------------------------------------------------
// FATAL.ERROR(routine): logs the routine and TEXT, then unwinds (Fatal).
[[noreturn]] void fatalError(const std::string& routine);
// Sets TEXT first; for the host's own routines.
[[noreturn]] void fatalError(const std::string& routine, const std::string& text);
// SIGN.OFF: unwinds (SignOff) with TEXT, or "SIGNED OFF" when TEXT is empty.
[[noreturn]] void signOff();

struct LogEntry {
  std::string event;    // "FATAL.ERROR", "SIGN.OFF", "SIGN.ON"
  std::string routine;  // who raised it
  std::string text;     // TEXT at the time, or the user signed on
};
// The session log of this process.
const std::vector<LogEntry>& sessionLog();
void clearSessionLog();

// ---- the session driver -----------------------------------------------------------
struct Outcome {
  enum class Kind { Completed, Fatal, SignedOff, Stopped, SignOnFailed };
  Kind kind = Kind::Completed;
  std::string text;     // the failure's TEXT
  std::string routine;  // the routine that raised it
  bool completed() const { return kind == Kind::Completed || kind == Kind::Stopped; }
};
// Signs on and runs the body. A FATAL.ERROR (or a call of a routine that
// does not exist) is reported on the terminal with its routine and text;
// SIGN.OFF and STOP end the body quietly. Whatever happened, the process's
// record locks end with the session.
Outcome runSession(const SignOnRequest& request, const std::function<void()>& body);
// The same for a body that runs in an already signed-on process.
Outcome runSignedOn(const std::function<void()>& body);

// The start-up hook of the program runner: signs on as NUV_USER (default the
// account's first operator) to NUV_COMPANY (default the user's company).
// Also exported as the routine "HOST.START.UP", which unwinds with Fatal
// when the sign-on fails.
Status startUpHook();

}  // namespace host
