// FOLD: text cut into pieces of at most `width` characters, one per field.
#include <string>

#include "mv/var.h"

namespace mv {

// Breaks at the last blank that lets a piece fit and drops that one blank,
// so joining the pieces with single blanks gives the text back. Only a word
// longer than the width is cut inside, at the width.
Var Var::fold(long width) const {
  if (width < 1) return *this;
  const auto w = static_cast<std::size_t>(width);
  std::string r;
  r.reserve(s_.size() + s_.size() / w + 1);
  std::size_t p = 0;
  while (s_.size() - p > w) {
    // A blank right after a full piece also counts as its break.
    const std::size_t blank = s_.rfind(' ', p + w);
    if (blank != std::string::npos && blank >= p) {
      r.append(s_, p, blank - p);
      p = blank + 1;
    } else {
      r.append(s_, p, w);
      p += w;
    }
    r += kFieldMark;
  }
  r.append(s_, p);
  return Var(std::move(r));
}

}  // namespace mv
