// CONSOLIDATE and PROGRAM: the save's work folder made anew with the packs,
// the program lines' items copied into folders of their files; the folder
// taking the package folder's place whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "buildcontrol/package_digest.h"
#include "buildcontrol/save/save.h"
#include "host/data_library.h"
#include "fault_walk.h"
#include "host/package_areas.h"
#include "re_point.h"
#include "tree_snapshot.h"
#include "mv/io.h"
#include "mv/unwind.h"
#include "save_fixture.h"

namespace savetest {
namespace {

class Folders : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    write("F.DL.DEFINE", "D1", marks("ONE"));
    write("F.DL.DEFINE", "D2", marks("TWO"));
    put("F.DL.DATA/D1/!DL.DEFINE", "ONE\n\n\n\nS\n\n\n\nCUSTOMER\n1\n");
    put("F.DL.DATA/D1/CUSTOMER!1", "A\n");
    put("F.DL.DATA/D2/!DL.DEFINE", "TWO\n");
    put("F.BCON.DATA/SAVE/" + std::string(kPackage) + "/STALE/ITEM", "old\n");
    put("F.BCON.DATA/SAVE/" + std::string(kPackage) + "/OLD.ITEM", "old\n");
  }
  std::string pkg(const std::string& rel = "") const {
    return std::string("F.BCON.DATA/SAVE/") + kPackage + (rel.empty() ? "" : "/" + rel);
  }
  // The folder a SAVE fills until its digest is written.
  std::string work(const std::string& rel = "") const {
    return std::string("F.BCON.DATA/SAVE/") + kPackage + "~SAVING" + (rel.empty() ? "" : "/" + rel);
  }
};

TEST_F(Folders, ConsolidateLeavesExactlyTheCopiedPacks) {
  set(pkgfield::kDlDefine, "D1]NO.RECORD]D2");
  EXPECT_EQ(save("CONSOLIDATE"), "");
  EXPECT_EQ(items(work()), (std::vector<std::string>{"D1", "D2"}));
  EXPECT_EQ(items(work("D1")), (std::vector<std::string>{"!DL.DEFINE", "CUSTOMER!1"}));
  const auto log = logOf("CONSOLIDATE");
  EXPECT_EQ(log.at(1), std::string("../F.BCON.DATA/SAVE/") + kPackage + " - REFRESHED FOR CONSOLIDATION");
  EXPECT_EQ(log.at(2), "3 - DL.DEFINES TO BE INTEGRATED");
  EXPECT_TRUE(hasLine(log, std::string("COPY FROM ../F.DL.DATA/D1 TO ../F.BCON.DATA/SAVE/") + kPackage + "/D1 ALL"));
  EXPECT_TRUE(hasLine(log, "D1 - INTEGRATED"));
  EXPECT_TRUE(hasLine(log, "D2 - INTEGRATED"));
  EXPECT_FALSE(hasLine(log, "NO.RECORD - INTEGRATED"));
}

TEST_F(Folders, AFailedRenewalStopsEveryLaterCopy) {
  // A first id that makes the folder's path longer than the service allows.
  const std::string longId(200, 'L');
  write("F.DL.DEFINE", longId, marks("LONG"));
  put("F.DL.DATA/" + longId + "/!DL.DEFINE", "LONG\n");
  set(pkgfield::kDlDefine, longId + "]D1");
  const std::string error = save("CONSOLIDATE");
  EXPECT_NE(error, "");
  EXPECT_EQ(readable(H().R_NEW(pkgfield::kProcessInfo)), "** PROCESS ABORTED **");
  // Later ids are still renewed, but none is copied.
  EXPECT_EQ(items(work()), (std::vector<std::string>{"D1"}));
  EXPECT_EQ(items(work("D1")), (std::vector<std::string>{}));
  EXPECT_EQ(field(pkgfield::kProcessErr), error);
  // Translated, not the bare key.
  EXPECT_EQ(error.find("EB-"), std::string::npos) << error;
}

TEST_F(Folders, FunctionROnlyRemovesTheFolder) {
  H().V_FUNCTION = mv::Var("R");
  C().NUV_BCON_UPDATE_PROCESS_INFO = mv::Var("");
  set(pkgfield::kDlDefine, "D1");
  EXPECT_EQ(save("CONSOLIDATE"), "");
  EXPECT_FALSE(fs::exists(packageFolder()));
  EXPECT_FALSE(exists("F.BUILD.CONTROL", kPackage));
  EXPECT_EQ(field(pkgfield::kActivity), "");
}

TEST_F(Folders, APackageIdThatIsNotOneNameRemovesNothing) {
  put("F.BCON.DATA/KEEP/ITEM", "x\n");
  H().ID_NEW = mv::Var("../KEEP");
  EXPECT_EQ(save("CONSOLIDATE"), "PACKAGE ID ../KEEP IS NOT ONE PLAIN NAME") << "logged, and still the call's answer";
  EXPECT_TRUE(hasLine(logOf("CONSOLIDATE"), "** PACKAGE ID ../KEEP IS NOT ONE PLAIN NAME **"));
  EXPECT_TRUE(fs::exists(inRoot("F.BCON.DATA/KEEP/ITEM")));
  H().V_FUNCTION = mv::Var("V");
  C().NUV_BCON_SAVE_ACTIVITY = mv::Var("CONSOLIDATE");
  EXPECT_THROW(call("BUILD.CONTROL.SAVE"), mv::Unwind);
  EXPECT_TRUE(fs::exists(inRoot("F.BCON.DATA/KEEP/ITEM")));
}

fs::path g_link, g_decoy;
bool g_rePointed = false;
void rePointAtTheDigest(std::string_view point) {
  if (point != "DIGEST") return;
  fs::remove(g_link);
  fs::create_directory_symlink(g_decoy, g_link);
  g_rePointed = true;
}

// A save area reached through a link to a folder outside every area,
// re-pointed at a decoy between the area's judgement and the save's steps
// in it (once the work folder is filled and its digest written; as the
// folder is moved into place): the package folder takes its place whole in
// the folder judged, and nothing of the decoy is touched.
TEST_F(Folders, TheSaveActsOnlyInTheSaveAreaJudged) {
  set(pkgfield::kDlDefine, "D1");
  fs::create_directories(inRoot("site"));
  fs::rename(inRoot("F.BCON.DATA"), inRoot("site/F.BCON.DATA"));
  put("decoy/F.BCON.DATA/SAVE/" + std::string(kPackage) + "/KEEP", "decoy\n");
  g_link = inRoot("F.BCON.DATA");
  g_decoy = inRoot("decoy/F.BCON.DATA");
  const std::string index = std::string("BCON_") + kPackage;
  struct ResetHook {
    ~ResetHook() { nuv::save::setSaveFaultHook(nullptr); }
  } resetHook;
  for (const bool atTheMove : {false, true}) {
    SCOPED_TRACE(atTheMove ? "as the folder is moved into place" : "once the digest is written");
    fs::remove(g_link);
    fs::create_directory_symlink("site/F.BCON.DATA", g_link);
    const auto decoy = testsupport::treeSnapshot(inRoot("decoy"));
    host::judgePackageAreasAfresh();
    ASSERT_EQ(save("CONSOLIDATE"), "");
    ASSERT_EQ(save("PROGRAM"), "");
    g_rePointed = false;
    // The package folder's own name, never an item's that ends with it.
    testsupport::RePointAt rePoint(mv::io::Call::Rename, std::string("/") + kPackage, g_link, g_decoy);
    if (atTheMove) {
      const mv::io::ScopedCalls hooked(rePoint);
      EXPECT_EQ(save("BUILD.INDEX"), "");
    } else {
      nuv::save::setSaveFaultHook(&rePointAtTheDigest);
      EXPECT_EQ(save("BUILD.INDEX"), "");
      nuv::save::setSaveFaultHook(nullptr);
    }
    EXPECT_TRUE(atTheMove ? rePoint.fired() : g_rePointed);
    nuv::save::waitForOldFolders();
    EXPECT_EQ(items("site/F.BCON.DATA/SAVE/" + std::string(kPackage)),
              (std::vector<std::string>{index, index + ".DIGEST", "D1"}));
    EXPECT_EQ(testsupport::treeSnapshot(inRoot("decoy")), decoy);
  }
}

// Function R removes the package's folder (and a work folder) through the
// save area as judged: a link on the area's path re-pointed at a decoy as
// the removal starts leaves the decoy's folder of that name whole.
TEST_F(Folders, FunctionRRemovesOnlyInTheSaveAreaJudged) {
  fs::create_directories(inRoot("site"));
  fs::rename(inRoot("F.BCON.DATA"), inRoot("site/F.BCON.DATA"));
  fs::create_directory_symlink("site/F.BCON.DATA", inRoot("F.BCON.DATA"));
  put("decoy/F.BCON.DATA/SAVE/" + std::string(kPackage) + "/KEEP", "decoy\n");
  put("decoy/F.BCON.DATA/SAVE/" + std::string(kPackage) + "~SAVING/KEEP", "decoy\n");
  // A work folder a stopped save left: its removal comes first.
  put("site/F.BCON.DATA/SAVE/" + std::string(kPackage) + "~SAVING/ITEM", "left\n");
  const auto decoy = testsupport::treeSnapshot(inRoot("decoy"));
  host::judgePackageAreasAfresh();
  H().V_FUNCTION = mv::Var("R");
  C().NUV_BCON_UPDATE_PROCESS_INFO = mv::Var("");
  set(pkgfield::kDlDefine, "D1");
  testsupport::RePointAt rePoint(mv::io::Call::Unlink, "", inRoot("F.BCON.DATA"), inRoot("decoy/F.BCON.DATA"));
  {
    const mv::io::ScopedCalls hooked(rePoint);
    EXPECT_EQ(save("CONSOLIDATE"), "");
  }
  EXPECT_TRUE(rePoint.fired());
  EXPECT_FALSE(fs::exists(inRoot("site/F.BCON.DATA/SAVE/") + kPackage));
  EXPECT_FALSE(fs::exists(inRoot("site/F.BCON.DATA/SAVE/") + kPackage + "~SAVING"));
  EXPECT_EQ(testsupport::treeSnapshot(inRoot("decoy")), decoy);
}

std::string g_stopAt;
void stopAt(std::string_view point) {
  if (point == g_stopAt) ::_exit(0);
}

// A SAVE stopped at each point from its work folder's start to the old
// folder's removal leaves the folder of the SAVE before it or its own, whole
// and matching its digest; the next SAVE clears what the stopped one left.
TEST_F(Folders, AStoppedSaveLeavesTheOldFolderOrTheNewOneWhole) {
  programFile("PKG.BP", {"A.PROG"});
  set(pkgfield::kProgramBp, "PKG.BP");
  set(pkgfield::kSelectCmd, "WITH @ID LIKE A...");
  const auto wholeSave = [&] {
    for (const char* activity : {"CONSOLIDATE", "PROGRAM", "BUILD.INDEX"}) EXPECT_EQ(save(activity), "") << activity;
  };
  const std::string index = std::string("BCON_") + kPackage;
  const std::vector<std::string> before{index, index + ".DIGEST", "D1", "PKG.BP"};
  const std::vector<std::string> after{index, index + ".DIGEST", "D1", "D2", "PKG.BP"};
  const auto folderChecks = [&] {
    return pkgdigest::checkPackageDigest(std::string("../F.BCON.DATA/SAVE/") + kPackage, kPackage).kind ==
           pkgdigest::DigestCheck::Ok;
  };

  for (const char* point : {"CONSOLIDATED", "PROGRAM", "INDEX", "DIGEST", "SWAPPED"}) {
    SCOPED_TRACE(point);
    set(pkgfield::kDlDefine, "D1");
    wholeSave();
    ASSERT_EQ(items(pkg()), before);
    set(pkgfield::kDlDefine, "D1]D2");
    g_stopAt = point;
    ASSERT_EQ(testsupport::inChild([&] {
                nuv::save::setSaveFaultHook(&stopAt);
                wholeSave();
                return 1;  // not stopped
              }),
              0);
    EXPECT_TRUE(folderChecks());
    EXPECT_EQ(items(pkg()), std::string(point) == "SWAPPED" ? after : before);

    wholeSave();
    EXPECT_TRUE(folderChecks());
    EXPECT_EQ(items(pkg()), after);
    nuv::save::waitForOldFolders();
    EXPECT_EQ(items("F.BCON.DATA/SAVE"), std::vector<std::string>{kPackage}) << "a work folder is left";
  }
  // No line names the work folder.
  for (const char* activity : {"CONSOLIDATE", "PROGRAM", "BUILD.INDEX"})
    for (const std::string& line : logOf(activity)) EXPECT_EQ(line.find("~"), std::string::npos) << line;
}

// A walk that forks no child: the old folder is removed in this process
// right after the swap, its calls counted with the rest.
class NoChildren final : public mv::io::FailNth {
 public:
  using FailNth::FailNth;
  pid_t fork() override {
    errno = EAGAIN;
    return -1;
  }
};

// The count of the walked kind when the new folder took the old one's place.
bool g_walking = false;
mv::io::Call g_walkedKind = mv::io::Call::Open;
long g_atSwap = -1;
void noteSwap(std::string_view point) {
  if (point != "SWAPPED" || !g_walking) return;
  if (const auto* walking = dynamic_cast<const mv::io::FailNth*>(&mv::io::calls()))
    g_atSwap = walking->count(g_walkedKind);
}

// Every file-system call of a whole SAVE made to fail in turn. A failed step
// of the work folder fails the SAVE (its operator goes no further), and the
// package folder is the old one or the new one, matching its digest. A
// failed removal of an old folder, the one after the swap included, leaves
// the new folder in place without failing the SAVE, and what it left goes
// with the next SAVE.
TEST_F(Folders, AFailedCallFailsTheSaveOrOnlyLeavesTheOldFolderForTheNextOne) {
  using mv::io::Call;
  programFile("PKG.BP", {"A.PROG"});
  set(pkgfield::kProgramBp, "PKG.BP");
  set(pkgfield::kSelectCmd, "WITH @ID LIKE A...");
  // The first error of the activities, which stop there as an operator does
  // (an error the activity handled itself is left in E).
  const auto wholeSave = [&]() -> std::string {
    for (const char* activity : {"CONSOLIDATE", "PROGRAM", "BUILD.INDEX"}) {
      H().E = mv::Var("");
      std::string error = save(activity);
      if (error.empty()) error = readable(H().E);
      if (!error.empty()) return error;
    }
    return "";
  };
  const std::string index = std::string("BCON_") + kPackage;
  const std::vector<std::string> before{index, index + ".DIGEST", "D1", "PKG.BP"};
  const auto folderChecks = [&] {
    return pkgdigest::checkPackageDigest(std::string("../F.BCON.DATA/SAVE/") + kPackage, kPackage).kind ==
           pkgdigest::DigestCheck::Ok;
  };
  // Every file and folder under the package folder.
  const auto everything = [&] {
    std::vector<std::string> out;
    const fs::path top = inRoot(pkg());
    for (const auto& e : fs::recursive_directory_iterator(top)) out.push_back(fs::relative(e.path(), top).string());
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<std::string> oldWhole, newWhole;
  // The old folder's removal done before a walk, so none is left to meet.
  const auto oldFolder = [&] {
    set(pkgfield::kDlDefine, "D1");
    ASSERT_EQ(wholeSave(), "");
    ASSERT_EQ(items(pkg()), before);
    set(pkgfield::kDlDefine, "D1]D2");
    nuv::save::waitForOldFolders();
  };
  oldFolder();
  oldWhole = everything();
  ASSERT_EQ(wholeSave(), "");
  newWhole = everything();
  nuv::save::setSaveFaultHook(&noteSwap);
  struct ResetHook {
    ~ResetHook() {
      nuv::save::setSaveFaultHook(nullptr);
      g_walking = false;
    }
  } resetHook;
  for (const auto& [kind, name] : testsupport::allCallKinds()) {
    std::string error;
    bool counting = true;
    testsupport::FaultWalk walk;
    // The background removal's child is walked by its fork alone.
    walk.make = [](Call kind, long nth, int err) -> std::unique_ptr<mv::io::FailNth> {
      if (kind == Call::Spawn) return std::make_unique<mv::io::FailNth>(kind, nth, err);
      return std::make_unique<NoChildren>(kind, nth, err);
    };
    walk.prepare = [&] {
      oldFolder();
      g_walking = !counting;
      g_atSwap = -1;
    };
    walk.run = [&] { error = wholeSave(); };
    walk.counted = [&, kind = kind](long calls) {
      ASSERT_EQ(error, "");
      if (kind == Call::Write || kind == Call::Unlink || kind == Call::MakeFolder || kind == Call::Spawn) {
        EXPECT_GT(calls, 0);
      }
      counting = false;
    };
    g_walkedKind = kind;
    walk.check = [&, kind = kind, name = name](long nth) {
      g_walking = false;
      EXPECT_TRUE(folderChecks());
      const auto now = everything();
      if (error.empty()) {
        // Only a removal of an old folder may fail without failing the save.
        EXPECT_TRUE(kind != Call::Write && kind != Call::Sync && kind != Call::Read && kind != Call::MakeFolder)
            << "a failed " << name << " reported as success";
        EXPECT_EQ(now, newWhole);
      } else {
        EXPECT_TRUE(now == oldWhole || now == newWhole) << testing::PrintToString(now);
      }
      // After the swap only the old folder's removal lists, unlinks and forks.
      if (g_atSwap >= 0 && nth > g_atSwap &&
          (kind == Call::Unlink || kind == Call::ListFolder || kind == Call::Spawn)) {
        EXPECT_EQ(error, "") << "a failed removal of the old folder failed the save";
      }

      EXPECT_EQ(wholeSave(), "");
      EXPECT_TRUE(folderChecks());
      EXPECT_EQ(everything(), newWhole);
      nuv::save::waitForOldFolders();
      EXPECT_EQ(items("F.BCON.DATA/SAVE"), std::vector<std::string>{kPackage}) << "a work or old folder is left";
    };
    testsupport::walkFaults(kind, name, walk);
  }
}

// A save over an earlier one lets the old folder go under a name of its
// own, removed after the save by a process of its own or by the next SAVE;
// one a stopped removal left is removed by the next SAVE, a package's
// removal (function R) included, and no other package's is touched.
TEST_F(Folders, TheOldFolderGoesAfterTheSaveWholeOrByTheNextSave) {
  programFile("PKG.BP", {"A.PROG"});
  set(pkgfield::kProgramBp, "PKG.BP");
  set(pkgfield::kSelectCmd, "WITH @ID LIKE A...");
  set(pkgfield::kDlDefine, "D1");
  const auto wholeSave = [&] {
    for (const char* activity : {"CONSOLIDATE", "PROGRAM", "BUILD.INDEX"}) EXPECT_EQ(save(activity), "") << activity;
  };
  const std::string index = std::string("BCON_") + kPackage;
  const std::vector<std::string> whole{index, index + ".DIGEST", "D1", "PKG.BP"};
  // The save area's entries other than the package folder.
  const auto others = [&] {
    std::vector<std::string> out = items("F.BCON.DATA/SAVE");
    std::erase(out, std::string(kPackage));
    return out;
  };
  const std::string oldPrefix = std::string(kPackage) + "~OLD.";
  put("F.BCON.DATA/SAVE/OTHER~OLD.1.1/ITEM", "another package's\n");

  wholeSave();
  wholeSave();
  nuv::save::waitForOldFolders();
  EXPECT_EQ(items(pkg()), whole);
  EXPECT_EQ(others(), std::vector<std::string>{"OTHER~OLD.1.1"});

  nuv::save::setOldFolderRemoval(nuv::save::OldFolderRemoval::ByNextSave);
  struct ResetRemoval {
    ~ResetRemoval() { nuv::save::setOldFolderRemoval(nuv::save::OldFolderRemoval::InBackground); }
  } reset;
  wholeSave();
  std::vector<std::string> left = others();
  ASSERT_EQ(left.size(), 2u);
  const std::string old = left[0] == "OTHER~OLD.1.1" ? left[1] : left[0];
  EXPECT_TRUE(old.starts_with(oldPrefix)) << old;
  EXPECT_EQ(items("F.BCON.DATA/SAVE/" + old), whole) << "the old folder, let go whole";
  EXPECT_EQ(items(pkg()), whole);
  for (const char* activity : {"CONSOLIDATE", "PROGRAM", "BUILD.INDEX"})
    for (const std::string& line : logOf(activity)) EXPECT_EQ(line.find("~"), std::string::npos) << line;

  // A removal stopped half way: the next SAVE finishes it.
  fs::remove_all(inRoot("F.BCON.DATA/SAVE/" + old + "/PKG.BP"));
  wholeSave();
  left = others();
  EXPECT_EQ(left.size(), 2u);
  EXPECT_EQ(std::count(left.begin(), left.end(), old), 0) << old;

  H().V_FUNCTION = mv::Var("R");
  EXPECT_EQ(save("CONSOLIDATE"), "");
  EXPECT_EQ(items("F.BCON.DATA/SAVE"), std::vector<std::string>{"OTHER~OLD.1.1"});
}

class Programs : public Folders {
 protected:
  void SetUp() override {
    Folders::SetUp();
    programFile("PKG.BP", {"A.PROG", "B.PROG", "$OBJ"});
    programFile("OTHER.BP", {"X"});
    savedList("PKG.DEV.BP", "B.PROG^$OBJ");
    savedList("A", "A.PROG");
    set(pkgfield::kDlDefine, "D1");
    ASSERT_EQ(save("CONSOLIDATE"), "");
  }
  // `answer`: the error the call answers (one the error step logged).
  std::vector<std::string> run(const std::string& files, const std::string& commands, const std::string& answer = "") {
    set(pkgfield::kProgramBp, files);
    set(pkgfield::kSelectCmd, commands);
    EXPECT_EQ(save("PROGRAM"), answer);
    return logOf("PROGRAM");
  }
};

TEST_F(Programs, LinesOfOneFileShareOneFolderRenewedOnce) {
  const auto log = run("PKG.BP]PKG.BP", "WITH @ID LIKE A...]SL-PKG.DEV.BP");
  EXPECT_EQ(items(work("PKG.BP")), (std::vector<std::string>{"$OBJ", "A.PROG", "B.PROG"}));
  EXPECT_TRUE(hasLine(log, "SELECT PKG.BP WITH @ID LIKE A..."));
  EXPECT_TRUE(hasLine(log, "1 RECORDS SELECTED FROM PKG.BP"));
  EXPECT_TRUE(hasLine(log, "PROCESSING SAVEDLIST - PKG.DEV.BP"));
  EXPECT_TRUE(hasLine(log, "2 RECORDS SELECTED FROM PKG.BP"));
  // The older COPY form ran for "$OBJ"; the log shows the newer text.
  EXPECT_TRUE(hasLine(log, std::string("COPY FROM PKG.BP TO ../F.BCON.DATA/SAVE/") + kPackage + "/PKG.BP $OBJ"));
  EXPECT_EQ(std::count(log.begin(), log.end(), "PKG.BP - SAVED"), 2);
  EXPECT_EQ(items(work()), (std::vector<std::string>{"D1", "PKG.BP"}));
}

// The items of a line go by one command each form, but the log reads as if
// each had gone by its own: its command line, then what its COPY printed.
TEST_F(Programs, EachItemsCopyLineIsFollowedByItsOwnOutcome) {
  savedList("MIX", "A.PROG^NOPE^$OBJ^$GONE");
  const std::string to = std::string("COPY FROM PKG.BP TO ../F.BCON.DATA/SAVE/") + kPackage + "/PKG.BP ";
  auto log = run("PKG.BP", "SL-MIX");
  long at = indexOf(log, "4 RECORDS SELECTED FROM PKG.BP");
  ASSERT_GE(at, 0);
  EXPECT_EQ(std::vector<std::string>(log.begin() + at + 1, log.end()),
            (std::vector<std::string>{to + "A.PROG", "1 records copied",                              //
                                      to + "NOPE", "\"NOPE\" not found in PKG.BP", "0 records copied",  //
                                      to + "$OBJ", "1 records copied",                                //
                                      to + "$GONE", "\"$GONE\" not found in PKG.BP", "0 records copied",
                                      "PKG.BP - SAVED"}));
  // A command refused as a whole: each item shows the refusal its own would have met.
  log = run("NONE.BP", "SL-MIX", "UNABLE TO OPEN NONE.BP");
  at = indexOf(log, "4 RECORDS SELECTED FROM NONE.BP");
  ASSERT_GE(at, 0);
  const std::string none = std::string("COPY FROM NONE.BP TO ../F.BCON.DATA/SAVE/") + kPackage + "/NONE.BP ";
  ASSERT_GT(log.size(), static_cast<std::size_t>(at + 3));
  EXPECT_EQ(log[at + 1], none + "A.PROG");
  EXPECT_EQ(log[at + 2].rfind("COPY: ", 0), 0u) << log[at + 2];
  EXPECT_EQ(log[at + 3], none + "NOPE");
}

TEST_F(Programs, SelectionsAndSavedListsAsTheLinesWriteThem) {
  struct Case {
    const char* files;
    const char* commands;
    std::vector<std::string> copied;  // items of PKG.BP's folder; {} = no folder
    const char* line;                 // a line the log holds
  } cases[] = {
      {"PKG.BP", "WITH @ID\\LIKE B...", {"B.PROG"}, "SELECT PKG.BP WITH @ID LIKE B..."},
      {"PKG.BP", "SL-A-B", {"A.PROG"}, "PROCESSING SAVEDLIST - A"},
      {"PKG.BP", "SL-GONE", {}, "GONE - RECORD NOT FOUND IN &SAVEDLISTS&"},
      {"PKG.BP", "WITH @ID LIKE Z...", {}, "NO RECORDS SELECTED"},
      {"PKG.BP", "", {"$OBJ", "A.PROG", "B.PROG"}, "3 RECORDS SELECTED FROM PKG.BP"},
      // The first line of the file selects nothing: the second still gets a folder.
      {"PKG.BP]PKG.BP", "SL-GONE]SL-A", {"A.PROG"}, "PKG.BP - SAVED"},
      // A line without a file is passed over; the package folder stays.
      {"]OTHER.BP", "SL-A]", {}, "PROGRAM.BP - NOT SUPPLIED"},
  };
  for (const Case& c : cases) {
    fs::remove_all(inRoot(work("PKG.BP")));
    const auto log = run(c.files, c.commands);
    EXPECT_TRUE(hasLine(log, c.line)) << c.commands;
    if (c.copied.empty()) EXPECT_FALSE(fs::exists(inRoot(work("PKG.BP")))) << c.commands;
    else EXPECT_EQ(items(work("PKG.BP")), c.copied) << c.commands;
    EXPECT_TRUE(fs::exists(inRoot(work("D1")))) << c.commands;
  }
  EXPECT_EQ(items(work("OTHER.BP")), (std::vector<std::string>{"X"}));
}

TEST_F(Programs, TheOsKindIsRecordedOnlyWhenThereAreLines) {
  set(pkgfield::kProgramOs, "NT");
  run("", "");
  EXPECT_EQ(field(pkgfield::kProgramOs), "NT");
  EXPECT_TRUE(hasLine(logOf("PROGRAM"), "NO PROGRAMS TO BE SAVED"));
  run("PKG.BP", "SL-A");
  EXPECT_EQ(field(pkgfield::kProgramOs), "UNIX");
}

TEST_F(Programs, AFileThatDoesNotOpenIsFatalOnlyOnTheMainRoad) {
  run("NONE.BP]PKG.BP", "]SL-A", "UNABLE TO OPEN NONE.BP");
  const auto log = logOf("PROGRAM");
  EXPECT_TRUE(hasLine(log, "** UNABLE TO OPEN NONE.BP **"));
  EXPECT_TRUE(hasLine(log, "PKG.BP - SAVED"));
  H().V_FUNCTION = mv::Var("V");
  C().NUV_BCON_SAVE_ACTIVITY = mv::Var("PROGRAM");
  EXPECT_THROW(call("BUILD.CONTROL.SAVE"), mv::Unwind);
  EXPECT_EQ(H().TEXT.str(), "UNABLE TO OPEN NONE.BP");
}

}  // namespace
}  // namespace savetest
