/*
 * Carries out HeldLock: take gives back the previous hold before reading, and a move passes the
 * taken flag across, clearing it in the source, so only one holder releases the lock.
 */
#include "shared/held_lock.h"

#include <utility>

#include "mv/locks.h"

namespace nuv {

HeldLock::HeldLock(HeldLock&& other) noexcept
    : file_(std::move(other.file_)), id_(std::move(other.id_)), taken_(std::exchange(other.taken_, false)) {}

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
  if (this != &other) {
    giveBack();
    file_ = std::move(other.file_);
    id_ = std::move(other.id_);
    taken_ = std::exchange(other.taken_, false);
  }
  return *this;
}

mv::Result HeldLock::take(const mv::File& file, const mv::Var& id, mv::File::LockWait wait) {
  giveBack();
  file_ = file;
  id_ = id;
  const mv::LockMark before = mv::lockMark();
  mv::Var unused;
  const mv::Result read = file.readU(id, unused, wait);
  // An unchanged mark means the lock was held before this read, so it is not this hold's to give
  // back.
  taken_ = mv::lockMark() != before;
  return read;
}

void HeldLock::giveBack() noexcept {
  if (!std::exchange(taken_, false)) return;
  try {
    (void)file_.release(id_);
  } catch (...) {
    // Called while unwinding: the lock then ends with the process.
  }
}

}  // namespace nuv
