// Installation roots made once and copied for each test that needs one.
// Making a root runs `nuv init`'s seeding with its synced writes, which
// costs far more than a copy; and ctest runs every test in a process of its
// own, so a made root is kept in the build folder and shared by every
// process of the binary. It is made again whenever the seed files or the
// code that made it (this binary, the libraries it loaded, the nuv tool)
// change.
#pragma once

#include <fcntl.h>
#include <link.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "test_helpers.h"

namespace testsupport {

namespace root_cache_detail {

namespace fs = std::filesystem;

inline void mix(std::uint64_t& h, const std::string& bytes) {
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;  // FNV-1a
  h = (h ^ 0xff) * 1099511628211ull;                            // ends each piece
}

inline void mixFileStamp(std::uint64_t& h, const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return;
  mix(h, path + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
             std::to_string(st.st_mtim.tv_nsec));
}

// What a made root depends on: every seed file's name and bytes, and the
// stamps of this binary, of each library loaded into it and of the tool.
inline std::string key(const std::string& seedDir) {
  std::uint64_t h = 14695981039346656037ull;
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(seedDir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    mix(h, fs::relative(f, seedDir).string());
    mix(h, slurp(f.string()));
  }
  mixFileStamp(h, fs::read_symlink("/proc/self/exe", ec).string());
  mixFileStamp(h, std::string(NUV_BIN_DIR) + "/nuv");
  std::vector<std::string> libraries;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        if (info->dlpi_name && *info->dlpi_name)
          static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
        return 0;
      },
      &libraries);
  std::sort(libraries.begin(), libraries.end());
  for (const std::string& lib : libraries) mixFileStamp(h, lib);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace root_cache_detail

struct CachedRoot {
  std::string dir;       // holds root/ (never used in place) and what its maker kept
  std::string password;  // every seeded user's password
  std::string error;     // why there is none; "" when there is
  std::string root() const { return dir + "/root"; }
};

// Makes `dir`/root with every user's password `password`; may keep more
// files in `dir`. Answers "" or what went wrong.
using RootMaker = std::function<std::string(const std::string& dir, const std::string& password)>;

// The root of this kind, found or made once per process. The first process
// to need it makes it under a lock; the others wait and then find it whole.
inline const CachedRoot& cachedRoot(const std::string& kind, const std::string& seedDir,
                                    const RootMaker& make) {
  namespace fs = std::filesystem;
  static std::map<std::string, CachedRoot> known;
  if (auto it = known.find(kind); it != known.end()) return it->second;
  CachedRoot& r = known[kind];
  std::error_code ec;
  const std::string binary = fs::read_symlink("/proc/self/exe", ec).filename().string();
  const fs::path cache = NUV_TEST_ROOT_CACHE;
  fs::create_directories(cache, ec);
  const std::string prefix = binary + "-" + kind + "-";
  const fs::path ready = cache / (prefix + root_cache_detail::key(seedDir));
  const fs::path lockPath = cache / (binary + "-" + kind + ".lock");
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    r.error = "cannot lock " + lockPath.string();
    if (lock >= 0) ::close(lock);
    return r;
  }
  if (!fs::exists(ready / "password", ec)) {
    // Roots made for older code or seeds go.
    for (const auto& e : fs::directory_iterator(cache, ec))
      if (e.path().filename().string().rfind(prefix, 0) == 0) fs::remove_all(e.path(), ec);
    std::string pattern = (cache / (prefix + "new.XXXXXX")).string();
    const std::string fresh = ::mkdtemp(pattern.data()) ? pattern : "";
    std::string password;
    std::random_device random;
    for (int i = 0; i < 24; ++i) password += "0123456789abcdef"[random() & 15];
    r.error = fresh.empty() ? "cannot make a folder in " + cache.string() : make(fresh, password);
    if (r.error.empty()) {
      // The password file comes last: it marks the root as whole.
      const std::string file = fresh + "/password";
      std::ofstream(file) << password;
      ::chmod(file.c_str(), 0600);
      fs::rename(fresh, ready, ec);
      if (ec) r.error = "cannot keep the made root: " + ec.message();
    }
    if (!r.error.empty() && !fresh.empty()) fs::remove_all(fresh, ec);
  }
  ::close(lock);
  if (!r.error.empty()) return r;
  r.dir = ready.string();
  r.password = slurp((ready / "password").string());
  if (r.password.empty()) r.error = "no made root in " + ready.string();
  return r;
}

// Copies the cached root to `root`, which must not exist yet; the programs
// and libraries of its bin and lib folders, which no test writes, are hard
// links. Answers "" or what went wrong.
inline std::string copyCachedRoot(const CachedRoot& cached, const std::string& root) {
  namespace fs = std::filesystem;
  if (!cached.error.empty()) return cached.error;
  std::error_code ec;
  fs::create_directory(root, ec);
  for (const auto& e : fs::directory_iterator(cached.root(), ec)) {
    const std::string name = e.path().filename().string();
    auto how = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
    if (name == "bin" || name == "lib") how |= fs::copy_options::create_hard_links;
    fs::copy(e.path(), fs::path(root) / name, how, ec);
    if (ec) break;
  }
  if (ec) return "cannot copy the made root to " + root + ": " + ec.message();
  return "";
}

}  // namespace testsupport
