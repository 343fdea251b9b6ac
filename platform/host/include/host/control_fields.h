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
//     a shell user's change follows the application's ordinary rule;
//   - LiveOnly (OFS.SOURCE, FILE.CONTROL, PGM.FILE, EB.API, COMPANY): the
//     change needs COMMAND.SHELL and is otherwise refused;
//   - AtOnce (EB.PHANTOM, MAINLINE.CONTROL): the record is written at once
//     and runs its routine, which must be one the operator may run
//     (host/users.h operatorMayRunRoutine), at input, verify and start;
//   - ShellPackOnly (the OFS queue, STANDARD.SELECTION's system fields): no
//     user's input changes them without the shell;
//   - NeverInPack (NUV.SETTINGS, VOC, sign-on names, the counters, every
//     "$NAU" and "$HIS" file): no input reaches them.
// A record that grants rights (USER, host/apps.h grantsRights) keeps four
// eyes for everyone: every change waits for a user who input none of it, and
// nobody changes their own record.
// Each row carries, in a column of its own, what a pack may do with the
// file (PackRule): every host file of host_files.h travels only with a shell
// operator or never, whatever its stage at input.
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

// What a release's pack may do with a file's records.
enum class PackRule {
  AsInput,    // judged by its control fields and its stage, as an input
  ShellOnly,  // written only for an operator with COMMAND.SHELL
  Never,      // written for nobody
};

// A control field: the layout's name (markers dropped), "*" for every data
// field, "@ID" for the id; CONV.FUNC stands for each conversion with its
// CONV.PARAM, BATCH's DATA for the files its clearing jobs are given. A row
// with an id ending holds only for the records whose id ends so.
struct ControlField {
  std::string_view field;
  RoutineRule routines = RoutineRule::None;
  std::string_view idEnding = {};
};

// Whether an application's stored records run or are sent as a user: each
// runner of them judges the record by approvedToRunAs (below), and a save
// carries one only with its saver's approval.
enum class StoredRecords { Kept, RunAsAUser };

struct ControlApplication {
  std::string_view application;  // an application, or a file no input reaches
  ControlStage stage;
  std::vector<ControlField> fields;
  PackRule pack = PackRule::AsInput;
  // What a pack is told when it may not write the file (ShellOnly, Never).
  std::string_view packRefusal = {};
  StoredRecords records = StoredRecords::Kept;
};

const std::vector<ControlApplication>& controlTable();

// The application's row; nullptr outside the table.
const ControlApplication* controlApplication(std::string_view application);
// Whether the table marks the application's records StoredRecords::RunAsAUser.
bool recordsRunAsAUser(std::string_view application);
// Its stage: the table's, else NeverInPack for a "$NAU" or "$HIS" file,
// ShellPackOnly for another host file, Outside for the rest.
ControlStage controlStageOf(std::string_view application);
bool hasControlFields(std::string_view application);
// Whether an input or authorisation of the application's records may be
// anything but taken: it has control fields, or its records grant rights.
bool writesAreJudged(std::string_view application);

// What FILE.CONTROL says of the application's "$NAU" file. Unreadable when
// the file (or the record's file) cannot be read: the callers refuse then,
// never writing live because of it.
enum class NauFile { Kept, None, Unreadable };
NauFile unauthorisedFileOf(std::string_view application);
inline constexpr char kFileControlUnreadable[] = "ITS FILE.CONTROL RECORD CANNOT BE READ";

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

// The control fields a change from `before` to `after` of the record `id`
// changes (see above). The audit block never counts.
std::vector<ControlChange> changedControlFields(std::string_view application, const RecordImage& before,
                                                const RecordImage& after, const mv::Var& id);

// ---- the judgement -------------------------------------------------------------

enum class Moment {
  Input,          // an input, reversal, discard or write with no unauthorised stage
  Authorisation,  // the authorisation of a waiting change
  Restore,        // a release's restore of a pack item
  AuthRestore,    // AUTH.DL.RESTORE's pass over the restored records
};

// How a pack names the file an item is restored into (host/data_library.h).
enum class PackForm {
  Application,  // an application's file: it has a FILE.CONTROL record
  DataFile,     // a file of the account that is no application's
  Program,      // a program file of the package
  Unopened,     // a name that opens no file (yet)
};

struct ChangeToJudge {
  // Its own copy: working out a layout changes the commons' APPLICATION.
  std::string application;
  Moment moment = Moment::Input;
  mv::Var user;        // who acts (the operator)
  bool shell = false;  // ... holds COMMAND.SHELL (asked once, by the caller)
  mv::Var id;
  RecordImage live;    // the live record
  // The record as it will be written (at an authorisation R.NEW, before or
  // after the version's routine); nullopt: it goes.
  RecordImage after;
  NauFile nau = NauFile::None;
  // Input: written live now, with no unauthorised stage (AUTH.RECORD.WRITE
  // straight after an input): a change that must wait is refused.
  bool writtenNow = false;
  // Authorisation: the waiting record as its inputters left it (nullopt:
  // none found). Its inputters are the INPUTTER stamps the live record's
  // INPUTTER does not hold, and always its value 1, the last input; every
  // stamp counts for a record that grants rights. An "RNAU" record is the
  // live record going, whatever `after` holds.
  RecordImage waiting;
  // Restore: the form the pack names the item's file in.
  PackForm packForm = PackForm::Application;
  // The toolkit's own request with its fixed settings (host/ofs.h
  // OfsRequest::toolkitFixedSettings): taken, in its own stay only.
  bool toolkitRequest = false;
};

enum class Verdict { Take, Wait, Refuse };

struct Judgement {
  Verdict verdict = Verdict::Take;
  // Refuse, Input and Authorisation: the error as the template reports it
  // (a text or a message key with its parameter) against `field` ("" the
  // record, its text then led by "<id> - "); Restore and AuthRestore: the
  // text after "<file> <id> - ".
  mv::Var text;
  std::string field;
  std::vector<ControlChange> changes;  // the control fields changed
};

// The one judgement of a change to an application's records, by everyone,
// on every route. The write steps ask it before the version's routine and
// again on R.NEW as the routine left it: at input what the routine wrote
// counts as typed; at an authorisation a control field of R.NEW that differs
// from the waiting record is the authoriser's own input, refused without
// the shell.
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
// `user`. Every runner of a stored record asks this where it runs, and its
// application is marked StoredRecords::RunAsAUser in the control table.
RunApproval approvedToRunAs(std::string_view application, const mv::Var& id, const mv::Var& record,
                            const mv::Var& user);

// The user of an audit stamp ("terminal_user"); the stamp itself without "_".
std::string userOfStamp(const std::string& stamp);

// How often the control-field numbers of an application were worked out
// from its layout in this process (they are kept until the layout changes).
std::uint64_t controlLayoutsBuilt();

}  // namespace host
