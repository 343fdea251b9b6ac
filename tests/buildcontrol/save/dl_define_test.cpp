// SAVE.DL.DEFINE: definitions checked and saved as packs, a failing one
// reported (or asked about), the package's context back afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "context_probe.h"
#include "fault_walk.h"
#include "host/context_guard.h"
#include "host/data_library.h"
#include "routine_override.h"
#include "mv/io.h"
#include "mv/unwind.h"
#include "save_fixture.h"

namespace savetest {
namespace {

class DlDefine : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    programFile("MY.BP", {"PROG"});
    write("F.CUSTOMER", "C1", marks("ONE"));
    write("F.DL.DEFINE", "D1", marks("FIRST^^^^^^^^MY.BP^PROG"));
    write("F.DL.DEFINE", "D2", marks("SECOND^^^^^^^^CUSTOMER]MY.BP^C1]MISSING"));
    write("F.DL.DEFINE", "D3", marks("THIRD^^^^^^^^CUSTOMER^C1"));
    set(pkgfield::kDlDefine, "D1]D2]D3");
  }
  bool packSaved(const std::string& id) { return fs::exists(inRoot("F.DL.DATA/" + id + "/!DL.DEFINE")); }
};

TEST_F(DlDefine, UnderTheTransactionServerAFailingDefinitionIsLoggedAndTheRestSaved) {
  H().ZEHACTIVE = mv::Var(1);
  H().E = mv::Var("BEFORE");
  EXPECT_EQ(save("SAVE.DL.DEFINE"), "");
  EXPECT_TRUE(packSaved("D1"));
  EXPECT_FALSE(packSaved("D2"));
  EXPECT_TRUE(packSaved("D3"));
  const auto log = logOf("SAVE.DL.DEFINE");
  EXPECT_EQ(log.at(1), "3 DL.DEFINES LOADED FOR SAVING");
  EXPECT_TRUE(hasLine(log, "../F.DL.DATA/D1 - REFRESHED BEFORE BEING SAVED"));
  EXPECT_TRUE(hasLine(log, "D1 - SAVED FROM GB0010001"));
  EXPECT_TRUE(hasLine(log, "** MISSING - RECORD MISSING FROM MY.BP **"));
  EXPECT_TRUE(hasLine(log, "D2 - ** NOT SAVED ** "));
  EXPECT_TRUE(hasLine(log, "D3 - SAVED FROM GB0010001"));
  // The definition left out is in PROCESS.ERR with its check's text, and
  // the activity's lines stay.
  EXPECT_EQ(field(pkgfield::kProcessErr), "D2 - NOT SAVED: MISSING - RECORD MISSING FROM MY.BP");
  // Nothing was written under a definition's id, and the context is back.
  EXPECT_FALSE(exists("F.BUILD.CONTROL", "D2"));
  EXPECT_EQ(H().ID_NEW.str(), kPackage);
  EXPECT_EQ(H().APPLICATION.str(), "BUILD.CONTROL");
  EXPECT_EQ(H().V_FUNCTION.str(), "B");
  EXPECT_EQ(H().E.str(), "BEFORE");
  EXPECT_EQ(field(pkgfield::kDesc), "A PACKAGE");
  EXPECT_EQ(H().F(pkgfield::kDlDefine).str(), "XX<DL.DEFINE");
}

// Every open, write, sync, close and rename of the pack writes made to fail
// in turn: a pack logged as saved is whole, and one that is not is logged as
// not saved and is whole or absent, never a part of its records. An open,
// close or rename may be the letting go or the refresh's removal of the last
// save's pack, whose outcome nobody looks at: the folder is emptied in place
// and the pack then written whole.
TEST_F(DlDefine, AFailedPackWriteIsReportedAndLeavesNoPartOfThePack) {
  using mv::io::Call;
  H().ZEHACTIVE = mv::Var(1);
  const std::vector<std::string> ids{"D1", "D3"};
  const auto run = [&] {
    set(pkgfield::kDlDefine, "D1]D3");
    EXPECT_EQ(save("SAVE.DL.DEFINE"), "");
  };
  std::map<std::string, std::vector<std::string>> whole;
  run();
  for (const std::string& id : ids) whole[id] = items("F.DL.DATA/" + id);
  ASSERT_EQ(whole["D1"].size(), 3u);  // the record, the definition and the manifest
  for (const auto& [kind, name] : testsupport::writeCallKinds()) {
    testsupport::FaultWalk walk;
    walk.run = run;
    walk.counted = [kind = kind](long calls) {
      if (kind == Call::Write) {
        EXPECT_GE(calls, 6);
      }
    };
    walk.prepare = run;  // both packs there before each run
    walk.check = [&, kind = kind](long) {
      const auto log = logOf("SAVE.DL.DEFINE");
      long notSaved = 0;
      for (const std::string& id : ids) {
        const auto now = items("F.DL.DATA/" + id);
        if (hasLine(log, id + " - SAVED FROM GB0010001")) {
          EXPECT_EQ(now, whole[id]) << id;
        } else {
          ++notSaved;
          EXPECT_TRUE(now.empty() || now == whole[id]) << id << ": " << testing::PrintToString(now);
        }
      }
      if (kind == Call::Open || kind == Call::Close || kind == Call::Rename) {
        EXPECT_LE(notSaved, 1);
      } else {
        EXPECT_EQ(notSaved, 1) << "a failed pack write reported as saved";
      }
    };
    testsupport::walkFaults(kind, name, walk);
  }
}

TEST_F(DlDefine, AtATerminalTheOperatorDecidesWhetherToGoOn) {
  struct Case {
    const char* answer;
    bool goesOn;
  } cases[] = {{"Y", true}, {"YES", true}, {"y", false}, {"NO", false}};
  for (const Case& c : cases) {
    fs::remove_all(inRoot("F.DL.DATA/D3"));
    set(pkgfield::kDlDefine, "D1]D2]D3");
    terminal_->answers({c.answer});
    if (c.goesOn) {
      EXPECT_EQ(save("SAVE.DL.DEFINE"), "") << c.answer;
      EXPECT_TRUE(packSaved("D3")) << c.answer;
      EXPECT_TRUE(hasLine(logOf("SAVE.DL.DEFINE"), "D2 - ** NOT SAVED ** MISSING - RECORD MISSING FROM MY.BP"));
    } else {
      C().NUV_BCON_SAVE_ACTIVITY = mv::Var("SAVE.DL.DEFINE");
      EXPECT_THROW(call("BUILD.CONTROL.SAVE"), mv::Unwind) << c.answer;
      EXPECT_EQ(H().TEXT.str(), "MISSING - RECORD MISSING FROM MY.BP");
      EXPECT_FALSE(packSaved("D3")) << c.answer;
      resetPackage();
    }
    EXPECT_NE(terminal_->transcript().find("D2 - NOT SAVED. MISSING - RECORD MISSING FROM MY.BP"), std::string::npos);
  }
}

TEST_F(DlDefine, FilesAreOpenedByTheirKind) {
  programFile("X.BP1", {"P"});
  programFile("X.BP2", {"P"});
  programFile("LIB", {"P"});
  H().ZEHACTIVE = mv::Var(1);
  struct Case {
    const char* files;
    const char* records;
    const char* error;  // "" = saved
  } cases[] = {
      {"MY.BP", "PROG", ""},
      {"X.BP1]X.BP2", "P]P", ""},
      {"LIB", "P", ""},  // the package's one program file, opened directly
      {"CUSTOMER", "C1", ""},
      {"", "", ""},
      {"NO.SUCH.APP", "P", "F.NO.SUCH.APP - INVALID FILE NAME"},
      {"NONE.BP", "P", "NONE.BP - INVALID FILE NAME"},
      {"CUSTOMER", "C9", "C9 - RECORD MISSING FROM CUSTOMER"},
  };
  set(pkgfield::kProgramBp, "LIB");
  for (const Case& c : cases) {
    write("F.DL.DEFINE", "DX", marks(std::string("X^^^^^^^^") + c.files + "^" + c.records));
    set(pkgfield::kDlDefine, "DX");
    fs::remove_all(inRoot("F.DL.DATA/DX"));
    save("SAVE.DL.DEFINE");
    const auto log = logOf("SAVE.DL.DEFINE");
    if (*c.error) {
      EXPECT_TRUE(hasLine(log, std::string("** ") + c.error + " **")) << c.files;
      EXPECT_FALSE(packSaved("DX")) << c.files;
    } else {
      EXPECT_TRUE(packSaved("DX")) << c.files;
    }
  }
}

TEST_F(DlDefine, AnotherCompanyIsLoadedForItsDefinitionOnly) {
  set(pkgfield::kDlDefine, "D1]D3");
  set(pkgfield::kFromCompany, "GB0010001]GB0010002");
  const mv::Var before = H().ID_COMPANY;
  ASSERT_EQ(before.str(), "GB0010001");
  H().ZEHACTIVE = mv::Var(1);
  save("SAVE.DL.DEFINE");
  const auto log = logOf("SAVE.DL.DEFINE");
  EXPECT_TRUE(hasLine(log, "CURRENT COMPANY=GB0010002. FROM COMPANY (GB0010002) - LOADED"));
  EXPECT_TRUE(hasLine(log, "D3 - SAVED FROM GB0010002"));
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("CURRENT"); }), 1);
  EXPECT_EQ(H().ID_COMPANY, before);
}

TEST_F(DlDefine, IdsThatAreNotOneNameNeverReachTheArea) {
  fs::create_directories(inRoot("F.DL.DATA/KEEP"));
  put("F.DL.DATA/KEEP/ITEM", "x\n");
  put("F.BCON.DATA/OUTSIDE/ITEM", "x\n");
  write("F.DL.DEFINE", "../F.BCON.DATA/OUTSIDE", marks("BAD"));
  set(pkgfield::kDlDefine, "]../F.BCON.DATA/OUTSIDE]..");
  H().ZEHACTIVE = mv::Var(1);
  save("SAVE.DL.DEFINE");
  const auto log = logOf("SAVE.DL.DEFINE");
  EXPECT_TRUE(hasLine(log, "DL.DEFINE 1 - EMPTY ID, SKIPPED"));
  EXPECT_TRUE(hasLine(log, "** DL.DEFINE ../F.BCON.DATA/OUTSIDE IS NOT ONE PLAIN NAME **"));
  EXPECT_TRUE(fs::exists(inRoot("F.DL.DATA/KEEP/ITEM")));
  EXPECT_TRUE(fs::exists(inRoot("F.BCON.DATA/OUTSIDE/ITEM")));
}

// The nested run may change any slot of the context; the package gets back
// exactly these. Ids left empty keep the run to the layout call.
TEST_F(SaveTest, TheDataLibraryRunGivesBackThePackagesContextSlots) {
  set(pkgfield::kDlDefine, "]");
  testsupport::RoutineOverride layout{"DL.DEFINE", [&](mv::Var**, int) { testsupport::markEveryContextSlot(H()); }};
  std::vector<std::string> kept;
  {
    const host::ContextGuard all(host::context::kWhole);
    try {
      save("SAVE.DL.DEFINE");
    } catch (const mv::Unwind&) {
      // The closing log write may fail in the marked company; the slots are
      // back by then.
    }
    kept = testsupport::unmarkedContextSlots(H());
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"APPLICATION", "V_FUNCTION", "ID_NEW", "E", "ETEXT", "COMI", "F_FILE",
                                            "R_NEW", "F", "N", "T"}));
}

}  // namespace
}  // namespace savetest
