// FMT: format masks. The accepted grammar, in full:
//
//   [width][fill](L|R|C|T)[decimals]
//
// width and decimals are digit strings; fill is one character other than a
// digit, L, R, C or T, or any one character in quotes ('0' or "0"); the
// default fill is a blank. "R0" (no width) only rounds. Anything else is
// refused: the value comes back unchanged and formatStatus() is 1.
//
// With decimals a number is rounded half away from zero and written with
// exactly that many decimals (text that is not a number is left as it is).
// Within the width: L pads on the right, R on the left, C on both sides (the
// odd fill character on the right), T like L. A value longer than the width
// is returned unchanged under R; under L, C and T it is cut into
// width-sized pieces (T breaking at blanks where it can) joined by text
// marks (character 251), the last piece padded.
#pragma once

#include "mv/var.h"

namespace mv {

Var fmt(const Var& value, const Var& mask);

// What SYSTEM(1023) reports: 0 after a valid mask, 1 after a refused one.
int formatStatus();

}  // namespace mv
