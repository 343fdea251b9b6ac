// An OFS request that only validates is a dry run for the applications
// that run something once their record is committed: a mainline job, an
// auto-function's run, a background process. Each request is then
// processed, to show what the validation left undone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "automation_fixture.h"
#include "host/ofs.h"
#include "host/phantom.h"
#include "routine_override.h"
#include "shared/nuvantis_common.h"

namespace {

using autotest::marks;
using autotest::readable;
using mv::Var;
using testsupport::RoutineOverride;

// Each test sends one request with VALIDATE and then the same request with PROCESS; whatever only
// the second one does is what the validation held back.
class ValidateRunsNothing : public autotest::AutomationTest {
 protected:
  // Empties the shared process-mode common before the base teardown, so a value that one test's
  // requests left in it does not carry into the next test.
  void TearDown() override {
    nuv::OAF_PROCESS_MODE() = Var("");
    autotest::AutomationTest::TearDown();
  }
  // Every request enters as one from outside, through the outside source, and the reply comes back
  // as the host wrote it.
  static std::string send(const std::string& request) {
    return host::processOfsRequest(host::kOutsideSource, request, host::OfsOrigin::Outside);
  }
  // "APP/FN/ACTION,//,..." sent as the second user.
  std::string asAuthoriser(const std::string& request) {
    // The request must contain ",//,"; those empty user fields become "AUTHORISER/<password>/", so
    // "EB.OFS.AUTO.FUNCTION/A/VALIDATE,//,DEF1," is sent as
    // "EB.OFS.AUTO.FUNCTION/A/VALIDATE,AUTHORISER/<password>/,DEF1,".
    const std::size_t at = request.find(",//,");
    return send(request.substr(0, at) + ",AUTHORISER/" + root_.password() + "/," + request.substr(at + 4));
  }
  // A reply counts as accepted when it holds "/1,", as in "GB0010001/M/1,"; a refusal reads
  // "/-1/NO," instead.
  static bool accepted(const std::string& reply) { return reply.find("/1,") != std::string::npos; }
};

TEST_F(ValidateRunsNothing, AMainlineJob) {
  int runs = 0;
  // The job's routine is replaced by a counter, so a run shows up only as a change in runs.
  RoutineOverride job("SITE.JOB", [&](Var**, int) { ++runs; }, 0);
  Var rec("A JOB");
  rec.replace(13, Var("GB0010001"));
  rec.replace(19, Var("NO"));
  write("F.MAINLINE.CONTROL", "SITE.JOB", rec);

  const std::string validated = send("MAINLINE.CONTROL/V/VALIDATE,//,SITE.JOB,");
  EXPECT_TRUE(accepted(validated)) << validated;
  EXPECT_EQ(runs, 0);
  // The whole record, compared in readable form, must be exactly as written: validation changed no
  // field.
  EXPECT_EQ(readable(read("F.MAINLINE.CONTROL", "SITE.JOB")), readable(rec));

  const std::string processed = send("MAINLINE.CONTROL/V/PROCESS,//,SITE.JOB,");
  EXPECT_TRUE(accepted(processed)) << processed;
  // Only PROCESS runs the job, exactly once, and it leaves field 30 filled, which the whole-record
  // comparison above showed VALIDATE did not.
  EXPECT_EQ(runs, 1);
  EXPECT_NE(read("F.MAINLINE.CONTROL", "SITE.JOB").extract(30).str(), "");
}

TEST_F(ValidateRunsNothing, AnAutoFunctionAuthorisedWithRunNow) {
  write("F.HOST.TEST", "T1", marks("Old name^A"));
  const std::string input = send(
      "EB.OFS.AUTO.FUNCTION/I/PROCESS,//,DEF1,APPL.VERSION:1:1=HOST.TEST,OFS.ACTION:1:1=PROCESS,"
      "OFS.FUNCTION:1:1=I,OFS.FIELDS:1:1=NAME,OFS.FIELD.VALUES:1:1=Set by the run,OFS.USER=INPUTTER,"
      "RUN.NOW=YES,OFS.SOURCE.ID=OFS.AUTO.FUNCTION,");
  // ASSERT, because the authorisations below need this unauthorised DEF1 to exist.
  ASSERT_TRUE(accepted(input)) << input;

  const std::string validated = asAuthoriser("EB.OFS.AUTO.FUNCTION/A/VALIDATE,//,DEF1,");
  EXPECT_TRUE(accepted(validated)) << validated;
  // Validating the authorisation does not run the stored request, which would have put T1 in
  // HOST.TEST$NAU, and it does not move DEF1 to the live file; DEF1 still holds YES in field 21.
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "T1"));
  EXPECT_FALSE(exists("F.EB.OFS.AUTO.FUNCTION", "DEF1"));
  EXPECT_EQ(read("F.EB.OFS.AUTO.FUNCTION$NAU", "DEF1").extract(21).str(), "YES");

  const std::string processed = asAuthoriser("EB.OFS.AUTO.FUNCTION/A/PROCESS,//,DEF1,");
  EXPECT_TRUE(accepted(processed)) << processed;
  // Processing the authorisation runs the stored request: its input of NAME leaves an unauthorised
  // T1 holding the new text.
  EXPECT_EQ(read("F.HOST.TEST$NAU", "T1").extract(1).str(), "Set by the run");
}

TEST_F(ValidateRunsNothing, ABackgroundProcess) {
  int runs = 0;
  RoutineOverride service("TEST.SERVICE", [&](Var**, int) { ++runs; });
  // Without the shell to start it, a start that is tried says so on the record.
  std::filesystem::remove(root_.root() + "/bin/kesh");
  const Var rec = marks("SERVICE^CLOSED^^^5^TEST.SERVICE");
  write("F.EB.PHANTOM", "SVC", rec);

  const std::string validated = send("EB.PHANTOM/V/VALIDATE,//,SVC,");
  EXPECT_TRUE(accepted(validated)) << validated;
  EXPECT_EQ(readable(read("F.EB.PHANTOM", "SVC")), readable(rec));
  const std::string grants = root_.acct() + "/.nuv/private/grants";
  // Validation grants no sign-on: the grants file is either absent or empty.
  EXPECT_TRUE(!std::filesystem::exists(grants) || std::filesystem::is_empty(grants)) << "no sign-on granted";

  const std::string processed = send("EB.PHANTOM/V/PROCESS,//,SVC,");
  EXPECT_TRUE(accepted(processed)) << processed;
  const std::string text = read("F.EB.PHANTOM", "SVC").extract(host::kPhantomStatusText).str();
  // rfind from position 0 tests for a prefix, so the status text must begin with "NOT STARTED - ".
  EXPECT_EQ(text.rfind("NOT STARTED - ", 0), 0u) << text;
  EXPECT_EQ(runs, 0) << "the routine runs only in the background process";
}

}  // namespace
