// The application template: the argument-less steps an application's main
// calls (MATRIX.UPDATE, RECORDID.INPUT, FUNCTION.DISPLAY, RECORD.READ,
// MATRIX.ALTER, FIELD.INPUT, FIELD.DISPLAY, FIELD.MULTI.INPUT,
// FIELD.MULTI.DISPLAY, UNAUTH.RECORD.WRITE, AUTH.RECORD.WRITE,
// TRANSACTION.ABORT), the screen helpers REFRESH.FIELD(fields, enrichments)
// and REBUILD.SCREEN, the commit checks DUP and FT.NULLS.CHK, the input
// checks of the host's field types (IN2A, IN2AA, IN2ANY, IN2D, IN2TIME,
// IN2MNE, IN2PG, IN2COM) and EB.GET.OBJECT.LENGTH(app, length).
//
// Every step reports its outcome in MESSAGE; a main reacts to nothing else.
//
// Where input comes from. The steps take the function letter, the id, the
// field entries and the commit commands from the current input source
// (host/input_source.h): a scripted session or an OFS request. A session
// shows a refused entry and takes the next event as the new attempt at the
// same position; an OFS request records it against the token in the
// source's errors and goes on with the next event (no event is fed twice),
// and a commit it cannot make ends the record ("ABORT"). Without any source
// the steps read the terminal (one event per line, in the script notation of
// host/session_script.h).
//
// A stay. runApplication() starts a stay in an application and calls its
// main by the application's name. The first RECORDID.INPUT of a stay
// answers "NEW FUNCTION" (taking a leading function event, or keeping the
// function the stay started with); after that a function event gives
// "NEW FUNCTION", an id event "" with ID.NEW set, and the end of the input
// (or a leave event) "RET". A record the main leaves without a write
// (ABORT, a refused record check) is abandoned by the next RECORDID.INPUT:
// its locks end there.
//
// Files of an application APP: "F.APP" (live), "F.APP$NAU" (unauthorised)
// and "F.APP$HIS" (history), the last two when field 3 of APP's FILE.CONTROL
// record lists "$NAU" / "$HIS". Names go through the company mapping of
// host/company.h.
//
// Record statuses at R.NEW(V-8): "INAU" input waiting for authorisation,
// "RNAU" reversal waiting for authorisation, "IHLD" held; "" authorised.
// The nine audit fields at V-8..V: RECORD.STATUS, CURR.NO, INPUTTER,
// DATE.TIME, AUTHORISER, CO.CODE, DEPT.CODE, AUDITOR.CODE, AUDIT.DATE.TIME.
// INPUTTER and AUTHORISER are TNO "_" OPERATOR; DATE.TIME is yymmddhhmm;
// DEPT.CODE comes from the user's record (kUserDepartment).
//
// Locks. RECORD.READ locks the record (live, and $NAU where there is one)
// for every function but S, L and E; a lock another process holds refuses
// the record. The write steps, TRANSACTION.ABORT and an abandoned record
// release what RECORD.READ took.
//
// Errors left for the commit. When field input hands back a commit command,
// and when it resumes after a refused commit, END.ERROR and T.ETEXT are
// cleared (a session first shows the texts of the refused commit; an OFS
// request records them), so a corrected record can be committed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/commons.h"
#include "host/status.h"
#include "mv/var.h"
#include "mv/files.h"

namespace host {

// The template's steps above (MATRIX.UPDATE ... TRANSACTION.ABORT), by name.
bool isTemplateStep(std::string_view routine);

// ---- audit block -------------------------------------------------------------
inline constexpr long kAuditFieldCount = 9;
enum class Audit : long {
  RecordStatus = 0,
  CurrNo,
  Inputter,
  DateTime,
  Authoriser,
  CoCode,
  DeptCode,
  AuditorCode,
  AuditDateTime,
};
// "RECORD.STATUS", "CURR.NO", ... in block order.
extern const char* const kAuditFieldNames[kAuditFieldCount];
// The field number of an audit field for an application whose last field is
// V; 0 when V is too small to hold the block.
long auditField(const mv::Var& v, Audit which);

inline constexpr char kStatusInau[] = "INAU";
inline constexpr char kStatusRnau[] = "RNAU";
inline constexpr char kStatusIhld[] = "IHLD";

// USER record field holding the user's department (DEPT.CODE of the records
// the user writes).
inline constexpr long kUserDepartment = 3;
// SPF field 52: "NO" means a new input replaces the earlier inputters
// instead of being put before them.
inline constexpr long kSpfKeepInputters = 52;

// TNO "_" OPERATOR.
mv::Var operatorStamp(Commons& H);
// The current date and time as yymmddhhmm.
mv::Var dateTimeStamp();

// ---- files of an application ---------------------------------------------------
struct ApplicationFiles {
  bool hasNau = false;
  bool hasHis = false;
  // False when FILE.CONTROL could not be read: where a change would wait is
  // not known, and nothing of the application is read or written.
  bool readable = true;
};
// From field 3 of the application's FILE.CONTROL record (none: live only;
// "$NAU" as host/control_fields.h unauthorisedFileOf reads it).
ApplicationFiles applicationFiles(std::string_view application);

// ---- field names and positions ---------------------------------------------------
// F(z) marks: characters 1-2 "XX" a multi-valued field, characters 4-5 "XX"
// a field with sub-values.
bool isMultiValued(const mv::Var& fieldName);
bool isSubValued(const mv::Var& fieldName);
// The name without its group markers: "XX<XX-TIME" gives "TIME".
std::string plainFieldName(const mv::Var& fieldName);

// A position in a record: av and as are 0 when not set.
struct FieldPosition {
  long af = 0;
  long av = 0;
  long as = 0;
  // "f", "f.v" or "f.v.s" (the form of T.FIELDNO).
  std::string label() const;
};
// Resolves a field entry's name for the running application: a field number;
// a name of F (group markers ignored); an audit field's name; a system field
// of the application's STANDARD.SELECTION record (fields 1/3); a user field
// (fields 15/17), a local field "LOCAL.REF<1,n>" becoming value n of the
// LOCAL.REF field (sub-value `v` of it). A name not found as it stands is
// tried again without one or two trailing ".<number>" parts, which then give
// the value and sub-value ("ITEM.2" = value 2 of ITEM). The value and
// sub-value are kept only where the field has them.
std::optional<FieldPosition> resolveField(Commons& H, std::string_view name, long v, long s);

// ---- the first field in error ------------------------------------------------------
// Where the search for the first field with an end error text (T.ETEXT) ends
// when no field before the end has one, as after an END.ERROR a hook set by
// hand. The applications' descriptions differ here, so each main names its
// rule.
enum class EndRule {
  // Fields 1..V are searched; none with a text gives field 1.
  FirstFieldWhenNone,
  // Fields 1..V, never beyond the field tables; the last is taken untested.
  LastFieldOfRecord,
  // The fields T.ETEXT holds; its last is taken untested (field 1 when empty).
  LastErrorText,
};
long firstFieldInError(const Commons& H, EndRule rule);

// With END.ERROR set, sends the operator back to field input at the first
// field in error: A is that field, T.SEQU "D" then A, MESSAGE "ERROR".
// False (and nothing changed) when END.ERROR is not set.
bool sendToFirstFieldInError(Commons& H, EndRule rule);

// ---- stays --------------------------------------------------------------------
// One call of a template step, with MESSAGE as the step left it; `detail` is
// the position FIELD.INPUT asked for (its label, or "ACTION" for the commit
// prompt), empty for other steps.
struct StepCall {
  std::string routine;
  std::string message;
  std::string detail;
};

// What happened to the records of a stay, in order.
struct RecordEvent {
  enum class Kind {
    Read,          // RECORD.READ gave the record to work on
    Refused,       // RECORD.READ or a version stage refused it
    Unauthorised,  // written to $NAU ("INAU" or "RNAU")
    Authorised,    // written to the live file
    Deleted,       // D removed the $NAU record
    Reversed,      // an authorised reversal removed the live record
    Validated,     // a write step ran with validateOnly: nothing changed
    Abandoned,     // left without a write (ABORT, TRANSACTION.ABORT, ...)
  };
  Kind kind = Kind::Read;
  std::string id;
  mv::Var record;  // the record as read or written
};

struct StayReport {
  std::vector<StepCall> steps;
  std::vector<RecordEvent> records;
  // True when a record reached the files (or would have, with validateOnly).
  bool wrote() const;
};

struct RunOptions {
  std::string version;  // "" for none; else F.VERSION "APP,NAME" must exist
  mv::Var function = mv::Var("I");
  // Every step runs, but the write steps change no file.
  bool validateOnly = false;
  // The toolkit's own request with its fixed settings (host/ofs.h): the
  // control-field judgement takes this stay's write, and no other's.
  bool toolkitFixedSettings = false;
};

// Starts a stay in the application and calls its main by name: APPLICATION,
// V$FUNCTION, PGM.TYPE (PGM.FILE field 1), PGM.VERSION, R.VERSION (the
// version's record, or empty) and F.FILE (the live file) are set first.
// A stay inside a stay (an OFS request sent from an application) keeps the
// outer stay's template state apart. Fails without calling anything when the
// version is missing ("VERSION APP,NAME MISSING") or the application has no
// main routine. An Unwind from the main passes through unchanged (the caller
// is the driver that decides what ends); `report` is filled either way.
Status runApplication(const std::string& application, const RunOptions& options,
                      StayReport* report = nullptr);

// The report of the innermost stay so far (for drivers and tests).
const StayReport& currentStayReport();

// True while the write steps only check (the stay was started so, or an OFS
// request validates): a main that acts on its record itself must not either.
bool writesOnlyValidate();
// A main that writes its record itself, outside the write steps, says so:
// the stay's report (and an OFS request's reply) then counts the record as
// written ("Validated" while writes only validate).
void noteRecordWritten(const mv::Var& id, const mv::Var& record);

// Reopens an authorised record for change outside the write steps (a
// version routine): the live record's image goes to history as `historyId`,
// `held` to the unauthorised file, and the live record goes, noted first
// among the pending notes like an authorisation. A move stopped between its
// changes is finished by the next read of the record, to the outcome an
// unbroken move gives. A change that fails takes the earlier ones back;
// a take-back that fails leaves the note, so the next read finishes the
// move instead.
struct ReopenResult {
  // "" when done; else the change that failed: "OPEN", "PENDING",
  // "HISTORY", "UNAUTHORISED" or "LIVE".
  std::string failed;
  std::string error;      // its reason
  std::string undoError;  // "" when the move was taken back whole
  bool ok() const { return failed.empty(); }
};
ReopenResult reopenForChange(const std::string& application, const mv::Var& id, const mv::Var& historyId,
                             const mv::Var& held);

// A record held for a write of its "$NAU" or live image outside the
// template's steps (a data-library restore, a reopening): its locks (live,
// and "$NAU" where there is one) taken without waiting, and an
// authorisation of it a stopped process left half done settled first, as
// RECORD.READ settles one, so that what is written next is never taken for
// that authorisation's leftover. status() fails, with the reason alone,
// when another process holds the record ("RECORD LOCKED BY ANOTHER
// PROCESS"), when its files cannot be opened, or when its pending note
// cannot be read; nothing is changed then. The locks taken here go when
// the object goes (a lock the process held before stays).
class SettledRecord {
 public:
  SettledRecord(std::string_view application, const mv::Var& id);
  // The same for a writer that holds the record's live file open already:
  // one lock is taken, on the live record, the one every holder of the
  // record takes first, without a read. Whether a pending note may be there
  // is looked up in one listing of the notes kept by the process; only where
  // one may be is the record held and settled as above.
  SettledRecord(std::string_view application, const mv::File& live, const mv::Var& id);
  ~SettledRecord();
  SettledRecord(const SettledRecord&) = delete;
  SettledRecord& operator=(const SettledRecord&) = delete;
  const Status& status() const { return status_; }

 private:
  std::uint64_t mark_;
  Status status_ = Status::success();
};

// A test seam: called after each change an authorisation makes, by name
// ("PENDING", "HISTORY", "LIVE", "UNAUTHORISED"; a reopening: "PENDING",
// "HISTORY", "UNAUTHORISED", "LIVE"), so a test can stop the process there
// as a crash would. nullptr (the default) calls nothing.
using WriteFaultHook = void (*)(std::string_view change);
void setWriteFaultHook(WriteFaultHook hook);

}  // namespace host
