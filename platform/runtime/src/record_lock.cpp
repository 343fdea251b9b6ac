#include "mv/locks.h"

#include <utility>

namespace mv {

RecordLock readLocked(const File& file, const Var& id, Var& rec, File::LockWait wait) {
  RecordLock lock;
  lock.file_ = file;
  lock.id_ = id;
  lock.read_ = file.readU(id, rec, wait);
  lock.held_ = lock.read_.outcome != Outcome::Locked;
  return lock;
}

RecordLock::~RecordLock() { release(); }

RecordLock::RecordLock(RecordLock&& other) noexcept
    : file_(std::move(other.file_)),
      id_(std::move(other.id_)),
      read_(std::move(other.read_)),
      held_(std::exchange(other.held_, false)) {}

RecordLock& RecordLock::operator=(RecordLock&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
    id_ = std::move(other.id_);
    read_ = std::move(other.read_);
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

Result RecordLock::write(const Var& rec) {
  Result r = file_.write(id_, rec);
  if (r.ok()) held_ = false;
  return r;
}

void RecordLock::release() {
  if (!held_) return;
  held_ = false;
  // RELEASE fails only for a handle that never opened, which holds no lock;
  // on a way out there is nobody to tell, and any lock left ends with the
  // process.
  static_cast<void>(file_.release(id_));
}

}  // namespace mv
