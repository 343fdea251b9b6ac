// Enquiry conversions, the market value of a position, the local-field pair
// lookup and the multi-file join, over the seeded currencies and securities
// of company BNK (local currency GBP; USD at 0.8 in market 1).
#include "host/banking.h"
#include "host/fileio.h"
#include "local_fixture.h"
#include "mv/clock.h"

namespace {

using localtest::marks;

class ValuationTest : public localtest::LocalTest {
 protected:
  void TearDown() override {
    mv::useSystemClock();
    LocalTest::TearDown();
  }
  // CUSTOMER gets three local fields: DOC.TYPE at 2 and DOC.NUMBER at 3
  // beside the seeded CUS.ID.IN.MIDAS at 1.
  void addCustomerLocalFields() {
    mv::Var ss = read("F.STANDARD.SELECTION", "CUSTOMER");
    ss.replace(15, marks("CUS.ID.IN.MIDAS]DOC.TYPE]DOC.NUMBER"));
    ss.replace(16, marks("D]D]D"));
    ss.replace(17, marks("LOCAL.REF<1,1>]LOCAL.REF<1,2>]LOCAL.REF<1,3>"));
    write("F.STANDARD.SELECTION", "CUSTOMER", ss);
    mv::Var cus;
    cus.replace(1, mv::Var("ACME"));
    cus.replace(178, marks("L100]PASS\\ID\\TAX]P-1\\I-2\\T-3"));
    write("F.CUSTOMER", "100", cus);
    cus.replace(178, marks("L200]PASS\\ID\\TAX]P-9"));
    write("F.CUSTOMER", "200", cus);
    host::clearReadCache();
  }
};

TEST_F(ValuationTest, DateAndTimeColumns) {
  mv::useFixedClock(20000, 50709);  // 03 OCT 2022 14:05:09
  struct Case {
    const char* routine;
    const char* code;
    const char* out;
  };
  const Case cases[] = {
      {"E.WQ.GET.SYSTEM.DATE", "", "10/03/22"},   {"E.WQ.GET.SYSTEM.DATE", "0", "10/03/22"},
      {"E.WQ.GET.SYSTEM.DATE", "D4/", "10/03/2022"}, {"E.WQ.GET.SYSTEM.TIME", "", "02:05:09PM"},
      {"E.WQ.GET.SYSTEM.TIME", "0", "02:05:09PM"},  {"E.WQ.GET.SYSTEM.TIME", "MTS", "14:05:09"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::convertEnquiryColumn(c.routine, mv::Var(c.code)).str(), c.out) << c.routine << " " << c.code;
}

TEST_F(ValuationTest, ValueInLocalCurrency) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"125.5*GBP", "125.5"},           // the local currency: the amount alone
      {"100*USD", "80.00"},             // middle rate of market 1
      {"100*USD*ignored", "80.00"},     // text after a second "*" is ignored
      {"100*XAU", "100*XAU"},           // no rate: the input stays
      {"0*USD", "0*USD"},               // a zero conversion: the input stays
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::convertEnquiryColumn("E.WQ.GET.VALUE.IN.LCY", mv::Var(c.in)).str(), c.out) << c.in;
}

TEST_F(ValuationTest, MarketValueOfAPosition) {
  struct Case {
    const char* smId;
    const char* nominals;
    const char* ccy;
    const char* value;
    const char* smIdAfter;
    const char* ccyAfter;
  };
  const Case cases[] = {
      // a passed price wins over the price type; the id comes back alone
      {"SEC.USD^20", "10", "", "160.00", "SEC.USD", "GBP"},
      // ACTUAL price type: field 15 (12.5 USD), converted into GBP
      {"SEC.USD", "10", "", "100.00", "SEC.USD", "GBP"},
      // a price of 0 is no price, and the id is still read without it
      {"SEC.USD^0", "10", "", "100.00", "SEC.USD", "GBP"},
      {"SEC.USD", "10", "USD", "125.00", "SEC.USD", "USD"},
      // DISCOUNT: field 14 with the trading factor of field 101
      {"SEC.GBP", "1000", "", "972.50", "SEC.GBP", "GBP"},
      {"SEC.GBP", "1000", "USD", "1215.63", "SEC.GBP", "USD"},
      // a consideration of 0 gives 0
      {"SEC.USD^0.0001", "1", "", "0", "SEC.USD", "GBP"},
      {"", "10", "", "MISSING SEC NO.", "", ""},
      {"SEC.USD", "0", "", "MISSING QUANTITY", "SEC.USD", ""},
      {"SEC.USD", "", "", "MISSING QUANTITY", "SEC.USD", ""},
      {"NO.SUCH", "10", "", "INVALID SEC.NO", "NO.SUCH", ""},
      {"SEC.NOPT", "10", "", "INVALID PRICE.TYPE", "SEC.NOPT", ""},
      // the conversion fails: the first 19 characters of its reason
      {"SEC.XAU", "1", "GBP", "NO RATE FOR XAU IN ", "SEC.XAU", "GBP"},
  };
  for (const Case& c : cases) {
    mv::Var value("stale"), smId = marks(c.smId), nominals(c.nominals), ccy(c.ccy);
    call("SS.WQ.GET.MARKET.VALUE.LCY", {&value, &smId, &nominals, &ccy});
    EXPECT_EQ(value.str(), c.value) << c.smId << " " << c.ccy;
    EXPECT_EQ(smId.str(), c.smIdAfter) << c.smId;
    EXPECT_EQ(ccy.str(), c.ccyAfter) << c.smId;
  }
}

TEST_F(ValuationTest, AnErrorLeftFromEarlierDoesNotFailTheConversion) {
  H().ETEXT = mv::Var("EB-LEFT.OVER");
  mv::Var value, smId("SEC.USD"), nominals("10"), ccy("");
  call("SS.WQ.GET.MARKET.VALUE.LCY", {&value, &smId, &nominals, &ccy});
  EXPECT_EQ(value.str(), "100.00");
}

TEST_F(ValuationTest, FieldDetailsPairsAKeyWithItsValue) {
  addCustomerLocalFields();
  struct Case {
    const char* id;
    const char* one;
    const char* two;
    const char* key;
    const char* out;
  };
  const Case cases[] = {
      {"100", "DOC.TYPE", "DOC.NUMBER", "TAX", "T-3"},
      {"100", "DOC.TYPE", "DOC.NUMBER", "PASS", "P-1"},
      {"200", "DOC.TYPE", "DOC.NUMBER", "TAX", ""},        // the second list is shorter
      {"100", "DOC.TYPE", "DOC.NUMBER", "tax", "kept"},    // exact match only
      {"100", "DOC.TYPE", "NO.SUCH", "TAX", "kept"},       // an unknown name
      {"999", "DOC.TYPE", "DOC.NUMBER", "TAX", "kept"},    // a missing customer
  };
  for (const Case& c : cases) {
    mv::Var out("kept"), id(c.id), one(c.one), two(c.two), key(c.key);
    call("SS.WQ.GET.FIELD.DETAILS", {&out, &id, &one, &two, &key});
    EXPECT_EQ(out.str(), c.out) << c.id << " " << c.two << " " << c.key;
  }
}

TEST_F(ValuationTest, MultiJoinReadsOneFieldPerPosition) {
  addCustomerLocalFields();
  mv::Var result("stale"), ids = marks("100]100]100]X"),
                           files = marks("CUSTOMER]CUSTOMER]CUSTOMER]NO.SUCH.APP"),
                           names = marks("DOC.NUMBER]MNEMONIC]NOT.A.FIELD]MNEMONIC");
  const mv::Var namesBefore = names;
  call("SS.WQ.MULTI.JOIN", {&result, &ids, &files, &names});
  // a local field gives its value of LOCAL.REF, a system field the whole
  // field; an unknown name and an application without a selection record
  // leave their positions empty
  EXPECT_EQ(result, marks("P-1\\I-2\\T-3]ACME]]"));
  EXPECT_EQ(names, namesBefore);
}

TEST_F(ValuationTest, MultiJoinWithAMissingListReportsOnlineAndStaysSilentInBatch) {
  mv::Var result("stale"), ids(""), files("CUSTOMER"), names("MNEMONIC");
  call("SS.WQ.MULTI.JOIN", {&result, &ids, &files, &names});
  EXPECT_EQ(result.str(), "");
  EXPECT_NE(terminal_->transcript().find("FROM.FILE.ID missing..Aborting Process"), std::string::npos);
  EXPECT_EQ(H().TEXT.str(), "");

  terminal_->clearTranscript();
  H().RUNNING_UNDER_BATCH = mv::Var("1");
  mv::Var files2(""), ids2("100");
  call("SS.WQ.MULTI.JOIN", {&result, &ids2, &files2, &names});
  EXPECT_EQ(result.str(), "");
  EXPECT_EQ(terminal_->transcript(), "");
}

}  // namespace
