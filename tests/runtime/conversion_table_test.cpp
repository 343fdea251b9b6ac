// Runs every case of data/conversions.tsv: OCONV, ICONV and FMT with the
// result and the status each must leave.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mv/conv.h"
#include "mv/fmt.h"

namespace {

// Decodes the table's escapes. \F, \V, \S and \T give the field, value, sub-value and text mark
// constants, and \x followed by two hex digits gives that byte. A backslash before any other
// character keeps just that character, and a backslash as the last character is copied as is. For
// example A\FB becomes A, the field mark, then B.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) { out += s[i]; continue; }
    char c = s[++i];
    switch (c) {
      case 'F': out += mv::kFieldMark; break;
      case 'V': out += mv::kValueMark; break;
      case 'S': out += mv::kSubValueMark; break;
      case 'T': out += mv::kTextMark; break;
      case 'x': out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)); i += 2; break;
      default: out += c; break;
    }
  }
  return out;
}

// Splits at every tab and keeps empty columns, so four tabs give five columns and a line without
// tabs gives one. The last piece runs to the end of the line because npos minus start exceeds the
// remaining length, and substr clamps it.
std::vector<std::string> columns(const std::string& line) {
  std::vector<std::string> cols;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    cols.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return cols;
}

TEST(ConversionTable, EveryCaseGivesItsResultAndStatus) {
  const std::string path = std::string(NUV_SOURCE_DIR) + "/tests/runtime/data/conversions.tsv";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  int lineNo = 0, cases = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    // Blank lines and lines starting with # are skipped and do not count as cases.
    if (line.empty() || line[0] == '#') continue;
    auto cols = columns(line);
    // The five columns are the kind, the input value, the conversion or format code, the expected
    // result and the expected status.
    ASSERT_EQ(cols.size(), 5u) << "line " << lineNo << ": " << line;
    const std::string& kind = cols[0];
    mv::Var value(unescape(cols[1])), code(unescape(cols[2]));
    mv::Var result;
    int status;
    // Each status is read straight after its own call, because it reflects only the last
    // conversion or format, as StatusReflectsTheLastCall checks.
    if (kind == "OCONV") {
      result = mv::oconv(value, code);
      status = mv::conversionStatus();
    } else if (kind == "ICONV") {
      result = mv::iconv(value, code);
      status = mv::conversionStatus();
    } else if (kind == "FMT") {
      result = mv::fmt(value, code);
      status = mv::formatStatus();
    } else {
      ADD_FAILURE() << "line " << lineNo << ": unknown kind " << kind;
      continue;
    }
    EXPECT_EQ(result.str(), unescape(cols[3])) << "line " << lineNo << ": " << line;
    EXPECT_EQ(status, std::stoi(cols[4])) << "line " << lineNo << ": " << line;
    ++cases;
  }
  // Guards against a table with no cases passing without checking anything.
  EXPECT_GT(cases, 0);
}

// Whatever OCONV writes, ICONV reads back to the same internal value.
TEST(ConversionTable, DatesAndTimesRoundTrip) {
  // Each date code is tried on every seventh day from -40000 to 80000. The status must be 0 before
  // the value read back is compared.
  for (const char* code : {"D", "D4", "D/", "D-", "D4 ", "DG", "DE/", "D.", "D4E,"}) {
    for (long day = -40000; day <= 80000; day += 7) {
      mv::Var shown = mv::oconv(day, code);
      ASSERT_EQ(mv::conversionStatus(), 0) << code << ' ' << day;
      ASSERT_EQ(mv::iconv(shown, code).str(), std::to_string(day)) << code << ' ' << shown.str();
    }
  }
  // Two-digit years round-trip inside their window only.
  for (long day = mv::iconv("01/01/1930", "D/").toInt(); day <= 22646; day += 3)
    ASSERT_EQ(mv::iconv(mv::oconv(day, "D2/"), "D2/").str(), std::to_string(day)) << day;
  for (const char* code : {"MTS", "MTHS", "MTS.", "MTHS "}) {
    // Every second of a day, 0 to 86399, is tried with each time code.
    for (long s = 0; s < 86400; ++s)
      ASSERT_EQ(mv::iconv(mv::oconv(s, code), code).str(), std::to_string(s)) << code << ' ' << s;
  }
}

// Amounts read back exactly from every masked-decimal form that shows all
// of their digits.
TEST(ConversionTable, MaskedDecimalsRoundTrip) {
  const char* codes[] = {"MD2",   "MR2,",  "MD2,$", "MD2-",  "MD2C",     "MD2D",
                         "MD2<",  "MD2E",  "MD0,",  "MD32",  "MD2,$*15", "MD2,%14",
                         "MR2#9", "MD2,C$"};
  for (const char* code : codes) {
    // The amounts include zero, both signs, an eleven-digit value and the values on either side of
    // 1000.
    for (long long v : {0LL, 1LL, -1LL, 99LL, -100LL, 123456LL, -123456LL, 100000000LL,
                        -98765432101LL, 999LL, 1000LL, -1000LL}) {
      mv::Var shown = mv::oconv(mv::Var(std::to_string(v)), code);
      // The status is checked after both OCONV and ICONV, so a conversion that produces the right
      // text but sets an error status still fails.
      ASSERT_EQ(mv::conversionStatus(), 0) << code << ' ' << v;
      EXPECT_EQ(mv::iconv(shown, code).str(), std::to_string(v)) << code << " shows " << v
                                                                  << " as " << shown.str();
      EXPECT_EQ(mv::conversionStatus(), 0) << code << ' ' << shown.str();
    }
  }
}

TEST(ConversionTable, StatusReflectsTheLastCall) {
  // An unknown code sets kConvUnknownCode, and the next valid call sets kConvOk again, so the
  // status does not carry over.
  mv::oconv("x", "NOPE");
  EXPECT_EQ(mv::conversionStatus(), mv::kConvUnknownCode);
  mv::oconv("15745", "D");
  EXPECT_EQ(mv::conversionStatus(), mv::kConvOk);
  // formatStatus behaves the same way for FMT: the rejected code 10Q leaves 1, and the valid 10L
  // leaves 0.
  mv::fmt("x", "10Q");
  EXPECT_EQ(mv::formatStatus(), 1);
  mv::fmt("x", "10L");
  EXPECT_EQ(mv::formatStatus(), 0);
}

}  // namespace
