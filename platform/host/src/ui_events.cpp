// The UI-event log, the display routines that only log (STANDARD.DISPLAY,
// REPORT.VIEW, S.GUI.HOST), and ENQUIRY.DISPLAY and EB.SET.NEXT.TASK, which
// log and show their enquiry to an operator at the terminal.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/commons.h"
#include "host/enquiry.h"
#include "host/prompts.h"
#include "mv/calls.h"
#include "mv/commons.h"

namespace host {
namespace {

// The log follows the commons: a reset of all commons (a fresh "process" in
// tests) starts an empty log.
std::vector<UiEvent>& events() {
  static mv::CommonsLifetime<std::vector<UiEvent>> log;
  return log.get();
}

// Whether the log is watched: the process's, not the commons', so a reset
// of the commons (a fresh "process" in tests) keeps what its watcher asked.
bool& watched() {
  static bool keep = false;
  return keep;
}

}  // namespace

void keepUiEvents(bool keep) {
  watched() = keep;
  if (!keep) events().clear();
}

bool keepingUiEvents() { return watched(); }

void logUiEvent(std::string routine, std::vector<mv::Var> args) {
  if (watched()) events().push_back(UiEvent{std::move(routine), std::move(args)});
}

std::vector<UiEvent> uiEvents() { return events(); }

std::vector<UiEvent> uiEvents(const std::string& routine) {
  std::vector<UiEvent> out;
  for (const auto& e : events())
    if (e.routine == routine) out.push_back(e);
  return out;
}

void clearUiEvents() { events().clear(); }

}  // namespace host

// STANDARD.DISPLAY: redraws the standard screen frame.
MV_ROUTINE("STANDARD.DISPLAY", VRK_STANDARD_2EDISPLAY, 0) {
  host::prologue();
  host::logUiEvent("STANDARD.DISPLAY", {});
}

// REPORT.VIEW(file, record): the desktop client's report viewer.
MV_ROUTINE("REPORT.VIEW", VRK_REPORT_2EVIEW, 2) {
  host::prologue();
  host::logUiEvent("REPORT.VIEW", {*args[0], *args[1]});
}

// S.GUI.HOST(operation, details): hands data to the desktop client.
MV_ROUTINE("S.GUI.HOST", VRK_S_2EGUI_2EHOST, 2) {
  host::prologue();
  host::logUiEvent("S.GUI.HOST", {*args[0], *args[1]});
}

// ENQUIRY.DISPLAY(request): runs the enquiry named in field 1, selected by
// the field, operand and value in fields 2 to 4 (a criterion per value).
MV_ROUTINE("ENQUIRY.DISPLAY", VRK_ENQUIRY_2EDISPLAY, 1) {
  host::prologue();
  const mv::Var request = *args[0];
  host::logUiEvent("ENQUIRY.DISPLAY", {request});
  std::vector<std::string> words;
  const long criteria = request.extract(2).str().empty() ? 0 : request.extract(2).dcount(std::string(1, mv::kValueMark));
  for (long k = 1; k <= criteria; ++k)
    for (long f = 2; f <= 4; ++f) words.push_back(request.extract(f, k).str());
  std::vector<host::EnquiryCriterion> selection;
  const host::Status parsed = host::parseEnquirySelection(words, selection);
  host::showEnquiryToOperator(request.extract(1).str(), selection, parsed);
}

// EB.SET.NEXT.TASK(command): the command the operator's next task runs. Here
// the session goes on at once, so an enquiry ("ENQ NAME [FIELD OPERAND
// VALUE]...") is shown now; any other command is only logged.
MV_ROUTINE("EB.SET.NEXT.TASK", VRK_EB_2ESET_2ENEXT_2ETASK, 1) {
  host::prologue();
  const mv::Var command = *args[0];
  host::logUiEvent("EB.SET.NEXT.TASK", {command});
  std::string name;
  std::vector<host::EnquiryCriterion> selection;
  host::Status parsed;
  if (host::enquiryOfTask(command.str(), name, selection, parsed))
    host::showEnquiryToOperator(name, selection, parsed);
}
