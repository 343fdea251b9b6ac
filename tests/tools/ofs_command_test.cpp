// nuv ofs as a newcomer runs it: on a root made by nuv init.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "run_command.h"

using testsupport::runTool;

namespace {

class OfsCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuvofs.XXXXXX").string();
    base_ = ::mkdtemp(pattern.data());
    std::random_device random;
    for (int i = 0; i < 20; ++i) password_ += "abcdefghijklmnop"[random() & 15];
    passwordFile_ = base_ + "/password";
    std::ofstream(passwordFile_) << password_ << "\n";
    ::chmod(passwordFile_.c_str(), 0600);
    root_ = base_ + "/root";
    auto r = runTool({"nuv", "init", "--password-file", passwordFile_, root_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  static testsupport::CommandResult ofs(std::vector<std::string> args, const std::string& in = "",
                                        const std::string& user = "") {
    std::vector<std::string> argv{"nuv", "ofs", "--account", root_, "--password-file", passwordFile_};
    if (!user.empty()) argv.insert(argv.end(), {"--user", user});
    argv.insert(argv.end(), args.begin(), args.end());
    return runTool(argv, in);
  }
  // Replies with their message ids written "M".
  static std::string plain(const std::string& out) {
    return std::regex_replace(out, std::regex("/NUV\\.OUTSIDE\\.[0-9]+\\.[0-9]+/"), "/M/");
  }

  static std::string base_, root_, password_, passwordFile_;
};
std::string OfsCommand::base_, OfsCommand::root_, OfsCommand::password_, OfsCommand::passwordFile_;

TEST_F(OfsCommand, PrintsEveryReplyAndExitsZero) {
  auto r = ofs({"NO.SUCH.APP/I/PROCESS,,R1,", "no header at all"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(plain(r.out),
            "R1/M/-1/NO,APPLICATION NO.SUCH.APP MISSING\n/M/-1/NO,HEADER MISSING\n");

  auto lines = ofs({"-"}, "NO.SUCH.APP/I/PROCESS,,R1,\r\n\nAPP/B/PROCESS,,R2,\n");
  EXPECT_EQ(lines.exitCode, 0) << lines.err;
  EXPECT_EQ(plain(lines.out),
            "R1/M/-1/NO,APPLICATION NO.SUCH.APP MISSING\nR2/M/-1/NO,FUNCTION B NOT ALLOWED\n");

  // Another user named in the request needs that user's password.
  auto named = ofs({"NO.SUCH.APP/I/PROCESS,AUTHORISER//,R1,"});
  EXPECT_EQ(named.exitCode, 0);
  EXPECT_EQ(named.out, "SECURITY VIOLATION\n");
  auto other = ofs({"--source", "NO.SUCH.SOURCE", "NO.SUCH.APP/I/PROCESS,,R1,"});
  EXPECT_EQ(other.exitCode, 0);
  EXPECT_NE(other.out.find("/-1/NO,OFS.SOURCE RECORD MISSING"), std::string::npos) << other.out;
}

TEST_F(OfsCommand, FailsOnlyWhenTheToolCannotWork) {
  const std::string wrong = base_ + "/wrong";
  std::ofstream(wrong) << password_ << "x\n";
  auto r = runTool({"nuv", "ofs", "--account", root_, "--password-file", wrong, "A/I/PROCESS,,X,"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find(password_), std::string::npos);
  EXPECT_EQ(ofs({}).exitCode, 64);
  EXPECT_EQ(ofs({"--bogus", "A/I/PROCESS,,X,"}).exitCode, 64);
  EXPECT_EQ(runTool({"nuv", "ofs", "--account", base_ + "/nowhere", "--password-file",
                     passwordFile_, "A/I/PROCESS,,X,"})
                .exitCode,
            1);
}

}  // namespace
