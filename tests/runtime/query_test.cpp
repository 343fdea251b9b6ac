/*
 * Builds a small account of hashed and directory files, VOC pointers, dictionary items and
 * records, then checks mv::runQuery and mv::selectToActiveList against it. buildFixture relies on
 * the account a TempAccount has just made current, because every helper opens files by name. The
 * table test reads query sentences and their expected ids from query_forms.txt. It compares the
 * ids in the order runQuery returns them, or checks the error text for rows marked with !. The
 * second test checks that a select feeds readNext, that a failed select leaves no active list, and
 * that runQuery leaves the active list alone.
 */
#include <filesystem>

#include "mv/query.h"
#include "temp_account.h"

using mv::File;
using mv::Var;
using testsupport::marks;
using testsupport::TempAccount;

namespace {

// A record with the given fields set: {{11, "N"}} is field 11 = "N".
Var record(std::initializer_list<std::pair<int, std::string>> fields) {
  std::string rec;
  // at is the number of the field the text currently ends in, and marks are added until it reaches
  // n. So {{1, "Bank"}, {11, "N"}} gives Bank, then ten field marks, then N. Fields must be listed
  // in rising order: a number not above the previous one adds no mark, and its value runs on into
  // the field before.
  int at = 1;
  for (const auto& [n, value] : fields) {
    for (; at < n; ++at) rec += mv::kFieldMark;
    // at stays at n after the value is appended, so the next field's padding counts from this one.
    rec += marks(value).str();
  }
  return Var(rec);
}

// A failed ASSERT here returns from put alone, not from its caller, although the failure is still
// recorded against the test.
void put(const std::string& file, const std::string& id, const Var& rec) {
  File f;
  ASSERT_TRUE(mv::openFile(file, f).ok()) << file;
  ASSERT_TRUE(f.write(Var(id), rec).ok()) << file << " " << id;
}

// Writes item name into the file's dictionary as a two-field record, with D in field 1 and field2
// in field 2, built through record like the data records.
void dictItem(const std::string& file, const std::string& name, const std::string& field2) {
  File d;
  ASSERT_TRUE(mv::openDict(file, d).ok()) << file;
  ASSERT_TRUE(d.write(Var(name), record({{1, "D"}, {2, field2}})).ok());
}

// The small account every query form runs against.
void buildFixture(TempAccount& acct) {
  // A failed ASSERT returns from buildFixture and leaves the rest of the fixture unbuilt; the
  // calling test carries on and its own checks then fail too.
  ASSERT_TRUE(mv::createHashedFile("F.COMPANY").ok());
  // The pointer names both the data path and the dictionary path, so the dictionary items below
  // are found through D_F.COMPANY.
  acct.pointer("F.COMPANY", "F.COMPANY", "D_F.COMPANY");
  dictItem("F.COMPANY", "CONSOLIDATION.MARK", "11");
  File d;
  ASSERT_TRUE(mv::openDict("F.COMPANY", d).ok());
  ASSERT_TRUE(d.write("NAME.TEXT", record({{1, "I"}, {2, "@RECORD<1>"}})).ok());
  // BR3 has no field 11 and CONS has Y there, so only BNK and BR2 match CONSOLIDATION.MARK EQ "N",
  // which the select test below relies on.
  put("F.COMPANY", "BNK", record({{1, "Bank"}, {11, "N"}}));
  put("F.COMPANY", "BR2", record({{1, "Branch"}, {11, "N"}}));
  put("F.COMPANY", "BR3", record({{1, "Branch three"}}));
  put("F.COMPANY", "CONS", record({{1, "Consolidation"}, {11, "Y"}}));

  ASSERT_TRUE(mv::createHashedFile("F.BATCH", false).ok());
  // No dictionary path is given, so the pointer's field 3 takes the default BP]D.
  acct.pointer("F.BATCH", "F.BATCH");
  // Each batch record is the single text b, so only the ids matter; the select test below counts
  // four of them.
  for (const char* id : {"BNK/EOD", "BR2/NIGHT", "EOD.ONLY", "SYSTEM"}) put("F.BATCH", id, "b");

  ASSERT_TRUE(mv::createHashedFile("F.VERSION").ok());
  acct.pointer("F.VERSION", "F.VERSION", "D_F.VERSION");
  dictItem("F.VERSION", "NO.OF.AUTH", "33");
  dictItem("F.VERSION", "AUTOM.FIELD.NO", "20");
  // Field 33 is 0, 1, 00 or absent, and field 20 holds 5, ]7 or nothing. The ids BATCH,NUV and
  // XVERSION,NUV share only part of their spelling with the VERSION, ids.
  const std::pair<const char*, Var> versions[] = {
      {"VERSION,NUV", record({{1, "v"}, {33, "0"}})},
      {"VERSION,TWO", record({{33, "1"}})},
      {"VERSION,AUTO", record({{20, "5"}, {33, "0"}})},
      {"VERSION,MV", record({{20, "]7"}, {33, "0"}})},
      {"VERSION,PAD", record({{33, "00"}})},
      {"VERSION,BLANK", record({{1, "b"}})},
      {"BATCH,NUV", record({{33, "0"}})},
      {"XVERSION,NUV", record({{33, "0"}})},
  };
  for (const auto& [id, rec] : versions) put("F.VERSION", id, rec);

  // Opened by its bare name: no VOC pointer.
  ASSERT_TRUE(mv::createDirectoryFile("&SAVEDLISTS&").ok());
  // Names close to REL.R.DATA, and REL.R itself, sit beside it, and every item holds the same text
  // F.X>1.
  for (const char* id : {"REL.R.DATA", "REL.R.SP1.DATA", "REL.R24.DATA", "REL.R.DATA.OLD",
                         "OTHER.DATA", "REL.R"})
    put("&SAVEDLISTS&", id, "F.X>1");

  // Like &SAVEDLISTS&, this file gets no VOC pointer. Its ids are written out of sorted order,
  // with Q201101010000000002 before Q201101010000000001.
  ASSERT_TRUE(mv::createHashedFile("F.NUV.QUASI.REALTIME.OFS.Q", false).ok());
  for (const char* id : {"Q201101010000000002", "Q201101010000000001", "RQ201101010000000001", "R1",
                         "A0", "S1"})
    put("F.NUV.QUASI.REALTIME.OFS.Q", id, "q");

  ASSERT_TRUE(mv::createDirectoryFile("BP").ok());
  for (const char* id : {"$PROG", "$INS", "PROG", "I_INSERT", "Z.PROG"}) put("BP", id, "src");
  // root() is the account's parent, so the area directory is made there for the relative path
  // ../area/PKG.BP, which lies outside the account.
  std::filesystem::create_directory(acct.root() + "/area");
  ASSERT_TRUE(mv::createDirectoryFile("../area/PKG.BP").ok());
  put("../area/PKG.BP", "A.ROUTINE", "a");
  put("../area/PKG.BP", "B.INSERT", "b");

  ASSERT_TRUE(mv::createHashedFile("FBNK.CUSTOMER").ok());
  acct.pointer("FBNK.CUSTOMER", "FBNK.CUSTOMER", "D_FBNK.CUSTOMER");
  dictItem("FBNK.CUSTOMER", "CUS.ID.IN.MIDAS", "30,2");
  // Field 30 of these customers holds values with ] in different places, empty values included,
  // and C3 has no field 30 at all.
  put("FBNK.CUSTOMER", "C1", record({{30, "A]M1"}}));
  put("FBNK.CUSTOMER", "C2", record({{30, "B]"}}));
  put("FBNK.CUSTOMER", "C3", record({{1, "x"}}));
  put("FBNK.CUSTOMER", "C4", record({{30, "X]M4]Y"}}));
  put("FBNK.CUSTOMER", "C5", record({{30, "]M5"}}));
  ASSERT_TRUE(mv::createHashedFile("FBNK.ACCOUNT").ok());
  acct.pointer("FBNK.ACCOUNT", "FBNK.ACCOUNT", "D_FBNK.ACCOUNT");
  dictItem("FBNK.ACCOUNT", "ACC.ID.IN.MIDAS", "20,1");
  put("FBNK.ACCOUNT", "A1", record({{20, "M1"}}));
  put("FBNK.ACCOUNT", "A2", record({{1, "a"}}));
  put("FBNK.ACCOUNT", "A3", record({{20, "]X"}}));

  // A live file and its unauthorised file share one dictionary.
  ASSERT_TRUE(mv::createHashedFile("F.APP").ok());
  // F.APP$NAU has its own data, but its pointer names D_F.APP. The dictItem calls through F.APP
  // therefore define fields for both files.
  ASSERT_TRUE(mv::createHashedFile("F.APP$NAU", false).ok());
  acct.pointer("F.APP", "F.APP", "D_F.APP");
  acct.pointer("F.APP$NAU", "F.APP$NAU", "D_F.APP");
  dictItem("F.APP", "RECORD.STATUS", "20");
  dictItem("F.APP", "INPUTTER", "21");
  put("F.APP", "L1", record({{20, "INAU"}, {21, "1_R24"}}));
  put("F.APP", "L2", record({{21, "1_R24"}}));
  // N1 and N5 have INAU in field 20; N2 has another inputter, N3 has no status and N4 has INAO. N4
  // and N5 hold 1_R24 only as a later value of field 21.
  put("F.APP$NAU", "N1", record({{20, "INAU"}, {21, "1_R24"}}));
  put("F.APP$NAU", "N2", record({{20, "INAU"}, {21, "1_OTHER"}}));
  put("F.APP$NAU", "N3", record({{21, "1_R24"}}));
  put("F.APP$NAU", "N4", record({{20, "INAO"}, {21, "5_X]1_R24"}}));
  put("F.APP$NAU", "N5", record({{20, "INAU"}, {21, "9_Y]1_R24"}}));
}

// Joins ids with single spaces, the form the table's expected column uses; an empty list gives the
// empty string.
std::string joined(const std::vector<std::string>& ids) {
  std::string s;
  for (const auto& id : ids) s += (s.empty() ? "" : " ") + id;
  return s;
}

}  // namespace

TEST(Query, EveryFormOfTheTable) {
  TempAccount acct;
  buildFixture(acct);
  // NUV_SOURCE_DIR comes from the build, so the table is found in the source tree whatever the
  // working directory is.
  std::ifstream rows(std::string(NUV_SOURCE_DIR) + "/tests/runtime/data/query_forms.txt");
  ASSERT_TRUE(rows.good());
  std::string line;
  int count = 0;
  while (std::getline(rows, line)) {
    // Blank lines and lines starting with # are skipped and not counted.
    if (line.empty() || line[0] == '#') continue;
    // The split is at the last |, so a sentence may itself contain | while the expected part may
    // not. A line "SELECT F.X|A B" runs SELECT F.X and expects ids A then B.
    const std::size_t bar = line.rfind('|');
    ASSERT_NE(bar, std::string::npos) << line;
    const std::string sentence = line.substr(0, bar), expected = line.substr(bar + 1);
    // SCOPED_TRACE tags every failure below with the sentence that caused it.
    SCOPED_TRACE(sentence);
    mv::QueryResult r = mv::runQuery(sentence);
    // An expected part starting with ! asks for a failure whose error text contains the rest. A
    // bare ! matches any error, since find of an empty string always succeeds.
    if (!expected.empty() && expected[0] == '!') {
      EXPECT_FALSE(r.ok) << joined(r.ids);
      EXPECT_NE(r.error.find(expected.substr(1)), std::string::npos) << r.error;
    } else {
      EXPECT_TRUE(r.ok) << r.error;
      EXPECT_EQ(joined(r.ids), expected);
    }
    ++count;
  }
  // Requiring more than 50 rows catches a table that opens but has lost most of its rows.
  EXPECT_GT(count, 50);
}

TEST(Query, SelectFillsTheActiveListAndAFailureLeavesNone) {
  TempAccount acct;
  buildFixture(acct);
  mv::QueryResult r = mv::selectToActiveList("SSELECT F.COMPANY WITH CONSOLIDATION.MARK EQ \"N\"");
  ASSERT_TRUE(r.ok) << r.error;
  Var id;
  ASSERT_TRUE(mv::readNext(id));
  EXPECT_EQ(id.str(), "BNK");
  ASSERT_TRUE(mv::readNext(id));
  EXPECT_EQ(id.str(), "BR2");
  EXPECT_FALSE(mv::readNext(id));

  // A successful select is followed by a failing one, and the failure must leave no active list
  // rather than the four F.BATCH ids.
  ASSERT_TRUE(mv::selectToActiveList("SELECT F.BATCH").ok);
  EXPECT_FALSE(mv::selectToActiveList("SELECT F.NOPE").ok);
  EXPECT_FALSE(mv::readNext(id));

  // A list variable's selection leaves the active list as it was.
  mv::writeList("KEPT");
  // runQuery returns its ids, here the four F.BATCH records, without replacing the active list
  // written just before.
  EXPECT_EQ(mv::runQuery("SELECT F.BATCH").ids.size(), 4u);
  ASSERT_TRUE(mv::readNext(id));
  EXPECT_EQ(id.str(), "KEPT");
}
