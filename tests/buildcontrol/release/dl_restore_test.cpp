// REL.DL.DEFINE: the refresh of each definition's folder in the restore
// area, the unit restore and the definition run under the data-library lock,
// the pointer F.DL.FROM.DATA, and the guard on what may be removed. The
// host's data-library routines are stood in, so the test sees what they are
// handed and whether the lock is held meanwhile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "mv/io.h"
#include "mv/locks.h"
#include "release_fixture.h"
#include "routine_override.h"
#include "test_helpers.h"

namespace {

using mv::Var;
using releasetest::marks;
using releasetest::readable;
namespace fs = std::filesystem;
using releasetest::pkgfield::kAction;
using releasetest::pkgfield::kDlDefine;
using releasetest::pkgfield::kProcessErr;

void item(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  std::ofstream(folder / name) << name << "\n";
}

std::set<std::string> items(const fs::path& folder) {
  std::set<std::string> out;
  if (fs::is_directory(folder))
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

class DlRestore : public releasetest::ReleaseTest {
 protected:
  void SetUp() override {
    releasetest::ReleaseTest::SetUp();
    item(kPackage / "DL1", "VERSION!A");
    item(kPackage / "DL1", "VERSION!B");
    item(kPackage / "DL2", "LOCAL.TABLE!C");
    item(kRestore / "DL1", "STALE");
    write("F.DL.DEFINE", "DL1", marks("FIRST^^^^S^^^^VERSION^A\\B"));
  }
  const fs::path kPackage = acct("../F.BCON.DATA/RELEASE/PKG1");
  const fs::path kRestore = acct("../F.DL.DATA/DL.RESTORE");

  std::vector<std::string> calls;
  testsupport::RoutineOverride unit_{"DL.PARAMETER.RUN",
                                     [this](Var** a, int) {
                                       calls.push_back("UNIT " + readable(*a[0]) + " " + readable(*a[1]) + " " +
                                                       readable(*a[2]) + " [" + readable(*a[3]) + "] locks " +
                                                       std::to_string(mv::heldLockCount()));
                                     },
                                     4};
  testsupport::RoutineOverride define_{"DL.DEFINE.RUN",
                                       [this](Var**, int) {
                                         calls.push_back("DEFINE " + H().ID_NEW.str() + " " + H().R_NEW(5).str() +
                                                         " " + H().R_NEW(1).str() + " locks " +
                                                         std::to_string(mv::heldLockCount()) +
                                                         (H().F_FILE.empty() ? " no file" : ""));
                                       },
                                       0};

  std::vector<std::string> restore(const std::string& ids, const std::string& action = "RELEASE") {
    set(kDlDefine, ids);
    set(kAction, action);
    EXPECT_TRUE(release("REL.DL.DEFINE"));
    EXPECT_EQ(mv::heldLockCount(), 0u) << "the lock is released";
    return withoutTimes(lines("REL.DL.DEFINE"));
  }
  static std::string voc(const std::string& id) {
    mv::File f;
    Var rec;
    if (!mv::openFile("VOC", f) || !f.read(Var(id), rec)) return "<none>";
    return readable(rec);
  }
  static std::string copy(const std::string& id, int items) {
    return std::to_string(items) + " ITEMS COPIED FROM ../F.BCON.DATA/RELEASE/PKG1/" + id + " TO ../F.DL.DATA/DL.RESTORE/" + id;
  }
};

TEST_F(DlRestore, ReleaseRefreshesEachFolderThenRestoresTheUnitAndRunsTheDefinition) {
  const std::vector<std::string> got = restore("DL1]DL2");
  EXPECT_EQ(got, (std::vector<std::string>{"<time>", "../F.DL.DATA/DL.RESTORE/DL1 - REFRESHED BEFORE BEING RELEASED",
                                           copy("DL1", 2), "UNIT RELEASED - DL1", "<time>", "UNIT DL1 - 0 RECORDS RESTORED",
                                           "../F.DL.DATA/DL.RESTORE/DL2 - REFRESHED BEFORE BEING RELEASED",
                                           copy("DL2", 1), "UNIT RELEASED - DL2", "POSSIBLE ERROR IN RELEASE OF DL2"}));
  EXPECT_EQ(calls, (std::vector<std::string>{"UNIT R DL1 Y [] locks 1", "DEFINE DL1 R FIRST locks 1",
                                             "UNIT R DL2 Y [] locks 1"}));
  EXPECT_EQ(items(kRestore / "DL1"), (std::set<std::string>{"VERSION!A", "VERSION!B"}));
  EXPECT_EQ(items(kRestore / "DL2"), std::set<std::string>{"LOCAL.TABLE!C"});
  EXPECT_EQ(voc("F.DL.FROM.DATA"), "F - From.data.Library Updated by Build Control^../F.DL.DATA/DL.RESTORE");
  // The package is back in R.NEW, and it alone was written.
  EXPECT_EQ(H().ID_NEW.str(), "PKG1");
  EXPECT_EQ(field(releasetest::pkgfield::kDesc), "PACKAGE");
  EXPECT_EQ(stored().extract(releasetest::pkgfield::kDesc).str(), "PACKAGE");
  EXPECT_EQ(ids("F.BUILD.CONTROL"), std::vector<std::string>{"PKG1"});
  // A unit without a definition restored nothing: it is named, and the
  // activity did not complete.
  EXPECT_EQ(storedField(kProcessErr), "UNIT DL2 - NOT RESTORED: IT HAS NO DEFINITION IN F.DL.DEFINE");
  EXPECT_EQ(storedField(releasetest::pkgfield::kRelStage), "");
  EXPECT_EQ(readable(nuv::package::leftUndone()), "UNIT DL2 NOT RESTORED (SEE PROCESS.ERR)");
}

// The package folder is looked at for links when the verification starts;
// whoever may write the release area may plant one after that look. The
// refresh takes only plain items: the account's private store never lands
// in the restore area as a plain item, and the unit is not released.
TEST_F(DlRestore, TheRefreshNeverCopiesThroughALinkInThePackageFolder) {
  std::string secret;
  for (const auto& e : fs::recursive_directory_iterator(acct(".nuv")))
    if (e.is_regular_file()) {
      secret = e.path().string();
      break;
    }
  ASSERT_FALSE(secret.empty());
  std::string bytes;
  {
    std::ifstream in(secret);
    std::getline(in, bytes);
  }
  ASSERT_FALSE(bytes.empty());
  // Planted after the verification's first activity checked the folder.
  ASSERT_TRUE(release("REL.FILES.TO.CREATE"));
  digestThePackage = false;
  fs::create_symlink(secret, kPackage / "DL1" / "LOCAL.TABLE!XX.LEAK");
  restore("DL1");
  const fs::path copied = kRestore / "DL1" / "LOCAL.TABLE!XX.LEAK";
  std::string line;
  if (fs::is_regular_file(fs::symlink_status(copied))) std::getline(std::ifstream(copied), line);
  EXPECT_NE(line, bytes) << secret << " copied into the restore area as a plain item " << copied;
  EXPECT_TRUE(calls.empty()) << "the unit is not restored";
  EXPECT_NE(storedField(kProcessErr).find("UNIT DL1 NOT RELEASED: "), std::string::npos) << storedField(kProcessErr);
  EXPECT_NE(storedField(kProcessErr).find("PKG1/DL1/LOCAL.TABLE!XX.LEAK - IS NO PLAIN FILE"), std::string::npos)
      << storedField(kProcessErr);
}

TEST_F(DlRestore, DlRestoreOnlyRunsTheDefinitionsInPlace) {
  EXPECT_EQ(restore("DL1]DL2", "DL.RESTORE"),
            (std::vector<std::string>{"<time>", "<time>", "UNIT DL1 - 0 RECORDS RESTORED", "POSSIBLE ERROR IN RELEASE OF DL2"}));
  EXPECT_EQ(calls, std::vector<std::string>{"DEFINE DL1 R FIRST locks 1"});
  EXPECT_EQ(storedField(kProcessErr), "UNIT DL2 - NOT RESTORED: IT HAS NO DEFINITION IN F.DL.DEFINE");
  EXPECT_EQ(items(kRestore / "DL1"), std::set<std::string>{"STALE"});
}

TEST_F(DlRestore, NoDefinitionsMeansNoLockAndNoPointer) {
  int locks = 0;
  testsupport::RoutineOverride readu{"F.READU", [&](Var**, int) { ++locks; }, 6};
  EXPECT_EQ(restore(""), (std::vector<std::string>{"<time>", "NO DL.DEFINES TO RELEASE AND RESTORE"}));
  EXPECT_EQ(locks, 0);
  EXPECT_EQ(voc("F.DL.FROM.DATA"), "<none>");
}

// Only a plain name is joined to the restore area: nothing else is removed.
TEST_F(DlRestore, IdsThatAreNotOnePlainNameAreSkippedBeforeAnythingIsRemoved) {
  item(acct("../F.DL.DATA/x"), "KEEP");
  const std::vector<std::string> got = restore("]../x]..]DL2");
  EXPECT_EQ(got[1], "*** DL.DEFINE  - NOT ONE PLAIN NAME, NOT RELEASED ***");
  EXPECT_EQ(got[2], "*** DL.DEFINE ../x - NOT ONE PLAIN NAME, NOT RELEASED ***");
  EXPECT_EQ(got[3], "*** DL.DEFINE .. - NOT ONE PLAIN NAME, NOT RELEASED ***");
  EXPECT_EQ(got[4], "../F.DL.DATA/DL.RESTORE/DL2 - REFRESHED BEFORE BEING RELEASED");
  EXPECT_EQ(items(kRestore / "DL1"), std::set<std::string>{"STALE"});
  EXPECT_EQ(items(acct("../F.DL.DATA/x")), std::set<std::string>{"KEEP"});
}

// The unit's second item cannot be written into the restore area: the copy
// fails part way, and the unit is named, not restored from, and the release
// a refusal.
class FailSecondItem : public mv::io::Calls {
 public:
  int openat(int dir, const char* path, int flags, mode_t mode) override {
    if (std::string(path) == "VERSION!B" && (flags & O_CREAT)) {
      errno = ENOSPC;
      return -1;
    }
    return Calls::openat(dir, path, flags, mode);
  }
};

TEST_F(DlRestore, ACopyThatFailsPartWayIsAnErrorOfItsUnit) {
  FailSecondItem failing;
  std::vector<std::string> got;
  {
    const mv::io::ScopedCalls scoped(failing);
    got = restore("DL1]DL2");
  }
  EXPECT_EQ(calls, std::vector<std::string>{"UNIT R DL2 Y [] locks 1"}) << "DL1 is neither restored nor run";
  const std::string errors = storedField(kProcessErr);
  EXPECT_EQ(stored().extract(kProcessErr).dcount(std::string(1, mv::kValueMark)), 2) << errors;
  EXPECT_EQ(errors, "UNIT DL1 NOT RELEASED: ITS FOLDER WAS NOT COPIED WHOLE: ../F.DL.DATA/DL.RESTORE/DL1/VERSION!B - "
                    "CANNOT BE WRITTEN: No space left on device]UNIT DL2 - NOT RESTORED: IT HAS NO DEFINITION IN "
                    "F.DL.DEFINE");
  EXPECT_EQ(std::count(got.begin(), got.end(), "UNIT RELEASED - DL1"), 0);
}

// With the host's own routines: REL.DL.DEFINE run again leaves alone a
// unit its restore already did from the package folder as it stands (its
// record waiting as written), and refreshes and restores it again once the
// folder holds another item.
class DlRestoreAgain : public releasetest::ReleaseTest {
 protected:
  void SetUp() override {
    releasetest::ReleaseTest::SetUp();
    write("F.DL.DEFINE", "DL1", marks("FIRST^^^^S^^^^HOST.TEST^T1"));
    pack("FIRST");
    set(kDlDefine, "DL1");
    set(kAction, "RELEASE");
  }
  void pack(const std::string& name) {
    const fs::path unit = acct("../F.BCON.DATA/RELEASE/PKG1/DL1");
    fs::create_directories(unit);
    std::ofstream(unit / "HOST.TEST!T1") << name << "\n";
    std::ofstream(unit / "!DL.DEFINE") << "FIRST\n\n\n\nS\n\n\n\nHOST.TEST\nT1\n";
  }
  std::string waiting() { return read("F.HOST.TEST$NAU", "T1").extract(1).str(); }
  bool restoredAgain() {
    EXPECT_TRUE(release("REL.DL.DEFINE"));
    const std::vector<std::string> got = lines("REL.DL.DEFINE");
    return std::find(got.begin(), got.end(), "UNIT DL1 ALREADY RESTORED BY THIS PACKAGE") == got.end();
  }
};

TEST_F(DlRestoreAgain, AUnitAlreadyRestoredFromTheFolderAsItStandsIsLeftAlone) {
  EXPECT_TRUE(restoredAgain());
  ASSERT_EQ(waiting(), "FIRST") << storedField(kProcessErr) << readable(stored().extract(releasetest::pkgfield::kProcessInfo));
  // Changed where it waits: it is no longer as the restore wrote it.
  Var changed = read("F.HOST.TEST$NAU", "T1");
  EXPECT_FALSE(restoredAgain()) << "waiting as written";
  changed.replace(1, Var("CHANGED"));
  write("F.HOST.TEST$NAU", "T1", changed);
  EXPECT_TRUE(restoredAgain());
  EXPECT_EQ(waiting(), "FIRST");
  pack("SECOND");
  EXPECT_TRUE(restoredAgain()) << "the folder holds another item";
  EXPECT_EQ(waiting(), "SECOND");
  EXPECT_EQ(storedField(kProcessErr), "");
}

// Exchanges two folders once, right before the (skip + 1)-th open of "."
// below a folder: the start of each read made through the checked package.
class ExchangeAtARead : public mv::io::Calls {
 public:
  ExchangeAtARead(int skip, fs::path a, fs::path b) : skip_(skip), a_(std::move(a)), b_(std::move(b)) {}
  int openat(int dir, const char* path, int flags, mode_t mode) override {
    if (!done_ && std::string(path) == "." && skip_-- == 0)
      done_ = ::renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0;
    return Calls::openat(dir, path, flags, mode);
  }
  bool done_ = false;

 private:
  int skip_;
  fs::path a_, b_;
};

// Whether the unit was restored already is judged on the items the refresh
// read and compared, never on a second opening of the unit folder: an
// earlier save's folder, whose restore still waits, exchanged in at any
// read of the stage never passes the unit over.
TEST_F(DlRestoreAgain, AnEarlierSavesFolderExchangedInIsNeverTakenForTheUnitRestored) {
  const fs::path unit = acct("../F.BCON.DATA/RELEASE/PKG1/DL1");
  const fs::path earlier = acct("../F.BCON.DATA/RELEASE/EARLIER/DL1");
  for (int skip = 0; skip < 3; ++skip) {
    SCOPED_TRACE("exchanged before read " + std::to_string(skip));
    SetUp();
    fs::remove_all(earlier.parent_path());
    (void)restoredAgain();
    ASSERT_EQ(waiting(), "FIRST");
    fs::create_directories(earlier.parent_path());
    fs::copy(unit, earlier);
    pack("SECOND");
    digestPackageFolder();
    digestThePackage = false;
    ExchangeAtARead hook(skip, unit, earlier);
    {
      const mv::io::ScopedCalls scoped(hook);
      (void)release("REL.DL.DEFINE");
    }
    digestThePackage = true;
    const std::vector<std::string> got = lines("REL.DL.DEFINE");
    EXPECT_EQ(std::count(got.begin(), got.end(), "UNIT DL1 ALREADY RESTORED BY THIS PACKAGE"), 0)
        << "exchanged: " << hook.done_;
    if (storedField(kProcessErr).empty()) {
      EXPECT_EQ(waiting(), "SECOND");
    } else {
      EXPECT_NE(storedField(kProcessErr).find("CHANGED SINCE THE DIGEST CHECK"), std::string::npos)
          << storedField(kProcessErr);
      EXPECT_EQ(waiting(), "FIRST");
    }
  }
}

// A unit's place in the restore area that is anything but a plain folder
// (a file, a link to a live file) is never emptied, removed or copied into;
// each such unit is named once in the errors.
TEST_F(DlRestore, AUnitsPlaceThatIsNoPlainFolderIsNeverRefreshed) {
  fs::remove_all(kRestore / "DL1");
  std::ofstream(kRestore / "DL1") << "x\n";
  std::ofstream(acct("F.LIVE")) << "LIVE RECORDS\n";
  fs::create_symlink("../../acct/F.LIVE", kRestore / "DL2");
  const std::vector<std::string> got = restore("DL1]DL2");
  EXPECT_EQ(got, (std::vector<std::string>{"<time>", "UNIT DL1 NOT RELEASED: ../F.DL.DATA/DL.RESTORE/DL1 - IS NO PLAIN FOLDER",
                                           "UNIT DL2 NOT RELEASED: ../F.DL.DATA/DL.RESTORE/DL2 - IS NO PLAIN FOLDER"}));
  EXPECT_TRUE(calls.empty());
  const std::string errors = storedField(kProcessErr);
  EXPECT_NE(errors.find("DL.RESTORE/DL1 - IS NO PLAIN FOLDER"), std::string::npos) << errors;
  EXPECT_NE(errors.find("DL.RESTORE/DL2 - IS NO PLAIN FOLDER"), std::string::npos) << errors;
  EXPECT_EQ(stored().extract(kProcessErr).dcount(std::string(1, mv::kValueMark)), 2) << errors;
  EXPECT_EQ(testsupport::slurp(acct("F.LIVE").string()), "LIVE RECORDS\n");
  EXPECT_EQ(testsupport::slurp((kRestore / "DL1").string()), "x\n");
  EXPECT_EQ(fs::read_symlink(kRestore / "DL2"), "../../acct/F.LIVE");
}

// The restore area is the parameter's: any other restore path refreshes
// nothing and writes no pointer.
TEST_F(DlRestore, ARestorePathThatIsNotTheAreaTouchesNothing) {
  const std::string pointer = voc("F.DL.FROM.DATA");
  C().FN_DL_RESTORE = Var("../F.DL.DATA");
  set(kDlDefine, "DL1]DL2");
  set(kAction, "RELEASE");
  EXPECT_FALSE(release("REL.DL.DEFINE"));
  EXPECT_EQ(mv::heldLockCount(), 0u);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(voc("F.DL.FROM.DATA"), pointer);
  EXPECT_NE(storedField(kProcessErr).find("DL.RESTORE.PATH - ../F.DL.DATA IS NOT THE DL.RESTORE.PATH AREA"),
            std::string::npos)
      << storedField(kProcessErr);
  EXPECT_EQ(items(kRestore / "DL1"), std::set<std::string>{"STALE"});
}

// The data-library lock keeps two releases out of the shared restore area:
// while another process holds it past the wait, the activity refreshes and
// restores nothing, says so and is not listed as run.
TEST_F(DlRestore, NothingIsRefreshedWhileAnotherProcessHoldsTheDataLibraryLock) {
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    mv::File f;
    Var rec;
    char c = 0;
    const bool ok = host::openHostFile("F.DL.PARAMETER", f).ok() &&
                    f.readU(Var("SYSTEM"), rec, mv::File::LockWait::NoWait).outcome != mv::Outcome::Locked;
    (void)!::write(ready[1], ok ? "1" : "0", 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, '1');
  const auto wait = mv::lockWaitTimeout();
  mv::setLockWaitTimeout(std::chrono::milliseconds(100));
  set(kDlDefine, "DL1");
  set(kAction, "RELEASE");
  EXPECT_FALSE(release("REL.DL.DEFINE"));
  mv::setLockWaitTimeout(wait);
  (void)!::write(done[1], "x", 1);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(mv::heldLockCount(), 0u);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(items(kRestore / "DL1"), std::set<std::string>{"STALE"});
  EXPECT_NE(storedField(kProcessErr).find("F.DL.PARAMETER SYSTEM - RECORD LOCKED: NO UNIT IS RESTORED"),
            std::string::npos)
      << storedField(kProcessErr);
}

}  // namespace
