// The batch runner: the jobs of a BATCH record, each in a batch session.
#include "host/batch.h"

#include "host/control_fields.h"
#include "host/fileio.h"
#include "host/users.h"
#include "mv/calls.h"

namespace host {
namespace {

Status readBatch(const std::string& batchId, mv::Var& record) {
  mv::File file;
  if (Status s = openHostFile("F.BATCH", file); !s) return s;
  mv::Result r = file.read(mv::Var(batchId), record);
  if (r.outcome == mv::Outcome::NotFound) return Status::failure("BATCH " + batchId + " NOT FOUND");
  if (!r) return Status::failure("BATCH " + batchId + " - " + r.text);
  return Status::success();
}

// A job name is a routine name: one word of text.
bool isRoutineWord(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c <= ' ' || c >= static_cast<unsigned char>(mv::kSubValueMark)) return false;
  return true;
}

}  // namespace

mv::Var batchDetails(const std::string& batchId, const mv::Var& record, long job) {
  mv::Var details(batchId);
  details.replace(kBatchDetailsJob, record.extract(kBatchJobName, job));
  // The job's items stay sub-values, now of value 1.
  details.replace(kBatchDetailsData, record.extract(kBatchData, job));
  return details;
}

Status runBatch(const std::string& batchId, const std::string& user, std::vector<BatchJobOutcome>& ran) {
  ran.clear();
  if (batchId.empty()) return Status::failure("BATCH ID MISSING");
  for (unsigned char c : batchId)
    if (c < ' ' || c >= static_cast<unsigned char>(mv::kSubValueMark))
      return Status::failure("BATCH ID HOLDS A MARK OR CONTROL CHARACTER");
  mv::Var record;
  if (Status s = readBatch(batchId, record); !s) return s;
  const mv::Var names = record.extract(kBatchJobName);
  const long jobs = names.empty() ? 0 : names.dcount(mv::VM.str());
  if (jobs == 0) return Status::failure("BATCH " + batchId + " HAS NO JOBS");
  for (long j = 1; j <= jobs; ++j) {
    const std::string name = record.extract(kBatchJobName, j).str();
    if (!isRoutineWord(name))
      return Status::failure("BATCH " + batchId + " JOB " + std::to_string(j) + " - NOT A ROUTINE NAME");
  }
  // The jobs run as the caller on the record as read: only content the
  // caller, a shell user or two users approved runs.
  std::string userId;
  if (Status s = userIdFor(user.empty() ? defaultUser() : user, userId); !s) return s;
  if (const RunApproval a = approvedToRunAs("BATCH", mv::Var(batchId), record, mv::Var(userId)); !a.approved)
    return Status::failure(a.text);

  for (long j = 1; j <= jobs; ++j) {
    SignOnRequest request;
    request.user = user;
    request.kind = ProcessKind::Batch;
    request.batchDetails = batchDetails(batchId, record, j);
    const std::string job = record.extract(kBatchJobName, j).str();
    ran.push_back({job, runSession(request, [&job] { mv::call(job, {}); })});
    if (!ran.back().outcome.completed()) break;
  }
  return Status::success();
}

}  // namespace host
