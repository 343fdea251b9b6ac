// The program runner: start-up hook, how a run ends, what it gives back.
#include "mv/program.h"

#include <filesystem>

#include "mv/calls.h"
#include "mv/exec.h"
#include "mv/locks.h"
#include "mv/process_state.h"
#include "mv/system.h"
#include "mv/terminal.h"
#include "mv/unwind.h"
#include "temp_account.h"

using mv::Var;
using testsupport::TempAccount;

namespace {

// Each test gets a temporary account and a headless terminal. Teardown clears the start-up hook
// and resets process state, so no hook, lock or setting carries into the next test.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    term_ = mv::useHeadlessTerminal();
    ::unsetenv("NUV_ACCOUNT");
  }
  void TearDown() override {
    mv::setStartUpHook(nullptr);
    mv::resetProcessState();
  }
  // Builds a null-terminated argv over the strings in args, which outlive the call, and returns
  // the exit status from runProgram. By default argv[0] is TEST.PROGRAM.
  int run(const mv::ProgramBody& body, std::vector<std::string> args = {"TEST.PROGRAM"}) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return mv::runProgram(static_cast<int>(args.size()), argv.data(), body);
  }

  TempAccount acct_;
  std::shared_ptr<mv::HeadlessTerminal> term_;
};

TEST_F(ProgramTest, TheHookRunsFirstAndTheBodySeesItsArguments) {
  std::vector<std::string> events;
  EXPECT_EQ(run([&](int argc, char** argv) {
              // With argv[0] "/x/libSWEEP.PROG.so", SYSTEM(40) is expected to be "SWEEP.PROG": the
              // directory, the lib prefix and the .so suffix are dropped.
              events.push_back("body " + std::to_string(argc) + " " + argv[1] + " in " +
                               mv::system(40).str());
              return 5;
            }, {"/x/libSWEEP.PROG.so", "ARG"}),
            5);
  // No hook is set yet, so only the body's event appears, and its return value 5 becomes the exit
  // status.
  EXPECT_EQ(events, (std::vector<std::string>{"body 2 ARG in SWEEP.PROG"}));

  events.clear();
  mv::setStartUpHook([&] { events.push_back("hook"); });
  run([&](int, char**) {
    events.push_back("body");
    return 0;
  });
  EXPECT_EQ(events, (std::vector<std::string>{"hook", "body"}));

  // A refused start-up: the body never runs.
  events.clear();
  // A Fatal unwind thrown by the hook ends the run with kProgramFatal and puts its message on
  // stderr.
  mv::setStartUpHook([] { throw mv::Unwind(mv::UnwindKind::Fatal, "SIGN ON REFUSED", "HOOK"); });
  testing::internal::CaptureStderr();
  EXPECT_EQ(run([&](int, char**) {
              events.push_back("body");
              return 0;
            }),
            mv::kProgramFatal);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SIGN ON REFUSED"), std::string::npos);
  EXPECT_TRUE(events.empty());
}

TEST_F(ProgramTest, HowTheRunEndsGivesTheExitStatus) {
  struct Case {
    const char* what;
    std::function<void()> end;
    int status;
    std::string stderrHas;
  };
  // Stop and SignOff end quietly with kProgramOk. Fatal prints the program name, the message and
  // where it arose, and calling an unknown routine is fatal too. Any other exception gives
  // kProgramError with its text.
  const Case cases[] = {
      {"STOP", [] { throw mv::Unwind(mv::UnwindKind::Stop, ""); }, mv::kProgramOk, ""},
      {"SIGN.OFF", [] { throw mv::Unwind(mv::UnwindKind::SignOff, ""); }, mv::kProgramOk, ""},
      {"FATAL.ERROR", [] { throw mv::Unwind(mv::UnwindKind::Fatal, "NO FILE", "OPF"); },
       mv::kProgramFatal, "TEST.PROGRAM: NO FILE (in OPF)"},
      {"missing routine", [] { mv::call("NO.SUCH.ROUTINE", {}); }, mv::kProgramFatal,
       "ROUTINE NOT FOUND: NO.SUCH.ROUTINE"},
      {"exception", [] { throw std::runtime_error("disk full"); }, mv::kProgramError,
       "disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::internal::CaptureStderr();
    const int status = run([&](int, char**) {
      // Every case throws here, so the body's return of 9 is never reached, and the status shows
      // only how the run ended.
      c.end();
      return 9;
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status);
    // An empty expected text means stderr must stay empty.
    if (c.stderrHas.empty())
      EXPECT_EQ(err, "");
    else
      EXPECT_NE(err.find(c.stderrHas), std::string::npos) << err;
  }
}

TEST_F(ProgramTest, TheEndOfARunReleasesLocksAndWritesTheComo) {
  ASSERT_TRUE(mv::createDirectoryFile("F").ok());
  ASSERT_TRUE(mv::createDirectoryFile("&COMO&").ok());
  testing::internal::CaptureStderr();
  const int status = run([](int, char**) {
    mv::File f;
    Var rec;
    EXPECT_TRUE(mv::openFile("F", f).ok());
    (void)f.readU(Var("A"), rec);  // the lock counts, found or not
    EXPECT_EQ(mv::heldLockCount(), 1u);
    // COMO ON RUN sends output to record RUN of the &COMO& file created above, so the crt line is
    // expected there with a trailing newline.
    mv::execute("COMO ON RUN");
    mv::crt("logged");
    throw mv::Unwind(mv::UnwindKind::Fatal, "BROKEN");
    return 0;
  });
  // The captured text is discarded; only the status and what the run left behind are checked.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, mv::kProgramFatal);
  EXPECT_EQ(mv::heldLockCount(), 0u);
  EXPECT_FALSE(mv::comoActive());
  // The log is written out even though the run ended with a fatal unwind.
  EXPECT_EQ(testsupport::slurp(acct_.dir() + "/&COMO&/RUN"), "logged\n");
}

TEST_F(ProgramTest, TheAccountComesFromTheEnvironment) {
  const std::string before = std::filesystem::current_path().string();
  ::setenv("NUV_ACCOUNT", acct_.dir().c_str(), 1);
  std::string seen;
  run([&](int, char**) {
    seen = mv::accountDir();
    return 0;
  });
  ::unsetenv("NUV_ACCOUNT");
  // The working directory and the account directory are restored, in case the run moved them,
  // before the next test uses them.
  std::filesystem::current_path(before);
  mv::setAccountDir(acct_.dir());
  // Both paths are canonicalized, so two spellings of the same directory compare equal.
  EXPECT_EQ(std::filesystem::canonical(seen), std::filesystem::canonical(acct_.dir()));
}

TEST_F(ProgramTest, ProgramLibrariesAreFoundByName) {
  namespace fs = std::filesystem;
  fs::create_directories(acct_.root() + "/lib");
  fs::create_directories(acct_.root() + "/site");
  std::ofstream(acct_.root() + "/lib/libSWEEP.so") << "";
  std::ofstream(acct_.root() + "/site/XREF.so") << "";
  const char* old = std::getenv("VRKOBJECTLIST");
  const std::string saved = old ? old : "";
  ::setenv("VRKOBJECTLIST", (acct_.root() + "/none:" + acct_.root() + "/site").c_str(), 1);
  // SWEEP is found as lib/libSWEEP.so beside the account directory, spelled relative to it.
  EXPECT_EQ(mv::findProgramLibrary("SWEEP"), acct_.dir() + "/../lib/libSWEEP.so");
  EXPECT_EQ(mv::findProgramLibrary("XREF"), acct_.root() + "/site/XREF.so");
  EXPECT_EQ(mv::findProgramLibrary("NOPE"), "");
  // A name that carries a path finds nothing.
  EXPECT_EQ(mv::findProgramLibrary("../lib/libSWEEP.so"), "");
  // Puts VRKOBJECTLIST back as it was, or removes it if it was unset before.
  old ? (void)::setenv("VRKOBJECTLIST", saved.c_str(), 1) : (void)::unsetenv("VRKOBJECTLIST");

  testing::internal::CaptureStderr();
  char name[] = "x";
  char* argv[] = {name, nullptr};
  // The empty file cannot be loaded as a library, so the run gives kProgramError and reports
  // "cannot load" on stderr.
  EXPECT_EQ(mv::runProgramLibrary(acct_.root() + "/lib/libSWEEP.so", 1, argv), mv::kProgramError);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot load"), std::string::npos);
}

}  // namespace
