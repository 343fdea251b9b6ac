// EB.OAF.CHECK.RECORD: the definition that authorises what an upgrade left
// unauthorised. The release engine's BCON.CREATE.VERSION is stood in for.
#include <string>
#include <vector>

#include "automation_fixture.h"
#include "host/apps.h"
#include "mv/files.h"
#include "routine_override.h"

namespace {

using autotest::marks;
using autotest::readable;
using testsupport::RoutineOverride;

// Fixture for EB.OAF.CHECK.RECORD run against release R24 in input mode, with R_NEW laid out as
// the EB.OFS.AUTO.FUNCTION record that the hook fills.
class UpgradeTest : public autotest::AutomationTest {
 protected:
  void SetUp() override {
    autotest::AutomationTest::SetUp();
    // The hook fills R_NEW by field number, so this application's layout is loaded before any test
    // reads fields 1 to 29.
    host::loadLayout(H(), host::layoutOf(*host::hostApplication("EB.OFS.AUTO.FUNCTION")));
    H().R_NEW.clear();
    H().V_FUNCTION = mv::Var("I");
    H().ID_NEW = mv::Var("R24");  // the release in F.SPF SYSTEM
    // A program of type "W" for the input layout.
    write("F.PGM.FILE", "WQ.PARAMS", marks("W^SITE PARAMETERS"));
    // Together with the type W program above, WQ.PARAMS is the file that the first test expects to
    // get no NAU, a selection without RECORD.STATUS, and function I.
    write("F.FILE.CONTROL", "WQ.PARAMS", marks("SITE PARAMETERS^^^^^INT"));
  }
  static void savedList(const std::string& id, const std::string& items) {
    mv::File lists;
    ASSERT_TRUE(mv::openFile("&SAVEDLISTS&", lists).ok());
    ASSERT_TRUE(lists.write(mv::Var(id), marks(items)).ok());
  }
  // Runs the hook; the versions asked about and created, in order.
  std::vector<std::string> build(const std::string& existing = "") {
    std::vector<std::string> calls;
    // Each call is logged as "<a[1]> <a[0]> <a[3]>": the query or create flag, the version name
    // and the application.
    RoutineOverride versions("BCON.CREATE.VERSION", [&](mv::Var** a, int) {
      calls.push_back(a[1]->str() + " " + a[0]->str() + " " + a[3]->str());
      // A query ("N") is answered Y when the version name occurs anywhere in `existing`, by
      // substring; other calls are only logged. With the default empty string, every query answers
      // N.
      if (a[1]->str() == "N") *a[2] = mv::Var(existing.find(a[0]->str()) != std::string::npos ? "Y" : "N");
    });
    call("EB.OAF.CHECK.RECORD");
    return calls;
  }
  // Field n of the built record, with its marks shown as ^ ] \.
  std::string f(long n) { return readable(H().R_NEW(n)); }
};

TEST_F(UpgradeTest, OneLinePerUpgradeFileAcceptedFirst) {
  // F.HOST.TEST and HOST.TEST name one file, and F.EB.ERROR, VOC, CONVERSION.DETAILS and the empty
  // entry are expected to be left out.
  savedList("REL.R24.DATA",
            "F.HOST.TEST>1^HOST.TEST>2]F.EB.ERROR>X\\VOC>Y^NOSUCH>1^CONVERSION.DETAILS>Z^^WQ.PARAMS>P1^CUSTOMER>C1");
  // CUSTOMER,NUV already exists, so it is only queried and never created, while the other three
  // each get an N call and then a Y call.
  const std::vector<std::string> calls = build("CUSTOMER,NUV");
  EXPECT_EQ(f(1), "Definitions for Upgrade R24");
  EXPECT_EQ(f(2), "HOST.TEST,NUV]WQ.PARAMS,NUV]CUSTOMER,NUV]NOSUCH,NUV");
  EXPECT_EQ(f(3), "NAU]]NAU]NAU");
  EXPECT_EQ(f(4),
            "WITH RECORD.STATUS EQ \"INAU\" AND\\INPUTTER EQ \"1_R24\"]"
            " WITH INPUTTER EQ \"1_R24\"]"
            "WITH RECORD.STATUS EQ \"INAU\" AND\\INPUTTER EQ \"1_R24\"]"
            "WITH RECORD.STATUS EQ \"INAU\" AND\\INPUTTER EQ \"1_R24\"");
  // INT files run here; others everywhere; a file without FILE.CONTROL has no spec.
  EXPECT_EQ(f(5), "GB0010001]GB0010001]ALL]");
  EXPECT_EQ(f(7), "PROCESS]PROCESS]PROCESS]PROCESS");
  // Only the type W entry gets function I; the other three get A.
  EXPECT_EQ(f(8), "A]I]A]A");
  EXPECT_EQ(f(20), "INPUTTER");
  EXPECT_EQ(f(21), "YES");
  EXPECT_EQ(f(22), "OFS.AUTO.FUNCTION");
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "N HOST.TEST,NUV OFS.AUTO.FUNCTION", "Y HOST.TEST,NUV OFS.AUTO.FUNCTION",
                       "N WQ.PARAMS,NUV OFS.AUTO.FUNCTION", "Y WQ.PARAMS,NUV OFS.AUTO.FUNCTION",
                       "N CUSTOMER,NUV OFS.AUTO.FUNCTION",
                       "N NOSUCH,NUV OFS.AUTO.FUNCTION", "Y NOSUCH,NUV OFS.AUTO.FUNCTION"}));
}

TEST_F(UpgradeTest, ListOfAServicePackWhenTheReleaseHasNone) {
  savedList("REL.R24.SP1.DATA", "HOST.TEST>1");
  build("HOST.TEST,NUV");
  EXPECT_EQ(f(1), "Definitions for Upgrade R24.SP1");
  EXPECT_EQ(f(4), "WITH RECORD.STATUS EQ \"INAU\" AND\\INPUTTER EQ \"1_R24.SP1\"");
}

// Each case breaks one condition: the release id, the input function, or an empty field 1 or 29.
// Any of them leaves R_NEW and E untouched and makes no version calls.
TEST_F(UpgradeTest, NothingBuiltWhen) {
  savedList("REL.R24.DATA", "HOST.TEST>1");
  struct Case {
    const char* what;
    const char* function;
    const char* id;
    long filled;  // a field already filled
  } cases[] = {
      {"another id", "I", "R23", 0},
      {"function S", "S", "R24", 0},
      {"a description", "I", "R24", 1},
      {"field 29", "I", "R24", 29},
  };
  for (const Case& c : cases) {
    H().R_NEW.clear();
    H().V_FUNCTION = mv::Var(c.function);
    H().ID_NEW = mv::Var(c.id);
    // A filled value of 0 marks the cases that leave every field empty.
    if (c.filled) H().R_NEW(c.filled) = mv::Var("KEEP");
    EXPECT_TRUE(build().empty()) << c.what;
    EXPECT_TRUE(H().R_NEW(2).empty()) << c.what;
    EXPECT_TRUE(H().E.empty()) << c.what;
  }
  // No list for the release at all: nothing either.
  H().R_NEW.clear();
  // The release id matches and the record is empty; the R24 list is deleted, and this test wrote
  // no SP1 list.
  H().V_FUNCTION = mv::Var("C");
  H().ID_NEW = mv::Var("R24");
  mv::File lists;
  ASSERT_TRUE(mv::openFile("&SAVEDLISTS&", lists).ok());
  ASSERT_TRUE(lists.remove(mv::Var("REL.R24.DATA")).ok());
  EXPECT_TRUE(build().empty());
  EXPECT_TRUE(H().R_NEW(1).empty());
}

// VOC and F.EB.ERROR are both dropped, leaving no file line: the description in field 1 is still
// written, but fields 2, 20, 21 and 22 stay empty.
TEST_F(UpgradeTest, ListWithoutUsableFilesSetsOnlyTheDescription) {
  savedList("REL.R24.DATA", "VOC>A^F.EB.ERROR>B");
  build();
  EXPECT_EQ(f(1), "Definitions for Upgrade R24");
  for (long n : {2, 20, 21, 22}) EXPECT_TRUE(H().R_NEW(n).empty()) << n;
}

}  // namespace
