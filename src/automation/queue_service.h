// The OFS queue: NUV.OFS.QORVANE.MANAGER stores requests in the queue file,
// the background service NUV.QUASI.REALTIME.UPDATE sends them and keeps the
// replies beside them.
//
// Queue file F.NUV.QUASI.REALTIME.OFS.Q:
//   request  id from DE.GET.KEY (never "R..."): 1 OFS.SOURCE id, 2 the
//            request, 3 the operator who queued it (the request runs as him),
//            4 the mark of the service that took it: "TAKEN" and, as a
//            second value, its process token (empty until a service takes it)
//   reply    "R" + the request's key: the whole reply
//
// The service is steered through its EB.PHANTOM record (id in ID.NEW when
// it starts): 2 status "ACTIVE"/"CLOSED", 3 run mode ("INTERACTIVE" asks the
// operator between passes), 4 stop request (a text beginning "S"; never
// cleared by the service, so clear it before a restart), 5 seconds to sleep
// between passes, 20 status text.
//
// Each pass sends the pending requests in key order, each at most once
// whatever ends a service and however many share the queue: under the
// request's record lock a service puts its mark on a request that has none
// and stores it (a commit of its own) before it sends; then it writes the
// reply as R<key> and deletes the request. A pass passes over a request
// marked by a process that still runs; deletes unsent one whose reply is
// there; and answers one marked by a process that ended kQueueUnsure and
// deletes it, unsent. A failed write of a reply leaves the request marked
// (never sent again) and stops the service with "SHUTDOWN ERROR - ". So a
// pass leaves only replies behind, but for requests at work elsewhere.
// The lock on the EB.PHANTOM record is held only while the service reads
// and writes it, so a stop request written the usual way gets through.
#pragma once

#include <string>
#include <string_view>

#include "host/commons.h"
#include "host/phantom.h"
#include "mv/locks.h"
#include "mv/var.h"

namespace nuv::automation {

inline constexpr char kQueueFile[] = "F.NUV.QUASI.REALTIME.OFS.Q";
inline constexpr char kOfsSourceFile[] = "F.OFS.SOURCE";
inline constexpr char kPhantomFile[] = "F.EB.PHANTOM";
inline constexpr char kDefaultQueueSource[] = "NUV.QREALTIME.UPDATE";
inline constexpr char kServiceName[] = "NUV.QUASI.REALTIME.UPDATE";

// Queue record fields.
inline constexpr long kQueueSource = 1, kQueueRequest = 2, kQueueOperator = 3, kQueueTaken = 4;
inline constexpr char kQueueTakenMark[] = "TAKEN";
// The reply to a request whose service ended between its mark and its reply.
inline constexpr char kQueueUnsure[] =
    "UNSURE - ITS SERVICE ENDED BEFORE THE REPLY; THE REQUEST MAY OR MAY NOT HAVE BEEN APPLIED";

// Called at the points of a send where a test may stop the service:
// "MARKED" (the request's mark stored, nothing sent) and "SENT" (sent, its
// reply not yet written).
using QueueFaultHook = void (*)(std::string_view point);
void setQueueFaultHook(QueueFaultHook hook);
// EB.PHANTOM fields: the host's (host/phantom.h).
using host::kPhantomRunMode;
using host::kPhantomSleepSeconds;
using host::kPhantomStatus;
using host::kPhantomStatusText;
using host::kPhantomStopRequest;

// A queued request may name no user but `operatorId` (its sign-on name) and
// carry no password; an empty user part runs as the operator.
bool queuedSignOnAllowed(const std::string& operatorId, const mv::Var& message);

// The service's steps, for the routine's loop and for tests that drive it a
// step at a time.
class QueueService {
 public:
  explicit QueueService(host::Commons& H) : H(H) {}

  // Opens the files, loads the EB.PHANTOM record into R.NEW and marks it
  // started. A missing record ends the run through FATAL.ERROR.
  void START();
  // Reads the record again and decides whether to stop (writing the stop to
  // the record); true when the service must stop.
  bool CHECK_SHUTDOWN();
  // One pass over the pending requests.
  void PROCESS_QUEUE();
  // The pause between passes.
  void SLEEP_BETWEEN_PASSES();
  // START, then passes until CHECK_SHUTDOWN says stop.
  void run();

  bool interactive() const { return interactive_; }
  const mv::Var& pendingError() const { return pendingError_; }

 private:
  mv::RecordLock readPhantom(mv::Var& rec, bool& found);
  void writePhantom(mv::RecordLock& lock, const mv::Var& rec);
  void sendOne(const mv::Var& id);

  host::Commons& H;
  mv::Var FN_PHANTOM{kPhantomFile}, F_PHANTOM{};
  mv::Var FN_QUEUE{kQueueFile}, F_QUEUE{};
  mv::Var phantomId_{};
  bool interactive_ = false;
  mv::Var sleepTime_{};
  bool shutdown_ = false;
  mv::Var pendingError_{""};
};

}  // namespace nuv::automation
