#include "host/users.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>

#include "host/account.h"
#include "host/fileio.h"
#include "mv/files.h"
#include "mv/io.h"
#include "mv/process_state.h"
#include "sign_on_ticket.h"

namespace host {
namespace {

constexpr char kSignOnFile[] = "F.USER.SIGN.ON.NAME";
constexpr long kSignOnUserId = 1;
constexpr char kStoreDir[] = ".nuv/private";
constexpr char kStoreFile[] = ".nuv/private/passwords";
// One text for every failed check, so a caller learns nothing about which
// part was wrong.
constexpr char kSignOnRefused[] = "SIGN ON REFUSED: UNKNOWN USER OR WRONG PASSWORD";

bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool readLineNoEcho(const char* prompt, std::string& line) {
  std::fprintf(stderr, "%s", prompt);
  std::fflush(stderr);
  termios old{};
  const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  std::fprintf(stderr, "\n");
  return got;
}

}  // namespace

Status hashPassword(const std::string& password, HashCost cost, std::string& hash) {
  if (password.empty()) return Status::failure("AN EMPTY PASSWORD IS NOT ALLOWED");
  if (!sodiumReady()) return Status::failure("PASSWORD HASHING IS NOT AVAILABLE");
  const bool minimum = cost == HashCost::Minimum;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(),
                        minimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        minimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return Status::failure("PASSWORD HASHING FAILED (OUT OF MEMORY)");
  hash = out;
  return Status::success();
}

bool verifyPassword(const std::string& password, const std::string& hash) {
  if (!sodiumReady() || hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

Status userIdFor(const std::string& signOnName, std::string& userId) {
  if (signOnName.empty()) return Status::failure("NO USER GIVEN");
  mv::Var rec;
  if (mv::Result r = readRecordForCheck(kSignOnFile, signOnName, rec); !r) {
    if (r.outcome == mv::Outcome::NotFound && r.text == kRecordNotFound)
      return Status::failure("UNKNOWN USER " + signOnName);
    return Status::failure(r.text);
  }
  userId = rec.extract(kSignOnUserId).str();
  if (userId.empty()) return Status::failure("UNKNOWN USER " + signOnName);
  return Status::success();
}

namespace {

// ---- the private store -------------------------------------------------------

std::string storeDir() { return mv::accountPath(kStoreDir); }
std::string storeFile() { return mv::accountPath(kStoreFile); }

// A sign-on name the store's line format can hold.
bool storableName(const std::string& name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c < ' ' || c == 0x7F) return false;
  return true;
}

// Every "NAME<TAB>HASH" line of the store; a missing store holds none. A
// store that is there but cannot be read is a failure that names it, never
// an empty store.
Status readStore(std::map<std::string, std::string>& out) {
  out.clear();
  std::string text;
  if (mv::Result r = mv::io::readFile(storeFile(), text); !r) {
    if (r.sysErrno == ENOENT) return Status::success();
    return Status::failure(std::string("UNABLE TO READ THE PASSWORD STORE ") + kStoreFile + ": " +
                           std::strerror(r.sysErrno));
  }
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t tab = line.find('\t');
    if (tab != std::string::npos && tab > 0) out[line.substr(0, tab)] = line.substr(tab + 1);
    start = end + 1;
  }
  return Status::success();
}

// Puts one hash in the store: the whole store is written to a new file only
// its owner may read, synced, renamed over the old one and the folder
// synced, under a lock on the folder so that two writers lose nothing.
Status storeHash(const std::string& signOnName, const std::string& hash) {
  if (!storableName(signOnName)) return Status::failure("INVALID SIGN-ON NAME " + signOnName);
  const std::string nuvDir = mv::accountPath(".nuv");
  if (mv::io::calls().mkdir(nuvDir.c_str(), 0700) != 0 && errno != EEXIST)
    return Status::failure("cannot create " + nuvDir + ": " + std::strerror(errno));
  const std::string dir = storeDir();
  if (mv::io::calls().mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return Status::failure("cannot create " + dir + ": " + std::strerror(errno));
  const mv::io::Fd dirFd = mv::io::Fd::open(dir, O_RDONLY | O_DIRECTORY);
  if (!dirFd) return Status::failure("cannot open " + dir + ": " + std::strerror(errno));
  ::fchmod(dirFd.get(), 0700);
  while (::flock(dirFd.get(), LOCK_EX) != 0)
    if (errno != EINTR) return Status::failure("cannot lock " + dir + ": " + std::strerror(errno));
  std::map<std::string, std::string> store;
  if (Status s = readStore(store); !s) return s;
  store[signOnName] = hash;
  std::string text;
  for (const auto& [name, h] : store) text += name + "\t" + h + "\n";
  if (mv::Result r = mv::io::writeFileDurably(storeFile(), text, 0600); !r)
    return Status::failure("CANNOT STORE THE PASSWORD: " + std::string(std::strerror(r.sysErrno)));
  return Status::success();
}

// ---- the verified pairs of this process -------------------------------------

struct Verified {
  std::string hash;  // the stored hash the password matched
  unsigned char digest[crypto_generichash_BYTES];
};

struct VerifiedPairs {
  std::mutex mutex;
  std::map<std::string, Verified> byName;
  unsigned char key[crypto_generichash_KEYBYTES];
  std::uint64_t fullChecks = 0;
  VerifiedPairs() { crypto_generichash_keygen(key); }
};

VerifiedPairs& verified() {
  static VerifiedPairs* pairs = new VerifiedPairs;  // sodiumReady() first
  return *pairs;
}

// A process reset (mv/process_state.h) forgets them, as a new process
// would not know them.
const bool kResetWithTheProcess = (mv::addProcessReset([] {
                                     if (!sodiumReady()) return;
                                     VerifiedPairs& v = verified();
                                     std::lock_guard<std::mutex> lock(v.mutex);
                                     v.byName.clear();
                                   }),
                                   true);

void digestOf(const VerifiedPairs& v, const std::string& password,
              unsigned char (&out)[crypto_generichash_BYTES]) {
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(password.data()),
                     password.size(), v.key, sizeof v.key);
}

bool knownPair(const std::string& name, const std::string& hash, const std::string& password) {
  VerifiedPairs& v = verified();
  unsigned char digest[crypto_generichash_BYTES];
  digestOf(v, password, digest);
  std::lock_guard<std::mutex> lock(v.mutex);
  auto it = v.byName.find(name);
  return it != v.byName.end() && it->second.hash == hash &&
         sodium_memcmp(it->second.digest, digest, sizeof digest) == 0;
}

void rememberPair(const std::string& name, const std::string& hash, const std::string& password) {
  VerifiedPairs& v = verified();
  Verified entry;
  entry.hash = hash;
  digestOf(v, password, entry.digest);
  std::lock_guard<std::mutex> lock(v.mutex);
  v.byName[name] = entry;
}

// ---- the stand-in hash of a sign-on without one --------------------------------

// The cost part of a stored hash, "$argon2id$v=19$m=65536,t=2,p=1$": all
// before the salt. "" for a text of another form.
std::string costPart(const std::string& hash) {
  std::size_t at = 0;
  for (int dollars = 0; dollars < 4; ++dollars) {
    at = hash.find('$', at);
    if (at == std::string::npos) return "";
    ++at;
  }
  return hash.substr(0, at);
}

// A hash that no password matches, made with the cost the store's own
// hashes carry (the most common one where they differ; a store without
// any gets the cost of real accounts). A sign-on name without a hash is
// checked against it, so that a refusal takes as long whether or not the
// name exists. Built as text, without hashing: building it must not
// cost time either.
std::string standInHash(const std::map<std::string, std::string>& store) {
  std::map<std::string, int> costs;
  for (const auto& [name, hash] : store)
    if (const std::string cost = costPart(hash); !cost.empty()) ++costs[cost];
  std::string cost;
  int most = 0;
  for (const auto& [c, n] : costs)
    if (n > most) cost = c, most = n;
  if (cost.empty())
    cost = "$argon2id$v=19$m=" + std::to_string(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024) +
           ",t=" + std::to_string(crypto_pwhash_OPSLIMIT_INTERACTIVE) + ",p=1$";
  unsigned char salt[crypto_pwhash_SALTBYTES], digest[32];
  for (std::size_t i = 0; i < sizeof salt; ++i) salt[i] = static_cast<unsigned char>(0x5A ^ i);
  for (std::size_t i = 0; i < sizeof digest; ++i) digest[i] = static_cast<unsigned char>(0xA5 ^ i);
  char saltText[sodium_base64_ENCODED_LEN(sizeof salt, sodium_base64_VARIANT_ORIGINAL_NO_PADDING)];
  char digestText[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL_NO_PADDING)];
  sodium_bin2base64(saltText, sizeof saltText, salt, sizeof salt, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  sodium_bin2base64(digestText, sizeof digestText, digest, sizeof digest,
                    sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  return cost + saltText + "$" + digestText;
}

void countFullCheck() {
  VerifiedPairs& v = verified();
  std::lock_guard<std::mutex> lock(v.mutex);
  ++v.fullChecks;
}

}  // namespace

namespace {

Status check(const std::string& signOnName, const std::string& password, bool withTicket) {
  // Neither depends on who exists: refused at once.
  if (signOnName.empty() || password.empty() || !sodiumReady()) return Status::failure(kSignOnRefused);
  // What the answer rests on is read before the name is looked for, and a
  // failure to read it is told as what it is, whatever the name: it says
  // nothing of who exists. Only a name that is not there is refused.
  std::map<std::string, std::string> store;
  if (Status s = readStore(store); !s) return s;
  mv::Var rec;
  const mv::Result named = readRecordForCheck(kSignOnFile, signOnName, rec);
  if (named.outcome == mv::Outcome::Error) return Status::failure(named.text);
  const auto it = named ? store.find(signOnName) : store.end();
  if (it == store.end() || it->second.empty()) {
    // A name without a hash pays the hash all the same, and is refused
    // whatever the stand-in says.
    countFullCheck();
    (void)verifyPassword(password, standInHash(store));
    return Status::failure(kSignOnRefused);
  }
  const std::string hash = it->second;
  if (knownPair(signOnName, hash, password)) return Status::success();
  if (withTicket && ticket::admits(signOnName, hash, password)) {
    rememberPair(signOnName, hash, password);
    return Status::success();
  }
  countFullCheck();
  if (!verifyPassword(password, hash)) return Status::failure(kSignOnRefused);
  rememberPair(signOnName, hash, password);
  if (withTicket) ticket::keep(signOnName, hash, password);
  return Status::success();
}

}  // namespace

Status checkPassword(const std::string& signOnName, const std::string& password) {
  return check(signOnName, password, false);
}

Status checkPasswordWithTicket(const std::string& signOnName, const std::string& password) {
  return check(signOnName, password, true);
}

std::uint64_t fullPasswordChecks() {
  if (!sodiumReady()) return 0;
  VerifiedPairs& v = verified();
  std::lock_guard<std::mutex> lock(v.mutex);
  return v.fullChecks;
}

Status setPassword(const std::string& signOnName, const std::string& password, HashCost cost) {
  std::string userId;
  if (Status s = userIdFor(signOnName, userId); !s) return s;
  std::string hash;
  if (Status s = hashPassword(password, cost, hash); !s) return s;
  return storeHash(signOnName, hash);
}

Status readCommandShell(const mv::Var& user, bool& holds) {
  holds = false;
  if (user.empty()) return Status::success();
  mv::Var record;
  const mv::Result r = readRecordForCheck("F.USER", user.str(), record);
  if (r.outcome == mv::Outcome::Error) return Status::failure(r.text);
  if (!r) return Status::success();
  const mv::Var attributes = record.extract(kUserAttributes);
  const long n = attributes.dcount(std::string(1, mv::kValueMark));
  for (long i = 1; i <= n; ++i)
    if (attributes.extract(1, i).str() == kCommandShellAttribute) holds = true;
  return Status::success();
}

bool userHasCommandShell(const mv::Var& user) {
  bool holds = false;
  (void)readCommandShell(user, holds);
  return holds;
}

Status checkCommandShell(const std::string& signOnName) {
  // A file that could not be read is told as what it is, never as a
  // missing right.
  std::string userId;
  bool holds = false;
  if (Status s = userIdFor(signOnName, userId); !s) {
    if (s.error.rfind("UNABLE TO ", 0) == 0) return s;
  } else if (Status s = readCommandShell(mv::Var(userId), holds); !s) {
    return s;
  }
  if (holds) return Status::success();
  return Status::failure("user " + signOnName +
                         " may not use the command-line tools that act with the whole account"
                         " (USER attribute " + kCommandShellAttribute + ")");
}

bool operatorMayRunRoutine(const mv::Var& user, const std::string& routine) {
  if (routine.empty()) return false;
  if (userHasCommandShell(user)) return true;
  AccountSettings settings;
  if (!readSettings(mv::accountDir(), settings)) return false;
  return std::find(settings.operatorRoutines.begin(), settings.operatorRoutines.end(), routine) !=
         settings.operatorRoutines.end();
}

Status readPasswordFrom(int fd, std::string& password) {
  password.clear();
  char c;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::failure("cannot read the password: " + std::string(std::strerror(errno)));
    if (n == 0 || c == '\n') break;
    if (password.size() == kMaxPasswordLength) {
      sodium_memzero(password.data(), password.size());
      password.clear();
      return Status::failure("the password's line is longer than " +
                             std::to_string(kMaxPasswordLength) + " bytes");
    }
    password += c;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) return Status::failure("the password is empty");
  return Status::success();
}

Status readPassword(const std::string& passwordFile, const char* envName, bool confirm,
                    std::string& password) {
  password.clear();
  if (!passwordFile.empty()) {
    const int fd = ::open(passwordFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Status::failure("cannot read the password file " + passwordFile);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
      ::close(fd);
      return Status::failure("the password file " + passwordFile +
                             " can be read by other users; make it readable by its owner only"
                             " (chmod 600)");
    }
    Status s = readPasswordFrom(fd, password);
    ::close(fd);
    if (!s) return Status::failure("the password file " + passwordFile + ": " + s.error);
    return s;
  }
  if (const char* env = envName ? std::getenv(envName) : nullptr; env && *env) {
    password = env;
    return Status::success();
  }
  if (!isatty(STDIN_FILENO))
    return Status::failure(std::string("no password: give --password-file or set ") +
                           (envName ? envName : "the password variable"));
  if (!readLineNoEcho("Password: ", password) || password.empty())
    return Status::failure("no password given");
  if (confirm) {
    std::string again;
    if (!readLineNoEcho("Password again: ", again) || again != password) {
      password.clear();
      return Status::failure("the passwords differ");
    }
  }
  return Status::success();
}

}  // namespace host
