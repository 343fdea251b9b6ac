// mv::File: the record operations, with record locks around them.
#include "file_impl.h"
#include "record_fields.h"
#include "record_locks.h"

#include <vector>

namespace mv {
namespace {

// path() returns this by reference when no file is open, so the reference stays valid after the
// call.
const std::string kEmpty;

Result notOpen() { return Result::error("FILE NOT OPEN"); }

// A function-local static, built on first use; observers are only ever added, never removed.
std::vector<ChangeObserver>& observers() {
  static std::vector<ChangeObserver> list;
  return list;
}

// Observers are called in the order they were added, each with the file's path and the changed id.
void changed(const std::string& path, std::string_view id) {
  for (ChangeObserver o : observers()) o(path, id);
}

}  // namespace

void addChangeObserver(ChangeObserver observer) { observers().push_back(observer); }

// A handle with no file reports the Directory kind and an empty path.
FileKind File::kind() const { return impl_ ? impl_->kind() : FileKind::Directory; }
const std::string& File::path() const { return impl_ ? impl_->path() : kEmpty; }

Var File::status() const {
  if (!impl_) return Var("");
  // Nineteen field marks put the path in field 20 and the kind, "UD" or "HASHED", in field 21.
  std::string s(19, kFieldMark);
  s += impl_->path();
  s += kFieldMark;
  s += impl_->kind() == FileKind::Directory ? "UD" : "HASHED";
  return Var(std::move(s));
}

Result File::read(const Var& id, Var& rec) const {
  if (!impl_) {
    rec = Var("");
    return notOpen();
  }
  if (&id == &rec) {  // READ X FROM F, X: the id must outlive the read
    std::string buf;
    Result r = impl_->read(id.str(), buf);
    rec = Var(std::move(buf));
    return r;
  }
  // Into the variable's own buffer, so that a loop reading into one
  // variable allocates only when a record outgrows it.
  Result r = impl_->read(id.str(), rec.raw());
  rec.touched();
  return r;
}

Result File::readEach(const std::vector<std::string>& ids, const ReadVisitor& visit) const {
  if (!impl_) return notOpen();
  return impl_->readEach(ids, visit);
}

Result File::readU(const Var& id, Var& rec, LockWait wait) const {
  if (!impl_) {
    rec = Var("");
    return notOpen();
  }
  // An id a directory file cannot hold finds nothing and locks nothing.
  if (impl_->kind() == FileKind::Directory && !detail::isSafeItemName(id.str())) {
    rec = Var("");
    return Result::notFound("INVALID RECORD ID");
  }
  // The lock is taken before the read, so the record is read while locked; wait chooses between
  // blocking and returning at once, and on failure rec is emptied.
  Result r = detail::acquireLock(impl_->lockTable(), impl_->identity(), id.str(),
                                 wait == LockWait::Wait);
  if (!r.ok()) {
    rec = Var("");
    return r;
  }
  // The lock stays held even when the read finds nothing; write, writeBytes, remove, writeMany and
  // release let it go.
  return read(id, rec);
}

Result File::lockU(const Var& id, LockWait wait) const {
  if (!impl_) return notOpen();
  if (impl_->kind() == FileKind::Directory && !detail::isSafeItemName(id.str()))
    return Result::notFound("INVALID RECORD ID");
  return detail::acquireLock(impl_->lockTable(), impl_->identity(), id.str(), wait == LockWait::Wait);
}

Result File::readV(const Var& id, long field, Var& value) const {
  Var rec;
  Result r = read(id, rec);
  if (!r.ok()) {
    value = Var("");
    return r;
  }
  // Field 0 gives the id itself; any other number is cut from the record by fieldOf.
  value = field == 0 ? id : Var(detail::fieldOf(rec.str(), field));
  return r;
}

Result File::write(const Var& id, const Var& rec) const {
  if (!impl_) return notOpen();
  Result r = impl_->write(id.str(), rec.str());
  // Only a successful write notifies observers and releases the lock, so a failed write leaves the
  // record locked.
  if (r.ok()) {
    changed(impl_->path(), id.str());
    detail::releaseLock(impl_->lockTable(), impl_->identity(), id.str());
  }
  return r;
}

Result File::writeManyIntoNewFolder(const std::vector<std::pair<std::string, std::string>>& records) const {
  return writeMany(records, true);
}

Result File::writeMany(const std::vector<std::pair<std::string, std::string>>& records, bool intoNewFolder) const {
  if (!impl_) return notOpen();
  Result r = intoNewFolder ? impl_->writeManyIntoNewFolder(records) : impl_->writeMany(records);
  // On a failure some records may be written: no cache may keep any of them.
  for (const auto& [id, rec] : records) {
    changed(impl_->path(), id);
    // Locks are released only when the whole batch succeeded.
    if (r.ok()) detail::releaseLock(impl_->lockTable(), impl_->identity(), id);
  }
  return r;
}

Result File::readBytes(const Var& id, std::string& bytes) const {
  // bytes is emptied first, so an unopened handle or a failed read leaves nothing stale in it.
  bytes.clear();
  if (!impl_) return notOpen();
  return impl_->readBytes(id.str(), bytes);
}

Result File::writeBytes(const Var& id, std::string_view bytes) const {
  if (!impl_) return notOpen();
  Result r = impl_->writeBytes(id.str(), bytes);
  if (r.ok()) {
    changed(impl_->path(), id.str());
    detail::releaseLock(impl_->lockTable(), impl_->identity(), id.str());
  }
  return r;
}

// Unlike write, the lock is kept after writing, so the caller can go on updating the record under
// it.
Result File::writeU(const Var& id, const Var& rec) const {
  if (!impl_) return notOpen();
  Result r = impl_->write(id.str(), rec.str());
  if (r.ok()) changed(impl_->path(), id.str());
  return r;
}

Result File::remove(const Var& id) const {
  if (!impl_) return notOpen();
  Result r = impl_->remove(id.str());
  if (r.ok()) {
    changed(impl_->path(), id.str());
    detail::releaseLock(impl_->lockTable(), impl_->identity(), id.str());
  }
  return r;
}

Result File::release(const Var& id) const {
  if (!impl_) return notOpen();
  // Nothing here checks whether a lock was held; the call returns success either way.
  detail::releaseLock(impl_->lockTable(), impl_->identity(), id.str());
  return {};
}

Result File::selectIds(std::vector<std::string>& ids) const {
  // ids is emptied first, so an unopened handle yields an empty list.
  ids.clear();
  if (!impl_) return notOpen();
  return impl_->ids(ids);
}

Result File::forEach(
    const std::function<bool(std::string_view id, std::string_view rec)>& visit) const {
  if (!impl_) return notOpen();
  return impl_->forEach(visit);
}

Result File::forEachInRanges(
    const std::vector<IdRange>& ranges, bool withRecords,
    const std::function<bool(std::string_view id, std::string_view rec)>& visit) const {
  if (!impl_) return notOpen();
  return impl_->forEachIn(ranges, withRecords, visit);
}

Result File::clear() const {
  if (!impl_) return notOpen();
  Result r = impl_->clear();
  // The change is reported with an empty id.
  changed(impl_->path(), "");  // a clear that failed half-way changed something too
  return r;
}

}  // namespace mv

namespace mv::detail {

Result FileImpl::forEachIn(const std::vector<IdRange>& ranges, bool withRecords,
                           const RecordVisitor& visit) {
  // An id is inside a range when it is at least from and, unless toEnd, below to; with ranges "A"
  // to "C", "B" is inside and "C" is not. Matching any one range is enough.
  auto inside = [&](std::string_view id) {
    for (const IdRange& r : ranges)
      if (id >= std::string_view(r.from) && (r.toEnd || id < std::string_view(r.to))) return true;
    return false;
  };
  std::vector<std::string> all;
  Result r = ids(all);
  if (!r.ok()) return r;
  // Only the records inside are read: one outside that may not be read (a
  // live hashed file in a directory file) does not fail the walk.
  std::string rec;
  // Ids are walked in the order ids() gives them, so each id is visited at most once even when
  // ranges overlap.
  for (const std::string& id : all) {
    if (!inside(id)) continue;
    // Without records, rec is never filled and the visitor gets an empty view.
    if (withRecords) {
      Result one = read(id, rec);
      if (one.outcome == Outcome::NotFound) continue;  // removed meanwhile
      if (!one.ok()) return one;
    }
    // A visitor returning false stops the walk without an error.
    if (!visit(id, rec)) break;
  }
  // The result is the one from listing the ids, since any read failure has already returned.
  return r;
}

}  // namespace mv::detail

