// NUV.OFS.QORVANE.MANAGER(OFS.SOURCE.ID, OFS.MESSAGE): queues an OFS request
// for the background service NUV.QUASI.REALTIME.UPDATE and returns at once.
//
// A queued request waits in the clear in the queue file, and the service
// sends it later, from another process. So a request may carry no password
// and may name no user but the operator who queues it: the operator is
// stored with the request and the service sends it as that operator. A
// refused request (one holding a mark among them) sets E and stores nothing.
#include <string>

#include "automation/queue_service.h"
#include "host/commons.h"
#include "host/ofs.h"
#include "mv/calls.h"
#include "shared/host_calls.h"

namespace nuv::automation {
namespace {

struct Queueing {
  host::Commons& H;
  mv::Var& OFS_SOURCE_ID;
  const mv::Var& OFS_MESSAGE;
  mv::Var FN_OFS_SOURCE{kOfsSourceFile};
  mv::Var F_OFS_SOURCE{};
  mv::Var FN_QUEUE{kQueueFile};
  mv::Var F_QUEUE{};
  mv::Var R_QUEUE{};
  mv::Var KEY{};
  bool goAhead = true;
};

void OPEN_FILES(Queueing& q) {
  q.R_QUEUE = mv::Var("");
  hostcall::opf(q.FN_OFS_SOURCE, q.F_OFS_SOURCE);
  hostcall::opf(q.FN_QUEUE, q.F_QUEUE);
}

void CHECKS(Queueing& q) {
  host::Commons& H = q.H;
  // A source that is not on file refuses the request; none named means the
  // service's own.
  if (q.OFS_SOURCE_ID.empty()) q.OFS_SOURCE_ID = mv::Var(kDefaultQueueSource);
  mv::Var rec, err;
  hostcall::cacheRead(q.FN_OFS_SOURCE, q.OFS_SOURCE_ID, rec, err);
  if (!err.empty()) {
    H.E = mv::cat(mv::Var("EB-NUV.REC.MISS.FILE"), mv::FM, q.OFS_SOURCE_ID, mv::VM, q.FN_OFS_SOURCE);
    q.goAhead = false;
    return;
  }
  // An empty request queues nothing and is no error.
  if (q.OFS_MESSAGE.empty()) {
    q.goAhead = false;
    return;
  }
  // A request holding a mark is refused: stored, it would be cut there and
  // only its first part sent.
  if (host::ofsRequestHoldsMark(q.OFS_MESSAGE.str())) {
    H.E = mv::Var("EB-NUV.QUEUE.REQUEST.HOLDS.MARK");
    q.goAhead = false;
    return;
  }
  // A request naming another user or carrying a password is refused here,
  // before it waits in the queue.
  if (!queuedSignOnAllowed(H.OPERATOR.str(), q.OFS_MESSAGE)) {
    H.E = mv::Var("EB-NUV.QUEUE.SIGN.ON.NOT.ALLOWED");
    q.goAhead = false;
    return;
  }
  // Only a request that passed every check draws a key from the counter.
  static mv::CallCell getKey;
  mv::call(getKey, "DE.GET.KEY", {&q.KEY});
}

void QUEUE_REQUEST(Queueing& q) {
  q.R_QUEUE.replace(kQueueSource, q.OFS_SOURCE_ID);
  q.R_QUEUE.replace(kQueueRequest, q.OFS_MESSAGE);
  q.R_QUEUE.replace(kQueueOperator, q.H.OPERATOR);
  static mv::CallCell write;
  mv::call(write, "F.WRITE", {&q.FN_QUEUE, &q.KEY, &q.R_QUEUE});
}

}  // namespace
}  // namespace nuv::automation

MV_ROUTINE("NUV.OFS.QORVANE.MANAGER", VRK_NUV_2EOFS_2EQORVANE_2EMANAGER, 2) {
  using namespace nuv::automation;
  Queueing q{host::prologue(), *args[0], *args[1]};
  OPEN_FILES(q);
  CHECKS(q);
  if (q.goAhead) QUEUE_REQUEST(q);
}
