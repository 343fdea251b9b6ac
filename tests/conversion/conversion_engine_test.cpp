// NUV.DO.CONVERSION: every case of data/conversion_functions.tsv, and the
// by-reference effects a table cannot show.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion.h"
#include "conversion_fixture.h"
#include "mv/clock.h"
#include "routine_override.h"

using mv::Var;
using testsupport::RoutineOverride;
using convtest::marks;
using convtest::readable;

namespace {

// "\F", "\V" and "\S" become the field, value and subvalue marks; "\x41" becomes the byte 0x41 and
// skips both hex digits; any other escaped character stands for itself, and a lone trailing
// backslash is kept.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    switch (c) {
      case 'F': out += mv::kFieldMark; break;
      case 'V': out += mv::kValueMark; break;
      case 'S': out += mv::kSubValueMark; break;
      case 'x': out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)); i += 2; break;
      default: out += c;
    }
  }
  return out;
}

// Splits on every tab and unescapes each piece; a line with seven tabs gives eight columns, and a
// trailing empty column is kept, because the last find returns npos.
std::vector<std::string> columns(const std::string& line) {
  std::vector<std::string> cols;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    cols.push_back(unescape(line.substr(start, tab - start)));
    if (tab == std::string::npos) return cols;
    start = tab + 1;
  }
}

class ConversionEngine : public convtest::ConversionTest {
 protected:
  // U-UPPER names TEST.UPPER in its fourth field, while U-EMPTY names no routine; the fixed clock
  // keeps time-dependent cases the same on every run.
  void SetUp() override {
    ConversionTest::SetUp();
    write("F.NUV.CONVERSION.LIBRARY", "U-UPPER", marks("UPPER CASE^^^TEST.UPPER"));
    write("F.NUV.CONVERSION.LIBRARY", "U-EMPTY", marks("NAMES NOTHING"));
    write("F.CUSTOMER", "100", marks("ACME^ACME LTD"));
    mv::useFixedClock(15745, 50709);
  }
  // The system clock comes back before the base teardown, so no later test sees the fixed clock.
  void TearDown() override {
    mv::useSystemClock();
    ConversionTest::TearDown();
  }

  // The surroundings every case of the table sees.
  void surroundings() {
    host::Commons& h = H();
    // AMT is named twice, with 10 and with 99, and ZERO holds 0.
    C().NUV_NUV_CONVERSION_FIELD_NAMES = marks("AMT]QTY]NOTE]ZERO]AMT");
    C().NUV_NUV_CONVERSION_FIELD_VALUES = marks("10]3]x<@VM>y]0]99");
    h.R_USER.replace(4, Var(2));
    h.TODAY = Var("20260105");
    h.R_DATES(3) = Var("20260102");
    h.R_DATES(4) = Var("20260106");
    h.ID_COMPANY = Var("GB0010001");
    h.R_COMPANY(1) = Var("MODEL BANK");
    h.OPERATOR = Var("INPUTTER");
    h.TNO = Var("7");
    h.LCCY = Var("EUR");
  }

  // param is passed by reference, so the engine can change the caller's variable, as the API test
  // checks.
  static void convert(Var mode, Var function, Var& param) {
    call("NUV.DO.CONVERSION", {&mode, &function, &param});
  }

  // TEST.UPPER takes three arguments and sets COMI to its first, ":", then COMI in upper case;
  // TEST.API appends "!"; IN2TEST sets COMI to its two arguments joined by "|".
  RoutineOverride upper_{"TEST.UPPER", [](Var** a, int) {
                           host::Commons& h = host::commons();
                           h.COMI = mv::cat(*a[0], ":", h.COMI.upcase());
                         }, 3};
  RoutineOverride api_{"TEST.API", [](Var**, int) { host::commons().COMI.cat(std::string_view("!")); }, 0};
  RoutineOverride in2_{"IN2TEST", [](Var** a, int) {
                         host::commons().COMI = mv::cat(*a[0], "|", *a[1]);
                       }, 2};
};

// The columns are: mode, function, param, COMI in, E in, then the expected COMI, E and ETEXT.
TEST_F(ConversionEngine, EveryCaseOfTheTable) {
  const std::string path = std::string(NUV_SOURCE_DIR) + "/tests/conversion/data/conversion_functions.tsv";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  int lineNo = 0, cases = 0;
  std::set<std::string> functionsCovered;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    const auto c = columns(line);
    // A line without eight columns stops the test, because the indexes below would not be valid.
    ASSERT_EQ(c.size(), 8u) << "line " << lineNo;
    functionsCovered.insert(c[1]);
    SCOPED_TRACE("line " + std::to_string(lineNo) + ": " + line);
    // surroundings() runs again before every case, so nothing a case changes reaches the next one.
    surroundings();
    host::Commons& h = H();
    h.COMI = Var(c[3]);
    h.E = Var(c[4]);
    h.ETEXT = Var("");
    Var param(c[2]);
    convert(Var(c[0]), Var(c[1]), param);
    // Values are compared in readable form, so marks show legibly when a case fails.
    EXPECT_EQ(readable(h.COMI), readable(Var(c[5])));
    EXPECT_EQ(readable(h.E), readable(Var(c[6])));
    EXPECT_EQ(readable(h.ETEXT), readable(Var(c[7])));
    ++cases;
  }
  EXPECT_GT(cases, 100);
  // A function added to the dispatch table comes with its cases here.
  for (std::string_view name : nuv::conversion::standardFunctionNames())
    EXPECT_TRUE(functionsCovered.count(std::string(name))) << "no case for the standard function " << name;
}

// The caller's parameter variable loses the "@" in processing only.
TEST_F(ConversionEngine, ApiDropsTheAtSignFromTheCallersParameter) {
  // VALIDATE leaves "@TEST.API" as it is; PROCESS strips the "@", calls TEST.API once and turns
  // COMI "v" into "v!".
  Var param("@TEST.API");
  convert(Var("VALIDATE"), Var("API"), param);
  EXPECT_EQ(param, Var("@TEST.API"));
  H().COMI = Var("v");
  convert(Var("PROCESS"), Var("API"), param);
  EXPECT_EQ(param, Var("TEST.API"));
  EXPECT_EQ(H().COMI, Var("v!"));
  EXPECT_EQ(api_.calls(), 1);
}

// Only an input routine that exists is called, with N1 and T1 by reference.
TEST_F(ConversionEngine, In2CallsNothingButInputRoutines) {
  // The three definitions are an existing routine without the IN2 prefix, an IN2 name that does
  // not exist, and nothing; each must set ETEXT, and the registered routine must never be called.
  RoutineOverride other("NOT.AN.INPUT.CHECK", [](Var**, int) {}, 2);
  for (const char* definition : {"NOT.AN.INPUT.CHECK", "IN2NOT.THERE", ""}) {
    SCOPED_TRACE(definition);
    Var param(definition);
    H().ETEXT = Var("");
    convert(Var("PROCESS"), Var("IN2"), param);
    EXPECT_FALSE(H().ETEXT.empty());
  }
  EXPECT_EQ(other.calls(), 0);
}

}  // namespace
