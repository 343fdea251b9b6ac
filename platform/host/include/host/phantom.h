// Background processes of the host: EB.PHANTOM records and their runner.
//
// An EB.PHANTOM record names a routine (ROUTINE, field 6) that runs as a
// background process, and is how that routine is steered and reports:
//   2 STATUS         "ACTIVE" / "CLOSED", written by the routine
//   3 RUN.MODE       "INTERACTIVE" (at a terminal) or anything else
//   4 STOP.REQUEST   a first character "S" asks the routine to stop
//   5 SLEEP.SECONDS  the routine's pause between passes
//   7 OFS.SOURCE     the source a folder listener drains (host/ofs.h)
//   20 STATUS.TEXT   what the routine last reported
// The file has no unauthorised stage: an input is written at once.
//
// Verifying a record (function V) writes it and then starts its routine as
// a background process of its own, `kesh -Jb -c PHANTOM.RUN <id>` (what a
// process listing shows), signed on as the verifying user to the company
// verified in, through a one-time sign-on grant (host/grants.h). The verify
// is refused when ROUTINE names no routine, or one the verifying user may
// not have run (host/users.h, operatorMayRunRoutine), when RUN.MODE is
// "INTERACTIVE" (such a run needs a terminal: `kesh -c "PHANTOM.RUN <id>"`),
// or when the id cannot be one word of a command. An input whose
// STOP.REQUEST begins with "S" marks the record "CLOSED" as it is written
// only when no process runs the record (its run lock is free: a process
// that died holds none); otherwise the record stays "ACTIVE" and the run
// writes "CLOSED" with "MANUAL SHUTDOWN" when it stops, so a request
// cleared before the run saw it never leaves a run behind a closed record.
//
// PHANTOM.RUN <id> (a verb) runs the routine in the process that executes
// it, as a background process of the host: PHNO set, APPLICATION
// "EB.PHANTOM", ID.NEW the id; the routine reads its record itself. One run
// per record at a time: a second run of a record whose routine is running
// (in any process of the account) is refused. A routine that ends in
// FATAL.ERROR leaves "FATAL.ERROR - " and its text in STATUS.TEXT. At a
// terminal (standard error one) the run first says that it runs and how to
// stop it: answering N at its question to continue (RUN.MODE "INTERACTIVE"),
// else a stop request.
#pragma once

#include <string>

#include "host/session.h"
#include "host/status.h"

namespace host {

inline constexpr long kPhantomStatus = 2;
inline constexpr long kPhantomRunMode = 3;
inline constexpr long kPhantomStopRequest = 4;
inline constexpr long kPhantomSleepSeconds = 5;
inline constexpr long kPhantomRoutine = 6;
inline constexpr long kPhantomOfsSource = 7;
inline constexpr long kPhantomStatusText = 20;

inline constexpr char kPhantomActive[] = "ACTIVE";
inline constexpr char kPhantomClosed[] = "CLOSED";
inline constexpr char kPhantomInteractive[] = "INTERACTIVE";
inline constexpr char kPhantomRunVerb[] = "PHANTOM.RUN";

// Runs the routine of EB.PHANTOM record `id` in this signed-on process.
// Fails, running nothing, when the record is missing, names no routine or
// one the signed-on user may not have run, or runs already; otherwise
// `outcome` tells how the routine ended.
Status runPhantom(const std::string& id, Outcome& outcome);

// Starts `kesh -Jb -c PHANTOM.RUN <id>` from the account's bin folder as a
// background process signed on as the current user; `pid` is its process.
Status startPhantom(const std::string& id, long& pid);

}  // namespace host
