// The template main, driven by scripted sessions: a probe application of
// this test binary runs the full-input form (and one the display-only
// form) with hooks that note when they are called.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shared/template_main.h"
#include "toolkit_app_fixture.h"
#include "host/messages.h"

using toolkittest::marks;
using toolkittest::readable;
using host::RecordEvent;
using mv::Var;

namespace {

// What the probe applications do and what they saw.
struct Probe {
  std::vector<std::string> log;  // hooks called; "T.SEQU=..." at each screen step
  std::function<void(host::Commons&)> checkRecord, checkFields, crossval;
  bool preview = false, givesUp = false, hasCrossval = true;
  void reset() { *this = Probe{}; }
};
Probe& probe() {
  static Probe p;
  return p;
}

// The full-input form with the screen step watched: T.SEQU as the main hands
// it to the host.
class ProbeMain : public nuv::tpl::FullInputMain {
 public:
  using FullInputMain::FullInputMain;

 protected:
  void FIELD_SCREEN() override {
    if (!H.T_SEQU.empty()) probe().log.push_back("T.SEQU=" + readable(H.T_SEQU));
    FullInputMain::FIELD_SCREEN();
  }
};

nuv::tpl::Member probeMember(bool display) {
  nuv::tpl::Member m{.fieldDefinitions = nuv::tpl::Hook("NUV.TEMPLATE.TEST.FIELD.DEFINITIONS")};
  if (display) {
    m.refusedFunctionKey = "EB.RTN.FUNT.NOT.ALLOWED.APP.17";
    return m;
  }
  m.checkRecord = nuv::tpl::Hook("NUV.TEMPLATE.TEST.CHECK.RECORD");
  m.checkFields = nuv::tpl::Hook("NUV.TEMPLATE.TEST.CHECK.FIELDS");
  if (probe().hasCrossval) m.crossval = nuv::tpl::Hook("NUV.TEMPLATE.TEST.CROSSVAL");
  m.recordErrorGivesUp = probe().givesUp;
  m.browserPreview = probe().preview;
  return m;
}

}  // namespace

MV_ROUTINE("NUV.TEMPLATE.TEST", VRK_NUV_2ETEMPLATE_2ETEST, 0) {
  nuv::tpl::Member m = probeMember(false);
  ProbeMain(host::prologue(), m).run();
}

MV_ROUTINE("NUV.TEMPLATE.SHOW", VRK_NUV_2ETEMPLATE_2ESHOW, 0) {
  nuv::tpl::Member m = probeMember(true);
  nuv::tpl::DisplayOnlyMain(host::prologue(), m).run();
}

// 1 NAME, 2 XX.ITEM, 3 XX.XX.PART (sub-values), 4 REMARK (no field check):
// V = 13. The id is at most 20 long, for the length tests.
MV_ROUTINE("NUV.TEMPLATE.TEST.FIELD.DEFINITIONS", VRK_NUV_2ETEMPLATE_2ETEST_2EFIELD_2EDEFINITIONS, 0) {
  host::Commons& H = host::prologue();
  probe().log.push_back("FIELD.DEFINITIONS");
  nuv::tpl::LayoutBuilder b(H);
  b.id({.name = "TEST.ID", .length = "20.1", .type = "A"});
  b.field({.name = "NAME", .length = "35.1.C", .type = "A"});
  b.field({.name = "XX.ITEM", .length = "35..C", .type = "A"});
  b.field({.name = "XX.XX.PART", .length = "35..C", .type = "A"});
  b.field({.name = "REMARK", .length = "35", .type = "A"});
  b.finish();
}

#define PROBE_HOOK(NAME, SYMBOL, MEMBER)                \
  MV_ROUTINE(NAME, SYMBOL, 0) {                         \
    host::Commons& H = host::prologue();                \
    probe().log.push_back(NAME + 18);                   \
    if (probe().MEMBER) probe().MEMBER(H);              \
  }
PROBE_HOOK("NUV.TEMPLATE.TEST.CHECK.RECORD", VRK_NUV_2ETEMPLATE_2ETEST_2ECHECK_2ERECORD, checkRecord)
PROBE_HOOK("NUV.TEMPLATE.TEST.CHECK.FIELDS", VRK_NUV_2ETEMPLATE_2ETEST_2ECHECK_2EFIELDS, checkFields)
PROBE_HOOK("NUV.TEMPLATE.TEST.CROSSVAL", VRK_NUV_2ETEMPLATE_2ETEST_2ECROSSVAL, crossval)

namespace {

constexpr char kApp[] = "NUV.TEMPLATE.TEST";
constexpr char kShow[] = "NUV.TEMPLATE.SHOW";

class TemplateMain : public toolkittest::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    probe().reset();
    makeFiles(kApp, true);
    makeFiles(kShow, false);
    // The refusal texts name their keys, so a test can tell the two forms apart.
    for (const char* key : {"EB.RTN.FUNT.NOT.ALLOWED.APP", "EB.RTN.FUNT.NOT.ALLOWED.APP.17"})
      write(host::kErrorFile, key, Var(key));
  }
  void TearDown() override {
    probe().reset();
    ConfigTest::TearDown();
  }

  // The files of a probe application, as FILE.CONTROL would have them made.
  void makeFiles(const std::string& app, bool nau) {
    mv::File voc;
    ASSERT_TRUE(mv::openFile("VOC", voc).ok());
    for (const std::string& name : {"F." + app, "F." + app + "$NAU"}) {
      if (!nau && name.ends_with("$NAU")) continue;
      ASSERT_TRUE(mv::createHashedFile(name, false).ok()) << name;
      ASSERT_TRUE(voc.write(Var(name), mv::cat(Var("F"), mv::FM, Var(name))).ok());
    }
    Var control("PROBE APPLICATION");
    if (nau) control.replace(3, Var("$NAU"));
    control.replace(6, Var("INT"));
    write("F.FILE.CONTROL", app, control);
  }

  // The hooks called, without the definitions call that starts every run.
  static std::vector<std::string> hooksCalled() {
    std::vector<std::string> out;
    for (const std::string& s : probe().log)
      if (s != "FIELD.DEFINITIONS" && !s.starts_with("T.SEQU=")) out.push_back(s);
    return out;
  }
  static std::vector<std::string> screenSequences() {
    std::vector<std::string> out;
    for (const std::string& s : probe().log)
      if (s.starts_with("T.SEQU=")) out.push_back(s.substr(7));
    return out;
  }
  static std::vector<std::string> writeSteps(const host::StayReport& r) {
    std::vector<std::string> out;
    for (const host::StepCall& s : r.steps)
      if (s.routine == "UNAUTH.RECORD.WRITE" || s.routine == "AUTH.RECORD.WRITE" ||
          s.routine == "TRANSACTION.ABORT")
        out.push_back(s.routine + "=" + s.message);
    return out;
  }
};

// ---- exit key x function --------------------------------------------------------

TEST_F(TemplateMain, ExitKeyByFunctionDecidesChecksAndWrites) {
  enum class Stored { None, Unauthorised, Live };
  const struct Row {
    const char* function;
    Stored stored;
    const char* key;
    std::vector<std::string> hooks;
    std::vector<std::string> writes;
    long screenSteps;  // field steps run: a key that keeps the record asks again
  } rows[] = {
      {"I", Stored::None, "VAL", {"CHECK.RECORD", "CHECK.FIELDS", "CROSSVAL"}, {"UNAUTH.RECORD.WRITE="}, 2},
      {"I", Stored::None, "AUT", {"CHECK.RECORD", "CHECK.FIELDS"}, {"AUTH.RECORD.WRITE="}, 2},
      {"I", Stored::None, "DEFAULT", {"CHECK.RECORD", "CHECK.FIELDS", "CROSSVAL"}, {}, 3},
      {"I", Stored::None, "PREVIEW", {"CHECK.RECORD", "CHECK.FIELDS", "CROSSVAL"}, {}, 3},
      // An exit key the commit step does not know ends the record unwritten.
      {"I", Stored::None, "VER", {"CHECK.RECORD", "CHECK.FIELDS"}, {}, 2},
      {"D", Stored::Unauthorised, "VAL", {"CHECK.RECORD"}, {"UNAUTH.RECORD.WRITE="}, 1},
      {"D", Stored::Unauthorised, "DEFAULT", {"CHECK.RECORD"}, {}, 2},
      {"R", Stored::Live, "VAL", {"CHECK.RECORD"}, {"UNAUTH.RECORD.WRITE="}, 1},
      {"R", Stored::Live, "PREVIEW", {"CHECK.RECORD"}, {}, 2},
      {"A", Stored::Unauthorised, "AUT", {"CHECK.RECORD"}, {"AUTH.RECORD.WRITE="}, 1},
      // VAL under A: cross-validated, then the host refuses the unauthorised
      // write and the record goes back to its screen.
      {"A", Stored::Unauthorised, "VAL", {"CHECK.RECORD", "CROSSVAL"}, {"UNAUTH.RECORD.WRITE=ERROR"}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.function) + " " + row.key);
    probe().reset();
    const std::string id = std::string("R") + row.function + row.key;
    if (row.stored == Stored::Unauthorised) write("F.NUV.TEMPLATE.TEST$NAU", id, marks("OLD^^^^INAU"));
    if (row.stored == Stored::Live) write("F.NUV.TEMPLATE.TEST", id, marks("OLD"));
    const bool input = std::string(row.function) == "I";
    const host::ScriptRun r = run(kApp, std::string("FUNCTION ") + row.function + "\nID " + id + "\n" +
                                            (input ? "FIELD NAME NEW\n" : "") + "COMMAND " + row.key +
                                            "\nLEAVE\n");
    EXPECT_EQ(hooksCalled(), row.hooks);
    EXPECT_EQ(writeSteps(r.stay), row.writes);
    const long screens = stepCount(r.stay, "FIELD.MULTI.INPUT") + stepCount(r.stay, "FIELD.MULTI.DISPLAY");
    EXPECT_EQ(screens, row.screenSteps);
    EXPECT_EQ(r.unusedEvents, 0u);
  }
}

TEST_F(TemplateMain, WritesReachTheFilesTheHostChooses) {
  run(kApp, "FUNCTION I\nID NEW1\nFIELD NAME ALPHA\nCOMMAND VAL\nLEAVE\n");
  EXPECT_EQ(read("F.NUV.TEMPLATE.TEST$NAU", "NEW1").extract(1), Var("ALPHA"));
  EXPECT_FALSE(exists("F.NUV.TEMPLATE.TEST", "NEW1"));
  run(kApp, "FUNCTION A\nID NEW1\nCOMMAND AUT\nLEAVE\n");
  EXPECT_EQ(read("F.NUV.TEMPLATE.TEST", "NEW1").extract(1), Var("ALPHA"));
  EXPECT_FALSE(exists("F.NUV.TEMPLATE.TEST$NAU", "NEW1"));
}

// A TEXT "NO" before the unauthorised write abandons the transaction and
// keeps the record on its screen; for D and R nothing clears TEXT first.
TEST_F(TemplateMain, RefusedOverrideAbortsTheTransaction) {
  write("F.NUV.TEMPLATE.TEST$NAU", "R1", marks("OLD^^^^INAU"));
  probe().checkRecord = [](host::Commons& H) { H.TEXT = Var("NO"); };
  const host::ScriptRun r = run(kApp, "FUNCTION D\nID R1\nCOMMAND VAL\nLEAVE\n");
  EXPECT_EQ(writeSteps(r.stay), std::vector<std::string>{"TRANSACTION.ABORT="});
  EXPECT_TRUE(exists("F.NUV.TEMPLATE.TEST$NAU", "R1"));
}

// ---- functions ---------------------------------------------------------------------

TEST_F(TemplateMain, LongFunctionOnlyDefinesTheLayout) {
  host::RunOptions o;
  o.function = Var("XY");
  for (const char* app : {kApp, kShow}) {
    probe().reset();
    const host::ScriptRun r = run(app, "", o);
    EXPECT_EQ(probe().log, std::vector<std::string>{"FIELD.DEFINITIONS"}) << app;
    EXPECT_TRUE(r.stay.steps.empty()) << app;
    EXPECT_EQ(H().V, Var(13));
  }
}

TEST_F(TemplateMain, VerifyIsRefusedWithTheKeyOfEachForm) {
  const struct {
    const char* app;
    const char* key;
  } forms[] = {{kApp, "EB.RTN.FUNT.NOT.ALLOWED.APP"}, {kShow, "EB.RTN.FUNT.NOT.ALLOWED.APP.17"}};
  for (const auto& f : forms) {
    // After the refusal there is no function until one is chosen.
    const host::ScriptRun r = run(f.app, "FUNCTION V\nID X1\nLEAVE\n");
    EXPECT_EQ(r.errors, (std::vector<std::string>{f.key, "FUNCTION MISSING"})) << f.app;
    EXPECT_EQ(stepCount(r.stay, "RECORD.READ"), 0) << f.app;
  }
}

TEST_F(TemplateMain, ListFunctionsListAndClearTheFunction) {
  write("F.NUV.TEMPLATE.TEST", "LIVE1", Var("X"));
  for (const char* app : {kApp, kShow}) {
    const host::ScriptRun r = run(app, "FUNCTION L\nFUNCTION E\nID X1\nLEAVE\n");
    EXPECT_EQ(stepCount(r.stay, "FUNCTION.DISPLAY"), 2) << app;
    EXPECT_EQ(r.errors, std::vector<std::string>{"FUNCTION MISSING"}) << app;
  }
  EXPECT_NE(run(kApp, "FUNCTION L\nLEAVE\n").transcript.find("LIVE1"), std::string::npos);
}

// ---- field input ------------------------------------------------------------------

TEST_F(TemplateMain, RefusedFieldIsAskedAgainWithTheNextFieldAppended) {
  probe().checkFields = [](host::Commons& H) {
    if (H.COMI.str() == "BAD") H.E = Var("NAME REFUSED");
    // A check may steer the input itself; the main still appends A + 1.
    if (H.COMI.str() == "JUMP") H.T_SEQU = marks("D^4");
  };
  const host::ScriptRun r = run(kApp,
                                "FUNCTION I\nID F1\nFIELD NAME BAD\nFIELD NAME GOOD\n"
                                "FIELD ITEM JUMP\nFIELD REMARK R\nCOMMAND VAL\nLEAVE\n");
  EXPECT_EQ(screenSequences(), (std::vector<std::string>{"IFLD^2", "D^4^3"}));
  EXPECT_EQ(r.errors, std::vector<std::string>{"NAME REFUSED"});
  EXPECT_EQ(read("F.NUV.TEMPLATE.TEST$NAU", "F1").extract(1), Var("GOOD"));
}

// An E the main finds after the field step is reported even where the
// member has no field check of its own.
TEST_F(TemplateMain, EndErrorSendsTheOperatorToTheFirstFieldWithAText) {
  const struct {
    const char* name;
    std::function<void(host::Commons&)> crossval;
    const char* sequence;
  } rows[] = {
      {"text at field 3", [](host::Commons& H) {
         H.AF = Var(3), H.AV = Var(1), H.AS = Var(""), H.ETEXT = Var("PART MISSING");
         call("STORE.END.ERROR");
       }, "D^3"},
      {"texts at 4 and 2", [](host::Commons& H) {
         H.AF = Var(4), H.AV = Var(""), H.ETEXT = Var("LATER");
         call("STORE.END.ERROR");
         H.AF = Var(2), H.AV = Var(2), H.ETEXT = Var("EARLIER");
         call("STORE.END.ERROR");
       }, "D^2"},
      // No text anywhere within the record: field 1, and the scan ends.
      {"END.ERROR alone", [](host::Commons& H) { H.END_ERROR = Var("Y"); }, "D^1"},
      {"text beyond the last field", [](host::Commons& H) {
         H.AF = Var(40), H.ETEXT = Var("NOWHERE");
         call("STORE.END.ERROR");
       }, "D^1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    probe().reset();
    probe().crossval = row.crossval;
    const host::ScriptRun r = run(kApp, "FUNCTION I\nID E1\nFIELD NAME N\nCOMMAND VAL\nLEAVE\n");
    EXPECT_EQ(screenSequences(), std::vector<std::string>{row.sequence});
    EXPECT_EQ(stepCount(r.stay, "UNAUTH.RECORD.WRITE"), 0);
    EXPECT_EQ(H().A, Var(std::string(row.sequence).substr(2)));
  }
}

TEST_F(TemplateMain, RecordCheckErrorGivesTheRecordUpOnlyWhereTheMemberSaysSo) {
  probe().checkRecord = [](host::Commons& H) { H.E = Var("NO DEFAULTS FOR THIS COMPANY"); };
  // Field checks clear E on entry, as the field-check form does.
  probe().checkFields = [](host::Commons& H) { H.E = Var(""); };
  for (const bool givesUp : {true, false}) {
    SCOPED_TRACE(givesUp);
    probe().givesUp = givesUp;
    probe().log.clear();
    // Given up, the record asks for nothing more: the next event is an id.
    const host::ScriptRun r = run(kApp, givesUp ? "FUNCTION I\nID G1\nLEAVE\n"
                                                : "FUNCTION I\nID G1\nFIELD NAME N\nCOMMAND VAL\nLEAVE\n");
    if (givesUp) {
      EXPECT_EQ(r.errors, std::vector<std::string>{"NO DEFAULTS FOR THIS COMPANY"});
      EXPECT_EQ(stepCount(r.stay, "MATRIX.ALTER"), 1);
      EXPECT_EQ(stepCount(r.stay, "FIELD.MULTI.INPUT"), 0);
      EXPECT_FALSE(exists("F.NUV.TEMPLATE.TEST$NAU", "G1"));
    } else {
      EXPECT_TRUE(r.errors.empty());
      EXPECT_TRUE(exists("F.NUV.TEMPLATE.TEST$NAU", "G1"));
    }
  }
}

// ---- the browser preview ----------------------------------------------------------

TEST_F(TemplateMain, BrowserPreviewIsServedOncePerCallOfTheMain) {
  const std::string script = "FUNCTION I\nID P1\nFIELD NAME N\nCOMMAND VAL\nCOMMAND VAL\nLEAVE\n";
  probe().preview = true;
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    probe().log.clear();
    H().OFS_MESSAGE = Var("PREVIEW");
    const host::ScriptRun r = run(kApp, script);
    // The first commit is served as a preview (checked, not written).
    EXPECT_EQ(hooksCalled(), (std::vector<std::string>{"CHECK.RECORD", "CHECK.FIELDS", "CROSSVAL", "CROSSVAL"}));
    EXPECT_EQ(writeSteps(r.stay), std::vector<std::string>{"UNAUTH.RECORD.WRITE="});
  }
  // Without the browser's request, or for a member without the preview, the
  // first commit writes.
  for (const bool member : {true, false}) {
    probe().reset();
    probe().preview = member;
    H().OFS_MESSAGE = Var(member ? "" : "PREVIEW");
    const host::ScriptRun r = run(kApp, "FUNCTION I\nID P2\nFIELD NAME N\nCOMMAND VAL\nLEAVE\n");
    EXPECT_EQ(writeSteps(r.stay), std::vector<std::string>{"UNAUTH.RECORD.WRITE="});
  }
}

// ---- the display-only form ----------------------------------------------------------

TEST_F(TemplateMain, DisplayOnlyShowsAndNeverWrites) {
  write("F.NUV.TEMPLATE.SHOW", "S1", marks("SHOWN]TWICE"));
  // A and D find no unauthorised record here: the host refuses it.
  const struct {
    const char* function;
    const char* command;
  } rows[] = {{"I", "VAL"}, {"C", "AUT"}, {"S", "VAL"}, {"R", "VAL"}, {"A", ""}, {"D", ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.function);
    probe().reset();
    const bool shown = *row.command != '\0';
    const host::ScriptRun r =
        run(kShow, std::string("FUNCTION ") + row.function + "\nID S1\n" +
                       (shown ? std::string("COMMAND ") + row.command + "\n" : "") + "LEAVE\n");
    EXPECT_EQ(hooksCalled(), std::vector<std::string>{});
    EXPECT_TRUE(writeSteps(r.stay).empty());
    EXPECT_FALSE(r.stay.wrote());
    EXPECT_EQ(stepCount(r.stay, "FIELD.MULTI.DISPLAY"), shown ? 1 : 0);
    if (shown) {
      EXPECT_NE(r.transcript.find("SHOWN"), std::string::npos);
    }
  }
  EXPECT_EQ(read("F.NUV.TEMPLATE.SHOW", "S1"), marks("SHOWN]TWICE"));
  EXPECT_EQ(ids("F.NUV.TEMPLATE.SHOW"), std::vector<std::string>{"S1"});
}

// ---- the hook forms -----------------------------------------------------------------

TEST_F(TemplateMain, ReservedFieldsCarryTheirOwnPosition) {
  host::Commons& h = H();
  h.V = Var(99);
  nuv::tpl::LayoutBuilder b(h);
  b.field({.name = "FIRST", .length = "10"});
  b.ADD_RESERVED_FIELDS(3, "SPARE");
  b.finish();
  EXPECT_EQ(h.F(3), Var("SPARE.3"));
  EXPECT_EQ(h.N(4), Var("35..C"));
  EXPECT_EQ(h.T(4), marks("A^^NOINPUT"));
  EXPECT_EQ(h.V, Var(13));
}

TEST_F(TemplateMain, LinkedLengthsFollowTheLinkedApplication) {
  EXPECT_EQ(nuv::tpl::withMaximum(Var("35.1"), Var(20)), Var("20.1"));
  EXPECT_EQ(nuv::tpl::withMaximum(Var("35"), Var(20)), Var("20."));
  EXPECT_EQ(nuv::tpl::withMaximum(Var("35.1.C"), Var(20)), Var("20.1.C"));

  // The probe application takes ids of at most 20 characters.
  host::Commons& h = H();
  nuv::tpl::LayoutBuilder b(h);
  b.id({.name = "KEY", .length = "35.1", .checkApp = kApp, .checkField = 1});
  b.field({.name = "LINKED", .length = "35", .checkApp = kApp, .checkField = 1});
  b.field({.name = "LINKED.C", .length = "35..C", .checkApp = kApp, .checkField = 1});
  b.field({.name = "UNKNOWN", .length = "35.1", .checkApp = "NO.SUCH.APPLICATION", .checkField = 1});
  b.field({.name = "PLAIN", .length = "35.1"});
  b.finish();
  nuv::tpl::ADJUST_LINKED_LENGTHS(h);
  EXPECT_EQ(h.ID_N, Var("20.1"));
  EXPECT_EQ(h.N(1), Var("20."));
  EXPECT_EQ(h.N(2), Var("20..C"));
  EXPECT_EQ(h.N(3), Var("35.1"));
  EXPECT_EQ(h.N(4), Var("35.1"));
  // Asking the linked application for its length left this layout alone.
  EXPECT_EQ(h.F(1), Var("LINKED"));
  EXPECT_EQ(h.ID_F, Var("KEY"));
  EXPECT_EQ(h.V, Var(13));
}

TEST_F(TemplateMain, RecheckVisitsEveryPositionOfTheCheckedFields) {
  host::Commons& h = H();
  call("NUV.TEMPLATE.TEST.FIELD.DEFINITIONS");
  h.R_NEW.parse(marks("N^I1]I2^P1\\P2]P3^REMARK"));
  h.T_FIELDNO = marks("1^2.1^2.2^3.1.1^3.1.2^3.2.1^4");
  h.T_ENRI = marks("e1^e2^e3^e4^e5^e6^e7");
  std::vector<std::string> visits;
  probe().checkFields = [&](host::Commons& H) {
    visits.push_back(readable(mv::cat(H.AF, "/", H.AV, "/", H.AS, "=", H.COMI)));
    H.E = Var("");
    if (H.COMI.str() == "P2") H.E = Var("BAD PART");
    H.COMI_ENRI = mv::cat(Var("ok "), H.COMI);
  };
  nuv::tpl::Hook check("NUV.TEMPLATE.TEST.CHECK.FIELDS");
  h.E = Var("");
  nuv::tpl::CROSS_VALIDATION_RECHECK(h, &check);
  // REMARK (no "C") is not visited.
  EXPECT_EQ(visits, (std::vector<std::string>{"1//=N", "2/1/=I1", "2/2/=I2", "3/1/1=P1", "3/1/2=P2",
                                                "3/2/1=P3"}));
  EXPECT_EQ(readable(h.T_ENRI), "ok N^ok I1^ok I2^ok P1^e5^ok P3^e7");
  EXPECT_EQ(readable(h.T_ETEXT), "^^\\BAD PART");
  EXPECT_EQ(h.END_ERROR, Var("Y"));
  EXPECT_EQ(h.R_NEW.build(), marks("N^I1]I2^P1\\P2]P3^REMARK"));
  // AF, AV and AS stay at the last position visited.
  EXPECT_EQ(mv::cat(h.AF, h.AV, h.AS), Var("321"));
}

TEST_F(TemplateMain, FieldCheckFormRefreshesAroundTheTests) {
  host::Commons& h = H();
  call("NUV.TEMPLATE.TEST.FIELD.DEFINITIONS");
  h.R_NEW.parse(marks("^A]"));
  const struct {
    long av;
    const char* comi;
    std::vector<std::string> refreshes;  // fields argument of each REFRESH.FIELD
  } rows[] = {
      {2, "", {"2"}},     // empty into an empty position: that field
      {1, "", {}},        // emptying a position that holds a value
      {2, "B", {""}},     // any value: a refresh with no field, COMI.ENRI kept
      {2, "0", {}},       // "0" counts as no value for the refresh
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.av) + " " + row.comi);
    host::clearUiEvents();
    h.AF = Var(2), h.AV = Var(row.av), h.AS = Var("");
    h.COMI = Var(row.comi);
    h.COMI_ENRI = Var("KEPT");
    h.E = Var("OLD"), h.ETEXT = Var("OLD");
    bool ran = false;
    nuv::tpl::FIELD_CHECK_FORM(h, [&] { ran = true; EXPECT_TRUE(h.E.empty()); });
    EXPECT_TRUE(ran);
    std::vector<std::string> fields;
    for (const host::UiEvent& e : host::uiEvents("REFRESH.FIELD")) fields.push_back(e.args.at(0).str());
    EXPECT_EQ(fields, row.refreshes);
    EXPECT_EQ(h.COMI_ENRI, Var("KEPT"));
    EXPECT_TRUE(h.ETEXT.empty());
  }
}

}  // namespace
