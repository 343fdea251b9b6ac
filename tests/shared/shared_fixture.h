// A fresh process in a fresh installation root for the shared services:
// commons reset, a headless terminal with an empty script, the account of a
// root seeded as `nuv init` seeds it, and the calls by name a routine makes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "host/commons.h"
#include "host/fileio.h"
#include "host/prompts.h"
#include "host/session.h"
#include "mv/calls.h"
#include "mv/commons.h"
#include "mv/files.h"
#include "mv/process_state.h"
#include "mv/terminal.h"
#include "mv/unwind.h"
#include "temp_root.h"
#include "test_helpers.h"

namespace sharedtest {

using testsupport::marks;

// A VOC file pointer as the toolkit writes it: "F", the path, "BP]D".
inline mv::Var vocPointer(const std::string& path) {
  return mv::cat(mv::Var("F"), mv::FM, mv::Var(path), mv::FM, "BP]D");
}

class RoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mv::resetProcessState();
    term = mv::useHeadlessTerminal();
    root_ = std::make_unique<testsupport::TempRoot>();
    ASSERT_TRUE(root_->ok());
    H = &host::commons();
  }
  void TearDown() override {
    root_.reset();
    mv::resetProcessState();
  }

  // CALL NAME(args...) with the arguments by reference.
  static void call(const std::string& name, std::initializer_list<mv::Var*> args = {}) {
    mv::call(name, std::vector<mv::Var*>(args));
  }
  // The same, handing back the unwind of a FATAL.ERROR instead of passing it on.
  static std::optional<mv::Unwind> callUnwinding(const std::string& name,
                                                 std::initializer_list<mv::Var*> args = {}) {
    try {
      call(name, args);
    } catch (const mv::Unwind& u) {
      return u;
    }
    return std::nullopt;
  }

  std::string root() const { return root_->root(); }
  std::string acct() const { return root_->acct(); }
  // A path of the root, "x/y" -> ROOT/x/y (the account sees it as "../x/y").
  std::string inRoot(const std::string& rel) const { return root_->root() + "/" + rel; }

  // What a refusal must leave as it was: every file and directory of the
  // root (the journals of hashed files aside) and every VOC record.
  struct DiskState {
    std::set<std::string> paths;
    std::vector<std::string> vocIds;
    bool operator==(const DiskState&) const = default;
  };
  DiskState disk() const {
    namespace fs = std::filesystem;
    DiskState d;
    for (const auto& e : fs::recursive_directory_iterator(root_->root())) {
      const std::string p = fs::relative(e.path(), root_->root()).string();
      if (p.ends_with("-wal") || p.ends_with("-shm") || p.ends_with("-journal")) continue;
      d.paths.insert(p);
    }
    mv::File voc;
    if (mv::openFile("VOC", voc).ok()) {
      EXPECT_TRUE(voc.selectIds(d.vocIds).ok());
    }
    return d;
  }

  mv::Var vocRecord(const std::string& id) const {
    mv::File voc;
    mv::Var rec;
    if (mv::openFile("VOC", voc).ok()) (void)voc.read(mv::Var(id), rec);  // none reads as ""
    return rec;
  }

  std::shared_ptr<mv::HeadlessTerminal> term;
  host::Commons* H = nullptr;

 private:
  std::unique_ptr<testsupport::TempRoot> root_;
};

}  // namespace sharedtest
