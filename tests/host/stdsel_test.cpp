/*
 * Checks the standard-selection calls from a signed-on root. EB.FIND.FIELD.NO and GET.LOC.REF
 * rewrite their argument Vars in place, and GET.STANDARD.SELECTION.DETS fills a record.
 * evaluateDefinition and dictionaryItems are pure functions, so plain TESTs check them without a
 * sign-on. A seeded CUSTOMER dictionary then serves a query, and IDESC computes a field added to
 * its selection.
 */
#include "host/stdsel.h"

#include <gtest/gtest.h>

#include <map>

#include "signed_on_fixture.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/query.h"
#include "test_helpers.h"

using testsupport::HostTest;
using testsupport::marks;
using mv::Var;

namespace {

class StandardSelection : public HostTest {};

TEST_F(StandardSelection, FindFieldNoReplacesKnownNamesOnly) {
  struct Case { const char* app; const char* name; const char* after; };
  const Case cases[] = {
      {"CUSTOMER", "LOCAL.REF", "178"},
      {"CUSTOMER", "12", "12"},
      {"CUSTOMER", "NOSUCH", "NOSUCH"},
      {"EB.TABLE.DEFINITION", "LOCAL.REF", "37"},
      {"STANDARD.SELECTION", "RECORD.STATUS", "34"},
      {"COMPANY", "LOCAL.REF", "LOCAL.REF"},
      {"NO.SUCH.APP", "LOCAL.REF", "LOCAL.REF"},
  };
  for (const Case& c : cases) {
    Var app(c.app), name(c.name);
    // The name becomes a field number only when that application's selection knows it. CUSTOMER
    // LOCAL.REF becomes 178. A numeric name, an unknown name, an application without that field,
    // or an unknown application are all left as given.
    mv::call("EB.FIND.FIELD.NO", {&app, &name});
    EXPECT_EQ(name.str(), c.after) << c.app << " " << c.name;
  }
}

TEST_F(StandardSelection, LocalReferencePositionsAndRecords) {
  struct Case { const char* app; const char* name; const char* pos; };
  const Case cases[] = {
      {"CUSTOMER", "CUS.ID.IN.MIDAS", "1"},
      {"OFS.SOURCE", "OFS.AUTO.FUNC", "1"},
      {"EB.TABLE.DEFINITION", "DEFN.MOD.AUDIT", "1"},
      {"CUSTOMER", "NOSUCH", ""},
      {"ACCOUNT", "CUS.ID.IN.MIDAS", ""},
  };
  for (const Case& c : cases) {
    // pos starts as "stale", so an empty expected result proves the call clears pos rather than
    // leaving it untouched.
    Var app(c.app), name(c.name), pos("stale");
    mv::call("GET.LOC.REF", {&app, &name, &pos});
    EXPECT_EQ(pos.str(), c.pos) << c.app << " " << c.name;
  }
  Var app("VERSION"), rec;
  mv::call("GET.STANDARD.SELECTION.DETS", {&app, &rec});
  long pos = 0;
  EXPECT_TRUE(rec.locate(Var("NO.OF.AUTH"), pos, 1));
  // Reusing rec for an unknown application also checks that a failed lookup empties the record
  // filled before.
  app = "NO.SUCH.APP";
  mv::call("GET.STANDARD.SELECTION.DETS", {&app, &rec});
  EXPECT_EQ(rec.str(), "");
}

TEST(ComputedFields, DefinitionsOfTheMinimalGrammar) {
  const Var id("C1"), rec = marks("A^B1]B2\\S2^C");
  struct Case { const char* def; const char* value; };
  // Operands joined by ':' concatenate, and spaces around them are ignored. Position 0, an unknown
  // function, a trailing operator and an unclosed quote each give an empty result.
  const Case cases[] = {
      {"@ID", "C1"},
      {"@RECORD<1>", "A"},
      {"@RECORD<2,1>", "B1"},
      {"@RECORD<2,2,2>", "S2"},
      {"@RECORD<9>", ""},
      {"'X':@ID:\"-\":@RECORD<3>", "XC1-C"},
      {" @ID : 12 ", "C112"},
      {"1.5", "1.5"},
      {"@RECORD<0>", ""},
      {"OCONV(@ID,'MCU')", ""},
      {"@ID:", ""},
      {"'open", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::evaluateDefinition(c.def, id, rec).str(), c.value) << c.def;
}

TEST(GeneratedDictionary, ItemsForStoredComputedAndLocalFields) {
  // Fields 1 to 3 hold system names, types, and positions or definitions; fields 15 to 17 hold the
  // same for user fields. KEY.X's LOCAL.REF<1,3> resolves through LOCAL.REF's position 20 to 20,3,
  // and @ID is added at position 0.
  const Var ss = marks("NAME]LOCAL.REF]FULL^D]D]I^1]20]@ID:'-':@RECORD<1>^^^^^^^S]M]S^^^^^KEY.X]OTHER^D]D^LOCAL.REF<1,3>]7");
  std::map<std::string, std::string> items;
  for (const host::DictItem& i : host::dictionaryItems(ss))
    items[i.id] = i.record.extract(1).str() + " " + i.record.extract(2).str();
  EXPECT_EQ(items["@ID"], "D 0");
  EXPECT_EQ(items["NAME"], "D 1");
  EXPECT_EQ(items["LOCAL.REF"], "D 20");
  EXPECT_EQ(items["FULL"], "I @ID:'-':@RECORD<1>");
  EXPECT_EQ(items["KEY.X"], "D 20,3");
  EXPECT_EQ(items["OTHER"], "D 7");

  // User items named like a system item or the id, as a record stored
  // before input refused them holds: the system's items stay.
  const Var taken = marks("NAME^D^1^^^^^^^S^^^^^NAME]@ID]OWN^D]D]D^5]6]7");
  items.clear();
  for (const host::DictItem& i : host::dictionaryItems(taken))
    items[i.id] = i.record.extract(1).str() + " " + i.record.extract(2).str();
  // The user entries NAME and @ID, with positions 5 and 6, give way to the system's items. OWN
  // keeps its own position 7.
  EXPECT_EQ(items["NAME"], "D 1");
  EXPECT_EQ(items["@ID"], "D 0");
  EXPECT_EQ(items["OWN"], "D 7");
}

TEST_F(StandardSelection, SeededDictionariesServeQueriesAndIdesc) {
  mv::File cust;
  ASSERT_TRUE(mv::openFile("FBR2.CUSTOMER", cust).ok());
  Var withLocal("");
  withLocal.replace(1, Var("MNE1"));
  // Field 178 is CUSTOMER's LOCAL.REF, so value 1 there is CUS.ID.IN.MIDAS. Record 2 has no local
  // reference and must not be selected.
  withLocal.replace(178, 1, Var("L1"));
  ASSERT_TRUE(cust.write(Var("1"), withLocal).ok());
  ASSERT_TRUE(cust.write(Var("2"), Var("MNE2")).ok());
  mv::QueryResult r = mv::runQuery("SELECT FBR2.CUSTOMER WITH CUS.ID.IN.MIDAS NE '' ");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.ids, std::vector<std::string>{"1"});
  // Only ok is checked here: the selection on the $NAU file must accept RECORD.STATUS; its rows
  // are not examined.
  r = mv::runQuery("SELECT F.STANDARD.SELECTION$NAU WITH RECORD.STATUS EQ \"INAU\"");
  EXPECT_TRUE(r.ok) << r.error;

  // IDESC computes a field whose definition the STANDARD.SELECTION holds.
  mv::File ss;
  ASSERT_TRUE(mv::openFile("F.STANDARD.SELECTION", ss).ok());
  Var rec;
  ASSERT_TRUE(ss.read(Var("CUSTOMER"), rec).ok());
  rec.replace(15, -1, Var("MNE.AND.ID"));
  rec.replace(16, -1, Var("I"));
  rec.replace(17, -1, Var("@RECORD<1>:'/':@ID"));
  ASSERT_TRUE(ss.write(Var("CUSTOMER"), rec).ok());
  Var file("FBR2.CUSTOMER"), id("2"), field("MNE.AND.ID"), result;
  Var record("MNE2");
  mv::call("IDESC", {&file, &id, &record, &field, &result});
  EXPECT_EQ(result.str(), "MNE2/2");
  field = "MNEMONIC";  // stored, not computed
  mv::call("IDESC", {&file, &id, &record, &field, &result});
  EXPECT_EQ(result.str(), "");
}

}  // namespace
