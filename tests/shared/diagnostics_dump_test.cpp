// NUV.DDUMP: time-stamped lines in NUV.DIAGS, the caller's values untouched.
#include <filesystem>

#include "mv/clock.h"
#include "shared_fixture.h"

namespace {

using sharedtest::marks;

class DiagnosticsDumpTest : public sharedtest::RoutineTest {
 protected:
  void SetUp() override {
    RoutineTest::SetUp();
    mv::useFixedClock(20000, 3723);  // 03 OCT 2022 01:02:03
  }
  mv::Var diag(const std::string& id) {
    mv::File f;
    mv::Var rec;
    if (mv::openFile("NUV.DIAGS", f).ok()) (void)f.read(mv::Var(id), rec);  // none yet reads as ""
    return rec;
  }
  void who(const char* op, const char* app, const char* id) {
    H->OPERATOR = mv::Var(op);
    H->APPLICATION = mv::Var(app);
    H->ID_NEW = mv::Var(id);
  }
};

TEST_F(DiagnosticsDumpTest, NamesTheRecordByOperatorApplicationAndRecord) {
  struct Case {
    const char *op, *app, *id;
    const char* record;
  };
  const Case cases[] = {
      {"OPR1", "BUILD.CONTROL", "123", "OPR1__BUILD.CONTROL_123"},
      {"", "", "", "___"},
      // OPERATOR and ID.NEW go in when true, APPLICATION when not empty
      {"0", "0", "0", "__0_"},
  };
  for (const Case& c : cases) {
    who(c.op, c.app, c.id);
    mv::Var data("hello");
    call("NUV.DDUMP", {&data});
    EXPECT_EQ(diag(c.record).str(), "AT 03 OCT 2022 01:02:03 : NUV.DDUMP : hello") << c.record;
  }
  // Never assigned counts as empty.
  mv::resetAllCommons();
  H = &host::commons();
  mv::Var data("again");
  call("NUV.DDUMP", {&data});
  EXPECT_EQ(diag("___").extract(2).str(), "AT 03 OCT 2022 01:02:03 : NUV.DDUMP : again");
}

TEST_F(DiagnosticsDumpTest, AppendsOneFieldPerDumpAndLeavesTheCallersValues) {
  who("OPR1", "APP", "7");
  H->COMI = mv::Var("comi");
  H->ETEXT = marks("EB-X^p");
  H->E = mv::Var("e");
  mv::Var first("first"), second("second");
  call("NUV.DDUMP", {&first});
  call("NUV.DDUMP", {&second});
  const mv::Var rec = diag("OPR1__APP_7");
  EXPECT_EQ(rec.dcount(std::string(1, mv::kFieldMark)), 2);
  EXPECT_EQ(rec.extract(1).str(), "AT 03 OCT 2022 01:02:03 : NUV.DDUMP : first");
  EXPECT_EQ(rec.extract(2).str(), "AT 03 OCT 2022 01:02:03 : NUV.DDUMP : second");
  EXPECT_EQ(first.str(), "first");
  EXPECT_EQ(H->COMI.str(), "comi");
  EXPECT_EQ(H->ETEXT, marks("EB-X^p"));
  EXPECT_EQ(H->E.str(), "e");
}

// The root has NUV.DIAGS; a site may remove it.
TEST_F(DiagnosticsDumpTest, AMissingFileIsPrintedAndNothingElseHappens) {
  std::filesystem::remove_all(acct() + "/NUV.DIAGS");
  H->COMI = mv::Var("comi");
  H->ETEXT = mv::Var("kept");
  mv::Var data("x");
  call("NUV.DDUMP", {&data});
  EXPECT_NE(term->transcript().find("UNABLE TO OPEN NUV.DIAGS\n"), std::string::npos);
  EXPECT_EQ(H->COMI.str(), "comi");
  EXPECT_EQ(H->ETEXT.str(), "kept");
  EXPECT_EQ(data.str(), "x");
}

// ID.NEW is outside data: an id that would leave the directory is refused by
// the file, reported, and writes nothing anywhere.
TEST_F(DiagnosticsDumpTest, ARecordIdThatWouldLeaveTheFileIsReportedNotWritten) {
  const auto before = disk();
  who("OPR1", "APP", "../../escaped");
  mv::Var data("x");
  call("NUV.DDUMP", {&data});
  EXPECT_NE(term->transcript().find("UNABLE TO DUMP TO NUV.DIAGS/OPR1__APP_../../escaped\n"),
            std::string::npos);
  EXPECT_EQ(disk(), before);
}

}  // namespace
