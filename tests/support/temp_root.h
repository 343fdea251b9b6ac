// An installation root as `nuv init` seeds it, in a fresh temporary folder,
// with password hashes at the hash library's minimum cost: a copy of a root
// seeded once for the binary (root_cache.h). The process works in its
// account until the root is removed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/fileio.h"
#include "host/seed.h"
#include "host/session.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "mv/process_state.h"
#include "root_cache.h"

namespace testsupport {

// Seeds `dir`/root as `nuv init` does, in a child process, so that seeding
// leaves nothing behind in the test's process (commons, open files, the
// account it works in).
inline std::string seedRootInChild(const std::string& dir, const std::string& password) {
  host::RootOptions options;
  options.seedDir = std::string(NUV_SOURCE_DIR) + "/seed";
#ifdef NUV_TEST_SEED_AREAS
  // A binary without the toolkit's routines seeds only the areas whose
  // applications it can run.
  for (std::string_view rest = NUV_TEST_SEED_AREAS; !rest.empty();) {
    const std::size_t end = rest.find(';');
    options.areas.emplace_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
  }
#endif
  options.password = password;
  options.cost = host::HashCost::Minimum;
  options.program = std::string(NUV_BIN_DIR) + "/nuv";
  const std::string lib = std::string(NUV_BIN_DIR) + "/../lib/";
  options.sharedLibraries = {lib + "libmvrt.so", lib + "libnuvhost.so", lib + "libnuvlib.so"};
  options.hardLink = true;
  const std::string source = NUV_SOURCE_DIR;
  options.headerDirs = {{source + "/platform/runtime/include/mv", "mv"},
                        {source + "/platform/host/include/host", "host"},
                        {source + "/src/shared", "shared"}};
  std::fflush(nullptr);  // the child must not write the parent's buffered output again
  const pid_t pid = ::fork();
  if (pid < 0) return "cannot fork to seed a root";
  if (pid == 0) {
    const host::Status s = host::createRoot(dir + "/root", options);
    if (!s) std::ofstream(dir + "/error") << s.error;
    // exit, not _exit: the files the runtime keeps open close and finish their journals.
    std::exit(s ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  const std::string error = slurp(dir + "/error");
  return error.empty() ? "seeding a root failed" : error;
}

class TempRoot {
 public:
  explicit TempRoot(bool enter = true) {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuvroot.XXXXXX").string();
    base_ = ::mkdtemp(pattern.data());
    root_ = base_ + "/root";
    const CachedRoot& seeded = cachedRoot("seeded", std::string(NUV_SOURCE_DIR) + "/seed", seedRootInChild);
    password_ = seeded.password;
    status_ = host::Status::failure(copyCachedRoot(seeded, root_));
    EXPECT_TRUE(status_.ok()) << status_.error;
    if (enter) this->enter();
  }
  // The process's state goes with the root: a fresh process again.
  ~TempRoot() {
    mv::resetProcessState();
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  // Makes the root's account the process's account (again, after a reset).
  void enter() const { mv::setAccountDir(acct()); }

  const std::string& root() const { return root_; }
  std::string acct() const { return root_ + "/acct"; }
  std::string dir() const { return acct(); }
  // The environment a tool needs to sign on as the first operator.
  std::vector<std::string> env() const { return {"NUV_PASSWORD=" + password_}; }
  const std::string& base() const { return base_; }  // the temporary folder holding the root
  const std::string& password() const { return password_; }
  bool ok() const { return status_.ok(); }

  // The password in a file only its owner reads, for the tools' --password-file.
  std::string passwordFile() const {
    const std::string path = base_ + "/password";
    std::ofstream(path) << password_ << "\n";
    ::chmod(path.c_str(), 0600);
    return path;
  }

 private:
  std::string base_, root_, password_;
  host::Status status_;
};

}  // namespace testsupport
