// Sign-on tickets: one small file per user in the account's private store.
//
// A ticket holds the time it was made, a random key drawn for it alone and
// HMAC-SHA-256 under that key of the account folder, the sign-on name, the
// stored hash and the password. Whoever reads a ticket can test guesses of
// the password quickly, which is why only the account's owner may read one
// and why it ends soon; the password itself is never written.
#include "sign_on_ticket.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/paths.h"
#include "host/users.h"
#include "mv/files.h"
#include "mv/io.h"
#include "private_store.h"

namespace host {
namespace {

constexpr char kTicketsDir[] = ".nuv/private/tickets";
constexpr char kTicketForm[] = "nuv sign-on ticket 1";
// A clock set back a little must not end every ticket at once.
constexpr long kClockSlackSeconds = 60;
constexpr std::size_t kMaxTicketBytes = 512;

std::string ticketsDir() { return mv::accountPath(kTicketsDir); }

// The account as the ticket names it: its folder with links resolved, so a
// ticket does not follow a copy of the account elsewhere.
std::string accountName() { return resolvedPath(mv::accountDir(), MissingPath::Nowhere); }

void appendField(std::string& message, const std::string& field) {
  message += std::to_string(field.size());
  message += ':';
  message += field;
}

// The keyed digest that binds a ticket; each field carries its length so
// that no two sets of fields give one message.
void digestOf(const unsigned char (&key)[crypto_auth_hmacsha256_KEYBYTES], const std::string& account,
              const std::string& signOnName, const std::string& storedHash, long long created,
              const std::string& password, unsigned char (&out)[crypto_auth_hmacsha256_BYTES]) {
  std::string message;
  message.reserve(128 + account.size() + signOnName.size() + storedHash.size() + password.size());
  for (const std::string* field : {&account, &signOnName, &storedHash})
    appendField(message, *field);
  appendField(message, std::to_string(created));
  appendField(message, password);
  crypto_auth_hmacsha256(out, reinterpret_cast<const unsigned char*>(message.data()), message.size(), key);
  sodium_memzero(message.data(), message.size());
}

struct Ticket {
  long long created = 0;
  unsigned char key[crypto_auth_hmacsha256_KEYBYTES];
  unsigned char digest[crypto_auth_hmacsha256_BYTES];
};

bool fromHex(const std::string& text, unsigned char* out, std::size_t n) {
  std::size_t got = 0;
  return text.size() == n * 2 &&
         sodium_hex2bin(out, n, text.data(), text.size(), nullptr, &got, nullptr) == 0 && got == n;
}

// "FORM\nCREATED\nKEY\nDIGEST\n", nothing more.
bool parse(const std::string& text, Ticket& t) {
  std::string lines[4];
  std::size_t at = 0;
  for (std::string& line : lines) {
    const std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) return false;
    line = text.substr(at, nl - at);
    at = nl + 1;
  }
  if (at != text.size() || lines[0] != kTicketForm || lines[1].empty()) return false;
  char* end = nullptr;
  errno = 0;
  t.created = std::strtoll(lines[1].c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  return fromHex(lines[2], t.key, sizeof t.key) && fromHex(lines[3], t.digest, sizeof t.digest);
}

}  // namespace

std::string signOnTicketPath(const std::string& signOnName) {
  return privatestore::fileFor(ticketsDir(), signOnName);
}

int endSignOnTickets(const std::string& signOnName) {
  if (sodium_init() < 0) return 0;
  if (!signOnName.empty()) return ::unlink(signOnTicketPath(signOnName).c_str()) == 0 ? 1 : 0;
  int ended = 0;
  const std::string dir = ticketsDir();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.' && ::unlink((dir + "/" + e->d_name).c_str()) == 0) ++ended;
  ::closedir(d);
  return ended;
}

namespace ticket {

bool admits(const std::string& signOnName, const std::string& storedHash, const std::string& password) {
  // Not blocking: a FIFO put at the path must not hold the command up; it
  // is no regular file, so the full check follows.
  const mv::io::Fd fd = mv::io::Fd::open(signOnTicketPath(signOnName), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return false;
  // Anyone else's file, or one others could have read, may be a forgery or
  // a leak: it is as if there were none.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return false;
  const long long now = static_cast<long long>(std::time(nullptr));
  if (now - static_cast<long long>(st.st_mtime) > kTicketIdleSeconds) return false;
  std::string text;
  Ticket t;
  if (!privatestore::readSmall(fd.get(), text, kMaxTicketBytes) || !parse(text, t)) return false;
  if (t.created > now + kClockSlackSeconds || now - t.created > kTicketLifetimeSeconds) return false;
  const std::string account = accountName();
  if (account.empty()) return false;
  unsigned char digest[crypto_auth_hmacsha256_BYTES];
  digestOf(t.key, account, signOnName, storedHash, t.created, password, digest);
  if (sodium_memcmp(digest, t.digest, sizeof digest) != 0) return false;
  ::futimens(fd.get(), nullptr);  // used now: the idle time starts again
  return true;
}

void keep(const std::string& signOnName, const std::string& storedHash, const std::string& password) {
  const std::string account = accountName();
  if (account.empty() || !privatestore::makeFolders(ticketsDir()).empty()) return;
  Ticket t;
  t.created = static_cast<long long>(std::time(nullptr));
  crypto_auth_hmacsha256_keygen(t.key);
  digestOf(t.key, account, signOnName, storedHash, t.created, password, t.digest);
  const std::string text = std::string(kTicketForm) + "\n" + std::to_string(t.created) + "\n" +
                           privatestore::hex(t.key, sizeof t.key) + "\n" + privatestore::hex(t.digest, sizeof t.digest) + "\n";
  // Written aside and renamed over the old one, so that a command reading
  // it meanwhile sees one ticket whole. Not synced: a ticket lost in a crash
  // costs one full check.
  const std::string path = signOnTicketPath(signOnName);
  unsigned char random[8];
  randombytes_buf(random, sizeof random);
  const std::string aside = path + ".new-" + privatestore::hex(random, sizeof random);
  mv::io::Fd fd = mv::io::Fd::open(aside, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!fd) return;
  const bool written = mv::io::writeAll(fd.get(), text, aside).ok() && fd.close(aside).ok();
  if (!written || ::rename(aside.c_str(), path.c_str()) != 0) ::unlink(aside.c_str());
}

}  // namespace ticket
}  // namespace host
