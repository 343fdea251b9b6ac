/*
 * Tests the host's operating-system routines, called by name through mv::call: SYSTEM.CALL with
 * its REMOVE_R and MKDIR verbs, CHARX, CHECK.ROUTINE.EXIST and EB.GET.OS. Each test runs in a
 * fresh temporary installation root whose acct folder is the working directory. The fixture resets
 * commons before each test, and resets process state and the directory after it. SYSTEM.CALL
 * answers with an RC text in its fourth argument and a code in its fifth. The tests check which
 * paths are refused relative to the account, the installation and areas listed in the settings,
 * and that links are removed without being followed.
 */
#include "host/os.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/commons.h"
#include "mv/calls.h"
#include "mv/commons.h"
#include "mv/files.h"
#include "mv/process_state.h"
#include "mv/system.h"

namespace fs = std::filesystem;
using mv::Var;

namespace {

// An installation root in a temporary directory; the process works in
// ROOT/acct as it does in an account. Beside the account: an area with a
// package tree and a directory outside every tree that links point into.
class OsRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    mv::resetAllCommons();
    // mkdtemp fills in the XXXXXX in place, so the template must be a writable array rather than a
    // string literal.
    char tmpl[] = "/tmp/nuv-os-XXXXXX";
    root = fs::path(::mkdtemp(tmpl));
    fs::create_directories(root / "acct");
    fs::create_directories(root / "outside");
    write(root / "outside" / "keep.txt", "keep");
    // The old directory is saved before the change so TearDown can return to it.
    saved = fs::current_path();
    fs::current_path(root / "acct");
  }
  // State is reset and the old directory restored before the tree is deleted, so no later test
  // starts inside a removed directory.
  void TearDown() override {
    mv::resetProcessState();
    fs::current_path(saved);
    fs::remove_all(root);
  }

  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

  // SYSTEM.CALL(verb, "", path, result, code) by name, as the toolkit calls it.
  std::pair<std::string, std::string> systemCall(const std::string& verb, const std::string& path) {
    Var v(verb), empty(""), p(path), result, code;
    mv::call("SYSTEM.CALL", {&v, &empty, &p, &result, &code});
    return {result.str(), code.str()};
  }

  // A package folder with files, a sub-folder and links pointing out of it.
  fs::path makePackage(const fs::path& dir) {
    // Both links point into root/outside, so a removal that followed them would delete keep.txt,
    // which the tests check survives.
    fs::create_directories(dir / "sub" / "deeper");
    write(dir / "a.txt", "a");
    write(dir / "sub" / "deeper" / "b.txt", "b");
    fs::create_directory_symlink(root / "outside", dir / "sub" / "link.to.dir");
    fs::create_symlink(root / "outside" / "keep.txt", dir / "link.to.file");
    return dir;
  }

  fs::path root;
  fs::path saved;
};

TEST_F(OsRoutines, RemoveRemovesATreeNamedRelativeToTheAccountWithoutFollowingLinks) {
  makePackage(root / "F.BCON.DATA" / "SAVE" / "PKG1");
  auto [result, code] = systemCall("REMOVE_R", "../F.BCON.DATA/SAVE/PKG1");
  EXPECT_EQ(result, "RC000 OK");
  EXPECT_EQ(code, "0");
  // symlink_status is used so that a leftover dangling link would still count as present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "F.BCON.DATA" / "SAVE" / "PKG1")));
  EXPECT_TRUE(fs::is_directory(root / "F.BCON.DATA" / "SAVE"));
  EXPECT_TRUE(fs::exists(root / "outside" / "keep.txt"));
  EXPECT_TRUE(fs::exists(root / "acct"));

  // A link named directly is removed as a link; its target stays.
  fs::create_directory_symlink(root / "outside", root / "acct" / "LINK");
  EXPECT_EQ(systemCall("REMOVE_R", "LINK").first, "RC000 OK");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "acct" / "LINK")));
  EXPECT_TRUE(fs::exists(root / "outside" / "keep.txt"));

  // A trailing slash names the same tree.
  makePackage(root / "F.BCON.DATA" / "SAVE" / "PKG2");
  EXPECT_EQ(systemCall("REMOVE_R", "../F.BCON.DATA/SAVE/PKG2/").first, "RC000 OK");
  EXPECT_FALSE(fs::exists(root / "F.BCON.DATA" / "SAVE" / "PKG2"));
}

TEST_F(OsRoutines, RemoveRefusesPathsThatWouldTakeTheAccountWithThem) {
  makePackage(root / "area" / "PKG");
  // up resolves to the root, an ancestor of the account, so removing through it would take the
  // account along.
  fs::create_directory_symlink(root, root / "area" / "up");  // resolves to an ancestor
  const std::string acct = (root / "acct").string();
  const struct {
    std::string path;
    std::string detail;  // characters 3-5 of the result
  } cases[] = {
      {"", "022"},
      {"/", "001"},
      {"//", "001"},
      {".", "022"},
      {"..", "022"},
      {"../area/PKG/..", "022"},
      {"../area/.", "022"},
      {acct, "001"},
      {acct + "/", "001"},
      {"../acct", "001"},
      {root.string(), "001"},
      {"../", "022"},
      {"../area/up", "001"},
  };
  // The empty path, and paths ending in . or .. once a trailing slash is dropped, give 022. The
  // root, the account itself and its ancestors, named directly or through a link, give 001.
  for (const auto& c : cases) {
    auto [result, code] = systemCall("REMOVE_R", c.path);
    EXPECT_EQ(result.substr(2, 3), c.detail) << "path \"" << c.path << "\": " << result;
    EXPECT_NE(code, "0") << c.path;
    EXPECT_NE(result.find("REFUSED"), std::string::npos) << result;
  }
  EXPECT_TRUE(fs::exists(root / "acct"));
  EXPECT_TRUE(fs::exists(root / "area" / "PKG" / "a.txt"));
  EXPECT_TRUE(fs::exists(root / "outside" / "keep.txt"));

  // A path that does not exist is not refused but fails with RC002 and code 2.
  auto [result, code] = systemCall("REMOVE_R", "../area/NOPE");
  EXPECT_EQ(result.substr(0, 5), "RC002");
  EXPECT_EQ(code, "2");
}

TEST_F(OsRoutines, PathsAreTakenFromTheAccountTheFileLayerNames) {
  makePackage(root / "area" / "PKG");
  fs::create_directories(root / "elsewhere" / "area" / "PKG");
  // With the working directory moved away, relative paths resolve against the directory
  // setAccountDir names. So ../area/PKG is removed under root and not under elsewhere, and ../made
  // is created in root.
  fs::current_path(root / "elsewhere");
  mv::setAccountDir((root / "acct").string());
  EXPECT_EQ(systemCall("REMOVE_R", "../acct").first.substr(0, 5), "RC001");
  EXPECT_EQ(systemCall("REMOVE_R", "../elsewhere").first.substr(0, 5), "RC001");
  EXPECT_EQ(systemCall("REMOVE_R", "../area/PKG").first, "RC000 OK");
  EXPECT_FALSE(fs::exists(root / "area" / "PKG"));
  EXPECT_TRUE(fs::exists(root / "elsewhere" / "area" / "PKG"));
  EXPECT_EQ(systemCall("MKDIR", "../made").first, "RC000 OK");
  EXPECT_TRUE(fs::is_directory(root / "made"));
  mv::setAccountDir("");
}

// Both verbs act only inside the installation root (the folder holding the
// account) or an area the account's settings list; "..", an absolute path
// or a link inside that leads out is refused with nothing touched.
TEST_F(OsRoutines, TheVerbsStayInsideTheInstallation) {
  // A nested installation root, so root/outside lies beyond it and is reached only through .., an
  // absolute path or the linkout link.
  const fs::path inst = root / "inst";
  fs::create_directories(inst / "acct");
  fs::create_directories(inst / "area");
  fs::create_directory_symlink(root / "outside", inst / "area" / "linkout");
  fs::create_directories(root / "outside" / "tree");
  fs::current_path(inst / "acct");
  const struct {
    const char* verb;
    std::string path;
  } cases[] = {
      {"REMOVE_R", "../../outside"},
      {"REMOVE_R", "../../outside/tree"},
      {"REMOVE_R", (root / "outside").string()},
      {"REMOVE_R", "../area/linkout"},
      {"REMOVE_R", "../area/linkout/tree"},
      {"MKDIR", "../../outside/new"},
      {"MKDIR", (root / "outside" / "new").string()},
      {"MKDIR", "../area/linkout/new"},
  };
  for (const auto& c : cases) {
    auto [result, code] = systemCall(c.verb, c.path);
    // Every refusal has this exact text, naming the verb and the path as given.
    EXPECT_EQ(result, "RC001 " + std::string(c.verb) + " REFUSED: " + c.path +
                          " IS OUTSIDE THE INSTALLATION")
        << c.verb << " " << c.path;
    EXPECT_NE(code, "0");
  }
  EXPECT_TRUE(fs::exists(root / "outside" / "keep.txt"));
  EXPECT_TRUE(fs::is_directory(root / "outside" / "tree"));
  EXPECT_FALSE(fs::exists(root / "outside" / "new"));
  // The link itself is not touched either.
  EXPECT_TRUE(fs::is_symlink(inst / "area" / "linkout"));

  // Inside the root, and in an area the settings list, they act.
  EXPECT_EQ(systemCall("MKDIR", "../area/made").first, "RC000 OK");
  // The settings file is written only after the refused cases, so they were judged without it. Its
  // AREA line adds root/outside, after which MKDIR there and removal through linkout both act.
  write(inst / "acct" / "NUV.SETTINGS", "AREA=../../outside\n");
  EXPECT_EQ(systemCall("MKDIR", "../../outside/new").first, "RC000 OK");
  EXPECT_EQ(systemCall("REMOVE_R", "../area/linkout/tree").first, "RC000 OK");
  EXPECT_FALSE(fs::exists(root / "outside" / "tree"));
  EXPECT_TRUE(fs::exists(root / "outside" / "keep.txt"));
}

// MKDIR creates only the last level: a missing parent gives RC002 and code 2 with nothing created.
// An existing directory gives RC017, an empty path RC002 and an unknown verb RC022.
TEST_F(OsRoutines, MkdirMakesOneLevelAndReportsTheErrno) {
  auto [ok, okCode] = systemCall("MKDIR", "../interfaces");
  EXPECT_EQ(ok, "RC000 OK");
  EXPECT_EQ(okCode, "0");
  EXPECT_TRUE(fs::is_directory(root / "interfaces"));

  auto [missing, missingCode] = systemCall("MKDIR", "../interfaces/none/dir");
  EXPECT_EQ(missing.substr(0, 6), "RC002 ");
  EXPECT_EQ(missingCode, "2");
  EXPECT_FALSE(fs::exists(root / "interfaces" / "none"));

  EXPECT_EQ(systemCall("MKDIR", "../interfaces").first.substr(0, 5), "RC017");
  EXPECT_EQ(systemCall("MKDIR", "").first.substr(0, 5), "RC002");
  EXPECT_EQ(systemCall("FORMAT", "/").first.substr(0, 5), "RC022");
}

// Decimal codes 0 to 255, leading zeros allowed, give one byte, and code 0 gives a NUL byte built
// with an explicit length. Out-of-range, negative, fractional, non-numeric or empty codes give an
// empty string.
TEST_F(OsRoutines, CharxGivesTheCharacterOfACode) {
  const struct {
    Var code;
    std::string expected;
  } cases[] = {{Var("13"), "\r"}, {Var("10"), "\n"}, {Var("044"), ","}, {Var("0"), std::string(1, '\0')},
               {Var("255"), "\xFF"}, {Var("256"), ""}, {Var("-1"), ""}, {Var("4.5"), ""},
               {Var("A"), ""}, {Var(""), ""}};
  for (const auto& c : cases) {
    Var code = c.code;
    EXPECT_EQ(mv::callFunction("CHARX", {&code}).str(), c.expected) << c.code.str();
  }
}

TEST_F(OsRoutines, CheckRoutineExistAndOsKind) {
  // The second argument reads 1 for a routine the host knows and 0 otherwise, the empty name
  // included.
  auto exists = [](const std::string& name) {
    Var n(name), e, info;
    mv::call("CHECK.ROUTINE.EXIST", {&n, &e, &info});
    return e.str();
  };
  EXPECT_EQ(exists("CHARX"), "1");
  EXPECT_EQ(exists("SYSTEM.CALL"), "1");
  EXPECT_EQ(exists("BCON.ADD.ADDNL.INFO"), "0");
  EXPECT_EQ(exists(""), "0");

  auto os = [] {
    Var kind;
    mv::call("EB.GET.OS", {&kind});
    return kind.str();
  };
  // putEnv takes NAME=VALUE. NT is passed through, while an empty value makes EB.GET.OS answer
  // UNIX.
  ASSERT_TRUE(mv::putEnv(Var(std::string(host::kOsKindVariable) + "=NT")));
  EXPECT_EQ(os(), "NT");
  ASSERT_TRUE(mv::putEnv(Var(std::string(host::kOsKindVariable) + "=")));
  EXPECT_EQ(os(), "UNIX");
}

}  // namespace
