// The run of a verified MAINLINE.CONTROL record: the routine named by the id
// is called once per company of FOR.COMPANY with the record's replies typed
// ahead, and each call's output (captured here, or read from the routine's
// own log) goes into the record with the run's date and time.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "automation/mainline.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "host/template.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/system.h"
#include "shared/command_text.h"

#define HOST_STEP(NAME, ...)              \
  do {                                    \
    static mv::CallCell cell_;            \
    mv::call(cell_, NAME, {__VA_ARGS__}); \
  } while (0)

namespace nuv::mainline {
namespace {

constexpr long kUserCompanies = 5;

long values(const mv::Var& v) { return v.empty() ? 0 : v.dcount(std::string(1, mv::kValueMark)); }

void appendValue(mv::Var& field, const mv::Var& value) {
  if (field.empty())
    field = value;
  else
    field.cat(mv::kValueMark).cat(value);
}

// OUTPUT may get empty values (a routine that printed nothing); each still
// takes its place beside its run's date.
void appendOutput(host::Commons& H, RunState& run, mv::Var value) {
  mv::Var& output = H.R_NEW(kOutput);
  if (run.outputValues++ == 0 && output.empty())
    output = std::move(value);
  else
    output.replace(1, run.outputValues, value);
}

// The system date by "D/" (MM/DD/YYYY), which every date form is cut from.
mv::Var systemDate() { return mv::oconv(mv::DATE(), mv::Var("D/")); }

mv::Var yyyymmdd(const mv::Var& d) { return mv::cat(d.substr(7, 4), d.substr(1, 2), d.substr(4, 2)); }

mv::Var withoutColons(const mv::Var& t) { return t.change(":", ""); }

// Only the companies the operator may work in are switched to.
bool mayWorkIn(host::Commons& H, const mv::Var& company) {
  if (company.empty()) return false;
  const mv::Var listed = H.R_USER.extract(kUserCompanies);
  for (long i = 1; i <= values(listed); ++i) {
    const std::string c = listed.extract(1, i).str();  // a copy: extract gives a temporary
    if (c == company.str() || c == "ALL") return true;
  }
  return false;
}

void loadCompany(const mv::Var& company) {
  mv::Var c = company;
  HOST_STEP("LOAD.COMPANY", &c);
}

// LOG.FILE empty: the runner captures into "&COMO&" under the routine,
// terminal, date and time of the run.
void DEFAULT_LOG(host::Commons& H, RunState& run) {
  run.logFile = mv::Var("&COMO&");
  run.logId = mv::cat(routineOf(H.ID_NEW), "-", H.TNO, "-", run.runDate, "-", withoutColons(run.runTime));
  run.capture = true;
}

// A capture that the routine's unwinding would leave running is ended.
class Capture {
 public:
  explicit Capture(const mv::Var& logId) {
    // A log id that cannot travel as one item is not captured; the
    // collection then reports no output.
    if (!commandItemSafe(logId.str())) return;
    mv::Var dropped;
    on_ = mv::execute("COMO ON " + quotedItem(logId.str()), dropped) == mv::kCommandOk;
  }
  ~Capture() {
    if (!on_ || std::uncaught_exceptions() == 0) return;
    try {
      off();
    } catch (...) {
    }
  }
  void off() {
    if (!on_) return;
    on_ = false;
    mv::Var dropped;
    mv::execute("COMO OFF", dropped);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

 private:
  bool on_ = false;
};

// What the routine leaves in ETEXT, TEXT and E is the company's note.
void NOTE_ERRORS(host::Commons& H, RunState& run) {
  if (!H.ETEXT.empty()) appendOutput(H, run, mv::cat(H.ID_COMPANY, " - ETEXT = ", H.ETEXT));
  if (!H.TEXT.empty()) appendOutput(H, run, mv::cat(H.ID_COMPANY, " - TEXT = ", H.TEXT));
  if (!H.E.empty()) appendOutput(H, run, mv::cat(H.ID_COMPANY, " - E = ", H.E));
}

// One company's call: the company loaded, the terminal type and type-ahead
// set, the routine called, then what it left collected.
void RUN_COMPANY(host::Commons& H, RunState& run, const mv::Var& company) {
  loadCompany(company);
  const mv::Var logFile = H.R_NEW(kLogFile);
  if (!logFile.empty()) {
    run.logFile = logFile;
    run.logId = BUILD_LOG_ID(H);
    run.capture = false;
  } else {
    DEFAULT_LOG(H, run);
  }
  const mv::Var savedTtype = H.TTYPE;
  if (!H.R_NEW(kTtype).empty()) H.TTYPE = H.R_NEW(kTtype);
  const mv::Var savedBuffer = H.INPUT_BUFFER;
  H.INPUT_BUFFER = inputBufferFor(H.R_NEW(kUserReply), H.R_NEW(kAddnlBuffer));

  // The routine starts with no error of an earlier company, and whatever it
  // does to the record being verified is undone.
  const mv::Var savedRecord = H.R_NEW.build(), savedId = H.ID_NEW, savedFile = H.F_FILE;
  H.ETEXT = mv::Var("");
  H.TEXT = mv::Var("");
  H.E = mv::Var("");
  {
    const std::string routine = routineOf(H.ID_NEW).str();
    std::optional<Capture> capture;
    if (run.capture) capture.emplace(run.logId);
    mv::call(routine, {});
    if (capture) capture->off();
  }
  H.R_NEW.parse(savedRecord);
  H.ID_NEW = savedId;
  H.F_FILE = savedFile;

  NOTE_ERRORS(H, run);
  COLLECT_OUTPUT(H, run);
  H.INPUT_BUFFER = savedBuffer;
  H.TTYPE = savedTtype;
}

// The record goes to the application's file whole; a write that fails is
// shown, not lost.
void WRITE_RECORD(host::Commons& H) {
  const mv::File* file = host::fileOf(H.F_FILE);
  const mv::Var record = H.R_NEW.build();
  mv::Result written = file ? file->write(H.ID_NEW, record) : mv::Result::error("NO FILE OPEN");
  if (!written) {
    H.E = mv::cat(H.ID_NEW, " - RECORD NOT WRITTEN: ", mv::Var(written.text));
    HOST_STEP("ERR");
    return;
  }
  host::noteRecordWritten(H.ID_NEW, record);
}

void SHOW_OUTPUT(host::Commons& H) {
  if (H.TTYPE.index("GUI", 1)) {
    mv::Var request("MAINLINE.OUTPUT");
    request.replace(2, 1, mv::Var("@ID"));
    request.replace(3, 1, mv::Var("EQ"));
    request.replace(4, 1, H.ID_NEW);
    HOST_STEP("ENQUIRY.DISPLAY", &request);
  } else {
    mv::Var command = mv::cat(mv::Var("ENQ MAINLINE.OUTPUT @ID EQ "), H.ID_NEW);
    HOST_STEP("EB.SET.NEXT.TASK", &command);
  }
}

}  // namespace

mv::Var inputBufferFor(const mv::Var& replies, const mv::Var& addnlBuffer) {
  const std::string vm(1, mv::kValueMark);
  mv::Var buffer = mv::cat(replies.change(vm, " "), " ", addnlBuffer.change(vm, " "));
  return buffer.change("SPACE", "");
}

mv::Var variableValue(host::Commons& H, const mv::Var& name) {
  const std::string& n = name.str();
  if (n == "TODAY") return H.R_DATES(1);
  if (n == "LAST.WORKING.DAY") return H.R_DATES(3);
  if (n == "ID.COMPANY") return H.ID_COMPANY;
  if (n == "COMPANY.MNE") return H.R_COMPANY(3);
  if (n == "PORT.NO") return H.TNO;
  if (n == "USER") return H.OPERATOR;
  if (n == "@USERNO") return mv::userNo();
  if (n == "@TIME") return mv::TIME();
  if (n == "SYSTEM.TIME") return withoutColons(mv::oconv(mv::TIME(), mv::Var("MT")));
  if (n == "SYSTEM.TIMES") return withoutColons(mv::oconv(mv::TIME(), mv::Var("MTS")));
  if (n == "SYSTEM.TIME:") return mv::oconv(mv::TIME(), mv::Var("MT"));
  if (n == "SYSTEM.TIMES:") return mv::oconv(mv::TIME(), mv::Var("MTS"));
  const mv::Var d = systemDate();
  if (n == "YYYYMMDD") return yyyymmdd(d);
  if (n == "DD/MM/YYYY") return mv::cat(d.substr(4, 2), "/", d.substr(1, 2), "/", d.substr(7, 4));
  if (n == "MM/DD/YYYY") return d;
  if (n == "YYYY-MM-DD") return mv::cat(d.substr(7, 4), "-", d.substr(1, 2), "-", d.substr(4, 2));
  return mv::Var("");
}

mv::Var fillPlaceholders(mv::Var logId, const mv::Var& variables,
                         const std::function<mv::Var(const mv::Var&)>& valueOf) {
  const long n = values(variables);
  for (long k = 1; k <= n && logId.index("&", 1); ++k) {
    const mv::Var value = valueOf(variables.extract(1, k));
    if (!value.empty()) logId = logId.change("&", value.str(), 1);
  }
  return logId;
}

mv::Var BUILD_LOG_ID(host::Commons& H) {
  mv::Var logId = H.R_NEW(kLogFileId).trim();
  if (logId.empty()) return logId;
  const mv::Var idRoutine = H.R_NEW(kLogFileIdRtn);
  if (!idRoutine.empty()) {
    mv::Var name = idRoutine, exists(""), info("");
    HOST_STEP("CHECK.ROUTINE.EXIST", &name, &exists, &info);
    if (!exists.truth()) return logId;
    mv::Var idArgument, record = H.R_NEW.build();
    mv::call(idRoutine.str(), {&idArgument, &record, &logId});
    return logId;
  }
  return fillPlaceholders(logId, H.R_NEW(kIdVariable),
                          [&H](const mv::Var& name) { return variableValue(H, name); });
}

mv::Var outputLines(mv::Var text) {
  // Done in place: no line end grows, so the text written never overtakes
  // the text still to read.
  std::string& s = text.raw();
  std::size_t out = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      s[out++] = mv::kSubValueMark;
    } else if (c == '\n' || c == mv::kFieldMark) {
      s[out++] = mv::kSubValueMark;
    } else if (c != mv::kValueMark) {
      s[out++] = c;
    }
  }
  s.resize(out);
  text.touched();
  return text;
}

void COLLECT_OUTPUT(host::Commons& H, RunState& run) {
  appendValue(H.R_NEW(kRunDate), run.runDate);
  appendValue(H.R_NEW(kRunTime), run.runTime);
  if (const mv::Var refused = logFileRefusal(run.logFile); !refused.empty()) {
    appendOutput(H, run, mv::cat(mv::Var("** "), refused, " **"));
    return;
  }
  mv::File file;
  if (!mv::openFile(run.logFile.str(), file).ok()) {
    appendOutput(H, run, mv::cat(mv::Var("** UNABLE TO OPEN "), run.logFile, " **"));
    return;
  }
  mv::Var log;
  if (!file.read(run.logId, log).ok()) {
    appendOutput(H, run, mv::cat(mv::Var("** NO OUTPUT FOUND IN "), run.logFile, "/", run.logId));
    return;
  }
  appendOutput(H, run, outputLines(std::move(log)));
}

void RUN_MAINLINE(host::Commons& H, RunState& run) {
  // A request that only validates runs nothing and changes no file.
  if (host::writesOnlyValidate()) return host::noteRecordWritten(H.ID_NEW, H.R_NEW.build());
  H.V_FUNCTION = run.enteredFunction;
  const mv::Var date = systemDate();
  run.runDate = yyyymmdd(date);
  run.runTime = mv::oconv(mv::TIME(), mv::Var("MTS"));
  run.outputValues = values(H.R_NEW(kOutput));
  const mv::Var companies = H.R_NEW(kForCompany);
  const mv::Var savedCompany = H.ID_COMPANY;
  for (long i = 1; i <= values(companies); ++i) {
    const mv::Var company = companies.extract(1, i);
    if (mayWorkIn(H, company)) {
      RUN_COMPANY(H, run, company);
    } else {
      appendOutput(H, run, mv::cat(mv::Var("** "), company, " SKIPPED: NOT A COMPANY OF ", H.OPERATOR, " **"));
    }
  }
  loadCompany(savedCompany);
  WRITE_RECORD(H);
  SHOW_OUTPUT(H);
  if (H.V_FUNCTION.str() == "B") H.V_FUNCTION = mv::Var("V");
}

}  // namespace nuv::mainline
