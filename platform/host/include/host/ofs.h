// The OFS manager: one request in, one reply out, in the caller's process.
//
// Request (one line of text, never holding marks):
//
//   APP[,VERSION]/FUNCTION/ACTION[/ZEH.CONTROL/AUTH.NO],USER/PASSWORD/COMPANY,ID,TOKENS
//
//   - the header ends at the first "," after its second "/" (so the
//     application part may hold the version's comma);
//   - FUNCTION is one of I A D R S V; ACTION is PROCESS (write) or VALIDATE
//     (run every check, write nothing); ZEH.CONTROL is "" or 1-4 (ignored),
//     AUTH.NO "" or 0-2 (replaces the version's NO.OF.AUTH);
//   - the user part may be empty; a password may hold "/" (the company is
//     after the last one); the id has every "," written "?";
//   - TOKENS are NAME:v:s=value, each followed by "," (the last one may go
//     without); missing or zero positions are 1; NAME is a field name or
//     number; an unquoted value NULL stands for ""; a value is quoted only
//     when it begins with a double quote and has a closing `",` (or the
//     request's last character is a double quote): the text between the
//     quotes is the value, commas included. An LD.LOANS.AND.DEPOSITS body
//     may hold "//" once, between its loan and schedule tokens.
//
// Reply:
//   success    ID/MSGID/1,TOKENS       the record as written (or as read, for
//                                      S; as it would be written, for
//                                      VALIDATE); values holding "," quoted;
//                                      each override one OVERRIDE value with
//                                      "}" for value marks and "{" for
//                                      field marks
//   rejection  ID/MSGID/-1/NO,FIELD:v:s=TEXT,...   or   ID/MSGID/-1/NO,TEXT
//   security   SECURITY VIOLATION
// ID is the record id with "," written "?" and "/" written "#"; MSGID holds
// neither. Every rejection text is non-empty, not a numeric zero, and holds
// no "/" (written "-") and no "," (written ";"), so each reader of replies
// finds the status in the third "/"-part and the first error after the
// first comma of the fourth.
//
// Who may send what: an empty user part runs as the caller's signed-on
// operator. A named user must exist and, when the request comes from outside
// the process or through a source whose type is not "ORVANE", must carry the
// right password (checked against the stored salted hash); a trusted
// in-process request needs none, but a password it gives must be right
// (except under a background process, whose requests carry none that
// counts). The user, whoever it is (the operator too), must be allowed the
// application and the function (USER fields 6 and 7) and the company the
// request names (field 5). Any refusal is "SECURITY
// VIOLATION", which tells nothing more, but for the two rules of a folder's
// requests (a drain's, a listener's), whose refusal names its rule: "SECURITY
// VIOLATION - THE REQUEST NAMES NO USER AND OFS.SOURCE <source> DOES NOT ACT
// FOR <user>" (a listener's own user) and "SECURITY VIOLATION - THE REQUEST
// GIVES NO PASSWORD FOR <user> AND OFS.SOURCE <source> DOES NOT ACT FOR
// <user>" (<user> as the request names it). A refusal tells nothing of
// which users exist, in its text or its time: a name that does not exist
// gets the text a known one would, and a password it carries is checked
// all the same (against the stand-in hash, host/users.h checkPassword).
// Passwords never reach a reply, a common, a log or a transcript.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/input_source.h"
#include "mv/var.h"

namespace host {

inline constexpr char kSecurityViolation[] = "SECURITY VIOLATION";
// The OFS source `nuv ofs` sends through (seeded).
inline constexpr char kOutsideSource[] = "NUV.OUTSIDE";

// ---- requests ----------------------------------------------------------------
struct OfsToken {
  std::string name;  // a field name or number
  long v = 1;
  long s = 1;
  std::string value;
  bool schedule = false;  // after "//": a token of the schedule record
};

struct OfsRequest {
  std::string application;
  std::string version;  // "" without one
  std::string function, action, zehControl, authNo;
  std::string user, password, company;
  std::string id;  // as sent: "," written "?"
  std::vector<OfsToken> tokens;
  // Set only by the toolkit in process, never by the request's text: the
  // toolkit's own version with its fixed settings (BCON.CREATE.VERSION),
  // which the control-field rule takes from whoever's release asks for it.
  // Handed to the request's own stay alone: a request a routine sends
  // inside it is judged as usual.
  bool toolkitFixedSettings = false;

  // The record id the request names ("?" back to ",").
  std::string recordId() const;
};

// The largest value or sub-value position a token may name: a typing error
// must not make a record of gigabytes.
inline constexpr long kMaxTokenPosition = 99999;

// The longest request line read from a file or standard input: far above
// any record a request carries, and what bounds a reader's memory. A longer
// line is answered ofsRequestTooLong() unsent.
inline constexpr std::size_t kMaxRequestBytes = std::size_t{16} << 20;
std::string ofsRequestTooLong();

// Parses a request. Returns "" on success, else what is wrong with it (a
// text for the reply). Whatever was read before the fault stays in `out`
// (the id above all, which the rejection names).
std::string parseOfsRequest(std::string_view message, OfsRequest& out);

// ---- replies -----------------------------------------------------------------
// "," -> "?", "/" -> "#", a control character (a CR above all) -> " ".
std::string escapeOfsId(std::string_view id);
// A value as a reply token writes it: quoted when it holds "," or begins
// with a double quote, so that the host's own reading gives it back.
std::string quoteOfsValue(std::string_view value);
// A rejection text as the reply carries it (see above).
std::string cleanErrorText(std::string_view text);
// The rejection and success forms.
std::string ofsRejection(std::string_view id, std::string_view msgId,
                         const std::vector<RequestError>& errors);
std::string ofsSuccess(std::string_view id, std::string_view msgId,
                       const std::vector<OfsToken>& tokens);

// ---- the manager -----------------------------------------------------------------
enum class OfsOrigin {
  Inside,   // sent by code running in this process (OFS.ORVANE.MANAGER)
  Outside,  // brought in from outside: `nuv ofs`
  Folder,   // read from a source's input folder: a named user without a
            // password must be one the source acts for (in a background
            // process, the process's own user too)
};

// OFS.SOURCE fields: 2 type ("ORVANE" trusts in-process senders), 18 the
// input folder of requests, 19 the folder their replies go to, 20 the users
// (USER ids) requests from the source may name without a password.
inline constexpr long kOfsSourceType = 2;
inline constexpr long kOfsSourceInDir = 18;
inline constexpr long kOfsSourceReplyDir = 19;
inline constexpr long kOfsSourceActsFor = 20;

// Whether a name given as IN.DIR or REPLY.DIR opens (through the VOC, or as
// a path from the account, links resolved) at a folder the account's
// settings set aside for OFS: each OFS.FOLDER line, or NUV.OFS.IN and
// NUV.OFS.OUT where no line names one (host/account.h). Judged when the
// source is input and again when a drain, a listener or the batch stage
// starts: a drain removes what it takes from the one and writes into the
// other.
bool isOfsFolder(std::string_view name);
inline constexpr char kNotAnOfsFolder[] = "& - NOT A FOLDER NUV.SETTINGS NAMES FOR OFS (OFS.FOLDER)";

// Whether the source lists the user (a USER id) among those it acts for.
bool sourceActsFor(const mv::Var& sourceRecord, const std::string& userId);

// Whether a request holds a mark (or a byte above them): a request is one
// line of text, and a mark in it would cut it where a record is split.
bool ofsRequestHoldsMark(std::string_view request);

// The folder listener: takes each request file of the source's input folder
// (ids in byte order), sends its requests as Folder requests, writes their
// replies under the file's id into the reply folder, and removes the file.
// When the source lists auto-function definitions in its local field, the
// batch auto-function manager writes theirs into the input folder first.
//
// A request file is read as bytes: each non-empty line is one request, and
// the reply file holds one reply per request, in order. A line holding a
// mark is refused ("REQUEST HOLDS A MARK") and not sent; a file with no
// request at all is answered "NO REQUEST IN THE FILE".
//
// Only regular files are request files. The folder is listed without
// following links: folders (the claims' own among them), FIFOs and devices
// are left where they are, uncounted; a link is claimed like a file. A
// claimed entry is opened without following a link or waiting, and read
// only when it is a regular file: any other (a link, or a file replaced by
// a FIFO, device or folder after the listing) is answered "NOT A REQUEST
// FILE" unread and goes from the claim (unlinked, never what a link leads
// to; a folder back into the input folder). So no entry holds a pass up.
//
// Exactly once, whatever number of drains and listeners share the folder: a
// drain first claims a file by renaming it into its own claim folder
// (.claimed/<process token>/taken under the input folder), so only one of
// them ever reads it; once sent, the replies are written durably beside the
// claim (.../answered) before the claim goes, and they leave only when the
// reply folder holds them. A drain finds the claim folders of processes that
// ended (or its own, left by an earlier failed pass) and settles them first:
// replies already written are delivered; a claim without a reply may or may
// not have been sent, so each of its requests is answered kOfsUnsure and
// nothing is sent again. A read of a request file that fails keeps the
// replies of the lines sent before it beside the claim (.../partial) and
// ends the pass; the next one sends the lines after them and answers the
// file whole. The input folder must be a directory file.
//
// `sent` counts the requests sent. Fails when the source or a folder is
// missing, a folder lies outside the installation, holds files the host
// needs (host/host_files.h; the account folder does) or is no OFS folder
// (isOfsFolder), a claim or reply
// cannot be written (what was sent stays in the claim folder, for the next
// drain to deliver), or the manager ended in an error (what it wrote is
// still drained). Without the batch stage only what is in the folder is
// sent.
//
// As a background process: the routine OFS.FOLDER.LISTENER of an EB.PHANTOM
// record whose OFS.SOURCE (field 7) names the source. It runs the batch
// stage once, at its start, then drains the folder, sleeps SLEEP.SECONDS
// (a second when empty) and drains again until a stop request ("S...") is
// input, which it answers with "CLOSED" and "MANUAL SHUTDOWN". A failed
// pass ends it too, "CLOSED" with "SHUTDOWN ERROR - " and the reason.
// Nobody watches what it sends in the name of the user who started it, so
// there a request with an empty user part is refused unless the source acts
// for that user too (a drain run by hand sends it as the one running it).
inline constexpr char kOfsUnsure[] =
    "UNSURE - ITS DRAIN ENDED BEFORE THE REPLY; THE REQUEST MAY OR MAY NOT HAVE BEEN APPLIED";
// What a drain answered, by kind: every kind but the accepted sent ones is
// a reason for a script to look.
struct DrainResult {
  long sent = 0;
  // Of those sent, the replies that refuse (security violations too), and
  // the batch stage's definitions not sent for who approved them.
  long refused = 0;
  long holdsMark = 0;  // lines refused unsent for a mark in them
  long empty = 0;      // files without a request, answered so
  long tooLong = 0;    // lines longer than kMaxRequestBytes, refused unsent
  long unsure = 0;     // lines of a dead drain's claim, answered kOfsUnsure
  long notRequest = 0; // claimed entries that are no regular file, answered so unread
  // Files whose last line had no line end and which were still changing
  // for the settle time: left unanswered for the next pass.
  std::vector<std::string> left;
  std::string error;
  bool allAccepted() const {
    return refused == 0 && holdsMark == 0 && empty == 0 && tooLong == 0 && unsure == 0 && notRequest == 0 &&
           left.empty();
  }
};
DrainResult drainOfsSource(const std::string& sourceId, bool withBatchStage = true);

// The batch stage sends a definition's requests as its OFS.USER only when
// that user may run it (host/control_fields.h approvedToRunAs); a
// definition refused so is told here, a line on standard error, and counts
// among the drain's refusals. The stage's other definitions are still sent.
void refuseBatchStageDefinition(const std::string& text);

// Runs one request through the source `sourceId` (a F.OFS.SOURCE record) and
// returns the reply. The application runs as a stay of the template
// (host/template.h) with the request as its input source; a request succeeds
// when its record was written (validating: would have been), or shown by S.
// The caller's input context (host/session.h), its user and company, and
// every lock it held come back as they were, whatever happens inside; the
// locks the request took end with it. A FATAL.ERROR (or STOP, SIGN.OFF, a
// missing routine) inside the driven application becomes a rejection
// carrying its text.
std::string processOfsRequest(const std::string& sourceId, const std::string& message,
                              OfsOrigin origin);
// The same for the toolkit's own request with its fixed settings (see
// OfsRequest::toolkitFixedSettings).
std::string processToolkitOfsRequest(const std::string& sourceId, const std::string& message,
                                     OfsOrigin origin);
// Sees each such request and its reply (tests); nullptr: none.
using ToolkitRequestWatch = void (*)(const std::string& request, const std::string& reply, void* context);
void watchToolkitRequests(ToolkitRequestWatch watch, void* context);

// Where the requests that reach the manager by its name, OFS.ORVANE.MANAGER,
// come from. Trust comes from the driver that started the run, never from
// the name called: Inside by default (a session, the OFS manager's own
// applications, the batch and background runners, whose routines are the
// toolkit's own); nuv call, nuv exec and kesh run whatever a user names, so
// they set Outside before they sign on, and every request that reaches the
// manager under them is checked as one from outside.
void setDriverOrigin(OfsOrigin origin);
OfsOrigin driverOrigin();

}  // namespace host
