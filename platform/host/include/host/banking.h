// The host's small banking pieces: currency rates, the consideration of a
// securities position, the funds-transfer clearing manager and the enquiry
// column hook. They are deterministic stand-ins with these rules:
//
// CURRENCY (F.CURRENCY, id = currency code): 1 name, 2 number of decimals
// (2 when empty), 3 currency markets (values), 4 middle rate per market
// (parallel values): units of the local currency per unit of this currency.
// The local currency (LCCY) has rate 1 in every market.
//
// EXCHRATE(market, from, amount, to, out, "", rate, "", "", retCode):
//   out = amount * rate(from) / rate(to), rounded to the decimals of `to`;
//   a given rate replaces the computed cross rate. A currency without a rate
//   in the market sets ETEXT ("EB-EXCHRATE.NO.RATE", currency, market) and
//   retCode ("NO RATE FOR <ccy> IN MARKET <m>") and leaves out empty. ETEXT
//   is set only on failure, never cleared.
// MIDDLE.RATE.CONV.CHECK(amount, ccy, rate, market, lcyAmount, diffAmt,
//   diffRate): lcyAmount = amount * middle rate (the given rate, else the
//   market's, market "" meaning 1), rounded to the decimals of LCCY; no rate:
//   ETEXT as for EXCHRATE and lcyAmount empty. diffAmt and diffRate are "".
// SC.CALC.CONSID(sm, qty, price, date, consid, capRate, capAmt, trdFactor):
//   consid = qty * price, times trdFactor when that is true, rounded to 2
//   decimals; capRate is not applied and capAmt comes back "".
//
// OFS.CLEARING.MANAGER(type, text): appends one record to F.OFS.CLEARING.LOG,
//   id = the next number, 1 type, 2 text, 3 TODAY.
//
// Enquiry columns: an enquiry's conversion routine receives the column value
// in O.DATA and leaves its result there.
#pragma once

#include <string>

#include "mv/var.h"

namespace host {

// O.DATA = value, then the routine by name; the converted O.DATA comes back.
mv::Var convertEnquiryColumn(const std::string& routine, const mv::Var& value);

}  // namespace host
