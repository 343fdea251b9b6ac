// The package areas of every company are judged together: a company's
// parameter may give it no area that is, holds or lies in another company's
// area of another kind (a restore area in a data-library save area apart),
// nor one inside another company's area of its kind. Walked through `nuv
// ofs` as INPUTTER (the command shell) and AUTHORISER (every application
// right, no shell) input, authorise and reverse parameter records and verify
// packages; a company without a record has the seeded areas, which the
// companies share.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "buildcontrol/package/package.h"
#include "host/apps.h"
#include "host/fileio.h"
#include "host/package_areas.h"
#include "host/session.h"
#include "host/template.h"
#include "init_root.h"
#include "mv/files.h"
#include "mv/process_state.h"
#include "mv/terminal.h"
#include "ofs_through_tool.h"
#include "../release/release_stamp.h"
#include "tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
namespace pkgfield = nuv::package::pkgfield;
using mv::Var;

constexpr char kParameter[] = "F.BUILD.CONTROL.PARAMETER";
constexpr char kWaiting[] = "F.BUILD.CONTROL.PARAMETER$NAU";
const char* const kCompanies[] = {"GB0010001", "GB0010002", "GB0010099"};
const char* const kUsers[] = {"INPUTTER", "AUTHORISER"};
// The parameter's program files, which every input names.
constexpr char kPrograms[] = "PROGRAM.BP=WQ.BP,RELEASE.BP=DL.BP,RELEASE.LIB=$HOME/lib,RELEASE.BIN=$HOME/bin,";

struct Areas {
  std::string save, release, dlSave, restore;
};
// Areas of a company's own, beside the seeded ones.
Areas own(const std::string& tag) {
  return {"../" + tag + "/SAVE", "../" + tag + "/RELEASE", "../" + tag + "/DL", "../" + tag + "/DL/RESTORE"};
}

class AreasAcrossCompanies : public testsupport::InitRootSuite<AreasAcrossCompanies> {
 protected:
  static void SetUpTestSuite() {
    InitRootSuite::SetUpTestSuite();
    for (const char* tag : {"BR2", "C1", "C99"})
      for (const char* folder : {"/SAVE", "/RELEASE", "/DL/RESTORE"}) fs::create_directories(root_ + "/" + tag + folder);
    // Folders inside the seeded areas, which a path must name as it
    // stands before its areas are judged.
    for (const char* folder : {"F.BCON.DATA/RELEASE/BR2", "F.BCON.DATA/SAVE/BR2", "F.BCON.DATA/BR2.RESTORE",
                               "F.DL.DATA/BR2.RESTORE"})
      fs::create_directories(root_ + "/" + folder);
  }
  void TearDown() override {
    enter();
    for (const char* company : kCompanies) {
      remove(kParameter, company);
      remove(kWaiting, company);
    }
    mv::resetProcessState();
  }

  static std::string ofs(const std::string& request, const std::string& user) {
    return testsupport::ofsOutput(root_, passwordFile_, request + "\n", user);
  }
  // A reply shows each "/" of a text as "-".
  static bool has(const std::string& reply, std::string part) {
    for (char& c : part)
      if (c == '/') c = '-';
    return reply.find(part) != std::string::npos;
  }
  static bool accepted(const std::string& reply, const std::string& id) { return reply.rfind(id + "/", 0) == 0 && !testsupport::ofsRefusal(reply); }

  // The areas given (an empty one left out: seeded) and the program files.
  static std::string tokens(const Areas& a) {
    std::string t;
    const std::pair<const char*, const std::string*> fields[] = {
        {"BCON.SAVE.PATH", &a.save}, {"BCON.RELEASE.PATH", &a.release}, {"DL.SAVE.PATH", &a.dlSave},
        {"DL.RESTORE.PATH", &a.restore}};
    for (const auto& [name, path] : fields)
      if (!path->empty()) t += std::string(name) + "=" + *path + ",";
    return t + kPrograms;
  }
  static std::string input(const std::string& company, const Areas& a) {
    return "BUILD.CONTROL.PARAMETER/I/PROCESS,//," + company + "," + tokens(a);
  }

  // This process at work in the root, for what a test puts in place by hand.
  void enter() {
    mv::resetProcessState();
    mv::setAccountDir(root_ + "/acct");
    terminal_ = mv::useHeadlessTerminal();
    host::setDefaultUser("INPUTTER");
    host::SignOnRequest request;
    request.terminal = Var("7");
    ASSERT_TRUE(host::signOn(request).ok());
  }
  static void write(const std::string& file, const std::string& id, const Var& rec) {
    mv::File f;
    ASSERT_TRUE(host::openHostFile(file, f).ok()) << file;
    ASSERT_TRUE(f.write(Var(id), rec).ok());
  }
  static void remove(const std::string& file, const std::string& id) {
    mv::File f;
    if (host::openHostFile(file, f).ok()) (void)f.remove(Var(id));
  }
  static Var parameter(const Areas& a) {
    Var p;
    p.replace(6, Var(a.save));
    p.replace(7, Var(a.release));
    p.replace(8, Var(a.dlSave));
    p.replace(9, Var(a.restore));
    return p;
  }
  // A live parameter record, as an authorisation leaves it.
  void live(const std::string& company, const Areas& a) {
    enter();
    write(kParameter, company, parameter(a));
  }
  // A parameter record waiting in "$NAU" as INPUTTER's input (or a
  // restore into "$NAU") leaves it.
  void waiting(const std::string& company, const Areas& a) {
    enter();
    host::Layout layout;
    ASSERT_TRUE(host::layoutOf("BUILD.CONTROL.PARAMETER", layout));
    Var p = parameter(a);
    p.replace(host::auditField(layout.V, host::Audit::RecordStatus), Var(host::kStatusInau));
    p.replace(host::auditField(layout.V, host::Audit::Inputter), Var("1_INPUTTER"));
    write(kWaiting, company, p);
  }
  // GB0010002's areas input by each user: refused with `expect`, or
  // accepted when it is "", the waiting record taken away after each.
  void inputForEachUser(const char* why, const Areas& areas, const char* expect) {
    for (const char* user : kUsers) {
      SCOPED_TRACE(std::string(why) + " " + user);
      const std::string reply = ofs(input("GB0010002", areas), user);
      if (*expect) {
        EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
        EXPECT_TRUE(has(reply, expect)) << reply;
      } else {
        EXPECT_TRUE(accepted(reply, "GB0010002")) << reply;
      }
      enter();
      remove(kWaiting, "GB0010002");
    }
  }
  static bool exists(const std::string& file, const std::string& id) {
    mv::File f;
    Var rec;
    return host::openHostFile(file, f).ok() && f.read(Var(id), rec).ok();
  }

  std::shared_ptr<mv::HeadlessTerminal> terminal_;
};

// A second company's areas against the first's seeded ones, at input, for
// each user: every area of another kind is out of reach, and so is any
// place inside an area of the same kind; the shared seeded areas and areas
// of its own are the controls.
TEST_F(AreasAcrossCompanies, ASecondCompanysAreasKeepClearOfTheFirsts) {
  const Areas mine = own("BR2");
  const struct {
    const char* why;
    Areas areas;
    const char* expect;  // "" accepted
  } rows[] = {
      {"release area = the first's save area",
       {mine.save, "../F.BCON.DATA/SAVE", mine.dlSave, mine.restore},
       "BCON.RELEASE.PATH - ../F.BCON.DATA/SAVE IS THE BCON.SAVE.PATH OF GB0010001"},
      {"save and release areas swapped",
       {"../F.BCON.DATA/RELEASE", "../F.BCON.DATA/SAVE", mine.dlSave, mine.restore},
       "BCON.SAVE.PATH - ../F.BCON.DATA/RELEASE IS THE BCON.RELEASE.PATH OF GB0010001"},
      {"restore area = the first's data-library save area",
       {mine.save, mine.release, mine.dlSave, "../F.DL.DATA"},
       "DL.RESTORE.PATH - ../F.DL.DATA IS THE DL.SAVE.PATH OF GB0010001"},
      {"save area inside the first's release area",
       {"../F.BCON.DATA/RELEASE/BR2", mine.release, mine.dlSave, mine.restore},
       "BCON.SAVE.PATH - ../F.BCON.DATA/RELEASE/BR2 LIES IN THE BCON.RELEASE.PATH OF GB0010001"},
      {"save area inside the first's save area",
       {"../F.BCON.DATA/SAVE/BR2", mine.release, mine.dlSave, mine.restore},
       "BCON.SAVE.PATH - ../F.BCON.DATA/SAVE/BR2 LIES IN THE BCON.SAVE.PATH OF GB0010001"},
      {"data-library save area holding the first's package areas",
       {mine.save, mine.release, "../F.BCON.DATA", "../F.BCON.DATA/BR2.RESTORE"},
       "DL.SAVE.PATH - ../F.BCON.DATA HOLDS THE BCON.SAVE.PATH OF GB0010001"},
      {"the seeded areas, shared", {"", "", "", ""}, ""},
      {"areas of its own", mine, ""},
      {"a restore area in the first's data-library save area",
       {mine.save, mine.release, mine.dlSave, "../F.DL.DATA/BR2.RESTORE"},
       ""},
  };
  for (const auto& row : rows) inputForEachUser(row.why, row.areas, row.expect);
}

// Two records waiting, each fine beside what was live at its input: the
// one authorised second is judged against the first, live by then.
TEST_F(AreasAcrossCompanies, TwoWaitingRecordsMeetAtTheSecondAuthorisation) {
  live("GB0010099", own("C99"));
  const Areas first = own("C1");
  const Areas second = {"../BR2/SAVE", "../C1/SAVE", "../BR2/DL", "../BR2/DL/RESTORE"};
  ASSERT_TRUE(accepted(ofs(input("GB0010001", first), "INPUTTER"), "GB0010001"));
  ASSERT_TRUE(accepted(ofs(input("GB0010002", second), "INPUTTER"), "GB0010002"));
  EXPECT_TRUE(accepted(ofs("BUILD.CONTROL.PARAMETER/A/PROCESS,//,GB0010001,", "AUTHORISER"), "GB0010001"));
  const std::string reply = ofs("BUILD.CONTROL.PARAMETER/A/PROCESS,//,GB0010002,", "AUTHORISER");
  EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
  EXPECT_TRUE(has(reply, "BCON.RELEASE.PATH - ../C1/SAVE IS THE BCON.SAVE.PATH OF GB0010001")) << reply;
  enter();
  EXPECT_FALSE(exists(kParameter, "GB0010002"));
  EXPECT_TRUE(exists(kWaiting, "GB0010002"));
}

// A reversal gives the company the seeded areas back: judged against the
// others at the reversal and again at its authorisation.
TEST_F(AreasAcrossCompanies, AReversalToTheSeededAreasIsJudged) {
  live("GB0010099", own("C99"));
  live("GB0010002", own("BR2"));
  live("GB0010001", own("C1"));
  // Waiting while the seeded areas are nobody else's.
  ASSERT_TRUE(accepted(ofs("BUILD.CONTROL.PARAMETER/R/PROCESS,//,GB0010002,", "INPUTTER"), "GB0010002"));
  // Meanwhile the first company's release area becomes the seeded save area.
  const Areas first = {"../C1/SAVE", "../F.BCON.DATA/SAVE", "../C1/DL", "../C1/DL/RESTORE"};
  ASSERT_TRUE(accepted(ofs(input("GB0010001", first), "INPUTTER"), "GB0010001"));
  ASSERT_TRUE(accepted(ofs("BUILD.CONTROL.PARAMETER/A/PROCESS,//,GB0010001,", "AUTHORISER"), "GB0010001"));
  const char* const expect = "BCON.SAVE.PATH - ../F.BCON.DATA/SAVE IS THE BCON.RELEASE.PATH OF GB0010001";
  std::string reply = ofs("BUILD.CONTROL.PARAMETER/A/PROCESS,//,GB0010002,", "AUTHORISER");
  EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
  EXPECT_TRUE(has(reply, expect)) << reply;
  enter();
  EXPECT_TRUE(exists(kParameter, "GB0010002"));
  remove(kWaiting, "GB0010002");
  for (const char* user : kUsers) {
    SCOPED_TRACE(user);
    reply = ofs("BUILD.CONTROL.PARAMETER/R/PROCESS,//,GB0010002,", user);
    EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
    EXPECT_TRUE(has(reply, expect)) << reply;
  }
}

// The first step of a takeover: a second company's swapped save and release
// areas, waiting in "$NAU" as a restore or a first user's input left them,
// are never authorised, so no save can land where a release reads.
TEST_F(AreasAcrossCompanies, SwappedAreasAreNeverAuthorised) {
  waiting("GB0010002", {"../F.BCON.DATA/RELEASE", "../F.BCON.DATA/SAVE", "../BR2/DL", "../BR2/DL/RESTORE"});
  const std::string reply = ofs("BUILD.CONTROL.PARAMETER/A/PROCESS,//,GB0010002,", "AUTHORISER");
  EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
  EXPECT_TRUE(has(reply, "BCON.SAVE.PATH - ../F.BCON.DATA/RELEASE IS THE BCON.RELEASE.PATH OF GB0010001")) << reply;
  enter();
  EXPECT_FALSE(exists(kParameter, "GB0010002"));
}

// Records stored past the checks that break the rule refuse the
// verifications of both companies, saying why, before anything is written.
TEST_F(AreasAcrossCompanies, StoredRecordsThatMeetRefuseBothCompaniesRuns) {
  live("GB0010002", {"../BR2/SAVE", "../F.BCON.DATA/SAVE", "../BR2/DL", "../BR2/DL/RESTORE"});
  const struct {
    const char* company;
    const char* action;
    long pathField;
    const char* path;
    const char* expect;
  } runs[] = {
      {"GB0010001", "SAVE", pkgfield::kSavePath, "../F.BCON.DATA/SAVE",
       "BCON.SAVE.PATH - ../F.BCON.DATA/SAVE IS THE BCON.RELEASE.PATH OF GB0010002"},
      {"GB0010002", "RELEASE", pkgfield::kReleasePath, "../F.BCON.DATA/SAVE",
       "BCON.RELEASE.PATH - ../F.BCON.DATA/SAVE IS THE BCON.SAVE.PATH OF GB0010001"},
  };
  const auto before = testsupport::treeSnapshot(fs::path(root_) / "F.BCON.DATA");
  for (const auto& run : runs)
    for (const char* user : kUsers) {
      SCOPED_TRACE(std::string(run.company) + " " + user);
      enter();
      Var r;
      r.replace(pkgfield::kDesc, Var("AREAS"));
      r.replace(pkgfield::kMnemonic, Var("AREAS"));
      r.replace(pkgfield::kAction, Var(run.action));
      r.replace(run.pathField, Var(run.path));
      r.replace(pkgfield::kDlSavePath, Var(std::string(run.company) == "GB0010001" ? "../F.DL.DATA" : "../BR2/DL"));
      r.replace(pkgfield::kDlRestorePath,
                Var(std::string(run.company) == "GB0010001" ? "../F.DL.DATA/DL.RESTORE" : "../BR2/DL/RESTORE"));
      r.replace(pkgfield::kOfsSourceId, Var("BCON"));
      r.replace(pkgfield::kFunctionality, Var("OLD"));
      r.replace(pkgfield::kDelOtherCompRecs, Var("NO"));
      r.replace(pkgfield::kClrProcessLog, Var("NO"));
      releasestamp::inputBy(r, user);
      write("F.BUILD.CONTROL", "NUVDEV1-AREAS", r);
      const std::string reply = ofs(std::string("BUILD.CONTROL/V/PROCESS,//") + run.company + ",NUVDEV1-AREAS,", user);
      EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
      EXPECT_TRUE(has(reply, run.expect)) << reply;
      EXPECT_EQ(testsupport::treeSnapshot(fs::path(root_) / "F.BCON.DATA"), before);
    }
  enter();
  remove("F.BUILD.CONTROL", "NUVDEV1-AREAS");
}

// Within one process the judgement of every company's areas is made once
// and handed on, and made again once a company's areas change: a record
// written meanwhile by another process is not missed.
TEST_F(AreasAcrossCompanies, TheJudgementIsMadeAgainWhenARecordChanged) {
  enter();
  std::string place;
  ASSERT_TRUE(host::packageFolderPlace("../F.BCON.DATA/SAVE", "PKG", place).ok());
  const std::uint64_t walks = host::packageAreaWalks();
  ASSERT_TRUE(host::packageFolderPlace("../F.BCON.DATA/SAVE", "PKG", place).ok());
  EXPECT_EQ(host::packageAreaWalks(), walks);
  write(kParameter, "GB0010002", parameter({"../BR2/SAVE", "../F.BCON.DATA/SAVE/X", "../BR2/DL", "../BR2/DL/RESTORE"}));
  const host::Status s = host::packageFolderPlace("../F.BCON.DATA/SAVE", "PKG", place);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.error,
            "../F.BCON.DATA/SAVE - BCON.SAVE.PATH - ../F.BCON.DATA/SAVE HOLDS THE BCON.RELEASE.PATH OF GB0010002");
  EXPECT_EQ(host::packageAreaWalks(), walks + 1);
  // A unit of the data-library save area is never another company's area.
  write(kParameter, "GB0010002", parameter({"../BR2/SAVE", "../BR2/RELEASE", "../BR2/DL", "../F.DL.DATA/BR2.RESTORE"}));
  EXPECT_EQ(host::packageFolderPlace("../F.DL.DATA", "BR2.RESTORE", place).error,
            "../F.DL.DATA/BR2.RESTORE - WOULD BE OR HOLD THE DL.RESTORE.PATH AREA OF GB0010002");
  EXPECT_TRUE(host::packageFolderPlace("../F.DL.DATA", "UNIT1", place).ok());
}

// An area is judged by every folder its path names on the way as well as by
// where it leads: a path through another company's area, through a file of
// the account, or through a link that another area holds is refused at
// input for each user, even when it resolves to a folder outside every
// area; the seeded areas, folders of its own and a link to a folder outside
// every area are the controls.
TEST_F(AreasAcrossCompanies, AnAreaWhosePathRunsThroughAnotherAreaOrAFileIsRefused) {
  const fs::path root(root_);
  fs::create_directories(root / "OUTSIDE/REL");
  fs::create_directories(root / "OUTSIDE/SAVE");
  fs::create_directories(root / "OUTSIDE/R2");
  const std::pair<fs::path, fs::path> links[] = {
      {"../../OUTSIDE/REL", root / "F.BCON.DATA/RELEASE/L"},    // in the first's release area
      {"../../OUTSIDE/SAVE", root / "acct/DL.BP/OUT"},            // in a file of the account
      {"F.BCON.DATA/RELEASE", root / "TORELEASE"},              // a link to an area
      {"OUTSIDE/SAVE", root / "LINKSAVE"},                      // a link to a folder outside
      {"../../OUTSIDE/R2", root / "C1/SAVE/L2"},                // in its own save area
  };
  for (const auto& [to, at] : links) {
    fs::remove(at);
    fs::create_directory_symlink(to, at);
  }
  const Areas mine = own("C1");
  const struct {
    const char* why;
    Areas areas;
    const char* expect;  // "" accepted
  } rows[] = {
      {"through the first's release area, by a link there",
       {mine.save, "../F.BCON.DATA/RELEASE/L", mine.dlSave, mine.restore},
       "BCON.RELEASE.PATH - ../F.BCON.DATA/RELEASE/L RUNS THROUGH THE BCON.RELEASE.PATH OF GB0010001"},
      {"through a file of the account",
       {"../acct/DL.BP/OUT", mine.release, mine.dlSave, mine.restore},
       "BCON.SAVE.PATH - ../acct/DL.BP/OUT RUNS THROUGH DL.BP"},
      {"through a link that leads into another area",
       {"../TORELEASE/L", mine.release, mine.dlSave, mine.restore},
       "BCON.SAVE.PATH - ../TORELEASE/L RUNS THROUGH THE BCON.RELEASE.PATH OF GB0010001"},
      {"a restore area through a link in its own save area",
       {mine.save, mine.release, mine.dlSave, "../C1/SAVE/L2"},
       "DL.RESTORE.PATH - ../C1/SAVE/L2 RUNS THROUGH THE BCON.SAVE.PATH"},
      {"the seeded areas", {"", "", "", ""}, ""},
      {"folders of its own", mine, ""},
      {"a link to a folder outside every area", {"../LINKSAVE", mine.release, mine.dlSave, mine.restore}, ""},
  };
  for (const auto& row : rows) inputForEachUser(row.why, row.areas, row.expect);
  // A record stored past the checks is refused at the judgement every
  // engine's placing goes through.
  live("GB0010002", {mine.save, "../F.BCON.DATA/RELEASE/L", mine.dlSave, mine.restore});
  {
    const host::PackageAreasOfCompany second("GB0010002");
    std::string place;
    EXPECT_EQ(host::packageFolderPlace(mine.save, "PKG", place).error,
              mine.save +
                  " - BCON.RELEASE.PATH - ../F.BCON.DATA/RELEASE/L RUNS THROUGH THE BCON.RELEASE.PATH OF GB0010001");
  }
  remove(kParameter, "GB0010002");
  for (const auto& [to, at] : links) fs::remove(at);
}

}  // namespace
