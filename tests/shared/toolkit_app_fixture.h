// A signed-on process in a freshly seeded installation root, for the
// toolkit applications built on the template main: scripted sessions, direct
// calls of their hooks, and the records of their files.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "host/commons.h"
#include "host/fileio.h"
#include "host/prompts.h"
#include "host/session.h"
#include "host/session_script.h"
#include "host/template.h"
#include "mv/calls.h"
#include "mv/commons.h"
#include "mv/files.h"
#include "mv/system.h"
#include "mv/terminal.h"
#include "../host/signed_on_fixture.h"
#include "temp_root.h"
#include "test_helpers.h"

namespace toolkittest {

using testsupport::marks;
using testsupport::readable;

// Sets an environment variable (or unsets it) for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};

class ConfigTest : public testsupport::HostTest {
 protected:
  static void call(const std::string& name, std::initializer_list<mv::Var*> args = {}) {
    mv::call(name, std::vector<mv::Var*>(args));
  }

  // Runs the application's main under a script (host/session_script.h).
  host::ScriptRun run(const std::string& application, const std::string& script,
                      host::RunOptions options = {}) {
    host::ScriptOptions o;
    o.application = application;
    o.run = std::move(options);
    host::ScriptRun r = host::runScript(o, script);
    EXPECT_TRUE(r.status.ok()) << r.status.error;
    EXPECT_TRUE(r.outcome.completed()) << r.outcome.text << " in " << r.outcome.routine;
    return r;
  }

  // Every record id of a file.
  static std::vector<std::string> ids(const std::string& file) {
    mv::File f;
    std::vector<std::string> out;
    if (host::openHostFile(file, f).ok()) {
      EXPECT_TRUE(f.selectIds(out).ok()) << file;
    }
    return out;
  }

  // The steps of a run, as "ROUTINE=MESSAGE".
  static std::vector<std::string> steps(const host::StayReport& r) {
    std::vector<std::string> out;
    for (const host::StepCall& s : r.steps) out.push_back(s.routine + "=" + s.message);
    return out;
  }
  static long stepCount(const host::StayReport& r, const std::string& routine) {
    long n = 0;
    for (const host::StepCall& s : r.steps) n += s.routine == routine;
    return n;
  }
  static bool wroteKind(const host::StayReport& r, host::RecordEvent::Kind kind) {
    for (const host::RecordEvent& e : r.records)
      if (e.kind == kind) return true;
    return false;
  }

};

}  // namespace toolkittest
