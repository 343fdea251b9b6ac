// Users and their passwords. A user is a USER record (field 2 the sign-on
// name, field 4 the language, field 5 the companies, the first being the one
// signed on to, field 6 the applications the user may run, "ALL" for every
// one, field 7 the functions allowed for each of them as "I_A_S" or "ALL").
// A user with no application listed has no rights.
//
// A USER.SIGN.ON.NAME record, keyed by the sign-on name, holds the user id in
// field 1 and the password's salted hash in field 2. Passwords themselves are
// never stored, logged or shown; nothing here generates one.
#pragma once

#include <string>

#include "host/status.h"
#include "mv/var.h"

namespace host {

// How much work a hash costs: Interactive for real accounts, Minimum only
// for test fixtures.
enum class HashCost { Interactive, Minimum };

// A salted hash in the self-describing text form of the hash library.
// An empty password is refused.
Status hashPassword(const std::string& password, HashCost cost, std::string& hash);
// True when the password matches the hash.
bool verifyPassword(const std::string& password, const std::string& hash);

// The user id behind a sign-on name (field 1 of its USER.SIGN.ON.NAME record).
Status userIdFor(const std::string& signOnName, std::string& userId);
// Checks a sign-on name and password against the stored hash. A missing
// user, a user without a hash and a wrong password all fail with one text,
// so the answer does not tell which; nor does its time: a name without a
// stored hash has the password checked against a stand-in hash of the
// store's own cost, so every refusal pays the slow hash once.
//
// The slow hash is paid once per process for each name and password: a pair
// that matched is remembered in memory only, as a keyed digest of the
// password under a key drawn for this process, together with the stored
// hash it matched; a changed hash or another password is checked in full
// again. Failures are never remembered.
Status checkPassword(const std::string& signOnName, const std::string& password);
// checkPassword for a command started from the command line, which keeps a
// sign-on ticket, so that the commands after it need not each pay the slow
// hash. After a full check that passes, the account keeps a ticket for the
// user in its private store, a file only its owner may read, holding a
// random key and a keyed digest of the account folder, the sign-on name, the
// stored hash and the password (never the password). A later command whose
// password matches the ticket's digest passes without the slow hash; any
// mismatch (another password, user or account, a changed password, a ticket
// that is not ours or that its group or others may read, one too old) is
// checked in full, so a wrong password costs what an unknown user costs.
// A ticket ends when unused for kTicketIdleSeconds (each use starts that
// time again), kTicketLifetimeSeconds after it was made, or at
// endSignOnTickets.
Status checkPasswordWithTicket(const std::string& signOnName, const std::string& password);
inline constexpr long kTicketIdleSeconds = 15 * 60;
inline constexpr long kTicketLifetimeSeconds = 8 * 60 * 60;
// Where the current account keeps the user's ticket.
std::string signOnTicketPath(const std::string& signOnName);
// Ends the user's ticket in the current account ("": every user's); how
// many were ended.
int endSignOnTickets(const std::string& signOnName);
// How many times this process has run the slow hash check, against a stored
// hash or the stand-in (for tests and benchmarks).
std::uint64_t fullPasswordChecks();
// Stores a new hash for the sign-on name (the USER.SIGN.ON.NAME record must
// exist) in the private store of the current account, replacing the store
// whole and durably.
Status setPassword(const std::string& signOnName, const std::string& password, HashCost cost);

// The longest password a file or descriptor may give.
inline constexpr std::size_t kMaxPasswordLength = 1024;

// Reads a password: the first line of a file (without its line end), else
// the environment variable `envName`, else, when standard input is a
// terminal, a prompt without echo (twice when `confirm`). Fails when none of
// them gives a non-empty password. A password file that is a regular file
// its group or others may read is refused: the password is no longer the
// user's alone. Only the first line is read, and a first
// line longer than kMaxPasswordLength is refused, so a file without end
// (a device, a pipe that never ends a line) cannot make it read for ever.
Status readPassword(const std::string& passwordFile, const char* envName, bool confirm,
                    std::string& password);
// The same first-line rule for an open descriptor (a background job's
// hand-over), which it reads from its current position.
Status readPasswordFrom(int fd, std::string& password);

// ---- host attributes (USER field 8) -------------------------------------------
inline constexpr long kUserAttributes = 8;
// Grants use of the command-line tools that act with the whole account, as
// a command shell does (nuv call, nuv exec, kesh).
inline constexpr char kCommandShellAttribute[] = "COMMAND.SHELL";
// Succeeds when the user behind the sign-on name holds the attribute.
Status checkCommandShell(const std::string& signOnName);
// Whether the user (a USER id) holds the attribute. Read afresh, so an
// attribute taken away counts at once. False too when F.USER cannot be
// read: a caller that decides something and can say why reads it through
// readCommandShell instead.
bool userHasCommandShell(const mv::Var& user);
// The same read, with a failure to read F.USER told as what it is
// ("UNABLE TO OPEN F.USER: <cause>" / "UNABLE TO READ F.USER: <cause>"),
// never as a missing right. A user without a record holds nothing.
Status readCommandShell(const mv::Var& user, bool& holds);
// Whether a record may run `routine` for the user (a USER id), as
// MAINLINE.CONTROL and EB.PHANTOM do at verify: running a routine by name is
// what nuv call does, so the user must hold the command shell, unless the
// account's settings list the routine among the OPERATOR.ROUTINES anyone
// with rights to the record may have run (host/account.h), a file the site
// edits on the machine, never through a request.
bool operatorMayRunRoutine(const mv::Var& user, const std::string& routine);
// The error key of a record refused for that reason (parameter: the routine).
inline constexpr char kRoutineNeedsCommandShell[] = "EB-NUV.ROUTINE.NEEDS.COMMAND.SHELL";

// ---- company rights (USER field 5) ----------------------------------------------
// Whether the user (a USER id) may work in the company, as the OFS manager
// judges a request naming it: the company, or "ALL", listed in field 5. Read
// afresh, so a right taken away counts at once.
bool userMayUseCompany(const std::string& userId, const std::string& company);

// ---- application rights (USER fields 6 and 7) ---------------------------------------
// Whether the user (a USER id) may run the function ("I", "S", ...) of the
// application, as the OFS manager judges a request naming them. Read afresh.
bool userMayRun(const std::string& userId, const std::string& application, const std::string& function);

}  // namespace host
