// The stay stack, the template's event reader and the helpers every step
// shares (audit stamps, application files, field names and positions).
#include <cctype>
#include <deque>
#include <string_view>
#include <vector>

#include "host/company.h"
#include "host/control_fields.h"
#include "host/fileio.h"
#include "host/input_source.h"
#include "host/messages.h"
#include "host/session.h"
#include "host/session_script.h"
#include "host/stdsel.h"
#include "host/template.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/commons.h"
#include "mv/conv.h"
#include "mv/terminal.h"
#include "template_state.h"

namespace host {

// Index i of this table is the Audit value i: fieldOfName turns a matched name into
// static_cast<Audit>(i), so the order here must follow the Audit enumeration.
const char* const kAuditFieldNames[kAuditFieldCount] = {
    "RECORD.STATUS", "CURR.NO",  "INPUTTER",     "DATE.TIME",      "AUTHORISER",
    "CO.CODE",       "DEPT.CODE", "AUDITOR.CODE", "AUDIT.DATE.TIME"};

// Exact, case-sensitive match against the twelve step routine names; any other routine, including
// a version's routine, is not a step.
bool isTemplateStep(std::string_view routine) {
  static constexpr std::string_view kSteps[] = {
      "MATRIX.UPDATE", "RECORDID.INPUT",  "FUNCTION.DISPLAY",    "RECORD.READ",
      "MATRIX.ALTER",  "FIELD.INPUT",     "FIELD.DISPLAY",       "FIELD.MULTI.INPUT",
      "FIELD.MULTI.DISPLAY", "UNAUTH.RECORD.WRITE", "AUTH.RECORD.WRITE", "TRANSACTION.ABORT"};
  for (std::string_view s : kSteps)
    if (s == routine) return true;
  return false;
}

// The audit block is the last kAuditFieldCount fields, ending at V. For example, with V=50 and
// nine audit fields, RECORD.STATUS (0) is field 42 and AUDIT.DATE.TIME (8) is 50. A non-numeric V,
// or one too small to hold the block, gives 0, which callers take as "no such field".
long auditField(const mv::Var& v, Audit which) {
  const long last = v.isNumeric() ? static_cast<long>(v.toInt()) : 0;
  if (last < kAuditFieldCount) return 0;
  return last - (kAuditFieldCount - 1) + static_cast<long>(which);
}

mv::Var operatorStamp(Commons& H) { return cat(H.TNO, "_", H.OPERATOR); }

mv::Var dateTimeStamp() {
  // "MM/DD/YYYY" and "HH:MM" give yymmdd and hhmm.
  const std::string d = mv::oconv(mv::DATE(), mv::Var("D/")).str();
  const std::string t = mv::oconv(mv::TIME(), mv::Var("MT")).str();
  // A conversion shorter than the expected layout gives an empty stamp rather than reading past
  // the end of either string.
  if (d.size() < 10 || t.size() < 5) return mv::Var("");
  // Fixed offsets pick the last two digits of the year (8-9), then the month (0-1) and the day
  // (3-4), then the hour and the minute.
  return mv::Var(d.substr(8, 2) + d.substr(0, 2) + d.substr(3, 2) + t.substr(0, 2) + t.substr(3, 2));
}

ApplicationFiles applicationFiles(std::string_view application) {
  ApplicationFiles files;
  const NauFile nau = unauthorisedFileOf(application);
  files.readable = nau != NauFile::Unreadable;
  files.hasNau = nau == NauFile::Kept;
  mv::Var rec;
  long pos = 0;
  if (files.readable && !application.empty() &&
      cacheRead("F.FILE.CONTROL", mv::Var(std::string(application)), rec))
    files.hasHis = rec.extract(kFileControlSuffixes).locate(mv::Var("$HIS"), pos, 1);
  return files;
}

// shaped tests isSubValued before isMultiValued, so a name that matches both is given a sub-value
// as well.
bool isMultiValued(const mv::Var& fieldName) { return fieldName.substr(1, 2).str() == "XX"; }
bool isSubValued(const mv::Var& fieldName) { return fieldName.substr(4, 2).str() == "XX"; }

// Strips any number of "XX" prefixes, each followed by one of . < - >. For example, "XX<XX.AMOUNT"
// becomes "XX.AMOUNT" and then "AMOUNT". A name of three characters or fewer is never stripped, so
// "XX." stays as it is.
std::string plainFieldName(const mv::Var& fieldName) {
  std::string_view s = fieldName.str();
  while (s.size() > 3 && s.substr(0, 2) == "XX" &&
         (s[2] == '.' || s[2] == '<' || s[2] == '-' || s[2] == '>'))
    s.remove_prefix(3);
  return std::string(s);
}

// For example, af=12, av=2, as=0 gives "12.2". A sub-value is written only after a value, so av=0
// with as=3 gives "12".
std::string FieldPosition::label() const {
  std::string l = std::to_string(af);
  if (av > 0) l += "." + std::to_string(av);
  if (av > 0 && as > 0) l += "." + std::to_string(as);
  return l;
}

namespace {

// Digits only and at most six of them, so std::stol never overflows and signs or spaces are
// refused.
bool wholeNumber(std::string_view s) {
  if (s.empty() || s.size() > 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Value and sub-value where the field has them.
FieldPosition shaped(Commons& H, long af, long v, long s) {
  // Values below 1 are raised to 1 only where the field carries them. The INPUTTER and DATE.TIME
  // audit fields get a value as well, since stampInput keeps a list in INPUTTER. Any other field
  // keeps the value and sub-value of a fresh FieldPosition.
  FieldPosition p;
  p.af = af;
  const long data = tpl::dataFieldCount(H);
  if (af >= 1 && af <= data && static_cast<std::size_t>(af) <= kRecordDim) {
    const mv::Var& name = H.F(af);
    if (isSubValued(name)) {
      p.av = v < 1 ? 1 : v;
      p.as = s < 1 ? 1 : s;
    } else if (isMultiValued(name)) {
      p.av = v < 1 ? 1 : v;
    }
  } else if (af == auditField(H.V, Audit::Inputter) || af == auditField(H.V, Audit::DateTime)) {
    p.av = v < 1 ? 1 : v;
  }
  return p;
}

// The first match wins, in this order: data field names (prefixes stripped), audit names, then the
// application's own field numbering. A name found nowhere gives 0.
long fieldOfName(Commons& H, std::string_view name) {
  const long data = tpl::dataFieldCount(H);
  for (long z = 1; z <= data && static_cast<std::size_t>(z) <= kRecordDim; ++z)
    if (plainFieldName(H.F(z)) == name) return z;
  for (long i = 0; i < kAuditFieldCount; ++i)
    if (name == kAuditFieldNames[i]) return auditField(H.V, static_cast<Audit>(i));
  const mv::Var number = fieldNumber(H.APPLICATION.str(), mv::Var(std::string(name)));
  return number.isNumeric() ? static_cast<long>(number.toInt()) : 0;
}

// A local reference name lands in LOCAL.REF. Its local position becomes the value and the caller's
// v becomes the sub-value, while s is not used. For example, local position 3 with v=2 gives
// LOCAL.REF value 3, sub-value 2.
std::optional<FieldPosition> resolveExact(Commons& H, std::string_view name, long v, long s) {
  if (wholeNumber(name)) {
    const long af = std::stol(std::string(name));
    // A numeric name is taken as a field number, even when no data or audit field has that number,
    // as long as it fits the record.
    if (af < 1 || static_cast<std::size_t>(af) > kRecordDim) return std::nullopt;
    return shaped(H, af, v, s);
  }
  if (const long af = fieldOfName(H, name); af >= 1 && static_cast<std::size_t>(af) <= kRecordDim)
    return shaped(H, af, v, s);
  const mv::Var local = localRefPosition(H.APPLICATION.str(), mv::Var(std::string(name)));
  if (local.isNumeric()) {
    const long localRef = fieldOfName(H, "LOCAL.REF");
    if (localRef >= 1 && static_cast<std::size_t>(localRef) <= kRecordDim) {
      FieldPosition p;
      p.af = localRef;
      p.av = static_cast<long>(local.toInt());
      p.as = v < 1 ? 1 : v;
      return p;
    }
  }
  return std::nullopt;
}

}  // namespace

// The whole name is tried first, so a real field whose name ends in digits wins over a suffix
// reading. For example, "AMOUNT.2.1" first tries "AMOUNT.2" with value 1 and sub-value 1, then
// "AMOUNT" with value 2 and sub-value 1. Once a suffix is peeled, the caller's v and s are
// dropped.
std::optional<FieldPosition> resolveField(Commons& H, std::string_view name, long v, long s) {
  if (name.empty()) return std::nullopt;
  if (auto p = resolveExact(H, name, v, s)) return p;
  // "NAME.2" and "NAME.2.1": value and sub-value written onto the name.
  std::vector<long> numbers;
  std::string_view base = name;
  while (numbers.size() < 2) {
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos || !wholeNumber(base.substr(dot + 1))) break;
    numbers.insert(numbers.begin(), std::stol(std::string(base.substr(dot + 1))));
    base = base.substr(0, dot);
    const long nv = numbers[0];
    const long ns = numbers.size() > 1 ? numbers[1] : 1;
    if (auto p = resolveExact(H, base, nv, ns)) return p;
  }
  return std::nullopt;
}

// Validated counts as a write, and any other kind of event, such as Abandoned, does not.
bool StayReport::wrote() const {
  for (const RecordEvent& e : records)
    switch (e.kind) {
      case RecordEvent::Kind::Unauthorised:
      case RecordEvent::Kind::Authorised:
      case RecordEvent::Kind::Deleted:
      case RecordEvent::Kind::Reversed:
      case RecordEvent::Kind::Validated:
        return true;
      default:
        break;
    }
  return false;
}

namespace tpl {
namespace {

struct Stays {
  // A deque: a step holds its stay by reference while a routine it runs
  // sends a request whose stay goes on top, and a push never moves the
  // stays below.
  std::deque<Stay> stack;
  // Serials only grow, so one that is never reused tells a stay apart from a later one that sits
  // in the same place; StepLog's destructor relies on this.
  unsigned long serials = 0;

  // Implicit stays are not counted: each follows an input source that a
  // driver pushed around a stay it began (and counted) itself.
  void push(Stay s, bool counted) {
    // The size checked includes the base stay and any implicit stays on the stack, but only
    // counted pushes can fail.
    if (counted && stack.size() > kMaxNestedStays)
      fatalError(mv::currentRoutine(), "APPLICATIONS NESTED DEEPER THAN " +
                                           std::to_string(kMaxNestedStays) + ": " + s.application);
    s.serial = ++serials;
    stack.push_back(std::move(s));
  }
};

Stays& stays() {
  // A test's reset of the commons is a fresh process for the template too.
  static mv::CommonsLifetime<Stays> lifetime;
  Stays& s = lifetime.get();
  // The stack is never left empty: a base stay, with its own serial, stands for a run outside
  // runApplication().
  if (s.stack.empty()) s.stack.emplace_back().serial = ++s.serials;
  return s;
}

// Reads events from the terminal when no input source drives the template.
std::optional<InputEvent> terminalEvent() {
  // The loop returns only with an event. A parse error is shown and the prompt repeats, and a line
  // that yields neither an event nor an error is skipped.
  for (;;) {
    mv::crtNoNewline(mv::Var("> "));
    const mv::Var line = mv::input();
    std::string error;
    std::optional<InputEvent> e = parseScriptLine(line.str(), error);
    if (!error.empty()) {
      mv::crt(mv::Var(error));
      continue;
    }
    if (e) return e;
  }
}

}  // namespace

Stay& stay() {
  std::deque<Stay>& stack = stays().stack;
  InputSource* source = currentInputSource();
  while (stack.size() > 1 && stack.back().implicit && stack.back().source != source) stack.pop_back();
  if (stack.back().source != source) {
    Stay s;
    s.source = source;
    s.implicit = true;
    stays().push(std::move(s), false);
  }
  return stack.back();
}

void pushStay(Stay s) {
  s.source = currentInputSource();
  stays().push(std::move(s), true);
}

Stay popStay() {
  Stays& all = stays();
  while (all.stack.size() > 1 && all.stack.back().implicit) all.stack.pop_back();
  Stay s = std::move(all.stack.back());
  all.stack.pop_back();
  if (all.stack.empty()) all.stack.emplace_back();
  return s;
}

std::optional<InputEvent> nextEvent() {
  Stay& st = stay();
  // A put-back event is returned even after the source has ended, because pending is checked
  // before sourceEnded.
  if (st.pending) {
    InputEvent e = std::move(*st.pending);
    st.pending.reset();
    return e;
  }
  if (st.sourceEnded) return std::nullopt;
  InputSource* source = currentInputSource();
  if (!source) return terminalEvent();
  std::optional<InputEvent> e = source->next();
  // Once the source reports its end, this stay asks it no more.
  if (!e) st.sourceEnded = true;
  return e;
}

// There is one slot, so a second putBack before nextEvent replaces the first.
void putBack(InputEvent e) { stay().pending = std::move(e); }

bool ofs() {
  const InputSource* source = currentInputSource();
  return source && source->ofsMode();
}

StepLog::StepLog(const char* routine) : routine_(routine) {
  Stay& st = stay();
  if (st.inStep)
    fatalError(routine, std::string("TEMPLATE STEP ") + routine + " ENTERED FROM INSIDE " +
                            st.inStep + " (A ROUTINE IT CALLED LEADS BACK INTO THE APPLICATION)");
  st.inStep = routine;
  // The serial is kept rather than a reference: if the stay is popped before the step returns, the
  // destructor simply does not find it.
  stay_ = st.serial;
}

StepLog::~StepLog() {
  for (Stay& st : stays().stack)
    if (st.serial == stay_) st.inStep = nullptr;
  // More exceptions in flight than at construction means the step is unwinding, and nothing is
  // logged.
  if (std::uncaught_exceptions() > uncaught_) return;
  Commons& H = commons();
  // The entry goes to whichever stay is current at return, with MESSAGE as the step left it.
  stay().report.steps.push_back({routine_, H.MESSAGE.str(), detail_});
}

void reportError(Commons& H, const mv::Var& message, const std::string& field, long v, long s) {
  const mv::Var text = formatText(H, message);
  // The message is formatted once. An input source keeps it whatever its mode, while the terminal
  // shows it only outside OFS and only when it is not empty.
  if (InputSource* source = currentInputSource())
    source->errors.push_back(RequestError{field, v, s, text.str()});
  if (!ofs() && !text.empty()) mv::crt(text);
}

namespace {

// A change this process makes to a record's "$NAU" image (a write, a delete,
// a clear of the file) makes the image read under the lock stale.
void forgetNauAsRead(std::string_view path, std::string_view id) {
  for (Stay& st : stays().stack) {
    OpenRecord& r = st.record;
    // An empty id stands for a change to the whole file, such as a clear, and forgets every record
    // of that path.
    if (r.nauAsRead && r.nau.isOpen() && r.nau.path() == path && (id.empty() || id == r.id)) r.nauAsRead = false;
  }
}
// The comma expression registers the observer during static initialisation, before any stay reads
// a record.
[[maybe_unused]] const bool kForgettingNauAsRead = (mv::addChangeObserver(&forgetNauAsRead), true);

}  // namespace

void closeRecord() {
  OpenRecord& r = stay().record;
  // Both files were open when their locks were taken, and release fails only
  // for a file that is not open; the run's end releases whatever is left.
  if (r.lockedLive) (void)r.live.release(mv::Var(r.id));
  if (r.lockedNau) (void)r.nau.release(mv::Var(r.id));
  // Resetting to a fresh OpenRecord clears open, so abandonRecord and ensureFiles treat the record
  // as gone.
  r = OpenRecord{};
}

void abandonRecord(Commons& H) {
  Stay& st = stay();
  if (!st.record.open) return;
  st.report.records.push_back({RecordEvent::Kind::Abandoned, st.record.id, st.record.image});
  closeRecord();
}

// For example, V=50 with nine audit fields gives 41 data fields. The result is clamped to between
// 0 and kRecordDim.
long dataFieldCount(Commons& H) {
  const long v = H.V.isNumeric() ? static_cast<long>(H.V.toInt()) : 0;
  const long data = v - kAuditFieldCount;
  if (data < 0) return 0;
  return data > static_cast<long>(kRecordDim) ? static_cast<long>(kRecordDim) : data;
}

}  // namespace tpl

const StayReport& currentStayReport() { return tpl::stay().report; }

Status runApplication(const std::string& application, const RunOptions& options,
                      StayReport* report) {
  Commons& H = commons();
  if (application.empty() || !mv::routineExists(application))
    return Status::failure(mv::routineNotFoundText(application));
  mv::Var version("");
  if (!options.version.empty()) {
    const std::string id = application + "," + options.version;
    mv::File versions;
    // A missing or empty version record fails before any commons are set.
    if (!openHostFile("F.VERSION", versions) || !versions.read(mv::Var(id), version) ||
        version.empty())
      return Status::failure("VERSION " + id + " MISSING");
  }
  H.APPLICATION = mv::Var(application);
  H.V_FUNCTION = options.function;
  H.R_VERSION.parse(version);
  H.PGM_VERSION = mv::Var(options.version.empty() ? std::string() : "," + options.version);
  mv::Var pgm;
  H.PGM_TYPE = cacheRead("F.PGM.FILE", mv::Var(application), pgm) ? pgm.extract(1) : mv::Var("");
  mv::File live;
  // A live file that does not open leaves F_FILE empty, and the run still goes on.
  H.F_FILE = openHostFile("F." + application, live) ? fileVariable(live) : mv::Var("");

  tpl::Stay fresh;
  fresh.application = application;
  fresh.options = options;
  tpl::pushStay(std::move(fresh));
  // The guard pops the stay and hands its report out even when the main unwinds with an exception.
  struct Pop {
    StayReport* out;
    ~Pop() {
      tpl::Stay done = tpl::popStay();
      if (out) *out = std::move(done.report);
    }
  } pop{report};
  mv::call(application, {});
  // Success means only that the main returned; refusals reach the caller through the stay's
  // report.
  return Status::success();
}

}  // namespace host
