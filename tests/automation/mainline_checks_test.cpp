// The MAINLINE.CONTROL record: its layout and input rules, the id and record
// steps of its main, the field check and the cross-validation.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "automation/mainline.h"
#include "automation_fixture.h"
#include "routine_override.h"

using autotest::marks;
using autotest::readable;
using mv::Var;

namespace {

// The one prompt an input function demands.
#define PROMPT_ENTRIES "FIELD PROMPT.TYPE.1 INP\nFIELD PROMPT.1.1 File name\n"

class MainlineChecks : public autotest::AutomationTest {
 protected:
  void SetUp() override {
    AutomationTest::SetUp();
    layout("I");
  }
  // The layout in the commons, as the host asks for it; then the function.
  void layout(const char* function) {
    H().V_FUNCTION = Var("GET.THE.MATRIX");
    call("MAINLINE.CONTROL");
    H().V_FUNCTION = Var(function);
    nuv::mainline::APPLY_INPUT_RULES(H());
  }
  // One call of the field check at AF.AV.AS with COMI; the E it leaves.
  std::string check(long af, long av, long as, const std::string& comi) {
    H().AF = Var(af);
    H().AV = Var(av);
    H().AS = Var(as);
    H().COMI = Var(comi);
    call("MAINLINE.CONTROL.CHECK.FIELDS");
    return readable(H().E);
  }
  void prompt(long av, const char* type, const char* allowed, const char* checkFile) {
    H().R_NEW(2).replace(1, av, marks(type));
    H().R_NEW(4).replace(1, av, marks(allowed));
    H().R_NEW(5).replace(1, av, marks(checkFile));
  }
  // A host application whose file was never made.
  static void ghostApplication() {
    write("F.FILE.CONTROL", "GHOST", marks("GHOST FILE^^^^^INT"));
  }
};

TEST_F(MainlineChecks, LayoutAndInputRulesByFunction) {
  host::Commons& h = H();
  EXPECT_EQ(h.V, Var(43));
  // In a background process the main does nothing at all.
  h.V = Var("");
  h.PHNO = Var("1");
  layout("I");
  EXPECT_EQ(h.V, Var(""));
  h.PHNO = Var("");
  layout("I");
  EXPECT_EQ(h.V, Var(43));
  EXPECT_EQ(readable(mv::cat(h.ID_F, "|", h.ID_N, "|", h.ID_T)), "MAINLINE.RTN|35.1.C|A");
  const auto row = [&](std::size_t z) { return readable(mv::cat(h.F(z), "|", h.N(z), "|", h.T(z))); };
  EXPECT_EQ(row(2), "XX<PROMPT.TYPE|4.3.C|^OVE_REM_INP_NONE");
  EXPECT_EQ(row(6), "XX-MV.RESVD.5|35..C|A^^NOINPUT");
  EXPECT_EQ(row(10), "XX-MV.RESVD.1|35..C|A^^NOINPUT");
  EXPECT_EQ(row(11), "XX>USER.REPLY|35..C|ANY^^NOINPUT");  // closed under I
  EXPECT_EQ(row(13), "XX.FOR.COMPANY|11..C|COM");
  EXPECT_EQ(readable(h.T(17).extract(2)),
            "TODAY_LAST.WORKING.DAY_ID.COMPANY_COMPANY.MNE_YYYYMMDD_DD/MM/YYYY_MM/DD/YYYY_DD-MM-YYYY_"
            "YYYY-MM-DD_SYSTEM.TIME:_SYSTEM.TIMES:_SYSTEM.TIME_SYSTEM.TIMES_PORT.NO_@USERNO_@TIME_");
  EXPECT_EQ(row(19), "CLEAR.OUTPUT|3.2.C|^YES_NO");
  EXPECT_EQ(row(20), "RESERVED.10|35..C|A^^NOINPUT");
  EXPECT_EQ(row(29), "RESERVED.1|35..C|A^^NOINPUT");
  EXPECT_EQ(row(32), "XX>XX.OUTPUT|35..C|ANY^^NOINPUT");
  EXPECT_EQ(row(34), "XX.OVERRIDE|35..C|A^^NOINPUT");

  // The function step opens the prompts under input functions and the
  // replies under verify; B is verify on the screen.
  const auto closed = [&] {
    std::string out;
    for (std::size_t z : {2, 3, 4, 5, 11, 14, 15})
      if (h.T(z).extract(3).str() == "NOINPUT") out += std::to_string(z) + " ";
    return out;
  };
  run("MAINLINE.CONTROL", "FUNCTION I\nLEAVE\n");
  EXPECT_EQ(closed(), "11 ");
  run("MAINLINE.CONTROL", "FUNCTION B\nLEAVE\n");
  EXPECT_EQ(closed(), "2 3 4 5 14 15 ");
  EXPECT_EQ(h.V_FUNCTION, Var("V"));
  EXPECT_EQ(h.FILE_TYPE, Var("I"));
}

TEST_F(MainlineChecks, RefusedFunctionsAndIds) {
  const host::ScriptRun r = run("MAINLINE.CONTROL",
                                "FUNCTION A\nFUNCTION I\nID NO.SUCH.RTN-NIGHTLY\nID MAINLINE.DEMO-X\nLEAVE\n");
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[1], "NO.SUCH.RTN - ROUTINE DOES NOT EXIST");
  // The id's suffix names the same routine; its PGM.FILE enrichment shows.
  EXPECT_EQ(H().ID_CHECKFILE, marks("PGM.FILE^5"));
  EXPECT_EQ(H().COMI_ENRI, Var("ASKS A NAME AND A GREETING"));
  EXPECT_EQ(stepCount(r.stay, "RECORD.READ"), 1);
}

TEST_F(MainlineChecks, RecordCheckPresetsAndRefusesNewRecordsUnderVerify) {
  testsupport::RoutineOverride createFiles("CREATE.FILES", [](Var**, int) {}, 0);
  const host::ScriptRun v = run("MAINLINE.CONTROL", "FUNCTION V\nID CREATE.FILES\nLEAVE\n");
  EXPECT_EQ(v.errors, std::vector<std::string>{"CREATE.FILES - CANNOT CREATE NEW RECORD IN VERIFY MODE"});
  EXPECT_FALSE(exists("F.MAINLINE.CONTROL", "CREATE.FILES"));

  run("MAINLINE.CONTROL",
      "FUNCTION I\nID CREATE.FILES\nFIELD 1 Make the files\n" PROMPT_ENTRIES "COMMAND VAL\n"
      "ID MAINLINE.DEMO\n" PROMPT_ENTRIES "COMMAND VAL\nLEAVE\n");
  const Var created = read("F.MAINLINE.CONTROL", "CREATE.FILES");
  EXPECT_EQ(readable(mv::cat(created.extract(14), "|", created.extract(15), "|", created.extract(17), "|",
                             created.extract(19))),
            "&COMO&|CREATE.FILES&&|@USERNO]@TIME|NO");
  // A new record takes the routine's PGM.FILE title as its description.
  const Var demo = read("F.MAINLINE.CONTROL", "MAINLINE.DEMO");
  EXPECT_EQ(readable(mv::cat(demo.extract(1), "|", demo.extract(14), "|", demo.extract(19))),
            "GREETS IN EACH COMPANY||NO");

  // A record with a description keeps what it holds.
  Var own("Own");
  for (const auto& [f, v] : {std::pair{2, "INP"}, {3, "Name"}, {14, "MY.LOG"}, {15, "ID.&"}, {17, "TODAY"}, {19, "YES"}})
    own.replace(f, Var(v));
  write("F.MAINLINE.CONTROL", "CREATE.FILES", own);
  run("MAINLINE.CONTROL", "FUNCTION I\nID CREATE.FILES\nCOMMAND VAL\nLEAVE\n");
  const Var kept = read("F.MAINLINE.CONTROL", "CREATE.FILES");
  EXPECT_EQ(readable(mv::cat(kept.extract(14), "|", kept.extract(15), "|", kept.extract(17), "|", kept.extract(19))),
            "MY.LOG|ID.&|TODAY|YES");
}

TEST_F(MainlineChecks, PromptTypeSetsTheAllowedReplies) {
  EXPECT_EQ(check(2, 1, 0, "OVE"), "");
  EXPECT_EQ(readable(H().R_NEW(4)), "Y\\N");
  EXPECT_EQ(check(2, 2, 0, "REM"), "");
  EXPECT_EQ(readable(H().R_NEW(4)), "Y\\N]Y");
  check(2, 1, 0, "INP");
  EXPECT_EQ(readable(H().R_NEW(4)), "Y\\N]Y");

  prompt(1, "OVE", "", "");
  prompt(2, "REM", "", "");
  prompt(3, "INP", "", "");
  const struct {
    long av;
    const char* comi;
    const char* e;
  } rows[] = {
      {1, "Y", ""}, {1, "X", "CAN ONLY BE EITHER \"Y\" OR \"N\""}, {1, "", ""},
      {2, "N", "CAN ONLY BE \"Y\""}, {3, "ANYTHING", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(check(4, r.av, 1, r.comi), r.e) << r.av << " " << r.comi;
}

TEST_F(MainlineChecks, ReplyTest) {
  ghostApplication();
  write("&SAVEDLISTS&", "KNOWN", Var("x"));
  layout("V");
  prompt(1, "INP", "", "");
  prompt(2, "", "", "");
  prompt(3, "OVE", "Y\\N", "");
  prompt(4, "INP", "", "COMPANY");
  prompt(5, "INP", "", "&SAVEDLISTS&");
  prompt(6, "INP", "", "NO.SUCH.FILE");
  prompt(7, "INP", "", "GHOST");
  const struct {
    long av;
    const char* comi;
    const char* e;
  } rows[] = {
      {1, "", "CANT LEAVE IT BLANK.INSTEAD, ENTER \"SPACE\""},
      {2, "", ""},
      {3, "SPACE", ""},
      {3, "N", ""},
      {3, "MAYBE", "MAYBE - INVALID INPUT"},
      {4, "GB0010002", ""},
      {4, "GB9", "\"GB9\" - NOT A VALID KEY TO \"F.COMPANY\""},
      {5, "KNOWN", ""},
      {5, "UNKNOWN", "UNKNOWN - NOT A VALID KEY TO \"&SAVEDLISTS&\""},
      // A plain check file that does not open lets any reply through.
      {6, "ANY", ""},
      // A host application's file that does not open refuses the reply
      // without ending the transaction.
      {7, "ANY", "\"GHOST\" - NOT A VALID FILE"},
      // The check file of the prompt being answered decides.
      {1, "GB9", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(check(11, r.av, 0, r.comi), r.e) << r.av << " " << r.comi;

  layout("I");
  EXPECT_EQ(check(11, 1, 0, "Y"), "INPUT ALLOWED ONLY IN VERIFY MODE");
  EXPECT_EQ(check(11, 1, 0, ""), "");
}

TEST_F(MainlineChecks, OtherFieldRules) {
  ghostApplication();
  prompt(1, "OVE", "Y\\N", "");
  prompt(2, "INP", "", "");
  // A stale ETEXT does not refuse a good check file.
  H().ETEXT = Var("EARLIER");
  EXPECT_EQ(check(5, 2, 1, "COMPANY"), "");
  const struct {
    long af, av;
    const char* comi;
    const char* e;
  } rows[] = {
      {5, 1, "COMPANY", "EITHER INPUT THIS FIELD OR ALLWD.INP"},
      {5, 2, "VOC", ""},
      {5, 2, "NO.SUCH.FILE", "\"NO.SUCH.FILE\" - NOT A VALID FILE"},
      {5, 2, "GHOST", "\"GHOST\" - NOT A VALID FILE"},
      {5, 2, "", ""},
      {15, 0, "ID.&", "LOG.FILE - INPUT MISSING"},
      {15, 0, "", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(check(r.af, r.av, 1, r.comi), r.e) << r.af << " " << r.comi;
  H().R_NEW(14) = Var("&COMO&");
  EXPECT_EQ(check(15, 0, 0, ""), "LOG.ID - INPUT MANDATORY");
  EXPECT_EQ(check(15, 0, 0, "ID.&"), "");

  // An empty company becomes the current one.
  check(13, 2, 0, "");
  EXPECT_EQ(H().COMI, H().ID_COMPANY);

  // CLEAR.OUTPUT YES empties the run history and is kept as NO.
  for (long f : {30L, 31L, 32L}) H().R_NEW(f) = marks("A]B");
  EXPECT_EQ(check(19, 0, 0, "YES"), "");
  EXPECT_EQ(readable(mv::cat(H().R_NEW(30), H().R_NEW(31), H().R_NEW(32), "|", H().COMI)), "|NO");

  // Each call starts with E empty and ends by rebuilding the screen.
  H().E = Var("EARLIER");
  const std::size_t rebuilds = host::uiEvents("REBUILD.SCREEN").size();
  EXPECT_EQ(check(12, 1, 0, "X"), "");
  EXPECT_EQ(host::uiEvents("REBUILD.SCREEN").size(), rebuilds + 1);
}

// The run reads a record of LOG.FILE into OUTPUT: a file of the account by
// its name, never a path nor a file the host needs to sign on and run,
// however the name reaches it.
TEST_F(MainlineChecks, LogFileIsAFileOfTheAccountByName) {
  mv::File voc;
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  ASSERT_TRUE(voc.write(Var("STAFF"), marks("F^F.USER")).ok());
  ASSERT_TRUE(voc.write(Var("AWAY"), marks("F^/etc")).ok());
  const std::string path = " - A PATH IS NOT ALLOWED, ONLY A FILE NAME OF THE ACCOUNT";
  const std::string host = " - A FILE THE HOST NEEDS TO SIGN ON AND RUN IS NOT ALLOWED";
  const struct {
    const char* comi;
    std::string e;
  } rows[] = {
      {"/etc", path},          {"../../outside", path},   {"..\\outside", path},
      {".", path},             {"..", path},              {"F.USER", host},
      {"USER", host},          {"F.USER$NAU", host},      {"F.USER.SIGN.ON.NAME", host},
      {"VOC", host},           {"NUV.SETTINGS", host},    {"F.PGM.FILE", host},
      {"F.SPF", host},         {"STAFF", host},           {"AWAY", " - A FILE OUTSIDE THE INSTALLATION IS NOT ALLOWED"},
      {"&SAVEDLISTS&", ""},
      {"&COMO&", ""},          {"NO.SUCH.FILE", ""},
  };
  for (const auto& r : rows) {
    const std::string e = r.e.empty() ? "" : "\"" + readable(Var(r.comi)) + "\"" + r.e;
    EXPECT_EQ(check(14, 0, 0, r.comi), e) << r.comi;
  }
}

// A reply is looked up in CHECK.FILE: host files such as F.COMPANY and VOC
// may be named, the users' files, their sign-on names and the private store
// may not, nor a file whose place lies outside the installation, by its name
// or the place it opens at. At input and again when a reply is tested.
TEST_F(MainlineChecks, CheckFileMayNameHostFilesButNotTheUsersNorOutside) {
  mv::File voc;
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  ASSERT_TRUE(voc.write(Var("STAFF"), marks("F^F.USER")).ok());
  ASSERT_TRUE(voc.write(Var("AWAY"), marks("F^/etc")).ok());
  const std::string users = " - THE USER FILES AND THE PRIVATE STORE ARE NOT ALLOWED";
  const std::string outside = " - A FILE OUTSIDE THE INSTALLATION IS NOT ALLOWED";
  const struct {
    const char* file;
    std::string e;
  } rows[] = {
      {"COMPANY", ""},   {"F.COMPANY", ""},  {"VOC", ""},       {"&SAVEDLISTS&", ""},
      {"USER", users},   {"F.USER", users},  {"F.USER$NAU", users}, {"USER.SIGN.ON.NAME", users},
      {"STAFF", users},  {".nuv", users},    {"AWAY", outside}, {"/etc", outside},
      {"../../outside", outside},
  };
  for (const auto& r : rows) {
    const std::string e = r.e.empty() ? "" : "\"" + std::string(r.file) + "\"" + r.e;
    prompt(1, "INP", "", "");
    EXPECT_EQ(check(5, 1, 0, r.file), e) << r.file;
  }
  layout("V");
  for (const auto& r : rows) {
    if (r.e.empty()) continue;
    prompt(1, "INP", "", r.file);
    EXPECT_EQ(check(11, 1, 0, "INPUTTER"), "\"" + std::string(r.file) + "\"" + r.e) << r.file;
  }
}

TEST_F(MainlineChecks, CrossValidation) {
  host::Commons& h = H();
  h.TTYPE = Var("VT100");
  h.END_ERROR = Var("");
  h.T_ETEXT = Var("");
  // Two prompts, one reply: under verify only the stored reply is visited
  // (an empty reply to the typed second prompt would be refused).
  prompt(1, "OVE", "Y\\N", "");
  prompt(2, "INP", "Q\\R", "COMPANY");
  h.R_NEW(11) = Var("MAYBE");
  h.R_NEW(18) = Var("TYPED");
  layout("V");
  call("MAINLINE.CONTROL.CROSSVAL");
  EXPECT_EQ(readable(h.R_NEW(18)), "VT100");
  EXPECT_EQ(h.END_ERROR, Var("Y"));
  EXPECT_EQ(readable(h.T_ETEXT.extract(11)), "MAYBE - INVALID INPUT");
  EXPECT_EQ(readable(h.T_ETEXT.extract(5)), "");

  // Under input the prompt group is visited: OVE replies are set again, the
  // check file beside allowed replies is refused again; the reply is closed.
  h.R_NEW(4).replace(1, 1, Var("X"));
  h.END_ERROR = Var("");
  h.T_ETEXT = Var("");
  layout("I");
  call("MAINLINE.CONTROL.CROSSVAL");
  EXPECT_EQ(readable(h.R_NEW(4)), "Y\\N]Q\\R");
  EXPECT_EQ(readable(h.T_ETEXT.extract(5)), "]EITHER INPUT THIS FIELD OR ALLWD.INP");
  EXPECT_EQ(readable(h.T_ETEXT.extract(11)), "");
}

}  // namespace
