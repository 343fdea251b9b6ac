// An installation root made by running `nuv init` as a newcomer would, in a
// fresh temporary folder, with a password in a file only its owner reads.
// `nuv init` runs once for the binary (root_cache.h); each root is a copy.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "root_cache.h"
#include "run_command.h"

namespace testsupport {

struct InitRoot {
  std::string base;  // the temporary folder, for the caller to remove
  std::string root, password, passwordFile;
  CommandResult init;  // what `nuv init` answered, as if for this root
};

namespace init_root_detail {

inline void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

inline void writePasswordFile(const std::string& path, const std::string& password) {
  std::ofstream(path) << password << "\n";
  ::chmod(path.c_str(), 0600);
}

// Runs `nuv init` for `dir`/root and keeps what it printed, the root's path
// written "@ROOT@".
inline std::string runInit(const std::string& dir, const std::string& password) {
  writePasswordFile(dir + "/init-password", password);
  CommandResult r = runTool({"nuv", "init", "--hard-link", "--password-file", dir + "/init-password", dir + "/root"});
  std::filesystem::remove(dir + "/init-password");
  if (r.exitCode != 0) return "nuv init failed: " + r.err;
  replaceAll(r.out, dir + "/root", "@ROOT@");
  replaceAll(r.err, dir + "/root", "@ROOT@");
  std::ofstream(dir + "/init-out") << r.out;
  std::ofstream(dir + "/init-err") << r.err;
  return "";
}

}  // namespace init_root_detail

// `prefix` names the temporary folder.
inline InitRoot initRoot(const std::string& prefix) {
  InitRoot r;
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
  r.base = ::mkdtemp(pattern.data());
  r.root = r.base + "/root";
  const CachedRoot& made = cachedRoot("init", std::string(NUV_SOURCE_DIR) + "/seed", init_root_detail::runInit);
  r.password = made.password;
  r.passwordFile = r.base + "/password";
  init_root_detail::writePasswordFile(r.passwordFile, r.password);
  const std::string error = copyCachedRoot(made, r.root);
  if (!error.empty()) {
    r.init.exitCode = 1;
    r.init.err = error;
    return r;
  }
  r.init.exitCode = 0;
  r.init.out = slurp(made.dir + "/init-out");
  r.init.err = slurp(made.dir + "/init-err");
  init_root_detail::replaceAll(r.init.out, "@ROOT@", r.root);
  init_root_detail::replaceAll(r.init.err, "@ROOT@", r.root);
  return r;
}

// A test suite sharing one such root, removed when the suite ends. `Suite`
// is the deriving fixture, so that each suite keeps its own root.
template <typename Suite>
class InitRootSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const InitRoot made = initRoot("nuvinit");
    base_ = made.base;
    root_ = made.root;
    password_ = made.password;
    passwordFile_ = made.passwordFile;
    init_ = made.init;
    ASSERT_EQ(init_.exitCode, 0) << init_.err;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

  // `nuv SUB --account ROOT --password-file FILE [--user USER] ARGS...` on the suite's root.
  static CommandResult nuv(const std::string& sub, std::vector<std::string> args,
                           const std::string& user = "") {
    std::vector<std::string> argv{"nuv", sub, "--account", root_, "--password-file", passwordFile_};
    if (!user.empty()) argv.insert(argv.end(), {"--user", user});
    argv.insert(argv.end(), args.begin(), args.end());
    return runTool(argv);
  }

  // Field n of a record as `nuv call F.READ` prints it (marks written ^);
  // "" past its last field.
  static std::string field(const std::string& rec, long n) {
    std::size_t start = 0;
    for (long i = 1; i < n; ++i) {
      start = rec.find('^', start);
      if (start == std::string::npos) return "";
      ++start;
    }
    const std::size_t end = rec.find('^', start);
    return rec.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }

  static inline std::string base_, root_, password_, passwordFile_;
  static inline CommandResult init_;
};

}  // namespace testsupport
