// The UI-event log and the display routines that only log: STANDARD.DISPLAY,
// REPORT.VIEW, S.GUI.HOST, ENQUIRY.DISPLAY and EB.SET.NEXT.TASK.
#include <cstdint>
#include <utility>

#include "host/commons.h"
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

}  // namespace

void logUiEvent(std::string routine, std::vector<mv::Var> args) {
  events().push_back(UiEvent{std::move(routine), std::move(args)});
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
// the field, operator and value in fields 2 to 4.
MV_ROUTINE("ENQUIRY.DISPLAY", VRK_ENQUIRY_2EDISPLAY, 1) {
  host::prologue();
  host::logUiEvent("ENQUIRY.DISPLAY", {*args[0]});
}

// EB.SET.NEXT.TASK(command): queues a command as the browser client's next task.
MV_ROUTINE("EB.SET.NEXT.TASK", VRK_EB_2ESET_2ENEXT_2ETASK, 1) {
  host::prologue();
  host::logUiEvent("EB.SET.NEXT.TASK", {*args[0]});
}
