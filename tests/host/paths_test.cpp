// The host's one path resolver and its one "inside" test.
#include "host/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "mv/files.h"
#include "mv/process_state.h"

namespace fs = std::filesystem;

namespace {

class Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nuv-paths-XXXXXX";
    root = fs::canonical(fs::path(::mkdtemp(tmpl))).string();
    fs::create_directories(root + "/acct/there");
    fs::create_directories(root + "/elsewhere");
    fs::create_directory_symlink(root + "/elsewhere", root + "/acct/link");
    // Links that lead nowhere: to a file not made yet outside the account,
    // and round in a loop.
    fs::create_symlink(root + "/elsewhere/target", root + "/acct/dangling");
    fs::create_symlink(root + "/acct/loop", root + "/acct/loop");
    mv::setAccountDir(root + "/acct");
  }
  void TearDown() override {
    mv::setAccountDir("");
    mv::resetProcessState();
    fs::remove_all(root);
  }
  std::string root;
};

TEST_F(Paths, APathLeadsWhereItsLinksGoAndAMissingEndWhereItWouldBeMade) {
  const std::string acct = root + "/acct";
  const struct {
    const char* path;
    std::string asWouldBeMade, nowhere;
  } rows[] = {
      {"there", acct + "/there", acct + "/there"},
      {"there/", acct + "/there", acct + "/there"},
      {"link", root + "/elsewhere", root + "/elsewhere"},
      {"link/new/deeper", root + "/elsewhere/new/deeper", ""},
      {"../acct/there/new", acct + "/there/new", ""},
      {"there/..", acct, acct},
      {"there/new", acct + "/there/new", ""},
      {"new/../there", "", ""},  // steps out of a folder that is not there
      {"there/new/.", "", ""},
      // A file made through a link that leads nowhere lands outside: no place.
      {"dangling", "", ""},
      {"dangling/deeper", "", ""},
      {"loop", "", ""},
      {"", "", ""},
  };
  // Alone, and within a walk that keeps each folder's answer (twice, so
  // the second answer is a kept one).
  for (const bool kept : {false, true}) {
    std::optional<host::ResolvedFolders> walk;
    if (kept) walk.emplace();
    for (int round = 0; round < (kept ? 2 : 1); ++round)
      for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.path) + (kept ? " kept" : ""));
        EXPECT_EQ(host::resolvedPath(row.path), row.asWouldBeMade);
        EXPECT_EQ(host::resolvedPath(row.path, host::MissingPath::Nowhere), row.nowhere);
      }
  }
  EXPECT_EQ(host::resolvedPath(acct + "/there"), acct + "/there");
}

TEST_F(Paths, InsideIsTheFolderItselfOrBelowIt) {
  const struct {
    const char* path;
    const char* folder;
    bool inside;
  } rows[] = {
      {"/a/b", "/a/b", true},  {"/a/b/c", "/a/b", true}, {"/a/bc", "/a/b", false}, {"/a", "/a/b", false},
      {"/a", "/", true},       {"", "/", false},         {"/a", "", false},       {"", "", false},
  };
  for (const auto& row : rows) EXPECT_EQ(host::inside(row.path, row.folder), row.inside) << row.path << " in " << row.folder;
}

}  // namespace
