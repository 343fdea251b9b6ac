// A file the sign-on or a request rests on that cannot be read is told as
// what it is: the file and the cause, never a wrong password or a missing
// record, and the tool exits non-zero. Only a user or a source that is truly
// not there gets the usual answer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fault_walk.h"
#include "host/grants.h"
#include "host/users.h"
#include "mv/io.h"
#include "run_command.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandResult;

constexpr char kRefused[] = "SIGN ON REFUSED: UNKNOWN USER OR WRONG PASSWORD";

class SignOnFailure : public testing::Test {
 protected:
  testsupport::TempRoot root_;

  CommandResult nuv(std::vector<std::string> args, const std::string& user = "") {
    std::vector<std::string> argv{"nuv", "ofs", "--account", root_.root(), "--password-file", root_.passwordFile()};
    if (!user.empty()) argv.insert(argv.end(), {"--user", user});
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runTool(argv);
  }
  // Puts `replacement` where the account's file `name` is.
  void replace(const std::string& name, const std::function<void(const fs::path&)>& replacement) {
    const fs::path at = fs::path(root_.acct()) / name;
    fs::remove_all(at);
    replacement(at);
  }
};

// What a failure that names its cause looks like, wherever it is printed.
void expectNamedFailure(const CommandResult& r, const std::string& named) {
  const std::string all = r.out + r.err;
  EXPECT_NE(r.exitCode, 0) << all;
  EXPECT_NE(all.find(named), std::string::npos) << all;
  EXPECT_EQ(all.find("WRONG PASSWORD"), std::string::npos) << all;
  EXPECT_EQ(all.find("MISSING"), std::string::npos) << all;
}

TEST_F(SignOnFailure, AFileThatCannotBeReadIsNamedWithItsCause) {
  const std::string request = "HOST.TEST/S/PROCESS,,R1,";
  // Controls first: a request that reaches the application, a user that is
  // not there, a source that is not there.
  EXPECT_EQ(nuv({request}).exitCode, 3);
  const CommandResult unknown = nuv({request}, "NO.SUCH.USER");
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find(kRefused), std::string::npos) << unknown.err;
  const CommandResult noSource = nuv({"--source", "NO.SUCH.SOURCE", request});
  EXPECT_NE(noSource.out.find("/-1/NO,OFS.SOURCE RECORD MISSING"), std::string::npos) << noSource.out;

  const struct {
    const char* what;
    const char* file;
    std::function<void(const fs::path&)> replacement;
    std::vector<std::string> args;
    const char* named;
  } rows[] = {
      {"sign-on names: a file that is no database", "F.USER.SIGN.ON.NAME",
       [](const fs::path& at) { std::ofstream(at) << "no database\n"; }, {request},
       "UNABLE TO OPEN F.USER.SIGN.ON.NAME: NOT A FILE"},
      {"OFS.SOURCE: a folder, a request", "F.OFS.SOURCE", [](const fs::path& at) { fs::create_directory(at); },
       {request}, "UNABLE TO READ F.OFS.SOURCE: Is a directory"},
      {"OFS.SOURCE: a folder, a drain", "F.OFS.SOURCE", [](const fs::path& at) { fs::create_directory(at); },
       {"--source", "NUV.BATCH", "--drain"}, "UNABLE TO READ F.OFS.SOURCE: Is a directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path at = fs::path(root_.acct()) / row.file, kept = at.string() + ".kept";
    fs::rename(at, kept);
    row.replacement(at);
    expectNamedFailure(nuv(row.args), row.named);
    fs::remove_all(at);
    fs::rename(kept, at);
  }
}

// F.USER, which the sign-on and every right rest on, replaced by a folder:
// a request's sign-on and the command-shell check of `nuv call` name the
// file and the cause, never a missing user or a missing right.
TEST_F(SignOnFailure, AUserFileThatCannotBeReadIsNoMissingUserOrRight) {
  const auto call = [&] {
    return testsupport::runTool({"nuv", "call", "--account", root_.root(), "--password-file", root_.passwordFile(),
                                 "DBR", "COMPANY^3", "GB0010002"});
  };
  const CommandResult control = call();
  ASSERT_EQ(control.exitCode, 0) << control.out << control.err;
  const fs::path at = fs::path(root_.acct()) / "F.USER", kept = at.string() + ".kept";
  fs::rename(at, kept);
  fs::create_directory(at);
  const char* named = "UNABLE TO READ F.USER: Is a directory";
  expectNamedFailure(nuv({"HOST.TEST/S/PROCESS,,R1,"}), named);
  const CommandResult called = call();
  expectNamedFailure(called, named);
  EXPECT_EQ(called.err.find("may not use"), std::string::npos) << called.err;
  fs::remove_all(at);
  fs::rename(kept, at);
}

// The private store read through the I/O seam, each of its opens and reads
// failing in turn: the sign-on and the redeeming of a grant name the store
// and the cause, never a refusal.
TEST_F(SignOnFailure, APrivateStoreThatCannotBeReadIsNamed) {
  ASSERT_TRUE(host::checkPassword("INPUTTER", root_.password()).ok());
  const auto seam = [](mv::io::Call kind, const char* name, const std::function<void()>& prepare,
                       const std::function<host::Status()>& step, const std::string& named) {
    host::Status s;
    testsupport::FaultWalk walk;
    walk.prepare = prepare;
    walk.run = [&] { s = step(); };
    walk.counted = [&](long calls) {
      EXPECT_TRUE(s.ok()) << s.error;
      EXPECT_GT(calls, 0) << name << ": nothing read through the seam";
    };
    walk.check = [&](long) {
      ASSERT_FALSE(s.ok());
      EXPECT_NE(s.error.find(named + ": Input/output error"), std::string::npos) << s.error;
      EXPECT_EQ(s.error.find("REFUSED"), std::string::npos) << s.error;
    };
    testsupport::walkFaults(kind, name, walk);
  };
  for (const auto& [kind, name] : {std::pair{mv::io::Call::Open, "open"}, std::pair{mv::io::Call::Read, "read"}}) {
    SCOPED_TRACE("sign-on");
    seam(kind, name, [] {}, [&] { return host::checkPassword("INPUTTER", root_.password()); },
         "UNABLE TO READ THE PASSWORD STORE .nuv/private/passwords");
    SCOPED_TRACE("grant");
    std::string token;
    seam(kind, name,
         [&] {
           if (token.empty()) {
             EXPECT_TRUE(host::issueSignOnGrant("INPUTTER", token).ok());
           }
         },
         [&] {
           std::string who;
           host::Status s = host::redeemSignOnGrant(token, who);
           if (s.ok()) token.clear();
           return s;
         },
         "UNABLE TO READ THE SIGN-ON GRANT IN .nuv/private/grants");
  }
}

// The root's account on a file system with no space left, in a mount
// namespace of the test's own: the sign-on names the file it could not
// open and why.
TEST_F(SignOnFailure, AFullFileSystemIsNamedNotTakenForAWrongPassword) {
  const std::string stage = root_.base() + "/stage";
  fs::create_directory(stage);
  if (testsupport::runTool({"/usr/bin/unshare", "-rm", "/bin/sh", "-c", "mount -t tmpfs -o size=1m tmpfs \"$0\"", stage})
          .exitCode != 0)
    GTEST_SKIP() << "no user and mount namespaces here";
  const char* script =
      "set -e; acct=$1; stage=$2; shift 2\n"
      "cp -a \"$acct/.\" \"$stage/\"\n"
      "mount -t tmpfs -o size=8m tmpfs \"$acct\"\n"
      "cp -a \"$stage/.\" \"$acct/\"\n"
      "dd if=/dev/zero of=\"$acct/.fill1\" bs=64k 2>/dev/null || true\n"
      "dd if=/dev/zero of=\"$acct/.fill2\" bs=4k 2>/dev/null || true\n"
      "exec \"$@\"\n";
  const auto onFullDisk = [&](std::vector<std::string> args) {
    std::vector<std::string> argv{"/usr/bin/unshare", "-rm", "/bin/sh", "-c", script, "sh", root_.acct(), stage,
                                  std::string(NUV_BIN_DIR) + "/nuv"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::runTool(argv);
  };
  const CommandResult r = onFullDisk(
      {"ofs", "--account", root_.root(), "--password-file", root_.passwordFile(), "HOST.TEST/S/PROCESS,,R1,"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("UNABLE TO OPEN F.USER.SIGN.ON.NAME: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("WRONG PASSWORD"), std::string::npos) << r.err;
  // `nuv call` names the file too, never a missing right.
  const CommandResult called = onFullDisk(
      {"call", "--account", root_.root(), "--password-file", root_.passwordFile(), "DBR", "COMPANY^3", "GB0010002"});
  EXPECT_NE(called.exitCode, 0) << called.out << called.err;
  EXPECT_NE(called.err.find("UNABLE TO OPEN F.USER"), std::string::npos) << called.err;
  EXPECT_EQ(called.err.find("may not use"), std::string::npos) << called.err;
  EXPECT_EQ(called.err.find("WRONG PASSWORD"), std::string::npos) << called.err;
}

}  // namespace
