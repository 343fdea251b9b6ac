// Walking a dynamic array's fields, values or sub-values in one pass.
#pragma once

#include <string_view>

namespace host {

// Calls `each(n, part)` for the parts of `text` between `mark`s, numbered
// from 1, in one pass: a field of many values costs its length, where
// extracting each value by its number would cost the square of it.
template <typename Each>
void eachPart(std::string_view text, char mark, Each&& each) {
  long n = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(mark, start);
    each(++n, text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

}  // namespace host
