// A site library of jobs: a batch job and a background-process routine that
// show what the host handed them, for the tests that run the real runners.
#include "host/commons.h"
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
