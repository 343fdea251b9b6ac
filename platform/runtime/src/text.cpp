// Character-level operations: substrings, CHANGE, CONVERT, TRIM, case,
// quoting, RAISE and LOWER.
#include <array>
#include <string>
#include <string_view>

#include "mv/var.h"

namespace mv {

Var Var::substr(long start, long length) const {
  if (start < 1) start = 1;
  const auto b = static_cast<std::size_t>(start - 1);
  if (length < 1 || b >= s_.size()) return Var("");
  return Var(s_.substr(b, static_cast<std::size_t>(length)));
}

Var Var::substr(long start) const {
  if (start < 1) start = 1;
  const auto b = static_cast<std::size_t>(start - 1);
  if (b >= s_.size()) return Var("");
  return Var(s_.substr(b));
}

Var& Var::substrStore(long start, long length, const Var& x) {
  if (start < 1) start = 1;
  if (length < 0) length = 0;
  const std::string text = x.str();  // x may be this value
  const auto b = static_cast<std::size_t>(start - 1);
  // Fixed-width lines: a start beyond the end is reached with blanks.
  if (b > s_.size()) s_.append(b - s_.size(), ' ');
  s_.replace(b, static_cast<std::size_t>(length), text);
  assigned_ = true;
  touched();
  return *this;
}

Var Var::change(std::string_view from, std::string_view to, long occurrences,
                long start) const {
  if (from.empty()) return *this;
  if (start < 1) start = 1;
  std::string r;
  r.reserve(s_.size());
  std::size_t p = 0;
  long seen = 0, changed = 0;
  for (std::size_t q = s_.find(from); q != std::string::npos; q = s_.find(from, p)) {
    ++seen;
    if (seen < start) {
      r.append(s_, p, q + from.size() - p);
    } else {
      r.append(s_, p, q - p);
      r.append(to);
      ++changed;
    }
    p = q + from.size();
    if (occurrences > 0 && changed == occurrences) break;
  }
  r.append(s_, p);
  return Var(std::move(r));
}

Var Var::convert(std::string_view from, std::string_view to) const {
  // -1: unchanged; -2: deleted; else the replacement byte.
  std::array<int, 256> map;
  map.fill(-1);
  for (std::size_t i = 0; i < from.size(); ++i) {
    auto c = static_cast<unsigned char>(from[i]);
    if (map[c] != -1) continue;  // the first occurrence decides
    map[c] = i < to.size() ? static_cast<unsigned char>(to[i]) : -2;
  }
  std::string r;
  r.reserve(s_.size());
  for (char ch : s_) {
    const int m = map[static_cast<unsigned char>(ch)];
    if (m == -1) r += ch;
    else if (m >= 0) r += static_cast<char>(m);
  }
  return Var(std::move(r));
}

Var Var::trim() const {
  std::string r;
  r.reserve(s_.size());
  bool blank = false;
  for (char c : s_) {
    if (c == ' ') {
      blank = true;
      continue;
    }
    if (blank && !r.empty()) r += ' ';
    blank = false;
    r += c;
  }
  return Var(std::move(r));
}

Var Var::trimFront() const {
  const std::size_t b = s_.find_first_not_of(' ');
  return Var(b == std::string::npos ? std::string() : s_.substr(b));
}

Var Var::trimBack() const {
  const std::size_t e = s_.find_last_not_of(' ');
  return Var(e == std::string::npos ? std::string() : s_.substr(0, e + 1));
}

Var Var::upcase() const {
  std::string r = s_;
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return Var(std::move(r));
}

Var Var::downcase() const {
  std::string r = s_;
  for (char& c : r) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return Var(std::move(r));
}

Var Var::quote() const { return Var('"' + s_ + '"'); }
Var Var::squote() const { return Var('\'' + s_ + '\''); }

// RAISE and LOWER shift every mark one level over the six marks 255..250,
// so a record lowered into one element of a buffer and raised back is the
// record again. Only the ends cannot move: LOWER leaves 250, RAISE 255.
Var Var::lower() const {
  std::string r = s_;
  for (char& c : r) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 251) c = static_cast<char>(u - 1);
  }
  return Var(std::move(r));
}

Var Var::raise() const {
  std::string r = s_;
  for (char& c : r) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 250 && u <= 254) c = static_cast<char>(u + 1);
  }
  return Var(std::move(r));
}

}  // namespace mv
