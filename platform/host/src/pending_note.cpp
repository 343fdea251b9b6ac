#include "pending_note.h"

#include <fcntl.h>
#include <sodium.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mv/io.h"

namespace host::tpl {
namespace {

// The fields of a note before the record a reopening note carries whole.
constexpr long kNoteFields = 5;

// The notes live in the account's private folder (beside its record-lock
// file, where no file name reaches), each named by a digest of the live
// file's path and the record id and holding both. Written whole through a
// rename and synced with its folder, as the record files are. Every call
// goes through the I/O seam, so a test can fail any of them.
std::string pendingDir() { return mv::accountPath(".nuv/pending"); }

std::string pendingPath(const OpenRecord& rec) { return pendingDir() + "/" + noteFileName({rec.live.path(), rec.id}); }

mv::Result osFailure(int err) { return mv::Result::error(std::strerror(err), err); }

// The seam's failures carry the path; the note's callers show the OS reason alone.
mv::Result bare(const mv::Result& r) { return r ? r : osFailure(r.sysErrno); }

}  // namespace

std::string noteFileName(std::initializer_list<std::string_view> about) {
  std::uint64_t h = 14695981039346656037ull;
  bool first = true;
  for (std::string_view part : about) {
    if (!first) h = (h ^ 0u) * 1099511628211ull;
    first = false;
    for (unsigned char c : part) h = (h ^ c) * 1099511628211ull;
  }
  char name[24];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
  return name;
}

std::string recordDigest(const mv::Var& record) {
  unsigned char out[16];
  const std::string& bytes = record.str();
  // The hash picks its implementation at the library's start; it works
  // without, only slower.
  [[maybe_unused]] static const int ready = sodium_init();
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
  char hex[2 * sizeof out + 1];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  return hex;
}

mv::Result writePending(const OpenRecord& rec, mv::Var note, const mv::Var* record) {
  note.replace(4, mv::Var(rec.live.path()));
  note.replace(5, mv::Var(rec.id));
  if (record) note.cat(mv::kFieldMark).cat(*record);
  mv::io::Calls& calls = mv::io::calls();
  (void)calls.mkdir(mv::accountPath(".nuv").c_str(), 0700);
  if (calls.mkdir(pendingDir().c_str(), 0700) != 0 && errno != EEXIST) return osFailure(errno);
  return bare(mv::io::writeFileDurably(pendingPath(rec), note.str(), 0600));
}

mv::Result readPending(const OpenRecord& rec, mv::Var& note) {
  std::string text;
  if (mv::Result r = mv::io::readFile(pendingPath(rec), text); !r) {
    if (r.sysErrno == ENOENT) return mv::Result::notFound();
    return bare(r);
  }
  note = mv::Var(std::move(text));
  // Another record's note under the same digest is no note of this one.
  if (note.extract(4).str() != rec.live.path() || note.extract(5).str() != rec.id) return mv::Result::notFound();
  return mv::Result::success();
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

mv::Result removePending(const OpenRecord& rec) {
  if (mv::io::calls().unlink(AT_FDCWD, pendingPath(rec).c_str(), 0) != 0)
    return errno == ENOENT ? mv::Result::success() : osFailure(errno);
  return bare(mv::io::syncFolder(pendingDir()));
}

}  // namespace host::tpl
