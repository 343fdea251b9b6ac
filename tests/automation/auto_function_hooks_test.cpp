// The hooks of EB.OFS.AUTO.FUNCTION: field rules, commit checks, and the
// online run after a second user authorised the definition.
#include <sqlite3.h>

#include <string>
#include <vector>

#include "automation_fixture.h"
#include "host/apps.h"
#include "host/ofs.h"
#include "host/prompts.h"
#include "mv/unwind.h"
#include "routine_override.h"
#include "shared/nuvantis_common.h"

namespace {

using autotest::marks;
using autotest::readable;
using testsupport::RoutineOverride;

// The definitions file, read back to see what the hooks and the run wrote.
constexpr char kDefinitions[] = "F.EB.OFS.AUTO.FUNCTION";

class HooksTest : public autotest::AutomationTest {
 protected:
  void SetUp() override {
    // The real application's layout is loaded and R_NEW emptied, so each test builds only the
    // fields it names.
    autotest::AutomationTest::SetUp();
    host::loadLayout(H(), host::layoutOf(*host::hostApplication("EB.OFS.AUTO.FUNCTION")));
    H().R_NEW.clear();
  }
  void TearDown() override {
    // The process mode is reset here so a test that ends mid-run cannot leave "ONLINE" for the
    // next test.
    nuv::OAF_PROCESS_MODE() = mv::Var("");
    autotest::AutomationTest::TearDown();
  }
  // The field check of one entry; E afterwards.
  std::string check(long af, const std::string& comi, long av = 1, long as = 1) {
    H().AF = mv::Var(af);
    H().AV = mv::Var(av);
    H().AS = mv::Var(as);
    H().COMI = mv::Var(comi);
    call("EB.OAF.CHECK.FIELDS");
    EXPECT_EQ(H().COMI.str(), comi) << "the entry comes back as it went in";
    return readable(H().E);
  }
};

TEST_F(HooksTest, FieldRules) {
  H().R_NEW(2) = marks("HOST.TEST]CUSTOMER");
  H().R_NEW(8) = marks("I]I");
  struct Case {
    long af;
    const char* comi;
    long av;
    const char* error;  // "*": any non-empty error
  } cases[] = {
      {2, "HOST.TEST,", 1, "EB-OAF.COMMA.VERSION.NOT.ALLOWED"},
      {2, "HOST.TEST", 1, ""},
      {2, "HOST.TEST,V1", 1, ""},
      {3, "NAU", 1, ""},          // F.HOST.TEST$NAU
      {3, "", 1, ""},             // F.HOST.TEST
      {3, "NOSUCH", 1, "*"},      // OPF's text
      {5, "ALL", 1, ""},
      {5, "GB0010002", 1, ""},
      {5, "XX9999999", 1, "*"},   // IN2COM's text
      {9, "NAME", 1, ""},
      {9, "NAME-2-1", 1, ""},
      {9, "4", 1, ""},            // a field number stands for itself
      {9, "NOSUCH", 1, "EB-INVALID.FIELD"},
      {9, "MNEMONIC", 2, ""},     // line 2 is CUSTOMER's
      {9, "MNEMONIC", 1, "EB-INVALID.FIELD"},
      {9, "CUS.ID.IN.MIDAS", 2, ""},  // a local reference field of CUSTOMER
      {9, "CUS.ID.IN.MIDAS", 1, "EB-INVALID.FIELD"},
      {14, "A,B", 1, ""},
      {14, "\"A,B", 1, "EB-OAF.VALUE.NOT.WRITABLE"},
      {20, "INPUTTER", 1, ""},
      {20, "AUTHORISER", 1, "EB-OAF.USER.NOT.ALLOWED"},
  };
  for (const Case& c : cases) {
    const std::string e = check(c.af, c.comi, c.av);
    // "*" marks texts produced by host routines, where only their presence is asserted.
    if (std::string(c.error) == "*") EXPECT_FALSE(e.empty()) << c.af << " " << c.comi;
    else EXPECT_EQ(e, c.error) << c.af << " " << c.comi;
  }
  // Fields 9 to 14 take input only on a line whose function is "I".
  H().R_NEW(8) = marks("A]I");
  for (long af = 9; af <= 14; ++af) EXPECT_EQ(check(af, "NAME"), "EB-NUV.INPUT.NOT.ALLOWED.FOR.FUNC^A") << af;
  // An empty entry is not refused, even on a line that takes no input.
  EXPECT_EQ(check(9, ""), "");
}

TEST_F(HooksTest, OfsUserMayBeAUserTheSourceActsFor) {
  mv::Var source = read("F.OFS.SOURCE", "OFS.AUTO.FUNCTION");
  // Attribute 20 of the source record now names AUTHORISER. That user is accepted as the OFS user
  // while NORIGHTS still is not.
  source.replace(20, mv::Var("AUTHORISER"));
  write("F.OFS.SOURCE", "OFS.AUTO.FUNCTION", source);
  H().R_NEW(22) = mv::Var("OFS.AUTO.FUNCTION");
  EXPECT_EQ(check(20, "AUTHORISER"), "");
  EXPECT_EQ(check(20, "NORIGHTS"), "EB-OAF.USER.NOT.ALLOWED");
}

TEST_F(HooksTest, SelCompanyAllIsNotACompanyCheck) {
  // IN2COM is replaced by a counting no-op, so the test sees only whether the company check was
  // called.
  RoutineOverride in2com("IN2COM", [](mv::Var**, int) {});
  check(5, "ALL");
  EXPECT_EQ(in2com.calls(), 0);
  check(5, "GB0010001");
  EXPECT_EQ(in2com.calls(), 1);
}

TEST_F(HooksTest, RunNowOpensAndClosesTheSourceField) {
  H().R_NEW(21) = mv::Var("YES");
  H().R_NEW(22) = mv::Var("OFS.AUTO.FUNCTION");
  EXPECT_EQ(check(22, "OFS.AUTO.FUNCTION"), "");
  // A source of the wrong type and an unknown source give the same error.
  EXPECT_EQ(check(22, "BROWSER"), "EB-WQ.OFS.SOURCE.TYPE.MUST.BE^ORVANE");
  EXPECT_EQ(check(22, "NO.SUCH.SOURCE"), "EB-WQ.OFS.SOURCE.TYPE.MUST.BE^ORVANE");
  EXPECT_EQ(check(22, ""), "EB-INPUT.MISSING");

  host::clearUiEvents();
  // Answering NO empties the source, closes field 22 to input and redraws exactly field 22 once.
  EXPECT_EQ(check(21, "NO"), "");
  EXPECT_TRUE(H().R_NEW(22).empty());
  EXPECT_EQ(H().T(22).extract(3).str(), "NOINPUT");
  const auto refreshed = host::uiEvents("REFRESH.FIELD");
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(readable(refreshed[0].args[0]), "22");
  // With RUN.NOW no longer YES, any entry into the closed source field is refused.
  H().R_NEW(21) = mv::Var("NO");
  EXPECT_EQ(check(22, "OFS.AUTO.FUNCTION"), "EB-INP.NOT.ALLOWED");

  EXPECT_EQ(check(21, "YES"), "");
  EXPECT_TRUE(H().T(22).extract(3).empty());
}

TEST_F(HooksTest, CrossValidationReportsEveryFailingPosition) {
  H().R_NEW(2) = marks("HOST.TEST,]HOST.TEST");
  H().R_NEW(8) = marks("A]I");
  H().R_NEW(9) = marks("NAME]NAME\\NOSUCH");
  H().R_NEW(21) = mv::Var("YES");
  std::vector<std::string> stored;
  RoutineOverride store("STORE.END.ERROR", [&](mv::Var**, int) {
    stored.push_back(std::to_string(H().AF.toInt()) + "." + H().AV.str() + "." + H().AS.str() + " " +
                     readable(H().ETEXT));
  });
  call("EB.OAF.CROSSVAL");
  // The order follows the walk: field, then value, then sub-value. Field 2 is multi-valued only
  // and field 22 single-valued, hence their empty AS and AV.
  EXPECT_EQ(stored, (std::vector<std::string>{
                        "2.1. EB-OAF.COMMA.VERSION.NOT.ALLOWED",
                        "9.1.1 EB-NUV.INPUT.NOT.ALLOWED.FOR.FUNC^A",
                        "9.2.2 EB-INVALID.FIELD",
                        "22.. EB-INPUT.MISSING",
                    }));
}

TEST_F(HooksTest, OverrideAnsweredNoIsAnError) {
  H().R_NEW(21) = mv::Var("YES");
  std::vector<std::string> stored;
  RoutineOverride store("STORE.END.ERROR", [&](mv::Var**, int) { stored.push_back(H().ETEXT.str()); });
  // The type-ahead answers the override question with NO, which is stored as an end error.
  H().INPUT_BUFFER = mv::Var("NO");
  call("EB.OAF.OVERRIDE");
  EXPECT_EQ(stored, (std::vector<std::string>{"NO REPLIED TO OVERRIDE"}));
  H().R_NEW(21) = mv::Var("");
  H().INPUT_BUFFER = mv::Var("NO");
  call("EB.OAF.OVERRIDE");
  // With RUN.NOW empty the question is never asked, so the type-ahead NO is not read and nothing
  // more is stored.
  EXPECT_EQ(stored.size(), 1u) << "no run asked, no question";
}

TEST_F(HooksTest, AfterAuthorisationModeIsClearedEvenWhenTheRunFails) {
  H().ID_NEW = mv::Var("DEF1");
  H().R_NEW(21) = mv::Var("YES");
  H().R_NEW(22) = mv::Var("OFS.AUTO.FUNCTION");
  std::string modeInside;
  RoutineOverride manager("OFS.AUTO.FUNCTION.MANAGER", [&](mv::Var**, int) {
    modeInside = nuv::OAF_PROCESS_MODE().str();
    // The run fails through a fatal error, which unwinds out of the after-write hook.
    host::fatalError("OFS.AUTO.FUNCTION.MANAGER", "RUN FAILED");
  });
  EXPECT_THROW(call("EB.OAF.AFTER.AUTH.WRITE"), mv::Unwind);
  EXPECT_EQ(modeInside, "ONLINE");
  EXPECT_EQ(nuv::OAF_PROCESS_MODE().str(), "");
  // The definition is written with RUN.NOW cleared before the manager is called, so a failed run
  // does not stay armed.
  EXPECT_TRUE(read(kDefinitions, "DEF1").extract(21).empty()) << "written without RUN.NOW before the run";
}

TEST_F(HooksTest, AfterAuthorisationWriteFailureEndsTheRun) {
  H().ID_NEW = mv::Var("DEF1");
  H().R_NEW(21) = mv::Var("YES");
  H().R_NEW(22) = mv::Var("OFS.AUTO.FUNCTION");
  mv::File f;
  ASSERT_TRUE(host::openHostFile(kDefinitions, f).ok());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(f.path().c_str(), &db), SQLITE_OK);
  // The trigger makes every insert into the file's records table fail, so the hook's write of the
  // definition cannot succeed.
  ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER no_write BEFORE INSERT ON records BEGIN SELECT RAISE(ABORT, 'x'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  RoutineOverride manager("OFS.AUTO.FUNCTION.MANAGER", [](mv::Var**, int) {});
  EXPECT_THROW(call("EB.OAF.AFTER.AUTH.WRITE"), mv::Unwind);
  EXPECT_EQ(H().TEXT.str(), "UNABLE TO WRITE - F.EB.OFS.AUTO.FUNCTION - DEF1");
  // A failed write stops the hook before the manager and still resets the mode.
  EXPECT_EQ(manager.calls(), 0);
  EXPECT_EQ(nuv::OAF_PROCESS_MODE().str(), "");
}

// Through the OFS manager, as operators use it.
class DefinitionRunTest : public autotest::AutomationTest {
 protected:
  std::string send(const std::string& request) {
    // Requests go in as an outside client would send them, with the full OFS reply returned.
    return host::processOfsRequest(host::kOutsideSource, request, host::OfsOrigin::Outside);
  }
  std::string asAuthoriser(const std::string& request) {
    // "APP/FN/ACTION,//,..." -> the second user with his password
    const std::size_t at = request.find(",//,");
    // Fills the empty user and password between ",//," with the second user, for example
    // "APP/A/PROCESS,//,DEF1," gives "APP/A/PROCESS,AUTHORISER/<password>/,DEF1,".
    return request.substr(0, at) + ",AUTHORISER/" + root_.password() + "/," + request.substr(at + 4);
  }
  static std::string definitionInput(const std::string& id, const std::string& runNow) {
    return "EB.OFS.AUTO.FUNCTION/I/PROCESS,//," + id +
           ",APPL.VERSION:1:1=HOST.TEST,OFS.ACTION:1:1=PROCESS,OFS.FUNCTION:1:1=I,"
           "OFS.FIELDS:1:1=NAME,OFS.FIELD.VALUES:1:1=Set by the run,OFS.USER=INPUTTER,RUN.NOW=" +
           runNow + ",OFS.SOURCE.ID=OFS.AUTO.FUNCTION,";
  }
};

TEST_F(DefinitionRunTest, RunsOnceWhenASecondUserAuthorises) {
  write("F.HOST.TEST", "T1", marks("Old name^A"));
  write("F.HOST.TEST", "T2", marks("Old name^B"));
  const std::string input = send(definitionInput("DEF1", "YES"));
  // "/1," in the reply marks an accepted request.
  ASSERT_NE(input.find("/1,"), std::string::npos) << input;
  EXPECT_NE(input.find("OAF.RECORDS.WILL.BE.PROCESSED.NOW"), std::string::npos) << input;

  const std::string auth = send(asAuthoriser("EB.OFS.AUTO.FUNCTION/A/PROCESS,//,DEF1,"));
  ASSERT_NE(auth.find("/1,"), std::string::npos) << auth;
  const mv::Var def = read(kDefinitions, "DEF1");
  EXPECT_TRUE(def.extract(21).empty());
  // Attributes 17 and 18 both hold 2, one per HOST.TEST record written above. The run's input of
  // T1 lands in the unauthorised file.
  EXPECT_EQ(def.extract(17).str(), "2");
  EXPECT_EQ(def.extract(18).str(), "2");
  EXPECT_TRUE(def.extract(19).empty()) << "no reply failed";
  EXPECT_EQ(read("F.HOST.TEST$NAU", "T1").extract(1).str(), "Set by the run");
  EXPECT_EQ(nuv::OAF_PROCESS_MODE().str(), "");
}

TEST_F(DefinitionRunTest, InputterAuthorisingHisOwnDefinitionRunsNothing) {
  write("F.HOST.TEST", "T1", marks("Old name^A"));
  ASSERT_NE(send(definitionInput("DEF2", "YES")).find("/1,"), std::string::npos);
  ASSERT_NE(send("EB.OFS.AUTO.FUNCTION/A/PROCESS,//,DEF2,").find("/1,"), std::string::npos);
  const mv::Var def = read(kDefinitions, "DEF2");
  // Authorised by its own inputter, the definition keeps RUN.NOW YES and records no run.
  EXPECT_EQ(def.extract(21).str(), "YES");
  EXPECT_TRUE(def.extract(17).empty());
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "T1"));
}

TEST_F(DefinitionRunTest, RunNowWithoutSourceIsRefusedAtCommit) {
  const std::string reply = send(
      "EB.OFS.AUTO.FUNCTION/I/PROCESS,//,DEF3,APPL.VERSION:1:1=HOST.TEST,OFS.USER=INPUTTER,RUN.NOW=YES,");
  // "/-1/" marks a refused request, and nothing reaches the unauthorised file.
  EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
  EXPECT_FALSE(exists("F.EB.OFS.AUTO.FUNCTION$NAU", "DEF3"));
}

}  // namespace
