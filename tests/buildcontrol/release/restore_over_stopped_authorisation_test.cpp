// A restore of a record whose last authorisation was stopped half done (a
// crash, kill -9): the restore settles that authorisation first, so the
// restored change is what the next authorisation makes live, once. And a
// record another process holds is an error of the restore, in PROCESS.ERR.
// What the authorisation after a restore makes live is only what the
// restore wrote, and what a restore writes is the input of whoever placed
// its pack.
//
// The authorisation runs in a child of the test stopped by the write fault
// hook; the restore and its authorisation are verifications of a package
// (ACTION DL.RESTORE, then DL.AUTH) through `nuv ofs`, as a user runs them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "buildcontrol/package/package.h"
#include "host/data_library.h"
#include "host/fileio.h"
#include "host/ofs.h"
#include "host/session.h"
#include "host/template.h"
#include "init_root.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "mv/process_state.h"
#include "mv/terminal.h"
#include "ofs_through_tool.h"
#include "test_helpers.h"

namespace {

using mv::Var;
using testsupport::readable;
namespace fs = std::filesystem;
namespace pkgfield = nuv::package::pkgfield;

// HOST.TEST's NAME and CURR.NO.
constexpr long kName = 1, kCurrNo = 11;
constexpr char kPackage[] = "NUVDEV1-RESTORE";

std::string g_stopAt;
void stopAt(std::string_view change) {
  if (change == g_stopAt) ::_exit(0);
}

class RestoreOverStoppedAuthorisation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(root_.init.exitCode, 0) << root_.init.err;
    enter();
  }
  void TearDown() override {
    mv::resetProcessState();
    std::error_code ec;
    fs::remove_all(root_.base, ec);
  }

  // This process works in the root, signed on, as `nuv ofs` would set it up.
  void enter() {
    mv::resetProcessState();
    mv::setAccountDir(root_.root + "/acct");
    terminal_ = mv::useHeadlessTerminal();
    host::setDefaultUser("INPUTTER");
    host::SignOnRequest request;
    request.terminal = Var("7");
    ASSERT_TRUE(host::signOn(request).ok());
  }
  std::string ofs(const std::string& request, const char* user = "INPUTTER") {
    const std::string out = testsupport::ofsOutput(root_.root, root_.passwordFile, request + "\n", user);
    enter();
    return out;
  }
  // A request sent from inside, in this process: the records' history
  // before the restore, which no user flow is under test for.
  static std::string inside(const std::string& request) {
    return host::processOfsRequest("BCON", request, host::OfsOrigin::Inside);
  }
  static bool accepted(const std::string& reply) { return Var(reply).field("/", 3).str().substr(0, 1) == "1"; }

  static Var read(const std::string& file, const std::string& id, bool* found = nullptr) {
    mv::File f;
    Var rec;
    const bool ok = host::openHostFile(file, f).ok() && f.read(Var(id), rec).ok();
    if (found) *found = ok;
    return ok ? rec : Var("");
  }
  static bool exists(const std::string& file, const std::string& id) {
    bool found = false;
    read(file, id, &found);
    return found;
  }
  static void write(const std::string& file, const std::string& id, const Var& rec) {
    mv::File f;
    ASSERT_TRUE(host::openHostFile(file, f).ok()) << file;
    ASSERT_TRUE(f.write(Var(id), rec).ok());
  }
  // The history records of `id`.
  static long historyOf(const std::string& id) {
    mv::File f;
    std::vector<std::string> ids;
    if (!host::openHostFile("F.HOST.TEST$HIS", f).ok() || !f.selectIds(ids).ok()) return -1;
    long n = 0;
    for (const std::string& h : ids) n += h.rfind(id + ";", 0) == 0;
    return n;
  }
  long pendingNotes() const {
    long n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(root_.root + "/acct/.nuv/pending", ec); !ec && it != fs::directory_iterator();
         ++it)
      ++n;
    return n;
  }

  // A first version authorised (CURR.NO 1) and an amendment waiting (2),
  // whose authorisation is stopped after `change`.
  void stoppedAuthorisation(const std::string& id, const std::string& change) {
    ASSERT_TRUE(accepted(inside("HOST.TEST/I/PROCESS,INPUTTER/," + id + ",NAME=FIRST,")));
    ASSERT_TRUE(accepted(inside("HOST.TEST/A/PROCESS,AUTHORISER/," + id + ",")));
    ASSERT_TRUE(accepted(inside("HOST.TEST/I/PROCESS,INPUTTER/," + id + ",NAME=SECOND,")));
    g_stopAt = change;
    ASSERT_EQ(testsupport::inChild([&] {
                host::setWriteFaultHook(&stopAt);
                inside("HOST.TEST/A/PROCESS,AUTHORISER/," + id + ",");
                return 1;  // not stopped
              }),
              0);
    ASSERT_EQ(pendingNotes(), 1);
  }

  // The unit UNIT1 in the restore area, carrying the records `ids` of
  // HOST.TEST as a save in another root left them: NAME RESTORED, and the
  // CURR.NO they had there, 2 (the note's number).
  void packInRestoreArea(const std::vector<std::string>& ids, const std::string& listedOnly = "") {
    std::string files, records;
    const fs::path unit = fs::path(root_.root) / "F.DL.DATA" / "DL.RESTORE" / "UNIT1";
    fs::create_directories(unit);
    for (const std::string& id : ids) {
      files += (files.empty() ? "" : "]") + std::string("HOST.TEST");
      records += (records.empty() ? "" : "]") + id;
      std::ofstream(unit / host::packItemName("HOST.TEST", id))
          << "RESTORED\n\n\n\n\n\n\n\n\n\n2\n7_INPUTTER\n2601011200\n7_AUTHORISER\nGB0010001\n";
    }
    // A name the definition lists whose record the pack does not carry.
    if (!listedOnly.empty()) {
      files += "]" + listedOnly.substr(0, listedOnly.find('>'));
      records += "]" + listedOnly.substr(listedOnly.find('>') + 1);
    }
    const Var definition = testsupport::marks("RESTORE^^^^S^^^^" + files + "^" + records);
    std::ofstream(unit / host::kDlDefineItem) << definition.convert(std::string(1, mv::kFieldMark), "\n").str() << "\n";
    write("F.DL.DEFINE", "UNIT1", definition);
  }

  // The package's action set to `action` and the package verified, by
  // `user`, in one run of `nuv ofs`: the verification's reply.
  std::string verifyWith(const char* action, const char* user) {
    const std::string out = testsupport::ofsOutput(
        root_.root, root_.passwordFile,
        std::string("BUILD.CONTROL/I/PROCESS,//,") + kPackage + ",ACTION=" + action + ",\n" +
            "BUILD.CONTROL/V/PROCESS,//," + kPackage + ",\n",
        user);
    enter();
    const std::size_t nl = out.find('\n');
    EXPECT_TRUE(accepted(out.substr(0, nl))) << out;
    return nl == std::string::npos ? std::string() : out.substr(nl + 1);
  }
  std::string processErr() { return readable(read("F.BUILD.CONTROL", kPackage).extract(pkgfield::kProcessErr)); }

  // The package that restores UNIT1, whose records the release authorises
  // over whatever is live (they were saved before the live ones were made).
  void package() {
    const std::string in = ofs(
        "BUILD.CONTROL/I/PROCESS,//,RESTORE,LL.DESC=RESTORE,MNEMONIC=RESTORE,ACTION=DL.RESTORE,OFS.SOURCE.ID=BCON,CLR.PROCESS.LOG=Y,"
        "AUTH.SPL.INSTR=OVERWRITE,"
        "DL.DEFINE:1:1=UNIT1,");
    ASSERT_TRUE(accepted(in)) << in;
  }

  // Requests AUTHORISER sends alone, each accepted: first the live record
  // PLACED with his own content and the unit UNIT1 listing it, then `more`.
  void byAuthoriserAlone(const std::vector<std::string>& more) {
    std::vector<std::string> requests{
        "HOST.TEST/I/PROCESS,//,PLACED,NAME=CHOSEN BY AUTHORISER,", "HOST.TEST/A/PROCESS,//,PLACED,",
        "DL.DEFINE/I/PROCESS,//,UNIT1,DESCRIPTION:1:1=PLACED,SHORT.NAME=UNIT1,MODE=S,FILE.NAME:1:1=HOST.TEST,"
        "RECORD.NAME:1:1=PLACED,",
        "DL.DEFINE/A/PROCESS,//,UNIT1,"};
    requests.insert(requests.end(), more.begin(), more.end());
    for (const std::string& request : requests) {
      const std::string reply = ofs(request, "AUTHORISER");
      ASSERT_TRUE(accepted(reply)) << request << "\n" << reply;
    }
  }

  testsupport::InitRoot root_ = testsupport::initRoot("nuvrestore");
  std::shared_ptr<mv::HeadlessTerminal> terminal_;
};

// Stopped after each of its changes in turn: the authorisation is finished
// (after LIVE) or undone (before), then the restore and its authorisation
// leave the restored version live, once, one number up, with one more
// history record, nothing waiting and no note.
TEST_F(RestoreOverStoppedAuthorisation, TheRestoredVersionGoesLiveExactlyOnce) {
  package();
  int round = 0;
  for (const char* change : {"PENDING", "HISTORY", "LIVE", "UNAUTHORISED"}) {
    SCOPED_TRACE(change);
    const std::string id = "T" + std::to_string(++round);
    stoppedAuthorisation(id, change);
    // What the stopped authorisation amounts to: finished once its live
    // record is written.
    const bool finished = std::string(change) == "LIVE" || std::string(change) == "UNAUTHORISED";
    const long currNo = finished ? 2 : 1, history = finished ? 1 : 0;
    packInRestoreArea({id});

    const std::string restored = verifyWith("DL.RESTORE", "INPUTTER");
    EXPECT_TRUE(accepted(restored)) << restored;
    EXPECT_EQ(read("F.HOST.TEST$NAU", id).extract(kName).str(), "RESTORED");
    EXPECT_EQ(pendingNotes(), 0) << "the restore settled the note";
    const std::string authorised = verifyWith("DL.AUTH", "AUTHORISER");
    EXPECT_TRUE(accepted(authorised)) << authorised;

    const Var live = read("F.HOST.TEST", id);
    EXPECT_EQ(live.extract(kName).str(), "RESTORED") << readable(live);
    EXPECT_EQ(live.extract(kCurrNo).str(), std::to_string(currNo + 1)) << readable(live);
    EXPECT_FALSE(exists("F.HOST.TEST$NAU", id));
    EXPECT_EQ(historyOf(id), history + 1);
    EXPECT_EQ(read("F.HOST.TEST$HIS", id + ";" + std::to_string(currNo)).extract(kName).str(),
              finished ? "SECOND" : "FIRST");
    EXPECT_EQ(pendingNotes(), 0);
    EXPECT_EQ(processErr(), "");
  }
}

// Another process holds the record: the restore writes nothing of it and
// says so in PROCESS.ERR; once the record is free, the same verification
// restores it.
TEST_F(RestoreOverStoppedAuthorisation, ARecordAnotherProcessHoldsIsAnErrorOfTheRestore) {
  package();
  ASSERT_TRUE(accepted(inside("HOST.TEST/I/PROCESS,INPUTTER/,HELD,NAME=FIRST,")));
  ASSERT_TRUE(accepted(inside("HOST.TEST/A/PROCESS,AUTHORISER/,HELD,")));
  packInRestoreArea({"HELD"});
  const std::string in = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kPackage + ",ACTION=DL.RESTORE,");
  ASSERT_TRUE(accepted(in)) << in;
  mv::File live;
  ASSERT_TRUE(host::openHostFile("F.HOST.TEST", live).ok());
  Var unused;
  ASSERT_TRUE(live.readU(Var("HELD"), unused, mv::File::LockWait::NoWait).ok());
  (void)testsupport::ofsOutput(root_.root, root_.passwordFile,
                               std::string("BUILD.CONTROL/V/PROCESS,//,") + kPackage + ",\n", "INPUTTER");
  mv::releaseAllLocks();
  enter();
  EXPECT_NE(processErr().find("HOST.TEST HELD - NOT RESTORED: RECORD LOCKED BY ANOTHER PROCESS"), std::string::npos)
      << processErr();
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "HELD"));

  const std::string again = ofs(std::string("BUILD.CONTROL/V/PROCESS,//,") + kPackage + ",");
  EXPECT_TRUE(accepted(again)) << again;
  EXPECT_EQ(read("F.HOST.TEST$NAU", "HELD").extract(kName).str(), "RESTORED");
}

// The authorisation after a restore makes live only what the restore
// wrote. A record another user put under a name the unit lists, which the
// pack does not carry, and a restored record another user input again
// before the authorisation, stay waiting, each named in PROCESS.ERR with
// why, and the verification is a refusal; what the restore wrote goes live.
// AUTHORISER has every application right and no shell; INPUTTER restores
// and authorises.
TEST_F(RestoreOverStoppedAuthorisation, TheAuthorisationMakesLiveOnlyWhatTheRestoreWrote) {
  package();
  const std::string batch =
      ofs("BATCH/I/PROCESS,//,B.NEW,JOB.NAME:1=WQ.CLEAR.FILE,DATA:1:1=F.DL.DEFINE,", "AUTHORISER");
  ASSERT_TRUE(accepted(batch)) << batch;
  ASSERT_TRUE(exists("F.BATCH$NAU", "B.NEW"));
  packInRestoreArea({"KEPT", "CHANGED"}, "BATCH>B.NEW");

  const std::string restored = verifyWith("DL.RESTORE", "INPUTTER");
  ASSERT_EQ(read("F.HOST.TEST$NAU", "CHANGED").extract(kName).str(), "RESTORED") << restored;
  const std::string changed = ofs("HOST.TEST/I/PROCESS,//,CHANGED,NAME=NOT RESTORED,", "AUTHORISER");
  ASSERT_TRUE(accepted(changed)) << changed;

  const std::string authorised = verifyWith("DL.AUTH", "INPUTTER");
  EXPECT_FALSE(accepted(authorised)) << authorised;
  EXPECT_NE(authorised.find("RECORDS LEFT WAITING FOR AUTHORISATION (SEE PROCESS.ERR):"), std::string::npos)
      << authorised;
  EXPECT_EQ(read("F.HOST.TEST", "KEPT").extract(kName).str(), "RESTORED");
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "KEPT"));
  EXPECT_FALSE(exists("F.HOST.TEST", "CHANGED"));
  EXPECT_EQ(read("F.HOST.TEST$NAU", "CHANGED").extract(kName).str(), "NOT RESTORED");
  EXPECT_FALSE(exists("F.BATCH", "B.NEW"));
  EXPECT_TRUE(exists("F.BATCH$NAU", "B.NEW"));
  const std::string errors = processErr();
  for (const std::string& expected :
       {std::string("BNK BATCH>B.NEW - WAITS IN $NAU: ITS AUTHORISATION FAILED: NO RESTORE WROTE IT"),
        std::string("BNK HOST.TEST>CHANGED - WAITS IN $NAU: ITS AUTHORISATION FAILED: IT IS NOT WHAT THE RESTORE "
                    "WROTE: IT WAS CHANGED SINCE")})
    EXPECT_NE(errors.find(expected), std::string::npos) << errors;
}

// A save writes only into the save areas: AUTHORISER's package that names
// the restore area as its DL.SAVE.PATH is refused at input, and the engine
// refuses it too when the record was written past that check. A pack put
// in the restore area by hand is the act of whoever copied it; INPUTTER's
// bulk authorisation of his restore is still no review of what another
// package's restore (AUTHORISER's own) wrote after his.
TEST_F(RestoreOverStoppedAuthorisation, ASaveIntoTheRestoreAreaIsRefused) {
  package();
  byAuthoriserAlone({});
  const fs::path restored = fs::path(root_.root) / "F.DL.DATA" / "DL.RESTORE" / "UNIT1";
  const std::string placer = "BUILD.CONTROL/I/PROCESS,//,PLACER,LL.DESC=PLACER,MNEMONIC=PLACER,ACTION=SAVE,"
                             "CLR.PROCESS.LOG=Y,DL.SAVE.PATH=../F.DL.DATA/DL.RESTORE,DL.DEFINE:1:1=UNIT1,";
  const std::string refused = ofs(placer, "AUTHORISER");
  EXPECT_FALSE(accepted(refused)) << refused;
  EXPECT_NE(refused.find("DL.SAVE.PATH - ..-F.DL.DATA-DL.RESTORE IS NOT THE DL.SAVE.PATH AREA"), std::string::npos)
      << refused;
  // The same record, written with the save area, then pointed at the
  // restore area past the input check.
  ASSERT_TRUE(accepted(ofs("BUILD.CONTROL/I/PROCESS,//,PLACER,LL.DESC=PLACER,MNEMONIC=PLACER,ACTION=SAVE,"
                           "CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=UNIT1,",
                           "AUTHORISER")));
  enter();
  Var record = read("F.BUILD.CONTROL", "NUVDEV1-PLACER");
  record.replace(pkgfield::kDlSavePath, Var("../F.DL.DATA/DL.RESTORE"));
  write("F.BUILD.CONTROL", "NUVDEV1-PLACER", record);
  const std::string verified = ofs("BUILD.CONTROL/V/PROCESS,//,NUVDEV1-PLACER,", "AUTHORISER");
  EXPECT_FALSE(accepted(verified)) << verified;
  EXPECT_FALSE(fs::exists(restored)) << "nothing was saved into the restore area";

  // The pack saved where a save writes, and copied by hand.
  record.replace(pkgfield::kDlSavePath, Var("../F.DL.DATA"));
  write("F.BUILD.CONTROL", "NUVDEV1-PLACER", record);
  const std::string saved = ofs("BUILD.CONTROL/V/PROCESS,//,NUVDEV1-PLACER,", "AUTHORISER");
  ASSERT_TRUE(accepted(saved)) << saved;
  fs::copy(fs::path(root_.root) / "F.DL.DATA" / "UNIT1", restored, fs::copy_options::recursive);
  (void)verifyWith("DL.RESTORE", "INPUTTER");
  ASSERT_TRUE(exists("F.HOST.TEST$NAU", "PLACED"));

  const std::string otherText = "HOST.TEST>PLACED - WAITS IN $NAU: ITS AUTHORISATION FAILED: THE RESTORE THAT WROTE "
                                "IT (UNIT UNIT1, PACKAGE NUVDEV1-OTHER) WAS NOT THIS PACKAGE'S";
  for (const std::string& request :
       {std::string("BUILD.CONTROL/I/PROCESS,//,OTHER,LL.DESC=OTHER,MNEMONIC=OTHER,ACTION=DL.RESTORE,"
                    "OFS.SOURCE.ID=BCON,CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=UNIT1,"),
        std::string("BUILD.CONTROL/V/PROCESS,//,NUVDEV1-OTHER,")}) {
    ASSERT_TRUE(accepted(ofs(request, "AUTHORISER"))) << request;
  }
  const std::string authorised = verifyWith("DL.AUTH", "INPUTTER");
  EXPECT_FALSE(accepted(authorised)) << authorised;
  EXPECT_NE(processErr().find(otherText), std::string::npos) << processErr();
  EXPECT_EQ(read("F.HOST.TEST", "PLACED").extract(kCurrNo).str(), "1") << "the live record stays as it was";
  EXPECT_TRUE(exists("F.HOST.TEST$NAU", "PLACED"));
}

// A package AUTHORISER saved stays his content when INPUTTER releases it
// after it was copied into the release area by hand: the release's refresh
// carries the saver over as the one who placed each unit's items, the
// restore stamps him, and the release's own authorisation leaves the record
// waiting. His save straight into the release area is refused.
TEST_F(RestoreOverStoppedAuthorisation, APackageAnotherUserSavedStaysHisWhenReleased) {
  for (const bool byHand : {false, true}) {
    SCOPED_TRACE(byHand ? "copied by hand" : "saved into the release area");
    const std::string name = byHand ? "HANDED" : "SAVED", id = "NUVDEV1-" + name;
    if (!byHand) {
      // A save writes only into the save area: his save into the release
      // area is refused, and nothing reaches it.
      byAuthoriserAlone({});
      const std::string refused = ofs("BUILD.CONTROL/I/PROCESS,//," + name + ",LL.DESC=" + name + ",MNEMONIC=" +
                                          name + ",ACTION=SAVE,CLR.PROCESS.LOG=Y,SAVE.PATH=../F.BCON.DATA/RELEASE,"
                                          "DL.DEFINE:1:1=UNIT1,",
                                      "AUTHORISER");
      EXPECT_FALSE(accepted(refused)) << refused;
      EXPECT_NE(refused.find("SAVE.PATH - ..-F.BCON.DATA-RELEASE IS NOT THE BCON.SAVE.PATH AREA"), std::string::npos)
          << refused;
      EXPECT_FALSE(fs::exists(fs::path(root_.root) / "F.BCON.DATA" / "RELEASE" / id));
      continue;
    } else {
      for (const std::string& request :
           {"BUILD.CONTROL/I/PROCESS,//," + name + ",LL.DESC=" + name + ",MNEMONIC=" + name +
                ",ACTION=SAVE,CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=UNIT1,",
            "BUILD.CONTROL/V/PROCESS,//," + id + ","}) {
        ASSERT_TRUE(accepted(ofs(request, "AUTHORISER"))) << request;
      }
      fs::copy(fs::path(root_.root) / "F.BCON.DATA" / "SAVE" / id, fs::path(root_.root) / "F.BCON.DATA" / "RELEASE" / id,
               fs::copy_options::recursive);
    }
    const std::string input = ofs("BUILD.CONTROL/I/PROCESS,//," + id +
                                  ",ACTION=RELEASE,RELEASE.PATH=../F.BCON.DATA/RELEASE,"
                                  "OFS.SOURCE.ID=BCON,CLR.PROCESS.LOG=Y,AUTH.SPL.INSTR=OVERWRITE,");
    ASSERT_TRUE(accepted(input)) << input;
    for (int run = 0; run < 2 && !exists("F.HOST.TEST$NAU", "PLACED"); ++run)
      (void)ofs("BUILD.CONTROL/V/PROCESS,//," + id + ",");
    const std::string waiting = readable(read("F.HOST.TEST$NAU", "PLACED"));
    EXPECT_NE(waiting.find("_AUTHORISER"), std::string::npos) << waiting;
    EXPECT_EQ(waiting.find("_INPUTTER"), std::string::npos) << waiting;
    const std::string errors = readable(read("F.BUILD.CONTROL", id).extract(pkgfield::kProcessErr));
    EXPECT_NE(errors.find("HOST.TEST>PLACED - WAITS IN $NAU: ITS AUTHORISATION FAILED: IT IS THE INPUT OF "
                          "AUTHORISER, WHO PLACED ITS PACK"),
              std::string::npos)
        << errors;
    // The next row starts with nothing waiting.
    mv::File nau;
    ASSERT_TRUE(host::openHostFile("F.HOST.TEST$NAU", nau).ok());
    (void)nau.remove(Var("PLACED"));
  }
}

}  // namespace
