// A package saved in one installation root and released in another through
// `nuv ofs`: files and packs alone (the later activities listed as run), a
// package folder damaged on the way, which the release refuses, the
// dictionary and authorisation activities of a package without programs,
// and the whole release of a site routine over two verifications.
//
// The source side saves the package through `nuv ofs` (ACTION SAVE); the
// target's package record is the index record the save left in the folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "buildcontrol/package/package.h"
#include "buildcontrol/package_digest.h"
#include "buildcontrol/release/release.h"
#include "host/account.h"
#include "host/data_library.h"
#include "host/fileio.h"
#include "host/ofs.h"
#include "host/session.h"
#include "init_root.h"
#include "mv/calls.h"
#include "mv/commons.h"
#include "mv/files.h"
#include "mv/process_state.h"
#include "mv/terminal.h"
#include "ofs_through_tool.h"
#include "run_command.h"
#include "terminal_stderr.h"
#include "shared/nuvantis_common.h"
#include "test_helpers.h"

namespace {

using mv::Var;
using testsupport::marks;
using testsupport::readable;
namespace fs = std::filesystem;
namespace pkgfield = nuv::package::pkgfield;

// Typed ids get the site code in front (the package id check).
constexpr char kId[] = "NUVDEV1-PKG1";
constexpr char kLaterActivities[] = "REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]REL.GEN.TABLE]AUTH.DL.RESTORE";

class ReleaseEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(source_.init.exitCode, 0) << source_.init.err;
    ASSERT_EQ(target_.init.exitCode, 0) << target_.init.err;
  }
  void TearDown() override {
    mv::resetProcessState();
    std::error_code ec;
    fs::remove_all(source_.base, ec);
    fs::remove_all(target_.base, ec);
  }

  // Works in `root` as its first operator, in this process.
  void enter(const testsupport::InitRoot& root) {
    mv::resetProcessState();
    mv::setAccountDir(root.root + "/acct");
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

  // The source: the definition's records and (with a routine) its source
  // and a saved list naming it are there; the package is input and verified
  // with ACTION SAVE through `nuv ofs`, so the folder is the one SAVE writes:
  // the pack, the program folder, the saved lists, the index and the digest.
  //
  // With routines, the pack also carries a version HOST.TEST,E2E whose
  // input routine is the first.
  void save(const std::string& routine = "", const std::string& source = "") {
    save(routine.empty() ? std::vector<std::string>{} : std::vector<std::string>{routine}, source);
  }
  void save(const std::vector<std::string>& routines, const std::string& source = "") {
    const std::string routine = routines.empty() ? std::string() : routines.front();
    enter(source_);
    write("F.VERSION", "CUSTOMER,NUV.TEST", marks("^^0^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^TEST VERSION"));
    write("F.LOCAL.TABLE", "XX.LT9", marks("LT9^NINE"));
    Var definition = marks("PACKAGE PACK^PACK^^^S^^^^VERSION]LOCAL.TABLE^CUSTOMER,NUV.TEST]XX.LT9");
    for (const auto& [file, id] : extraRecords_) {
      const long n = definition.extract(host::kDlDefineFileNames).dcount(std::string(1, mv::kValueMark)) + 1;
      definition.replace(host::kDlDefineFileNames, n, Var(file));
      definition.replace(host::kDlDefineRecordNames, n, Var(id));
    }
    std::string programs;
    if (!routine.empty()) {
      Var version;
      version.replace(3, Var("0"));
      version.replace(12, Var(routine));
      version.replace(67, Var("RELEASED INPUT"));
      write("F.VERSION", "HOST.TEST,E2E", version);
      definition.replace(10, 1, 2, Var("HOST.TEST,E2E"));
      const fs::path acct = fs::path(source_.root) / "acct";
      fs::create_directories(acct / "SITE.BP");
      std::ofstream list(acct / "&SAVEDLISTS&" / "PKG1.SITE.BP");
      for (const std::string& name : routines) {
        std::ofstream(acct / "SITE.BP" / name) << (source.empty() ? routineSource(name) : source);
        list << name << "\n";
      }
      programs = "PROGRAM.BP:1:1=SITE.BP,SELECT.CMD:1:1=SL-PKG1.SITE.BP,";
    }
    write("F.DL.DEFINE", "PKG1.1", definition);
    const std::string input = ofsIn(source_,
                                    "BUILD.CONTROL/I/PROCESS,//,PKG1,LL.DESC=PACKAGE ONE,MNEMONIC=PKGONE,ACTION=SAVE,CLR.PROCESS.LOG=Y,"
                                    "DL.DEFINE:1:1=PKG1.1,FILES.TO.CREATE:1:1=../data/NEW.FILE," +
                                        programs);
    ASSERT_EQ(input.substr(0, std::string(kId).size() + 1), std::string(kId) + "/") << input;
    ASSERT_EQ(Var(input).field("/", 3).str().substr(0, 1), "1") << input;
    const std::string saved = ofsIn(source_, std::string("BUILD.CONTROL/V/PROCESS,//,") + kId + ",", "AUTHORISER");
    ASSERT_EQ(Var(saved).field("/", 3).str().substr(0, 1), "1") << saved;
    const fs::path folder = fs::path(source_.root) / "F.BCON.DATA" / "SAVE" / kId;
    ASSERT_EQ(pkgdigest::checkPackageDigest(folder.string(), kId).kind, pkgdigest::DigestCheck::Ok);
    ASSERT_TRUE(fs::exists(folder / "PKG1.1" / "!DL.DEFINE"));
    for (const std::string& name : routines) ASSERT_TRUE(fs::exists(folder / "SITE.BP" / name));
    if (!routine.empty()) {
      ASSERT_TRUE(fs::exists(folder / "SAVEDLISTS" / "PKG1.SITE.BP"));
    }
  }

  // A site routine as a developer writes it: it stamps the record's remark.
  static std::string routineSource(const std::string& name) {
    std::string label;
    for (char c : name) label += c == '.' ? std::string("_2E") : std::string(1, c);
    return "#include \"host/commons.h\"\n#include \"mv/calls.h\"\n\nMV_ROUTINE(\"" + name + "\", VRK_" + label +
           ", 0) {\n  host::Commons& H = host::prologue();\n  H.R_NEW(8) = mv::cat(mv::Var(\"STAMPED BY " + name +
           " FOR \"), H.ID_NEW);\n}\n";
  }

  // How the folder travels lies outside the system: a plain copy.
  void transport() {
    const fs::path from = fs::path(source_.root) / "F.BCON.DATA" / "SAVE" / kId;
    const fs::path to = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive);
  }

  // The package record in the target from the index record the save left
  // in the folder, as its field check would reload it: ACTION RELEASE, the
  // source's process log cleared, and the next stages' activities already
  // listed as run. The file to create (a VOC pointer, which only a shell
  // user may release) is kept when asked for.
  void packageRecord(bool withFilesToCreate = false) {
    enter(target_);
    fs::create_directories(fs::path(target_.root) / "data");
    mv::File folder;
    Var r;
    ASSERT_TRUE(mv::openPath("../F.BCON.DATA/RELEASE/" + std::string(kId), folder).ok());
    ASSERT_TRUE(folder.read(Var(std::string("BCON_") + kId), r).ok());
    ASSERT_EQ(r.extract(pkgfield::kAction).str(), "SAVE") << readable(r);
    EXPECT_EQ(r.extract(pkgfield::kFilesToCreate).str(), "../data/NEW.FILE") << readable(r);
    // What the target's operator types under ACTION RELEASE: the release
    // area (whose reload gives the site's company handling) and the OFS source.
    r.replace(pkgfield::kAction, Var("RELEASE"));
    r.replace(pkgfield::kReleasePath, Var("../F.BCON.DATA/RELEASE"));
    r.replace(pkgfield::kFunctionality, Var("OLD"));
    r.replace(pkgfield::kDelOtherCompRecs, Var("NO"));
    r.replace(pkgfield::kOfsSourceId, Var("BCON"));
    for (long f : {pkgfield::kActivity, pkgfield::kProcessInfo, pkgfield::kProcessErr}) r.replace(f, Var(""));
    if (!withFilesToCreate)
      for (long f : {pkgfield::kFilesToCreate, pkgfield::kFileVocId}) r.replace(f, Var(""));
    r.replace(pkgfield::kRelStage, marks(kLaterActivities));
    write("F.BUILD.CONTROL", kId, r);
  }

  // A user field of CUSTOMER released into its dictionary and a local
  // table attached to it, as the release-side operator asks for them.
  static void dictionaryAndLocalTable(Var& r) {
  r.replace(pkgfield::kBuildNewDict, Var("CUSTOMER"));
  r.replace(pkgfield::kSsApplName, Var("CUSTOMER"));
  r.replace(pkgfield::kUsrFieldName, Var("XX.USR1"));
  r.replace(pkgfield::kUsrType, Var("D"));
  r.replace(pkgfield::kUsrType + 1, Var("LOCAL.REF<1,2>"));
  r.replace(pkgfield::kLocRefTable, Var("CUSTOMER"));
  r.replace(pkgfield::kLocalTable, Var("XX.LT9"));
  r.replace(pkgfield::kTableAssoc, Var("XX."));
  }

  std::string verify(const char* user = "AUTHORISER", const char* action = "PROCESS") {
    return ofs(std::string("BUILD.CONTROL/V/") + action + ",//," + kId + ",", user);
  }

  // The program row of a saved routine's release: SITE.BP's saved list,
  // released into the root's own lib and bin, no stage run yet.
  static void programRow(Var& r) {
    r.replace(pkgfield::kRelStage, Var(""));
    r.replace(pkgfield::kProgramBp, Var("SITE.BP"));
    r.replace(pkgfield::kSelectCmd, Var("SL-PKG1.SITE.BP"));
    r.replace(pkgfield::kReleaseBp, Var("SITE.BP"));
    r.replace(pkgfield::kVrkdevLib, Var("$HOME/lib"));
    r.replace(pkgfield::kVrkdevBin, Var("$HOME/bin"));
    r.replace(pkgfield::kCreateLib, Var("Y"));
    r.replace(pkgfield::kCreateBin, Var("Y"));
  }
  // The package record of a saved routine's release, as its operator
  // completes it: the program row, the library and bin folders, the
  // dictionary item and local table, and the release file the input's
  // commit makes.
  void programRecord(bool withFilesToCreate = false) {
    packageRecord(withFilesToCreate);
    Var r = read("F.BUILD.CONTROL", kId);
    programRow(r);
    r.replace(pkgfield::kCreateRelBp, Var(""));
    dictionaryAndLocalTable(r);
    r.replace(pkgfield::kAuthSplInstr, Var("OVERWRITE"));
    write("F.BUILD.CONTROL", kId, r);
    const std::string input = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kId + ",CREATE.REL.BP=Y,");
    ASSERT_EQ(Var(input).field("/", 3).str().substr(0, 1), "1") << input;
  }
  // One request through `nuv ofs` in the target, as a new process.
  std::string ofs(const std::string& request, const char* user = "INPUTTER") { return ofsIn(target_, request, user); }
  // One request through `nuv ofs` in `root`; this process works in it after.
  std::string ofsIn(const testsupport::InitRoot& root, const std::string& request, const char* user = "INPUTTER") {
    auto r = testsupport::runTool({"nuv", "ofs", "--account", root.root, "--password-file", root.passwordFile,
                                   "--user", user, "-"},
                                  request + "\n");
    EXPECT_EQ(r.exitCode, testsupport::ofsExitFor(r.out)) << r.out << r.err;
    enter(root);
    return r.out;
  }

  // One verification of the release by the inputter in a process of its
  // own, set up as `nuv ofs` sets one up, with the release's fault hook
  // set: 0 when the hook ended the process, 1 when the release was not
  // accepted (another verification is asked for), 2 when it was, 3 when
  // the run failed, 4 when the account could not be entered.
  int verifyInChild(nuv::release::ReleaseFaultHook hook) {
    return testsupport::inChild([&] {
      // The settings `nuv ofs` takes from the root: HOME, PATH, the libraries.
      if (!host::enterAccount(target_.root + "/acct").ok()) return 4;
      enter(target_);
      nuv::release::setReleaseFaultHook(hook);
      std::string reply;
      const host::Outcome o = host::runSignedOn([&] {
        reply = host::processOfsRequest(host::kOutsideSource, std::string("BUILD.CONTROL/V/PROCESS,//,") + kId + ",",
                                        host::OfsOrigin::Outside);
      });
      if (!o.completed()) return 3;
      return Var(reply).field("/", 3).str().substr(0, 1) == "1" ? 2 : 1;
    });
  }

  // Records the definition lists after its own two, each a file and an id.
  std::vector<std::pair<std::string, std::string>> extraRecords_;
  testsupport::InitRoot source_ = testsupport::initRoot("nuvsource");
  testsupport::InitRoot target_ = testsupport::initRoot("nuvtarget");
  std::shared_ptr<mv::HeadlessTerminal> terminal_;
};

TEST_F(ReleaseEndToEnd, FilesAndPacksOfASavedPackageArriveInTheOtherRoot) {
  save();
  transport();
  packageRecord(true);
  const std::string reply = verify("INPUTTER");
  ASSERT_NE(reply.find(std::string(kId) + "/"), std::string::npos) << reply;
  EXPECT_EQ(Var(reply).field("/", 3).str().substr(0, 1), "1") << reply;

  const Var package = read("F.BUILD.CONTROL", kId);
  EXPECT_EQ(readable(package.extract(pkgfield::kActivity)), "REL.FILES.TO.CREATE]REL.DL.DEFINE");
  EXPECT_EQ(readable(package.extract(pkgfield::kRelStage)),
            std::string(kLaterActivities) + "]REL.FILES.TO.CREATE]REL.DL.DEFINE");
  EXPECT_EQ(readable(package.extract(pkgfield::kProcessErr)), "");
  const std::string info = readable(package.extract(pkgfield::kProcessInfo));
  EXPECT_NE(info.find(std::string("../F.BCON.DATA/RELEASE/") + kId + " - CHECKED AGAINST BCON_" + kId + ".DIGEST"), std::string::npos) << info;
  EXPECT_NE(info.find("UNIT RESTORED - PKG1.1"), std::string::npos) << info;

  EXPECT_TRUE(fs::is_directory(fs::path(target_.root) / "data" / "NEW.FILE"));
  mv::File voc;
  Var pointer;
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  ASSERT_TRUE(voc.read(Var("NEW.FILE"), pointer).ok());
  EXPECT_EQ(readable(pointer), std::string("F - Created by BUILD.CONTROL/") + kId + "^../data/NEW.FILE^BP]D");

  // The definition's records wait for their authorisation.
  EXPECT_TRUE(exists("F.DL.DEFINE", "PKG1.1"));
  EXPECT_TRUE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
  EXPECT_TRUE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
  EXPECT_FALSE(exists("F.LOCAL.TABLE", "XX.LT9"));
}

// A package folder whose pack was made again on the way (its digest too)
// to carry one more record, as a folder from an untrusted root may.
void addToPack(const fs::path& folder, const std::string& file, const std::string& id, const Var& record) {
  mv::File pack;
  ASSERT_TRUE(mv::openPath((folder / "PKG1.1").string(), pack).ok());
  ASSERT_TRUE(pack.write(Var(host::packItemName(file, id)), record).ok());
  Var definition;
  ASSERT_TRUE(pack.read(Var(host::kDlDefineItem), definition).ok());
  const long n = definition.extract(host::kDlDefineFileNames).dcount(std::string(1, mv::kValueMark)) + 1;
  definition.replace(host::kDlDefineFileNames, n, Var(file));
  definition.replace(host::kDlDefineRecordNames, n, Var(id));
  ASSERT_TRUE(pack.write(Var(host::kDlDefineItem), definition).ok());
  ASSERT_TRUE(pkgdigest::writePackageDigest(folder.string(), kId).ok());
}

// After a release, ACTION DL.RESTORE (which empties RELEASE.PATH) restores
// the packs the release left in the restore area, whoever verifies it, and
// again at each verification: each one's log is its own restore's. A pack
// with a local table and a background process running a routine the
// settings list for everyone is restored and authorised by an operator
// without the shell too.
TEST_F(ReleaseEndToEnd, ADlRestoreRestoresThePacksInPlaceAtEachVerification) {
  save();
  transport();
  addToPack(fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId, "EB.PHANTOM", "LISTEN.REL",
            marks("RELEASED LISTENER^^^^5^OFS.FOLDER.LISTENER^NUV.BATCH"));
  packageRecord();
  const std::string released = verify();
  ASSERT_EQ(Var(released).field("/", 3).str().substr(0, 1), "1") << released;
  const auto log = [&] { return readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessInfo)); };
  ASSERT_NE(log().find("REFRESHED BEFORE BEING RELEASED"), std::string::npos) << log();

  const std::string input = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kId + ",ACTION=DL.RESTORE,");
  ASSERT_EQ(Var(input).field("/", 3).str().substr(0, 1), "1") << input;
  ASSERT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kReleasePath)), "");
  for (const char* user : {"INPUTTER", "AUTHORISER"}) {
    SCOPED_TRACE(user);
    mv::File nau;
    ASSERT_TRUE(host::openHostFile("F.VERSION$NAU", nau).ok());
    ASSERT_TRUE(nau.remove(Var("CUSTOMER,NUV.TEST")).ok());
    const std::string reply = verify(user);
    EXPECT_EQ(Var(reply).field("/", 3).str().substr(0, 1), "1") << reply;
    const std::string info = log();
    EXPECT_NE(info.find("UNIT RESTORED - PKG1.1"), std::string::npos) << info;
    EXPECT_EQ(info.find("REFRESHED"), std::string::npos) << info;
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)), "");
    EXPECT_TRUE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
    EXPECT_TRUE(exists("F.EB.PHANTOM", "LISTEN.REL"));
  }
  const std::string auth = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kId + ",ACTION=DL.AUTH,");
  ASSERT_EQ(Var(auth).field("/", 3).str().substr(0, 1), "1") << auth;
  const std::string authorised = verify("AUTHORISER");
  EXPECT_EQ(Var(authorised).field("/", 3).str().substr(0, 1), "1") << authorised;
  EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)), "") << log();
  EXPECT_TRUE(exists("F.VERSION", "CUSTOMER,NUV.TEST")) << log();
  EXPECT_TRUE(exists("F.LOCAL.TABLE", "XX.LT9")) << log();
}

// What a pack may restore is judged before anything is: records that decide
// who acts or what runs, for an operator without the shell; paths, the
// account's settings, sign-on names and counters, for everyone.
TEST_F(ReleaseEndToEnd, APackIsJudgedBeforeAnythingIsRestored) {
  const struct {
    const char* name;
    const char* file;
    const char* id;
    const char* record;
    const char* user;
    const char* refusal;
  } rows[] = {
      {"a user's rights", "USER", "NORIGHTS", "NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL", "AUTHORISER",
       "USER NORIGHTS - A RECORD OF THE HOST'S OWN FILES NEEDS COMMAND.SHELL TO RELEASE"},
      {"a queued request", "NUV.QUASI.REALTIME.OFS.Q", "Q2",
       "NUV.QREALTIME.UPDATE^USER/I/PROCESS,//,AUTHORISER,ATTRIBUTE:1:1=COMMAND.SHELL,^INPUTTER", "AUTHORISER",
       "NUV.QUASI.REALTIME.OFS.Q Q2 - A QUEUED REQUEST NEEDS COMMAND.SHELL TO RELEASE"},
      {"the business dates", "DATES", "GB0010001", "20300101", "AUTHORISER",
       "DATES GB0010001 - A RECORD OF THE HOST'S OWN FILES NEEDS COMMAND.SHELL TO RELEASE"},
      {"an OFS source", "OFS.SOURCE", "NUV.BATCH", "x^ORVANE", "AUTHORISER",
       "OFS.SOURCE NUV.BATCH - ITS CONTROL FIELDS NEED COMMAND.SHELL TO CHANGE"},
      {"a version running a host routine", "VERSION", "HOST.TEST,X", "^^0^^^^^^^^^DL.DEFINE.RUN", "AUTHORISER",
       "VERSION HOST.TEST,X - INPUT.RTN NAMES DL.DEFINE.RUN, WHICH ONLY A USER WITH COMMAND.SHELL MAY NAME"},
      {"sign-on names", "USER.SIGN.ON.NAME", "AUTHORISER", "INPUTTER", "INPUTTER",
       "USER.SIGN.ON.NAME - SIGN-ON NAMES ARE NO FILE OF A PACK"},
      {"the counters", "LOCKING", "DE.GET.KEY", "1", "INPUTTER",
       "LOCKING - THE INSTALLATION'S COUNTERS ARE NO FILE OF A PACK"},
      {"the settings", "NUV.SETTINGS", "X", "OPERATOR.ROUTINES=GSEARCH", "INPUTTER",
       "NUV.SETTINGS - THE ACCOUNT'S OWN SETTINGS ARE NO FILE OF A PACK"},
      {"a path", "../../outside", "X", "x", "INPUTTER", "../../outside - A PATH IS NO FILE OF A PACK"},
  };
  save();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
    fs::remove_all(folder);
    transport();
    addToPack(folder, row.file, row.id, marks(row.record));
    packageRecord();
    mv::File nau;
    ASSERT_TRUE(host::openHostFile("F.VERSION$NAU", nau).ok());
    (void)nau.remove(Var("CUSTOMER,NUV.TEST"));
    const std::string reply = verify(row.user);
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
    const std::string errors = readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr));
    EXPECT_EQ(errors, std::string("PACK PKG1.1 REFUSED: ") + row.refusal);
    EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kRelStage)), kLaterActivities);
  }
  // The same USER record released by a shell user waits for another user of
  // this installation: the release's own authorisation passes it over.
  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  fs::remove_all(folder);
  transport();
  addToPack(folder, "USER", "NORIGHTS", marks("NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL"));
  packageRecord();
  Var r = read("F.BUILD.CONTROL", kId);
  r.replace(pkgfield::kRelStage, Var(""));
  write("F.BUILD.CONTROL", kId, r);
  const std::string released = verify("INPUTTER");
  const std::string info = readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessInfo));
  EXPECT_NE(info.find("USER>NORIGHTS - WAITS FOR A USER OTHER THAN INPUTTER TO AUTHORISE IT"), std::string::npos)
      << info << released;
  EXPECT_TRUE(exists("F.USER$NAU", "NORIGHTS"));
  EXPECT_EQ(readable(read("F.USER", "NORIGHTS").extract(8)), "") << "no shell before a second user authorises";
  const std::string own = ofs("USER/A/PROCESS,//,NORIGHTS,", "INPUTTER");
  EXPECT_NE(own.find("/-1"), std::string::npos) << own;
  const std::string other = ofs("USER/A/PROCESS,//,NORIGHTS,", "AUTHORISER");
  EXPECT_EQ(Var(other).field("/", 3).str().substr(0, 1), "1") << other;
  EXPECT_EQ(readable(read("F.USER", "NORIGHTS").extract(8)), "COMMAND.SHELL");
}

TEST_F(ReleaseEndToEnd, AFolderDamagedOnTheWayIsRefusedBeforeAnyWork) {
  save();
  transport();
  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  const struct {
    const char* name;
    fs::path file;
    const char* detail;
  } rows[] = {
      {"changed", folder / "PKG1.1" / "!MANIFEST", " - CHANGED"},
      {"missing", folder / "PKG1.1" / "!DL.DEFINE", " - MISSING"},
  };
  for (const auto& row : rows) {
    const std::string saved = testsupport::slurp(row.file.string());
    if (std::string(row.name) == "changed")
      std::ofstream(row.file, std::ios::app) << "LOCAL.TABLE>XX.LT8\n";
    else
      fs::remove(row.file);
    packageRecord();
    const std::string reply = verify();
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << row.name << ": " << reply;
    const Var package = read("F.BUILD.CONTROL", kId);
    const std::string errors = readable(package.extract(pkgfield::kProcessErr));
    const std::string named = fs::relative(row.file, folder).string() + row.detail;
    EXPECT_NE(errors.find(named), std::string::npos) << row.name << ": " << errors;
    EXPECT_EQ(readable(package.extract(pkgfield::kRelStage)), kLaterActivities) << row.name;
    EXPECT_FALSE(fs::exists(fs::path(target_.root) / "data" / "NEW.FILE")) << row.name;
    EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST")) << row.name;
    // Put back for the next row.
    if (std::string(row.name) == "changed") std::ofstream(row.file) << saved;
  }
}

// The dictionary, local-table and authorisation activities after the
// restore, in the same verification (a package without programs is not
// signed off): the package's new local table is authorised
// before the local-reference entry that names it is released, and every
// restored record is authorised out of "$NAU".
TEST_F(ReleaseEndToEnd, DictionaryLocalTablesAndRestoredRecordsAreReleased) {
  save();
  transport();
  packageRecord();
  Var r = read("F.BUILD.CONTROL", kId);
  r.replace(pkgfield::kRelStage, Var(""));
  dictionaryAndLocalTable(r);
  r.replace(pkgfield::kReleaseOrder, Var("VERSION"));
  r.replace(pkgfield::kAuthSplInstr, Var("OVERWRITE"));
  write("F.BUILD.CONTROL", kId, r);
  const std::string reply = verify();
  EXPECT_EQ(Var(reply).field("/", 3).str().substr(0, 1), "1") << reply;

  const Var package = read("F.BUILD.CONTROL", kId);
  EXPECT_EQ(readable(package.extract(pkgfield::kRelStage)),
            "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]"
            "REL.GEN.TABLE]AUTH.DL.RESTORE");
  EXPECT_EQ(readable(package.extract(pkgfield::kProcessErr)), "") << readable(package.extract(pkgfield::kProcessInfo));
  EXPECT_NE(readable(package.extract(pkgfield::kProcessInfo, 3)).find("NO PROGRAMS TO BE RELEASED"), std::string::npos);

  const Var ss = read("F.STANDARD.SELECTION", "CUSTOMER");
  EXPECT_NE(readable(ss.extract(15)).find("XX.USR1"), std::string::npos) << readable(ss);
  EXPECT_FALSE(exists("F.STANDARD.SELECTION$NAU", "CUSTOMER"));
  const Var lrt = read("F.LOCAL.REF.TABLE", "CUSTOMER");
  EXPECT_EQ(readable(lrt.extract(1)), "XX.LT9");
  EXPECT_EQ(readable(lrt.extract(2)), "XX.");
  EXPECT_FALSE(exists("F.LOCAL.REF.TABLE$NAU", "CUSTOMER"));
  EXPECT_TRUE(exists("F.VERSION", "CUSTOMER,NUV.TEST"));
  EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
  EXPECT_TRUE(exists("F.LOCAL.TABLE", "XX.LT9"));
  EXPECT_FALSE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
  EXPECT_TRUE(exists("F.BUILD.CONTROL", kId));
  std::vector<std::string> packages;
  mv::File f;
  ASSERT_TRUE(host::openHostFile("F.BUILD.CONTROL", f).ok());
  ASSERT_TRUE(f.selectIds(packages).ok());
  EXPECT_EQ(packages, std::vector<std::string>{kId});
}

// The release's own authorisation never creates a version over a user's
// change to it that waits: it says so in the release's log, and the change
// and the records that would go through that version keep waiting.
TEST_F(ReleaseEndToEnd, AReleaseCreatesNoVersionOverAChangeThatWaits) {
  save();
  transport();
  packageRecord();
  const std::string mine =
      ofs("VERSION/I/PROCESS//0,//,LOCAL.TABLE?NUV,DESCRIPTION=mine,AUTH.RTN:1=V.NUV.FIX.THE.BATCH.ID,", "AUTHORISER");
  ASSERT_EQ(Var(mine).field("/", 3).str().substr(0, 1), "1") << mine;
  ASSERT_TRUE(exists("F.VERSION$NAU", "LOCAL.TABLE,NUV"));
  Var r = read("F.BUILD.CONTROL", kId);
  r.replace(pkgfield::kRelStage, Var(""));
  r.replace(pkgfield::kAuthSplInstr, Var("OVERWRITE"));
  write("F.BUILD.CONTROL", kId, r);
  verify();
  const Var package = read("F.BUILD.CONTROL", kId);
  const std::string log = readable(package.extract(pkgfield::kProcessInfo)) + " " +
                          readable(package.extract(pkgfield::kProcessErr));
  EXPECT_NE(log.find("LOCAL.TABLE,NUV - A CHANGE TO IT WAITS FOR AUTHORISATION; NOT CREATED"), std::string::npos)
      << log;
  EXPECT_FALSE(exists("F.VERSION", "LOCAL.TABLE,NUV"));
  EXPECT_NE(readable(read("F.VERSION$NAU", "LOCAL.TABLE,NUV")).find("V.NUV.FIX.THE.BATCH.ID"), std::string::npos);
  EXPECT_FALSE(exists("F.LOCAL.TABLE", "XX.LT9"));
  EXPECT_TRUE(exists("F.VERSION", "CUSTOMER,NUV.TEST")) << log;
}

}  // namespace

namespace {

// The whole release of a package holding a site routine: the first
// verification copies, compiles and catalogues the routine and signs the
// operator off; the second, a new process, releases the dictionary item
// and the local table and authorises the restored records; an input
// through the restored version then runs the routine the release built.
TEST_F(ReleaseEndToEnd, ASiteRoutineIsCompiledAndRunsAfterTheTwoVerifications) {
  const std::string routine = "V.E2E.STAMP";
  ASSERT_EQ(mv::findRoutine(routine), nullptr) << "the routine must come from the release only";
  save(routine);
  transport();
  programRecord();

  // Verified by the inputter, who holds the command shell.
  const std::string first = verify("INPUTTER");
  EXPECT_NE(first.find("/-1/"), std::string::npos) << first;
  EXPECT_NE(first.find("NEED TO SIGN OUT AND SIGN IN AGAIN"), std::string::npos) << first;
  Var package = read("F.BUILD.CONTROL", kId);
  EXPECT_EQ(readable(package.extract(pkgfield::kRelStage)), "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM");
  EXPECT_EQ(readable(package.extract(pkgfield::kReleaseDate)), "");

  // The rest compiles nothing: any operator may go on with it.
  const std::string second = verify();
  EXPECT_EQ(Var(second).field("/", 3).str().substr(0, 1), "1") << second;
  package = read("F.BUILD.CONTROL", kId);
  EXPECT_EQ(readable(package.extract(pkgfield::kRelStage)),
            "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]REL.GEN.TABLE]"
            "AUTH.DL.RESTORE");
  EXPECT_EQ(readable(package.extract(pkgfield::kProcessErr)), "") << readable(package.extract(pkgfield::kProcessInfo));
  EXPECT_NE(readable(package.extract(pkgfield::kReleaseDate)), "");

  // What was installed: the source, its object, the saved list, the report.
  for (const auto& [file, id] : {std::pair{"SITE.BP", routine}, std::pair{"SITE.BP", "$" + routine},
                                 std::pair{"&SAVEDLISTS&", std::string("PKG1.SITE.BP")}}) {
    mv::File f;
    Var rec;
    EXPECT_TRUE(mv::openFile(file, f).ok() && f.read(Var(id), rec).ok()) << file << " " << id;
  }
  std::vector<std::string> held;
  mv::File hold;
  ASSERT_TRUE(mv::openFile("&HOLD&", hold).ok());
  ASSERT_TRUE(hold.selectIds(held).ok());
  std::string report;
  for (const std::string& id : held)
    if (id.rfind(std::string("NUV.BPR.") + kId + ".", 0) == 0) {
      Var rec;
      ASSERT_TRUE(hold.read(Var(id), rec).ok());
      report += readable(rec);
    }
  EXPECT_NE(report.find("*** EXECUTING EB.COMPILE ***"), std::string::npos) << report;
  EXPECT_NE(report.find(routine + " compiled into $" + routine), std::string::npos) << report;
  const std::string library = (fs::path(target_.root) / "lib" / "usrdlib.so").string();
  EXPECT_NE(report.find("$" + routine + " catalogued into " + library), std::string::npos) << report;

  // The dictionary item, the local table and the restored records. The
  // version naming the routine changes a control field, so an operator
  // without the shell leaves it waiting for another user, who authorises it.
  EXPECT_NE(readable(read("F.STANDARD.SELECTION", "CUSTOMER").extract(15)).find("XX.USR1"), std::string::npos);
  EXPECT_EQ(readable(read("F.LOCAL.REF.TABLE", "CUSTOMER").extract(1)), "XX.LT9");
  EXPECT_NE(readable(package.extract(pkgfield::kProcessInfo))
                .find("VERSION>HOST.TEST,E2E - WAITS FOR A USER OTHER THAN AUTHORISER TO AUTHORISE IT"),
            std::string::npos)
      << readable(package.extract(pkgfield::kProcessInfo));
  EXPECT_TRUE(exists("F.VERSION$NAU", "HOST.TEST,E2E"));
  const std::string authorised = ofs("VERSION/A/PROCESS,//,HOST.TEST?E2E,");
  EXPECT_EQ(Var(authorised).field("/", 3).str().substr(0, 1), "1") << authorised;
  for (const auto& [file, id] : {std::pair{"VERSION", "HOST.TEST,E2E"}, std::pair{"VERSION", "CUSTOMER,NUV.TEST"},
                                 std::pair{"LOCAL.TABLE", "XX.LT9"}}) {
    EXPECT_TRUE(exists(std::string("F.") + file, id)) << id;
    EXPECT_FALSE(exists(std::string("F.") + file + "$NAU", id)) << id;
  }

  // A new process finds the released routine through the released version.
  const std::string stamped = ofs("HOST.TEST,E2E/I/PROCESS,//,CUST1,NAME=RELEASED,CATEGORY=A,");
  EXPECT_EQ(Var(stamped).field("/", 3).str().substr(0, 1), "1") << stamped;
  EXPECT_EQ(readable(read("F.HOST.TEST", "CUST1").extract(8)), "STAMPED BY " + routine + " FOR CUST1") << stamped;
}

}  // namespace

namespace {

// A validation is a dry run, and an operator without the command shell
// releases no programs: either way the routine is neither copied nor
// compiled and the package record stays as it was. The package's file to
// create (a VOC pointer) is refused too, after the programs.
TEST_F(ReleaseEndToEnd, NoRoutineIsReleasedByAValidationOrWithoutTheCommandShell) {
  const std::string routine = "V.E2E.DRY";
  save(routine);
  transport();
  programRecord(true);
  const Var before = read("F.BUILD.CONTROL", kId);
  const struct {
    const char* name;
    const char* user;
    const char* action;
    bool refused;
  } rows[] = {
      {"validated by the inputter", "INPUTTER", "VALIDATE", false},
      {"verified without the command shell", "AUTHORISER", "PROCESS", true},
      {"validated without the command shell", "AUTHORISER", "VALIDATE", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string reply = verify(row.user, row.action);
    EXPECT_EQ(reply.find("/-1/") != std::string::npos, row.refused) << reply;
    if (row.refused) {
      EXPECT_NE(reply.find("AUTHORISER MAY NOT RELEASE PROGRAMS: THEY RUN WITH THE WHOLE ACCOUNT AND NEED THE USER "
                           "ATTRIBUTE COMMAND.SHELL"),
                std::string::npos)
          << reply;
    }
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId)), readable(before));
    for (const std::string& id : {routine, "$" + routine}) {
      mv::File f;
      Var rec;
      EXPECT_FALSE(mv::openFile("SITE.BP", f).ok() && f.read(Var(id), rec).ok()) << id;
    }
    EXPECT_FALSE(fs::exists(fs::path(target_.root) / "lib" / "usrdlib.so"));
    EXPECT_FALSE(fs::exists(fs::path(target_.root) / "data" / "NEW.FILE"));
    EXPECT_FALSE(exists("F.VERSION$NAU", "HOST.TEST,E2E"));
  }
}

// With its digest item gone, a pack item that is a link to a file outside
// would become a live record: the folder is refused before any work.
TEST_F(ReleaseEndToEnd, ALinkInThePackageFolderIsRefused) {
  save();
  transport();
  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  fs::remove(folder / ("BCON_" + std::string(kId) + ".DIGEST"));
  const fs::path item = folder / "PKG1.1" / "LOCAL.TABLE!XX.LT9";
  ASSERT_TRUE(fs::exists(item));
  const fs::path outside = fs::path(target_.base) / "outside";
  fs::copy_file(item, outside);
  fs::remove(item);
  fs::create_symlink(outside, item);
  packageRecord();
  const std::string reply = verify();
  EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
  const Var package = read("F.BUILD.CONTROL", kId);
  EXPECT_EQ(readable(package.extract(pkgfield::kProcessErr)),
            std::string("PACKAGE FOLDER ../F.BCON.DATA/RELEASE/") + kId +
                " REFUSED: PKG1.1/LOCAL.TABLE!XX.LT9 IS NEITHER A REGULAR FILE NOR A FOLDER");
  EXPECT_EQ(readable(package.extract(pkgfield::kRelStage)), kLaterActivities);
  EXPECT_FALSE(fs::exists(fs::path(target_.root) / "data" / "NEW.FILE"));
  EXPECT_FALSE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
  EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
}

}  // namespace

namespace {

// A routine that does not compile: the first verification still copies it
// over the live source (the order of work stays), but its reply refuses and
// names it beside the sign-off advice, and PROCESS.ERR keeps the name and
// the compiler's first error line after the release is finished.
TEST_F(ReleaseEndToEnd, ARoutineThatDoesNotCompileIsNamedInTheReplyAndTheErrors) {
  const std::string routine = "V.E2E.BROKEN";
  save(routine, "this is not C++;\n");
  transport();
  programRecord();

  const std::string first = verify("INPUTTER");
  EXPECT_NE(first.find("/-1/"), std::string::npos) << first;
  EXPECT_NE(first.find("NOT COMPILED OR NOT CATALOGUED (SEE PROCESS.ERR): " + routine +
                       " - NEED TO SIGN OUT AND SIGN IN AGAIN"),
            std::string::npos)
      << first;
  // A routine that is not catalogued is no site routine: only a user with
  // the shell may release the version that names it.
  const std::string refused = verify();
  EXPECT_NE(refused.find("INPUT.RTN NAMES " + routine), std::string::npos) << refused;
  const std::string second = verify("INPUTTER");
  EXPECT_EQ(Var(second).field("/", 3).str().substr(0, 1), "1") << second;

  const Var package = read("F.BUILD.CONTROL", kId);
  EXPECT_NE(readable(package.extract(pkgfield::kReleaseDate)), "");
  const std::string errors = readable(package.extract(pkgfield::kProcessErr));
  EXPECT_EQ(errors.rfind(routine + " NOT COMPILED: ", 0), 0u) << errors;
  EXPECT_NE(errors.find("error"), std::string::npos) << errors;
  // The compile error, then the refused attempt's.
  EXPECT_EQ(package.extract(pkgfield::kProcessErr).dcount(std::string(1, mv::kValueMark)), 2) << errors;

  // What the operator reads after the release: the stages run and the error.
  const auto shown = testsupport::runTool({"nuv", "enquiry", "--account", target_.root, "--password-file",
                                           target_.passwordFile, "BUILD.CONTROL.RESULTS", "@ID", "EQ", kId});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out.rfind("BUILD CONTROL RESULTS\nPACKAGE", 0), 0u) << shown.out;
  EXPECT_NE(shown.out.find(std::string("\n") + kId + "  RELEASE  "), std::string::npos) << shown.out;
  for (const char* stage : {"REL.FILES.TO.CREATE", "REL.PROGRAM", "AUTH.DL.RESTORE"})
    EXPECT_NE(shown.out.find(std::string("  ") + stage), std::string::npos) << stage << "\n" << shown.out;
  EXPECT_NE(shown.out.find("  " + routine + " NOT COMPILED: "), std::string::npos) << shown.out;
}

// Compiling takes seconds a routine: at a terminal the operator sees each
// routine as it compiles, on standard error alone, one line rewritten in
// place. The release report, COMO and the package's process log take none of
// it, and the same release without a terminal shows nothing.
TEST_F(ReleaseEndToEnd, EachRoutineCompiledIsShownOnTheTerminalOnly) {
  const std::vector<std::string> routines{"V.E2E.ONE", "V.E2E.TWO"};
  save(routines);
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "stderr a terminal" : "stderr a file");
    mv::resetProcessState();
    std::error_code ec;
    fs::remove_all(target_.base, ec);
    target_ = testsupport::initRoot("nuvtarget");
    transport();
    programRecord();

    const std::vector<std::string> argv{"nuv", "ofs", "--account", target_.root, "--password-file",
                                        target_.passwordFile, "--user", "INPUTTER", "-"};
    const std::string request = std::string("BUILD.CONTROL/V/PROCESS,//,") + kId + ",\n";
    const auto run = terminal ? testsupport::runToolWithTerminalStderr(argv, request) : testsupport::runTool(argv, request);
    EXPECT_EQ(run.exitCode, testsupport::ofsExitFor(run.out)) << run.out << run.err;
    EXPECT_NE(run.out.find("NEED TO SIGN OUT AND SIGN IN AGAIN"), std::string::npos) << run.out;
    enter(target_);

    for (std::size_t i = 0; i < routines.size(); ++i) {
      const std::string line = "\rCOMPILING " + routines[i] + " (" + std::to_string(i + 1) + "/2)\x1b[K";
      EXPECT_EQ(run.err.find(line) != std::string::npos, terminal) << testsupport::readable(Var(run.err));
    }
    if (!terminal) {
      EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.out.find("COMPILING"), std::string::npos) << run.out;

    // Compiled all the same, and said so where the release keeps its record.
    std::string report;
    mv::File hold;
    std::vector<std::string> held;
    ASSERT_TRUE(mv::openFile("&HOLD&", hold).ok() && hold.selectIds(held).ok());
    for (const std::string& id : held) {
      Var rec;
      if (id.rfind(std::string("NUV.BPR.") + kId + ".", 0) == 0 && hold.read(Var(id), rec).ok()) report += readable(rec);
    }
    for (const std::string& routine : routines)
      EXPECT_NE(report.find(routine + " compiled into $" + routine), std::string::npos) << report;
    EXPECT_EQ(report.find("COMPILING"), std::string::npos) << report;
    const std::string log = readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessInfo));
    EXPECT_NE(log, "");
    EXPECT_EQ(log.find("COMPILING"), std::string::npos) << log;
    const fs::path como = fs::path(target_.root) / "acct" / "&COMO&";
    for (const auto& entry : fs::recursive_directory_iterator(como, ec))
      EXPECT_EQ(testsupport::slurp(entry.path().string()).find("COMPILING"), std::string::npos) << entry.path();
  }
}

// ACTION PGM.RELEASE wipes the release path; its sources come from the
// package folder in the release area all the same. Without that folder the
// run stops and names it, and nothing is released.
TEST_F(ReleaseEndToEnd, AProgramOnlyReleaseReadsTheReleaseAreaAndNeedsItsFolder) {
  const std::string routine = "V.E2E.PGM";
  save(routine);
  transport();
  packageRecord();
  // The program row alone, its saved list there from an earlier release.
  fs::copy_file(fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId / "SAVEDLISTS" / "PKG1.SITE.BP",
                fs::path(target_.root) / "acct" / "&SAVEDLISTS&" / "PKG1.SITE.BP");
  Var r = read("F.BUILD.CONTROL", kId);
  programRow(r);
  write("F.BUILD.CONTROL", kId, r);
  const std::string input =
      ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kId + ",ACTION=PGM.RELEASE,CREATE.REL.BP=Y,");
  ASSERT_EQ(Var(input).field("/", 3).str().substr(0, 1), "1") << input;
  ASSERT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kReleasePath)), "");

  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  const fs::path away = fs::path(target_.base) / "away";
  fs::rename(folder, away);
  const std::string refused = verify("INPUTTER");
  EXPECT_NE(refused.find("/-1/"), std::string::npos) << refused;
  const std::string missing = std::string("PACKAGE FOLDER ../F.BCON.DATA/RELEASE/") + kId + " DOES NOT EXIST";
  // A reply writes "/" as "-".
  EXPECT_NE(refused.find(Var(missing).convert("/", "-").str()), std::string::npos) << refused;
  EXPECT_NE(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)).find(missing), std::string::npos);
  mv::File bp;
  Var rec;
  EXPECT_FALSE(mv::openFile("SITE.BP", bp).ok() && bp.read(Var(routine), rec).ok());

  fs::rename(away, folder);
  const std::string released = verify("INPUTTER");
  EXPECT_NE(released.find("NEED TO SIGN OUT AND SIGN IN AGAIN"), std::string::npos) << released;
  EXPECT_EQ(released.find("NOT COMPILED"), std::string::npos) << released;
  const Var package = read("F.BUILD.CONTROL", kId);
  const std::string info = readable(package.extract(pkgfield::kProcessInfo));
  EXPECT_NE(info.find(std::string("../F.BCON.DATA/RELEASE/") + kId + " - CHECKED AGAINST"), std::string::npos) << info;
  for (const std::string& id : {routine, "$" + routine})
    EXPECT_TRUE(mv::openFile("SITE.BP", bp).ok() && bp.read(Var(id), rec).ok()) << id;
}

// A release reads packages only from inside the installation and makes
// no folder outside it: a release area typed as an absolute path or through
// a link that leads out, the site's release area of a program-only release,
// and a package index whose FILES.TO.CREATE leads out (its digest made
// again) are refused at input or at verification, before anything is read,
// restored or pointed at.
TEST_F(ReleaseEndToEnd, AReleaseAreaOrAFileToCreateOutsideTheInstallationIsRefused) {
  save();
  transport();
  const fs::path area = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE";
  const fs::path outside = fs::path(target_.base) / "outside" / "RELEASE";
  fs::create_directories(outside);
  fs::copy(area / kId, outside / kId, fs::copy_options::recursive);
  fs::create_directory_symlink(outside, fs::path(target_.root) / "F.BCON.DATA" / "LINKED");
  const std::string refusedText = " IS OUTSIDE THE INSTALLATION";

  for (const std::string& path : {outside.string(), std::string("../F.BCON.DATA/LINKED")}) {
    const std::string reply = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kId +
                                      ",ACTION=RELEASE,RELEASE.PATH=" + path + ",OFS.SOURCE.ID=BCON,",
                                  "AUTHORISER");
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << path << ": " << reply;
    EXPECT_NE(reply.find(refusedText), std::string::npos) << path << ": " << reply;
    EXPECT_FALSE(exists("F.BUILD.CONTROL", kId)) << path;
  }

  // A record that holds such a path all the same is not verified.
  packageRecord();
  Var r = read("F.BUILD.CONTROL", kId);
  r.replace(pkgfield::kReleasePath, Var(outside.string()));
  write("F.BUILD.CONTROL", kId, r);
  std::string reply = verify();
  EXPECT_NE(reply.find(refusedText), std::string::npos) << reply;
  EXPECT_FALSE(fs::exists(fs::path(target_.root) / "data" / "NEW.FILE"));
  EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));

  // Nor is a program-only release whose site release area leads out.
  r.replace(pkgfield::kReleasePath, Var(""));
  r.replace(pkgfield::kAction, Var("PGM.RELEASE"));
  write("F.BUILD.CONTROL", kId, r);
  write("F.BUILD.CONTROL.PARAMETER", "GB0010001", marks("^^^^^^" + outside.string()));
  reply = verify("INPUTTER");
  EXPECT_NE(reply.find(refusedText), std::string::npos) << reply;
  EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kActivity)), "");
  write("F.BUILD.CONTROL.PARAMETER", "GB0010001", Var(""));

  // A package index that lists a folder outside, which is there: no VOC
  // pointer leads to it after the reload.
  {
    mv::File bcon;
    ASSERT_TRUE(host::openHostFile("F.BUILD.CONTROL", bcon).ok());
    ASSERT_TRUE(bcon.remove(Var(kId)).ok());
  }
  fs::create_directory(fs::path(target_.base) / "outside2");
  mv::File folder;
  Var index;
  const std::string indexId = std::string("BCON_") + kId;
  ASSERT_TRUE(mv::openPath((area / kId).string(), folder).ok());
  ASSERT_TRUE(folder.read(Var(indexId), index).ok());
  index.replace(pkgfield::kFilesToCreate, Var("../../outside2"));
  ASSERT_TRUE(folder.write(Var(indexId), index).ok());
  ASSERT_TRUE(pkgdigest::writePackageDigest((area / kId).string(), kId).ok());
  reply = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kId +
                  ",ACTION=RELEASE,RELEASE.PATH=../F.BCON.DATA/RELEASE,OFS.SOURCE.ID=BCON,",
              "AUTHORISER");
  EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
  // A reply writes "/" as "-".
  EXPECT_NE(reply.find("..-..-outside2" + refusedText), std::string::npos) << reply;
  mv::File voc;
  Var pointer;
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  EXPECT_FALSE(voc.read(Var("outside2"), pointer).ok()) << readable(pointer);
}

}  // namespace

namespace {

std::string g_stopAt;
void stopAt(std::string_view point) {
  if (point == g_stopAt) ::_exit(0);
}

constexpr char kResumedRoutine[] = "V.E2E.RESUME";

// A release stopped at a point (its process dies there) and then verified
// again, as often as the operator is asked to, ends as the unbroken release
// of the same package ends: the same package record (its log lines aside),
// the same restored records live, waiting and in history, the same routine
// in the release file and in the site library, and nothing done twice.
class ReleaseResumption : public ReleaseEndToEnd, public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
    ReleaseEndToEnd::TearDown();
    std::error_code ec;
    fs::remove_all(other_.base, ec);
  }

  // Verifications by the inputter, each a new process as after a sign-off,
  // until one accepts the package: what the operator does to finish a release.
  void verifyUntilReleased() {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      const std::string reply = verify("INPUTTER");
      if (Var(reply).field("/", 3).str().substr(0, 1) == "1") return;
      ASSERT_NE(reply.find("NEED TO SIGN OUT AND SIGN IN AGAIN"), std::string::npos) << reply;
    }
    FAIL() << "the release did not finish in three verifications";
  }

  // The verifications of the release, each in its own process, the point's
  // hook set, until one of them stops there. False if none did.
  bool verifyUntilStopped(const std::string& point) {
    g_stopAt = point;
    for (int attempt = 1; attempt <= 3; ++attempt) {
      const int rc = verifyInChild(&stopAt);
      if (rc == 0) return true;
      if (rc != 1) return false;  // released without stopping, or the run failed
    }
    return false;
  }

  // Times, and the terminal numbers (a tool run's is its process id) in
  // inputter and authoriser stamps, differ from run to run.
  static std::string masked(const std::string& text) {
    static const std::regex stamp("[0-9]{10}"), timeLine("AT [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{2} [A-Z]{3} [0-9]{4}"),
        terminal("\\b[0-9]+_(?=[A-Z])");
    std::string out = std::regex_replace(text, timeLine, "AT <time>");
    out = std::regex_replace(out, stamp, "<stamp>");
    return std::regex_replace(out, terminal, "<tno>_");
  }

  // What the release leaves, time stamps masked.
  std::map<std::string, std::string> releaseState() {
    std::map<std::string, std::string> state;
    // The package record but its log lines and its audit block: each
    // verification is an input of the package record of its own, which the
    // host stamps, and a stopped release takes one more of them.
    Var package = read("F.BUILD.CONTROL", kId);
    package.replace(pkgfield::kProcessInfo, Var(""));
    for (long f = pkgfield::kDataFields + 1; f <= pkgfield::kFields; ++f) package.replace(f, Var(""));
    state[std::string("F.BUILD.CONTROL>") + kId] = masked(readable(package));
    for (const std::string file :
         {"F.VERSION", "F.LOCAL.TABLE", "F.STANDARD.SELECTION", "F.LOCAL.REF.TABLE", "F.PGM.FILE"})
      for (const std::string suffix : {"", "$NAU", "$HIS"}) {
        mv::File f;
        std::vector<std::string> ids;
        if (!host::openHostFile(file + suffix, f).ok()) continue;
        EXPECT_TRUE(f.selectIds(ids).ok()) << file << suffix;
        for (const std::string& id : ids) state[file + suffix + ">" + id] = masked(readable(read(file + suffix, id)));
      }
    for (const std::string file : {"SITE.BP", "&SAVEDLISTS&"}) {
      mv::File f;
      std::vector<std::string> ids;
      if (!mv::openFile(file, f).ok()) continue;
      EXPECT_TRUE(f.selectIds(ids).ok()) << file;
      for (const std::string& id : ids) {
        Var rec;
        EXPECT_TRUE(f.read(Var(id), rec).ok()) << file << " " << id;
        // An object item's bytes are the compiler's.
        state[file + ">" + id] = id[0] == '$' ? std::string("(object)") : readable(rec);
      }
    }
    // The site library: which libraries and objects there are, and the
    // routines each library holds.
    for (const char* folder : {"lib", "bin"}) {
      const fs::path top = fs::path(target_.root) / folder;
      if (!fs::exists(top)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(top)) {
        const std::string name = fs::relative(entry.path(), target_.root).string();
        state[name] = entry.path().extension() == ".members" ? testsupport::slurp(entry.path().string()) : "";
      }
    }
    state["VOC>NEW.FILE"] = readable(read("VOC", "NEW.FILE"));
    state["data/NEW.FILE"] = fs::is_directory(fs::path(target_.root) / "data" / "NEW.FILE") ? "folder" : "";
    return state;
  }

  // A third root for the stopped release.
  testsupport::InitRoot other_ = testsupport::initRoot("nuvresume");
};

TEST_P(ReleaseResumption, AReleaseStoppedAtAPointAndVerifiedAgainEndsAsAnUnbrokenOne) {
  ASSERT_EQ(other_.init.exitCode, 0) << other_.init.err;
  save(kResumedRoutine);

  // The unbroken release; the helpers work in target_.
  transport();
  programRecord();
  verifyUntilReleased();
  const auto unbroken = releaseState();
  const Var released = read("F.BUILD.CONTROL", kId);
  ASSERT_EQ(readable(released.extract(pkgfield::kRelStage)),
            "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]REL.GEN.TABLE]"
            "AUTH.DL.RESTORE");
  ASSERT_EQ(readable(released.extract(pkgfield::kProcessErr)), "");

  std::swap(target_, other_);
  transport();
  programRecord();
  ASSERT_TRUE(verifyUntilStopped(GetParam())) << "the release never reached " << GetParam();
  enter(target_);
  verifyUntilReleased();
  const auto resumed = releaseState();

  std::set<std::string> keys;
  for (const auto* state : {&unbroken, &resumed})
    for (const auto& [key, value] : *state) keys.insert(key);
  for (const std::string& key : keys) {
    const auto u = unbroken.find(key), r = resumed.find(key);
    EXPECT_EQ(r == resumed.end() ? "(none)" : r->second, u == unbroken.end() ? "(none)" : u->second) << key;
  }
}

std::string pointName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The points the release passes, in the order it passes them; the test
// below holds this list to the release itself.
const char* const kStopPoints[] = {
    "REL.FILES.TO.CREATE WORKED", "REL.FILES.TO.CREATE LOGGED", "REL.DL.DEFINE WORKED",  "REL.DL.DEFINE LOGGED",
    "REL.PROGRAM COPIED",         "REL.PROGRAM COMPILED",       "REL.PROGRAM WORKED",    "REL.PROGRAM LOGGED",
    "BUILD.NEW.DICT WORKED",      "BUILD.NEW.DICT LOGGED",      "REL.DICT WORKED",       "REL.DICT LOGGED",
    "REL.LOCAL.TABLE WORKED",     "REL.LOCAL.TABLE LOGGED",     "REL.GEN.TABLE WORKED",  "REL.GEN.TABLE LOGGED",
    "AUTH.DL.RESTORE RECORD",     "AUTH.DL.RESTORE WORKED",     "AUTH.DL.RESTORE LOGGED"};

INSTANTIATE_TEST_SUITE_P(Points, ReleaseResumption, ::testing::ValuesIn(kStopPoints), pointName);

// Where the unbroken release's processes passed, one line per point.
std::string g_passedFile;
void notePassed(std::string_view point) { std::ofstream(g_passedFile, std::ios::app) << point << '\n'; }

// The release stops only where the resumption test stops it: every point
// it passes (each activity's end of work and log write, and the points
// inside an activity) is one of the list above, in the list's order, and
// the list names no point the release never reaches. A new activity or a
// new point in one thus comes with its resumption case.
TEST_F(ReleaseEndToEnd, TheResumptionCasesAreEveryPointAReleasePasses) {
  save(kResumedRoutine);
  transport();
  programRecord();
  g_passedFile = (fs::path(target_.base) / "points-passed").string();
  int rc = 1;
  for (int attempt = 1; attempt <= 3 && rc == 1; ++attempt) rc = verifyInChild(&notePassed);
  ASSERT_EQ(rc, 2) << "the release did not finish in three verifications";

  // A point passed again (a record authorised after another) stops a
  // release at its first pass.
  std::vector<std::string> passed;
  std::ifstream in(g_passedFile);
  for (std::string point; std::getline(in, point);)
    if (std::find(passed.begin(), passed.end(), point) == passed.end()) passed.push_back(point);
  EXPECT_EQ(passed, std::vector<std::string>(std::begin(kStopPoints), std::end(kStopPoints)));
}

}  // namespace

namespace {

constexpr char kNamesOnly[] = " - A PACK NAMES A FILE ONLY BY ITS APPLICATION OR PROGRAM FILE";

// A stage file is no file of a pack: a plain SAVE of one is refused after
// its own texts, and a pack made again to name one (or a live file by its
// "F." name) is refused before anything is restored, whoever releases it.
TEST_F(ReleaseEndToEnd, APackNamesAFileOnlyByItsApplicationOrProgramFile) {
  enter(source_);
  const Var shellUser = marks("NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL");
  write("F.USER$NAU", "NORIGHTS", shellUser);
  write("F.DL.DEFINE", "PKG2.1", marks("STAGE^STAGE^^^S^^^^USER$NAU^NORIGHTS"));
  const std::string input = ofsIn(source_, "BUILD.CONTROL/I/PROCESS,//,PKG2,LL.DESC=PACKAGE TWO,MNEMONIC=PKGTWO,"
                                           "ACTION=SAVE,CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=PKG2.1,");
  ASSERT_EQ(Var(input).field("/", 3).str().substr(0, 1), "1") << input;
  (void)ofsIn(source_, "BUILD.CONTROL/V/PROCESS,//,NUVDEV1-PKG2,", "AUTHORISER");
  const Var saved = read("F.BUILD.CONTROL", "NUVDEV1-PKG2");
  const std::string log = readable(saved.extract(pkgfield::kProcessInfo)) + readable(saved.extract(pkgfield::kProcessErr));
  EXPECT_NE(log.find(std::string("** USER$NAU") + kNamesOnly + " **"), std::string::npos) << log;
  EXPECT_NE(log.find("PKG2.1 - ** NOT SAVED **"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(fs::path(source_.root) / "F.DL.DATA" / "PKG2.1"));
  EXPECT_FALSE(fs::exists(fs::path(source_.root) / "F.BCON.DATA" / "SAVE" / "NUVDEV1-PKG2" / "PKG2.1" /
                          host::packItemName("USER$NAU", "NORIGHTS")));

  save();
  const struct {
    const char* file;
    const char* id;
    const char* record;
    const char* user;
  } rows[] = {
      {"USER$NAU", "NORIGHTS", "NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL", "AUTHORISER"},
      {"USER$NAU", "NORIGHTS", "NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL", "INPUTTER"},
      {"VERSION$NAU", "HOST.TEST,X", "^^0^^^^^^^^^GSEARCH", "AUTHORISER"},
      {"F.BUILD.CONTROL.PARAMETER", "SYSTEM", "^^^/tmp^/tmp", "AUTHORISER"},
      {"FBNK.CUSTOMER", "C1", "NAME", "INPUTTER"},
  };
  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  enter(target_);
  const std::string parameter = readable(read("F.BUILD.CONTROL.PARAMETER", "SYSTEM"));
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " by " + row.user);
    fs::remove_all(folder);
    transport();
    addToPack(folder, row.file, row.id, marks(row.record));
    packageRecord();
    const std::string reply = verify(row.user);
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)),
              std::string("PACK PKG1.1 REFUSED: ") + row.file + kNamesOnly);
    EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
  }
  EXPECT_FALSE(exists("F.USER$NAU", "NORIGHTS"));
  EXPECT_FALSE(exists("F.VERSION$NAU", "HOST.TEST,X"));
  EXPECT_EQ(readable(read("F.BUILD.CONTROL.PARAMETER", "SYSTEM")), parameter);
  EXPECT_FALSE(exists("FBNK.CUSTOMER", "C1"));
}

// Without the shell a pack restores into application files only: a source
// and its object saved from the site's program file by a plain SAVE, and a
// request put into the OFS in-folder by a pack made again, are refused
// before anything is restored. An object is refused for a shell user too.
TEST_F(ReleaseEndToEnd, WithoutTheShellAPackRestoresIntoApplicationFilesOnly) {
  enter(source_);
  const fs::path demo = fs::path(source_.root) / "acct" / "DEMO.BP";
  std::ofstream(demo / "PLANTED.RTN") << "PLANTED SOURCE\n";
  std::ofstream(demo / "$PLANTED.RTN") << "OBJECT\n";
  extraRecords_ = {{"DEMO.BP", "PLANTED.RTN"}, {"DEMO.BP", "$PLANTED.RTN"}};
  save();
  transport();
  const fs::path live = fs::path(target_.root) / "acct";
  const struct {
    const char* user;
    const char* refusal;
  } rows[] = {
      {"AUTHORISER", "DEMO.BP PLANTED.RTN - ONLY A USER WITH COMMAND.SHELL MAY RELEASE INTO A FILE THAT IS NO APPLICATION'S"},
      {"INPUTTER", "DEMO.BP $PLANTED.RTN - AN OBJECT TRAVELS ONLY AS A PROGRAM OF THE PACKAGE"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.user);
    packageRecord();
    const std::string reply = verify(row.user);
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)),
              std::string("PACK PKG1.1 REFUSED: ") + row.refusal);
    EXPECT_FALSE(fs::exists(live / "DEMO.BP" / "PLANTED.RTN"));
    EXPECT_FALSE(fs::exists(live / "DEMO.BP" / "$PLANTED.RTN"));
    EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
  }

  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  extraRecords_.clear();
  save();
  fs::remove_all(folder);
  transport();
  addToPack(folder, "NUV.OFS.IN", "REQ1", marks("VERSION/I/PROCESS,//,HOST.TEST?G,INPUT.RTN:1=GSEARCH,"));
  for (const char* user : {"AUTHORISER", "INPUTTER"}) {
    SCOPED_TRACE(user);
    packageRecord();
    const std::string reply = verify(user);
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)),
              std::string("PACK PKG1.1 REFUSED: NUV.OFS.IN") + kNamesOnly);
    EXPECT_FALSE(fs::exists(live / "NUV.OFS.IN" / "REQ1"));
  }
}

// A VOC pointer decides which file a name opens: a release that would
// write one is refused to an operator without the shell before anything is
// touched, and no release writes one onto a file the account already has
// (here F.USER, under the name of a pack's file).
TEST_F(ReleaseEndToEnd, AVocPointerIsReleasedOnlyByAShellUserAndNeverOntoAFileOfTheAccount) {
  save();
  transport();
  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  addToPack(folder, "XYZ", "NORIGHTS", marks("NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL"));
  const auto pointTo = [&](const char* path) {
    packageRecord(true);
    Var r = read("F.BUILD.CONTROL", kId);
    r.replace(pkgfield::kFileVocId, Var("F.XYZ"));
    r.replace(pkgfield::kFilesToCreate, Var(path));
    write("F.BUILD.CONTROL", kId, r);
  };
  const auto log = [&] { return readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessInfo)); };
  const std::string before = readable(read("F.USER", "NORIGHTS"));

  pointTo("F.USER");
  const std::string refused = verify("AUTHORISER");
  EXPECT_NE(refused.find("/-1/"), std::string::npos) << refused;
  EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)),
            std::string("PACKAGE ") + kId +
                " REFUSED: FILES.TO.CREATE WRITES VOC POINTERS, WHICH ONLY A USER WITH COMMAND.SHELL MAY RELEASE");
  EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kRelStage)), kLaterActivities);
  EXPECT_FALSE(exists("VOC", "F.XYZ"));
  EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));

  for (const char* held : {"F.USER", "F.USER$NAU", "../bin", "../lib", "."}) {
    SCOPED_TRACE(held);
    pointTo(held);
    (void)verify("INPUTTER");
    EXPECT_NE(log().find(std::string(held) + " - HELD BY "), std::string::npos) << log();
    EXPECT_FALSE(exists("VOC", "F.XYZ"));
  }
  EXPECT_EQ(readable(read("F.USER", "NORIGHTS")), before);
  EXPECT_FALSE(exists("F.USER$NAU", "NORIGHTS"));

  // A pointer to a new folder of its own is written, and the pack's file
  // judged on it as the restore finds it.
  pointTo("XYZ.DIR");
  (void)verify("INPUTTER");
  EXPECT_NE(log().find("VOC F.XYZ FOR XYZ.DIR - CREATED"), std::string::npos) << log();
  EXPECT_EQ(readable(read("F.XYZ", "NORIGHTS")), "NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL") << log();
  EXPECT_EQ(readable(read("F.USER", "NORIGHTS")), before);
}

}  // namespace

namespace {

// A package made again on the way (its digest too) whose index names the
// VOC as its program file: the reload takes PROGRAM.BP from the index
// without the parameter's list, the pack check reads the VOC as a program
// file, and a shell operator's release writes a VOC pointer onto the users'
// file through the pack, which names the VOC, a file no pack writes.
TEST_F(ReleaseEndToEnd, APackageWhoseProgramFileIsTheVocWritesNothingThroughItsPack) {
  save();
  transport();
  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  enter(target_);
  mv::FileLocation users;
  ASSERT_TRUE(mv::locateFile("F.USER", users).ok());
  addToPack(folder, "VOC", "F.XYZ", marks("F^" + users.dataPath + "^"));
  {
    mv::File index;
    Var r;
    ASSERT_TRUE(mv::openPath(folder.string(), index).ok());
    ASSERT_TRUE(index.read(Var(std::string("BCON_") + kId), r).ok());
    r.replace(pkgfield::kProgramBp, Var("VOC"));
    ASSERT_TRUE(index.write(Var(std::string("BCON_") + kId), r).ok());
    ASSERT_TRUE(pkgdigest::writePackageDigest(folder.string(), kId).ok());
  }
  packageRecord();
  ASSERT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProgramBp)), "VOC");
  const std::string reply = verify("INPUTTER");
  const Var package = read("F.BUILD.CONTROL", kId);
  EXPECT_FALSE(exists("VOC", "F.XYZ")) << reply << "\n"
                                       << readable(package.extract(pkgfield::kProcessInfo)) << "\n"
                                       << readable(package.extract(pkgfield::kProcessErr));
}

}  // namespace
