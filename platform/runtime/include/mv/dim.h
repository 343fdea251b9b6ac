// Dimensioned arrays (DIM a(n)): records held one field per element.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "mv/unwind.h"
#include "mv/var.h"

namespace mv {

class Dim {
 public:
  Dim() = default;
  explicit Dim(std::size_t n) : e_(n) {}
  std::size_t size() const { return e_.size(); }
  // DIM again: to the same size keeps the contents; another size keeps
  // what fits and adds unassigned elements.
  void redim(std::size_t n) { e_.resize(n); }
  // Elements count from 1, as in a(1); element 0 exists too (a(0)) and is
  // not part of the record: MATPARSE and MATBUILD leave it alone. A subscript
  // past the end unwinds with Fatal.
  Var& operator()(std::size_t i) { return i == 0 ? zero_ : e_[checked(i) - 1]; }
  const Var& operator()(std::size_t i) const { return i == 0 ? zero_ : e_[checked(i) - 1]; }
  // Elements 1 .. n in order, for a walk over all of them without a check
  // per subscript.
  std::span<Var> elements() { return e_; }
  std::span<const Var> elements() const { return e_; }
  // MAT a = v: every element, element 0 included.
  void clear(const Var& v = Var(""));
  // MAT a = MAT b: element by element as far as both reach (element 0
  // included); elements of a beyond the size of b keep their values.
  Dim& assignFrom(const Dim& o);
  // MATPARSE: one field per element; every further element is emptied and
  // fields beyond the last element stay joined in the last one.
  void parse(const Var& record);
  // MATBUILD: the elements joined by FM with trailing empty ones dropped.
  Var build() const;

 private:
  std::size_t checked(std::size_t i) const {
    if (i > e_.size())
      throw Unwind(UnwindKind::Fatal, "ARRAY SUBSCRIPT " + std::to_string(i) +
                                          " OUT OF RANGE 1-" + std::to_string(e_.size()));
    return i;
  }

  std::vector<Var> e_;  // a(1) .. a(n)
  Var zero_;            // a(0)
};

}  // namespace mv
