#include "host/users.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "host/fileio.h"

namespace host {
namespace {

constexpr char kSignOnFile[] = "F.USER.SIGN.ON.NAME";
constexpr long kSignOnUserId = 1;
constexpr long kSignOnHash = 2;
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
  mv::File f;
  if (Status s = openHostFile(kSignOnFile, f); !s) return s;
  mv::Var rec;
  if (!f.read(mv::Var(signOnName), rec)) return Status::failure("UNKNOWN USER " + signOnName);
  userId = rec.extract(kSignOnUserId).str();
  if (userId.empty()) return Status::failure("UNKNOWN USER " + signOnName);
  return Status::success();
}

Status checkPassword(const std::string& signOnName, const std::string& password) {
  mv::File f;
  mv::Var rec;
  const bool found = !signOnName.empty() && openHostFile(kSignOnFile, f).ok() &&
                     f.read(mv::Var(signOnName), rec).ok();
  if (!found || !verifyPassword(password, rec.extract(kSignOnHash).str()))
    return Status::failure(kSignOnRefused);
  return Status::success();
}

Status setPassword(const std::string& signOnName, const std::string& password, HashCost cost) {
  mv::File f;
  if (Status s = openHostFile(kSignOnFile, f); !s) return s;
  mv::Var rec;
  if (!f.readU(mv::Var(signOnName), rec)) {
    (void)f.release(mv::Var(signOnName));  // f is open: release cannot fail
    return Status::failure("UNKNOWN USER " + signOnName);
  }
  std::string hash;
  if (Status s = hashPassword(password, cost, hash); !s) {
    (void)f.release(mv::Var(signOnName));  // f is open: release cannot fail
    return s;
  }
  rec.replace(kSignOnHash, mv::Var(hash));
  if (mv::Result r = f.write(mv::Var(signOnName), rec); !r)
    return Status::failure("CANNOT STORE THE PASSWORD: " + r.text);
  return Status::success();
}

Status readPassword(const std::string& passwordFile, const char* envName, bool confirm,
                    std::string& password) {
  password.clear();
  if (!passwordFile.empty()) {
    std::ifstream in(passwordFile, std::ios::binary);
    if (!in) return Status::failure("cannot read the password file " + passwordFile);
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) return Status::failure("the password file " + passwordFile + " is empty");
    return Status::success();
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
