// A restore of a record whose last authorisation was stopped half done (a
// crash, kill -9): the restore settles that authorisation first, so the
// restored change is what the next authorisation makes live, once. Every
// record the restore does not write (another process holds it) is named in
// PROCESS.ERR and makes the verification a refusal. What the authorisation
// after a restore makes live is only what the restore wrote, and what a
// restore writes is the restoring operator's input, wherever its pack came
// from.
//
// The authorisation runs in a child of the test stopped by the write fault
// hook; the restore and its authorisation are verifications of a package
// (ACTION DL.RESTORE, then DL.AUTH) through `nuv ofs`, as a user runs them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/template.h"
#include "mv/locks.h"
#include "release_end_to_end_fixture.h"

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

class RestoreOverStoppedAuthorisation : public releasee2e::OneRoot {
 protected:
  RestoreOverStoppedAuthorisation() : OneRoot("nuvrestore") {}

  // A request sent from inside, in this process: the records' history
  // before the restore, which no user flow is under test for.
  static std::string inside(const std::string& request) {
    return host::processOfsRequest("BCON", request, host::OfsOrigin::Inside);
  }
  static bool accepted(const std::string& reply) { return Var(reply).field("/", 3).str().substr(0, 1) == "1"; }

  // The history records of `id`.
  static long historyOf(const std::string& id) {
    mv::File f;
    std::vector<std::string> ids;
    if (!host::openHostFile("F.HOST.TEST$HIS", f).ok() || !f.selectIds(ids).ok()) return -1;
    long n = 0;
    for (const std::string& h : ids) n += h.rfind(id + ";", 0) == 0;
    return n;
  }
  long notesIn(const char* folder) const {
    long n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(root_.root + "/acct/.nuv/" + folder, ec); !ec && it != fs::directory_iterator();
         ++it)
      ++n;
    return n;
  }
  long pendingNotes() const { return notesIn("pending"); }
  long restoreNotes() const { return notesIn("restores"); }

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
    // The action runs the live definition: there must be one to input it.
    if (!exists("F.DL.DEFINE", "UNIT1")) write("F.DL.DEFINE", "UNIT1", testsupport::marks("RESTORE^^^^S"));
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
    EXPECT_EQ(restoreNotes(), 0) << "every record of the unit is live: its restore note is gone";
    EXPECT_EQ(processErr(), "");
  }
}

// Other processes hold three of four records: the restore writes the free
// one and names each held one in PROCESS.ERR, and the verification is a
// refusal; DL.AUTH then makes the free one live and names each held one,
// which the restore did not write. Once they are free, the same
// verification restores them all again, the one already live too.
TEST_F(RestoreOverStoppedAuthorisation, EveryRecordAnotherProcessHoldsIsNamedAndRefusesTheRestore) {
  package();
  const std::vector<std::string> held{"HELD1", "HELD2", "HELD3"};
  for (const std::string& id : held) {
    ASSERT_TRUE(accepted(inside("HOST.TEST/I/PROCESS,INPUTTER/," + id + ",NAME=FIRST,")));
    ASSERT_TRUE(accepted(inside("HOST.TEST/A/PROCESS,AUTHORISER/," + id + ",")));
  }
  packInRestoreArea({"FREE", "HELD1", "HELD2", "HELD3"});
  const std::string in = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kPackage + ",ACTION=DL.RESTORE,");
  ASSERT_TRUE(accepted(in)) << in;
  mv::File live;
  ASSERT_TRUE(host::openHostFile("F.HOST.TEST", live).ok());
  for (const std::string& id : held) {
    Var unused;
    ASSERT_TRUE(live.readU(Var(id), unused, mv::File::LockWait::NoWait).ok());
  }
  const std::string restored = testsupport::ofsOutput(
      root_.root, root_.passwordFile, std::string("BUILD.CONTROL/V/PROCESS,//,") + kPackage + ",\n", "INPUTTER");
  EXPECT_FALSE(accepted(restored)) << restored;
  enter();
  for (const std::string& id : held) {
    EXPECT_NE(processErr().find("HOST.TEST " + id + " - NOT RESTORED: RECORD LOCKED BY ANOTHER PROCESS"),
              std::string::npos)
        << processErr();
    EXPECT_FALSE(exists("F.HOST.TEST$NAU", id));
  }
  EXPECT_EQ(read("F.HOST.TEST$NAU", "FREE").extract(kName).str(), "RESTORED");

  const std::string authorised = verifyWith("DL.AUTH", "AUTHORISER");
  EXPECT_FALSE(accepted(authorised)) << authorised;
  EXPECT_EQ(read("F.HOST.TEST", "FREE").extract(kName).str(), "RESTORED");
  for (const std::string& id : held)
    EXPECT_NE(processErr().find("BNK HOST.TEST>" + id + " - NOT LIVE: " + host::kNeitherWaitingNorLive),
              std::string::npos)
        << processErr();
  EXPECT_EQ(restoreNotes(), 1) << "the unit is not live whole: its note stays";

  mv::releaseAllLocks();
  enter();
  (void)verifyWith("DL.RESTORE", "INPUTTER");
  EXPECT_EQ(processErr(), "");
  // An ACTION DL.RESTORE restores every record it lists, the one already
  // live too, for the DL.AUTH that follows.
  EXPECT_TRUE(exists("F.HOST.TEST$NAU", "FREE")) << "DL.RESTORE writes every record it lists";
  const std::string again = verifyWith("DL.AUTH", "AUTHORISER");
  EXPECT_TRUE(accepted(again)) << again << processErr();
  for (const std::string& id : held) EXPECT_EQ(read("F.HOST.TEST", id).extract(kName).str(), "RESTORED");
  EXPECT_EQ(read("F.HOST.TEST", "FREE").extract(kCurrNo).str(), "2") << "made live by each DL.AUTH";
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "FREE"));
  EXPECT_EQ(restoreNotes(), 0);
}

// A restored record another process holds in "$NAU" while the
// authorisation reads it is not authorised: DL.AUTH makes the free one live,
// names the held one and leaves it waiting as restored; once it is free,
// the same DL.AUTH makes it live and the unit's note goes.
TEST_F(RestoreOverStoppedAuthorisation, AWaitingRecordAnotherProcessHoldsIsLeftWaitingAndNamed) {
  package();
  packInRestoreArea({"FREE", "HELD"});
  (void)verifyWith("DL.RESTORE", "INPUTTER");
  ASSERT_EQ(read("F.HOST.TEST$NAU", "HELD").extract(kName).str(), "RESTORED");
  mv::File nau;
  ASSERT_TRUE(host::openHostFile("F.HOST.TEST$NAU", nau).ok());
  Var unused;
  ASSERT_TRUE(nau.readU(Var("HELD"), unused, mv::File::LockWait::NoWait).ok());

  const std::string authorised = verifyWith("DL.AUTH", "AUTHORISER");
  EXPECT_FALSE(accepted(authorised)) << authorised;
  EXPECT_EQ(read("F.HOST.TEST", "FREE").extract(kName).str(), "RESTORED");
  EXPECT_FALSE(exists("F.HOST.TEST", "HELD"));
  EXPECT_EQ(read("F.HOST.TEST$NAU", "HELD").extract(kName).str(), "RESTORED");
  EXPECT_NE(processErr().find("HOST.TEST>HELD - WAITS IN $NAU: ITS AUTHORISATION FAILED: RECORD LOCKED BY ANOTHER "
                              "PROCESS"),
            std::string::npos)
      << processErr();
  EXPECT_EQ(restoreNotes(), 1);

  mv::releaseAllLocks();
  enter();
  const std::string again = verifyWith("DL.AUTH", "AUTHORISER");
  EXPECT_TRUE(accepted(again)) << again << processErr();
  EXPECT_EQ(read("F.HOST.TEST", "HELD").extract(kName).str(), "RESTORED");
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "HELD"));
  EXPECT_EQ(restoreNotes(), 0);
}

// A DL.AUTH retried after one record was authorised by hand names nothing
// already live; a restore note that cannot be read names its unit, and
// nothing of the unit goes live.
TEST_F(RestoreOverStoppedAuthorisation, AnAuthorisationAfterAHandOneNamesNothingAlreadyLive) {
  package();
  packInRestoreArea({"BYHAND", "BYPACKAGE"});
  (void)verifyWith("DL.RESTORE", "INPUTTER");
  ASSERT_EQ(processErr(), "");
  ASSERT_TRUE(accepted(ofs("HOST.TEST/A/PROCESS,//,BYHAND,", "AUTHORISER")));
  ASSERT_EQ(read("F.HOST.TEST", "BYHAND").extract(kName).str(), "RESTORED");

  const fs::path notes = fs::path(root_.root) / "acct" / ".nuv" / "restores";
  ASSERT_EQ(restoreNotes(), 1);
  const fs::path note = fs::directory_iterator(notes)->path();
  fs::rename(note, notes / "aside");
  fs::create_directory(note);
  const std::string unreadable = verifyWith("DL.AUTH", "AUTHORISER");
  EXPECT_FALSE(accepted(unreadable)) << unreadable;
  EXPECT_NE(processErr().find("UNIT UNIT1 - ITS RESTORE NOTE CANNOT BE READ: "), std::string::npos) << processErr();
  EXPECT_TRUE(exists("F.HOST.TEST$NAU", "BYPACKAGE"));
  fs::remove(note);
  fs::rename(notes / "aside", note);

  const std::string authorised = verifyWith("DL.AUTH", "AUTHORISER");
  EXPECT_TRUE(accepted(authorised)) << authorised << processErr();
  EXPECT_EQ(processErr(), "");
  EXPECT_EQ(read("F.HOST.TEST", "BYPACKAGE").extract(kName).str(), "RESTORED");
  EXPECT_EQ(read("F.HOST.TEST", "BYHAND").extract(kCurrNo).str(), "1") << "left alone";
  EXPECT_EQ(restoreNotes(), 0);
}

// A file where the notes' folder goes: the authorisation can neither read
// the unit's note nor settle it, and names the unit once, in PROCESS.ERR
// and in its refusal; nothing of the unit goes live.
TEST_F(RestoreOverStoppedAuthorisation, ANotesFolderReplacedByAFileNamesItsUnitOnce) {
  package();
  packInRestoreArea({"R1"});
  (void)verifyWith("DL.RESTORE", "INPUTTER");
  ASSERT_EQ(processErr(), "");
  const fs::path notes = fs::path(root_.root) / "acct" / ".nuv" / "restores";
  fs::rename(notes, notes.string() + ".aside");
  std::ofstream(notes) << "in the way\n";
  const std::string refused = verifyWith("DL.AUTH", "AUTHORISER");
  EXPECT_FALSE(accepted(refused)) << refused;
  EXPECT_NE(refused.find("(SEE PROCESS.ERR): UNIT UNIT1"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("UNIT UNIT1 UNIT UNIT1"), std::string::npos) << refused;
  const std::string errors = processErr();
  EXPECT_EQ(errors.rfind("UNIT UNIT1 - ITS RESTORE NOTE CANNOT BE READ: ", 0), 0u) << errors;
  EXPECT_EQ(errors.find(']'), std::string::npos) << "one line: " << errors;
  EXPECT_TRUE(exists("F.HOST.TEST$NAU", "R1"));
  EXPECT_FALSE(exists("F.HOST.TEST", "R1"));
}

// A restore note cut to half before the authorisation: the unit is named,
// none of its records goes live on the word of what is left, and each
// still waits as the restore wrote it.
TEST_F(RestoreOverStoppedAuthorisation, ARestoreNoteCutShortAuthorisesNoneOfItsUnit) {
  package();
  const std::vector<std::string> ids{"CUT1", "CUT2", "CUT3", "CUT4"};
  packInRestoreArea(ids);
  (void)verifyWith("DL.RESTORE", "INPUTTER");
  ASSERT_EQ(processErr(), "");
  ASSERT_EQ(restoreNotes(), 1);
  const fs::path note = fs::directory_iterator(fs::path(root_.root) / "acct" / ".nuv" / "restores")->path();
  const std::string whole = testsupport::slurp(note.string());
  std::ofstream(note, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);

  const std::string authorised = verifyWith("DL.AUTH", "AUTHORISER");
  EXPECT_FALSE(accepted(authorised)) << authorised;
  EXPECT_NE(processErr().find("UNIT UNIT1 - ITS RESTORE NOTE CANNOT BE READ: IT IS CUT SHORT OR GARBLED"),
            std::string::npos)
      << processErr();
  for (const std::string& id : ids) {
    EXPECT_FALSE(exists("F.HOST.TEST", id)) << id;
    EXPECT_EQ(read("F.HOST.TEST$NAU", id).extract(kName).str(), "RESTORED") << id;
  }
  EXPECT_EQ(restoreNotes(), 1);
}

// The authorisation after a restore makes live only what the restore
// wrote. A record another user put under a name the unit lists, which the
// pack does not carry (the restore did not write it: not sent), and a
// restored record another user input again before the authorisation, stay
// waiting, each named in PROCESS.ERR with why, and the verification is a
// refusal; what the restore wrote goes live.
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
       {std::string("BNK BATCH>B.NEW - NOT LIVE: ") + host::kNotWrittenByRestore,
        std::string("BNK HOST.TEST>CHANGED - WAITS IN $NAU: ITS AUTHORISATION FAILED: IT IS NOT WHAT THE RESTORE "
                    "WROTE: IT WAS CHANGED SINCE")})
    EXPECT_NE(errors.find(expected), std::string::npos) << errors;
}

// What another package's restore wrote over this package's since is not
// what this package's restore wrote: INPUTTER's restore of UNIT1, then
// AUTHORISER's package restoring the same unit, and INPUTTER's bulk
// authorisation leaves the record waiting, named, the live record as it
// was.
TEST_F(RestoreOverStoppedAuthorisation, ARecordAnotherPackageRestoredSinceIsNotMadeLive) {
  package();
  byAuthoriserAlone({});
  packInRestoreArea({"PLACED"});
  (void)verifyWith("DL.RESTORE", "INPUTTER");
  ASSERT_NE(readable(read("F.HOST.TEST$NAU", "PLACED")).find("_INPUTTER"), std::string::npos);
  for (const std::string& request :
       {std::string("BUILD.CONTROL/I/PROCESS,//,OTHER,LL.DESC=OTHER,MNEMONIC=OTHER,ACTION=DL.RESTORE,"
                    "OFS.SOURCE.ID=BCON,CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=UNIT1,"),
        std::string("BUILD.CONTROL/V/PROCESS,//,NUVDEV1-OTHER,")}) {
    ASSERT_TRUE(accepted(ofs(request, "AUTHORISER"))) << request;
  }
  const std::string authorised = verifyWith("DL.AUTH", "INPUTTER");
  EXPECT_FALSE(accepted(authorised)) << authorised;
  EXPECT_NE(processErr().find("HOST.TEST>PLACED - WAITS IN $NAU: ITS AUTHORISATION FAILED: IT IS NOT WHAT THE "
                              "RESTORE WROTE: IT WAS CHANGED SINCE"),
            std::string::npos)
      << processErr();
  EXPECT_EQ(read("F.HOST.TEST", "PLACED").extract(kCurrNo).str(), "1") << "the live record stays as it was";
  EXPECT_TRUE(exists("F.HOST.TEST$NAU", "PLACED"));
}

// A package folder copied into the release area by hand is the act of
// whoever copied it: AUTHORISER's saved package, copied there, released by
// INPUTTER, is restored as INPUTTER's input and goes live by his release's
// own authorisation. AUTHORISER's ACTION DL.RESTORE and DL.AUTH of the same
// package after that restore and authorise his own restore.
TEST_F(RestoreOverStoppedAuthorisation, APackageCopiedByHandIsReleasedAsTheReleasingOperatorsInput) {
  const std::string name = "HANDED", id = "NUVDEV1-" + name;
  byAuthoriserAlone({});
  for (const std::string& request :
       {"BUILD.CONTROL/I/PROCESS,//," + name + ",LL.DESC=" + name + ",MNEMONIC=" + name +
            ",ACTION=SAVE,CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=UNIT1,",
        "BUILD.CONTROL/V/PROCESS,//," + id + ","}) {
    ASSERT_TRUE(accepted(ofs(request, "AUTHORISER"))) << request;
  }
  fs::copy(fs::path(root_.root) / "F.BCON.DATA" / "SAVE" / id, fs::path(root_.root) / "F.BCON.DATA" / "RELEASE" / id,
           fs::copy_options::recursive);
  const std::string input = ofs("BUILD.CONTROL/I/PROCESS,//," + id +
                                ",ACTION=RELEASE,RELEASE.PATH=../F.BCON.DATA/RELEASE,"
                                "OFS.SOURCE.ID=BCON,CLR.PROCESS.LOG=Y,AUTH.SPL.INSTR=OVERWRITE,");
  ASSERT_TRUE(accepted(input)) << input;
  std::string verified;
  for (int run = 0; run < 2 && !accepted(verified); ++run) verified = ofs("BUILD.CONTROL/V/PROCESS,//," + id + ",");
  EXPECT_TRUE(accepted(verified)) << verified;
  const std::string errors = readable(read("F.BUILD.CONTROL", id).extract(pkgfield::kProcessErr));
  EXPECT_EQ(errors, "");
  const Var live = read("F.HOST.TEST", "PLACED");
  EXPECT_EQ(live.extract(kCurrNo).str(), "2") << readable(live);
  EXPECT_NE(readable(live).find("_INPUTTER"), std::string::npos) << readable(live);
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "PLACED"));

  for (const char* action : {"DL.RESTORE", "DL.AUTH"}) {
    SCOPED_TRACE(action);
    const std::string out = ofs("BUILD.CONTROL/I/PROCESS,//," + id + ",ACTION=" + action + ",\n" +
                                    "BUILD.CONTROL/V/PROCESS,//," + id + ",",
                                "AUTHORISER");
    EXPECT_TRUE(accepted(out.substr(out.find('\n') + 1))) << out;
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", id).extract(pkgfield::kProcessErr)), "");
  }
  const Var again = read("F.HOST.TEST", "PLACED");
  EXPECT_EQ(again.extract(kCurrNo).str(), "3") << readable(again);
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "PLACED"));
}

// A save writes only into the save areas: AUTHORISER's package that names
// the restore area as its DL.SAVE.PATH, or the release area as its
// SAVE.PATH, is refused at input, and the engine refuses the first too when
// the record was written past that check; nothing reaches either area.
TEST_F(RestoreOverStoppedAuthorisation, ASaveIntoTheRestoreOrReleaseAreaIsRefused) {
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

  const std::string name = "SAVED", id = "NUVDEV1-" + name;
  const std::string intoRelease = ofs("BUILD.CONTROL/I/PROCESS,//," + name + ",LL.DESC=" + name + ",MNEMONIC=" + name +
                                          ",ACTION=SAVE,CLR.PROCESS.LOG=Y,SAVE.PATH=../F.BCON.DATA/RELEASE,"
                                          "DL.DEFINE:1:1=UNIT1,",
                                      "AUTHORISER");
  EXPECT_FALSE(accepted(intoRelease)) << intoRelease;
  EXPECT_NE(intoRelease.find("SAVE.PATH - ..-F.BCON.DATA-RELEASE IS NOT THE BCON.SAVE.PATH AREA"), std::string::npos)
      << intoRelease;
  EXPECT_FALSE(fs::exists(fs::path(root_.root) / "F.BCON.DATA" / "RELEASE" / id));
}

}  // namespace
