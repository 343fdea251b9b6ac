// The hashed files this process has open, as a directory file sees them.
//
// The database library's locks belong to the process and the file: closing
// any descriptor of ours on a live hashed file's database, WAL or shared
// memory drops the locks of the connection, and another process may then
// checkpoint and delete the WAL under it. Writing or deleting such a file as
// an item would replace or remove it under the connection. So a directory
// file holding them (the account folder opened as one, say) refuses them as
// items; the checks look at names and at a stat already taken, never at an
// open of the file.
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>

#include "file_impl.h"

namespace mv::detail {
namespace {

constexpr std::string_view kParts[] = {"", "-wal", "-shm"};

struct LiveHashed {
  std::string dir;   // real path of the folder that holds it
  std::string base;  // the database's name in it
  FileIdentity parts[3];  // of each of kParts; zero when it was not there
};

std::mutex g_mutex;
// Never destroyed: a file held by a static elsewhere may close after this
// unit's statics are gone.
std::map<const void*, LiveHashed>& live() {
  static auto* table = new std::map<const void*, LiveHashed>;
  return *table;
}
// Read without the mutex, so that a process with no hashed file open pays
// nothing per item.
std::atomic<std::size_t> g_count{0};

bool sameFile(const FileIdentity& id, const struct stat& st) {
  return id.ino != 0 && id.dev == static_cast<std::uint64_t>(st.st_dev) &&
         id.ino == static_cast<std::uint64_t>(st.st_ino);
}

// One of the hashed file's own names: the database, or it with a suffix.
bool namesPart(const LiveHashed& h, std::string_view id) {
  if (id.substr(0, h.base.size()) != h.base) return false;
  const std::string_view rest = id.substr(h.base.size());
  for (std::string_view suffix : kParts)
    if (rest == suffix) return true;
  return false;
}

}  // namespace

// The WAL and shared memory are in place once the connection has read the
// schema, and no other process can remove them while it holds its locks:
// their identities taken now stay good while the file is open.
void noteHashedOpen(const void* owner, const std::string& path) {
  LiveHashed h;
  const std::size_t slash = path.rfind('/');
  h.dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  h.base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (std::size_t i = 0; i < std::size(kParts); ++i) {
    struct stat st {};
    if (::stat((path + std::string(kParts[i])).c_str(), &st) == 0)
      h.parts[i] = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  live()[owner] = std::move(h);
  g_count.store(live().size(), std::memory_order_relaxed);
}

void noteHashedClosed(const void* owner) {
  std::lock_guard<std::mutex> lock(g_mutex);
  live().erase(owner);
  g_count.store(live().size(), std::memory_order_relaxed);
}

Result liveHashedRefusal(const std::string& dir, std::string_view id, const struct stat* st) {
  if (g_count.load(std::memory_order_relaxed) == 0) return {};
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto& [owner, h] : live()) {
    bool hit = h.dir == dir && namesPart(h, id);
    for (std::size_t i = 0; !hit && st && i < std::size(kParts); ++i) hit = sameFile(h.parts[i], *st);
    if (hit) return Result::error("HASHED FILE IN USE: " + dir + "/" + std::string(id));
  }
  return {};
}

}  // namespace mv::detail
