// A package saved in one installation root and released in another through
// `nuv ofs`, with the activities of the next stages already listed as run,
// so only file creation and the data-library restore do their work; and a
// package folder damaged on the way, which the release refuses.
//
// The source side makes the package folder from the host's own pack of the
// data-library definition and the folder's digest, as a save leaves them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "buildcontrol/package/package.h"
#include "buildcontrol/package_digest.h"
#include "host/fileio.h"
#include "host/session.h"
#include "init_root.h"
#include "mv/calls.h"
#include "mv/commons.h"
#include "mv/files.h"
#include "mv/process_state.h"
#include "mv/terminal.h"
#include "run_command.h"
#include "shared/nuvantis_common.h"
#include "test_helpers.h"

namespace {

using mv::Var;
using testsupport::marks;
using testsupport::readable;
namespace fs = std::filesystem;
namespace bcon = nuv::package::bcon;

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

  // The source: the definition's records packed by the host into the
  // data-library area, then laid out as a package folder with its index
  // record and digest.
  void save() {
    enter(source_);
    write("F.VERSION", "CUSTOMER,NUV.TEST", marks("^^0^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^TEST VERSION"));
    write("F.LOCAL.TABLE", "XX.LT9", marks("LT9^NINE"));
    const Var definition = marks("PACKAGE PACK^PACK^^^S^^^^VERSION]LOCAL.TABLE^CUSTOMER,NUV.TEST]XX.LT9");
    write("F.DL.DEFINE", "PKG1.1", definition);
    host::Commons& H = host::commons();
    nuv::NuvantisCommon& C = nuv::nuvantisCommon();
    C.FN_DL_DATA = Var("../F.DL.DATA");
    H.R_NEW.parse(definition);
    H.ID_NEW = Var("PKG1.1");
    mv::call("DL.DEFINE.RUN", {});
    const fs::path pack = fs::path(source_.root) / "F.DL.DATA" / "PKG1.1";
    ASSERT_TRUE(fs::is_directory(pack));
    const fs::path folder = fs::path(source_.root) / "F.BCON.DATA" / "SAVE" / kId;
    fs::create_directories(folder);
    fs::copy(pack, folder / "PKG1.1", fs::copy_options::recursive);
    std::ofstream(folder / (std::string("BCON_") + kId)) << "PACKAGE ONE\n";
    ASSERT_TRUE(::bcon::writePackageDigest(folder.string(), kId).ok());
  }

  // How the folder travels lies outside the system: a plain copy.
  void transport() {
    const fs::path from = fs::path(source_.root) / "F.BCON.DATA" / "SAVE" / kId;
    const fs::path to = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive);
  }

  // The package record in the target, as its field check would reload it,
  // with the next stages' activities already listed as run.
  void packageRecord() {
    enter(target_);
    fs::create_directories(fs::path(target_.root) / "data");
    Var r;
    r.replace(bcon::kDesc, Var("PACKAGE ONE"));
    r.replace(bcon::kMnemonic, Var("PKGONE"));
    r.replace(bcon::kAction, Var("RELEASE"));
    r.replace(bcon::kSavePath, Var("../F.BCON.DATA/SAVE"));
    r.replace(bcon::kReleasePath, Var("../F.BCON.DATA/RELEASE"));
    r.replace(bcon::kOfsSourceId, Var("BCON"));
    r.replace(bcon::kDlDefine, Var("PKG1.1"));
    r.replace(bcon::kFilesToCreate, Var("../data/NEW.FILE"));
    r.replace(bcon::kDlSavePath, Var("../F.DL.DATA"));
    r.replace(bcon::kDlRestorePath, Var("../F.DL.DATA/DL.RESTORE"));
    r.replace(bcon::kClrProcessLog, Var("NO"));
    r.replace(bcon::kRelStage, marks(kLaterActivities));
    r.replace(bcon::kFunctionality, Var("OLD"));
    r.replace(bcon::kDelOtherCompRecs, Var("NO"));
    write("F.BUILD.CONTROL", kId, r);
  }

  std::string verify() {
    auto r = testsupport::runTool({"nuv", "ofs", "--account", target_.root, "--password-file", target_.passwordFile,
                                   "--user", "AUTHORISER", "-"},
                                  std::string("BUILD.CONTROL/V/PROCESS,//,") + kId + ",\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    enter(target_);
    return r.out;
  }

  testsupport::InitRoot source_ = testsupport::initRoot("nuvsource");
  testsupport::InitRoot target_ = testsupport::initRoot("nuvtarget");
  std::shared_ptr<mv::HeadlessTerminal> terminal_;
};

TEST_F(ReleaseEndToEnd, FilesAndPacksOfASavedPackageArriveInTheOtherRoot) {
  save();
  transport();
  packageRecord();
  const std::string reply = verify();
  ASSERT_NE(reply.find(std::string(kId) + "/"), std::string::npos) << reply;
  EXPECT_EQ(Var(reply).field("/", 3).str().substr(0, 1), "1") << reply;

  const Var package = read("F.BUILD.CONTROL", kId);
  EXPECT_EQ(readable(package.extract(bcon::kActivity)), "REL.FILES.TO.CREATE]REL.DL.DEFINE");
  EXPECT_EQ(readable(package.extract(bcon::kRelStage)),
            std::string(kLaterActivities) + "]REL.FILES.TO.CREATE]REL.DL.DEFINE");
  EXPECT_EQ(readable(package.extract(bcon::kProcessErr)), "");
  const std::string info = readable(package.extract(bcon::kProcessInfo));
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

TEST_F(ReleaseEndToEnd, AFolderDamagedOnTheWayIsRefusedBeforeAnyWork) {
  save();
  transport();
  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  const struct {
    const char* name;
    fs::path file;
    const char* detail;
  } rows[] = {
      {"changed", folder / (std::string("BCON_") + kId), " - CHANGED"},
      {"missing", folder / "PKG1.1" / "!DL.DEFINE", " - MISSING"},
  };
  for (const auto& row : rows) {
    if (std::string(row.name) == "changed")
      std::ofstream(row.file) << "PACKAGE TWO\n";
    else
      fs::remove(row.file);
    packageRecord();
    const std::string reply = verify();
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << row.name << ": " << reply;
    const Var package = read("F.BUILD.CONTROL", kId);
    const std::string errors = readable(package.extract(bcon::kProcessErr));
    const std::string named = fs::relative(row.file, folder).string() + row.detail;
    EXPECT_NE(errors.find(named), std::string::npos) << row.name << ": " << errors;
    EXPECT_EQ(readable(package.extract(bcon::kRelStage)), kLaterActivities) << row.name;
    EXPECT_FALSE(fs::exists(fs::path(target_.root) / "data" / "NEW.FILE")) << row.name;
    EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST")) << row.name;
    // Put back for the next row.
    if (std::string(row.name) == "changed") std::ofstream(row.file) << "PACKAGE ONE\n";
  }
}

// The dictionary, local-table and authorisation activities after the
// restore, in the same verification (the program release listed as run, so
// there is no sign-off): the package's new local table is authorised
// before the local-reference entry that names it is released, and every
// restored record is authorised out of "$NAU".
TEST_F(ReleaseEndToEnd, DictionaryLocalTablesAndRestoredRecordsAreReleased) {
  save();
  transport();
  packageRecord();
  Var r = read("F.BUILD.CONTROL", kId);
  r.replace(bcon::kRelStage, Var("REL.PROGRAM"));
  r.replace(bcon::kBuildNewDict, Var("CUSTOMER"));
  r.replace(bcon::kSsApplName, Var("CUSTOMER"));
  r.replace(bcon::kUsrFieldName, Var("XX.USR1"));
  r.replace(bcon::kUsrType, Var("D"));
  r.replace(bcon::kUsrType + 1, Var("LOCAL.REF<1,2>"));
  r.replace(bcon::kLocRefTable, Var("CUSTOMER"));
  r.replace(bcon::kLocalTable, Var("XX.LT9"));
  r.replace(bcon::kTableAssoc, Var("XX."));
  r.replace(bcon::kReleaseOrder, Var("VERSION"));
  r.replace(bcon::kAuthSplInstr, Var("OVERWRITE"));
  write("F.BUILD.CONTROL", kId, r);
  const std::string reply = verify();
  EXPECT_EQ(Var(reply).field("/", 3).str().substr(0, 1), "1") << reply;

  const Var package = read("F.BUILD.CONTROL", kId);
  EXPECT_EQ(readable(package.extract(bcon::kRelStage)),
            "REL.PROGRAM]REL.FILES.TO.CREATE]REL.DL.DEFINE]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]"
            "REL.GEN.TABLE]AUTH.DL.RESTORE");
  EXPECT_EQ(readable(package.extract(bcon::kProcessErr)), "") << readable(package.extract(bcon::kProcessInfo));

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

}  // namespace
