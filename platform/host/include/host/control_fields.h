// Who acts and what runs: the fields the system reads to pick a user, a
// routine, a folder, a file or a company's files, kept in one table beside
// the list of the host's own files (host/host_files.h). A change is a
// control field whose value differs after the write, whatever route wrote
// it (an OFS input or authorisation, a version or request waiving the
// authoriser, a drain, an auto-function, a batch job, a release).
//
// The rule, by the kind of application that keeps the field:
//   - an application with an unauthorised stage (VERSION, BATCH, USER, ...):
//     a change by a user without COMMAND.SHELL always waits in "$NAU" until
//     a different user authorises it, whatever NO.OF.AUTH says; a shell
//     user's change follows the application's ordinary rule (USER keeps its
//     four eyes for everyone);
//   - a live-only application (OFS.SOURCE, FILE.CONTROL, PGM.FILE, EB.API,
//     COMPANY): a change needs COMMAND.SHELL and is otherwise refused;
//   - a record written at once that runs its routine (EB.PHANTOM,
//     MAINLINE.CONTROL): the routine must be one the operator may run
//     (host/users.h operatorMayRunRoutine), at input, verify and start;
//   - files no input reaches (VOC, NUV.SETTINGS, the OFS queue): only a
//     release could write them, and it refuses them (the release engine).
// A routine named in a control field is judged once, at input, on the
// inputter: without the shell only the routines of the field's kind below.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mv/var.h"

namespace host {

enum class ControlKind { User, Routine, Folder, File, CompanyFiles, Definition };

// Which routines a user without COMMAND.SHELL may name in a routine field.
enum class RoutineRule {
  None,        // not a routine field
  Version,     // a site routine or one with an EB.API record
  BatchJob,    // a site routine or one of the toolkit's batch jobs
  Conversion,  // a site routine
  Operator,    // one the operator may run (OPERATOR.ROUTINES)
};

enum class ControlStage { Unauthorised, LiveOnly, AtOnce, NoInput };

struct ControlField {
  std::string_view application;  // application, or a file no input reaches
  std::string_view field;        // the layout's name, markers dropped; "*" every field, "@ID" the id
  ControlKind kind;
  RoutineRule routines;
};

const std::vector<ControlField>& controlFieldTable();

// How changes to the application's control fields are taken; NoInput for an
// application outside the table.
ControlStage controlStageOf(std::string_view application);
bool hasControlFields(std::string_view application);

// The toolkit's batch jobs a user without the shell may put in a BATCH.
const std::vector<std::string_view>& toolkitBatchJobs();

// Whether a user without COMMAND.SHELL may name the routine under the rule.
bool mayNameRoutine(RoutineRule rule, const std::string& routine, const mv::Var& user);

struct ControlChange {
  std::string field;  // the table's field name
  long number = 0;    // its field number in the record, 0 for the id or "*"
  ControlKind kind = ControlKind::Definition;
  RoutineRule routines = RoutineRule::None;
};

// The control fields whose value differs between two images of a record of
// the application (an empty image: no record). A whole-record row ("*")
// counts any difference in the data fields; the audit block never counts.
std::vector<ControlChange> changedControlFields(std::string_view application, const mv::Var& before,
                                                const mv::Var& after);

// The routines a changed routine field names in `after` (sub-values and
// values each one name), for the field's rule.
std::vector<std::string> routinesNamed(std::string_view application, const ControlChange& change,
                                       const mv::Var& id, const mv::Var& after);

struct RoutineRefused {
  ControlChange change;
  std::string routine;
};
// The first routine a change names that a user without COMMAND.SHELL may
// not name (callers ask about such a user only: a shell user names any).
std::optional<RoutineRefused> routineRefused(std::string_view application, const std::vector<ControlChange>& changes,
                                             const mv::Var& id, const mv::Var& after, const mv::Var& user);

// The error text of a control field a user may not change or name.
std::string controlFieldError(const ControlChange& change, const std::string& detail);

// Changes the system makes itself with fixed settings (the toolkit's own
// versions a release creates) are no user's change: while one of these is
// alive, the rule above does not hold for the requests sent in it.
class SystemChangeScope {
 public:
  SystemChangeScope();
  ~SystemChangeScope();
  SystemChangeScope(const SystemChangeScope&) = delete;
  SystemChangeScope& operator=(const SystemChangeScope&) = delete;
};
bool inSystemChange();

}  // namespace host
