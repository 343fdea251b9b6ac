// Batch jobs. A BATCH record (an authorised record of F.BATCH) lists its
// jobs in JOB.NAME (field 2, one value per job) and each job's data in DATA
// (field 3, the job's items in the sub-values of its value). A job is a
// routine called by name with no arguments.
//
// The batch runner runs the jobs of one record in order, each as the host
// starts a batch job: a session of its own, signed on as the runner's user
// with RUNNING.UNDER.BATCH true and BATCH.DETAILS filled from the record:
//   <1> the BATCH id   <2> the job name   <3> the job's data (its items as
//   sub-values of value 1)
// A job that ends in FATAL.ERROR (or names no routine) stops the run: the
// jobs after it do not start. STOP and SIGN.OFF end a job normally.
#pragma once

#include <string>
#include <vector>

#include "host/session.h"
#include "host/status.h"
#include "mv/var.h"

namespace host {

inline constexpr long kBatchStage = 1;
inline constexpr long kBatchJobName = 2;
inline constexpr long kBatchData = 3;

inline constexpr long kBatchDetailsId = 1;
inline constexpr long kBatchDetailsJob = 2;
inline constexpr long kBatchDetailsData = 3;

struct BatchJobOutcome {
  std::string job;
  Outcome outcome;
};

// BATCH.DETAILS of job `job` (1-based) of a BATCH record.
mv::Var batchDetails(const std::string& batchId, const mv::Var& record, long job);

// Runs the jobs of BATCH record `batchId` as `user` ("" = the account's
// first operator). Fails, running nothing, when the record is not on the
// live file, lists no job, names a job with a blank or mark in it, or was
// not approved to run as the user (host/control_fields.h approvedToRunAs:
// the refusal is the rule's text).
// Otherwise `ran` holds one entry per job started, in order; the last one
// tells why the run stopped early, if it did.
Status runBatch(const std::string& batchId, const std::string& user, std::vector<BatchJobOutcome>& ran);

}  // namespace host
