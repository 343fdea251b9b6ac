// Dimensioned arrays: MAT assignment, MATPARSE and MATBUILD.
#include "mv/dim.h"

#include <cstring>

namespace mv {

void Dim::clear(const Var& v) {
  const Var copy = v;  // v may be one of the elements
  zero_ = copy;
  for (auto& x : e_) x = copy;
}

Dim& Dim::assignFrom(const Dim& o) {
  if (this == &o) return *this;
  zero_ = o.zero_;
  const std::size_t n = std::min(e_.size(), o.e_.size());
  for (std::size_t i = 0; i < n; ++i) e_[i] = o.e_[i];
  return *this;
}

void Dim::parse(const Var& record) {
  if (e_.empty()) return;
  const std::string text = record.str();  // record may be one of the elements
  std::size_t p = 0;
  std::size_t i = 0;
  for (; i + 1 < e_.size() && p <= text.size(); ++i) {
    const void* q = std::memchr(text.data() + p, kFieldMark, text.size() - p);
    const std::size_t end =
        q ? static_cast<std::size_t>(static_cast<const char*>(q) - text.data()) : text.size();
    e_[i] = Var(text.substr(p, end - p));
    p = end + 1;  // past the end when this was the last field
  }
  // The last element keeps whatever is left, field marks and all.
  if (p <= text.size()) {
    e_[i++] = Var(text.substr(p));
  }
  for (; i < e_.size(); ++i) e_[i] = Var("");
}

Var Dim::build() const {
  std::size_t n = e_.size();
  while (n > 0 && e_[n - 1].empty()) --n;
  std::string r;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) r += kFieldMark;
    r += e_[i].str();
  }
  return Var(std::move(r));
}

}  // namespace mv
