// The data library: DL.DEFINE's definitions call, packs saved and restored,
// units restored from the folder F.DL.FROM.DATA names.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/data_library.h"
#include "host/fileio.h"
#include "host/package_areas.h"
#include "host/restore_scope.h"
#include "mv/calls.h"
#include "mv/io.h"
#include "mv/commons.h"
#include "mv/io.h"
#include "re_point.h"
#include "signed_on_fixture.h"
#include "test_helpers.h"
#include "tree_snapshot.h"

namespace {

namespace fs = std::filesystem;
using mv::Var;
using testsupport::marks;
using testsupport::readable;

class DataLibrary : public testsupport::HostTest {
 protected:
  std::string inRoot(const std::string& rel) const { return root_.root() + "/" + rel; }

  std::vector<std::string> items(const std::string& rel) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(inRoot(rel))) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // A definition of two files: a customer whose id needs escaping and a
  // missing one, and a program of a program file.
  void seedRecords() {
    ASSERT_TRUE(mv::createDirectoryFile("MY.BP").ok());
    write("MY.BP", "PROG", marks("LINE1^LINE2"));
    write("F.CUSTOMER", "A/B C", marks("NAME^X]Y"));
    definition_ = marks("PACK ONE^^^^S^^^^CUSTOMER]MY.BP^A/B C\\GONE]PROG");
  }

  void run(const std::string& mode, const std::string& id) {
    H().R_NEW.parse(definition_);
    H().R_NEW(host::kDlDefineMode) = Var(mode);
    H().ID_NEW = Var(id);
    H().ETEXT = Var("");
    mv::call("DL.DEFINE.RUN", {});
  }

  void pointFromDataAt(const std::string& path) { write("VOC", host::kDlFromDataPointer, marks("F^" + path + "^")); }
  // A saved pack where a release's refresh puts it: the restore area.
  void refreshed(const std::string& id) {
    fs::remove_all(inRoot("F.DL.DATA/DL.RESTORE/" + id));
    fs::create_directories(inRoot("F.DL.DATA/DL.RESTORE"));
    fs::copy(inRoot("F.DL.DATA/" + id), inRoot("F.DL.DATA/DL.RESTORE/" + id), fs::copy_options::recursive);
    pointFromDataAt("../F.DL.DATA/DL.RESTORE");
  }

  Var definition_;
};

TEST_F(DataLibrary, DefinitionsCallFillsTheLayoutAndAsksNothing) {
  H().APPLICATION = Var("DL.DEFINE");
  H().V_FUNCTION = Var("GET.THE.MATRIX");
  mv::call("DL.DEFINE", {});
  EXPECT_EQ(H().F(host::kDlDefineFileNames).str(), "XX<FILE.NAME");
  EXPECT_EQ(H().F(host::kDlDefineRecordNames).str(), "XX>XX.RECORD.NAME");
  EXPECT_EQ(H().V.str(), "36");
  EXPECT_EQ(terminal_->transcript(), "");
}

TEST_F(DataLibrary, SaveWritesAFreshFlatPackUnderTheVocArea) {
  seedRecords();
  fs::create_directories(inRoot("F.DL.DATA/PK1"));
  std::ofstream(inRoot("F.DL.DATA/PK1/STALE")) << "old\n";
  run("S", "PK1");
  EXPECT_EQ(H().ETEXT.str(), "");
  EXPECT_EQ(items("F.DL.DATA/PK1"),
            (std::vector<std::string>{"!DL.DEFINE", "!MANIFEST", "CUSTOMER!A%2FB%20C", "MY.BP!PROG"}));
  EXPECT_EQ(testsupport::slurp(inRoot("F.DL.DATA/PK1/MY.BP!PROG")), "LINE1\nLINE2\n");
  EXPECT_EQ(testsupport::slurp(inRoot("F.DL.DATA/PK1/!MANIFEST")), "CUSTOMER>A/B C\nMY.BP>PROG\n");
  EXPECT_EQ(readable(read("../F.DL.DATA/PK1", "!DL.DEFINE")), "PACK ONE^^^^S^^^^CUSTOMER]MY.BP^A/B C\\GONE]PROG");
  EXPECT_NE(terminal_->transcript().find("GONE - RECORD MISSING FROM CUSTOMER"), std::string::npos);
}

// A data-library save area reached through a link to a folder outside
// every area, re-pointed at a decoy between the area's judgement and each
// step of the save (the pack's folder made, its name taken, the old pack
// removed): the pack lands whole in the folder judged, and nothing of the
// decoy is touched.
TEST_F(DataLibrary, ASaveActsOnlyInTheFolderJudged) {
  seedRecords();
  fs::create_directories(inRoot("site"));
  fs::rename(inRoot("F.DL.DATA"), inRoot("site/F.DL.DATA"));
  fs::create_directories(inRoot("decoy/F.DL.DATA/PK1"));
  std::ofstream(inRoot("decoy/F.DL.DATA/PK1/KEEP")) << "decoy\n";
  const struct {
    const char* step;
    mv::io::Call kind;
    const char* name;
  } rows[] = {
      {"the pack's folder made", mv::io::Call::MakeFolder, "PK1~NEW"},
      {"the old pack removed", mv::io::Call::Unlink, "OLD.ITEM"},
      {"the pack's name taken", mv::io::Call::Rename, "PK1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.step);
    fs::remove(inRoot("F.DL.DATA"));
    fs::create_directory_symlink("site/F.DL.DATA", inRoot("F.DL.DATA"));
    fs::create_directories(inRoot("site/F.DL.DATA/PK1"));
    std::ofstream(inRoot("site/F.DL.DATA/PK1/OLD.ITEM")) << "old\n";
    const auto decoy = testsupport::treeSnapshot(inRoot("decoy"));
    host::judgePackageAreasAfresh();
    testsupport::RePointAt rePoint(row.kind, row.name, inRoot("F.DL.DATA"), inRoot("decoy/F.DL.DATA"));
    {
      const mv::io::ScopedCalls hooked(rePoint);
      run("S", "PK1");
    }
    EXPECT_TRUE(rePoint.fired());
    EXPECT_EQ(H().ETEXT.str(), "");
    EXPECT_EQ(items("site/F.DL.DATA/PK1"),
              (std::vector<std::string>{"!DL.DEFINE", "!MANIFEST", "CUSTOMER!A%2FB%20C", "MY.BP!PROG"}));
    EXPECT_EQ(testsupport::treeSnapshot(inRoot("decoy")), decoy);
  }
}

// The toolkit's path is followed when it leads to the data-library save
// area in force, and refused when it leads to any other folder, another
// package area included.
TEST_F(DataLibrary, SaveFollowsTheToolkitSavePathOnlyToTheSaveArea) {
  seedRecords();
  fs::create_directories(inRoot("DLAREA"));
  mv::Var& path = mv::attachCommon("NUVANTIS_COMMON", 44).slot(28);
  for (const char* elsewhere : {"../DLAREA", "../F.DL.DATA/DL.RESTORE", "../F.BCON.DATA/SAVE"}) {
    path = Var(elsewhere);
    run("S", "PK2");
    EXPECT_NE(H().ETEXT.str().find("IS NOT THE DL.SAVE.PATH AREA ../F.DL.DATA"), std::string::npos) << H().ETEXT.str();
  }
  EXPECT_FALSE(fs::exists(inRoot("DLAREA/PK2")));
  EXPECT_FALSE(fs::exists(inRoot("F.DL.DATA/DL.RESTORE/PK2")));
  EXPECT_FALSE(fs::exists(inRoot("F.BCON.DATA/SAVE/PK2")));
  path = Var(inRoot("F.DL.DATA/"));
  run("S", "PK2");
  EXPECT_EQ(H().ETEXT.str(), "");
  EXPECT_TRUE(fs::exists(inRoot("F.DL.DATA/PK2/MY.BP!PROG")));
}

TEST_F(DataLibrary, IdsThatAreNotOneNameTouchNothing) {
  seedRecords();
  fs::create_directories(inRoot("F.DL.DATA/KEEP"));
  std::ofstream(inRoot("F.DL.DATA/KEEP/ITEM")) << "x\n";
  for (const char* id : {"", ".", "..", "../F.DL.DATA", "KEEP/..", "A B"}) {
    run("S", id);
    EXPECT_NE(H().ETEXT.str(), "") << id;
  }
  EXPECT_TRUE(fs::exists(inRoot("F.DL.DATA/KEEP/ITEM")));
  EXPECT_EQ(items("F.DL.DATA"), (std::vector<std::string>{"KEEP"}));
}

TEST_F(DataLibrary, RestorePutsRecordsIntoUnauthorisedOrLiveFiles) {
  seedRecords();
  run("S", "PK1");
  ASSERT_EQ(H().ETEXT.str(), "");
  write("MY.BP", "PROG", Var("CHANGED"));
  // Never from the save area: only the restore area is restored from.
  pointFromDataAt("../F.DL.DATA");
  run("R", "PK1");
  EXPECT_EQ(H().ETEXT.str(), "F.DL.FROM.DATA - " + mv::accountPath("../F.DL.DATA") +
                                 " IS NOT THE DL.RESTORE.PATH AREA ../F.DL.DATA/DL.RESTORE");
  EXPECT_EQ(readable(read("MY.BP", "PROG")), "CHANGED");
  refreshed("PK1");
  run("R", "PK1");
  EXPECT_EQ(H().ETEXT.str(), "");
  // CUSTOMER keeps a $NAU file: the record waits there for authorisation.
  const Var held = read("F.CUSTOMER$NAU", "A/B C");
  EXPECT_EQ(held.extract(1).str(), "NAME");
  EXPECT_NE(held.str().find("INAU"), std::string::npos);
  // Brought by whoever restored it: the host's authorisation rules see who.
  EXPECT_NE(held.str().find("_" + H().OPERATOR.str()), std::string::npos) << readable(held);
  EXPECT_EQ(readable(read("MY.BP", "PROG")), "LINE1^LINE2");
}

// The unit's restore note is on disk before its first record: a note that
// cannot be written (a file stands where its folder goes) names the unit,
// and no record is written; once it can, the restore writes each record
// and one note for the unit, whatever the number of records.
TEST_F(DataLibrary, NoRecordIsRestoredBeforeItsUnitsNoteIsOnDisk) {
  seedRecords();
  run("S", "PK1");
  refreshed("PK1");
  const host::RestoreForPackage releasing("NUVDEV1-PKG", Var("PK1"));
  const fs::path notes = fs::path(mv::accountDir()) / ".nuv" / "restores";
  fs::remove_all(notes);
  std::ofstream(notes) << "in the way\n";
  run("R", "PK1");
  EXPECT_EQ(H().ETEXT.str().rfind("UNIT PK1 - NOT RESTORED: ITS RESTORE NOTE CANNOT BE WRITTEN: ", 0), 0u)
      << readable(H().ETEXT);
  EXPECT_FALSE(exists("F.CUSTOMER$NAU", "A/B C"));

  fs::remove(notes);
  run("R", "PK1");
  EXPECT_EQ(H().ETEXT.str(), "");
  EXPECT_TRUE(exists("F.CUSTOMER$NAU", "A/B C"));
  EXPECT_EQ(std::distance(fs::directory_iterator(notes), fs::directory_iterator()), 1);
}

// What a unit's restore says it did is what it wrote: run again over
// records already where it puts them it writes none and says so, and an
// earlier note that cannot be read (a file stands where the notes' folder
// goes) refuses the unit, saying what it did not take on the note's word,
// never that anything was restored.
TEST_F(DataLibrary, EachUnitRestoreSaysOnlyWhatItDid) {
  seedRecords();
  run("S", "PK1");
  refreshed("PK1");
  const host::RestoreForPackage releasing("NUVDEV1-PKG", Var("PK1"), true);
  const fs::path notes = fs::path(mv::accountDir()) / ".nuv" / "restores";
  struct Step {
    const char* name;
    std::function<void()> before;
    std::vector<std::pair<std::string, std::string>> etext;  // each line's start and end
    std::string line;                                        // unitRestoreLine
  } steps[] = {
      {"the first restore writes the customer; the program stands as the pack holds it", [] {}, {},
       "UNIT PK1 - 1 RECORDS RESTORED, 1 ALREADY WHERE THE RESTORE PUTS THEM AS THE PACK HOLDS THEM, NOT WRITTEN "
       "AGAIN"},
      {"run again over both as it wrote them", [] {}, {},
       "UNIT PK1 - 0 RECORDS RESTORED, 2 ALREADY WHERE THE RESTORE PUTS THEM AS THE PACK HOLDS THEM, NOT WRITTEN "
       "AGAIN"},
      {"a file where the notes' folder goes",
       [&] {
         fs::remove_all(notes);
         std::ofstream(notes) << "in the way\n";
       },
       {{"UNIT PK1 - NOT RESTORED: ITS RESTORE NOTE CANNOT BE WRITTEN: ", ""},
        {"UNIT PK1 - ITS EARLIER RESTORE NOTE CANNOT BE READ: ", "; NO RECORD WAS PASSED OVER AS ALREADY LIVE ON ITS WORD"}},
       "UNIT PK1 - 0 RECORDS RESTORED"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.before();
    run("R", "PK1");
    const Var etext = H().ETEXT;
    const long n = etext.empty() ? 0 : etext.dcount(std::string(1, mv::kFieldMark));
    ASSERT_EQ(n, static_cast<long>(step.etext.size())) << readable(etext);
    for (long i = 1; i <= n; ++i) {
      const std::string got = etext.extract(i).str();
      EXPECT_TRUE(got.starts_with(step.etext[i - 1].first) && got.ends_with(step.etext[i - 1].second)) << got;
    }
    EXPECT_EQ(host::unitRestoreLine("PK1"), step.line);
  }
}

// A release scope opened inside another starts with nothing of the outer's,
// and at its end the outer restores from the copy its refresh made, under
// its own package, whatever the restore area holds by then.
TEST_F(DataLibrary, AnInnerReleaseScopeLeavesTheOuterScopesCopyAndPackage) {
  seedRecords();
  run("S", "PK1");
  refreshed("PK1");
  const std::string folder = inRoot("F.DL.DATA/DL.RESTORE/PK1");
  const std::string customer = host::packItemName("CUSTOMER", "A/B C");
  std::map<std::string, std::string> copied;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::ifstream in(e.path(), std::ios::binary);
    copied[e.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
  }
  const host::RestoreForPackage outer("NUVDEV1-PKG", Var("PK1"));
  host::noteRefreshedUnit("PK1", copied);
  std::ofstream(folder + "/" + customer, std::ios::trunc) << "CHANGED IN THE AREA\n";
  {
    const host::RestoreForPackage inner("NUVDEV1-OTHER", Var("PK1"));
    run("R", "PK1");
    EXPECT_EQ(H().ETEXT.str(), "");
    EXPECT_EQ(read("F.CUSTOMER$NAU", "A/B C").extract(1).str(), "CHANGED IN THE AREA");
  }
  run("R", "PK1");
  EXPECT_EQ(H().ETEXT.str(), "");
  const Var held = read("F.CUSTOMER$NAU", "A/B C");
  EXPECT_EQ(held.extract(1).str(), "NAME");
  mv::File nau;
  ASSERT_TRUE(host::openHostFile("F.CUSTOMER$NAU", nau).ok());
  EXPECT_TRUE(host::restoredByPackage(nau, Var("A/B C"), held).ok());
}

// What a pack may never carry, whoever saves or restores it: a path, the
// account's own settings and private area, sign-on names, the counters.
TEST_F(DataLibrary, FilesThatAreNoFileOfAPackAreRefusedBeforeAnything) {
  const struct {
    const char* file;
    const char* refusal;
  } rows[] = {
      {"/etc", "/etc - A PATH IS NO FILE OF A PACK"},
      {"../F.DL.DATA", "../F.DL.DATA - A PATH IS NO FILE OF A PACK"},
      {"NUV.SETTINGS", "NUV.SETTINGS - THE ACCOUNT'S OWN SETTINGS ARE NO FILE OF A PACK"},
      {".nuv", ".nuv - THE ACCOUNT'S OWN SETTINGS ARE NO FILE OF A PACK"},
      {"USER.SIGN.ON.NAME", "USER.SIGN.ON.NAME - SIGN-ON NAMES ARE NO FILE OF A PACK"},
      {"F.LOCKING", "F.LOCKING - THE INSTALLATION'S COUNTERS ARE NO FILE OF A PACK"},
  };
  pointFromDataAt("../F.DL.DATA/DL.RESTORE");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    definition_ = marks(std::string("PACK^^^^S^^^^") + row.file + "^X");
    run("S", "PKX");
    EXPECT_EQ(H().ETEXT.str(), row.refusal);
    EXPECT_FALSE(fs::exists(inRoot("F.DL.DATA/PKX")));
    fs::create_directories(inRoot("F.DL.DATA/DL.RESTORE/PKX"));
    run("R", "PKX");
    EXPECT_EQ(H().ETEXT.str(), row.refusal);
    fs::remove_all(inRoot("F.DL.DATA/DL.RESTORE/PKX"));
  }
}

TEST_F(DataLibrary, RestoreWithoutThePointerFails) {
  seedRecords();
  run("S", "PK1");
  run("R", "PK1");
  EXPECT_NE(H().ETEXT.str().find("F.DL.FROM.DATA"), std::string::npos);
}

TEST_F(DataLibrary, ParameterRunRestoresTheDefinitionOverwritingOnlyWhenAsked) {
  seedRecords();
  run("S", "PK1");
  refreshed("PK1");
  struct Case {
    const char* before;  // "" = no record
    const char* overwrite;
    const char* after;
  } cases[] = {{"", "Y", "PACK ONE"}, {"", "N", "PACK ONE"}, {"OLD", "", "OLD"}, {"OLD", "Y", "PACK ONE"}};
  for (const Case& c : cases) {
    mv::File defines;
    ASSERT_TRUE(host::openHostFile("F.DL.DEFINE", defines).ok());
    ASSERT_TRUE((*c.before ? defines.write(Var("PK1"), Var(c.before)) : defines.remove(Var("PK1"))).ok());
    Var mode("R"), unit("PK1"), overwrite(c.overwrite), device("");
    mv::call("DL.PARAMETER.RUN", {&mode, &unit, &overwrite, &device});
    EXPECT_EQ(read("F.DL.DEFINE", "PK1").extract(1).str(), c.after) << c.before << "/" << c.overwrite;
  }
  Var mode("R"), unit("NONE"), overwrite("Y"), device("");
  H().ETEXT = Var("");
  mv::call("DL.PARAMETER.RUN", {&mode, &unit, &overwrite, &device});
  EXPECT_NE(H().ETEXT.str(), "");
}

// A unit's pack folder that is there and cannot be read is said so, never
// taken for a unit that is not there.
class PackFolderUnreadable final : public mv::io::Calls {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    if ((flags & O_DIRECTORY) && std::string_view(path).ends_with("/DL.RESTORE/PK1")) {
      errno = EACCES;
      return -1;
    }
    return Calls::open(path, flags, mode);
  }
  // The pack folder is opened below its area as judged.
  int openat(int dir, const char* path, int flags, mode_t mode) override {
    if ((flags & O_DIRECTORY) && std::string_view(path) == "PK1") {
      errno = EACCES;
      return -1;
    }
    return Calls::openat(dir, path, flags, mode);
  }
};

TEST_F(DataLibrary, APackFolderThatCannotBeReadIsNotTakenForOneNotThere) {
  seedRecords();
  run("S", "PK1");
  refreshed("PK1");
  Var mode("R"), unit("PK1"), overwrite("Y"), device("");
  {
    PackFolderUnreadable seam;
    const mv::io::ScopedCalls inForce(seam);
    H().ETEXT = Var("");
    mv::call("DL.PARAMETER.RUN", {&mode, &unit, &overwrite, &device});
  }
  EXPECT_NE(H().ETEXT.str().find("CANNOT BE READ"), std::string::npos) << H().ETEXT.str();
  EXPECT_EQ(H().ETEXT.str().find("NOT FOUND"), std::string::npos) << H().ETEXT.str();

  fs::remove_all(inRoot("F.DL.DATA/DL.RESTORE/PK1"));
  H().ETEXT = Var("");
  mv::call("DL.PARAMETER.RUN", {&mode, &unit, &overwrite, &device});
  EXPECT_NE(H().ETEXT.str().find("UNIT PK1 NOT FOUND IN"), std::string::npos) << H().ETEXT.str();
}

}  // namespace
