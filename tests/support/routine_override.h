// Puts a stand-in in place of a routine name for the life of the object, so
// a test can run code that calls a routine which is built elsewhere (or not
// yet), or watch what a real routine is handed. Nested overrides of one name
// stack: the innermost wins and the outer one is back when it ends.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mv/calls.h"

namespace testsupport {

class RoutineOverride {
 public:
  // The body sees the arguments as the routine would (args[0] is a
  // function's result slot). argc is the count the name is called with,
  // a function's result slot included; kUnknownArgc accepts any count.
  using Body = std::function<void(mv::Var** args, int argc)>;

  RoutineOverride(std::string name, Body body, int argc = mv::RoutineInfo::kUnknownArgc,
                  bool isFunction = false)
      : entry_(std::make_shared<Entry>()) {
    entry_->body = std::move(body);
    entry_->info = {std::move(name), argc, isFunction, &trampoline};
    stack()[entry_->info.name].push_back(entry_.get());
    mv::detail::setOverrideLookup(&lookup);
  }
  ~RoutineOverride() {
    auto& all = stack();
    auto it = all.find(entry_->info.name);
    if (it != all.end()) {
      std::erase(it->second, entry_.get());
      if (it->second.empty()) all.erase(it);
    }
    if (all.empty()) mv::detail::setOverrideLookup(nullptr);
  }
  RoutineOverride(const RoutineOverride&) = delete;
  RoutineOverride& operator=(const RoutineOverride&) = delete;

  // How often the stand-in ran.
  int calls() const { return entry_->calls; }

 private:
  struct Entry {
    mv::RoutineInfo info;
    Body body;
    int calls = 0;
  };

  static std::map<std::string, std::vector<Entry*>, std::less<>>& stack() {
    static std::map<std::string, std::vector<Entry*>, std::less<>> s;
    return s;
  }
  static const mv::RoutineInfo* lookup(std::string_view name) {
    auto it = stack().find(name);
    return it == stack().end() || it->second.empty() ? nullptr : &it->second.back()->info;
  }
  // The registry calls plain function pointers: find the running stand-in
  // by the name on top of the call stack.
  static void trampoline(mv::Var** args, int argc) {
    auto it = stack().find(mv::currentRoutine());
    if (it == stack().end() || it->second.empty()) return;
    Entry* e = it->second.back();
    ++e->calls;
    e->body(args, argc);
  }

  std::shared_ptr<Entry> entry_;
};

}  // namespace testsupport
