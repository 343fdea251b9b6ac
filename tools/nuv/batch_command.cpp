// nuv batch: runs the jobs of a BATCH record as the host starts batch jobs.
#include <cstdio>

#include "command.h"
#include "host/batch.h"
#include "host/sign_on.h"
#include "host/users.h"

namespace nuvtool {
namespace {

// Kept apart from kExitFailure (1), so a caller can tell a job that ended in FATAL.ERROR from a
// refusal that came before any job ran.
constexpr int kExitFatal = 2;

}  // namespace

const char* batchUsage() {
  return "usage: nuv batch [--account DIR] [--user U] [--password-file FILE] ID\n"
         "\n"
         "Runs the jobs of the authorised BATCH record ID in order, each as the host\n"
         "starts a batch job: signed on as U (default the first operator, password from\n"
         "FILE or NUV_PASSWORD) with RUNNING.UNDER.BATCH set and BATCH.DETAILS holding\n"
         "the record id, the job name and the job's DATA. What a job prints goes to\n"
         "standard output, followed by one line per job: \"JOB NAME COMPLETED\", or\n"
         "\"JOB NAME FAILED: text\" when it ended in FATAL.ERROR (the jobs after it do\n"
         "not run). The jobs act with the whole account, so only a user whose USER\n"
         "record holds the attribute COMMAND.SHELL may run them, and only on a record\n"
         "whose last change U input or authorised, a user with COMMAND.SHELL input, or\n"
         "another user authorised: else nothing runs and the refusal says who changed it.\n"
         "\n"
         "Exit status: 0 every job completed, 2 a job ended in FATAL.ERROR or names no\n"
         "routine, 1 the record, account, password or sign-on failed or the user may\n"
         "not run jobs or this record, 64 usage.\n";
}

// Signs on, checks that the user may use the command shell, has host::runBatch run the record's
// jobs, then turns each collected outcome into one line on standard output and picks the exit
// status.
int runBatch(const std::vector<std::string>& args) {
  host::SignOn login;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A sign-on option is taken into login; only words that are no option are kept as the BATCH
    // id.
    if (host::takeSignOnOption(args, i, login)) continue;
    // A lone "-" is not taken as an option, so it passes through as the id.
    if (args[i].size() > 1 && args[i][0] == '-') return usageError("batch", "unknown option " + args[i]);
    rest.push_back(args[i]);
  }
  // Zero ids or two ids both end in the usage status, 64.
  if (rest.size() != 1) return usageError("batch", "takes one BATCH id");
  std::string user;
  // On success, user holds the signed-on user that every later check and job uses.
  if (!host::enterAndCheck("nuv batch", login, user)) return kExitFailure;
  noteOtherBuild("nuv batch");
  // A job is any routine a BATCH record names, run with the whole account,
  // as nuv call runs one.
  if (host::Status s = host::checkCommandShell(user); !s) {
    std::fprintf(stderr, "nuv batch: %s\n", s.error.c_str());
    return kExitFailure;
  }

  std::vector<host::BatchJobOutcome> ran;
  // A refused record or user fails here with status 1, and nothing is printed on standard output;
  // ran is only read after success.
  if (host::Status s = host::runBatch(rest[0], user, ran); !s) {
    std::fprintf(stderr, "nuv batch: %s\n", s.error.c_str());
    return kExitFailure;
  }
  // Stays 0 unless an outcome is Fatal.
  int exit = kExitOk;
  for (const host::BatchJobOutcome& j : ran) {
    switch (j.outcome.kind) {
      case host::Outcome::Kind::Completed:
      // A job that stopped or signed off counts as completed, the same as one that returned.
      case host::Outcome::Kind::Stopped:
      case host::Outcome::Kind::SignedOff:
        std::printf("JOB %s COMPLETED\n", j.job.c_str());
        break;
      case host::Outcome::Kind::Fatal:
        std::printf("JOB %s FAILED: %s\n", j.job.c_str(), j.outcome.text.c_str());
        // The loop goes on after this, so any later outcomes in ran are still printed, and the
        // status stays 2.
        exit = kExitFatal;
        break;
      // Ends at once with status 1, even after a FATAL outcome set 2; the JOB lines printed before
      // it stay on standard output.
      case host::Outcome::Kind::SignOnFailed:
        std::fprintf(stderr, "nuv batch: sign-on failed: %s\n", j.outcome.text.c_str());
        return kExitFailure;
    }
  }
  std::fflush(stdout);
  return exit;
}

}  // namespace nuvtool
