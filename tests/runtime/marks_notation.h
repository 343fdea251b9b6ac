// Test notation for dynamic arrays: ^ ] \ ~ stand for FM VM SM TM, so a
// case reads as one line ("A^B]C").
#pragma once

#include <string>
#include <string_view>

#include "mv/var.h"

namespace marks {

inline mv::Var d(std::string_view text) {
  std::string r(text);
  for (char& c : r) {
    switch (c) {
      case '^': c = mv::kFieldMark; break;
      case ']': c = mv::kValueMark; break;
      case '\\': c = mv::kSubValueMark; break;
      case '~': c = mv::kTextMark; break;
      default: break;
    }
  }
  return mv::Var(std::move(r));
}

// The other way, for failure messages.
inline std::string show(const mv::Var& v) {
  std::string r;
  for (char c : v.str()) {
    switch (c) {
      case mv::kFieldMark: r += '^'; break;
      case mv::kValueMark: r += ']'; break;
      case mv::kSubValueMark: r += '\\'; break;
      case mv::kTextMark: r += '~'; break;
      case mv::kSegmentMark: r += "<255>"; break;
      case mv::kMark250: r += "<250>"; break;
      default: r += c;
    }
  }
  return r;
}

}  // namespace marks
