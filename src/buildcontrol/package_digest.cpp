// The package folder's digest item (package_digest.h).
#include "buildcontrol/package_digest.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "mv/io.h"

namespace pkgdigest {
namespace {

namespace fs = std::filesystem;

struct Listed {
  std::string path;  // relative, '/' between levels
  std::string hash;  // filled when needed
};

// Every regular file under the folder except the digest item, by path.
mv::Result listFolder(const fs::path& root, const std::string& excluded, std::vector<Listed>& out) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  if (ec) return mv::Result::error("UNABLE TO OPEN " + root.string(), ec.value());
  for (; it != end; it.increment(ec)) {
    if (ec) return mv::Result::error("UNABLE TO READ " + root.string(), ec.value());
    const fs::file_status st = it->symlink_status(ec);
    if (ec) return mv::Result::error("UNABLE TO READ " + it->path().string(), ec.value());
    std::string rel = it->path().lexically_relative(root).generic_string();
    if (fs::is_directory(st)) continue;
    if (!fs::is_regular_file(st)) return mv::Result::error(rel + " - NOT A REGULAR FILE");
    if (rel.find('\n') != std::string::npos || rel.find('\r') != std::string::npos)
      return mv::Result::error(rel + " - LINE END IN NAME");
    if (rel == excluded) continue;
    out.push_back({std::move(rel), ""});
  }
  std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.path < b.path; });
  return mv::Result::success();
}

// The folder is no link and holds only regular files and folders. Links
// below it are not followed, so each is seen as itself.
mv::Result plainFolder(fs::path root) {
  // A trailing separator would make the status that of the link's target.
  while (root.has_relative_path() && !root.has_filename()) root = root.parent_path();
  std::error_code ec;
  const fs::file_status self = fs::symlink_status(root, ec);
  if (fs::is_symlink(self)) return mv::Result::error("THE FOLDER IS A LINK");
  if (!fs::is_directory(self)) return mv::Result::success();
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  if (ec) return mv::Result::error("UNABLE TO OPEN " + root.string(), ec.value());
  for (; it != end; it.increment(ec)) {
    if (ec) return mv::Result::error("UNABLE TO READ " + root.string(), ec.value());
    const fs::file_status st = it->symlink_status(ec);
    if (ec) return mv::Result::error("UNABLE TO READ " + it->path().string(), ec.value());
    if (!fs::is_directory(st) && !fs::is_regular_file(st))
      return mv::Result::error(it->path().lexically_relative(root).generic_string() +
                               " IS NEITHER A REGULAR FILE NOR A FOLDER");
  }
  if (ec) return mv::Result::error("UNABLE TO READ " + root.string(), ec.value());
  return mv::Result::success();
}

mv::Result hashFile(const fs::path& file, std::string& hex) {
  if (sodium_init() < 0) return mv::Result::error("HASH LIBRARY UNAVAILABLE");
  std::FILE* in = std::fopen(file.c_str(), "rb");
  if (!in) return mv::Result::error("UNABLE TO READ " + file.string(), errno);
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  unsigned char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) crypto_hash_sha256_update(&state, buf, n);
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed) return mv::Result::error("UNABLE TO READ " + file.string());
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  char text[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(text, sizeof text, digest, sizeof digest);
  hex.assign(text);
  return mv::Result::success();
}

bool isHash(const std::string& s) {
  return s.size() == crypto_hash_sha256_BYTES * 2 &&
         std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The digest's lines; false when one is not "<hash>  <path>" or the paths
// are not in strictly rising order.
bool parseDigest(const std::string& text, std::vector<Listed>& out, std::string& why) {
  std::size_t pos = 0;
  long line = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    const std::string l = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++line;
    const std::size_t hashLen = crypto_hash_sha256_BYTES * 2;
    if (l.size() <= hashLen + 2 || l.compare(hashLen, 2, "  ") != 0 || !isHash(l.substr(0, hashLen)) ||
        (!out.empty() && !(out.back().path < l.substr(hashLen + 2)))) {
      why = "DIGEST LINE " + std::to_string(line) + " MALFORMED";
      return false;
    }
    out.push_back({l.substr(hashLen + 2), l.substr(0, hashLen)});
  }
  return true;
}

fs::path folderPath(const std::string& folder) { return fs::path(mv::accountPath(folder)); }

}  // namespace

std::string digestItemName(const std::string& packageId) { return "BCON_" + packageId + ".DIGEST"; }

mv::Result writePackageDigest(const std::string& folder, const std::string& packageId) {
  const fs::path root = folderPath(folder);
  const std::string item = digestItemName(packageId);
  std::vector<Listed> files;
  if (mv::Result r = listFolder(root, item, files); !r) return r;
  std::string text;
  for (Listed& f : files) {
    if (mv::Result r = hashFile(root / f.path, f.hash); !r) return r;
    text += f.hash + "  " + f.path + "\n";
  }
  // Written beside and renamed into place, so a reader never sees half a list.
  const fs::path target = root / item, temp = root / (".~nuvtmp." + item);
  if (mv::Result r = mv::io::writeFileDurably(target.string(), text, 0666, temp.string()); !r)
    return mv::Result::error("UNABLE TO WRITE " + target.string(), r.sysErrno);
  return mv::Result::success();
}

DigestCheck checkPackageDigest(const std::string& folder, const std::string& packageId) {
  const fs::path root = folderPath(folder);
  const std::string item = digestItemName(packageId);
  if (mv::Result r = plainFolder(root); !r) return {DigestCheck::NotPlain, r.text};
  std::ifstream in(root / item, std::ios::binary);
  if (!in) return {DigestCheck::NoDigest, (root / item).string() + " - NOT FOUND"};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Listed> listed, present;
  std::string why;
  if (!parseDigest(text, listed, why)) return {DigestCheck::Mismatch, why};
  if (mv::Result r = listFolder(root, item, present); !r) return {DigestCheck::Mismatch, r.text};
  std::size_t a = 0, b = 0;
  while (a < listed.size() || b < present.size()) {
    if (b == present.size() || (a < listed.size() && listed[a].path < present[b].path))
      return {DigestCheck::Mismatch, listed[a].path + " - MISSING"};
    if (a == listed.size() || present[b].path < listed[a].path)
      return {DigestCheck::Mismatch, present[b].path + " - NOT IN DIGEST"};
    std::string hash;
    if (mv::Result r = hashFile(root / present[b].path, hash); !r) return {DigestCheck::Mismatch, r.text};
    if (hash != listed[a].hash) return {DigestCheck::Mismatch, present[b].path + " - CHANGED"};
    ++a;
    ++b;
  }
  return {DigestCheck::Ok, ""};
}

}  // namespace pkgdigest
