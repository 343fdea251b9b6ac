/*
 * Helpers for the account's private store: lower-case hex through sodium, a path in a folder named
 * by the generic-hash digest of a name, the owner-only folder chain made parent first, and a
 * bounded read of a descriptor through the I/O seam.
 */
#include "private_store.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "mv/files.h"
#include "mv/io.h"

namespace host::privatestore {

std::string hex(const unsigned char* bytes, std::size_t n) {
  // One byte more than the hex needs, because sodium_bin2hex ends with a NUL that pop_back drops:
  // a 32-byte digest gives 65 chars, then 64.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

std::string fileFor(const std::string& folder, const std::string& name) {
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(name.data()), name.size(),
                     nullptr, 0);
  return folder + "/" + hex(digest, sizeof digest);
}

std::string makeFolders(const std::string& folder) {
  const std::string nuv = mv::accountPath(".nuv"), priv = mv::accountPath(".nuv/private");
  for (const auto& [dir, mode] : {std::pair{nuv, 0700}, std::pair{priv, 0700}, std::pair{folder, 0700}})
    if (mv::io::calls().mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return dir;
  return "";
}

bool readSmall(int fd, std::string& out, std::size_t limit, int* readError) {
  char buf[256];
  ssize_t n;
  while ((n = mv::io::calls().read(fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      if (readError) *readError = errno;
      return false;
    }
    out.append(buf, static_cast<std::size_t>(n));
    // Over the limit, `out` keeps what was read and `readError` is left untouched.
    if (out.size() > limit) return false;
  }
  return true;
}

}  // namespace host::privatestore
