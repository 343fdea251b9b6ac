// The background-process runner: EB.PHANTOM's verify starts a job, and the
// PHANTOM.RUN verb runs the record's routine in the job.
#include "host/phantom.h"

#include <unistd.h>

#include "app_commit.h"
#include "host/account.h"
#include "host/commons.h"
#include "host/control_fields.h"
#include "host/fileio.h"
#include "host/grants.h"
#include "host/users.h"
#include "mv/calls.h"
#include "mv/exec.h"
#include "mv/jobs.h"
#include "mv/locks.h"
#include "mv/terminal.h"
#include "mv/unwind.h"

namespace host {
namespace {

constexpr long kUserSignOnName = 2;

// The id goes into a command line as one unquoted word.
bool runnableId(const std::string& id) {
  if (id.empty()) return false;
  for (unsigned char c : id)
    if (c <= ' ' || c == '"' || c == '\'' || c == 0x7F || c >= 0xFA) return false;
  return true;
}

// One run per record: a lock that lives as long as the run's process
// holds it, on an id of F.LOCKING no record uses.
std::string runLockId(const std::string& id) { return "EB.PHANTOM*" + id; }

// Whether a process runs the record now: its run lock is held. A lock that
// cannot be tested counts as held, so a stop request is never taken for
// done while a run may still need to see it.
bool runsNow(const std::string& id) {
  mv::File locking;
  if (!openHostFile("F.LOCKING", locking)) return true;
  const mv::LockMark mark = mv::lockMark();
  mv::Var unused;
  const mv::Result r = locking.readU(mv::Var(runLockId(id)), unused, mv::File::LockWait::NoWait);
  mv::releaseLocksSince(mark);
  return r.outcome == mv::Outcome::Locked || (!r && r.outcome != mv::Outcome::NotFound);
}

// A STOP.REQUEST whose first character is "S".
bool stopRequested(const mv::Var& request) { return request.str().rfind('S', 0) == 0; }

}  // namespace

Status runPhantom(const std::string& id, Outcome& outcome) {
  outcome = Outcome{};
  if (!runnableId(id)) return Status::failure("EB.PHANTOM ID " + id + " CANNOT BE RUN");
  mv::File phantoms, locking;
  if (Status s = openHostFile("F.EB.PHANTOM", phantoms); !s) return s;
  if (Status s = openHostFile("F.LOCKING", locking); !s) return s;
  mv::Var record;
  if (!phantoms.read(mv::Var(id), record)) return Status::failure("EB.PHANTOM " + id + " NOT FOUND");
  const std::string routine = record.extract(kPhantomRoutine).str();
  if (routine.empty()) return Status::failure("EB.PHANTOM " + id + " NAMES NO ROUTINE");
  // Judged again here: the record may have been changed since its verify.
  Commons& H = commons();
  if (!operatorMayRunRoutine(H.OPERATOR, routine))
    return Status::failure("EB.PHANTOM " + id + " - " + routine + " RUNS ONLY FOR A USER WITH COMMAND.SHELL"
                           " OR WHEN NUV.SETTINGS LISTS IT IN OPERATOR.ROUTINES");
  // The record as read is what runs, as the signed-on user.
  if (const RunApproval a = approvedToRunAs("EB.PHANTOM", mv::Var(id), record, H.OPERATOR); !a.approved)
    return Status::failure(a.text);
  mv::Var unused;
  const mv::Result held = locking.readU(mv::Var(runLockId(id)), unused, mv::File::LockWait::NoWait);
  if (held.outcome == mv::Outcome::Locked) return Status::failure("EB.PHANTOM " + id + " IS RUNNING ALREADY");
  if (!held && held.outcome != mv::Outcome::NotFound) return Status::failure("EB.PHANTOM " + id + " - " + held.text);

  H.PHNO = mv::Var(static_cast<long>(::getpid()));
  H.APPLICATION = mv::Var("EB.PHANTOM");
  H.ID_NEW = mv::Var(id);
  // Whoever started it at a terminal learns that it keeps running and what
  // ends it; a background job has no terminal and says nothing.
  std::string notice = "EB.PHANTOM " + id + " RUNS " + routine + " IN PROCESS " + std::to_string(::getpid()) +
                       ". TO STOP IT: ";
  if (record.extract(kPhantomRunMode).str() == kPhantomInteractive)
    notice += "ANSWER N WHEN IT ASKS WHETHER TO CONTINUE";
  else
    notice += "nuv ofs 'EB.PHANTOM/I/PROCESS,//," + id + ",STOP.REQUEST=STOP,'";
  mv::showNotice(notice);
  // The run's end releases every lock of the session, the run lock with them.
  outcome = runSignedOn([&routine] { mv::call(routine, {}); });
  // A background process has nobody watching its output: its record keeps
  // why it ended, when it still exists.
  if (outcome.kind == Outcome::Kind::Fatal && phantoms.read(mv::Var(id), record)) {
    record.replace(kPhantomStatusText, mv::Var("FATAL.ERROR - " + outcome.text));
    (void)phantoms.write(mv::Var(id), record);
  }
  // A stop request input while the run went on left the record ACTIVE for
  // the run to close. Read under the record's lock once the run lock is
  // gone, so a stop request input meanwhile either waits for this or finds
  // no run and closes the record itself.
  {
    mv::RecordLock lock = mv::readLocked(phantoms, mv::Var(id), record);
    if (lock.result().ok() && stopRequested(record.extract(kPhantomStopRequest)) && record.extract(kPhantomStatus).str() != kPhantomClosed) {
      record.replace(kPhantomStatus, mv::Var(kPhantomClosed));
      if (outcome.kind != Outcome::Kind::Fatal) record.replace(kPhantomStatusText, mv::Var("MANUAL SHUTDOWN"));
      (void)lock.write(record);
    }
  }
  return Status::success();
}

Status startPhantom(const std::string& id, long& pid) {
  pid = 0;
  if (!runnableId(id)) return Status::failure("EB.PHANTOM ID " + id + " CANNOT BE RUN");
  Commons& H = commons();
  const std::string signOnName = H.R_USER.extract(kUserSignOnName).str();
  if (signOnName.empty()) return Status::failure("NOBODY IS SIGNED ON");
  AccountSettings settings;
  if (Status s = readSettings(mv::accountDir(), settings); !s) return s;
  std::string token;
  if (Status s = issueSignOnGrant(signOnName, token); !s) return s;

  mv::JobSpec job;
  job.program = settings.binDir + "/kesh";
  job.argv = {"kesh", "-Jb", "-c", std::string(kPhantomRunVerb) + " " + id};
  job.workdir = settings.accountDir;
  job.setEnv = {std::string(mv::kKeshJobMarker) + "=1", "NUV_COMPANY=" + H.ID_COMPANY.str()};
  job.unsetEnv = {"NUV_PASSWORD", "NUV_USER"};
  job.handOver = token + "\n";
  job.handOverEnv = kSignOnGrantFdEnv;
  const mv::Result r = mv::startBackgroundJob(job, pid);
  if (!r) {
    std::string unused;
    (void)redeemSignOnGrant(token, unused);  // nobody will use it now
    return Status::failure(r.text);
  }
  return Status::success();
}

namespace commit {
namespace {

void storeEndError(Commons& H, long af, const mv::Var& message) {
  H.AF = mv::Var(af);
  H.AV = mv::Var("");
  H.AS = mv::Var("");
  H.ETEXT = message;
  mv::call("STORE.END.ERROR", {});
}

}  // namespace

void phantomCrossval(Commons& H) {
  const std::string fn = H.V_FUNCTION.str();
  if (fn != "V") {
    // A stop request closes the record as it is written only when no process
    // runs it (one that is gone among them); a running process sees the
    // request, and closes the record itself when it stops.
    if (stopRequested(H.R_NEW(kPhantomStopRequest)) && !runsNow(H.ID_NEW.str()))
      H.R_NEW(kPhantomStatus) = mv::Var(kPhantomClosed);
    return;
  }
  const std::string routine = H.R_NEW(kPhantomRoutine).str();
  if (routine.empty()) storeEndError(H, kPhantomRoutine, mv::Var("ROUTINE MISSING"));
  else if (!mv::routineExists(routine)) storeEndError(H, kPhantomRoutine, mv::Var(mv::routineNotFoundText(routine)));
  else if (!operatorMayRunRoutine(H.OPERATOR, routine))
    storeEndError(H, kPhantomRoutine, mv::cat(mv::Var(kRoutineNeedsCommandShell), mv::FM, routine));
  if (H.R_NEW(kPhantomRunMode).str() == kPhantomInteractive)
    storeEndError(H, kPhantomRunMode, mv::Var("INTERACTIVE MODE RUNS AT A TERMINAL"));
  if (!runnableId(H.ID_NEW.str())) storeEndError(H, 1, mv::Var("ID CANNOT BE RUN"));
  // The verification starts the record as the verifier: what it held before
  // the verification's own write must be the verifier's, a shell user's or
  // two users' approval.
  if (const RunApproval a = approvedToRunAs("EB.PHANTOM", H.ID_NEW, H.R_OLD.build(), H.OPERATOR); !a.approved)
    storeEndError(H, 1, mv::Var(a.text));
}

void phantomAuthorised(Commons& H) {
  if (H.V_FUNCTION.str() != "V") return;
  const std::string id = H.ID_NEW.str();
  long pid = 0;
  if (Status s = startPhantom(id, pid); !s) {
    // The record is written already: it says why nothing runs.
    mv::File phantoms;
    mv::Var record;
    if (openHostFile("F.EB.PHANTOM", phantoms) && phantoms.read(mv::Var(id), record)) {
      record.replace(kPhantomStatusText, mv::Var("NOT STARTED - " + s.error));
      (void)phantoms.write(mv::Var(id), record);
    }
    H.E = mv::Var("EB.PHANTOM " + id + " NOT STARTED - " + s.error);
    mv::call("ERR", {});
  }
}

}  // namespace commit
}  // namespace host

namespace {

// PHANTOM.RUN id: 0 the routine returned, 1 refused, 2 FATAL.ERROR.
int phantomRunVerb(const mv::Command& c) {
  const mv::ParsedArguments args = mv::parseArguments(c.arguments);
  if (!args.ok || args.items.size() != 1) {
    mv::crt(mv::Var(args.ok ? "usage: PHANTOM.RUN id" : args.error));
    return mv::kCommandFailed;
  }
  host::Outcome outcome;
  if (host::Status s = host::runPhantom(args.items[0].text, outcome); !s) {
    mv::crt(mv::Var(s.error));
    return mv::kCommandFailed;
  }
  return outcome.kind == host::Outcome::Kind::Fatal ? 2 : mv::kCommandOk;
}

const bool registered = (mv::registerVerb(host::kPhantomRunVerb, phantomRunVerb), true);

}  // namespace
