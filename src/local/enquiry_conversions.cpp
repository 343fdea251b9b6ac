// Enquiry column conversions: each reads its column value from O.DATA and
// leaves the result there.
//   E.WQ.GET.SYSTEM.DATE   O.DATA = a date conversion code, or empty ("D2/")
//   E.WQ.GET.SYSTEM.TIME   O.DATA = a time conversion code, or empty ("MTHS")
//   E.WQ.GET.VALUE.IN.LCY  O.DATA = "amount*CCY": the amount in the local
//                          currency at the middle rate; when no conversion
//                          comes back the column keeps its input text.
#include "host/commons.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "mv/var.h"

namespace {

mv::Var codeOr(const mv::Var& given, const char* fallback) {
  return given.truth() ? given : mv::Var(fallback);
}

mv::Var toLocalCurrency(mv::Var amount, mv::Var ccy) {
  static mv::CallCell middleRate;
  mv::Var rate(""), market("1"), lcyAmount(""), diffAmt(""), diffRate("");
  mv::call(middleRate, "MIDDLE.RATE.CONV.CHECK",
           {&amount, &ccy, &rate, &market, &lcyAmount, &diffAmt, &diffRate});
  return lcyAmount;
}

}  // namespace

MV_ROUTINE("E.WQ.GET.SYSTEM.DATE", VRK_E_2EWQ_2EGET_2ESYSTEM_2EDATE, 0) {
  host::Commons& H = host::prologue();
  H.O_DATA = mv::oconv(mv::DATE(), codeOr(H.O_DATA, "D2/"));
}

MV_ROUTINE("E.WQ.GET.SYSTEM.TIME", VRK_E_2EWQ_2EGET_2ESYSTEM_2ETIME, 0) {
  host::Commons& H = host::prologue();
  H.O_DATA = mv::oconv(mv::TIME(), codeOr(H.O_DATA, "MTHS"));
}

MV_ROUTINE("E.WQ.GET.VALUE.IN.LCY", VRK_E_2EWQ_2EGET_2EVALUE_2EIN_2ELCY, 0) {
  host::Commons& H = host::prologue();
  const mv::Var value = H.O_DATA.field("*", 1);
  const mv::Var ccy = H.O_DATA.field("*", 2);
  if (ccy == H.LCCY) {
    H.O_DATA = value;
    return;
  }
  const mv::Var lcy = toLocalCurrency(value, ccy);
  if (lcy.truth()) H.O_DATA = lcy;
}
