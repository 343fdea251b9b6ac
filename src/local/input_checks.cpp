// IN2WQ.EXPDAYS(N1, T1): the input check of the field type WQ.EXPDAYS, an
// expiry period written "+", digits (none at all allowed) and "W" or "C".
// WQ.IN2NUMBER(IN.VALUE, OUT.VALUE): an id check that answers "NON NUMERIC
// ID" for anything the runtime does not read as a number ("" reads as one).
#include <string_view>

#include "host/commons.h"
#include "mv/calls.h"
#include "mv/var.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// sign, any number of digits, then exactly one of W or C and nothing else.
bool isPeriod(std::string_view s, char sign) {
  if (s.size() < 2 || s.front() != sign) return false;
  const char unit = s.back();
  if (unit != 'W' && unit != 'C') return false;
  for (char c : s.substr(1, s.size() - 2))
    if (!isDigit(c)) return false;
  return true;
}

// The first error that applies, or "" when the value passes; COMI may come
// back completed with a leading "+".
mv::Var checkExpiry(mv::Var& COMI, const mv::Var& N1) {
  const mv::Var maxLength = N1.field(".", 1);
  const bool mandatory = !N1.field(".", 2).empty();
  if (!COMI.truth()) return mandatory ? mv::Var("EB-INP.MISS") : mv::Var("");
  if (isPeriod(COMI.str(), '-')) return mv::Var("EB-WQ.EXP.CANT.BE.BACKWARDS");
  if (isDigit(COMI.str().front())) COMI = mv::cat(mv::Var("+"), COMI);
  // A length spec without a maximum sets no limit.
  if (maxLength.isNumeric() && static_cast<long long>(COMI.len()) > maxLength.toInt())
    return mv::Var("EB-TOO.MANY.CHARACTERS");
  if (!isPeriod(COMI.str(), '+')) return mv::Var("EB-WQ.INVALID.EXP.DEFN");
  return mv::Var("");
}

}  // namespace

MV_ROUTINE("IN2WQ.EXPDAYS", VRK_IN2WQ_2EEXPDAYS, 2) {
  host::Commons& H = host::prologue();
  const mv::Var& N1 = *args[0];
  const mv::Var error = checkExpiry(H.COMI, N1);
  // A passing value leaves whatever ETEXT the host had set.
  if (!error.empty()) H.ETEXT = error;
  H.V_DISPLAY = H.COMI;
}

MV_ROUTINE("WQ.IN2NUMBER", VRK_WQ_2EIN2NUMBER, 2) {
  host::prologue();
  const mv::Var& IN_VALUE = *args[0];
  mv::Var& OUT_VALUE = *args[1];
  if (IN_VALUE.isNum()) return;
  OUT_VALUE = mv::Var("NON NUMERIC ID");
}
