// The request as the template's input source, and the watch on writes.
#include <algorithm>

#include "host/commons.h"
#include "mv/files.h"
#include "ofs_internal.h"

namespace host {
namespace {

InputEvent event(InputEvent::Kind kind, std::string value) {
  InputEvent e;
  e.kind = kind;
  e.value = mv::Var(std::move(value));
  return e;
}

std::vector<WriteWatch*>& watches() {
  static std::vector<WriteWatch*> w;
  return w;
}

void noteChange(std::string_view path, std::string_view id) {
  for (WriteWatch* w : watches()) w->note(path, id);
}

}  // namespace

OfsRequestSource::OfsRequestSource(const OfsRequest& request, bool validate)
    : validate_(validate) {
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
  commandAt_ = events_.size();
  if (request.function != "S")
    events_.push_back(event(InputEvent::Kind::Command, request.function == "A" ? "AUT" : "VAL"));
}

std::optional<InputEvent> OfsRequestSource::next() {
  Commons& H = commons();
  if (next_ >= 2 && !idSettled_) {
    idSettled_ = true;
    settledId_ = H.ID_NEW;
  }
  if (next_ == commandAt_ && !reachedCommand_) {
    reachedCommand_ = true;
    recordAtCommand_ = H.R_NEW.build();
  }
  if (next_ >= events_.size()) {
    if (commandTaken_ && !askedAfterCommand_) {
      askedAfterCommand_ = true;
      messageAfterCommand_ = H.MESSAGE;
    }
    return std::nullopt;
  }
  if (next_ == commandAt_) commandTaken_ = true;
  return events_[next_++];
}

WriteWatch::WriteWatch() {
  static const bool observing = (mv::addChangeObserver(&noteChange), true);
  (void)observing;
  watches().push_back(this);
}

WriteWatch::~WriteWatch() {
  auto& w = watches();
  w.erase(std::remove(w.begin(), w.end(), this), w.end());
}

void WriteWatch::note(std::string_view path, std::string_view id) {
  changes_.emplace_back(std::string(path), std::string(id));
}

bool WriteWatch::touched(const std::string& path, const std::string& id) const {
  for (const auto& [p, i] : changes_)
    if (p == path && (i == id || i.empty())) return true;  // "" : the file was cleared
  return false;
}

}  // namespace host
