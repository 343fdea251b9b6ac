// MAINLINE.CONTROL: each record names a routine by its id (the text before
// the first "-") and holds what it takes to run that routine unattended: the
// replies to its prompts, further type-ahead, the companies to run it in and
// where its output is found. Verifying a record runs the routine once per
// company with the replies in INPUT.BUFFER and keeps each run's date, time
// and output in the record. The verify is refused when the verifying user
// may not have the routine, or the record's LOG.FILE.ID.RTN, run
// (host/users.h, operatorMayRunRoutine), and when the record as it stands
// before the verification was changed alone by another user without the
// shell (host/control_fields.h, approvedToRunAs: the verifier inputs it
// again first); input is open to anyone with rights to the record.
//
// The record's checks (the id and record steps of the main,
// MAINLINE.CONTROL.CHECK.FIELDS, MAINLINE.CONTROL.CROSSVAL) live in
// mainline_checks.cpp; the main in mainline_main.cpp; the run in
// mainline_runner.cpp.
#pragma once

#include <functional>
#include <string>

#include "host/commons.h"
#include "mv/var.h"

namespace nuv::mainline {

inline constexpr char kApplication[] = "MAINLINE.CONTROL";

// Record fields.
inline constexpr long kDescription = 1, kPromptType = 2, kPrompt = 3, kAllowedReplies = 4,
                      kCheckFile = 5, kUserReply = 11, kAddnlBuffer = 12, kForCompany = 13,
                      kLogFile = 14, kLogFileId = 15, kLogFileIdRtn = 16, kIdVariable = 17,
                      kTtype = 18, kClearOutput = 19, kRunDate = 30, kRunTime = 31, kOutput = 32,
                      kLastDataField = 34;

// The routine a record id names: its text before the first "-".
mv::Var routineOf(const mv::Var& id);

// ---- record layout and input rules (mainline_layout.cpp) ---------------------------
void DEFINE_FIELDS(host::Commons& H);
// Under "V" only the replies can be typed; under every other function the
// prompts, their allowed replies and check files and the log settings can,
// and the replies cannot.
void APPLY_INPUT_RULES(host::Commons& H);

// ---- checks of the main (mainline_checks.cpp) ---------------------------------------
// Both leave E set (and shown through ERR) when they refuse; true when refused.
bool CHECK_ID(host::Commons& H);
bool CHECK_RECORD(host::Commons& H);

// Why LOG.FILE may not name the file ("" when it may): the run reads any
// record of it into OUTPUT, so it is a file of the account by name, never a
// path ("/", "\", "." or "..") nor a file the host needs to sign on and run
// (host/host_files.h), and the place it opens at, through the VOC and links,
// lies inside the installation (host/os.h). Judged at input and again at the
// run.
mv::Var logFileRefusal(const mv::Var& name);
// Why CHECK.FILE may not name the file: a reply is looked up in it, so its
// place, through the VOC and links, lies inside the installation, and it is
// none of the users' files, their sign-on names or the private store. The
// host's other files (F.COMPANY, VOC) are fine. Judged at input and again
// when a reply is tested against it.
mv::Var checkFileRefusal(const mv::Var& name);

// ---- the run (mainline_runner.cpp) ---------------------------------------------------
// What a run keeps between its companies.
struct RunState {
  mv::Var enteredFunction;  // "V" or "B", as the operator typed it
  mv::Var runDate;          // YYYYMMDD, once per run
  mv::Var runTime;          // HH:MM:SS, once per run
  mv::Var logFile;
  mv::Var logId;
  bool capture = false;
  // Values of OUTPUT so far, so that an empty output still counts as one.
  long outputValues = 0;
};

// Runs the record's routine for each of its companies and writes the record.
void RUN_MAINLINE(host::Commons& H, RunState& run);

// The type-ahead of one company's call: the replies joined by blanks, a
// blank, the further buffer values joined by blanks, every "SPACE" removed.
mv::Var inputBufferFor(const mv::Var& replies, const mv::Var& addnlBuffer);

// The log id with its "&" filled, one each, from the variables in order; a
// variable that yields nothing is passed over, and "&" left when the
// variables run out stay as they are.
mv::Var fillPlaceholders(mv::Var logId, const mv::Var& variables,
                         const std::function<mv::Var(const mv::Var&)>& valueOf);
// What a log-id variable yields now ("" for a name it does not know).
mv::Var variableValue(host::Commons& H, const mv::Var& name);
// LOG.FILE given: LOG.FILE.ID trimmed, then handed to LOG.FILE.ID.RTN or
// filled from ID.VARIABLE.
mv::Var BUILD_LOG_ID(host::Commons& H);

// A captured text as OUTPUT keeps it: one sub-value per line (CR LF, CR or
// LF ends a line, field marks too), value marks dropped.
mv::Var outputLines(mv::Var text);
// Appends the run's date and time and the company's output (or a note that
// there is none) to the record in R.NEW.
void COLLECT_OUTPUT(host::Commons& H, RunState& run);

}  // namespace nuv::mainline
