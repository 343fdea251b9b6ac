// The release of a package's site routines: copied, compiled and
// catalogued over two verifications, refused to a validation or an operator
// without the shell, a routine that does not compile named, and ACTION
// PGM.RELEASE.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/data_library.h"
#include "release_end_to_end_fixture.h"

namespace releasee2e {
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

// A routine that does not compile: each verification still copies it over
// the live source (the order of work stays), but its reply refuses and names
// it beside the sign-off advice, PROCESS.ERR holds the name and the
// compiler's first error line, and the program stage is not listed as run:
// the next verification compiles again and no later stage runs until the
// package brings a routine that compiles. Meanwhile only a user with the
// shell may verify it, as the stage compiles.
TEST_F(ReleaseEndToEnd, ARoutineThatDoesNotCompileIsCompiledAgainUntilThePackageIsMended) {
  const std::string routine = "V.E2E.BROKEN";
  save(routine, "this is not C++;\n");
  transport();
  programRecord();

  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string reply = verify("INPUTTER");
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
    EXPECT_NE(reply.find("NOT COMPILED OR NOT CATALOGUED (SEE PROCESS.ERR): " + routine +
                         " - NEED TO SIGN OUT AND SIGN IN AGAIN"),
              std::string::npos)
        << reply;
    const Var package = read("F.BUILD.CONTROL", kId);
    EXPECT_EQ(readable(package.extract(pkgfield::kRelStage)), "REL.FILES.TO.CREATE]REL.DL.DEFINE");
    const std::string errors = readable(package.extract(pkgfield::kProcessErr));
    EXPECT_EQ(errors.rfind(routine + " NOT COMPILED: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("error"), std::string::npos) << errors;
    // This run's error alone: each run starts PROCESS.ERR empty.
    EXPECT_EQ(package.extract(pkgfield::kProcessErr).dcount(std::string(1, mv::kValueMark)), 1) << errors;
    EXPECT_EQ(readable(package.extract(pkgfield::kReleaseDate)), "");
  }
  const std::string refused = verify();
  EXPECT_NE(refused.find("AUTHORISER MAY NOT RELEASE PROGRAMS"), std::string::npos) << refused;

  // Mended: the package folder brings a routine that compiles.
  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  std::ofstream(folder / "SITE.BP" / routine, std::ios::trunc) << routineSource(routine);
  ASSERT_TRUE(pkgdigest::writePackageDigest(folder.string(), kId).ok());
  const std::string over = verify("INPUTTER");
  EXPECT_NE(over.find("NEED TO SIGN OUT AND SIGN IN AGAIN"), std::string::npos) << over;
  EXPECT_EQ(over.find("NOT COMPILED"), std::string::npos) << over;
  const std::string second = verify("INPUTTER");
  EXPECT_EQ(Var(second).field("/", 3).str().substr(0, 1), "1") << second;

  const Var package = read("F.BUILD.CONTROL", kId);
  EXPECT_NE(readable(package.extract(pkgfield::kReleaseDate)), "");
  EXPECT_EQ(readable(package.extract(pkgfield::kProcessErr)), "");

  // What the operator reads after the release: the stages run.
  const auto shown = testsupport::runTool({"nuv", "enquiry", "--account", target_.root, "--password-file",
                                           target_.passwordFile, "BUILD.CONTROL.RESULTS", "@ID", "EQ", kId});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out.rfind("BUILD CONTROL RESULTS\nPACKAGE", 0), 0u) << shown.out;
  EXPECT_NE(shown.out.find(std::string("\n") + kId + "  RELEASE  "), std::string::npos) << shown.out;
  for (const char* stage : {"REL.FILES.TO.CREATE", "REL.PROGRAM", "AUTH.DL.RESTORE"})
    EXPECT_NE(shown.out.find(std::string("  ") + stage), std::string::npos) << stage << "\n" << shown.out;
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

// A release program file the account lacks is made by the release that
// copies programs into it (a verification only a shell user may run), never
// by the package's input: AUTHORISER's input naming a new one makes nothing.
TEST_F(ReleaseEndToEnd, AReleaseProgramFileIsMadeByTheReleaseNotByTheInput) {
  const std::string routine = "V.E2E.NEWBP";
  save(routine);
  transport();
  packageRecord();
  fs::copy_file(fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId / "SAVEDLISTS" / "PKG1.SITE.BP",
                fs::path(target_.root) / "acct" / "&SAVEDLISTS&" / "PKG1.SITE.BP");
  Var r = read("F.BUILD.CONTROL", kId);
  programRow(r);
  write("F.BUILD.CONTROL", kId, r);
  const fs::path made = fs::path(target_.root) / "acct" / "ZZ.NEW";
  const std::string typed = std::string("BUILD.CONTROL/I/PROCESS,//,") + kId +
                            ",ACTION=PGM.RELEASE,RELEASE.BP:1=ZZ.NEW,CREATE.REL.BP=Y,";
  const std::string byAuthoriser = ofs(typed, "AUTHORISER");
  EXPECT_EQ(Var(byAuthoriser).field("/", 3).str().substr(0, 1), "1") << byAuthoriser;
  EXPECT_FALSE(fs::exists(made));
  const std::string byInputter = ofs(typed, "INPUTTER");
  ASSERT_EQ(Var(byInputter).field("/", 3).str().substr(0, 1), "1") << byInputter;
  EXPECT_FALSE(fs::exists(made));

  const std::string released = verify("INPUTTER");
  EXPECT_NE(released.find("NEED TO SIGN OUT AND SIGN IN AGAIN"), std::string::npos) << released;
  EXPECT_EQ(released.find("NOT COMPILED"), std::string::npos) << released;
  EXPECT_TRUE(fs::is_directory(made));
  mv::File bp;
  Var rec;
  for (const std::string& id : {routine, "$" + routine})
    EXPECT_TRUE(mv::openFile("ZZ.NEW", bp).ok() && bp.read(Var(id), rec).ok()) << id;
}

// The program file a release copies into is judged as a pack's program file
// is: RELEASE.BP naming the OFS in-folder is refused at input, and a record
// written past that check is refused when verified, with nothing copied
// there (a request file put there would be sent as its source's user).
TEST_F(ReleaseEndToEnd, ARoutineIsNeverReleasedIntoAFolderSetAsideForOfs) {
  const std::string routine = "V.E2E.PGM";
  save(routine);
  transport();
  packageRecord();
  fs::copy_file(fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId / "SAVEDLISTS" / "PKG1.SITE.BP",
                fs::path(target_.root) / "acct" / "&SAVEDLISTS&" / "PKG1.SITE.BP");
  const std::string typed =
      ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + kId + ",ACTION=PGM.RELEASE,RELEASE.BP:1=NUV.OFS.IN,");
  EXPECT_NE(typed.find("/-1/"), std::string::npos) << typed;
  EXPECT_NE(typed.find(host::kPackNamesOnlyByApplication), std::string::npos) << typed;

  Var r = read("F.BUILD.CONTROL", kId);
  programRow(r);
  r.replace(pkgfield::kReleaseBp, Var("NUV.OFS.IN"));
  r.replace(pkgfield::kCreateRelBp, Var("N"));
  r.replace(pkgfield::kAction, Var("PGM.RELEASE"));
  r.replace(pkgfield::kReleasePath, Var(""));
  write("F.BUILD.CONTROL", kId, r);
  const std::string refused = verify("INPUTTER");
  EXPECT_NE(refused.find("/-1/"), std::string::npos) << refused;
  EXPECT_NE(refused.find(host::kPackNamesOnlyByApplication), std::string::npos) << refused;
  EXPECT_FALSE(fs::exists(fs::path(target_.root) / "acct" / "NUV.OFS.IN" / routine));
}

}  // namespace
}  // namespace releasee2e
