// What a save and a release leave undone shows in their answer: a
// definition the save left out, a unit the release could not restore, and
// a restored record the release's authorisation left waiting each go into
// PROCESS.ERR, and the verification answers a refusal naming them. Records
// that wait for another user by the four-eyes rule are no refusal; an
// enquiry a package carries goes live and runs.
//
// A package is saved through `nuv ofs` in a source root, its folder copied
// into a target root and released there through `nuv ofs`, as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "buildcontrol/package/package.h"
#include "buildcontrol/package_digest.h"
#include "host/data_library.h"
#include "host/apps.h"
#include "host/fileio.h"
#include "host/session.h"
#include "host/template.h"
#include "init_root.h"
#include "mv/files.h"
#include "mv/process_state.h"
#include "mv/terminal.h"
#include "ofs_through_tool.h"
#include "release_end_to_end_fixture.h"
#include "release_stamp.h"
#include "run_command.h"
#include "test_helpers.h"

namespace {

using mv::Var;
using testsupport::marks;
using testsupport::readable;
namespace fs = std::filesystem;
namespace pkgfield = nuv::package::pkgfield;

constexpr char kId[] = "NUVDEV1-PKG1";
constexpr char kAllStages[] =
    "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]REL.GEN.TABLE]AUTH.DL.RESTORE";

class Outcomes : public releasee2e::TwoRoots {
 protected:
  Outcomes() : TwoRoots("nuvoutsrc", "nuvouttgt") {}

  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  static bool refused(const std::string& reply) { return has(reply, "/-1/"); }

  std::string verify(const char* user) { return ofs(std::string("BUILD.CONTROL/V/PROCESS,//,") + kId + ",", user); }
  std::string field(long f) { return readable(read("F.BUILD.CONTROL", kId).extract(f)); }

  // The package PKG1 saved in the source through `nuv ofs` by `saver`: its
  // definition PKG1.1 lists a version and a local table, and `extra` more
  // records, which the source holds. The save answers a success.
  void save(const std::vector<std::pair<std::string, std::string>>& extra = {}, const char* saver = "AUTHORISER") {
    enter(source_);
    write("F.VERSION", "CUSTOMER,NUV.TEST", marks("^^0"));
    write("F.LOCAL.TABLE", "XX.LT9", marks("LT9^NINE"));
    Var definition = marks("PACKAGE PACK^PACK^^^S^^^^VERSION]LOCAL.TABLE^CUSTOMER,NUV.TEST]XX.LT9");
    for (const auto& [file, id] : extra) {
      const long n = definition.extract(host::kDlDefineFileNames).dcount(std::string(1, mv::kValueMark)) + 1;
      definition.replace(host::kDlDefineFileNames, n, Var(file));
      definition.replace(host::kDlDefineRecordNames, n, Var(id));
    }
    write("F.DL.DEFINE", "PKG1.1", definition);
    const std::string input = ofsIn(source_,
                                    "BUILD.CONTROL/I/PROCESS,//,PKG1,LL.DESC=PACKAGE ONE,MNEMONIC=PKGONE,ACTION=SAVE,"
                                    "CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=PKG1.1,");
    ASSERT_EQ(Var(input).field("/", 3).str().substr(0, 1), "1") << input;
    const std::string saved = ofsIn(source_, std::string("BUILD.CONTROL/V/PROCESS,//,") + kId + ",", saver);
    ASSERT_FALSE(refused(saved)) << saved;
    ASSERT_EQ(field(pkgfield::kProcessErr), "");
  }
  // The folder carried into the target's release area.
  void transport() {
    const fs::path to = folder();
    fs::remove_all(to);
    fs::create_directories(to.parent_path());
    fs::copy(fs::path(source_.root) / "F.BCON.DATA" / "SAVE" / kId, to, fs::copy_options::recursive);
  }
  fs::path folder() const { return fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId; }
  // The folder's digest made again after it was changed, as a crafter would.
  void redigest() { ASSERT_TRUE(pkgdigest::writePackageDigest(folder().string(), kId).ok()); }
  // One field of a record, through its layout.
  static std::string audit(const char* application, const Var& record, host::Audit which) {
    host::Layout layout;
    EXPECT_TRUE(host::layoutOf(application, layout));
    return record.extract(host::auditField(layout.V, which)).str();
  }
  // The package's ACTION set by `user` through `nuv ofs`: the reply.
  std::string input(const std::string& fields, const char* user = "INPUTTER") {
    return ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kId + "," + fields, user);
  }
  static const std::string& versionItem() {
    static const std::string item = host::packItemName("VERSION", "CUSTOMER,NUV.TEST");
    return item;
  }
  // The package record in the target, as its operator loads it for a
  // RELEASE of every stage.
  void packageRecord() {
    enter(target_);
    mv::File f;
    Var r;
    ASSERT_TRUE(mv::openPath("../F.BCON.DATA/RELEASE/" + std::string(kId), f).ok());
    ASSERT_TRUE(f.read(Var(std::string("BCON_") + kId), r).ok());
    r.replace(pkgfield::kAction, Var("RELEASE"));
    r.replace(pkgfield::kReleasePath, Var("../F.BCON.DATA/RELEASE"));
    r.replace(pkgfield::kFunctionality, Var("OLD"));
    r.replace(pkgfield::kDelOtherCompRecs, Var("NO"));
    r.replace(pkgfield::kOfsSourceId, Var("BCON"));
    r.replace(pkgfield::kAuthSplInstr, Var("OVERWRITE"));
    for (long f2 : {pkgfield::kActivity, pkgfield::kProcessInfo, pkgfield::kProcessErr, pkgfield::kRelStage})
      r.replace(f2, Var(""));
    releasestamp::inputBy(r, "INPUTTER");
    write("F.BUILD.CONTROL", kId, r);
  }

};

// A definition the save's check refuses is left out as the save goes on,
// and the save's answer is a refusal naming it; its check's text is in
// PROCESS.ERR, and the package folder holds nothing of it. A name written
// with "F." gets the naming rule after the file that did not open.
TEST_F(Outcomes, ASaveThatLeavesADefinitionOutIsARefusalNamingIt) {
  const struct {
    const char* package;
    const char* file;
    const char* error;
  } rows[] = {
      {"BAD3", "HOST.TEST$NAU",
       "BAD.1 - NOT SAVED: HOST.TEST$NAU - A PACK NAMES A FILE ONLY BY ITS APPLICATION OR PROGRAM FILE"},
      {"BAD4", "F.HOST.TEST",
       "BAD.1 - NOT SAVED: F.F.HOST.TEST - INVALID FILE NAME; F.HOST.TEST - A PACK NAMES A FILE ONLY BY ITS "
       "APPLICATION OR PROGRAM FILE: WRITE THE BARE APPLICATION NAME, HOST.TEST"},
  };
  enter(source_);
  const std::string input = ofsIn(source_, "HOST.TEST/I/PROCESS,//,HT1,NAME=One,");
  ASSERT_FALSE(refused(input)) << input;
  write("F.DL.DEFINE", "GOOD.1", marks("GOOD^^^^S^^^^LOCAL.TABLE^XX.LT9"));
  write("F.LOCAL.TABLE", "XX.LT9", marks("LT9^NINE"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    write("F.DL.DEFINE", "BAD.1", marks(std::string("BAD^^^^S^^^^") + row.file + "^HT1"));
    const std::string id = std::string("NUVDEV1-") + row.package;
    const std::string in = ofsIn(source_, std::string("BUILD.CONTROL/I/PROCESS,//,") + row.package +
                                              ",LL.DESC=BAD ONE,MNEMONIC=" + row.package +
                                              ",ACTION=SAVE,CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=GOOD.1,DL.DEFINE:2:1=BAD.1,");
    ASSERT_FALSE(refused(in)) << in;
    const std::string reply = ofsIn(source_, "BUILD.CONTROL/V/PROCESS,//," + id + ",", "AUTHORISER");
    EXPECT_TRUE(refused(reply)) << reply;
    EXPECT_TRUE(has(reply, "DL.DEFINES NOT SAVED (SEE PROCESS.ERR): BAD.1")) << reply;
    const Var saved = read("F.BUILD.CONTROL", id);
    EXPECT_EQ(readable(saved.extract(pkgfield::kProcessErr)), row.error);
    const std::string log = readable(saved.extract(pkgfield::kProcessInfo));
    EXPECT_TRUE(has(log, "BAD.1 - ** NOT SAVED **")) << log;
    EXPECT_TRUE(has(log, "BAD.1 - NO PACK SAVED, NOT INTEGRATED")) << log;
    EXPECT_FALSE(has(log, "BAD.1 - INTEGRATED")) << log;
    EXPECT_TRUE(has(log, "GOOD.1 - INTEGRATED")) << log;
    EXPECT_FALSE(has(log, "PROCESS ABORTED")) << log;
    // The rest of the save was done: the folder is in place without the pack.
    const fs::path saveFolder = fs::path(source_.root) / "F.BCON.DATA" / "SAVE" / id;
    EXPECT_TRUE(fs::exists(saveFolder / "GOOD.1" / "!DL.DEFINE"));
    EXPECT_FALSE(fs::exists(saveFolder / "BAD.1"));
    if (std::string(row.file) == "F.HOST.TEST") {
      EXPECT_TRUE(has(log, "** F.F.HOST.TEST - INVALID FILE NAME **\\** F.HOST.TEST - A PACK NAMES")) << log;
    }
  }
}

// A unit the package lists that its folder does not hold, or holds empty,
// restores nothing: the release says so in PROCESS.ERR and answers a
// refusal; its stage and the later ones are not listed as run, so once the
// folder is mended the next verification releases it. A release with
// nothing left undone answers a success with PROCESS.ERR empty.
TEST_F(Outcomes, AReleaseOfAUnitThatIsNotThereIsARefusal) {
  save();
  enum class Unit { Whole, Empty, Missing };
  for (Unit unit : {Unit::Whole, Unit::Empty, Unit::Missing}) {
    SCOPED_TRACE(static_cast<int>(unit));
    transport();
    if (unit != Unit::Whole) {
      fs::remove_all(folder() / "PKG1.1");
      if (unit == Unit::Empty) fs::create_directories(folder() / "PKG1.1");
      ASSERT_TRUE(pkgdigest::writePackageDigest(folder().string(), kId).ok());
    }
    packageRecord();
    {
      mv::File f;
      ASSERT_TRUE(host::openHostFile("F.LOCAL.TABLE", f).ok());
      (void)f.remove(Var("XX.LT9"));
    }
    const std::string reply = verify("INPUTTER");
    const std::string errors = field(pkgfield::kProcessErr);
    const std::string log = field(pkgfield::kProcessInfo);
    if (unit == Unit::Whole) {
      EXPECT_FALSE(refused(reply)) << reply;
      EXPECT_EQ(errors, "") << log;
      EXPECT_TRUE(exists("F.LOCAL.TABLE", "XX.LT9")) << log;
      continue;
    }
    EXPECT_TRUE(refused(reply)) << reply;
    EXPECT_TRUE(has(reply, "UNIT PKG1.1 NOT RELEASED (SEE PROCESS.ERR)")) << reply;
    // A missing folder is not copied from; an empty one holds no definition.
    EXPECT_TRUE(errors.rfind(unit == Unit::Missing
                                 ? "UNIT PKG1.1 NOT RELEASED: ../F.BCON.DATA/RELEASE/" + std::string(kId) +
                                       "/PKG1.1 - CANNOT BE READ: No such file or directory"
                                 : "UNIT PKG1.1 NOT RELEASED: UNIT PKG1.1 NOT FOUND IN ",
                             0) == 0)
        << errors;
    EXPECT_FALSE(has(log, "UNIT RELEASED - PKG1.1")) << log;
    EXPECT_EQ(field(pkgfield::kRelStage), "REL.FILES.TO.CREATE");
    EXPECT_FALSE(exists("F.LOCAL.TABLE", "XX.LT9")) << log;

    // Mended and verified again: the rest of the release runs, and the
    // earlier error is gone.
    transport();
    const std::string again = verify("INPUTTER");
    EXPECT_FALSE(refused(again)) << again;
    EXPECT_EQ(field(pkgfield::kProcessErr), "");
    EXPECT_TRUE(has(field(pkgfield::kProcessInfo), "UNIT RELEASED - PKG1.1"));
    EXPECT_EQ(field(pkgfield::kRelStage), kAllStages);
    EXPECT_TRUE(exists("F.LOCAL.TABLE", "XX.LT9"));
    EXPECT_FALSE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
  }
}

// A release whose unit cannot be refreshed in the restore area (a file
// stands in its folder's place) restores nothing and is a refusal naming its
// unit; the stage is not listed as run, so once the area is mended the next
// verification restores the unit and puts its records live.
TEST_F(Outcomes, AReleaseWhoseRestoreAreaIsNotWritableRunsItsStageAgainOnceMended) {
  save();
  transport();
  packageRecord();
  const fs::path area = fs::path(target_.root) / "F.DL.DATA" / "DL.RESTORE";
  fs::create_directories(area);
  fs::remove_all(area / "PKG1.1");
  std::ofstream(area / "PKG1.1") << "in the way\n";

  const std::string reply = verify("INPUTTER");
  EXPECT_TRUE(refused(reply)) << reply;
  EXPECT_TRUE(has(reply, "UNIT PKG1.1 NOT RELEASED (SEE PROCESS.ERR)")) << reply;
  EXPECT_NE(field(pkgfield::kProcessErr), "");
  EXPECT_EQ(field(pkgfield::kRelStage), "REL.FILES.TO.CREATE");
  EXPECT_FALSE(exists("F.LOCAL.TABLE", "XX.LT9"));
  EXPECT_FALSE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));

  fs::remove(area / "PKG1.1");
  const std::string again = verify("INPUTTER");
  EXPECT_FALSE(refused(again)) << again;
  EXPECT_EQ(field(pkgfield::kProcessErr), "");
  EXPECT_EQ(field(pkgfield::kRelStage), kAllStages);
  EXPECT_TRUE(exists("F.LOCAL.TABLE", "XX.LT9")) << field(pkgfield::kProcessInfo);
  EXPECT_FALSE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
}

// With a change to the version LOCAL.TABLE,NUV waiting, the release leaves
// the restored local table waiting: PROCESS.ERR says which, why and how it
// goes live, and the answer is a refusal naming it. Once the version change
// is authorised, verifying the package with ACTION DL.AUTH puts it live.
TEST_F(Outcomes, ARecordLeftWaitingBehindAVersionChangeIsNamedWithHowItGoesLive) {
  save();
  transport();
  packageRecord();
  const std::string mine =
      ofs("VERSION/I/PROCESS//0,//,LOCAL.TABLE?NUV,DESCRIPTION=mine,AUTH.RTN:1=V.NUV.FIX.THE.BATCH.ID,", "AUTHORISER");
  ASSERT_FALSE(refused(mine)) << mine;
  ASSERT_TRUE(exists("F.VERSION$NAU", "LOCAL.TABLE,NUV"));

  const std::string reply = verify("INPUTTER");
  EXPECT_TRUE(refused(reply)) << reply;
  EXPECT_TRUE(has(reply, "RECORDS LEFT WAITING FOR AUTHORISATION (SEE PROCESS.ERR): LOCAL.TABLE>XX.LT9")) << reply;
  EXPECT_EQ(field(pkgfield::kProcessErr),
            "BNK LOCAL.TABLE>XX.LT9 - WAITS IN $NAU: NO VERSION LOCAL.TABLE,NUV: A CHANGE TO IT WAITS FOR "
            "AUTHORISATION; ONCE THAT CHANGE IS AUTHORISED, VERIFY THE PACKAGE WITH ACTION DL.AUTH");
  // The authorisation did not complete: it is not listed as run.
  EXPECT_EQ(field(pkgfield::kRelStage),
            "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]REL.GEN.TABLE");
  EXPECT_TRUE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
  EXPECT_FALSE(exists("F.LOCAL.TABLE", "XX.LT9"));
  EXPECT_TRUE(exists("F.VERSION", "CUSTOMER,NUV.TEST"));

  const std::string change = ofs("VERSION/A/PROCESS,//,LOCAL.TABLE?NUV,", "INPUTTER");
  ASSERT_FALSE(refused(change)) << change;
  const std::string input = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kId + ",ACTION=DL.AUTH,");
  ASSERT_FALSE(refused(input)) << input;
  const std::string again = verify("INPUTTER");
  EXPECT_FALSE(refused(again)) << again;
  EXPECT_TRUE(exists("F.LOCAL.TABLE", "XX.LT9")) << field(pkgfield::kProcessInfo);
  EXPECT_FALSE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
}

// The records of applications a release authorises in their own ways: an
// enquiry (its application takes no input, yet authorises a restored
// record), an auto-function and a mapping whose control fields change. By
// a shell user all go live and the enquiry runs; by a user without the
// shell the two control changes wait for another user, each with its line,
// and the release answers a success. An application whose PGM.FILE type a
// release does not authorise leaves its record waiting: named, with how
// it goes live.
TEST_F(Outcomes, TheRecordsOfAReleaseGoLiveOrAreNamed) {
  enter(source_);
  write("F.ENQUIRY", "HT.LIST", marks("TEST RECORDS^HOST.TEST^^^^@ID]NAME^ID]NAME"));
  const std::string function = ofsIn(source_,
                                     "EB.OFS.AUTO.FUNCTION/I/PROCESS//0,//,RENAME,APPL.VERSION:1:1=HOST.TEST,"
                                     "OFS.ACTION:1:1=PROCESS,OFS.FUNCTION:1:1=I,OFS.FIELDS:1:1=NAME,"
                                     "OFS.FIELD.VALUES:1:1=Renamed,OFS.USER=INPUTTER,RUN.NOW=NO,");
  ASSERT_FALSE(refused(function)) << function;
  const std::string mapping = ofsIn(source_,
                                    "NUV.CONDUIT.LINEAR/I/PROCESS//0,//,CHK,LL.DESC=Paths,TRANSLATION=CUSTOM,"
                                    "IN.TYPE=FLAT,IN.DELIM=<044>,OUT.TYPE=FLAT,DEFAULT.FORMAT=YES,IN.POSITION:1=1,"
                                    "OUT.POSITION:1=\"1,60\",CONV.FUNC:1:1=IN2,CONV.PARAM:1:1=IN2D,");
  ASSERT_FALSE(refused(mapping)) << mapping;
  // Saved by their inputter: a save carries a record that runs as a user
  // only with its saver's approval.
  save({{"ENQUIRY", "HT.LIST"}, {"EB.OFS.AUTO.FUNCTION", "RENAME"}, {"NUV.CONDUIT.LINEAR", "CHK"}}, "INPUTTER");
  const struct {
    const char* user;
    bool passedOver;  // the target's PGM.FILE passes EB.OFS.AUTO.FUNCTION over
    bool mappingLive, functionLive;
  } rows[] = {{"INPUTTER", false, true, true}, {"AUTHORISER", false, false, false}, {"INPUTTER", true, true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.user) + (row.passedOver ? ", passed over" : ""));
    transport();
    packageRecord();
    // Each release restores the records anew, none of them live before.
    for (const auto& [file, id] : {std::pair{"F.ENQUIRY", "HT.LIST"}, std::pair{"F.EB.OFS.AUTO.FUNCTION", "RENAME"},
                                   std::pair{"F.NUV.CONDUIT.LINEAR", "CHK"}}) {
      mv::File f;
      ASSERT_TRUE(host::openHostFile(file, f).ok());
      (void)f.remove(Var(id));
    }
    Var pgm = read("F.PGM.FILE", "EB.OFS.AUTO.FUNCTION");
    pgm.replace(1, Var(row.passedOver ? "W" : "U"));
    write("F.PGM.FILE", "EB.OFS.AUTO.FUNCTION", pgm);

    const std::string reply = verify(row.user);
    const std::string log = field(pkgfield::kProcessInfo);
    EXPECT_TRUE(exists("F.ENQUIRY", "HT.LIST")) << log;
    EXPECT_FALSE(exists("F.ENQUIRY$NAU", "HT.LIST")) << log;
    EXPECT_EQ(exists("F.NUV.CONDUIT.LINEAR", "CHK"), row.mappingLive) << log;
    EXPECT_EQ(exists("F.EB.OFS.AUTO.FUNCTION", "RENAME"), row.functionLive) << log;
    if (row.passedOver) {
      EXPECT_TRUE(refused(reply)) << reply;
      EXPECT_TRUE(has(reply, "RECORDS LEFT WAITING FOR AUTHORISATION (SEE PROCESS.ERR): EB.OFS.AUTO.FUNCTION>RENAME"))
          << reply;
      EXPECT_EQ(field(pkgfield::kProcessErr),
                "BNK EB.OFS.AUTO.FUNCTION>RENAME - WAITS IN $NAU: A RELEASE AUTHORISES NO RECORD OF "
                "EB.OFS.AUTO.FUNCTION (PGM.FILE TYPE \"W\"); AN ORDINARY AUTHORISATION BY ANOTHER USER PUTS IT LIVE");
      EXPECT_TRUE(exists("F.EB.OFS.AUTO.FUNCTION$NAU", "RENAME"));
      continue;
    }
    EXPECT_FALSE(refused(reply)) << reply;
    EXPECT_EQ(field(pkgfield::kProcessErr), "") << log;
    if (!row.mappingLive) {
      EXPECT_TRUE(has(log, "NUV.CONDUIT.LINEAR>CHK - WAITS FOR A USER OTHER THAN AUTHORISER TO AUTHORISE IT")) << log;
      EXPECT_TRUE(has(log, "EB.OFS.AUTO.FUNCTION>RENAME - WAITS FOR A USER OTHER THAN AUTHORISER")) << log;
    }
  }
  // The released enquiry runs, with the caller's own rights.
  enter(target_);
  const std::string input = ofs("HOST.TEST/I/PROCESS//0,//,HT7,NAME=Seven,");
  ASSERT_FALSE(refused(input)) << input;
  auto run = testsupport::runTool({"nuv", "enquiry", "--account", target_.root, "--password-file",
                                   target_.passwordFile, "HT.LIST"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(has(run.out, "TEST RECORDS")) << run.out;
  EXPECT_TRUE(has(run.out, "HT7")) << run.out;
  EXPECT_TRUE(has(run.out, "Seven")) << run.out;
  // Input to an enquiry stays refused.
  EXPECT_TRUE(refused(ofs("ENQUIRY/I/PROCESS,//,HT.LIST,DESCRIPTION=changed,")));
}


// A definition's new content, carried by a package saved in one root and
// released in another by a user without the shell, goes live as that
// user's own change (none of its control fields changes). The batch stage
// of the source that lists it then sends nothing as its OFS.USER, whoever
// drains: nobody but the releaser approved what it would send.
TEST_F(Outcomes, ADefinitionAReleaseBroughtAloneIsNotSentAsItsUser) {
  const std::string definition =
      "EB.OFS.AUTO.FUNCTION/I/PROCESS,//,RENAME,APPL.VERSION:1:1=HOST.TEST,OFS.ACTION:1:1=PROCESS,"
      "OFS.FUNCTION:1:1=I,OFS.FIELDS:1:1=NAME,OFS.USER=INPUTTER,RUN.NOW=YES,OFS.SOURCE.ID=NUV.BATCH,"
      "OFS.FIELD.VALUES:1:1=";
  for (const auto* root : {&source_, &target_}) {
    const std::string batch = ofsIn(*root, "OFS.SOURCE/I/PROCESS,//,NUV.BATCH,ACTS.FOR.USER=INPUTTER,");
    ASSERT_FALSE(refused(batch)) << batch;
    const std::string in = ofsIn(*root, definition + (root == &source_ ? "Changed," : "Approved,"));
    ASSERT_FALSE(refused(in)) << in;
    const std::string auth = ofsIn(*root, "EB.OFS.AUTO.FUNCTION/A/PROCESS,//,RENAME,", "AUTHORISER");
    ASSERT_FALSE(refused(auth)) << auth;
  }
  save({{"EB.OFS.AUTO.FUNCTION", "RENAME"}});
  transport();
  packageRecord();
  const std::string reply = verify("AUTHORISER");
  EXPECT_FALSE(refused(reply)) << reply;
  EXPECT_TRUE(has(field(pkgfield::kProcessInfo), "EB.OFS.AUTO.FUNCTION>RENAME - AUTHORISATION SUCCESSFUL"));
  // What the log says is what the file holds: the new content, live, the
  // releaser's input and authorisation alone.
  EXPECT_FALSE(exists("F.EB.OFS.AUTO.FUNCTION$NAU", "RENAME"));
  const std::string live = readable(read("F.EB.OFS.AUTO.FUNCTION", "RENAME"));
  EXPECT_TRUE(has(live, "^Changed^")) << live;
  EXPECT_FALSE(has(live, "_INPUTTER")) << live;

  const std::string made = ofs("HOST.TEST/I/PROCESS//0,//,HT1,NAME=One,");
  ASSERT_FALSE(refused(made)) << made;
  const std::string listed = ofs("OFS.SOURCE/I/PROCESS,//,NUV.BATCH,LOCAL.REF:1:1=RENAME,");
  ASSERT_FALSE(refused(listed)) << listed;
  for (const char* drainer : {"INPUTTER", "AUTHORISER"}) {
    SCOPED_TRACE(drainer);
    const auto drained = testsupport::runTool({"nuv", "ofs", "--account", target_.root, "--password-file",
                                               target_.passwordFile, "--user", drainer, "--source", "NUV.BATCH",
                                               "--drain"});
    EXPECT_NE(drained.exitCode, 0) << drained.out << drained.err;
    EXPECT_TRUE(has(drained.err, "EB.OFS.AUTO.FUNCTION RENAME - CHANGED BY AUTHORISER WITHOUT A SECOND USER; IT "
                                 "RUNS AS INPUTTER ONLY ONCE INPUTTER OR A USER WITH COMMAND.SHELL HAS INPUT IT, "
                                 "OR ANOTHER USER HAS AUTHORISED ITS INPUT"))
        << drained.out << drained.err;
    enter(target_);
    EXPECT_FALSE(exists("F.HOST.TEST$NAU", "HT1"));
    EXPECT_TRUE(has(readable(read("F.HOST.TEST", "HT1")), "One"));
  }
}

// A save carries a record that runs as a user only with its saver's
// approval. INPUTTER's package lists a definition two users approved, which
// NUV.BATCH's batch stage sends as INPUTTER: his save carries it. Once
// AUTHORISER alone has changed it, INPUTTER's save is refused naming the
// unit, the package carries nothing of it, and its release in another root
// makes nothing of it anyone's input there.
TEST_F(Outcomes, ASaveCarriesOnlyWhatItsSaverMayRun) {
  const std::string batch = ofsIn(source_, "OFS.SOURCE/I/PROCESS,//,NUV.BATCH,ACTS.FOR.USER=INPUTTER,");
  ASSERT_FALSE(refused(batch)) << batch;
  const std::string input = ofsIn(source_,
                                  "EB.OFS.AUTO.FUNCTION/I/PROCESS,//,RENAME,APPL.VERSION:1:1=HOST.TEST,"
                                  "OFS.ACTION:1:1=PROCESS,OFS.FUNCTION:1:1=I,OFS.FIELDS:1:1=NAME,OFS.USER=INPUTTER,"
                                  "RUN.NOW=YES,OFS.SOURCE.ID=NUV.BATCH,OFS.FIELD.VALUES:1:1=Approved,");
  ASSERT_FALSE(refused(input)) << input;
  const std::string auth = ofsIn(source_, "EB.OFS.AUTO.FUNCTION/A/PROCESS,//,RENAME,", "AUTHORISER");
  ASSERT_FALSE(refused(auth)) << auth;
  // Approved by two users: the save carries it.
  save({{"EB.OFS.AUTO.FUNCTION", "RENAME"}}, "INPUTTER");
  const fs::path saved = fs::path(source_.root) / "F.BCON.DATA" / "SAVE" / kId / "PKG1.1";
  EXPECT_TRUE(fs::exists(saved / host::packItemName("EB.OFS.AUTO.FUNCTION", "RENAME")));

  // AUTHORISER alone points it elsewhere: the live record as his own
  // change, input and authorised by him, leaves it.
  {
    enter(source_);
    Var changed = read("F.EB.OFS.AUTO.FUNCTION", "RENAME");
    host::Layout layout;
    ASSERT_TRUE(host::layoutOf("EB.OFS.AUTO.FUNCTION", layout));
    const std::string before = changed.str();
    changed = Var(before.substr(0, before.find("Approved")) + "Laundered" +
                  before.substr(before.find("Approved") + std::string("Approved").size()));
    changed.replace(host::auditField(layout.V, host::Audit::Inputter), Var("9_AUTHORISER"));
    changed.replace(host::auditField(layout.V, host::Audit::Authoriser), Var("9_AUTHORISER"));
    write("F.EB.OFS.AUTO.FUNCTION", "RENAME", changed);
  }
  const std::string reply = ofsIn(source_, std::string("BUILD.CONTROL/V/PROCESS,//,") + kId + ",", "INPUTTER");
  EXPECT_TRUE(refused(reply)) << reply;
  EXPECT_TRUE(has(reply, "DL.DEFINES NOT SAVED (SEE PROCESS.ERR): PKG1.1")) << reply;
  EXPECT_EQ(field(pkgfield::kProcessErr),
            "PKG1.1 - NOT SAVED: EB.OFS.AUTO.FUNCTION RENAME - CHANGED BY AUTHORISER WITHOUT A SECOND USER; IT "
            "RUNS AS INPUTTER ONLY ONCE INPUTTER OR A USER WITH COMMAND.SHELL HAS INPUT IT, OR ANOTHER USER HAS "
            "AUTHORISED ITS INPUT");
  EXPECT_FALSE(fs::exists(saved));
  EXPECT_FALSE(fs::exists(fs::path(source_.root) / "F.DL.DATA" / "PKG1.1"));

  // Released in another root, the package brings nothing of it.
  transport();
  packageRecord();
  const std::string released = verify("INPUTTER");
  EXPECT_TRUE(refused(released)) << released;
  EXPECT_FALSE(exists("F.EB.OFS.AUTO.FUNCTION", "RENAME"));
  EXPECT_FALSE(exists("F.EB.OFS.AUTO.FUNCTION$NAU", "RENAME"));
}

// An ACTION that cannot do its work answers a refusal naming what: a
// DL.RESTORE or DL.AUTH of a unit whose definition is gone (the
// verification's cross-validation names it; the engine would too), and a
// DL.RESTORE of a pack short of a record its save put in. Input of either
// action naming a unit with no definition is refused. The release before
// them, with nothing refused, answers a success with PROCESS.ERR empty.
TEST_F(Outcomes, AnActionThatCannotDoItsWorkIsARefusalNamingWhat) {
  save();
  transport();
  packageRecord();
  const std::string released = verify("INPUTTER");
  ASSERT_FALSE(refused(released)) << released;
  ASSERT_EQ(field(pkgfield::kProcessErr), "");
  const Var definition = read("F.DL.DEFINE", "PKG1.1");
  const fs::path pack = fs::path(target_.root) / "F.DL.DATA" / "DL.RESTORE" / "PKG1.1";
  const auto dropDefinition = [] {
    mv::File f;
    ASSERT_TRUE(host::openHostFile("F.DL.DEFINE", f).ok());
    ASSERT_TRUE(f.remove(Var("PKG1.1")).ok());
  };
  const struct {
    const char* action;
    bool packShort;  // else the definition is gone after the input
    const char* answer;
    const char* error;
  } rows[] = {
      {"DL.RESTORE", false, "RECORD PKG1.1 MISSING FROM FILE F.DL.DEFINE", ""},
      {"DL.AUTH", false, "RECORD PKG1.1 MISSING FROM FILE F.DL.DEFINE", ""},
      {"DL.RESTORE", true, "UNIT PKG1.1 NOT RESTORED WHOLE (SEE PROCESS.ERR)",
       "VERSION CUSTOMER,NUV.TEST - NOT RESTORED: NOT IN THE PACK"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.action) + (row.packShort ? " pack short" : " no definition"));
    write("F.DL.DEFINE", "PKG1.1", definition);
    const std::string in = input(std::string("ACTION=") + row.action + ",");
    ASSERT_FALSE(refused(in)) << in;
    if (row.packShort) {
      ASSERT_TRUE(fs::remove(pack / versionItem()));
    } else {
      dropDefinition();
    }
    const std::string reply = verify("INPUTTER");
    EXPECT_TRUE(refused(reply)) << reply;
    EXPECT_TRUE(has(reply, row.answer)) << reply;
    EXPECT_TRUE(has(field(pkgfield::kProcessErr), row.error)) << field(pkgfield::kProcessErr);
    if (row.packShort) fs::copy_file(folder() / "PKG1.1" / versionItem(), pack / versionItem());
  }
  // Without the definition, neither action is taken at input.
  dropDefinition();
  for (const char* action : {"DL.RESTORE", "DL.AUTH"}) {
    const std::string in = input(std::string("ACTION=") + action + ",");
    EXPECT_TRUE(refused(in)) << in;
    EXPECT_TRUE(has(in, "PKG1.1 MISSING FROM FILE F.DL.DEFINE")) << in;
  }
}

// A release whose stage cannot do its work for a unit (the pack short of a
// record its save put in, a unit the index names that is not one plain
// name) still does its other units, then answers a refusal naming what it
// left; neither the stage nor any after it is listed or runs, so nothing is
// authorised on a part of the release.
TEST_F(Outcomes, AReleaseStageThatCannotDoItsWorkEndsItsRun) {
  save();
  const struct {
    const char* name;
    std::function<void()> craft;
    const char* answer;
    const char* error;
  } rows[] = {
      {"a record the pack lost", [&] { fs::remove(folder() / "PKG1.1" / versionItem()); },
       "UNIT PKG1.1 NOT RESTORED WHOLE (SEE PROCESS.ERR)", "VERSION CUSTOMER,NUV.TEST - NOT RESTORED: NOT IN THE PACK"},
      {"a unit that is not one plain name",
       [&] {
         Var r = read("F.BUILD.CONTROL", kId);
         r.replace(pkgfield::kDlDefine, 2, Var("U#2"));
         write("F.BUILD.CONTROL", kId, r);
       },
       "UNIT U#2 NOT RELEASED (SEE PROCESS.ERR)", "DL.DEFINE U#2 - NOT ONE PLAIN NAME, NOT RELEASED"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    transport();
    packageRecord();
    for (const char* f : {"F.LOCAL.TABLE", "F.LOCAL.TABLE$NAU", "F.VERSION", "F.VERSION$NAU"}) {
      mv::File file;
      ASSERT_TRUE(host::openHostFile(f, file).ok());
      (void)file.remove(Var(std::string(f).find("LOCAL") != std::string::npos ? "XX.LT9" : "CUSTOMER,NUV.TEST"));
    }
    row.craft();
    redigest();
    const std::string reply = verify("INPUTTER");
    EXPECT_TRUE(refused(reply)) << reply;
    EXPECT_TRUE(has(reply, row.answer)) << reply;
    EXPECT_TRUE(has(field(pkgfield::kProcessErr), row.error)) << field(pkgfield::kProcessErr);
    EXPECT_EQ(field(pkgfield::kRelStage), "REL.FILES.TO.CREATE");
    EXPECT_EQ(field(pkgfield::kActivity), "REL.FILES.TO.CREATE]REL.DL.DEFINE");
    // The rest of its unit was restored, and waits: nothing was authorised.
    EXPECT_TRUE(exists("F.LOCAL.TABLE$NAU", "XX.LT9")) << field(pkgfield::kProcessInfo);
    EXPECT_FALSE(exists("F.LOCAL.TABLE", "XX.LT9"));
  }
}

// Package TWO's second unit is missing from its folder: the release
// restores the first, refuses, and authorises nothing. Mended, the next
// verification leaves the first unit as its restore left it, restores the
// second and authorises each record once.
TEST_F(Outcomes, AReleaseMendedAfterAFailedUnitMakesEachRecordLiveOnce) {
  enter(source_);
  write("F.VERSION", "CUSTOMER,NUV.TEST", marks("^^0"));
  write("F.LOCAL.TABLE", "XX.LT9", marks("LT9^NINE"));
  write("F.DL.DEFINE", "PKG1.1", marks("FIRST^FIRST^^^S^^^^VERSION^CUSTOMER,NUV.TEST"));
  write("F.DL.DEFINE", "PKG1.2", marks("SECOND^SECOND^^^S^^^^LOCAL.TABLE^XX.LT9"));
  const std::string in = ofsIn(source_,
                               "BUILD.CONTROL/I/PROCESS,//,PKG1,LL.DESC=PACKAGE TWO,MNEMONIC=PKGTWO,ACTION=SAVE,"
                               "CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=PKG1.1,DL.DEFINE:2:1=PKG1.2,");
  ASSERT_FALSE(refused(in)) << in;
  const std::string saved = ofsIn(source_, std::string("BUILD.CONTROL/V/PROCESS,//,") + kId + ",", "AUTHORISER");
  ASSERT_FALSE(refused(saved)) << saved;
  transport();
  const fs::path aside = fs::path(target_.base) / "PKG1.2";
  fs::rename(folder() / "PKG1.2", aside);
  redigest();
  packageRecord();

  const std::string reply = verify("INPUTTER");
  EXPECT_TRUE(refused(reply)) << reply;
  EXPECT_TRUE(has(reply, "UNIT PKG1.2 NOT RELEASED (SEE PROCESS.ERR)")) << reply;
  EXPECT_EQ(field(pkgfield::kRelStage), "REL.FILES.TO.CREATE");
  EXPECT_TRUE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
  EXPECT_FALSE(exists("F.VERSION", "CUSTOMER,NUV.TEST")) << "nothing authorised after the failed stage";

  fs::rename(aside, folder() / "PKG1.2");
  redigest();
  const std::string again = verify("INPUTTER");
  EXPECT_FALSE(refused(again)) << again;
  // The reply is the record as this run left it: the earlier run's error
  // is gone from it, and every stage is listed.
  EXPECT_FALSE(has(again, "PROCESS.ERR")) << again;
  EXPECT_TRUE(has(again, "REL.STAGE:8:1=AUTH.DL.RESTORE")) << again;
  EXPECT_EQ(field(pkgfield::kProcessErr), "");
  EXPECT_EQ(field(pkgfield::kRelStage), kAllStages);
  EXPECT_TRUE(has(field(pkgfield::kProcessInfo), "UNIT PKG1.1 ALREADY RESTORED BY THIS PACKAGE"))
      << field(pkgfield::kProcessInfo);
  const Var live = read("F.VERSION", "CUSTOMER,NUV.TEST");
  EXPECT_EQ(audit("VERSION", live, host::Audit::CurrNo), "1") << readable(live);
  EXPECT_FALSE(exists("F.VERSION$HIS", "CUSTOMER,NUV.TEST;1"));
  EXPECT_TRUE(exists("F.LOCAL.TABLE", "XX.LT9"));
}

// A release goes on only with the save it loaded. Stopped by a fault, the
// same save copied again goes on; another save (an item changed, the digest
// made again) is refused naming what to input. Finished, a verification
// runs nothing, stamps nothing and says so, its folder there or not; input
// ACTION=RELEASE again loads the new save and releases it.
TEST_F(Outcomes, AReleaseGoesOnOnlyWithTheSaveItLoaded) {
  save();
  transport();
  enter(target_);
  const std::string loaded = input("ACTION=RELEASE,RELEASE.PATH=../F.BCON.DATA/RELEASE,OFS.SOURCE.ID=BCON,AUTH.SPL.INSTR=OVERWRITE,");
  ASSERT_FALSE(refused(loaded)) << loaded;
  ASSERT_NE(field(pkgfield::kLoadedDigest), "");
  const fs::path area = fs::path(target_.root) / "F.DL.DATA" / "DL.RESTORE";
  fs::create_directories(area);
  fs::remove_all(area / "PKG1.1");
  std::ofstream(area / "PKG1.1") << "in the way\n";
  ASSERT_TRUE(refused(verify("INPUTTER")));
  fs::remove(area / "PKG1.1");

  const fs::path item = folder() / "PKG1.1" / host::packItemName("LOCAL.TABLE", "XX.LT9");
  std::ofstream(item, std::ios::trunc) << "LT9\nNEWER\n";
  redigest();
  const std::string other = verify("INPUTTER");
  EXPECT_TRUE(refused(other)) << other;
  EXPECT_TRUE(has(other, "IS NOT THE SAVE LOADED; INPUT ACTION=RELEASE AGAIN TO RELEASE IT")) << other;
  EXPECT_EQ(field(pkgfield::kRelStage), "REL.FILES.TO.CREATE");

  transport();
  const std::string same = verify("INPUTTER");
  EXPECT_FALSE(refused(same)) << same;
  EXPECT_EQ(field(pkgfield::kRelStage), kAllStages);
  EXPECT_EQ(readable(read("F.LOCAL.TABLE", "XX.LT9").extract(2)), "NINE");
  const std::string stamped = field(pkgfield::kReleaseDate);
  // Two refused tries and the one that finished: one release, one stamp.
  EXPECT_EQ(stamped.find(']'), std::string::npos) << stamped;

  for (bool folderThere : {true, false}) {
    SCOPED_TRACE(folderThere ? "folder there" : "folder gone");
    if (!folderThere) fs::remove_all(folder());
    const std::string nothing = verify("INPUTTER");
    EXPECT_FALSE(refused(nothing)) << nothing;
    EXPECT_TRUE(has(nothing, "NOTHING LEFT TO RUN; INPUT ACTION=RELEASE AGAIN TO RUN IT AFRESH")) << nothing;
    EXPECT_EQ(field(pkgfield::kReleaseDate), stamped);
  }

  transport();
  std::ofstream(item, std::ios::trunc) << "LT9\nNEWER\n";
  redigest();
  const std::string reloaded = input("ACTION=RELEASE,RELEASE.PATH=../F.BCON.DATA/RELEASE,OFS.SOURCE.ID=BCON,AUTH.SPL.INSTR=OVERWRITE,");
  ASSERT_FALSE(refused(reloaded)) << reloaded;
  EXPECT_EQ(field(pkgfield::kRelStage), "");
  const std::string newer = verify("INPUTTER");
  EXPECT_FALSE(refused(newer)) << newer;
  EXPECT_EQ(readable(read("F.LOCAL.TABLE", "XX.LT9").extract(2)), "NEWER");
}

// A dictionary rebuild the host refuses is the release's refusal, naming
// the application and the host's reply; BUILD.NEW.DICT is not listed and no
// later stage runs.
TEST_F(Outcomes, ARefusedDictionaryRebuildRefusesTheRelease) {
  save();
  transport();
  packageRecord();
  write("F.PGM.FILE", "ZZ.NOAPP", marks("H"));
  Var r = read("F.BUILD.CONTROL", kId);
  r.replace(pkgfield::kBuildNewDict, Var("ZZ.NOAPP"));
  write("F.BUILD.CONTROL", kId, r);
  const std::string reply = verify("INPUTTER");
  EXPECT_TRUE(refused(reply)) << reply;
  EXPECT_TRUE(has(field(pkgfield::kProcessErr), "ZZ.NOAPP - DICTIONARY NOT REBUILT - REFUSED:"))
      << field(pkgfield::kProcessErr);
  EXPECT_TRUE(has(field(pkgfield::kProcessErr), "NO FIELD DEFINITIONS")) << field(pkgfield::kProcessErr);
  EXPECT_EQ(field(pkgfield::kRelStage), "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM");
  EXPECT_FALSE(exists("F.VERSION", "CUSTOMER,NUV.TEST")) << "nothing authorised after the refused stage";
}

// The advice of a refusal works as typed: ACTION=RELEASE alone reloads a
// finished release whose folder holds another save (which is refused, not
// passed over) and one whose release finished, keeping where it reads from
// and how it authorises.
TEST_F(Outcomes, TheAdviceWorksTypedAlone) {
  save();
  transport();
  enter(target_);
  ASSERT_FALSE(refused(
      input("ACTION=RELEASE,RELEASE.PATH=../F.BCON.DATA/RELEASE,OFS.SOURCE.ID=BCON,AUTH.SPL.INSTR=OVERWRITE,")));
  ASSERT_FALSE(refused(verify("INPUTTER")));
  ASSERT_EQ(field(pkgfield::kRelStage), kAllStages);
  const std::string firstDigest = field(pkgfield::kLoadedDigest);

  const fs::path item = folder() / "PKG1.1" / host::packItemName("LOCAL.TABLE", "XX.LT9");
  std::ofstream(item, std::ios::trunc) << "LT9\nNEWER\n";
  redigest();
  const std::string other = verify("INPUTTER");
  EXPECT_TRUE(refused(other)) << other;
  EXPECT_TRUE(has(other, "IS NOT THE SAVE LOADED; INPUT ACTION=RELEASE AGAIN TO RELEASE IT")) << other;
  EXPECT_FALSE(has(other, "NOTHING LEFT TO RUN")) << other;

  const std::string typed = input("ACTION=RELEASE,");
  ASSERT_FALSE(refused(typed)) << typed;
  EXPECT_EQ(field(pkgfield::kRelStage), "");
  EXPECT_NE(field(pkgfield::kLoadedDigest), firstDigest);
  EXPECT_EQ(field(pkgfield::kReleasePath), "../F.BCON.DATA/RELEASE");
  EXPECT_EQ(field(pkgfield::kOfsSourceId), "BCON");
  EXPECT_EQ(field(pkgfield::kAuthSplInstr), "OVERWRITE");
  const std::string newer = verify("INPUTTER");
  EXPECT_FALSE(refused(newer)) << newer;
  EXPECT_EQ(readable(read("F.LOCAL.TABLE", "XX.LT9").extract(2)), "NEWER");

  EXPECT_TRUE(has(verify("INPUTTER"), "NOTHING LEFT TO RUN; INPUT ACTION=RELEASE AGAIN TO RUN IT AFRESH"));
  ASSERT_FALSE(refused(input("ACTION=RELEASE,")));
  EXPECT_EQ(field(pkgfield::kRelStage), "");
  const std::string afresh = verify("INPUTTER");
  EXPECT_FALSE(refused(afresh)) << afresh;
  EXPECT_FALSE(has(afresh, "NOTHING LEFT TO RUN")) << afresh;
  EXPECT_EQ(field(pkgfield::kRelStage), kAllStages);
}

// The package's own AUTH.SPL.INSTR keeps a restored record from going live
// (RETAIN: a live one exists; LATEST: a more recent one does): that is the
// policy carried out, so the release answers a success and its log says
// which records were kept. The user deletes the waiting copy, as the policy
// leaves to them; a DL.AUTH verified after answers a success too.
TEST_F(Outcomes, APackagesOwnAuthSplInstrLetsItsReleaseFinish) {
  save();
  for (const char* policy : {"RETAIN", "LATEST"}) {
    SCOPED_TRACE(policy);
    transport();
    packageRecord();
    Var r = read("F.BUILD.CONTROL", kId);
    r.replace(pkgfield::kAuthSplInstr, Var(policy));
    write("F.BUILD.CONTROL", kId, r);
    Var live = marks("^^0^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^KEPT LIVE");
    host::Layout layout;
    ASSERT_TRUE(host::layoutOf("VERSION", layout));
    live.replace(host::auditField(layout.V, host::Audit::DateTime), Var("9912312359"));
    write("F.VERSION", "CUSTOMER,NUV.TEST", live);

    const std::string reply = verify("INPUTTER");
    EXPECT_FALSE(refused(reply)) << reply;
    EXPECT_EQ(field(pkgfield::kProcessErr), "");
    EXPECT_EQ(field(pkgfield::kRelStage), kAllStages);
    EXPECT_TRUE(has(field(pkgfield::kProcessInfo), "VERSION>CUSTOMER,NUV.TEST - " +
                                                        std::string(std::string(policy) == "RETAIN"
                                                                        ? "A LIVE RECORD EXISTS"
                                                                        : "A MORE RECENT LIVE RECORD EXISTS") +
                                                        " AND AUTH.SPL.INSTR IS " + policy +
                                                        "; KEPT WAITING IN $NAU, LEFT TO THE USER"))
        << field(pkgfield::kProcessInfo);
    EXPECT_TRUE(has(readable(read("F.VERSION", "CUSTOMER,NUV.TEST")), "KEPT LIVE"));
    EXPECT_TRUE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
    EXPECT_TRUE(exists("F.LOCAL.TABLE", "XX.LT9"));

    mv::File nau;
    ASSERT_TRUE(host::openHostFile("F.VERSION$NAU", nau).ok());
    ASSERT_TRUE(nau.remove(Var("CUSTOMER,NUV.TEST")).ok());
    const std::string in = input("ACTION=DL.AUTH,");
    ASSERT_FALSE(refused(in)) << in;
    const std::string again = verify("INPUTTER");
    EXPECT_FALSE(refused(again)) << again;
    EXPECT_EQ(field(pkgfield::kProcessErr), "");
    EXPECT_TRUE(has(readable(read("F.VERSION", "CUSTOMER,NUV.TEST")), "KEPT LIVE"));
  }
}

// Records a release restored and a user then authorised by hand (the
// authorisation left one waiting behind a version change): an ACTION
// DL.RESTORE by AUTHORISER writes every record of the unit into "$NAU" again,
// its log saying how many, and a DL.AUTH input and verified by INPUTTER
// makes them live.
TEST_F(Outcomes, ADlRestoreAfterAHandAuthorisationRestoresEveryRecordForItsDlAuth) {
  save();
  transport();
  packageRecord();
  const std::string change =
      ofs("VERSION/I/PROCESS//0,//,LOCAL.TABLE?NUV,DESCRIPTION=mine,AUTH.RTN:1=V.NUV.FIX.THE.BATCH.ID,", "AUTHORISER");
  ASSERT_FALSE(refused(change)) << change;
  ASSERT_TRUE(refused(verify("INPUTTER")));
  ASSERT_TRUE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
  const std::string byHand = ofs("LOCAL.TABLE/A/PROCESS,//,XX.LT9,", "AUTHORISER");
  ASSERT_FALSE(refused(byHand)) << byHand;
  ASSERT_FALSE(refused(ofs("VERSION/A/PROCESS,//,LOCAL.TABLE?NUV,", "INPUTTER")));
  ASSERT_TRUE(exists("F.LOCAL.TABLE", "XX.LT9"));
  ASSERT_TRUE(exists("F.VERSION", "CUSTOMER,NUV.TEST"));

  ASSERT_FALSE(refused(input("ACTION=DL.RESTORE,", "AUTHORISER")));
  const std::string restored = verify("AUTHORISER");
  EXPECT_FALSE(refused(restored)) << restored;
  EXPECT_TRUE(has(field(pkgfield::kProcessInfo), "UNIT PKG1.1 - 2 RECORDS RESTORED")) << field(pkgfield::kProcessInfo);
  EXPECT_TRUE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
  EXPECT_TRUE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));

  ASSERT_FALSE(refused(input("ACTION=DL.AUTH,")));
  const std::string authorised = verify("INPUTTER");
  EXPECT_FALSE(refused(authorised)) << authorised << field(pkgfield::kProcessErr);
  EXPECT_EQ(field(pkgfield::kProcessErr), "");
  EXPECT_FALSE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
  EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
  EXPECT_TRUE(exists("F.LOCAL.TABLE", "XX.LT9"));
}

}  // namespace
