// The fixture of the release's end-to-end tests: a package saved in one
// installation root through `nuv ofs` and released in another.
//
// The source side saves the package through `nuv ofs` (ACTION SAVE); the
// target's package record is the index record the save left in the folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
#include "mv/io.h"
#include "mv/process_state.h"
#include "mv/terminal.h"
#include "ofs_through_tool.h"
#include "release_stamp.h"
#include "run_command.h"
#include "terminal_stderr.h"
#include "shared/nuvantis_common.h"
#include "test_helpers.h"

namespace releasee2e {

using mv::Var;
using testsupport::marks;
using testsupport::readable;
namespace fs = std::filesystem;
namespace pkgfield = nuv::package::pkgfield;

// Typed ids get the site code in front (the package id check).
inline constexpr char kId[] = "NUVDEV1-PKG1";
inline constexpr char kLaterActivities[] = "REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]REL.GEN.TABLE]AUTH.DL.RESTORE";

// What a test working in roots `nuv init` made does there: work in one,
// signed on as the first operator, read and write its records, and send it
// requests through `nuv ofs`.
class InRoots : public ::testing::Test {
 protected:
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
  // One run of `nuv ofs` in `root` with the requests of `input` (one a
  // line); this process works in it after.
  std::string ofsIn(const testsupport::InitRoot& root, const std::string& input, const char* user = "INPUTTER") {
    auto r = testsupport::runTool({"nuv", "ofs", "--account", root.root, "--password-file", root.passwordFile,
                                   "--user", user, "-"},
                                  input + "\n");
    EXPECT_EQ(r.exitCode, testsupport::ofsExitFor(r.out)) << r.out << r.err;
    enter(root);
    return r.out;
  }
  static void removeRoot(const testsupport::InitRoot& root) {
    std::error_code ec;
    fs::remove_all(root.base, ec);
  }

  std::shared_ptr<mv::HeadlessTerminal> terminal_;
};

// One root, this process at work in it.
class OneRoot : public InRoots {
 protected:
  explicit OneRoot(const char* prefix) : root_(testsupport::initRoot(prefix)) {}
  void SetUp() override {
    ASSERT_EQ(root_.init.exitCode, 0) << root_.init.err;
    enter();
  }
  void TearDown() override {
    mv::resetProcessState();
    removeRoot(root_);
  }
  void enter() { InRoots::enter(root_); }
  std::string ofs(const std::string& input, const char* user = "INPUTTER") {
    const std::string out = ofsIn(root_, input, user);
    return out.ends_with("\n") ? out.substr(0, out.size() - 1) : out;
  }

  testsupport::InitRoot root_;
};

// Two roots `nuv init` made, a source and a target, and this process at
// work in either, signed on as the first operator.
class TwoRoots : public InRoots {
 protected:
  TwoRoots(const char* source, const char* target)
      : source_(testsupport::initRoot(source)), target_(testsupport::initRoot(target)) {}
  void SetUp() override {
    ASSERT_EQ(source_.init.exitCode, 0) << source_.init.err;
    ASSERT_EQ(target_.init.exitCode, 0) << target_.init.err;
  }
  void TearDown() override {
    mv::resetProcessState();
    removeRoot(source_);
    removeRoot(target_);
  }

  // One request through `nuv ofs` in the target, as a new process.
  std::string ofs(const std::string& request, const char* user = "INPUTTER") { return ofsIn(target_, request, user); }

  testsupport::InitRoot source_;
  testsupport::InitRoot target_;
};

class ReleaseEndToEnd : public TwoRoots {
 protected:
  ReleaseEndToEnd() : TwoRoots("nuvsource", "nuvtarget") {}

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
    releasestamp::inputBy(r, "INPUTTER");
    write("F.BUILD.CONTROL", kId, r);
  }

  // A user field of CUSTOMER released into its dictionary and a local
  // table attached to it, as the release-side operator asks for them. No
  // rebuild of CUSTOMER's system fields: that is a shell user's change, and
  // these releases are verified by users without the shell.
  static void dictionaryAndLocalTable(Var& r) {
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
  // The package record as its operator completes it for a release of every
  // stage with AUTH.SPL.INSTR `policy`.
  void packageRecordUnder(const char* policy) {
    packageRecord();
    Var r = read("F.BUILD.CONTROL", kId);
    r.replace(pkgfield::kRelStage, Var(""));
    r.replace(pkgfield::kAuthSplInstr, Var(policy));
    write("F.BUILD.CONTROL", kId, r);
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

  // The release verified by the inputter in a process of its own with the
  // I/O seam's `calls` in force, as `nuv ofs` runs it: the reply.
  std::string verifyWithCalls(mv::io::Calls& calls) {
    const std::string replyFile = target_.base + "/with_calls.reply";
    const int rc = testsupport::inChild([&] {
      if (!host::enterAccount(target_.root + "/acct").ok()) return 4;
      enter(target_);
      std::string reply;
      {
        const mv::io::ScopedCalls scoped(calls);
        (void)host::runSignedOn([&] {
          reply = host::processOfsRequest(host::kOutsideSource, std::string("BUILD.CONTROL/V/PROCESS,//,") + kId + ",",
                                          host::OfsOrigin::Outside);
        });
      }
      std::ofstream(replyFile) << reply;
      return 0;
    });
    EXPECT_EQ(rc, 0);
    enter(target_);
    return testsupport::slurp(replyFile);
  }

  // Records the definition lists after its own two, each a file and an id.
  std::vector<std::pair<std::string, std::string>> extraRecords_;
};

// A package folder whose pack was made again on the way (its digest too)
// to carry one more record, as a folder from an untrusted root may.
inline void addToPack(const fs::path& folder, const std::string& file, const std::string& id, const Var& record) {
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

}  // namespace releasee2e
