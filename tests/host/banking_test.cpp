// The host's rate, consideration and clearing stand-ins over the seeded
// currencies (local currency GBP; USD 0.8 in market 1 and 0.75 in market 2).
#include "host/banking.h"
#include "mv/calls.h"
#include "signed_on_fixture.h"
#include "test_helpers.h"

namespace {

using testsupport::marks;

class BankingTest : public testsupport::HostTest {};

// Each case calls EXCHRATE with ten arguments, where `out` and `ret` start as "stale" so that
// every case proves the routine overwrote them. Worked numbers: USD 100 to GBP in market 1 is 100
// × 0.8 = 80.00, and GBP 100 to USD divides instead, 100 / 0.8 = 125.00. A failing case leaves
// `out` empty and puts the reason in ETEXT.
TEST_F(BankingTest, ExchangeRatesConvertThroughTheLocalCurrency) {
  struct Case {
    const char* market;
    const char* from;
    const char* amount;
    const char* to;
    const char* rate;
    const char* out;
    const char* etext;
  };
  const Case cases[] = {
      {"1", "USD", "100", "GBP", "", "80.00", ""},
      {"2", "USD", "100", "GBP", "", "75.00", ""},
      {"", "USD", "100", "GBP", "", "80.00", ""},          // market "" is market 1
      {"1", "GBP", "100", "USD", "", "125.00", ""},
      {"1", "EUR", "100", "USD", "", "106.25", ""},        // a cross rate
      {"1", "USD", "1000", "JPY", "", "160000", ""},       // JPY has no decimals
      {"1", "USD", "100", "GBP", "0.5", "50.00", ""},      // a given rate wins
      {"2", "EUR", "100", "GBP", "", "", "EB-EXCHRATE.NO.RATE^EUR]2"},
      {"1", "XAU", "100", "GBP", "", "", "EB-EXCHRATE.NO.RATE^XAU]1"},
      {"1", "GBP", "100", "NOPE", "", "", "EB-EXCHRATE.NO.RATE^NOPE]1"},
  };
  for (const Case& c : cases) {
    // ETEXT is cleared before each case because it is compared whole, and a reason left by an
    // earlier failing case would otherwise show up in the next one.
    H().ETEXT = mv::Var("");
    mv::Var market(c.market), from(c.from), amount(c.amount), to(c.to), out("stale"), e1, rate(c.rate), e2, e3,
        ret("stale");
    mv::call("EXCHRATE", {&market, &from, &amount, &to, &out, &e1, &rate, &e2, &e3, &ret});
    EXPECT_EQ(out.str(), c.out) << c.from << ">" << c.to << " " << c.market;
    EXPECT_EQ(H().ETEXT, marks(c.etext)) << c.from << ">" << c.to;
    // `ret` and ETEXT must be empty or filled together.
    EXPECT_EQ(ret.empty(), H().ETEXT.empty()) << "a failure names its reason";
  }
}

// Converting 10 USD in market 1 gives 10 × 0.8 = 8.00 in `lcy`. XAU has no rate, so `lcy` is
// emptied and the first field of ETEXT holds the reason.
TEST_F(BankingTest, MiddleRateAndConsideration) {
  mv::Var amount("10"), ccy("USD"), rate(""), market("1"), lcy("stale"), d1("x"), d2("x");
  mv::call("MIDDLE.RATE.CONV.CHECK", {&amount, &ccy, &rate, &market, &lcy, &d1, &d2});
  EXPECT_EQ(lcy.str(), "8.00");
  ccy = mv::Var("XAU");
  mv::call("MIDDLE.RATE.CONV.CHECK", {&amount, &ccy, &rate, &market, &lcy, &d1, &d2});
  EXPECT_EQ(lcy.str(), "");
  EXPECT_EQ(H().ETEXT.extract(1).str(), "EB-EXCHRATE.NO.RATE");

  // The consideration is 1000 × 97.25 × 0.01 = 972.50. With an empty factor the product is not
  // scaled, which gives 97250.00.
  mv::Var sm("SEC.GBP"), qty("1000"), price("97.25"), date("20000"), consid, capRate(""), capAmt("x"), factor("0.01");
  mv::call("SC.CALC.CONSID", {&sm, &qty, &price, &date, &consid, &capRate, &capAmt, &factor});
  EXPECT_EQ(consid.str(), "972.50");
  factor = mv::Var("");
  mv::call("SC.CALC.CONSID", {&sm, &qty, &price, &date, &consid, &capRate, &capAmt, &factor});
  EXPECT_EQ(consid.str(), "97250.00");
}

// The two calls write log records "1" and "2" in call order, with field 1 holding the type and
// field 2 the text as it was handed in.
TEST_F(BankingTest, TheClearingManagerKeepsWhatItIsHandedInOrder) {
  for (const char* text : {"a_b_c", "d"}) {
    mv::Var type("CHIPS"), t(text);
    mv::call("OFS.CLEARING.MANAGER", {&type, &t});
  }
  EXPECT_EQ(read("F.OFS.CLEARING.LOG", "1").extract(2).str(), "a_b_c");
  EXPECT_EQ(read("F.OFS.CLEARING.LOG", "2").extract(1).str(), "CHIPS");
  EXPECT_EQ(read("F.OFS.CLEARING.LOG", "2").extract(2).str(), "d");
}

}  // namespace
