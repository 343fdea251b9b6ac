// Who acts and what runs: the fields the system reads to pick a user, a
// routine, a folder, a file or a company's files, kept in one table of
// applications beside the list of the host's own files (host/host_files.h),
// and judged by one function on every route that writes a record (an OFS
// input or authorisation, a version or request waiving the authoriser, a
// drain, an auto-function, a batch job, a release's restore, AUTH.DL.RESTORE).
//
// Each application of the table carries its stage, which decides how a
// change to its control fields by a user without COMMAND.SHELL is taken:
//   - Unauthorised (VERSION, BATCH, USER, ...): the change always waits in
//     "$NAU" until a different user authorises it, whatever NO.OF.AUTH says;
//     a shell user's change follows the application's ordinary rule (USER
//     keeps its four eyes for everyone);
//   - LiveOnly (OFS.SOURCE, FILE.CONTROL, PGM.FILE, EB.API, COMPANY): the
//     change needs COMMAND.SHELL and is otherwise refused;
//   - AtOnce (EB.PHANTOM, MAINLINE.CONTROL): the record is written at once
//     and runs its routine, which must be one the operator may run
//     (host/users.h operatorMayRunRoutine), at input, verify and start;
//   - ShellPackOnly (the OFS queue, and every host file of host_files.h
//     whatever its stage at input): no user's input reaches it, and a pack
//     writes it only for a shell operator;
//   - NeverInPack (NUV.SETTINGS, VOC, sign-on names, the counters, every
//     "$NAU" and "$HIS" file): no pack writes it, for anyone.
// A routine named in a control field is judged at input (and at a restore)
// on the one who acts: without the shell only the routines of the field's
// rule below (an allow-list).
//
// A change is a control field whose value differs between the live record
// and the record as it will be; a record that appears or disappears changes
// a whole-record row ("*"), and a field row when it holds a value there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mv/var.h"

namespace host {

// Which routines a user without COMMAND.SHELL may name in a routine field.
enum class RoutineRule {
  None,        // not a routine field
  Version,     // a site routine or one with an EB.API record
  BatchJob,    // a site routine or one of the toolkit's batch jobs
  Conversion,  // a site routine
  InputCheck,  // a site routine or one of the toolkit's input checks, which change nothing
  Operator,    // one the operator may run (OPERATOR.ROUTINES)
};

enum class ControlStage { Unauthorised, LiveOnly, AtOnce, ShellPackOnly, NeverInPack, Outside };

// A control field: the layout's name (markers dropped), "*" for every data
// field, "@ID" for the id; CONV.FUNC stands for each conversion with its
// CONV.PARAM, BATCH's DATA for the files its clearing jobs are given.
struct ControlField {
  std::string_view field;
  RoutineRule routines = RoutineRule::None;
};

struct ControlApplication {
  std::string_view application;  // an application, or a file no input reaches
  ControlStage stage;
  std::vector<ControlField> fields;
  // What a pack is told when it may not write the file (the pack stages).
  std::string_view packRefusal = {};
};

const std::vector<ControlApplication>& controlTable();

// The application's row; nullptr outside the table.
const ControlApplication* controlApplication(std::string_view application);
// Its stage: the table's, else NeverInPack for a "$NAU" or "$HIS" file,
// ShellPackOnly for another host file, Outside for the rest.
ControlStage controlStageOf(std::string_view application);
bool hasControlFields(std::string_view application);

// What FILE.CONTROL says of the application's "$NAU" file. Unreadable when
// the file (or the record's file) cannot be read: the callers refuse then,
// never writing live because of it.
enum class NauFile { Kept, None, Unreadable };
NauFile unauthorisedFileOf(std::string_view application);

// The toolkit's batch jobs a user without the shell may put in a BATCH; the
// DATA given to them names the files they empty.
const std::vector<std::string_view>& toolkitBatchJobs();

// Whether a user without COMMAND.SHELL may name the routine under the rule.
bool mayNameRoutine(RoutineRule rule, const std::string& routine, const mv::Var& user);

struct ControlChange {
  std::string field;  // the table's field name
  long number = 0;    // its field number in the record, 0 for the id or "*"
  RoutineRule routines = RoutineRule::None;
};

// A record's image on either side of a change; nullopt: no record.
using RecordImage = std::optional<mv::Var>;

// The control fields a change from `before` to `after` changes (see above).
// The audit block never counts.
std::vector<ControlChange> changedControlFields(std::string_view application, const RecordImage& before,
                                                const RecordImage& after);

// ---- the judgement -------------------------------------------------------------

enum class Moment {
  Input,          // an input, reversal or write with no unauthorised stage
  Authorisation,  // the authorisation of a waiting change
  Restore,        // a release's restore of a pack item
  AuthRestore,    // AUTH.DL.RESTORE's pass over the restored records
};

struct Inputter {
  std::string user;
  bool shell = false;  // holds COMMAND.SHELL
};

struct ChangeToJudge {
  // Its own copy: working out a layout changes the commons' APPLICATION.
  std::string application;
  Moment moment = Moment::Input;
  mv::Var user;        // who acts (the operator)
  bool shell = false;  // ... holds COMMAND.SHELL (asked once, by the caller)
  mv::Var id;
  RecordImage live;    // the live record
  RecordImage after;   // the record as it will be; nullopt: it goes
  NauFile nau = NauFile::None;
  // Authorisation: whether the waiting change was found, and its inputters.
  bool waitingFound = false;
  std::vector<Inputter> inputters;
  // The toolkit's own request with its fixed settings (host/ofs.h
  // OfsRequest::toolkitFixedSettings): taken, in its own stay only.
  bool toolkitRequest = false;
};

enum class Verdict { Take, Wait, Refuse };

struct Judgement {
  Verdict verdict = Verdict::Take;
  // Refuse, Input and Authorisation: the error as the template reports it
  // (a text or a message key with its parameter) against `field` ("" the
  // record); Restore and AuthRestore: the text after "<file> <id> - ".
  mv::Var text;
  std::string field;
  std::vector<ControlChange> changes;  // the control fields changed
};

// The one judgement of a change to an application's records, by everyone,
// on every route.
Judgement judgeChange(const ChangeToJudge& change);

// ---- who a stored record runs as ---------------------------------------------
//
// A stored record (an auto-function, a batch, a mainline, a phantom, a
// mapping) runs or is sent as a user U only when the content that runs was
// approved by U, by a user holding COMMAND.SHELL, or by two users. Its
// approvers are the user of INPUTTER value 1 (the last input: earlier values
// may be kept from earlier changes and never count) and the user of
// AUTHORISER. A record with no audit stamps (seeded with the installation)
// counts as approved by a shell user. Whether U holds the shell plays no part.

struct RunApproval {
  bool approved = true;
  std::string changedBy;  // who last changed it, when not approved
  std::string text;       // the refusal, when not approved
};

// Whether `record` (the application's record `id`, as it stands) may run as
// `user`. Every runner of a stored record asks this where it runs.
RunApproval approvedToRunAs(std::string_view application, const mv::Var& id, const mv::Var& record,
                            const mv::Var& user);

// The user of an audit stamp ("terminal_user"); the stamp itself without "_".
std::string userOfStamp(const std::string& stamp);

// How often the control-field numbers of an application were worked out
// from its layout in this process (they are kept until the layout changes).
std::uint64_t controlLayoutsBuilt();

}  // namespace host
