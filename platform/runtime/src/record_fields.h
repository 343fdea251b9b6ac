// Field access on records as plain bytes, for the file layer's own needs
// (VOC pointers, dictionary items, query values).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mv/var.h"

namespace mv::detail {

// Element n (from 1) of text split at `mark`; "" beyond the end.
inline std::string_view elementOf(std::string_view text, long n, char mark) {
  if (n < 1) return {};
  std::size_t start = 0;
  for (long i = 1; i < n; ++i) {
    std::size_t p = text.find(mark, start);
    if (p == std::string_view::npos) return {};
    start = p + 1;
  }
  std::size_t end = text.find(mark, start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

inline std::string_view fieldOf(std::string_view rec, long n) { return elementOf(rec, n, kFieldMark); }

// Every element of text split at `mark`; "" gives one empty element.
inline std::vector<std::string_view> splitAt(std::string_view text, char mark) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t p = text.find(mark, start);
    if (p == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, p - start));
    start = p + 1;
  }
}

}  // namespace mv::detail
