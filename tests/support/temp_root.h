// An installation root made by the seeding `nuv init` uses, in a fresh
// temporary folder, with password hashes at the hash library's minimum cost.
// The process works in its account until the root is removed.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/fileio.h"
#include "host/seed.h"
#include "host/session.h"
#include "mv/files.h"
#include "mv/locks.h"

namespace testsupport {

class TempRoot {
 public:
  explicit TempRoot(bool enter = true) {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuvroot.XXXXXX").string();
    base_ = ::mkdtemp(pattern.data());
    root_ = base_ + "/root";
    // A fresh password per fixture: no password is written into the tests.
    std::random_device random;
    for (int i = 0; i < 24; ++i) password_ += "0123456789abcdef"[random() & 15];
    host::RootOptions options;
    options.seedDir = std::string(NUV_SOURCE_DIR) + "/seed";
    options.password = password_;
    options.cost = host::HashCost::Minimum;
    options.program = std::string(NUV_BIN_DIR) + "/nuv";
    status_ = host::createRoot(root_, options);
    EXPECT_TRUE(status_.ok()) << status_.error;
    if (enter) mv::setAccountDir(acct());
  }
  ~TempRoot() {
    mv::releaseAllLocks();
    mv::setAccountDir("");
    host::clearReadCache();
    host::clearSessionLog();
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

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
