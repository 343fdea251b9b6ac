// OCONV and ICONV: output and input conversions by a code taken from a
// routine or from data. Every accepted code is a row of one table
// (conv.cpp); conversionCodes() lists it for help texts.
//
// A value holding marks is converted value by value, marks kept. After each
// call the conversion status (what STATUS() reports) is:
//   0  converted;
//   1  the value is not valid input for the code: OCONV returns the value
//      unchanged, ICONV returns "";
//   2  the code is unknown: the value comes back unchanged.
// An empty value converts to "" with status 0; an empty code is no
// conversion at all (value unchanged, status 0).
#pragma once

#include <vector>

#include "mv/var.h"

namespace mv {

Var oconv(const Var& value, const Var& code);
Var iconv(const Var& value, const Var& code);

inline constexpr int kConvOk = 0;
inline constexpr int kConvInvalidInput = 1;
inline constexpr int kConvUnknownCode = 2;

// Status left by the last oconv/iconv of this process (0 before any).
int conversionStatus();

struct ConversionCode {
  const char* form;     // e.g. "D[2|4][/|-| ]"
  const char* meaning;  // one line for help texts
};
const std::vector<ConversionCode>& conversionCodes();

}  // namespace mv
