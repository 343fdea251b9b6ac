// REL.PROGRAM in the release frame: the rows of the package walked one by
// one, their items copied out of the package folder, saved lists installed,
// and the program release and the sign-off watched (their own tests cover
// the real routines).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fault_walk.h"
#include "host/session.h"
#include "mv/files.h"
#include "mv/io.h"
#include "release_fixture.h"
#include "routine_override.h"

using mv::Var;
using namespace releasetest;

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr char kAdvice[] = "NEED TO SIGN OUT AND SIGN IN AGAIN, AFTER PROGRAM RELEASE";

// What one call of the program release was handed.
struct Handed {
  std::string bp, list, results;
};

class ProgramCopy : public ReleaseTest {
 protected:
  void SetUp() override {
    ReleaseTest::SetUp();
    C().NUV_BCON_REL_PGM_LIST = Var("");
    ASSERT_TRUE(mv::createDirectoryFile("REL.BP").ok());
    ASSERT_TRUE(mv::createDirectoryFile("DEV.BP").ok());
  }

  // Each row of a table starts from an empty release record and no stage failed.
  void freshRelease() {
    write("F.BUILD.CONTROL", "PKG1", Var(""));
    record("");
    set(pkgfield::kAction, "RELEASE");
    nuv::package::aStageFailed() = false;
  }

  // An item of the package folder's `folder` (a program folder or SAVEDLISTS).
  void packaged(const std::string& folder, const std::string& id, const std::string& text = "source") {
    const fs::path dir = acct("../F.BCON.DATA/RELEASE/PKG1") / folder;
    fs::create_directories(dir);
    std::ofstream(dir / id, std::ios::binary) << text;
  }
  static std::string itemOf(const std::string& file, const std::string& id) {
    mv::File f;
    Var rec;
    if (!mv::openFile(file, f).ok() || !f.read(Var(id), rec).ok()) return "<none>";
    return readable(rec);
  }
  // The lines without the output of the commands, which the runtime words.
  Lines commandLines() {
    Lines out;
    for (const std::string& l : withoutTimes(lines("REL.PROGRAM")))
      if (l == "<time>" || l.rfind("COPY FROM", 0) == 0 || l.find("PROGRAMS") != std::string::npos ||
          l.find("RELEASE") != std::string::npos || l.rfind("***", 0) == 0)
        out.push_back(l);
    return out;
  }

  std::vector<Handed> handed;
  testsupport::RoutineOverride pgmRelease_{"BCON.PGM.RELEASE",
                                           [this](Var** a, int) {
                                             handed.push_back({a[0]->str(), readable(C().NUV_BCON_REL_PGM_LIST),
                                                               readable(*a[2])});
                                             a[1]->replace(-1, Var("PROGRAM RELEASE LINE"));
                                             a[2]->replace(-1, Var("REPORT LINE"));
                                             answer(handed.size());
                                           },
                                           3};
  // What the stand-in answers at its n-th call (from 1): nothing undone.
  std::function<void(std::size_t)> answer = [](std::size_t) { nuv::release::RoutineAnswer::give({}); };
  // The sign-off as the operator meets it: the question and the text the
  // sign-off is given, with the run's log as it stands by then.
  Lines asked, signedOff;
  testsupport::RoutineOverride ove_{"OVE",
                                    [this](Var**, int) {
                                      asked.push_back(H().TEXT.str());
                                      H().TEXT = Var("N");
                                    },
                                    0};
  testsupport::RoutineOverride signOff_{"SIGN.OFF",
                                        [this](Var**, int) {
                                          signedOff.push_back(H().TEXT.str() + " | " +
                                                              storedField(pkgfield::kRelStage));
                                        },
                                        0};
};

TEST_F(ProgramCopy, RowsAreCopiedIntoTheirReleaseFileAndHandedToTheProgramRelease) {
  const std::string from = "../F.BCON.DATA/RELEASE/PKG1/DEV.BP";
  struct Case {
    const char* name;
    const char* programBp;
    const char* releaseBp;
    std::vector<const char*> items;  // in the DEV.BP folder of the package
    Lines lines;                     // without the commands' output
    std::vector<Handed> handed;
  } cases[] = {
      {"no program row", "", "", {}, {"<time>", "NO PROGRAMS TO BE RELEASED"}, {}},
      {"release file given",
       "DEV.BP",
       "REL.BP",
       {"A", "B", "I_C"},
       {"<time>", "RELEASING PROGRAMS FROM " + from + " TO REL.BP", "COPY FROM " + from + " TO REL.BP A OVERWRITING",
        "COPY FROM " + from + " TO REL.BP B OVERWRITING", "COPY FROM " + from + " TO REL.BP I_C OVERWRITING",
        "3 PROGRAMS (Including INSERTs), marked for Release", "PROGRAM RELEASE LINE"},
       {{"REL.BP", "A^B^I_C", "FOR REL.BP"}}},
      {"no release file: the program file itself",
       "DEV.BP",
       "",
       {"A"},
       {"<time>", "RELEASING PROGRAMS FROM " + from + " TO DEV.BP", "COPY FROM " + from + " TO DEV.BP A OVERWRITING",
        "1 PROGRAMS (Including INSERTs), marked for Release", "PROGRAM RELEASE LINE"},
       {{"DEV.BP", "A", "FOR DEV.BP"}}},
      {"no program folder",
       "DEV.BP",
       "REL.BP",
       {},
       {"<time>", "NO PROGRAMS IN " + from + " TO BE RELEASED", "NO PROGRAMS TO BE RELEASED TO REL.BP"},
       {}},
      {"neither file named", "]DEV.BP", "", {}, {"<time>", "RELEASE.BP - NOT SUPPLIED",
        "NO PROGRAMS IN " + from + " TO BE RELEASED", "NO PROGRAMS TO BE RELEASED TO DEV.BP"}, {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(acct("../F.BCON.DATA/RELEASE/PKG1"));
    fs::create_directories(acct("../F.BCON.DATA/RELEASE/PKG1"));
    for (const char* id : c.items) packaged("DEV.BP", id, std::string("source of ") + id);
    set(pkgfield::kProgramBp, c.programBp);
    set(pkgfield::kReleaseBp, c.releaseBp);
    set(pkgfield::kActivity, "");
    set(pkgfield::kProcessInfo, "");
    set(pkgfield::kRelStage, "");
    handed.clear();
    ASSERT_TRUE(release("REL.PROGRAM")) << c.name;
    EXPECT_EQ(commandLines(), c.lines) << c.name;
    ASSERT_EQ(handed.size(), c.handed.size()) << c.name;
    for (std::size_t i = 0; i < handed.size(); ++i) {
      EXPECT_EQ(handed[i].bp, c.handed[i].bp) << c.name;
      EXPECT_EQ(handed[i].list, c.handed[i].list) << c.name;
      EXPECT_EQ(handed[i].results, c.handed[i].results) << c.name;
    }
    const std::string target = c.releaseBp[0] ? c.releaseBp : "DEV.BP";
    for (const char* id : c.items) EXPECT_EQ(itemOf(target, id), std::string("source of ") + id) << c.name;
    EXPECT_EQ(storedField(pkgfield::kRelStage), "REL.PROGRAM") << c.name;
  }
  // Only the rows with items signed the operator off, each once.
  EXPECT_EQ(asked, (Lines{kAdvice, kAdvice}));
  EXPECT_EQ(signedOff.size(), 2u);
}

// Every open, write, sync, close and rename of a program release made to
// fail in turn: a run that reports success has replaced every program, and
// one that fails leaves each program old or new, whole, and hands none on
// unreplaced; the next run releases them all.
TEST_F(ProgramCopy, AFailedCopyWriteEndsTheRunUnstagedAndReleasesNothingStale) {
  using mv::io::Call;
  const std::vector<const char*> ids{"A", "B", "C"};
  for (const char* id : ids) packaged("DEV.BP", id, std::string("new ") + id);
  // Saved before each run, outside the calls walked, so that each run
  // checks the folder afresh and makes the same calls.
  digestThePackage = false;
  set(pkgfield::kProgramBp, "DEV.BP");
  set(pkgfield::kReleaseBp, "REL.BP");
  const auto reset = [&] {
    ASSERT_TRUE(pkgdigest::writePackageDigest(acct("../F.BCON.DATA/RELEASE/PKG1").string(), "PKG1").ok());
    set(pkgfield::kProcessErr, "");
    mv::File bp;
    ASSERT_TRUE(mv::openFile("REL.BP", bp).ok());
    for (const char* id : ids) ASSERT_TRUE(bp.write(Var(id), Var(std::string("old ") + id)).ok());
    set(pkgfield::kRelStage, "");
    handed.clear();
  };
  const auto programs = [&] {
    std::string all;
    for (const char* id : ids) all += itemOf("REL.BP", id) + ";";
    return all;
  };
  for (const auto& [kind, name] : testsupport::writeCallKinds()) {
    bool ok = false;
    testsupport::FaultWalk walk;
    walk.prepare = reset;
    walk.run = [&] { ok = release("REL.PROGRAM"); };
    walk.counted = [&, kind = kind](long calls) {
      ASSERT_TRUE(ok);
      ASSERT_EQ(programs(), "new A;new B;new C;");
      if (kind == Call::Write) {
        EXPECT_GE(calls, 3);
      }
    };
    walk.check = [&](long) {
      // A row that could not be read is a line of the outcome: the run goes
      // on, and answers a refusal naming the row.
      if (ok && storedField(pkgfield::kProcessErr).find("NOT RELEASED") == std::string::npos) {
        EXPECT_EQ(programs(), "new A;new B;new C;") << "a run reported as a success left a program unreplaced";
      } else {
        for (const char* id : ids) {
          const std::string now = itemOf("REL.BP", id);
          EXPECT_TRUE(now == std::string("old ") + id || now == std::string("new ") + id) << now;
        }
        EXPECT_TRUE(handed.empty()) << "programs handed on after a failed copy";
        EXPECT_EQ(storedField(pkgfield::kRelStage), "");
      }
      handed.clear();
      EXPECT_TRUE(release("REL.PROGRAM"));
      EXPECT_EQ(programs(), "new A;new B;new C;");
      ASSERT_EQ(handed.size(), 1u);
    };
    testsupport::walkFaults(kind, name, walk);
  }
}

// A release file that does not open is named after the copy; nothing was
// copied into it, so nothing is compiled and the activity is a refusal.
TEST_F(ProgramCopy, CommandOutputFollowsEachCopyAndAReleaseFileThatDoesNotOpenIsRefused) {
  packaged("DEV.BP", "A");
  set(pkgfield::kProgramBp, "DEV.BP");
  set(pkgfield::kReleaseBp, "NO.SUCH.BP");
  ASSERT_TRUE(release("REL.PROGRAM"));
  const Lines all = withoutTimes(lines("REL.PROGRAM"));
  const auto copy = std::find(all.begin(), all.end(),
                              "COPY FROM ../F.BCON.DATA/RELEASE/PKG1/DEV.BP TO NO.SUCH.BP A OVERWRITING");
  ASSERT_NE(copy, all.end());
  ASSERT_NE(copy + 1, all.end());
  EXPECT_NE((copy + 1)->find("NO.SUCH.BP"), std::string::npos) << *(copy + 1);
  EXPECT_TRUE(handed.empty());
  EXPECT_NE(storedField(pkgfield::kProcessErr).find("NO.SUCH.BP - NOT OPENED, NOTHING COPIED INTO IT"),
            std::string::npos)
      << storedField(pkgfield::kProcessErr);
  EXPECT_EQ(storedField(pkgfield::kRelStage), "");
}

// What the copy cannot carry is named and refuses the activity: a saved
// list refused or absent, a program file whose name is refused, an item no
// command can carry.
TEST_F(ProgramCopy, WhatCannotBeCopiedIsARefusalNamingIt) {
  struct Case {
    const char* name;
    const char* programBp;
    const char* selectCmd;
    const char* item;
    std::string line;
  } cases[] = {
      {"saved list refused", "DEV.BP", "SL-A/B-X", "P1", "SAVED LIST A/B - NAME REFUSED, NOT COPIED"},
      {"saved list absent", "DEV.BP", "SL-NONE-X", "P1",
       "SAVED LIST ../F.BCON.DATA/RELEASE/PKG1/SAVEDLISTS/NONE - NOT FOUND, NOT COPIED"},
      {"program file refused", "../DEV.BP", "", "P1", "../DEV.BP - PROGRAM FILE NAME REFUSED, NOTHING SELECTED"},
      {"an item no command can carry", "DEV.BP", "", "P'1",
       "../F.BCON.DATA/RELEASE/PKG1/DEV.BP P?1 - NO COMMAND CAN CARRY ITS NAME, NOT COPIED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshRelease();
    packaged("DEV.BP", c.item);
    set(pkgfield::kProgramBp, c.programBp);
    set(pkgfield::kSelectCmd, c.selectCmd);
    set(pkgfield::kReleaseBp, "REL.BP");
    ASSERT_TRUE(release("REL.PROGRAM"));
    EXPECT_NE(storedField(pkgfield::kProcessErr).find(c.line), std::string::npos) << storedField(pkgfield::kProcessErr);
    EXPECT_EQ(storedField(pkgfield::kRelStage), "");
  }
}

// Saved lists and object items arrive byte for byte, logged as every copy.
TEST_F(ProgramCopy, SavedListsAndDollarItemsArriveByteForByte) {
  const std::string object = std::string("\x7f" "ELF\x01\x00\xfe\xff", 8);  // bytes, marks included
  packaged("DEV.BP", "$OBJ", object);
  packaged("SAVEDLISTS", "A", "X\nY");
  packaged("SAVEDLISTS", "$L", "Z");
  set(pkgfield::kProgramBp, "DEV.BP]DEV.BP");
  set(pkgfield::kSelectCmd, "SL-A-B]SL-$L-C");
  set(pkgfield::kReleaseBp, "REL.BP]REL.BP");
  ASSERT_TRUE(release("REL.PROGRAM"));
  const std::string from = "../F.BCON.DATA/RELEASE/PKG1";
  const Lines logged = commandLines();
  for (const std::string& line :
       {"COPY FROM " + from + "/SAVEDLISTS TO &SAVEDLISTS& A OVERWRITING",
        "COPY FROM " + from + "/SAVEDLISTS TO &SAVEDLISTS& $L OVERWRITING",
        "COPY FROM " + from + "/DEV.BP TO REL.BP $OBJ OVERWRITING"})
    EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << line;
  EXPECT_EQ(itemOf("&SAVEDLISTS&", "A"), "X^Y");
  EXPECT_EQ(itemOf("&SAVEDLISTS&", "$L"), "Z");
  mv::File bp;
  std::string bytes;
  ASSERT_TRUE(mv::openFile("REL.BP", bp).ok());
  ASSERT_TRUE(bp.readBytes(Var("$OBJ"), bytes).ok());
  EXPECT_EQ(bytes, object);
}

// The program folder, SAVEDLISTS and their items are read only as plain
// files of one name, never through a link: whatever else stands there is
// named, nothing of the row reaches the release file, nothing is handed
// on, and the run ends unstaged so that the next one copies again.
TEST_F(ProgramCopy, WhatIsNoPlainFileOrFolderIsNamedAndNothingOfTheRowIsCopied) {
  const fs::path package = acct("../F.BCON.DATA/RELEASE/PKG1");
  const fs::path elsewhere = acct("../elsewhere");
  const std::string from = "../F.BCON.DATA/RELEASE/PKG1";
  struct Case {
    const char* name;
    std::function<void()> make;  // after DEV.BP holds A and SAVEDLISTS holds L
    std::string named;           // the line naming what was not copied
    std::string undone;          // its line in PROCESS.ERR
  } cases[] = {
      {"the program folder a link",
       [&] {
         fs::remove_all(package / "DEV.BP");
         fs::create_directory_symlink(elsewhere, package / "DEV.BP");
       },
       "*** " + from + "/DEV.BP - IS NO PLAIN FOLDER - NOT SELECTED ***",
       "DEV.BP - PROGRAMS NOT RELEASED: " + from + "/DEV.BP - IS NO PLAIN FOLDER"},
      {"an item a link", [&] { fs::create_symlink(elsewhere / "LOOT", package / "DEV.BP" / "B"); },
       "*** " + from + "/DEV.BP/B - IS NO PLAIN FILE - NOT SELECTED ***",
       "DEV.BP - PROGRAMS NOT RELEASED: " + from + "/DEV.BP/B - IS NO PLAIN FILE"},
      {"an item a hard link", [&] { fs::create_hard_link(elsewhere / "LOOT", package / "DEV.BP" / "B"); },
       "*** " + from + "/DEV.BP/B - IS NO PLAIN FILE - NOT SELECTED ***",
       "DEV.BP - PROGRAMS NOT RELEASED: " + from + "/DEV.BP/B - IS NO PLAIN FILE"},
      {"an item a folder", [&] { fs::create_directory(package / "DEV.BP" / "B"); },
       "*** " + from + "/DEV.BP/B - IS NO PLAIN FILE - NOT SELECTED ***",
       "DEV.BP - PROGRAMS NOT RELEASED: " + from + "/DEV.BP/B - IS NO PLAIN FILE"},
      {"SAVEDLISTS a link",
       [&] {
         fs::remove_all(package / "SAVEDLISTS");
         fs::create_directory_symlink(elsewhere, package / "SAVEDLISTS");
       },
       "*** " + from + "/SAVEDLISTS - IS NO PLAIN FOLDER - NOT COPIED ***",
       "SAVED LIST L - NOT COPIED: " + from + "/SAVEDLISTS - IS NO PLAIN FOLDER"},
      {"the saved list a link",
       [&] {
         fs::remove(package / "SAVEDLISTS" / "L");
         fs::create_symlink(elsewhere / "L", package / "SAVEDLISTS" / "L");
       },
       "*** " + from + "/SAVEDLISTS/L - IS NO PLAIN FILE - NOT COPIED ***",
       "SAVED LIST L - NOT COPIED: " + from + "/SAVEDLISTS/L - IS NO PLAIN FILE"},
  };
  for (const Case& c : cases) {
    fs::remove_all(package);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "A") << "secret A";
    std::ofstream(elsewhere / "LOOT") << "secret";
    std::ofstream(elsewhere / "L") << "SECRET.LIST";
    packaged("DEV.BP", "A", "new A");
    packaged("SAVEDLISTS", "L", "A");
    mv::File bp, lists;
    ASSERT_TRUE(mv::openFile("REL.BP", bp).ok());
    ASSERT_TRUE(bp.write(Var("A"), Var("old A")).ok());
    ASSERT_TRUE(bp.remove(Var("B")).ok());
    ASSERT_TRUE(mv::openFile("&SAVEDLISTS&", lists).ok());
    ASSERT_TRUE(lists.remove(Var("L")).ok());
    set(pkgfield::kProgramBp, "DEV.BP");
    set(pkgfield::kReleaseBp, "REL.BP");
    set(pkgfield::kSelectCmd, "SL-L-X");
    set(pkgfield::kActivity, "");
    set(pkgfield::kProcessInfo, "");
    set(pkgfield::kRelStage, "");
    // The verification's first activity checks the folder as saved; the
    // entry is changed after that check, before the copy reads it.
    digestThePackage = true;
    ASSERT_TRUE(release("REL.FILES.TO.CREATE")) << c.name;
    digestThePackage = false;
    c.make();
    set(pkgfield::kRelStage, "");
    handed.clear();
    EXPECT_TRUE(release("REL.PROGRAM")) << c.name;
    const Lines logged = withoutTimes(lines("REL.PROGRAM"));
    EXPECT_NE(std::find(logged.begin(), logged.end(), c.named), logged.end()) << c.name << ": " << c.named;
    EXPECT_NE(storedField(pkgfield::kProcessErr).find(c.undone), std::string::npos)
        << c.name << ": " << storedField(pkgfield::kProcessErr);
    EXPECT_EQ(itemOf("REL.BP", "A"), "old A") << c.name;
    EXPECT_EQ(itemOf("REL.BP", "B"), "<none>") << c.name;
    EXPECT_NE(itemOf("&SAVEDLISTS&", "L"), "SECRET.LIST") << c.name;
    EXPECT_TRUE(handed.empty()) << c.name;
    EXPECT_EQ(storedField(pkgfield::kRelStage), "") << c.name;
  }
}

// One package folder named by two rows is released twice; the second call
// sees the first one's report, and the operator is signed off once, after
// the frame has listed the activity as run.
TEST_F(ProgramCopy, TwoRowsGiveTwoReleasesAndOneSignOffAfterTheLog) {
  packaged("DEV.BP", "A");
  set(pkgfield::kProgramBp, "DEV.BP]DEV.BP");
  set(pkgfield::kReleaseBp, "REL.BP]REL.BP");
  ASSERT_TRUE(release("REL.PROGRAM"));
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0].results, "FOR REL.BP");
  EXPECT_EQ(handed[1].results, "FOR REL.BP^REPORT LINE^FOR REL.BP");
  EXPECT_EQ(asked, Lines{kAdvice});
  EXPECT_EQ(signedOff, Lines{std::string(kAdvice) + " | REL.PROGRAM"});
}

// The program release's answer reaches the activity whatever a later call
// of it answers, and a call that answers nothing is never taken for one
// that left nothing undone.
TEST_F(ProgramCopy, EachAnswerOfTheProgramReleaseReachesTheActivity) {
  struct Case {
    const char* name;
    std::function<void(std::size_t)> answer;
    std::string errors;  // PROCESS.ERR
  } cases[] = {
      {"the first of two calls refused, the second not",
       [](std::size_t call) {
         nuv::release::StageOutcome out;
         if (call == 1) out.leave("REL.BP - UNABLE TO ASSIGN LIB TO VRKDEV_LIB", "REL.BP - NOT COMPLETED");
         nuv::release::RoutineAnswer::give(std::move(out));
       },
       "REL.BP - UNABLE TO ASSIGN LIB TO VRKDEV_LIB"},
      {"no answer at all, each call", [](std::size_t) {},
       "BCON.PGM.RELEASE GAVE NO ANSWER: WHAT IT DID IS NOT KNOWN]BCON.PGM.RELEASE GAVE NO ANSWER: WHAT IT DID IS NOT "
       "KNOWN"},
  };
  packaged("DEV.BP", "A");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshRelease();
    set(pkgfield::kProgramBp, "DEV.BP]DEV.BP");
    set(pkgfield::kReleaseBp, "REL.BP]REL.BP");
    handed.clear();
    answer = c.answer;
    ASSERT_TRUE(release("REL.PROGRAM"));
    EXPECT_EQ(handed.size(), 2u);
    EXPECT_EQ(storedField(pkgfield::kProcessErr), c.errors);
    EXPECT_EQ(storedField(pkgfield::kRelStage), "");
    EXPECT_TRUE(nuv::package::aStageFailed());
  }
}

TEST_F(ProgramCopy, TheRealSignOffEndsTheRunWithTheAdvice) {
  packaged("DEV.BP", "A");
  set(pkgfield::kProgramBp, "DEV.BP");
  set(pkgfield::kReleaseBp, "REL.BP");
  C().NUV_BCON_REL_ACTIVITY = Var("REL.PROGRAM");
  ASSERT_TRUE(pkgdigest::writePackageDigest(acct("../F.BCON.DATA/RELEASE/PKG1").string(), "PKG1").ok());
  testsupport::RoutineOverride realSignOff{"SIGN.OFF", [](Var**, int) { host::signOff(); }, 0};
  try {
    call("BUILD.CONTROL.RELEASE");
    FAIL() << "not signed off";
  } catch (const mv::Unwind& u) {
    EXPECT_EQ(u.kind(), mv::UnwindKind::SignOff);
    EXPECT_EQ(u.text(), kAdvice);
  }
  EXPECT_EQ(storedField(pkgfield::kRelStage), "REL.PROGRAM");
}

// A run that logs nothing (function "B") could not skip the program release
// on a restart, so it goes on without signing off.
TEST_F(ProgramCopy, AnUnloggedRunIsNotSignedOff) {
  packaged("DEV.BP", "A");
  set(pkgfield::kProgramBp, "DEV.BP");
  set(pkgfield::kReleaseBp, "REL.BP");
  C().NUV_BCON_UPDATE_PROCESS_INFO = Var(0);
  ASSERT_TRUE(release("REL.PROGRAM"));
  EXPECT_EQ(handed.size(), 1u);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(signedOff.empty());
  EXPECT_EQ(itemOf("REL.BP", "A"), "source");
}

// Names from the package folder are handed to COPY as one item each: a
// blank cannot split an id into two, and a name no quoting can carry is
// refused and not released.
TEST_F(ProgramCopy, ItemNamesAreCopiedAsOneItemOrRefused) {
  packaged("DEV.BP", "A B", "spaced");
  packaged("DEV.BP", "Q\"X", "quoted");
  for (const char* id : {"A", "B"}) {
    mv::File bp;
    ASSERT_TRUE(mv::openFile("REL.BP", bp).ok());
    ASSERT_TRUE(bp.write(Var(id), Var(std::string("kept ") + id)).ok());
  }
  set(pkgfield::kProgramBp, "DEV.BP");
  set(pkgfield::kReleaseBp, "REL.BP");
  ASSERT_TRUE(release("REL.PROGRAM"));
  EXPECT_EQ(itemOf("REL.BP", "A B"), "spaced");
  EXPECT_EQ(itemOf("REL.BP", "A"), "kept A");
  EXPECT_EQ(itemOf("REL.BP", "B"), "kept B");
  EXPECT_EQ(itemOf("REL.BP", "Q\"X"), "<none>");
  const Lines logged = commandLines();
  EXPECT_NE(std::find(logged.begin(), logged.end(), "*** Q?X - NAME REFUSED, NOT COPIED ***"), logged.end());
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].list, "A B");
}

// A package folder the placing refuses (a link stands in its place) is
// refused by the package's check before any row is read: nothing is handed
// on, and the activity is not listed, so the next verification runs it
// again.
TEST_F(ProgramCopy, ARefusedPackagePlaceReleasesNoRow) {
  packaged("DEV.BP", "A");
  packaged("SAVEDLISTS", "L", "A");
  const fs::path package = acct("../F.BCON.DATA/RELEASE/PKG1");
  const fs::path moved = acct("../elsewhere.pkg");
  ASSERT_TRUE(pkgdigest::writePackageDigest(package.string(), "PKG1").ok());
  fs::rename(package, moved);
  fs::create_directory_symlink(moved, package);
  set(pkgfield::kProgramBp, "DEV.BP");
  set(pkgfield::kReleaseBp, "REL.BP");
  set(pkgfield::kSelectCmd, "SL-L");
  EXPECT_FALSE(release("REL.PROGRAM"));
  EXPECT_TRUE(handed.empty());
  const std::string errors = storedField(pkgfield::kProcessErr);
  EXPECT_EQ(errors.rfind("PACKAGE FOLDER ../F.BCON.DATA/RELEASE/PKG1 REFUSED: ", 0), 0u) << errors;
  EXPECT_EQ(storedField(pkgfield::kRelStage), "");
  EXPECT_EQ(itemOf("REL.BP", "A"), "<none>");
}

}  // namespace
