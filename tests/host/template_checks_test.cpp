// The input checks of the host's types, the commit checks DUP and
// FT.NULLS.CHK, REFRESH.FIELD, and the script notation of sessions.
#include <gtest/gtest.h>

#include "host/messages.h"
#include "host/prompts.h"
#include "host/session_script.h"
#include "mv/calls.h"
#include "template_fixture.h"

using mv::Var;
using templatetest::TemplateTest;

namespace {

// Uses the template fixture as it stands; each test sets the commons it needs itself.
class Checks : public TemplateTest {};

// Each case calls IN2 followed by the type, with T holding the type and its options in field 2 and
// COMI holding the input. ETEXT as formatted for the operator, and COMI afterwards, must match. A
// COM input of the mnemonic BR2 is turned into the id GB0010002, while refused inputs leave COMI
// as typed.
TEST_F(Checks, InputChecksOfTheHostTypes) {
  const struct {
    const char* type;
    const char* options;
    const char* in;
    const char* error;  // ETEXT as shown; "" when accepted
    const char* out;    // COMI afterwards
  } cases[] = {
      {"D", "", "20240229", "", "20240229"},
      {"D", "", "20230229", "20230229 - INVALID DATE", "20230229"},
      {"D", "", "2024-01-01", "2024-01-01 - INVALID DATE", "2024-01-01"},
      {"D", "", "", "", ""},
      {"TIME", "", "23:59:59", "", "23:59:59"},
      {"TIME", "", "07:30", "", "07:30"},
      {"TIME", "", "24:00", "24:00 - INVALID TIME", "24:00"},
      {"MNE", "", "BNK2", "", "BNK2"},
      {"MNE", "", "2BNK", "2BNK - INVALID MNEMONIC", "2BNK"},
      {"MNE", "", "bnk", "bnk - INVALID MNEMONIC", "bnk"},
      {"PG", "HULTW", "STANDARD.SELECTION", "", "STANDARD.SELECTION"},
      {"PG", "HULTW", "NO.SUCH.PROGRAM", "PROGRAM MISSING", "NO.SUCH.PROGRAM"},
      {"PG", "H", "STANDARD.SELECTION", "STANDARD.SELECTION - PROGRAM TYPE NOT ALLOWED", "STANDARD.SELECTION"},
      {"COM", "", "GB0010002", "", "GB0010002"},
      {"COM", "", "BR2", "", "GB0010002"},
      {"COM", "", "XX9", "XX9 - INVALID COMPANY", "XX9"},
      {"A", "", "ANY TEXT, 1/2", "", "ANY TEXT, 1/2"},
      {"A", "", "TAB\tHERE", "INVALID INPUT", "TAB\tHERE"},
      {"ANY", "", "TAB\tHERE", "", "TAB\tHERE"},
  };
  host::Commons& h = H();
  for (const auto& c : cases) {
    Var n("35"), t(c.type);
    t.replace(2, Var(c.options));
    h.COMI = c.in;
    // ETEXT is cleared for each case so that an error left by the previous case cannot show up as
    // this one's.
    h.ETEXT = "";
    mv::call(std::string("IN2") + c.type, {&n, &t});
    EXPECT_EQ(host::formatText(h, h.ETEXT).str(), c.error) << c.type << " " << c.in;
    EXPECT_EQ(h.COMI.str(), c.out) << c.type << " " << c.in;
  }
}

// DUP and FT.NULLS.CHK check field 4 of R_NEW (AF is "4"). They put each error in T_ETEXT field 4
// at the value, or value and subvalue, where it occurs, and set END_ERROR to "Y" only when there
// is an error. In the first case the repeated A and B at values 3 and 6 are errors, but the
// repeated empty values are not.
TEST_F(Checks, DuplicatesAndEmptyValuesAreEndErrorsAtTheirPositions) {
  // Joins the items with the given mark; unlike values, it can build a subvalue list to nest
  // inside a value.
  const auto list = [](std::initializer_list<const char*> items, char mark) {
    Var v("");
    bool first = true;
    for (const char* s : items) {
      if (!first) v.cat(mark);
      v.cat(Var(s));
      first = false;
    }
    return v;
  };
  const struct {
    const char* routine;
    Var field;
    std::vector<std::string> errors;  // "v.s=text"
  } cases[] = {
      {"DUP", list({"A", "B", "A", "", "", "B"}, mv::kValueMark), {"3.=DUPLICATE", "6.=DUPLICATE"}},
      {"DUP", list({"A", "B"}, mv::kValueMark), {}},
      {"FT.NULLS.CHK", Var(""), {}},
      {"FT.NULLS.CHK", list({"A", "", "B"}, mv::kValueMark), {"2.=EMPTY VALUE NOT ALLOWED"}},
      {"FT.NULLS.CHK", cat(Var("A"), mv::VM, list({"X", "", "Y"}, mv::kSubValueMark)),
       {"2.2=EMPTY VALUE NOT ALLOWED"}},
  };
  host::Commons& h = H();
  for (const auto& c : cases) {
    // R_NEW, T_ETEXT and END_ERROR are reset for each case so that errors from one routine cannot
    // be counted for the next.
    h.R_NEW.clear();
    h.R_NEW(4) = c.field;
    h.T_ETEXT = "";
    h.END_ERROR = "";
    h.AF = "4";
    mv::call(c.routine, {});
    std::vector<std::string> got;
    const Var errors = h.T_ETEXT.extract(4);
    const long values = errors.empty() ? 0 : errors.dcount(std::string(1, mv::kValueMark));
    for (long v = 1; v <= values; ++v) {
      const Var value = errors.extract(1, v);
      const long subs = value.dcount(std::string(1, mv::kSubValueMark));
      // Each non-empty error becomes "v.s=text", with s written only when the value has more than
      // one subvalue: a duplicate at value 3 gives "3.=DUPLICATE", an empty subvalue 2 of value 2
      // gives "2.2=EMPTY VALUE NOT ALLOWED".
      for (long s = 1; s <= subs; ++s)
        if (!value.extract(1, 1, s).empty())
          got.push_back(std::to_string(v) + "." + (subs > 1 ? std::to_string(s) : "") + "=" +
                        value.extract(1, 1, s).str());
    }
    EXPECT_EQ(got, c.errors) << c.routine;
    EXPECT_EQ(h.END_ERROR.str(), c.errors.empty() ? "" : "Y") << c.routine;
  }
}

// Labels 1, 3.1 and 3.2 are shown. Fields 3.2, 9 and 1 are paired by position with enrichments NEW
// and X: 3.2 gets NEW, 9 has no label so X is dropped, and 1 has no enrichment and is cleared,
// while 3.1 keeps b.
TEST_F(Checks, RefreshFieldKeepsEnrichmentsOfShownLabels) {
  host::Commons& h = H();
  // UI events are cleared first, so the count at the end counts only this test's two calls, the
  // one with empty lists included.
  host::clearUiEvents();
  h.T_FIELDNO = cat(Var("1"), mv::FM, Var("3.1"), mv::FM, Var("3.2"));
  h.T_ENRI = cat(Var("a"), mv::FM, Var("b"), mv::FM, Var("c"));
  Var fields = cat(Var("3.2"), mv::FM, Var("9"), mv::FM, Var("1")), enri = cat(Var("NEW"), mv::FM, Var("X"));
  mv::call("REFRESH.FIELD", {&fields, &enri});
  EXPECT_EQ(h.T_ENRI, cat(Var(""), mv::FM, Var("b"), mv::FM, Var("NEW")));
  Var empty(""), none("");
  mv::call("REFRESH.FIELD", {&empty, &none});
  EXPECT_EQ(host::uiEvents("REFRESH.FIELD").size(), 2u);
}

TEST_F(Checks, ScriptLines) {
  const struct {
    const char* line;
    const char* parsed;  // kind|field|v|s|value, or "!" for an error, "" for nothing
  } cases[] = {
      {"FUNCTION A", "Function|||A"},
      {"ID BNK/B1", "Id|||BNK/B1"},
      {"ID with blanks  ", "Id|||with blanks  "},
      {"FIELD NAME a value", "Field|NAME|1.1|a value"},
      {"FIELD 3.2.1 X", "Field|3|2.1|X"},
      {"FIELD LINE.VALUE.2.1 X", "Field|LINE.VALUE.2.1|1.1|X"},
      {"FIELD NAME", "Field|NAME|1.1|"},
      {"COMMAND VAL", "Command|||VAL"},
      {"COMMAND SAVE", "!"},
      {"ANSWER", "Answer|||"},
      {"LEAVE", "Leave|||"},
      {"  # a comment", ""},
      {"", ""},
      {"FUNCTION", "!"},
      {"field NAME X", "!"},
  };
  // Indexed by the kind's integer value, so these names must follow the order in which the Kind
  // enumerators are declared.
  const char* kinds[] = {"Function", "Id", "Field", "Command", "Answer", "Leave"};
  for (const auto& c : cases) {
    std::string error;
    const std::optional<host::InputEvent> e = host::parseScriptLine(c.line, error);
    std::string got;
    if (!error.empty()) got = "!";
    else if (e) {
      got = std::string(kinds[static_cast<int>(e->kind)]) + "|" + e->field + "|";
      // The v.s part is added for field events only; other kinds show an empty part, which is why
      // the expected strings have "|||".
      if (e->kind == host::InputEvent::Kind::Field) got += std::to_string(e->v) + "." + std::to_string(e->s);
      got += "|" + e->value.str();
    }
    EXPECT_EQ(got, c.parsed) << c.line;
  }
  std::vector<host::InputEvent> events;
  EXPECT_EQ(host::parseScript("ID X\n\nCOMMAND NOPE\n", events).error, "SCRIPT LINE 3: UNKNOWN COMMAND NOPE");
}

// The entry C.U for NAME reaches the field check as the value of the C_U common, yet NAME is still
// empty in the record stored in $NAU.
TEST_F(Checks, ControlWordsAreWrittenByName) {
  std::string comi;
  templatetest::hook(host::HookPoint::CheckFields) = [&](host::Commons& H) { comi = H.COMI.str(); };
  run("ID T1\nFIELD NAME C.U\nCOMMAND VAL\n");
  EXPECT_EQ(comi, H().C_U.str());
  // The check saw the key; the record did not get it.
  EXPECT_EQ(read("F.HOST.TEST$NAU", "T1").extract(templatetest::kName).str(), "");
}

}  // namespace
