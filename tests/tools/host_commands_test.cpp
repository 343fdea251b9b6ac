// nuv init and nuv call as a newcomer runs them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>
#include <vector>
#include <fstream>
#include <iterator>
#include <ctime>

#include "init_root.h"
#include "run_command.h"

using testsupport::runTool;

namespace {

// Shared by every test below: root_, base_, passwordFile_, password_ and init_ come from the
// InitRootSuite base, and gtest runs SetUpTestSuite once per suite, so all these tests act on the
// same account.
class HostCommands : public testsupport::InitRootSuite<HostCommands> {
 protected:
  // Runs the base's suite setup first, then, only when its init exited 0, expects init's standard
  // output to name root_/acct, printing the whole output on failure.
  static void SetUpTestSuite() {
    InitRootSuite::SetUpTestSuite();
    if (init_.exitCode == 0) {
      EXPECT_NE(init_.out.find(root_ + "/acct"), std::string::npos) << init_.out;
    }
  }
  // nuv call with the account and password given.
  static testsupport::CommandResult call(std::vector<std::string> args) {
    // The account and password file are fixed up front and the caller's words follow in order, so
    // options come before the routine name: call({"--show", "TODAY", "DE.GET.KEY"}) runs nuv call
    // --account root_ --password-file passwordFile_ --show TODAY DE.GET.KEY.
    std::vector<std::string> argv{"nuv", "call", "--account", root_, "--password-file", passwordFile_};
    argv.insert(argv.end(), args.begin(), args.end());
    return runTool(argv);
  }
};

TEST_F(HostCommands, InitRefusesAnExistingRootAndNeedsAPassword) {
  auto again = runTool({"nuv", "init", "--password-file", passwordFile_, root_});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  // No "creating" in the message shows that init refused the existing root before starting any
  // work on it.
  EXPECT_EQ(again.err.find("creating"), std::string::npos) << again.err;
  // The same init with no --password-file and a fresh folder must fail and leave no folder behind.
  auto none = runTool({"nuv", "init", base_ + "/other"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("no password"), std::string::npos) << none.err;
  EXPECT_FALSE(std::filesystem::exists(base_ + "/other"));
}

TEST_F(HostCommands, CallPrintsTheArgumentsAndTheCommonsAsked) {
  // DBR gets the two words after it; --set gives COMI a value before the call, and each --show
  // asks for one common after it.
  auto r = call({"--set", "COMI=A]B", "--show", "COMI", "--show", "OPERATOR", "--show", "ID.COMPANY",
                 "DBR", "COMPANY^3", "GB0010002"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The expected output holds the routine's arguments after the call, one per line (three lines
  // for the two words given, BR2 last), then the commons as NAME=value in --show order, with COMI
  // keeping its ']'.
  EXPECT_EQ(r.out, "COMPANY^3\nGB0010002\nBR2\nCOMI=A]B\nOPERATOR=INPUTTER\nID.COMPANY=GB0010001\n");

  // The empty word is passed as an empty argument, and the expected "\nBNK\n3\n" shows it coming
  // back filled in as BNK, just before the 3 given after it.
  auto readv = call({"--show", "R.USER", "F.READV", "F.COMPANY", "GB0010001", "", "3"});
  ASSERT_EQ(readv.exitCode, 0) << readv.err;
  EXPECT_NE(readv.out.find("\nBNK\n3\n"), std::string::npos) << readv.out;
  // R.USER is printed whole, with its fields joined by '^'.
  EXPECT_NE(readv.out.find("R.USER=FIRST OPERATOR (INPUT)^INPUTTER^"), std::string::npos);
}

TEST_F(HostCommands, CallFindsTheAccountFromTheCurrentFolder) {
  // Each folder from the root down into a file folder of the account must lead to the same account
  // without --account.
  for (const std::string& dir : {root_, root_ + "/acct", root_ + "/acct/DL.BP"}) {
    auto r = runTool({"nuv", "call", "--password-file", passwordFile_, "--show", "TODAY", "DE.GET.KEY"},
                     "", dir);
    ASSERT_EQ(r.exitCode, 0) << dir << ": " << r.err;
    // rfind at position 0 matches only at the start, so this checks that the output begins with
    // "Q".
    EXPECT_EQ(r.out.rfind("Q", 0), 0u);
    EXPECT_NE(r.out.find("\nTODAY=20240115\n"), std::string::npos) << r.out;
  }
  // From base_, outside the account's folders, the search finds nothing and nuv call stops with
  // exit 1.
  auto nowhere = runTool({"nuv", "call", "--password-file", passwordFile_, "DE.GET.KEY"}, "", base_);
  EXPECT_EQ(nowhere.exitCode, 1);
  EXPECT_NE(nowhere.err.find("no account here"), std::string::npos) << nowhere.err;
}

TEST_F(HostCommands, TheAccountSettingsGiveTheOsKind) {
  auto unix = call({"EB.GET.OS"});
  ASSERT_EQ(unix.exitCode, 0) << unix.err;
  EXPECT_EQ(unix.out, "UNIX\n");
  // The settings text is kept so it can be written back unchanged.
  const std::string settings = root_ + "/acct/NUV.SETTINGS";
  std::string text;
  {
    std::ifstream in(settings);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Writes the kept text back with OS=NT appended, for the one call below.
  std::ofstream(settings) << text << "OS=NT\n";
  auto nt = call({"EB.GET.OS"});
  // The original settings go back before any assertion, because a failed ASSERT_EQ returns from
  // the test and would leave OS=NT for the later tests sharing this account.
  std::ofstream(settings) << text;
  ASSERT_EQ(nt.exitCode, 0) << nt.err;
  EXPECT_EQ(nt.out, "NT\n");
}

TEST_F(HostCommands, FatalErrorsAndMissingRoutinesExitTwo) {
  // OPF on a file that does not exist is a fatal error: exit 2, nothing on standard output, and a
  // message naming both the file and the routine.
  auto fatal = call({"OPF", "F.NOPE", ""});
  EXPECT_EQ(fatal.exitCode, 2);
  EXPECT_EQ(fatal.out, "");
  EXPECT_NE(fatal.err.find("UNABLE TO OPEN F.NOPE"), std::string::npos) << fatal.err;
  EXPECT_NE(fatal.err.find("OPF"), std::string::npos);

  // The same open with ^NO.FATAL.ERROR after the file name is not fatal: the call exits 0 and the
  // message is left in the ETEXT common instead.
  auto nonFatal = call({"--show", "ETEXT", "OPF", "F.NOPE^NO.FATAL.ERROR", ""});
  EXPECT_EQ(nonFatal.exitCode, 0) << nonFatal.err;
  EXPECT_NE(nonFatal.out.find("ETEXT=UNABLE TO OPEN F.NOPE\n"), std::string::npos) << nonFatal.out;

  // An unknown routine name also exits 2, with its name in the message.
  auto missing = call({"NO.SUCH.ROUTINE"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("ROUTINE NOT FOUND: NO.SUCH.ROUTINE"), std::string::npos) << missing.err;
}

TEST_F(HostCommands, CallChecksThePassword) {
  // The wrong password is the right one with an "x" appended, so only one character differs.
  const std::string wrong = base_ + "/wrong";
  std::ofstream(wrong) << password_ << "x\n";
  ::chmod(wrong.c_str(), 0600);
  auto r = runTool({"nuv", "call", "--account", root_, "--password-file", wrong, "DE.GET.KEY"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("SIGN ON REFUSED"), std::string::npos) << r.err;
  // The refused password itself must not appear in the error text.
  EXPECT_EQ(r.err.find(password_), std::string::npos);

  // With no --password-file, the password comes from NUV_PASSWORD set in this process for the one
  // call; it is removed right after so that later tests do not sign on through it.
  setenv("NUV_PASSWORD", password_.c_str(), 1);
  auto env = runTool({"nuv", "call", "--account", root_, "--user", "INPUTTER", "--show", "OPERATOR",
                      "DE.GET.KEY"});
  unsetenv("NUV_PASSWORD");
  EXPECT_EQ(env.exitCode, 0) << env.err;
  EXPECT_NE(env.out.find("OPERATOR=INPUTTER"), std::string::npos);

  // An unknown common in --set is a usage error and exits 64, as in sysexits.
  auto usage = call({"--set", "NO.SUCH.COMMON=1", "DE.GET.KEY"});
  EXPECT_EQ(usage.exitCode, 64);
}

// A script's commands after the first: the password is checked against the
// ticket the first one kept (the ticket's idle time starts again), a wrong
// one is refused all the same, and `nuv logout` ends the ticket.
TEST_F(HostCommands, LaterCommandsUseTheTicketUntilLogout) {
  const std::string tickets = root_ + "/acct/.nuv/private/tickets";
  // Gives the path of the only ticket, or an empty string when the folder holds none, holds
  // several or cannot be read; the error_code keeps the iterator from throwing.
  auto onlyTicket = [&] {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(tickets, ec)) found.push_back(e.path().string());
    return found.size() == 1 ? found[0] : std::string();
  };
  // Gives the file's modification time, or 0 when it cannot be stat'ed, which makes the later
  // EXPECT_GE fail.
  auto modified = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
  };
  // Ending any ticket left by earlier tests makes the next call create exactly one ticket for
  // onlyTicket to find.
  runTool({"nuv", "logout", "--account", root_});
  ASSERT_EQ(call({"DE.GET.KEY"}).exitCode, 0);
  const std::string ticket = onlyTicket();
  ASSERT_FALSE(ticket.empty());
  struct stat st {};
  ASSERT_EQ(::stat(ticket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::time_t now = std::time(nullptr);
  // Access and modification times both go back 300 seconds: with now = 1000 the ticket reads 700,
  // and a call that uses it must move its modification time to 995 or later.
  const timeval earlier[2] = {{now - 300, 0}, {now - 300, 0}};
  ASSERT_EQ(::utimes(ticket.c_str(), earlier), 0);
  auto again = call({"--show", "OPERATOR", "DE.GET.KEY"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.out.find("OPERATOR=INPUTTER"), std::string::npos);
  EXPECT_GE(modified(ticket), now - 5) << "the second command did not use the ticket";

  const std::string wrong = base_ + "/wrong";
  std::ofstream(wrong) << password_ << "x\n";
  ::chmod(wrong.c_str(), 0600);
  // A live ticket does not let a wrong password through.
  auto refused = runTool({"nuv", "call", "--account", root_, "--password-file", wrong, "DE.GET.KEY"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("SIGN ON REFUSED"), std::string::npos) << refused.err;

  auto out = runTool({"nuv", "logout", "--account", root_});
  EXPECT_EQ(out.exitCode, 0) << out.err;
  // logout counts the tickets it removed, here the one made above.
  EXPECT_EQ(out.out, "1 sign-on ticket ended\n");
  EXPECT_FALSE(std::filesystem::exists(ticket));
  EXPECT_EQ(runTool({"nuv", "logout", "--account", root_}).out, "no sign-on ticket to end\n");
  // logout takes no password file, so giving one is a usage error.
  EXPECT_EQ(runTool({"nuv", "logout", "--account", root_, "--password-file", wrong}).exitCode, 64);
  EXPECT_NE(runTool({"nuv", "--help"}).out.find("logout"), std::string::npos);
}

// What the host keeps in the account's private folder (record locks, sign-on
// tickets, password hashes, notes) is its owner's alone under any umask:
// whoever may open the lock file may lock all of it and stop every write.
// A FIFO at a ticket's place holds no command up: it is no ticket, and the
// password is checked in full.
TEST_F(HostCommands, ThePrivateFolderIsTheOwnersWhateverTheUmask) {
  const std::string root = base_ + "/open-umask";
  // With a umask of 0, created files stay open to group and others unless the host sets their
  // modes itself; the umask is restored before any assertion so that an early return cannot leave
  // it at 0.
  const mode_t before = ::umask(0);
  const auto init = runTool({"nuv", "init", "--password-file", passwordFile_, root});
  auto ofs = [&](const std::string& request, const std::string& user) {
    return runTool({"nuv", "ofs", "--account", root, "--password-file", passwordFile_, "--user", user, request});
  };
  // Input and then authorising of OWN1 by two users makes the host write into .nuv before the
  // modes are checked.
  const auto input = ofs("HOST.TEST/I/PROCESS,//,OWN1,NAME=Private,", "INPUTTER");
  const auto authorised = ofs("HOST.TEST/A/PROCESS,//,OWN1,", "AUTHORISER");
  ::umask(before);
  ASSERT_EQ(init.exitCode, 0) << init.err;
  EXPECT_EQ(input.exitCode, 0) << input.out << input.err;
  EXPECT_EQ(authorised.exitCode, 0) << authorised.out << authorised.err;

  const std::string nuvDir = root + "/acct/.nuv";
  std::vector<std::string> open;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(nuvDir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && (st.st_mode & 077) != 0) open.push_back(it->path().string());
  }
  struct stat st {};
  ASSERT_EQ(::stat(nuvDir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_TRUE(std::filesystem::exists(nuvDir + "/record-locks"));
  // open.front() is reached only on failure, because gtest streams the message only then, so the
  // list is not empty there.
  EXPECT_TRUE(open.empty()) << open.front();

  // After logout, a single ofs show leaves exactly one ticket, which is then swapped for a FIFO
  // with the same name and mode.
  ASSERT_EQ(runTool({"nuv", "logout", "--account", root}).exitCode, 0);
  ASSERT_EQ(ofs("HOST.TEST/S/PROCESS,//,OWN1", "INPUTTER").exitCode, 0);
  std::vector<std::string> tickets;
  for (const auto& e : std::filesystem::directory_iterator(nuvDir + "/private/tickets")) tickets.push_back(e.path());
  ASSERT_EQ(tickets.size(), 1u);
  std::filesystem::remove(tickets[0]);
  // Opening a FIFO for reading blocks until a writer comes, so a host that read it as a ticket
  // would wait until timeout ends it after 60 seconds.
  ASSERT_EQ(::mkfifo(tickets[0].c_str(), 0600), 0);
  const auto shown = runTool({"/usr/bin/timeout", "60", std::string(NUV_BIN_DIR) + "/nuv", "ofs", "--account", root,
                              "--password-file", passwordFile_, "HOST.TEST/S/PROCESS,//,OWN1"});
  // timeout exits 124 when it had to end the command.
  EXPECT_EQ(shown.exitCode, 0) << "124 is a command held up by the FIFO: " << shown.err;
  EXPECT_NE(shown.out.find("OWN1/"), std::string::npos) << shown.out;
}

}  // namespace
