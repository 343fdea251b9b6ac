// The field cycle as a main drives it: entries, the main's field check, what
// is stored when, and which position is asked for next.
#include <gtest/gtest.h>

#include "host/template.h"
#include "template_fixture.h"

using mv::Var;
using templatetest::TemplateTest;

namespace {

namespace tt = templatetest;

class FieldCycle : public TemplateTest {};

TEST_F(FieldCycle, ErrClearsESoTheNextCheckStartsWithoutIt) {
  std::vector<std::string> eAtCheck;
  tt::hook(host::HookPoint::CheckFields) = [&](host::Commons& H) {
    // This check never clears E itself.
    eAtCheck.push_back(H.E.str());
    if (H.COMI.str() == "BAD") H.E = Var("NAME MAY NOT BE BAD");
  };
  const host::ScriptRun r = run("ID T1\nFIELD NAME BAD\nFIELD NAME GOOD\nCOMMAND VAL\n");
  ASSERT_EQ(eAtCheck.size(), 2u);
  EXPECT_EQ(eAtCheck[1], "");
  EXPECT_EQ(r.errors, std::vector<std::string>{"NAME MAY NOT BE BAD"});
  EXPECT_NE(r.transcript.find("NAME MAY NOT BE BAD"), std::string::npos);
  EXPECT_EQ(read("F.HOST.TEST$NAU", "T1").extract(tt::kName).str(), "GOOD");
}

TEST_F(FieldCycle, ARefusedEntryIsNotStoredAndItsPositionIsAskedAgain) {
  std::vector<std::string> storedAtCheck;
  std::vector<std::string> sequenceAfterCheck;
  tt::hook(host::HookPoint::CheckFields) = [&](host::Commons& H) {
    storedAtCheck.push_back(H.R_NEW(tt::kItem).str());
    if (H.COMI.str() == "BAD") H.E = Var("NO BAD ITEMS");
  };
  const host::ScriptRun r =
      run("ID T1\nFIELD NAME N\nFIELD ITEM.2 BAD\nFIELD ITEM.2 GOOD\nCOMMAND VAL\n");
  // The second check of ITEM.2 still saw nothing stored at its position.
  ASSERT_EQ(storedAtCheck.size(), 3u);
  EXPECT_EQ(storedAtCheck[2], "");

  // The field step after the refusal asked for the refused position again.
  std::vector<std::string> asked;
  for (const host::StepCall& s : r.stay.steps)
    if (s.routine == "FIELD.MULTI.INPUT") asked.push_back(s.detail);
  ASSERT_GE(asked.size(), 4u);
  EXPECT_EQ(asked[0], "1");    // first input field
  EXPECT_EQ(asked[1], "2");    // after NAME was stored
  EXPECT_EQ(asked[2], "3.2");  // after ITEM.2 was refused
  EXPECT_EQ(asked[3], "4.1");  // after ITEM.2 was stored

  const Var rec = read("F.HOST.TEST$NAU", "T1");
  EXPECT_EQ(rec.extract(tt::kItem), cat(Var(""), mv::VM, Var("GOOD")));
}

TEST_F(FieldCycle, AValueTheCheckChangesIsStoredAfterTheCheck) {
  std::string storedDuringCheck;
  tt::hook(host::HookPoint::CheckFields) = [&](host::Commons& H) {
    if (H.AF.str() != "1") return;
    storedDuringCheck = H.R_NEW(tt::kName).str();
    H.COMI = H.COMI.upcase();
    H.COMI_ENRI = Var("UPPER CASE");
  };
  write("F.HOST.TEST", "T1", cat(Var("old")));
  host::Commons& h = H();
  run("ID T1\nFIELD NAME new\nCOMMAND VAL\n");
  EXPECT_EQ(storedDuringCheck, "old");
  EXPECT_EQ(read("F.HOST.TEST$NAU", "T1").extract(tt::kName).str(), "NEW");
  long pos = 0;
  ASSERT_TRUE(h.T_FIELDNO.locate(Var("1"), pos));
  EXPECT_EQ(h.T_ENRI.extract(pos).str(), "UPPER CASE");
}

TEST_F(FieldCycle, TheFirstIdStepOfAStayAnswersNewFunction) {
  const struct {
    const char* script;
    const char* function;
  } cases[] = {
      {"FUNCTION V\nID T1\n", "V"},  // the scripted function comes first
      {"ID T1\nLEAVE\n", "I"},       // none scripted: the stay's own
  };
  for (const auto& c : cases) {
    std::vector<std::string> functionsSeen;
    tt::hook(host::HookPoint::CheckId) = [&](host::Commons& H) { functionsSeen.push_back(H.V_FUNCTION.str()); };
    const host::ScriptRun r = run(c.script);
    const std::vector<std::string> s = steps(r.stay);
    ASSERT_GE(s.size(), 2u) << c.script;
    EXPECT_EQ(s[0], "MATRIX.UPDATE=");
    EXPECT_EQ(s[1], "RECORDID.INPUT=NEW FUNCTION") << c.script;
    if (std::string(c.function) == "V") {
      // HOST.TEST refuses V: the id never reaches the id check.
      EXPECT_EQ(r.errors, (std::vector<std::string>{"FUNCTION NOT ALLOWED FOR THIS APPLICATION",
                                                    "FUNCTION MISSING"}));
      EXPECT_TRUE(functionsSeen.empty());
    } else {
      EXPECT_EQ(functionsSeen, std::vector<std::string>{"I"});
    }
  }
}

TEST_F(FieldCycle, HostChecksRefuseBeforeTheMainsCheckRuns) {
  const struct {
    const char* entry;
    const char* error;
  } cases[] = {
      {"FIELD NAME XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", "TOO MANY CHARACTERS"},  // 36 > 35
      {"FIELD NAME", "INPUT MISSING"},              // mandatory
      {"FIELD CATEGORY Z", "INPUT NOT ALLOWED"},    // not one of A_B_C
      {"FIELD REMARK X", "INPUT NOT ALLOWED"},      // NOINPUT
      {"FIELD CURR.NO 5", "INPUT NOT ALLOWED"},     // audit field
      {"FIELD START.DATE 20240231", "20240231 - INVALID DATE"},
      {"FIELD COMPANY NOPE", "NOPE - INVALID COMPANY"},
      {"FIELD NOSUCH X", "NOSUCH - INVALID FIELD"},
  };
  for (const auto& c : cases) {
    int checks = 0;
    tt::hook(host::HookPoint::CheckFields) = [&](host::Commons&) { ++checks; };
    const host::ScriptRun r = run(std::string("ID T1\n") + c.entry + "\nCOMMAND ABORT\n");
    EXPECT_EQ(checks, 0) << c.entry;
    EXPECT_EQ(r.errors, std::vector<std::string>{c.error}) << c.entry;
  }
}

TEST_F(FieldCycle, ACompanyMnemonicBecomesItsIdWithItsEnrichment) {
  std::string comi, enri;
  tt::hook(host::HookPoint::CheckFields) = [&](host::Commons& H) {
    comi = H.COMI.str();
    enri = H.COMI_ENRI.str();
  };
  run("ID T1\nFIELD COMPANY BR2\nCOMMAND ABORT\n");
  EXPECT_EQ(comi, "GB0010002");
  EXPECT_EQ(enri, "NUVANTIS BRANCH TWO");
}

TEST_F(FieldCycle, PositionsComeFromNamesNumbersAndSuffixes) {
  std::vector<std::string> positions;
  tt::hook(host::HookPoint::CheckFields) = [&](host::Commons& H) {
    positions.push_back(H.AF.str() + "/" + H.AV.str() + "/" + H.AS.str());
  };
  run("ID T1\nFIELD 1 A\nFIELD ITEM.3 B\nFIELD 3.2 C\nFIELD LINE.VALUE.2.3 D\nFIELD LINE.VALUE E\n"
      "COMMAND ABORT\n");
  EXPECT_EQ(positions, (std::vector<std::string>{"1//", "3/3/", "3/2/", "5/2/3", "5/1/1"}));
}

TEST_F(FieldCycle, MatrixAlterListsEveryPositionWithItsEnrichment) {
  Var rec("NAME");
  rec.replace(tt::kItem, cat(Var("I1"), mv::VM, Var("I2")));
  rec.replace(tt::kLineValue, cat(Var("A"), mv::SM, Var("B")));
  rec.replace(tt::kCompany, Var("GB0010001"));
  write("F.HOST.TEST", "T1", rec);
  host::Commons& h = H();
  run("ID T1\nCOMMAND ABORT\n");
  const std::string fm(1, mv::kFieldMark);
  EXPECT_EQ(h.T_FIELDNO.str(), "1" + fm + "2" + fm + "3.1" + fm + "3.2" + fm + "4.1" + fm + "5.1.1" +
                                   fm + "5.1.2" + fm + "6" + fm + "7" + fm + "8" + fm + "9.1");
  long pos = 0;
  ASSERT_TRUE(h.T_FIELDNO.locate(Var("6"), pos));
  EXPECT_EQ(h.T_ENRI.extract(pos).str(), "NUVANTIS BANK");
}

// Entries that alternate between two fields of a record that exists (its
// labels listed field by field) keep each enrichment at its own label, as
// their lengths change and as a check changes T.ENRI itself.
TEST_F(FieldCycle, EnrichmentsOfAlternatingFieldsStayAtTheirLabels) {
  Var rec("NAME");
  for (long v = 1; v <= 6; ++v) {
    rec.replace(tt::kItem, v, Var("I" + std::to_string(v)));
    rec.replace(tt::kLineKey, v, Var("K" + std::to_string(v)));
  }
  write("F.HOST.TEST", "T1", rec);
  host::Commons& h = H();
  long checks = 0;
  tt::hook(host::HookPoint::CheckFields) = [&](host::Commons& H) {
    // Enrichments of differing lengths, and twice the check's own change of
    // T.ENRI: NAME's enrichment, longer each time.
    H.COMI_ENRI = Var("<" + H.COMI.str() + ">");
    if (++checks % 5 == 0) {
      long name = 0;
      if (H.T_FIELDNO.locate(Var("1"), name)) H.T_ENRI.replace(name, Var(std::string(checks, 'n')));
    }
  };
  std::string script = "ID T1\n";
  for (long v = 1; v <= 6; ++v) {
    const std::string n = std::to_string(v);
    script += "FIELD ITEM." + n + " " + std::string(static_cast<std::size_t>(v), 'a') + "\n";
    script += "FIELD LINE.KEY." + n + " b" + n + "\n";
  }
  run(script + "COMMAND ABORT\n");
  ASSERT_EQ(checks, 12);
  const auto enrichmentOf = [&](const std::string& label) {
    long pos = 0;
    return h.T_FIELDNO.locate(Var(label), pos) ? h.T_ENRI.extract(pos).str() : std::string("(no label)");
  };
  for (long v = 1; v <= 6; ++v) {
    const std::string n = std::to_string(v);
    EXPECT_EQ(enrichmentOf("3." + n), "<" + std::string(static_cast<std::size_t>(v), 'a') + ">") << v;
    EXPECT_EQ(enrichmentOf("4." + n), "<b" + n + ">") << v;
  }
  EXPECT_EQ(enrichmentOf("1"), std::string(10, 'n'));
}

// A store, then a check that edits two fields of T.ENRI and keeps its length
// (NAME's one character shorter, the field after ITEM.2's one longer: the
// field mark before ITEM.2's old place now begins the field after it), then
// a store: T.ENRI is what a plain replace would make of it.
TEST_F(FieldCycle, AnEnrichmentStoreAfterAnEqualLengthEditIsAPlainReplace) {
  write("F.HOST.TEST", "T1", cat(Var("NAME"), mv::FM, Var(""), mv::FM, Var("I1"), mv::VM, Var("I2"), mv::FM,
                                 Var("K1"), mv::VM, Var("K2")));
  host::Commons& h = H();
  struct Row {
    const char* storeAfter;  // the entry whose store follows the edit
    const char* label;       // ... and the label it stores at
  };
  for (const Row row : {Row{"FIELD ITEM.2 s2", "3.2"}, Row{"FIELD LINE.KEY.2 s2", "4.2"}}) {
    SCOPED_TRACE(row.storeAfter);
    long checks = 0;
    Var expected;
    tt::hook(host::HookPoint::CheckFields) = [&](host::Commons& H) {
      long name = 0, item2 = 0, at = 0;
      ASSERT_TRUE(H.T_FIELDNO.locate(Var("1"), name));
      ASSERT_TRUE(H.T_FIELDNO.locate(Var("3.2"), item2));
      if (++checks == 1) {
        // The store ITEM.2 leaves empty, after NAME's enrichment grew.
        H.T_ENRI.replace(name, Var("ab"));
        H.COMI_ENRI = Var("");
        return;
      }
      const std::size_t length = H.T_ENRI.len();
      H.T_ENRI.replace(name, Var("a"));
      H.T_ENRI.replace(item2 + 1, cat(H.T_ENRI.extract(item2 + 1), Var("x")));
      ASSERT_EQ(H.T_ENRI.len(), length);
      H.COMI_ENRI = Var("<s2>");
      ASSERT_TRUE(H.T_FIELDNO.locate(Var(row.label), at));
      expected = H.T_ENRI;
      expected.replace(at, H.COMI_ENRI);
    };
    run(std::string("ID T1\nFIELD ITEM.2 s1\n") + row.storeAfter + "\nCOMMAND ABORT\n");
    ASSERT_EQ(checks, 2);
    EXPECT_EQ(h.T_ENRI.str(), expected.str());
  }
}

TEST_F(FieldCycle, ListFunctionsShowTheIdsOfTheirFile) {
  write("F.HOST.TEST", "LIVE1", Var("X"));
  write("F.HOST.TEST$NAU", "NAU1", Var("Y"));
  const host::ScriptRun live = run("FUNCTION L\nLEAVE\n");
  EXPECT_NE(live.transcript.find("LIVE1"), std::string::npos);
  EXPECT_EQ(live.transcript.find("NAU1"), std::string::npos);
  const host::ScriptRun nau = run("FUNCTION E\nLEAVE\n");
  EXPECT_NE(nau.transcript.find("NAU1"), std::string::npos);
}

TEST_F(FieldCycle, ADefinitionsCallRunsNothingElse) {
  host::RunOptions o;
  o.function = Var("GET.THE.MATRIX");
  const host::ScriptRun r = run("", o);
  EXPECT_TRUE(r.stay.steps.empty());
  EXPECT_EQ(H().V.str(), "18");
  EXPECT_EQ(H().F(tt::kLineValue).str(), "XX>XX.LINE.VALUE");
}

}  // namespace
