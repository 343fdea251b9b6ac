// Sign-on grants: one file per grant, named by the digest of its token.
#include "host/grants.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "mv/files.h"
#include "mv/io.h"
#include "private_store.h"

namespace host {
namespace {

// Relative to the account and resolved through mv::accountPath.
constexpr char kGrantsDir[] = ".nuv/private/grants";
// The 32 random bytes are written as hex, so a token is always 64 characters, which
// redeemSignOnGrant checks.
constexpr std::size_t kTokenBytes = 32;
constexpr char kRefused[] = "SIGN-ON GRANT REFUSED";

std::string grantsDir() { return mv::accountPath(kGrantsDir); }

// The file of a token: the token itself is never written down.
std::string grantPath(const std::string& token) { return privatestore::fileFor(grantsDir(), token); }

// privatestore::makeFolders reports the folder it failed on, and that folder goes into the error
// text. The grants folder is then restricted to its owner.
Status makeFolders() {
  if (const std::string failed = privatestore::makeFolders(grantsDir()); !failed.empty())
    return Status::failure("cannot create " + failed + ": " + std::strerror(errno));
  ::chmod(grantsDir().c_str(), 0700);
  return Status::success();
}

// Grants nobody redeemed in time.
void sweep(std::time_t now) {
  // If the folder cannot be opened or listed, nothing is swept. Dot names are skipped, and entries
  // are stat'ed without following links.
  const mv::io::Fd dir = mv::io::Fd::open(grantsDir(), O_RDONLY | O_DIRECTORY);
  std::vector<mv::io::FolderEntry> entries;
  if (!dir || mv::io::calls().listFolder(dir.get(), entries) != 0) return;
  for (const mv::io::FolderEntry& e : entries) {
    if (e.name[0] == '.') continue;
    struct stat st;
    if (::fstatat(dir.get(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        now - st.st_mtime > kGrantLifetimeSeconds)
      (void)mv::io::calls().unlink(dir.get(), e.name.c_str(), 0);
  }
}

// A grant that is there but could not be read or used up: told as what it
// is, not as a refusal of the grant.
Status unreadable(int err) {
  // Holds the errno text, so that an I/O fault is not mistaken for a missing grant.
  return Status::failure("UNABLE TO READ THE SIGN-ON GRANT IN " + std::string(kGrantsDir) + ": " + std::strerror(err));
}

}  // namespace

Status issueSignOnGrant(const std::string& signOnName, std::string& token) {
  token.clear();
  // The grant file stores the name, a newline, and then the time. A newline inside the name would
  // break the split that redeemSignOnGrant makes at the first newline.
  if (signOnName.empty() || signOnName.find('\n') != std::string::npos)
    return Status::failure("INVALID SIGN-ON NAME");
  if (sodium_init() < 0) return Status::failure("RANDOM NUMBERS ARE NOT AVAILABLE");
  if (Status s = makeFolders(); !s) return s;
  const std::time_t now = std::time(nullptr);
  // Expired grants are removed each time a new grant is issued.
  sweep(now);
  unsigned char random[kTokenBytes];
  randombytes_buf(random, sizeof random);
  const std::string fresh = privatestore::hex(random, sizeof random);
  const std::string path = grantPath(fresh);
  // O_EXCL means an existing file is never reused, O_NOFOLLOW refuses a link in its place, and
  // 0600 keeps the file to its owner.
  mv::io::Fd fd = mv::io::Fd::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!fd) return Status::failure("cannot write a sign-on grant: " + std::string(std::strerror(errno)));
  const std::string text = signOnName + "\n" + std::to_string(static_cast<long long>(now)) + "\n";
  // Both the write and the close must succeed. Otherwise the file is unlinked, so no half-written
  // grant is left behind to redeem.
  const bool written = mv::io::writeAll(fd.get(), text, path) && fd.close(path);
  if (!written) {
    (void)mv::io::calls().unlink(AT_FDCWD, path.c_str(), 0);
    return Status::failure("cannot write a sign-on grant");
  }
  token = fresh;
  return Status::success();
}

Status redeemSignOnGrant(const std::string& token, std::string& signOnName) {
  signOnName.clear();
  // The token's shape is checked before it is turned into a path, so nothing else can be used to
  // name a file.
  if (token.size() != kTokenBytes * 2) return Status::failure(kRefused);
  for (char c : token)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return Status::failure(kRefused);
  const std::string path = grantPath(token);
  std::string text;
  int readError = 0;
  bool read = false;
  {
    const mv::io::Fd fd = mv::io::Fd::open(path, O_RDONLY | O_NOFOLLOW);
    // A missing file (ENOENT) or a link in its place (ELOOP) is a plain refusal; any other open
    // error is reported as unreadable.
    if (!fd) return errno == ENOENT || errno == ELOOP ? Status::failure(kRefused) : unreadable(errno);
    // At most 1024 bytes are read. The descriptor closes at the end of this block, before the
    // unlink.
    read = privatestore::readSmall(fd.get(), text, 1024, &readError);
  }
  if (readError) return unreadable(readError);
  // Whoever unlinks it has used it: a second redeemer finds nothing.
  if (mv::io::calls().unlink(AT_FDCWD, path.c_str(), 0) != 0)
    return errno == ENOENT ? Status::failure(kRefused) : unreadable(errno);
  // The unlink comes before this check, so a grant with bad contents is used up anyway.
  if (!read) return Status::failure(kRefused);
  const std::size_t nl = text.find('\n');
  // nl == 0 would give an empty sign-on name.
  if (nl == std::string::npos || nl == 0) return Status::failure(kRefused);
  // std::atoll stops at the trailing newline. For example, "alice\n1000\n" gives issued = 1000; if
  // the time is now 1300, age is 300, which must not exceed kGrantLifetimeSeconds.
  const long long issued = std::atoll(text.c_str() + nl + 1);
  const long long age = static_cast<long long>(std::time(nullptr)) - issued;
  // A negative age means the grant claims to be issued in the future.
  if (age < 0 || age > kGrantLifetimeSeconds) return Status::failure(kRefused);
  signOnName = text.substr(0, nl);
  return Status::success();
}

Status redeemSignOnGrantFrom(int fd, std::string& signOnName) {
  std::string token;
  // At most 66 bytes: the 64 hex digits plus a CR LF.
  const bool read = privatestore::readSmall(fd, token, kTokenBytes * 2 + 2);
  ::close(fd);
  // The descriptor has been closed either way; this routine takes it over from the caller.
  if (!read) return Status::failure(kRefused);
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  return redeemSignOnGrant(token, signOnName);
}

}  // namespace host
