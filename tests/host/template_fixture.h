// A signed-on process for the template's tests: scripted runs of the example
// application HOST.TEST, whose hooks a test sets as C++ functions, and direct
// access to the application's files.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "host/apps.h"
#include "host/fileio.h"
#include "host/session_script.h"
#include "host/template.h"
#include "mv/files.h"
#include "signed_on_fixture.h"

namespace templatetest {

using Hook = std::function<void(host::Commons&)>;
// The hooks of HOST.TEST, one per hook point; empty ones do nothing.
std::array<Hook, host::kHookPoints>& hooks();
inline Hook& hook(host::HookPoint p) { return hooks()[static_cast<std::size_t>(p)]; }

// What routines of the test binary saw, for assertions.
struct Seen {
  std::string loopInnerLength;  // EB.GET.OBJECT.LENGTH asked from inside a layout
};
Seen& seen();

// HOST.TEST positions.
inline constexpr long kName = 1, kCategory = 2, kItem = 3, kLineKey = 4, kLineValue = 5,
                      kCompany = 6, kStartDate = 7, kRemark = 8;
inline constexpr long kStatus = 10, kCurrNo = 11, kInputter = 12, kDateTime = 13, kAuthoriser = 14,
                      kCoCode = 15, kDeptCode = 16;

class TemplateTest : public testsupport::HostTest {
 protected:
  void SetUp() override {
    testsupport::HostTest::SetUp();
    hooks() = {};
    seen() = {};
  }
  void TearDown() override {
    hooks() = {};
    testsupport::HostTest::TearDown();
  }

  host::ScriptRun run(const std::string& script, host::RunOptions options = {},
                      const std::string& application = "HOST.TEST") {
    host::ScriptOptions o;
    o.application = application;
    o.run = std::move(options);
    host::ScriptRun r = host::runScript(o, script);
    EXPECT_TRUE(r.status.ok()) << r.status.error;
    EXPECT_TRUE(r.outcome.completed()) << r.outcome.text;
    return r;
  }

  // The same without the session driver around it (which ends every lock
  // of the process when the run ends), for tests of what the steps release.
  host::StayReport direct(const std::string& script, host::RunOptions options = {},
                          const std::string& application = "HOST.TEST") {
    std::vector<host::InputEvent> events;
    host::Status s = host::parseScript(script, events);
    EXPECT_TRUE(s.ok()) << s.error;
    host::ScriptInputSource source(std::move(events));
    host::InputSourceScope scope(&source);
    host::StayReport report;
    s = host::runApplication(application, options, &report);
    EXPECT_TRUE(s.ok()) << s.error;
    return report;
  }

  // A version of HOST.TEST with these fields set.
  static void version(const std::string& name, std::initializer_list<std::pair<long, std::string>> fields) {
    mv::Var rec("");
    for (const auto& [f, v] : fields) rec.replace(f, mv::Var(v));
    write("F.VERSION", "HOST.TEST," + name, rec);
  }
  // The steps of a run, as "ROUTINE=MESSAGE".
  static std::vector<std::string> steps(const host::StayReport& r) {
    std::vector<std::string> out;
    for (const host::StepCall& s : r.steps) out.push_back(s.routine + "=" + s.message);
    return out;
  }
};

}  // namespace templatetest
