// NUV.QUASI.REALTIME.UPDATE: the background service that drains the OFS
// queue (see queue_service.h).
#include "automation/queue_service.h"

#include <string>

#include "host/fileio.h"
#include "host/ofs.h"
#include "host/session.h"
#include "host/users.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "mv/system.h"
#include "shared/host_calls.h"
#include "shared/progress_line.h"

namespace nuv::automation {
namespace {

const mv::File& fileOrFatal(const mv::Var& handle, const char* name) {
  const mv::File* f = host::fileOf(handle);
  if (!f) host::fatalError(kServiceName, std::string(host::kUnableToOpen) + name);
  return *f;
}


[[noreturn]] void missingPhantom(host::Commons& H, const mv::Var& id) {
  H.TEXT = mv::cat(mv::Var("Cannot read EB.PHANTOM record &"), mv::FM, id);
  static mv::CallCell fatal;
  mv::Var name(kServiceName);
  mv::call(fatal, "FATAL.ERROR", {&name});
  host::fatalError(kServiceName);  // FATAL.ERROR does not come back
}

// Sends as another operator for the length of one request.
class ActingOperator {
 public:
  ActingOperator(host::Commons& H, const mv::Var& op) : H(H), operator_(H.OPERATOR), user_(H.R_USER) {
    if (op.empty() || op.str() == H.OPERATOR.str()) return;
    mv::Var rec;
    mv::File users;
    if (!host::openHostFile("F.USER", users).ok() || !users.read(op, rec).ok()) {
      known_ = false;
      return;
    }
    H.OPERATOR = op;
    H.R_USER = rec;
  }
  ~ActingOperator() {
    H.OPERATOR = operator_;
    H.R_USER = user_;
  }
  ActingOperator(const ActingOperator&) = delete;
  ActingOperator& operator=(const ActingOperator&) = delete;
  bool known() const { return known_; }

 private:
  host::Commons& H;
  mv::Var operator_, user_;
  bool known_ = true;
};

}  // namespace

// The record under its lock, which the guard gives back on every way out
// but a write that stores the record.
mv::RecordLock QueueService::readPhantom(mv::Var& rec, bool& found) {
  mv::RecordLock lock = mv::readLocked(fileOrFatal(F_PHANTOM, kPhantomFile), phantomId_, rec);
  found = lock.result().ok();
  return lock;
}

void QueueService::writePhantom(mv::RecordLock& lock, const mv::Var& rec) {
  if (!lock.write(rec).ok())
    host::fatalError(kServiceName, "UNABLE TO WRITE EB.PHANTOM RECORD " + phantomId_.str());
}

void QueueService::START() {
  hostcall::opf(FN_PHANTOM, F_PHANTOM);
  hostcall::opf(FN_QUEUE, F_QUEUE);
  shutdown_ = false;
  phantomId_ = H.ID_NEW;
  bool found = false;
  mv::Var rec;
  mv::RecordLock lock = readPhantom(rec, found);
  if (!found) {
    lock.release();
    missingPhantom(H, phantomId_);
  }
  H.R_NEW.parse(rec);
  interactive_ = H.R_NEW(kPhantomRunMode).str() == "INTERACTIVE";
  sleepTime_ = H.R_NEW(kPhantomSleepSeconds);
  H.R_NEW(kPhantomStatusText) = mv::cat(mv::Var("Started at "), mv::TIMEDATE());
  H.R_NEW(kPhantomStatus) = mv::Var("ACTIVE");
  writePhantom(lock, H.R_NEW.build());
}

bool QueueService::CHECK_SHUTDOWN() {
  bool found = false;
  mv::Var rec;
  mv::RecordLock lock = readPhantom(rec, found);
  if (!found) {
    lock.release();
    missingPhantom(H, phantomId_);
  }
  // An error of the last pass stops the service: it asks for the stop
  // itself and reports the error.
  mv::Var errorText("");
  if (!pendingError_.empty()) {
    rec.replace(kPhantomStopRequest, mv::Var("STOP"));
    errorText = pendingError_;
    pendingError_ = mv::Var("");
  }
  if (interactive_) {
    // The operator decides; he sees the error he is deciding on.
    if (!errorText.empty()) showProgress(errorText);
    static mv::CallCell inp;
    mv::Var prompt("Continue Y/N"), col("8"), line("22"), len("1..C");
    mv::Var type("");
    type.replace(2, mv::Var("Y_N_D"));
    mv::call(inp, "INP", {&prompt, &col, &line, &len, &type});
    const std::string answer = H.COMI.str();
    if (answer == "N") shutdown_ = true;
    else if (answer == "D") mv::execute("DEBUG");
  } else if (rec.extract(kPhantomStopRequest).substr(1, 1).str() == "S") {
    shutdown_ = true;
    rec.replace(kPhantomStatusText, mv::Var("MANUAL SHUTDOWN"));
    rec.replace(kPhantomStatus, mv::Var("CLOSED"));
    writePhantom(lock, rec);
  }
  if (shutdown_ && !errorText.empty()) {
    static mv::CallCell txt;
    mv::call(txt, "TXT", {&errorText});
    if (rec.empty()) rec = H.R_NEW.build();
    rec.replace(kPhantomStatusText, mv::cat(mv::Var("SHUTDOWN ERROR - "), errorText));
    rec.replace(kPhantomStatus, mv::Var("CLOSED"));
    writePhantom(lock, rec);
  }
  // Nothing was written: the guard gives the record back for whoever asks
  // the stop.
  return shutdown_;
}

namespace {

QueueFaultHook& faultHook() {
  static QueueFaultHook hook = nullptr;
  return hook;
}

void queueFault(std::string_view point) {
  if (QueueFaultHook hook = faultHook()) hook(point);
}

}  // namespace

void setQueueFaultHook(QueueFaultHook hook) { faultHook() = hook; }

// Sends request `id` at most once: the mark goes on disk before the send,
// so a request found marked by a process that ended may have been sent and
// is answered unsure, never sent again.
void QueueService::sendOne(const mv::Var& id) {
  const mv::File& queue = fileOrFatal(F_QUEUE, kQueueFile);
  const mv::Var replyId = mv::cat(mv::Var("R"), id);
  mv::Var rec;
  // The pass ends at a failed read or write; the rest wait for the next one.
  const auto failed = [&](const char* what, const mv::Var& recordId) {
    pendingError_ = mv::cat(mv::Var(what), FN_QUEUE.extract(1), ". ID=", recordId);
  };
  mv::RecordLock lock = mv::readLocked(queue, id, rec);
  if (lock.result().outcome == mv::Outcome::Error) return failed("READ ERROR. FILE=", id);
  if (!lock.result().ok()) return;  // taken since the selection, or held past the wait
  mv::Var reply;
  const mv::Result replied = queue.read(replyId, reply);
  if (replied.ok()) {  // sent and answered: only its deletion was missed
    (void)queue.remove(id);
    return;
  }
  if (replied.outcome != mv::Outcome::NotFound) return failed("READ ERROR. FILE=", replyId);
  const mv::Var mark = rec.extract(kQueueTaken);
  if (!mark.empty()) {
    if (mv::processTokenAlive(mark.extract(1, 2).str())) return;  // at work in a live service
    if (!queue.write(replyId, mv::Var(kQueueUnsure)).ok()) return failed("WRITE ERROR. FILE=", replyId);
    (void)queue.remove(id);
    return;
  }
  rec.replace(kQueueTaken, 1, mv::Var(kQueueTakenMark));
  rec.replace(kQueueTaken, 2, mv::Var(mv::processToken()));
  if (!lock.write(rec).ok()) return failed("WRITE ERROR. FILE=", id);
  queueFault("MARKED");
  mv::Var source = rec.extract(kQueueSource);
  mv::Var message = rec.extract(kQueueRequest);
  const mv::Var op = rec.extract(kQueueOperator);
  {
    ActingOperator acting(H, op);
    if (!acting.known() || !queuedSignOnAllowed(H.OPERATOR.str(), message)) {
      message = mv::Var(std::string(host::kSecurityViolation));
    } else {
      static mv::CallCell manager;
      mv::call(manager, "OFS.ORVANE.MANAGER", {&source, &message});
    }
  }
  queueFault("SENT");
  // A reply that cannot be written leaves the request marked: never sent again.
  if (!queue.write(replyId, message).ok()) return failed("WRITE ERROR. FILE=", replyId);
  (void)queue.remove(id);
}

void QueueService::PROCESS_QUEUE() {
  (void)fileOrFatal(F_QUEUE, kQueueFile);
  mv::Var command = mv::cat(mv::Var("SSELECT "), FN_QUEUE.extract(1), " WITH @ID UNLIKE R...");
  if (interactive_) showProgress(command);
  static mv::CallCell readList;
  mv::Var list, none1(""), none2(""), none3("");
  mv::call(readList, "EB.READLIST", {&command, &list, &none1, &none2, &none3});
  if (interactive_) showProgress(mv::Var(""));
  const long n = list.empty() ? 0 : list.dcount(std::string(1, mv::kFieldMark));
  for (long i = 1; i <= n; ++i) {
    sendOne(list.extract(i));
    if (!pendingError_.empty()) return;  // the rest wait for the next run
  }
}

void QueueService::SLEEP_BETWEEN_PASSES() {
  const long seconds = sleepTime_.isNumeric() ? static_cast<long>(sleepTime_.toInt()) : 0;
  if (!interactive_) {
    mv::SLEEP(sleepTime_);
    return;
  }
  if (seconds < 1) return;
  for (long left = seconds; left >= 1; --left) {
    showProgress(mv::cat(mv::Var("SLEEP "), mv::Var(left)));
    mv::SLEEP(mv::Var(1));
  }
  showProgress(mv::Var(""));
}

void QueueService::run() {
  START();
  while (!CHECK_SHUTDOWN()) {
    PROCESS_QUEUE();
    SLEEP_BETWEEN_PASSES();
  }
}

bool queuedSignOnAllowed(const std::string& operatorId, const mv::Var& message) {
  host::OfsRequest request;
  (void)host::parseOfsRequest(message.str(), request);
  if (!request.password.empty()) return false;
  if (request.user.empty()) return true;
  std::string userId;
  return host::userIdFor(request.user, userId).ok() && userId == operatorId;
}

}  // namespace nuv::automation

MV_ROUTINE("NUV.QUASI.REALTIME.UPDATE", VRK_NUV_2EQUASI_2EREALTIME_2EUPDATE, 0) {
  nuv::automation::QueueService(host::prologue()).run();
}
