#include "private_notes.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unordered_set>

#include "mv/io.h"

namespace host {
namespace {

mv::Result osFailure(int err) { return mv::Result::error(std::strerror(err), err); }

// The seam's failures carry the path; the notes' callers show the OS reason alone.
mv::Result bare(const mv::Result& r) { return r ? r : osFailure(r.sysErrno); }

constexpr char kNotWhole[] = "IT IS CUT SHORT OR GARBLED";

std::string folderOf(const char* kind) { return mv::accountPath(std::string(".nuv/") + kind); }

// The hash picks its implementation at the library's start; it works
// without, only slower.
void hashReady() { [[maybe_unused]] static const int ready = sodium_init(); }

constexpr std::size_t kDigestBytes = 16;

std::string hex(const unsigned char (&out)[kDigestBytes]) {
  char text[2 * kDigestBytes + 1];
  sodium_bin2hex(text, sizeof text, out, sizeof out);
  return text;
}

std::string bytesDigest(std::string_view bytes) {
  hashReady();
  unsigned char out[kDigestBytes];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
  return hex(out);
}

// The first field of every note written now: what makes the rest whole.
// "#" begins no first field a note held before (a kind of pending note, a
// package id, which is one plain name, or none), so the two forms are never
// taken for each other.
std::string wholeMark(std::size_t size, const std::string& digest) {
  return "#NOTE " + std::to_string(size) + " " + digest;
}
std::string wholeMark(std::string_view body) { return wholeMark(body.size(), bytesDigest(body)); }

// A note's mark made piece by piece, as the note's body is written: the
// mark wholeMark gives for the pieces together.
class MarkOfPieces {
 public:
  MarkOfPieces() {
    hashReady();
    crypto_generichash_init(&state_, nullptr, 0, kDigestBytes);
  }
  void add(std::string_view piece) {
    crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
    size_ += piece.size();
  }
  std::string mark() {
    unsigned char out[kDigestBytes];
    crypto_generichash_final(&state_, out, sizeof out);
    return wholeMark(size_, hex(out));
  }

 private:
  crypto_generichash_state state_;
  std::size_t size_ = 0;
};

// Room enough for a note's mark and the field mark after it.
constexpr std::size_t kMarkRoom = 64;

// The notes' folders of one kind made when missing. A folder made here is
// synced into its parent before any note is written in it: a power cut
// must not take the folder, and the note in it, while the change the note
// guards stays.
mv::Result makeFolders(const char* kind) {
  mv::io::Calls& calls = mv::io::calls();
  for (const std::string& path : {mv::accountPath(".nuv"), folderOf(kind)}) {
    if (calls.mkdir(path.c_str(), 0700) == 0) {
      if (mv::Result synced = mv::io::syncFolder(path.substr(0, path.find_last_of('/'))); !synced) return bare(synced);
    } else if (errno != EEXIST) {
      return osFailure(errno);
    }
  }
  return mv::Result::success();
}

// The note `name` of one kind written whole and on disk, its folders made
// when missing. The note is made in `body` itself: a body with kMarkRoom
// bytes to spare is never copied.
mv::Result writeNote(const char* kind, const std::string& name, std::string body) {
  if (mv::Result made = makeFolders(kind); !made) return made;
  std::string mark = wholeMark(body);
  mark += mv::kFieldMark;
  body.insert(0, mark);
  return bare(mv::io::writeFileDurably(folderOf(kind) + "/" + name, body, 0600));
}

// The note as its writer wrote it, or false when it is not whole. A note
// whose first field is one of `oldFirst` was written before notes carried
// their mark and is taken as it stands; any other must carry the mark of
// what follows it, so a note cut short (even to nothing) or garbled is never
// read as a shorter or another note.
bool unwrap(std::string& text, std::initializer_list<std::string_view> oldFirst) {
  const std::size_t end = text.find(mv::kFieldMark);
  const std::string_view first(text.data(), end == std::string::npos ? text.size() : end);
  if (!text.empty() && std::find(oldFirst.begin(), oldFirst.end(), first) != oldFirst.end()) return true;
  if (end == std::string::npos || first != wholeMark(std::string_view(text).substr(end + 1))) return false;
  text.erase(0, end + 1);
  return true;
}

// The note `name` of one kind, read whole; NotFound when there is none, and
// when the one there is about something else (its fields `first`.. do not
// hold `about`): a digest both share. One that is not whole is an error.
mv::Result readNote(const char* kind, const std::string& name, std::initializer_list<std::string_view> about,
                    long first, std::initializer_list<std::string_view> oldFirst, mv::Var& note) {
  std::string text;
  if (mv::Result r = mv::io::readFile(folderOf(kind) + "/" + name, text); !r) {
    if (r.sysErrno == ENOENT) return mv::Result::notFound();
    return bare(r);
  }
  if (!unwrap(text, oldFirst)) return mv::Result::error(kNotWhole, EBADMSG);
  note = mv::Var(std::move(text));
  long field = first;
  for (std::string_view part : about)
    if (note.extract(field++).str() != part) return mv::Result::notFound();
  return mv::Result::success();
}

mv::Result removeNote(const char* kind, const std::string& name) {
  const std::string path = folderOf(kind) + "/" + name;
  if (mv::io::calls().unlink(AT_FDCWD, path.c_str(), 0) != 0)
    return errno == ENOENT ? mv::Result::success() : osFailure(errno);
  return bare(mv::io::syncFolder(folderOf(kind)));
}

constexpr char kPending[] = "pending";
constexpr char kRestores[] = "restores";

}  // namespace

std::string recordDigest(const mv::Var& record) { return bytesDigest(record.str()); }

std::string noteFileName(std::initializer_list<std::string_view> about) {
  std::string joined;
  bool first = true;
  for (std::string_view part : about) {
    if (!first) joined += '\0';
    first = false;
    joined += part;
  }
  return recordDigest(mv::Var(std::move(joined)));
}

namespace tpl {
namespace {

// The fields of a note before the record a reopening note carries whole.
constexpr long kNoteFields = 5;
constexpr long kNoteLivePath = 4;

std::string pendingName(const OpenRecord& rec) { return noteFileName({rec.live.path(), rec.id}); }

}  // namespace

mv::Result writePending(const OpenRecord& rec, mv::Var note, const mv::Var* record) {
  note.replace(kNoteLivePath, mv::Var(rec.live.path()));
  note.replace(kNoteLivePath + 1, mv::Var(rec.id));
  if (record) note.cat(mv::kFieldMark).cat(*record);
  return writeNote(kPending, pendingName(rec), note.str());
}

mv::Result readPending(const OpenRecord& rec, mv::Var& note) {
  return readNote(kPending, pendingName(rec), {rec.live.path(), rec.id}, kNoteLivePath,
                  {kPendingAuthorise, kPendingReverse, kPendingReopen}, note);
}

mv::Var noteRecord(const mv::Var& note) {
  const std::string& text = note.str();
  std::size_t at = 0;
  for (long k = 0; k < kNoteFields && at != std::string::npos; ++k) {
    at = text.find(mv::kFieldMark, at);
    if (at != std::string::npos) ++at;
  }
  return mv::Var(at == std::string::npos ? std::string() : text.substr(at));
}

mv::Result removePending(const OpenRecord& rec) { return removeNote(kPending, pendingName(rec)); }

namespace {

// The pending notes' folder as last listed.
struct PendingListing {
  bool listed = false;
  bool missing = false;  // the folder was not there
  // Whether a change in the same tick of the file system's clock as the
  // listing could leave the folder's times as they were: then the next call
  // lists again.
  bool racy = false;
  struct stat at {};
  std::unordered_set<std::string> names;
  std::string folder;  // the account's, for the listing of one account only
};

bool sameTimes(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether `t` lies within two ticks of the coarse clock the file system
// stamps folders with (at least 10 ms) of `now`.
bool withinATick(const timespec& t, const timespec& now) {
  timespec res{};
  (void)::clock_getres(CLOCK_REALTIME_COARSE, &res);
  const long long tick = std::max(2LL * (res.tv_sec * 1000000000LL + res.tv_nsec), 10000000LL);
  const long long gap = (now.tv_sec - t.tv_sec) * 1000000000LL + (now.tv_nsec - t.tv_nsec);
  return gap < tick;
}

// The listing made again: false when it cannot be.
bool listPending(PendingListing& l, const std::string& folder) {
  l.listed = false;
  l.names.clear();
  l.folder = folder;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (::stat(folder.c_str(), &l.at) != 0) {
    if (errno != ENOENT) return false;
    l.missing = true;
    l.racy = false;
    l.listed = true;
    return true;
  }
  l.missing = false;
  mv::io::Calls& calls = mv::io::calls();
  const int fd = calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return false;
  std::vector<mv::io::FolderEntry> entries;
  const int listed = calls.listFolder(fd, entries);
  (void)calls.close(fd);
  if (listed != 0) return false;
  for (mv::io::FolderEntry& e : entries) l.names.insert(std::move(e.name));
  l.racy = withinATick(l.at.st_mtim, now) || withinATick(l.at.st_ctim, now);
  l.listed = true;
  return true;
}

}  // namespace

bool mayHavePending(const std::string& livePath, const std::string& id) {
  static PendingListing& listing = *new PendingListing;
  const std::string folder = folderOf(kPending);
  struct stat now {};
  const bool there = ::stat(folder.c_str(), &now) == 0;
  if (!there && errno != ENOENT) return true;
  const bool current = listing.listed && !listing.racy && listing.folder == folder &&
                       (there ? !listing.missing && sameTimes(now, listing.at) : listing.missing);
  if (!current && !listPending(listing, folder)) return true;
  return listing.names.count(noteFileName({livePath, id})) != 0;
}

}  // namespace tpl

namespace notes {
namespace {

// Field 1 the package, 2 the unit; then one field per record, its parts
// apart by value marks (no part holds a mark: a listed id is a sub-value
// of its definition, a path none). A record left to the user has an eighth
// part, kLeftToUser; the others end at their seventh.
constexpr long kRestorePackage = 1, kRestoreUnit = 2, kRestoreFirstRecord = 3;
constexpr char kLeftToUser[] = "LEFT.TO.USER";

std::string restoreName(const std::string& package, const std::string& unit) { return noteFileName({package, unit}); }

}  // namespace

namespace {

std::size_t lineSize(const RestoredRecord& r) {
  return 8 + r.file.size() + r.id.size() + r.path.size() + r.livePath.size() + r.digest.size() + r.content.size() +
         r.item.size() + (r.leftToUser ? 1 + std::strlen(kLeftToUser) : 0);
}

void appendLine(std::string& text, const RestoredRecord& r) {
  text += mv::kFieldMark;
  bool first = true;
  for (const std::string* part : {&r.file, &r.id, &r.path, &r.livePath, &r.digest, &r.content, &r.item}) {
    if (!first) text += mv::kValueMark;
    first = false;
    text += *part;
  }
  if (r.leftToUser) {
    text += mv::kValueMark;
    text += kLeftToUser;
  }
}

}  // namespace

mv::Result writeRestoreNote(const RestoreNote& note) {
  // Made once at its full size: a unit may list many thousands of records.
  std::size_t size = note.package.size() + note.unit.size() + 1 + kMarkRoom;
  for (const RestoredRecord& r : note.records) size += lineSize(r);
  std::string text;
  text.reserve(size);
  text += note.package;
  text += mv::kFieldMark;
  text += note.unit;
  for (const RestoredRecord& r : note.records) appendLine(text, r);
  return writeNote(kRestores, restoreName(note.package, note.unit), std::move(text));
}

// What a RestoreNoteText holds: the body not yet in its scratch file, at
// most about kBuffer bytes, and the mark of what is.
struct RestoreNoteText::Body {
  static constexpr std::size_t kBuffer = std::size_t{1} << 16;
  std::string buffer;
  std::size_t expected = 0;
  bool sized = false;
  // Made when the buffer first fills: a small note never needs one.
  mv::io::Fd scratch;
  MarkOfPieces mark;
  // The first failure to put the body in the scratch file, which the
  // write() then reports: a note is never written without lines added.
  mv::Result failed = mv::Result::success();

  // The buffer moved into the scratch file.
  mv::Result spill(const std::string& name) {
    if (!scratch) {
      if (mv::Result made = makeFolders(kRestores); !made) return made;
      scratch = mv::io::scratchFile(folderOf(kRestores), name + ".body");
      if (!scratch) return osFailure(errno);
    }
    mark.add(buffer);
    if (mv::Result r = mv::io::writeAll(scratch.get(), buffer, name); !r) return bare(r);
    buffer.clear();
    return mv::Result::success();
  }
};

RestoreNoteText::RestoreNoteText(const std::string& package, const std::string& unit, std::size_t records)
    : package_(package), unit_(unit), body_(std::make_unique<Body>()) {
  body_->expected = records;
  body_->buffer += package;
  body_->buffer += mv::kFieldMark;
  body_->buffer += unit;
}

RestoreNoteText::~RestoreNoteText() = default;

void RestoreNoteText::add(const RestoredRecord& record) {
  Body* b = body_.get();
  if (!b || !b->failed) return;
  const std::size_t line = lineSize(record);
  // Room for every record at the first one's size and some, up to the
  // buffer's bound: the text is seldom copied to grow.
  if (!b->sized) {
    b->buffer.reserve(std::min(Body::kBuffer, b->buffer.size() + kMarkRoom + b->expected * (line + 16)));
    b->sized = true;
  }
  if (!b->buffer.empty() && b->buffer.size() + line > Body::kBuffer)
    if (mv::Result r = b->spill(restoreName(package_, unit_)); !r) {
      b->failed = r;
      return;
    }
  appendLine(b->buffer, record);
}

mv::Result RestoreNoteText::write() {
  const std::unique_ptr<Body> b = std::move(body_);
  if (!b) return osFailure(EBADF);
  if (!b->failed) return b->failed;
  const std::string name = restoreName(package_, unit_);
  if (!b->scratch) return writeNote(kRestores, name, std::move(b->buffer));
  if (mv::Result r = b->spill(name); !r) return r;
  if (mv::Result made = makeFolders(kRestores); !made) return made;
  std::string head = b->mark.mark();
  head += mv::kFieldMark;
  return bare(mv::io::writeFileDurablyFrom(folderOf(kRestores) + "/" + name, head, b->scratch.get(), 0600));
}

mv::Result readRestoreNote(const std::string& package, const std::string& unit, RestoreNote& out) {
  mv::Var note;
  if (mv::Result r = readNote(kRestores, restoreName(package, unit), {package, unit}, kRestorePackage, {package}, note);
      !r)
    return r;
  out = RestoreNote{package, unit, {}};
  const std::string& text = note.str();
  std::size_t at = 0;
  for (long k = 1; k < kRestoreFirstRecord && at != std::string::npos; ++k) {
    at = text.find(mv::kFieldMark, at);
    if (at != std::string::npos) ++at;
  }
  // One pass over the records: a unit may list many thousands.
  if (at != std::string::npos)
    out.records.reserve(static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                                                            mv::kFieldMark)) + 1);
  while (at != std::string::npos && at <= text.size()) {
    std::size_t end = text.find(mv::kFieldMark, at);
    const std::string_view line(text.data() + at, (end == std::string::npos ? text.size() : end) - at);
    RestoredRecord r;
    std::string left;
    std::string* parts[] = {&r.file, &r.id, &r.path, &r.livePath, &r.digest, &r.content, &r.item, &left};
    std::size_t from = 0;
    for (std::string* part : parts) {
      const std::size_t to = std::min(line.find(mv::kValueMark, from), line.size());
      if (from <= line.size()) *part = std::string(line.substr(from, to - from));
      from = to + 1;
    }
    r.leftToUser = left == kLeftToUser;
    out.records.push_back(std::move(r));
    at = end == std::string::npos ? std::string::npos : end + 1;
  }
  return mv::Result::success();
}

mv::Result removeRestoreNote(const std::string& package, const std::string& unit) {
  return removeNote(kRestores, restoreName(package, unit));
}

}  // namespace notes

}  // namespace host
