// An installation root made by running `nuv init` as a newcomer would, in a
// fresh temporary folder, with a fresh password in a file only its owner reads.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "run_command.h"

namespace testsupport {

struct InitRoot {
  std::string base;  // the temporary folder, for the caller to remove
  std::string root, password, passwordFile;
  CommandResult init;  // what `nuv init` answered
};

// `prefix` names the temporary folder.
inline InitRoot initRoot(const std::string& prefix) {
  InitRoot r;
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
  r.base = ::mkdtemp(pattern.data());
  std::random_device random;
  for (int i = 0; i < 20; ++i) r.password += "abcdefghijklmnop"[random() & 15];
  r.passwordFile = r.base + "/password";
  std::ofstream(r.passwordFile) << r.password << "\n";
  ::chmod(r.passwordFile.c_str(), 0600);
  r.root = r.base + "/root";
  r.init = runTool({"nuv", "init", "--password-file", r.passwordFile, r.root});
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

  static inline std::string base_, root_, password_, passwordFile_;
  static inline CommandResult init_;
};

}  // namespace testsupport
