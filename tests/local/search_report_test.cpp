// The developer search tool's report, apart from its front ends.
#include "local/search_report.h"

#include <string>
#include <utility>
#include <vector>

#include "local_fixture.h"

namespace {

using localtest::marks;

// Marks written ^ ] \\ as plain text.
std::string mk(const char* s) { return marks(s).str(); }
using nuv::search::Report;

const std::string kRule(78, '-');

// The report as readable lines: one per field.
std::vector<std::string> lines(const std::string& report) {
  std::vector<std::string> out;
  std::string line;
  for (char c : report) {
    if (c == mv::kFieldMark) {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  out.push_back(line);
  return out;
}

std::string blanks(int n) { return std::string(n, ' '); }

TEST(SearchReport, ProgressStepsAndPercentages) {
  const struct {
    long count, step;
  } steps[] = {{1, 1}, {24, 1}, {25, 1}, {74, 1}, {75, 2}, {100, 2}, {1000, 20}, {1001, 20}};
  for (const auto& c : steps) EXPECT_EQ(nuv::search::progressStep(c.count), c.step) << c.count;
  EXPECT_EQ(nuv::search::percentDone(1, 3), 33);
  EXPECT_EQ(nuv::search::percentDone(2, 3), 67);
  EXPECT_EQ(nuv::search::percentDone(3, 3), 100);
  EXPECT_EQ(nuv::search::lineNumber(7), "0007");
  EXPECT_EQ(nuv::search::lineNumber(9999), "9999");
  EXPECT_EQ(nuv::search::lineNumber(12345), "12345");
}

TEST(SearchReport, ReportIdHasDateAndTimeWithoutSeparators) {
  // 15380 is 08 FEB 2010 (month first under "D/"); 3723 s is 01:02:03
  EXPECT_EQ(nuv::search::reportId(mv::Var("BP"), mv::Var(15380L), mv::Var(3723L)).str(),
            "GSEARCH-BP-02082010-010203");
}

TEST(SearchReport, LaysOutRecordsLinesAndIdsThatMatch) {
  Report report(mv::Var("BP"), mv::Var("OLD"), mv::Var(15380L));
  // lines count pieces between marks of any level; OLD twice on a line is
  // one report line; lower case "old" is no match
  report.addRecord("P1", mk("X^OLD]y\\CALL OLD; OLD^old"));
  report.addRecord("NONE", mk("nothing^here"));
  // matched by name only: an empty record and one without the string
  report.addRecord("OLD.EMPTY", "");
  report.addRecord("OLD.X", "x");
  EXPECT_EQ(report.recordsFound(), 1);
  EXPECT_EQ(report.idsMatched(), 2);
  const std::string title = "'OLD' IN BP";  // 11 characters: 40 - 6 - 1 blanks
  const std::string named = "RECORDS NAMED LIKE 'OLD' IN BP";  // 30: 40 - 15 - 1
  const std::vector<std::string> expected = {
      "SEARCH RESULTS" + blanks(55) + "08 FEB 2010",
      "",
      blanks(33) + title,
      blanks(33) + std::string(title.size(), '='),
      kRule,
      "",
      "",
      "P1  -  2 Occurence(s)",
      "==",
      "",
      "0002:OLD",
      "0004:CALL OLD; OLD",
      "",
      "",
      kRule,
      "",
      blanks(24) + named,
      blanks(24) + std::string(named.size(), '='),
      "OLD.EMPTY",
      "OLD.X",
      "",
      kRule,
      "",
  };
  EXPECT_EQ(lines(std::move(report).finish()), expected);
}

TEST(SearchReport, EmptySelectionAndRecordsThatAreNotWalked) {
  Report empty(mv::Var("BP"), mv::Var("X"), mv::Var(15380L));
  const std::vector<std::string> got = lines(std::move(empty).nothingToSearch());
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[6], "");
  EXPECT_EQ(got[7], "NO RECORDS TO SEARCH IN BP");

  // a record that is numeric zero is not walked; a last line "0" ends the
  // walk unvisited, one before it is visited
  Report zero(mv::Var("BP"), mv::Var("0"), mv::Var(15380L));
  zero.addRecord("A", "00");
  zero.addRecord("B", mk("x^0"));
  zero.addRecord("C", mk("0^x"));
  EXPECT_EQ(zero.recordsFound(), 1);
  const std::string text = std::move(zero).finish();
  EXPECT_NE(text.find(mk("C  -  1 Occurence(s)^=^^0001:0^")), std::string::npos);

  // an empty string (never let through by the front ends) matches nothing
  Report none(mv::Var("BP"), mv::Var(""), mv::Var(15380L));
  none.addRecord("A", "text");
  EXPECT_EQ(none.recordsFound(), 0);
  EXPECT_EQ(none.idsMatched(), 0);
}

class SearchScan : public localtest::LocalTest {};

TEST_F(SearchScan, ReadsEveryIdInOrderAndStepsTheProgress) {
  mv::File f;
  ASSERT_TRUE(mv::createHashedFile("SCAN.BP").ok());
  ASSERT_TRUE(mv::openFile("SCAN.BP", f).ok());
  std::string ids;
  for (int i = 1; i <= 100; ++i) {
    const std::string id = "R" + std::to_string(i);
    ASSERT_TRUE(f.write(mv::Var(id), mv::Var(i % 10 == 0 ? "HIT" : "miss")).ok());
    ids += id + mv::kFieldMark;
  }
  ids += "GONE";  // selected, then unreadable: counts as empty
  Report report(mv::Var("SCAN.BP"), mv::Var("HIT"), mv::Var(15380L));
  std::vector<std::pair<long, long>> ticks;
  nuv::search::scan(f, mv::Var(ids), 101, report, [&](long done, long pct) { ticks.emplace_back(done, pct); });
  EXPECT_EQ(report.recordsFound(), 10);
  // step 2 for 101 records: every second record, and the last
  ASSERT_EQ(ticks.size(), 51u);
  EXPECT_EQ(ticks[0], std::make_pair(2L, 2L));
  EXPECT_EQ(ticks[49], std::make_pair(100L, 99L));
  EXPECT_EQ(ticks[50], std::make_pair(101L, 100L));

  // a small selection still steps on every record, and a last id "0" ends
  // the walk unread
  Report small(mv::Var("SCAN.BP"), mv::Var("HIT"), mv::Var(15380L));
  ticks.clear();
  nuv::search::scan(f, marks("R10^R20^0"), 3, small, [&](long done, long pct) { ticks.emplace_back(done, pct); });
  EXPECT_EQ(small.recordsFound(), 2);
  EXPECT_EQ(ticks, (std::vector<std::pair<long, long>>{{1, 33}, {2, 67}}));
}

}  // namespace
