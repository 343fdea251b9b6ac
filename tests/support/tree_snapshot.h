// Everything at a path, links as links: each entry's kind and mode, a
// link's target and a plain file's bytes, by its path below the top. Two
// snapshots compare equal only when nothing there was changed, emptied,
// replaced or followed through.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "test_helpers.h"

namespace testsupport {

inline std::map<std::string, std::string> treeSnapshot(const std::filesystem::path& top) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> out;
  const auto one = [&](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    std::string what = std::to_string(st.st_mode) + ":";
    if (S_ISLNK(st.st_mode)) what += fs::read_symlink(p).string();
    else if (S_ISREG(st.st_mode)) what += slurp(p.string());
    out[fs::relative(p, top).string()] = what;
  };
  one(top);
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(top, ec)))
    for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      one(it->path());
  return out;
}

}  // namespace testsupport
