// A fresh account directory for one test: made under the system's temporary
// directory, made the process's account, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "mv/files.h"
#include "mv/locks.h"
#include "mv/process_state.h"
#include "mv/var.h"
#include "test_helpers.h"

namespace testsupport {

class TempAccount {
 public:
  TempAccount() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuvacct.XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    dir_ = root_ + "/acct";
    std::filesystem::create_directory(dir_);
    mv::setAccountDir(dir_);
    EXPECT_TRUE(mv::createDirectoryFile("VOC").ok());
  }
  // The process's state goes with the account: a fresh process again.
  ~TempAccount() {
    mv::resetProcessState();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempAccount(const TempAccount&) = delete;
  TempAccount& operator=(const TempAccount&) = delete;

  const std::string& dir() const { return dir_; }    // the account
  const std::string& root() const { return root_; }  // its parent, for "../" areas

  // A VOC file pointer: "F", path, dictionary path (or "BP]D").
  void pointer(const std::string& name, const std::string& path, const std::string& dict = "BP]D") {
    mv::File voc;
    ASSERT_TRUE(mv::openFile("VOC", voc).ok());
    ASSERT_TRUE(voc.write(mv::Var(name), mv::cat(mv::Var("F"), mv::FM, mv::Var(path), mv::FM,
                                                 mv::Var(dict))).ok());
  }

  // Directory files FROM and TO made and opened, the two ends of a COPY;
  // call through ASSERT_NO_FATAL_FAILURE.
  void copyEnds(mv::File& from, mv::File& to) {
    ASSERT_TRUE(mv::createDirectoryFile("FROM").ok());
    ASSERT_TRUE(mv::createDirectoryFile("TO").ok());
    ASSERT_TRUE(mv::openFile("FROM", from).ok());
    ASSERT_TRUE(mv::openFile("TO", to).ok());
  }

 private:
  std::string root_, dir_;
};

}  // namespace testsupport
