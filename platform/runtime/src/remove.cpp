// REMOVE: a walk over the elements of a dynamic array, whatever their level.
#include "mv/var.h"

namespace mv {
namespace {

// The delimiter code REMOVE reports: 1 for 255 down to 6 for 250.
int markCode(unsigned char c) { return c >= 250 ? 256 - c : 0; }

}  // namespace

// The pointer is the offset of the next element; one past the end means the
// walk has passed the last element. Assignment resets it (touched()).
Var Var::removeNext(int& code) {
  if (remove_pos_ > s_.size()) {
    code = 0;
    return Var("");
  }
  std::size_t q = remove_pos_;
  while (q < s_.size() && markCode(static_cast<unsigned char>(s_[q])) == 0) ++q;
  Var piece(s_.substr(remove_pos_, q - remove_pos_));
  code = q < s_.size() ? markCode(static_cast<unsigned char>(s_[q])) : 0;
  remove_pos_ = q + 1;
  return piece;
}

}  // namespace mv
