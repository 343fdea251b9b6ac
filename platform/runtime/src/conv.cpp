/*
 * Applies OCONV and ICONV codes to runtime values. convert picks the first family in kFamilies
 * whose parse accepts the code, then runs that family's out or in function on each piece of the
 * value between marks, copying the marks through. oconv and iconv wrap convert and store its
 * status in one process-wide variable. conversionStatus reads that variable until the next
 * conversion or resetConversionStatus. conversionCodes lists each family's form and meaning in
 * table order.
 */
#include "mv/conv.h"

#include "conv_internal.h"

namespace mv {
namespace conv {
namespace {

// The one table of accepted codes. Order matters where forms share a
// prefix: DG before D, and each M family by its second letter.
const Family kFamilies[] = {
    {"DG", "date as YYYYMMDD (20110208)", parseCompactDateCode, oconvDate, iconvDate},
    {"D[0-4][E][sep]",
     "date: D \"08 FEB 2011\", D2 \"08 FEB 11\", D/ \"02/08/2011\", D2- \"02-08-11\", "
     "DE. \"08.02.2011\" (day first), D0/ \"02/08\"; any punctuation or a blank as sep; "
     "internal form: days since 31 DEC 1967",
     parseDateCode, oconvDate, iconvDate},
    {"D[0-4]Y|M|MA|D|W|WA|Q|J",
     "one part of a date: year, month (2, FEBRUARY), day, weekday (1 = Monday, TUESDAY), "
     "quarter, day of the year; output only",
     parseDateCode, oconvDate, iconvDate},
    {"MT[H][S][sep]",
     "time: MT \"14:05\", MTS \"14:05:09\", MTH \"02:05PM\", MTHS \"02:05:09PM\", "
     "MTS. \"14.05.09\"; internal form: seconds since midnight",
     parseTimeCode, oconvTime, iconvTime},
    {"MD|MR[n[m]][,][$][-|C|D|<|E][#w|*w|%w]",
     "scaled decimal: n decimals shown, the value divided by 10^m (m = n when absent); "
     "\",\" thousands, \"$\" currency, negatives as \"12.34-\", \"12.34CR\", "
     "\"<12.34>\" (C, D also marks positives \"12.34DB\"); fill to width w with blanks, "
     "stars or zeros: MD2,$*12 shows -123456 as \"**-$1,234.56\"",
     parseDecimalCode, oconvDecimal, iconvDecimal},
    {"G[skip]<delimiter>count",
     "groups: G1.2 of \"A.B.C.D\" is \"B.C\" (skip 1, take 2)", parseGroupCode,
     convertGroup, convertGroup},
    {"MCU|MCL|MCT|MCA|MCN|MCB|MC/A|MC/N|MC/B|MCP|MCX|MCXD|MCDX|MCC;from;to",
     "characters: upper, lower, first letter of each word upper; only letters, digits, both, "
     "or all but them (/); control characters as \".\"; bytes as hexadecimal; hexadecimal "
     "to decimal and back; each \"from\" replaced by \"to\"",
     parseCaseCode, oconvCase, iconvCase},
};

// Bytes 250 to 255 are marks; convert splits values at them and never hands one to a family.
bool isMark(unsigned char c) { return c >= 250; }

}  // namespace

int convert(std::string_view value, std::string_view code, bool output, std::string& result) {
  // An empty code means no conversion: the value comes back unchanged with kConvOk.
  if (code.empty()) {
    result.assign(value);
    return kConvOk;
  }
  const Family* family = nullptr;
  Code parsed;
  // The first family whose parse accepts the code wins, so the table's order settles codes that
  // share a prefix.
  for (const auto& f : kFamilies) {
    if (f.parse(code, parsed)) { family = &f; break; }
  }
  // An unknown code also returns the value unchanged, but reports kConvUnknownCode.
  if (!family) {
    result.assign(value);
    return kConvUnknownCode;
  }
  auto one = output ? family->out : family->in;
  int status = kConvOk;
  result.clear();
  std::string piece;
  std::size_t start = 0;
  // Each pass takes the run up to the next mark or the end; for "A", mark, mark, "B" the elements
  // are "A", "" and "B", and the empty one adds nothing.
  for (;;) {
    std::size_t end = start;
    while (end < value.size() && !isMark(static_cast<unsigned char>(value[end]))) ++end;
    std::string_view element = value.substr(start, end - start);
    if (!element.empty()) {
      if (one(parsed, element, piece)) {
        result += piece;
      } else {
        // One failing element sets kConvInvalidInput for the whole value while the rest still
        // convert; on input the failed element is dropped, leaving its place empty.
        status = kConvInvalidInput;
        if (output) result += element;  // OCONV leaves what it cannot convert
      }
    }
    // The mark itself is copied, so the result keeps the value's layout of marks.
    if (end >= value.size()) break;
    result += value[end];
    start = end + 1;
  }
  return status;
}

}  // namespace conv

namespace {
// STATUS() after a conversion: process-wide, like the runtime's other
// status values.
int g_conversionStatus = kConvOk;

Var run(const Var& value, const Var& code, bool output) {
  std::string result;
  // Every call overwrites the status, so STATUS() reflects only the latest conversion.
  g_conversionStatus = conv::convert(value.str(), code.str(), output, result);
  return Var(std::move(result));
}
}  // namespace

Var oconv(const Var& value, const Var& code) { return run(value, code, true); }
Var iconv(const Var& value, const Var& code) { return run(value, code, false); }
int conversionStatus() { return g_conversionStatus; }

namespace detail {
void resetConversionStatus() { g_conversionStatus = kConvOk; }
}  // namespace detail

const std::vector<ConversionCode>& conversionCodes() {
  // Built once, on the first call, from the table in its order.
  static const std::vector<ConversionCode> list = [] {
    std::vector<ConversionCode> v;
    for (const auto& f : conv::kFamilies) v.push_back({f.form, f.meaning});
    return v;
  }();
  return list;
}

}  // namespace mv
