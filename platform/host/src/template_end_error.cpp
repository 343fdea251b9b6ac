// The search for the first field in error after a refused commit or
// cross-validation, shared by every main.
#include <algorithm>
#include <string>

#include "host/template.h"

namespace host {

// Each rule scans T.ETEXT from field 1 and returns the first field with error text; the rules
// differ only in the upper bound and in the fallback when none has text.
long firstFieldInError(const Commons& H, EndRule rule) {
  const auto hasText = [&](long a) { return !H.T_ETEXT.extract(a).empty(); };
  long last = 0;
  switch (rule) {
    case EndRule::FirstFieldWhenNone: {
      last = H.V.isNumeric() ? static_cast<long>(H.V.toInt()) : 0;
      for (long a = 1; a <= last; ++a)
        if (hasText(a)) return a;
      return 1;
    }
    case EndRule::LastFieldOfRecord:
      last = std::min<long>(H.V.isNumeric() ? static_cast<long>(H.V.toInt()) : 0,
                            static_cast<long>(kRecordDim));
      break;
    case EndRule::LastErrorText:
      last = H.T_ETEXT.empty() ? 1 : H.T_ETEXT.dcount(std::string(1, mv::kFieldMark));
      break;
  }
  long a = 1;
  while (a < last && !hasText(a)) ++a;
  return a;
}

bool sendToFirstFieldInError(Commons& H, EndRule rule) {
  if (!H.END_ERROR.truth()) return false;
  H.A = mv::Var(firstFieldInError(H, rule));
  // T.SEQU becomes "D" FM field, which followSequence reads as "move to that field".
  H.T_SEQU = mv::Var("D");
  H.T_SEQU.replace(2, H.A);
  H.MESSAGE = mv::Var("ERROR");
  return true;
}

}  // namespace host
