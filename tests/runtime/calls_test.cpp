#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "mv/calls.h"
#include "mv/system.h"
#include "mv/unwind.h"
#include "routine_override.h"

using mv::Var;

namespace {

int g_echoCalls = 0;

}  // namespace

// Reports where it runs: SYSTEM(40) and SYSTEM(1029) as seen from inside.
MV_ROUTINE("CALLS.TEST.RUN", VRK_CALLS_2ETEST_2ERUN, 2) {
  *args[0] = mv::system(40);
  *args[1] = mv::system(1029);
}

MV_ROUTINE("CALLS.TEST.ECHO", VRK_CALLS_2ETEST_2EECHO, 1) {
  ++g_echoCalls;
  *args[0] = Var("ECHO");
}

MV_ROUTINE("CALLS.TEST.OTHER", VRK_CALLS_2ETEST_2EOTHER, 1) { *args[0] = Var("OTHER"); }

MV_FUNCTION("CALLS.TEST.TWICE", VRK_CALLS_2ETEST_2ETWICE, 2) {
  *args[0] = cat(*args[1], *args[1]);
  *args[1] = Var("CHANGED");  // arguments are passed by reference
}

MV_ROUTINE("CALLS.TEST.FAIL", VRK_CALLS_2ETEST_2EFAIL, 0) {
  throw mv::Unwind(mv::UnwindKind::Fatal, "FAILED ON PURPOSE", mv::currentRoutine());
}

MV_ROUTINE("CALLS.TEST.NESTED.FAIL", VRK_CALLS_2ETEST_2ENESTED_2EFAIL, 0) {
  static mv::CallCell cell;
  mv::call(cell, "CALLS.TEST.FAIL", {});
}

// Linked in without registering: found by its symbol, arity unknown.
extern "C" __attribute__((visibility("default"))) void VRK_CALLS_2ETEST_2EPLAIN(Var** args, int argc) {
  *args[0] = Var(argc);
}

static_assert(mv::detail::isExportOf("BUILD.CONTROL.RUN", "VRK_BUILD_2ECONTROL_2ERUN"));
static_assert(!mv::detail::isExportOf("BUILD.CONTROL.RUN", "VRK_BUILD_CONTROL_RUN"));
static_assert(!mv::detail::isExportOf("A_B", "VRK_A_B"));

TEST(Calls, ExportNames) {
  struct Case { std::string routine; const char* symbol; };
  const Case cases[] = {{"BUILD.CONTROL.RUN", "VRK_BUILD_2ECONTROL_2ERUN"},
                        {"A_B", "VRK_A_5FB"},
                        {"NUV$BCON", "VRK_NUV_24BCON"},
                        {"@FIELD.API", "VRK__40FIELD_2EAPI"},
                        {"lower9", "VRK_lower9"},
                        {"A B", "VRK_A_20B"},
                        {std::string("X\xFE", 2), "VRK_X_FE"}};
  for (const auto& c : cases) EXPECT_EQ(mv::exportName(c.routine), c.symbol) << c.routine;
}

TEST(Calls, CellResolvesOnceAndTheRoutineSeesItsNameOnTheStack) {
  mv::CallFrame program("CALLS.TEST.PROGRAM");
  mv::CallCell cell;
  Var name, stack;
  mv::call(cell, "CALLS.TEST.RUN", {&name, &stack});
  EXPECT_EQ(name.str(), "CALLS.TEST.RUN");
  EXPECT_EQ(stack.str(), "CALLS.TEST.PROGRAM CALLS.TEST.RUN");
  mv::call(cell, "CALLS.TEST.RUN", {&name, &stack});
  EXPECT_EQ(cell.resolutions, 1);
  ASSERT_NE(cell.resolved, nullptr);
  EXPECT_EQ(cell.resolved->name, "CALLS.TEST.RUN");
  EXPECT_EQ(mv::currentRoutine(), "CALLS.TEST.PROGRAM");
}

TEST(Calls, CellKeepsItsRoutineWhileAVariableNameResolvesEachTime) {
  Var out;
  Var routine("CALLS.TEST.ECHO");
  mv::call(routine.str(), {&out});
  EXPECT_EQ(out.str(), "ECHO");
  routine = Var("CALLS.TEST.OTHER");
  mv::call(routine.str(), {&out});
  EXPECT_EQ(out.str(), "OTHER");

  // A call site names its routine literally: once resolved, it stays bound.
  mv::CallCell cell;
  mv::call(cell, "CALLS.TEST.ECHO", {&out});
  mv::call(cell, "CALLS.TEST.OTHER", {&out});
  EXPECT_EQ(out.str(), "ECHO");
}

TEST(Calls, TestStandInWinsOverCellsAndRegistryForItsScopeOnly) {
  Var out;
  mv::CallCell cell;
  mv::call(cell, "CALLS.TEST.ECHO", {&out});  // the cell is bound to the real routine
  {
    testsupport::RoutineOverride echo("CALLS.TEST.ECHO", [](Var** a, int) { *a[0] = Var("STAND-IN"); });
    testsupport::RoutineOverride later("CALLS.TEST.NOT.BUILT.YET", [](Var** a, int n) {
      *a[0] = Var(n);
    });
    mv::call(cell, "CALLS.TEST.ECHO", {&out});
    EXPECT_EQ(out.str(), "STAND-IN");
    EXPECT_TRUE(mv::routineExists("CALLS.TEST.NOT.BUILT.YET"));
    EXPECT_EQ(mv::callFunction("CALLS.TEST.NOT.BUILT.YET", {&out}).str(), "2");
    {
      testsupport::RoutineOverride inner("CALLS.TEST.ECHO", [](Var** a, int) { *a[0] = Var("INNER"); });
      mv::call("CALLS.TEST.ECHO", {&out});
      EXPECT_EQ(out.str(), "INNER");
    }
    mv::call("CALLS.TEST.ECHO", {&out});
    EXPECT_EQ(out.str(), "STAND-IN");
    EXPECT_EQ(echo.calls(), 2);
  }
  mv::call(cell, "CALLS.TEST.ECHO", {&out});
  EXPECT_EQ(out.str(), "ECHO");
  EXPECT_FALSE(mv::routineExists("CALLS.TEST.NOT.BUILT.YET"));
}

TEST(Calls, MissingRoutineUnwindsWithTheOneText) {
  mv::CallFrame program("CALLS.TEST.CALLER");
  for (const char* name : {"NO.SUCH.ROUTINE", "@CALLS.TEST.ECHO"}) {
    mv::CallCell cell;
    try {
      mv::call(cell, name, {});
      FAIL() << name;
    } catch (const mv::Unwind& u) {
      EXPECT_EQ(u.kind(), mv::UnwindKind::RoutineNotFound);
      EXPECT_EQ(u.text(), std::string("ROUTINE NOT FOUND: ") + name);
      EXPECT_EQ(u.routine(), "CALLS.TEST.CALLER");
    }
    EXPECT_EQ(cell.resolved, nullptr);
  }
  EXPECT_THROW(mv::callFunction("NO.SUCH.FUNCTION", {}), mv::Unwind);
}

TEST(Calls, ExistenceCheckDoesNotCall) {
  const int before = g_echoCalls;
  EXPECT_TRUE(mv::routineExists("CALLS.TEST.ECHO"));
  EXPECT_TRUE(mv::routineExists("CALLS.TEST.PLAIN"));
  EXPECT_FALSE(mv::routineExists("NO.SUCH.ROUTINE"));
  EXPECT_FALSE(mv::routineExists("@CALLS.TEST.ECHO"));
  EXPECT_EQ(g_echoCalls, before);
}

TEST(Calls, RegistryDescribesEachRoutine) {
  const auto* twice = mv::findRoutine("CALLS.TEST.TWICE");
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->argc, 2);
  EXPECT_TRUE(twice->isFunction);
  bool listed = false;
  for (const auto& r : mv::registeredRoutines()) listed |= r.name == "CALLS.TEST.RUN" && r.argc == 2;
  EXPECT_TRUE(listed);
  EXPECT_EQ(mv::findRoutine("NO.SUCH.ROUTINE"), nullptr);
}

TEST(Calls, FunctionGetsItsResultSlotFirst) {
  Var arg("AB");
  EXPECT_EQ(mv::callFunction("CALLS.TEST.TWICE", {&arg}).str(), "ABAB");
  EXPECT_EQ(arg.str(), "CHANGED");
  mv::CallCell cell;
  arg = Var("X");
  EXPECT_EQ(mv::callFunction(cell, "CALLS.TEST.TWICE", {&arg}).str(), "XX");
  // Called as a subroutine, the caller passes the result slot itself.
  Var result;
  arg = Var("Y");
  mv::call("CALLS.TEST.TWICE", {&result, &arg});
  EXPECT_EQ(result.str(), "YY");
}

TEST(Calls, WrongArgumentCountIsFatal) {
  struct Case { const char* what; std::function<void()> call; const char* text; };
  Var a, b;
  const Case cases[] = {
      {"too many", [&] { mv::call("CALLS.TEST.ECHO", {&a, &b}); },
       "ROUTINE CALLS.TEST.ECHO TAKES 1 ARGUMENTS, CALLED WITH 2"},
      {"too few", [&] { mv::call("CALLS.TEST.RUN", {&a}); },
       "ROUTINE CALLS.TEST.RUN TAKES 2 ARGUMENTS, CALLED WITH 1"},
      {"function", [&] { mv::callFunction("CALLS.TEST.TWICE", {&a, &b}); },
       "FUNCTION CALLS.TEST.TWICE TAKES 1 ARGUMENTS, CALLED WITH 2"},
      {"not a function", [&] { mv::callFunction("CALLS.TEST.ECHO", {}); },
       "ROUTINE CALLS.TEST.ECHO IS NOT A FUNCTION"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.what;
    } catch (const mv::Unwind& u) {
      EXPECT_EQ(u.kind(), mv::UnwindKind::Fatal) << c.what;
      EXPECT_EQ(u.text(), c.text) << c.what;
    }
  }
  EXPECT_TRUE(mv::callStack().empty());
}

TEST(Calls, ExportFoundBySymbolAcceptsAnyCount) {
  Var out, x, y;
  mv::call("CALLS.TEST.PLAIN", {&out});
  EXPECT_EQ(out.str(), "1");
  mv::call("CALLS.TEST.PLAIN", {&out, &x, &y});
  EXPECT_EQ(out.str(), "3");
  EXPECT_EQ(mv::callFunction("CALLS.TEST.PLAIN", {&x}).str(), "2");
}

TEST(Calls, StackIsPoppedWhenARoutineUnwinds) {
  mv::CallFrame program("CALLS.TEST.PROGRAM");
  for (const char* name : {"CALLS.TEST.FAIL", "CALLS.TEST.NESTED.FAIL"}) {
    try {
      mv::call(name, {});
      FAIL() << name;
    } catch (const mv::Unwind& u) {
      EXPECT_EQ(u.text(), "FAILED ON PURPOSE");
      EXPECT_EQ(u.routine(), "CALLS.TEST.FAIL");
    }
    EXPECT_EQ(mv::callStack(), std::vector<std::string>{"CALLS.TEST.PROGRAM"});
  }
}

// Site libraries are found through VRKOBJECTLIST; each test names the
// directories it wants. Libraries once loaded stay in the process.
class SiteLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("VRKOBJECTLIST")) saved_ = v;
  }
  void TearDown() override {
    if (saved_) setenv("VRKOBJECTLIST", saved_->c_str(), 1);
    else unsetenv("VRKOBJECTLIST");
  }
  std::optional<std::string> saved_;
};

TEST_F(SiteLibraries, RoutineFromALibraryInAListedDirectory) {
  setenv("VRKOBJECTLIST", "/nonexistent/dir::" MV_TEST_SITE_A_DIR, 1);
  EXPECT_TRUE(mv::routineExists("SITE.GREET"));
  Var out;
  mv::CallCell cell;
  mv::call(cell, "SITE.GREET", {&out});
  EXPECT_EQ(out.str(), "HELLO FROM SITE A");
  mv::call("SITE.PLAIN", {&out, &out});
  EXPECT_EQ(out.str(), "2");
}

TEST_F(SiteLibraries, NameExportedByTwoLibrariesIsAnError) {
  setenv("VRKOBJECTLIST", MV_TEST_SITE_A_DIR ":" MV_TEST_SITE_B_DIR, 1);
  // Libraries are loaded at the first name not found.
  EXPECT_FALSE(mv::routineExists("SITE.NOT.THERE"));
  for (const char* name : {"SITE.TWICE.REG", "SITE.TWICE"}) {
    EXPECT_TRUE(mv::routineExists(name));
    Var out;
    try {
      mv::call(name, {&out});
      ADD_FAILURE() << name;
    } catch (const mv::Unwind& u) {
      EXPECT_EQ(u.kind(), mv::UnwindKind::Fatal);
      EXPECT_NE(u.text().find("ROUTINE " + std::string(name) + " IS EXPORTED BY TWO LIBRARIES: "),
                std::string::npos) << u.text();
      EXPECT_NE(u.text().find("site_a"), std::string::npos) << u.text();
      EXPECT_NE(u.text().find("site_b"), std::string::npos) << u.text();
    }
    EXPECT_EQ(out.str(), "");
  }
}

// A site library replaced on disk (a new file renamed over the old path, as
// CATALOG does) while the process has the old one loaded: the next miss
// loads the new file beside the old one, call sites that resolved the old
// code keep it, later lookups get the new routines, and no file is loaded
// twice.
TEST_F(SiteLibraries, LibraryReplacedOnDiskIsLookedAtAgainOnAMiss) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "mvsite.XXXXXX").string();
  const std::string dir = ::mkdtemp(pattern.data());
  const std::string lib = dir + "/libsite.so";
  fs::copy_file(MV_TEST_SITE_V1, lib);
  setenv("VRKOBJECTLIST", dir.c_str(), 1);

  mv::CallCell cell;
  Var out;
  mv::call(cell, "SITE.RELOAD.VERSION", {&out});
  EXPECT_EQ(out.str(), "1");
  EXPECT_FALSE(mv::routineExists("SITE.RELOAD.ADDED"));
  const std::size_t loaded = mv::loadedSiteLibraries().size();

  fs::copy_file(MV_TEST_SITE_V2, dir + "/.libsite.so.new");
  fs::rename(dir + "/.libsite.so.new", lib);
  EXPECT_TRUE(mv::routineExists("SITE.RELOAD.ADDED"));
  EXPECT_EQ(mv::loadedSiteLibraries().size(), loaded + 1);

  mv::call(cell, "SITE.RELOAD.VERSION", {&out});
  EXPECT_EQ(out.str(), "1") << "a resolved call site keeps the code it found";
  mv::call("SITE.RELOAD.VERSION", {&out});
  EXPECT_EQ(out.str(), "2");
  mv::call("SITE.RELOAD.HELPER", {&out});
  EXPECT_EQ(out.str(), "2") << "the new library's functions bind to its own copies";
  mv::call("SITE.RELOAD.ADDED", {&out});
  EXPECT_EQ(out.str(), "ADDED");

  // Further misses, and a second path to the same file, load nothing again.
  fs::create_symlink(lib, dir + "/libsame.so");
  EXPECT_FALSE(mv::routineExists("SITE.RELOAD.NONE"));
  EXPECT_EQ(mv::loadedSiteLibraries().size(), loaded + 1);
  fs::remove_all(dir);
}

// A listed directory is read again only when it changed, and looking at the
// directory must not hide a change: age it (as a folder set up long ago
// is) so that its stamp is trusted, then replace the library with v2, in
// the directory (the directory changes) or where a link there leads (it
// does not).
void replacedAfterTheDirectoryWasTrusted(bool throughALink) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "mvsite.XXXXXX").string();
  const std::string base = ::mkdtemp(pattern.data());
  const std::string dir = base + "/lib", real = base + "/real";
  fs::create_directories(dir);
  fs::create_directories(real);
  const std::string target = throughALink ? real + "/libsite.so" : dir + "/libsite.so";
  fs::copy_file(MV_TEST_SITE_V1, target);
  if (throughALink) fs::create_symlink(target, dir + "/libsite.so");
  const timespec longAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.c_str(), longAgo, 0), 0);
  setenv("VRKOBJECTLIST", dir.c_str(), 1);

  Var out;
  mv::call("SITE.RELOAD.VERSION", {&out});
  EXPECT_EQ(out.str(), "1");
  EXPECT_FALSE(mv::routineExists("SITE.RELOAD.ADDED"));
  EXPECT_FALSE(mv::routineExists("SITE.RELOAD.ADDED"));  // a miss on the trusted stamp

  fs::copy_file(MV_TEST_SITE_V2, target + ".new");
  fs::rename(target + ".new", target);
  EXPECT_TRUE(mv::routineExists("SITE.RELOAD.ADDED"));
  mv::call("SITE.RELOAD.VERSION", {&out});
  EXPECT_EQ(out.str(), "2");
  fs::remove_all(base);
}

// Each in a process of its own: loaded libraries stay, and another test's
// copy of the same routines would make every name exported twice.
void inAFreshProcess(const std::function<void()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        body();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SiteLibraries, LibraryReplacedInATrustedDirectoryIsSeenOnTheNextMiss) {
  inAFreshProcess([] { replacedAfterTheDirectoryWasTrusted(false); });
}

TEST_F(SiteLibraries, LibraryReplacedWhereALinkLeadsIsSeenOnTheNextMiss) {
  inAFreshProcess([] { replacedAfterTheDirectoryWasTrusted(true); });
}

// A routine that calls itself (directly or round a ring of names) is stopped
// at a fixed depth with a fatal error the driver turns into a failed run,
// long before the process stack runs out.
TEST(Calls, NamedCallsNestOnlySoDeep) {
  int depth = 0;
  testsupport::RoutineOverride ring("CALLS.TEST.RING", [&](Var**, int) {
    ++depth;
    mv::call("CALLS.TEST.RING", {});
  });
  try {
    mv::call("CALLS.TEST.RING", {});
    ADD_FAILURE() << "the recursion never ended";
  } catch (const mv::Unwind& u) {
    EXPECT_EQ(u.kind(), mv::UnwindKind::Fatal);
    EXPECT_NE(u.text().find("CALLS.TEST.RING"), std::string::npos) << u.text();
  }
  EXPECT_EQ(depth, mv::kMaxCallDepth);
  EXPECT_TRUE(mv::callStack().empty());
  // The stack is whole again: calls run as before.
  Var out;
  mv::call("CALLS.TEST.ECHO", {&out});
  EXPECT_EQ(out.str(), "ECHO");
}
