// Currency rates and the consideration of a position (rules in host/banking.h).
#include <optional>
#include <string>

#include "host/banking.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/fmt.h"
#include "mv/var.h"

namespace host {
namespace {

// These are field positions in the currency record: the markets list and the mid rates run in
// parallel, so a rate sits at the same value position as its market.
constexpr long kCcyDecimals = 2;  // field
constexpr const char* kDefaultDecimals = "2";
constexpr long kCcyMarkets = 3;
constexpr long kCcyMidRates = 4;

mv::Var currencyRecord(const mv::Var& ccy) {
  mv::Var rec;
  // A currency that cannot be read yields an empty record, so no market is found and the decimals
  // fall back to the default.
  if (!cacheRead("F.CURRENCY", ccy, rec)) return mv::Var("");
  return rec;
}

// An empty market means market 1.
mv::Var marketOf(const mv::Var& market) { return market.empty() ? mv::Var("1") : market; }

// Local-currency units per unit of ccy in the market; none when unknown.
std::optional<mv::Var> middleRate(Commons& H, const mv::Var& ccy, const mv::Var& market) {
  // The local currency is always rate 1 without reading its record; an empty ccy is not treated as
  // local.
  if (!ccy.empty() && ccy == H.LCCY) return mv::Var("1");
  const mv::Var rec = currencyRecord(ccy);
  long pos = 0;
  // locate gives the market's value position in the markets field, and the rate is read from that
  // position in the rates field; a zero or non-numeric rate counts as none.
  if (!rec.extract(kCcyMarkets).locate(marketOf(market), pos, 1)) return std::nullopt;
  const mv::Var rate = rec.extract(kCcyMidRates, pos);
  if (!rate.isNumeric() || !rate.truth()) return std::nullopt;
  return rate;
}

mv::Var roundTo(const mv::Var& ccy, const mv::Var& amount) {
  mv::Var decimals = currencyRecord(ccy).extract(kCcyDecimals);
  // For example, decimals of 3 give the format code R3, and an empty or non-numeric value gives
  // R2.
  if (!decimals.isNumeric() || decimals.empty()) decimals = mv::Var(kDefaultDecimals);
  return mv::fmt(amount, mv::cat(mv::Var("R"), decimals));
}

void noRate(Commons& H, const mv::Var& ccy, const mv::Var& market, mv::Var* retCode) {
  // ETEXT carries the message key with the currency and market; retCode gets readable text only
  // when the caller supplies one.
  H.ETEXT = mv::cat(mv::Var("EB-EXCHRATE.NO.RATE"), mv::FM, ccy, mv::VM, marketOf(market));
  if (retCode) *retCode = mv::cat(mv::Var("NO RATE FOR "), ccy, " IN MARKET ", marketOf(market));
}

}  // namespace
}  // namespace host

MV_ROUTINE("EXCHRATE", VRK_EXCHRATE, 10) {
  host::Commons& H = host::prologue();
  const mv::Var& market = *args[0];
  const mv::Var& from = *args[1];
  const mv::Var& amount = *args[2];
  const mv::Var& to = *args[3];
  mv::Var& out = *args[4];
  const mv::Var& givenRate = *args[6];
  mv::Var& retCode = *args[9];
  out = mv::Var("");
  retCode = mv::Var("");
  mv::Var cross;
  // A nonzero numeric given rate is used directly; otherwise cross is fromRate/toRate, so rates
  // 1.2 and 0.8 give 1.5 and an amount of 100 becomes 150, rounded to the target currency's
  // decimals.
  if (givenRate.isNumeric() && givenRate.truth()) {
    cross = givenRate;
  } else {
    const auto fromRate = host::middleRate(H, from, market);
    // On a missing rate, out and retCode keep the empty values set above, apart from the retCode
    // text.
    if (!fromRate) return host::noRate(H, from, market, &retCode);
    const auto toRate = host::middleRate(H, to, market);
    if (!toRate) return host::noRate(H, to, market, &retCode);
    cross = *fromRate / *toRate;
  }
  out = host::roundTo(to, amount * cross);
}

MV_ROUTINE("MIDDLE.RATE.CONV.CHECK", VRK_MIDDLE_2ERATE_2ECONV_2ECHECK, 7) {
  host::Commons& H = host::prologue();
  const mv::Var& amount = *args[0];
  const mv::Var& ccy = *args[1];
  const mv::Var& givenRate = *args[2];
  const mv::Var& market = *args[3];
  mv::Var& lcyAmount = *args[4];
  *args[5] = mv::Var("");
  *args[6] = mv::Var("");
  lcyAmount = mv::Var("");
  mv::Var rate = givenRate;
  if (!(rate.isNumeric() && rate.truth())) {
    const auto mid = host::middleRate(H, ccy, market);
    // No return code is passed here, so only ETEXT reports the missing rate and lcyAmount stays
    // empty.
    if (!mid) return host::noRate(H, ccy, market, nullptr);
    rate = *mid;
  }
  // For example, an amount of 100 at rate 1.25 gives 125 in local currency, rounded to the local
  // currency's decimals.
  lcyAmount = host::roundTo(H.LCCY, amount * rate);
}

MV_ROUTINE("SC.CALC.CONSID", VRK_SC_2ECALC_2ECONSID, 8) {
  host::prologue();
  const mv::Var& qty = *args[1];
  const mv::Var& price = *args[2];
  mv::Var& consid = *args[4];
  const mv::Var& trdFactor = *args[7];
  *args[6] = mv::Var("");
  mv::Var value = qty * price;
  // The factor applies only when it is true, so an empty or zero factor leaves qty times price
  // unchanged; qty 10, price 2.5 and factor 0.01 give 0.25.
  if (trdFactor.truth()) value = value * trdFactor;
  consid = mv::fmt(value, mv::Var("R2"));
}
