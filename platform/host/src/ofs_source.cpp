// The request as the template's input source.
#include "host/commons.h"
#include "host/versions.h"
#include "ofs_internal.h"

namespace host {
namespace {

InputEvent event(InputEvent::Kind kind, std::string value) {
  InputEvent e;
  e.kind = kind;
  e.value = mv::Var(std::move(value));
  return e;
}

}  // namespace

// Builds every event up front: the function, the record id, one Field event per token in order,
// and then a closing command unless the function is "S".
OfsRequestSource::OfsRequestSource(const OfsRequest& request, bool validate)
    : validate_(validate), authNo_(request.authNo) {
  events_.push_back(event(InputEvent::Kind::Function, request.function));
  events_.push_back(event(InputEvent::Kind::Id, request.recordId()));
  for (const OfsToken& t : request.tokens) {
    InputEvent e;
    e.kind = InputEvent::Kind::Field;
    e.field = t.name;
    e.v = t.v;
    e.s = t.s;
    e.value = mv::Var(t.value);
    events_.push_back(std::move(e));
  }
  // "A" ends with AUT; any other function ends with VAL.
  if (request.function != "S")
    events_.push_back(event(InputEvent::Kind::Command, request.function == "A" ? "AUT" : "VAL"));
}

std::optional<InputEvent> OfsRequestSource::next() {
  // The authorisation number is set in R.VERSION once, on the first call, before any event goes
  // out.
  if (next_ == 0 && !authNo_.empty()) commons().R_VERSION(kVersionNoOfAuth) = mv::Var(authNo_);
  if (next_ >= events_.size()) return std::nullopt;
  // Returns copies in order; once all are given, each call yields nullopt.
  return events_[next_++];
}

}  // namespace host
