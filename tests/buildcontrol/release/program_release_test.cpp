// BCON.PGM.RELEASE called by name, with EB.COMPILE and CATALOG stood in for
// by verbs that record what they were given (the real ones are the host's
// and the runtime's, tested there): the split of the release list, the
// environment the commands see, the folders, the report and the lines.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../package/package_fixture.h"
#include "buildcontrol/release/release.h"
#include "host/compile.h"
#include "mv/exec.h"
#include "mv/select.h"
#include "mv/system.h"
#include "mv/terminal.h"

namespace mv::detail {
// Declared here so TearDown can register the runtime's CATALOG verb again after the tests have
// replaced it.
int verbCatalog(const Command& c);
}

namespace {

namespace fs = std::filesystem;
using mv::Var;
using packagetest::marks;
using packagetest::readable;
namespace pkgfield = nuv::package::pkgfield;

// Sets or unsets one environment variable for the scope and puts back its earlier value on
// destruction, or unsets it if there was none. A null value unsets it. The name pointer is kept,
// not copied, so it must outlive the object.
class SetEnv {
 public:
  SetEnv(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    value ? (void)::setenv(name, value, 1) : (void)::unsetenv(name);
  }
  ~SetEnv() { old_ ? (void)::setenv(name_, old_->c_str(), 1) : (void)::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Returns the item, or an empty Var when the file cannot be opened or the item cannot be read, so
// a missing item and an empty one look alike.
Var readItem(const std::string& file, const std::string& id) {
  mv::File f;
  Var rec;
  if (!mv::openFile(file, f).ok() || !f.read(Var(id), rec).ok()) return Var("");
  return rec;
}

// The "<unset>" marker keeps an absent variable distinct from one set to the empty string.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "<unset>";
}

// What one run of a stood-in command saw.
struct Seen {
  // The command's argument text, the ids of the active select list it took, and VRKDEV_LIB and
  // VRKDEV_BIN as they stood while it ran.
  std::string arguments;
  std::vector<std::string> ids;
  std::string lib, bin;
};

class ProgramRelease : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    H().ID_NEW = Var("PKG1");
    H().ZEHACTIVE = Var("1");  // no screen to redraw
    nuv::nuvantisEquate();
    C().NUV_BCON_UPDATE_PROCESS_INFO = Var(1);
    C().NUV_BCON_ERR_MSG = Var("");
    record("");
    // REL.BP is the default release file, a directory file, so its items are plain files under the
    // account.
    ASSERT_TRUE(mv::createDirectoryFile("REL.BP").ok());
    // Writes an object item "$"+id for each id that compiles() accepts, then prints a count line,
    // which appears in the report as e.g. "compiled 2".
    stand("EB.COMPILE", compiled, [this](const std::vector<std::string>& ids) {
      mv::File bp;
      if (!mv::openFile("REL.BP", bp).ok()) return;
      for (const auto& id : ids)
        if (compiles(id)) (void)bp.writeBytes(Var("$" + id), "object of " + id);
      mv::crt(Var("compiled " + std::to_string(ids.size())));
    });
    stand("CATALOG", catalogued, [](const std::vector<std::string>& ids) {
      mv::crt(Var("catalogued " + std::to_string(ids.size())));
    });
  }
  void TearDown() override {
    mv::registerVerb("EB.COMPILE", host::compileCommand);
    mv::registerVerb("CATALOG", mv::detail::verbCatalog);
    packagetest::PackageTest::TearDown();
  }

  // The lambda holds log by reference, so the vector must outlive the registration. It logs the
  // environment at the moment the command runs, which is how the tests see the switched folders.
  void stand(const char* verb, std::vector<Seen>& log, std::function<void(const std::vector<std::string>&)> act) {
    mv::registerVerb(verb, [&log, act](const mv::Command& c) {
      const mv::SelectList list = mv::takeActiveList();
      log.push_back({c.arguments, list.ids(), env("VRKDEV_LIB"), env("VRKDEV_BIN")});
      act(list.ids());
      return mv::kCommandOk;
    });
  }

  std::string root() const { return root_.root(); }
  void item(const std::string& id, const std::string& text = "source") {
    mv::File bp;
    ASSERT_TRUE(mv::openFile("REL.BP", bp).ok());
    ASSERT_TRUE(bp.write(Var(id), Var(text)).ok());
  }
  // Checks the file system directly, since REL.BP is a directory file.
  bool itemThere(const std::string& id) { return fs::exists(root_.acct() + "/REL.BP/" + id); }

  // One call; returns PROCESS.INFO's lines.
  std::vector<std::string> run(const std::string& list, const std::string& releaseBp = "REL.BP") {
    C().NUV_BCON_REL_PGM_LIST = marks(list);
    Var bp(releaseBp);
    processInfo = Var("");
    // The answer collector must exist across the call so that take() afterwards returns what this
    // routine answered.
    nuv::release::RoutineAnswer answer;
    // results is not reset between calls, so a second call appends to the same report.
    mv::call("BCON.PGM.RELEASE", {&bp, &processInfo, &results});
    answered = answer.take("BCON.PGM.RELEASE");
    std::vector<std::string> out;
    // One string per field of PROCESS.INFO. An empty PROCESS.INFO counts no fields and gives an
    // empty vector.
    for (long i = 1, n = processInfo.dcount(std::string(1, mv::kFieldMark)); i <= n; ++i)
      out.push_back(readable(processInfo.extract(i)));
    return out;
  }
  std::string viewLine() { return "!!! VIEW THE OUTPUT OF PROGRAM RELEASE IN &HOLD&>" + holdId() + " !!!"; }
  // Built from the package id PKG1 and the terminal number, so every run in one test writes the
  // same hold item.
  std::string holdId() { return "NUV.BPR.PKG1." + H().TNO.str(); }

  // Every id compiles by default. Tests replace this to make some compiles write no object.
  std::function<bool(const std::string&)> compiles = [](const std::string&) { return true; };
  std::vector<Seen> compiled, catalogued;
  // results starts with the "FOR REL.BP" header that the report begins with.
  Var processInfo{""}, results{"FOR REL.BP"};
  nuv::release::StageOutcome answered;  // what the last call answered
  bool answeredLine(const std::string& line) const {
    return std::find(answered.undone.begin(), answered.undone.end(), line) != answered.undone.end();
  }
};

using Lines = std::vector<std::string>;

// From "A^I_B^$C^D": the I_ insert is only reported, $C goes to CATALOG, and A and D go to one
// EB.COMPILE run. All four are counted in "4 PROGRAMS".
TEST_F(ProgramRelease, EachCommandRunsOnceOnItsShareOfTheListInThePackagesFolders) {
  // HOME points at the root so that "$HOME/lib" expands to root()/lib.
  SetEnv home("HOME", root().c_str()), lib("VRKDEV_LIB", "OLDLIB"), bin("VRKDEV_BIN", "OLDBIN");
  set(pkgfield::kVrkdevLib, "$HOME/lib");
  set(pkgfield::kVrkdevBin, "$HOME/bin");
  for (const char* id : {"A", "I_B", "$C", "D"}) item(id);

  EXPECT_EQ(run("A^I_B^$C^D"),
            (Lines{"VRKDEV_LIB currently set to OLDLIB", "VRKDEV_LIB now changed to " + root() + "/lib",
                   "VRKDEV_BIN currently set to OLDBIN", "VRKDEV_BIN now changed to " + root() + "/bin",
                   "VRKDEV_LIB now changed to OLDLIB", "VRKDEV_BIN now changed to OLDBIN", viewLine()}));
  ASSERT_EQ(compiled.size(), 1u);
  EXPECT_EQ(compiled[0].ids, (std::vector<std::string>{"A", "D"}));
  // The command's argument is the release file name in quotes.
  EXPECT_EQ(compiled[0].arguments, "\"REL.BP\"");
  EXPECT_EQ(compiled[0].lib, root() + "/lib");
  EXPECT_EQ(compiled[0].bin, root() + "/bin");
  ASSERT_EQ(catalogued.size(), 1u);
  EXPECT_EQ(catalogued[0].ids, (std::vector<std::string>{"$C"}));
  EXPECT_EQ(catalogued[0].lib, root() + "/lib");
  // The old values are back once the call returns.
  EXPECT_EQ(env("VRKDEV_LIB"), "OLDLIB");
  EXPECT_EQ(env("VRKDEV_BIN"), "OLDBIN");

  const std::string report =
      "FOR REL.BP^4 PROGRAMS TO BE COMPILED/CATALOGED ^I_B - WILL NOT BE CATALOGUED/COMPILED^"
      "*** EXECUTING EB.COMPILE ***^compiled 2^*** EXECUTING BASIC CATALOG FOR $ FILES ***^catalogued 1";
  EXPECT_EQ(readable(results), report);
  EXPECT_EQ(readable(read("&HOLD&", holdId())), report);
  EXPECT_EQ(readable(C().NUV_BCON_ERR_MSG), "");
  // Without REMOVE.SOURCE Y, every source stays, inserts and objects included.
  for (const char* id : {"A", "D", "I_B", "$C"}) EXPECT_TRUE(itemThere(id)) << "REMOVE.SOURCE is not Y: " << id;

  // The caller's next program file: the report written then holds both.
  results = mv::cat(results, mv::FM, "FOR REL.BP");
  // A list that holds only an insert gives NO PROGRAMS and NO OBJECT CODES lines and runs neither
  // command.
  run("I_B");
  EXPECT_EQ(readable(read("&HOLD&", holdId())),
            report + "^FOR REL.BP^1 PROGRAMS TO BE COMPILED/CATALOGED ^I_B - WILL NOT BE CATALOGUED/COMPILED^"
                     "NO PROGRAMS TO COMPILE^NO OBJECT CODES TO CATALOG");
  EXPECT_EQ(compiled.size(), 1u) << "inserts alone run no command";
}

// With the log flag empty there is no view line and the hold item stays empty. Empty folder fields
// leave the commands on OLDLIB.
TEST_F(ProgramRelease, EmptyFoldersLeaveTheVariablesAloneAndWithoutTheLogFlagNoReport) {
  SetEnv home("HOME", root().c_str()), lib("VRKDEV_LIB", "OLDLIB");
  C().NUV_BCON_UPDATE_PROCESS_INFO = Var("");
  item("A");
  EXPECT_EQ(run("A"), (Lines{"Current settings of VRKDEV_LIB = UNCHANGED", "Current settings of VRKDEV_BIN = UNCHANGED",
                             "Current settings of VRKDEV_LIB = UNCHANGED", "Current settings of VRKDEV_BIN = UNCHANGED"}));
  ASSERT_EQ(compiled.size(), 1u);
  EXPECT_EQ(compiled[0].lib, "OLDLIB");
  EXPECT_EQ(readable(read("&HOLD&", holdId())), "");
}

// A variable that could not be read is neither switched nor put back, and
// the later switch steps clear its error text.
TEST_F(ProgramRelease, AnUnreadableVariableStaysUnset) {
  // VRKDEV_LIB is unset (null value) while VRKDEV_BIN has a value.
  SetEnv home("HOME", root().c_str()), lib("VRKDEV_LIB", nullptr), bin("VRKDEV_BIN", "OLDBIN");
  set(pkgfield::kVrkdevLib, "$HOME/lib");
  set(pkgfield::kVrkdevBin, "$HOME/bin");
  item("A");
  EXPECT_EQ(run("A"), (Lines{"VRKDEV_BIN currently set to OLDBIN", "VRKDEV_BIN now changed to " + root() + "/bin",
                             "VRKDEV_BIN now changed to OLDBIN", viewLine()}));
  ASSERT_EQ(compiled.size(), 1u);
  // The command runs with VRKDEV_LIB still unset, because it was never switched.
  EXPECT_EQ(compiled[0].lib, "<unset>");
  EXPECT_EQ(env("VRKDEV_LIB"), "<unset>");
  // The later switch emptied the slot; the answer keeps the failure.
  EXPECT_EQ(readable(C().NUV_BCON_ERR_MSG), "");
  EXPECT_TRUE(answeredLine("REL.BP - UNABLE TO DETERMINE CURRENT VRKDEV_LIB"));
}

// Only a source whose object item this compile wrote is deleted: one that
// failed (its older object item untouched, or none at all) stays.
TEST_F(ProgramRelease, RemoveSourceDeletesOnlyTheSourcesThatCompiled) {
  SetEnv home("HOME", root().c_str());
  set(pkgfield::kRemoveSource, "Y");
  for (const char* id : {"A", "B", "C", "I_D", "$E"}) item(id);
  // B fails to compile while its older object $B exists, so the deletion must depend on what this
  // compile wrote, not on whether an object is there.
  item("$B", "object from an earlier release");
  compiles = [](const std::string& id) { return id == "A"; };
  run("A^B^C^I_D^$E");
  EXPECT_FALSE(itemThere("A"));
  // Failed compiles, the insert I_D, the object $E and both object items all stay.
  for (const char* id : {"B", "C", "I_D", "$E", "$A", "$B"}) EXPECT_TRUE(itemThere(id)) << id;
  // Each routine whose object this compile did not write is answered.
  for (const char* id : {"B", "C"}) EXPECT_TRUE(answeredLine(std::string(id) + " NOT COMPILED: NO OBJECT WRITTEN")) << id;
  EXPECT_FALSE(answeredLine("A NOT COMPILED: NO OBJECT WRITTEN"));
}

// Each row resets the new folder, the compile log and the error slot, so the rows stay
// independent.
TEST_F(ProgramRelease, FoldersAreMadeOnlyWhenThePackageAllowsIt) {
  SetEnv home("HOME", root().c_str());
  const std::string made = root() + "/newlib";
  const struct {
    const char* name;
    const char* os;
    const char* lib;
    const char* createLib;
    const char* objName;
    const char* bin;
    const char* createBin;
    std::vector<std::string> definition;  // "" = no kLibDefinition in the library folder
    std::string error;
    bool commandsRun;
  } rows[] = {
      {"a new library folder gets the definition", "UNIX", "$HOME/newlib", "Y", "MyLib", "", "N",
       {"libname = mylib%n.so", "exportname = myliblib.el", "objectdir = mylibobj", "maxsize = 1048576"}, "", true},
      {"the other operating system's definition", "NT", "$HOME/newlib", "Y", "", "", "N",
       {"libname = usrdlib%n.dll", "exportname = usrdliblib.def", "objectdir = usrdlibobj", "maxsize = 8M",
        "baseaddress = 768M"},
       "", true},
      {"an existing library folder gets none", "UNIX", "$HOME/lib", "Y", "", "", "N", {}, "", true},
      {"a missing library folder may not be made", "UNIX", "$HOME/newlib$HOME", "N", "", "", "N", {},
       "UNABLE TO OPEN " + made + "$HOME", false},
      {"a missing bin folder may not be made", "UNIX", "", "N", "", "$HOME/newbin", "N", {},
       "UNABLE TO OPEN " + root() + "/newbin", false},
      {"an object name that is no plain name", "UNIX", "$HOME/newlib", "Y", "../up", "", "N", {},
       "INVALID OBJ.NAME ../up", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // NUV_HOST_OS selects which library definition is written: the UNIX row gives .so lines, the
    // NT row gives .dll lines.
    SetEnv os("NUV_HOST_OS", row.os);
    fs::remove_all(made);
    compiled.clear();
    C().NUV_BCON_ERR_MSG = Var("");
    set(pkgfield::kVrkdevLib, row.lib);
    set(pkgfield::kCreateLib, row.createLib);
    set(pkgfield::kObjName, row.objName);
    set(pkgfield::kVrkdevBin, row.bin);
    set(pkgfield::kCreateBin, row.createBin);
    item("A");
    const Lines lines = run("A");
    EXPECT_EQ(readable(C().NUV_BCON_ERR_MSG), "") << "the slot is left as the routine found it";
    EXPECT_EQ(compiled.size(), row.commandsRun ? 1u : 0u);
    if (!row.error.empty()) {
      // A failed check stops the call before any switch, so only the error and the view line
      // appear.
      EXPECT_EQ(lines, (Lines{row.error, viewLine()})) << "no switch before a failed check";
      EXPECT_EQ(answered.undone, (Lines{"REL.BP - NOTHING COMPILED: " + row.error}));
      EXPECT_EQ(answered.summary, (Lines{"REL.BP - PROGRAM RELEASE NOT COMPLETED (SEE PROCESS.ERR)"}));
    }
    // Rows whose lib starts with "$HOME/lib" read root()/lib. All others, including an empty lib,
    // read the new folder. "$HOME/newlib" does not match, because "newlib" differs from "lib".
    const std::string libFolder = std::string(row.lib).rfind("$HOME/lib", 0) == 0 ? root() + "/lib" : made;
    // readItem gives "" when the folder or the item is missing, which the rows with no definition
    // expect.
    const Var definition = readItem(libFolder, "kLibDefinition");
    if (row.definition.empty()) {
      EXPECT_EQ(readable(definition), "");
      continue;
    }
    // Five header fields come before the definition lines. For the UNIX row, 4 lines make n = 9
    // and sit in fields 6 to 9. Fields 3 and 5 are not checked.
    const long n = definition.dcount(std::string(1, mv::kFieldMark));
    ASSERT_EQ(n, 5 + static_cast<long>(row.definition.size()));
    EXPECT_EQ(readable(definition.extract(1)), "##");
    // Only the prefix of field 2 is fixed; the rest of it is not compared.
    EXPECT_EQ(definition.extract(2).str().rfind("## Created by BUILD.CONTROL.RELEASE ", 0), 0u);
    EXPECT_EQ(readable(definition.extract(4)), "## Any blank lines or lines starting with # are ignored.");
    for (std::size_t i = 0; i < row.definition.size(); ++i)
      EXPECT_EQ(readable(definition.extract(static_cast<long>(6 + i))), row.definition[i]);
  }
  fs::remove_all(made);
}

// With CREATE.REL.BP N, the missing file is reported twice in PROCESS.INFO and no command runs.
TEST_F(ProgramRelease, AMissingReleaseFileStopsTheCallAndIsLoggedTwice) {
  SetEnv home("HOME", root().c_str());
  set(pkgfield::kCreateRelBp, "N");
  EXPECT_EQ(run("A", "NOPE.BP"), (Lines{"UNABLE TO OPEN NOPE.BP", "UNABLE TO OPEN NOPE.BP", viewLine()}));
  EXPECT_TRUE(compiled.empty());
  EXPECT_EQ(answered.undone, (Lines{"NOPE.BP - NOTHING COMPILED: UNABLE TO OPEN NOPE.BP"}));

  // Allowed, it is made as a directory file and the commands run on it.
  set(pkgfield::kCreateRelBp, "Y");
  // The error slot is cleared so the second run starts clean.
  C().NUV_BCON_ERR_MSG = Var("");
  run("A", "NEW.BP");
  // The created release file is a directory under the account, the same kind as REL.BP.
  EXPECT_TRUE(fs::is_directory(root_.acct() + "/NEW.BP"));
  ASSERT_EQ(compiled.size(), 1u);
  EXPECT_EQ(compiled[0].arguments, "\"NEW.BP\"");
}

}  // namespace
