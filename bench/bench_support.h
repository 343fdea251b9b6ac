// The set-up the benchmarks share: a fresh temporary account directory, and
// a seeded installation root with the operator signed on.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "host/fileio.h"
#include "host/seed.h"
#include "host/session.h"
#include "mv/commons.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "mv/terminal.h"

namespace benchsupport {

// A fresh folder under the system's temporary directory, named from `prefix`.
inline std::string makeTempDir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
  return ::mkdtemp(pattern.data());
}

// A set-up step that must work: a benchmark on a half-made account measures nothing.
inline void must(const mv::Result& r) {
  if (!r.ok()) std::abort();
}
inline void must(const host::Status& s) {
  if (!s.ok()) std::abort();
}

inline void removeDir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// A fresh folder made the process's account for the benchmark's life.
class TempAccountDir {
 public:
  explicit TempAccountDir(const std::string& prefix = "nuvbench") : path_(makeTempDir(prefix)) {
    mv::setAccountDir(path_);
  }
  ~TempAccountDir() {
    mv::setAccountDir("");
    removeDir(path_);
  }
  TempAccountDir(const TempAccountDir&) = delete;
  TempAccountDir& operator=(const TempAccountDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A root seeded as `nuv init` seeds it (with a fresh password at the hash
// library's minimum cost), its account entered and INPUTTER signed on on a
// headless terminal.
class SignedOnRoot {
 public:
  explicit SignedOnRoot(const std::string& prefix = "nuvbench") : base_(makeTempDir(prefix)) {
    std::random_device random;
    host::RootOptions options;
    options.seedDir = (std::filesystem::path(__FILE__).parent_path().parent_path() / "seed").string();
    for (int i = 0; i < 24; ++i) options.password += "0123456789abcdef"[random() & 15];
    password_ = options.password;
    options.cost = host::HashCost::Minimum;
    options.hardLink = true;
    // The root's own tool is the build's nuv, as `nuv init` puts in, so the
    // commands a benchmark runs there see their own root.
    options.program = NUV_BIN_DIR "/nuv";
    const host::Status made = host::createRoot(base_ + "/root", options);
    if (!made.ok()) std::fprintf(stderr, "seeding a root failed: %s\n", made.error.c_str());
    ok_ = made.ok();
    mv::setAccountDir(base_ + "/root/acct");
    mv::resetAllCommons();
    mv::useHeadlessTerminal();
    host::setDefaultUser("INPUTTER");
    ok_ = ok_ && host::signOn(host::SignOnRequest{}).ok();
  }
  ~SignedOnRoot() {
    mv::releaseAllLocks();
    mv::setAccountDir("");
    host::clearReadCache();
    mv::resetAllCommons();
    removeDir(base_);
  }
  SignedOnRoot(const SignedOnRoot&) = delete;
  SignedOnRoot& operator=(const SignedOnRoot&) = delete;

  bool ok() const { return ok_; }
  std::string root() const { return base_ + "/root"; }
  // The seeded users' password, for tools a benchmark runs beside itself.
  const std::string& password() const { return password_; }

 private:
  std::string base_;
  std::string password_;
  bool ok_ = false;
};

// Writes fixture records into a hashed file in one transaction, beside the
// runtime (only the measured work writes as users do); make(n, id, record)
// fills record n.
template <typename Make>
bool bulkLoad(const mv::File& f, long count, Make make) {
  sqlite3* db = nullptr;
  if (sqlite3_open(f.path().c_str(), &db) != SQLITE_OK) return false;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO records(id, record) VALUES(?1, ?2)", -1, &st, nullptr);
  std::string id, rec;
  for (long n = 0; n < count; ++n) {
    make(n, id, rec);
    sqlite3_bind_blob(st, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, rec.data(), static_cast<int>(rec.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  const bool ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  host::clearReadCache();
  return ok;
}

template <typename Make>
bool bulkLoad(const std::string& file, long count, Make make) {
  mv::File f;
  return host::openHostFile(file, f).ok() && bulkLoad(f, count, make);
}

// `count` records "<prefix><n>", each holding `record`.
inline bool bulkLoad(const std::string& file, const std::string& prefix, long count, const std::string& record) {
  return bulkLoad(file, count, [&](long n, std::string& id, std::string& rec) {
    id = prefix + std::to_string(n);
    rec = record;
  });
}

}  // namespace benchsupport
