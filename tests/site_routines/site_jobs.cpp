// A site library of jobs: a batch job and a background-process routine that
// show what the host handed them, for the tests that run the real runners,
// and a version routine that changes the record it is given.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "host/commons.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/terminal.h"

// Prints the batch session it runs in: BATCH.DETAILS (marks as ^ ] \),
// RUNNING.UNDER.BATCH and OPERATOR.
MV_ROUTINE("SITE.BATCH.SHOW", VRK_SITE_2EBATCH_2ESHOW, 0) {
  host::Commons& H = host::prologue();
  std::string d = H.BATCH_DETAILS.str();
  for (char& c : d) {
    if (c == mv::kFieldMark) c = '^';
    else if (c == mv::kValueMark) c = ']';
    else if (c == mv::kSubValueMark) c = '\\';
  }
  mv::crt(mv::Var("DETAILS " + d));
  mv::crt(mv::Var("UNDER.BATCH " + H.RUNNING_UNDER_BATCH.str() + " OPERATOR " + H.OPERATOR.str()));
}

// A background process: marks its EB.PHANTOM record ACTIVE with who runs it,
// then checks the record's stop request every tenth of a second, and stops
// (CLOSED, "MANUAL SHUTDOWN") when it begins with "S". Gives up after a
// minute, so a test that fails never leaves it behind.
MV_ROUTINE("SITE.PHANTOM.WAIT", VRK_SITE_2EPHANTOM_2EWAIT, 0) {
  host::Commons& H = host::prologue();
  mv::File phantoms;
  if (!host::openHostFile("F.EB.PHANTOM", phantoms)) return;
  const mv::Var id = H.ID_NEW;
  mv::Var rec;
  if (!phantoms.read(id, rec)) return;
  rec.replace(2, mv::Var("ACTIVE"));
  rec.replace(20, mv::Var("RUN BY " + H.OPERATOR.str() + " IN " + H.ID_COMPANY.str() + " AS " +
                          H.APPLICATION.str() + " PID " + std::to_string(::getpid()) +
                          (H.PHNO.truth() ? " PHANTOM" : "")));
  (void)phantoms.write(id, rec);
  for (int i = 0; i < 600; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!phantoms.read(id, rec)) return;
    if (rec.extract(4).str().rfind('S', 0) == 0) {
      rec.replace(2, mv::Var("CLOSED"));
      rec.replace(20, mv::Var("MANUAL SHUTDOWN"));
      (void)phantoms.write(id, rec);
      return;
    }
  }
}

// A version routine (at input or at authorisation) that writes the
// record's BATCH.STAGE into its first JOB.NAME: what a routine writes,
// rather than what was typed.
MV_ROUTINE("SITE.STAGE", VRK_SITE_2ESTAGE, 0) {
  host::Commons& H = host::prologue();
  H.R_NEW(2) = H.R_NEW(1);
}
