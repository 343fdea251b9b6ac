// REL.FILES.TO.CREATE: which levels are made, which VOC pointers written,
// and the lines each path leaves in the log.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "release_fixture.h"
#include "routine_override.h"

namespace {

using mv::Var;
using releasetest::marks;
using releasetest::readable;
namespace fs = std::filesystem;
using releasetest::pkgfield::kFilesToCreate;
using releasetest::pkgfield::kFileVocId;

// Fixture over ReleaseTest. Each test fills the package's FILES.TO.CREATE and FILE.VOC.ID fields,
// runs the REL.FILES.TO.CREATE activity, and then checks its log lines, the VOC records and the
// folders on disk.
class FilesToCreate : public releasetest::ReleaseTest {
 protected:
  void SetUp() override {
    releasetest::ReleaseTest::SetUp();
    // ../data exists from the start, so a path such as ../data/NEW.FILE has exactly one level left
    // to make.
    fs::create_directory(acct("../data"));
    // This gives the package-area test a real BCON.RELEASE.PATH folder for the path to lie in.
    fs::create_directories(acct("../F.BCON.DATA/RELEASE/PKG1"));  // the package arrived
  }
  static std::string voc(const std::string& id) {
    mv::File f;
    Var rec;
    if (!mv::openFile("VOC", f) || !f.read(Var(id), rec)) return "<none>";
    return readable(rec);
  }
  // Writes a VOC record of type F with the path in field 2 and an empty field 3. This is how the
  // tests arrange pointers that exist before the run.
  static void pointer(const std::string& id, const std::string& path) {
    mv::File f;
    ASSERT_TRUE(mv::openFile("VOC", f));
    ASSERT_TRUE(f.write(Var(id), marks("F^" + path + "^")));
  }
  // Several paths are joined with "]", and ids pair with paths by position, as in the package-area
  // test. An empty id leaves the release to derive the id from the path.
  std::vector<std::string> create(const std::string& paths, const std::string& ids = "") {
    set(kFilesToCreate, paths);
    set(kFileVocId, ids);
    // EXPECT rather than ASSERT, so a refused run still returns its lines for checking.
    EXPECT_TRUE(release("REL.FILES.TO.CREATE"));
    // Times are masked to "<time>", so whole logs compare exactly.
    return withoutTimes(lines("REL.FILES.TO.CREATE"));
  }
  // The readable VOC record the release writes: the "Created by BUILD.CONTROL/PKG1" type text, the
  // path as listed, and "BP]D" in field 3.
  static std::string created(const std::string& path) { return "F - Created by BUILD.CONTROL/PKG1^" + path + "^BP]D"; }
};

using Lines = std::vector<std::string>;

TEST_F(FilesToCreate, EachPathEndsWithItsFileAndPointerOrAReport) {
  // arrange prepares folders or pointers before the run. vocId names the VOC record to inspect
  // afterwards, and pointer is its expected readable content.
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* paths;
    const char* ids;
    Lines lines;
    const char* vocId;
    std::string pointer;
  } rows[] = {
      {"nothing listed", [] {}, "", "", {"<time>", "NO NEW FILES TO BE CREATED"}, "NEW.FILE", "<none>"},
      {"one new level under an existing one", [] {}, "../data/NEW.FILE", "",
       {"<time>", "../data/NEW.FILE - FILE CREATED", "VOC NEW.FILE FOR ../data/NEW.FILE - CREATED"}, "NEW.FILE",
       created("../data/NEW.FILE")},
      {"the pointer id listed beside the path", [] {}, "../data/X.FILE", "XFILE",
       {"<time>", "../data/X.FILE - FILE CREATED", "VOC XFILE FOR ../data/X.FILE - CREATED"}, "XFILE",
       created("../data/X.FILE")},
      {"an existing file whose pointer leads elsewhere",
       [this] {
         // The folder is there before the run, so the log says FILE EXISTS rather than FILE
         // CREATED.
         fs::create_directory(acct("../data/OLD.FILE"));
         // The pointer leads to a different path. The release only reports this, and the record
         // stays "F^../elsewhere^".
         pointer("OLD.FILE", "../elsewhere");
       },
       "../data/OLD.FILE", "",
       {"<time>", "../data/OLD.FILE - FILE EXISTS", "*** VOC OLD.FILE - DOES NOT POINT TO ../data/OLD.FILE ***"},
       "OLD.FILE", "F^../elsewhere^"},
      {"an existing file without a pointer", [this] { fs::create_directory(acct("../data/BARE.FILE")); }, "../data/BARE.FILE",
       "",
       {"<time>", "../data/BARE.FILE - FILE EXISTS", "*** VOC BARE.FILE - MISSING FOR ../data/BARE.FILE ***",
        "VOC BARE.FILE FOR ../data/BARE.FILE - CREATED"},
       "BARE.FILE", created("../data/BARE.FILE")},
      {"a new file whose pointer is there already", [] { pointer("READY.FILE", "../data/READY.FILE"); },
       "../data/READY.FILE", "",
       {"<time>", "../data/READY.FILE - FILE CREATED", "VOC READY.FILE - EXISTS FOR ../data/READY.FILE"},
       "READY.FILE", "F^../data/READY.FILE^"},
      {"no separator: a file of the account", [] {}, "NEWDIR", "",
       {"<time>", "NEWDIR - FILE CREATED", "VOC NEWDIR FOR NEWDIR - CREATED"}, "NEWDIR", created("NEWDIR")},
      {"two levels missing", [] {}, "../data/TOP/LOW", "",
       {"<time>", "../data/TOP/LOW - FILE CREATED", "VOC LOW FOR ../data/TOP/LOW - CREATED"}, "LOW",
       created("../data/TOP/LOW")},
      {"a path ending in its separator names the part before", [] {}, "../data/TRAIL/", "",
       {"<time>", "../data/TRAIL/ - FILE CREATED", "VOC TRAIL FOR ../data/TRAIL/ - CREATED"}, "TRAIL",
       created("../data/TRAIL/")},
  };
  // All rows share one account and run in order, so state carries over. "nothing listed" must come
  // first, because it proves NEW.FILE has no pointer before the next row creates one.
  for (const auto& row : rows) {
    row.arrange();
    EXPECT_EQ(create(row.paths, row.ids), row.lines) << row.name;
    EXPECT_EQ(voc(row.vocId), row.pointer) << row.name;
  }
  // The folders themselves exist. TOP/LOW shows that the missing middle level TOP was made as
  // well.
  EXPECT_TRUE(fs::is_directory(acct("../data/NEW.FILE")));
  EXPECT_TRUE(fs::is_directory(acct("../data/TOP/LOW")));
  EXPECT_TRUE(fs::is_directory(acct("NEWDIR")));
}

// On a host that reports NT the separator is "\": a path written with "/"
// is one level, and its pointer id is the whole path.
TEST_F(FilesToCreate, OnNtAPathWithSlashesIsOneLevel) {
  // Replaces EB.GET.OS for the life of os, so its first argument comes back "NT" and the release
  // takes "\" as the separator.
  testsupport::RoutineOverride os{"EB.GET.OS", [](Var** a, int) { *a[0] = Var("NT"); }, 1};
  // With no "\" in the path, the whole path becomes both the one level and the VOC id.
  EXPECT_EQ(create("../data/NT.FILE"),
            (Lines{"<time>", "../data/NT.FILE - FILE CREATED", "VOC ../data/NT.FILE FOR ../data/NT.FILE - CREATED"}));
}

// A path refused or a place held by another file is named in PROCESS.ERR,
// and the activity is a refusal, unlisted in REL.STAGE.
TEST_F(FilesToCreate, WhatIsNotCreatedRefusesTheActivityNamingIt) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* path;
    const char* ids;
    std::string line;
  } rows[] = {
      {"path refused", [] {}, "/nuv-no-such-area/NEW.FILE", "",
       "/nuv-no-such-area/NEW.FILE - OUTSIDE THE INSTALLATION, NOT CREATED"},
      {"folder held by another file",
       [this] {
         // The folder exists, and HOLDER's pointer already leads to it.
         fs::create_directory(acct("../data/HELD"));
         // The row asks for id OTHER, so the folder belongs to another name and is refused.
         pointer("HOLDER", "../data/HELD");
       },
       "../data/HELD", "OTHER", "../data/HELD - HELD BY HOLDER, NOT CREATED"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from an empty package record, so PROCESS.ERR and REL.STAGE hold only that
    // row's outcome.
    write("F.BUILD.CONTROL", "PKG1", Var(""));
    record("");
    // The stage-failed flag is process-wide and would otherwise carry the first row's refusal into
    // the second.
    nuv::package::aStageFailed() = false;
    row.arrange();
    create(row.path, row.ids);
    // PROCESS.ERR holds the bare text, without the "***" the log puts around it.
    EXPECT_EQ(storedField(releasetest::pkgfield::kProcessErr), row.line);
    // An empty REL.STAGE means the activity is not listed as done.
    EXPECT_EQ(storedField(releasetest::pkgfield::kRelStage), "");
  }
}

// A VOC pointer that cannot be written (VOC's table taken away as the
// folder is made) leaves the path undone, named.
TEST_F(FilesToCreate, AVocPointerNotWrittenRefusesTheActivity) {
  mv::File vocFile;
  ASSERT_TRUE(mv::openFile("VOC", vocFile).ok());
  // Field 20 of the file's status gives the path of the SQLite database behind VOC, which table()
  // opens directly.
  const std::string vocPath = vocFile.status().extract(20).str();
  // Runs one SQL statement on its own connection, so VOC's table can be renamed underneath the
  // release.
  const auto table = [&](const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(vocPath.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  // Stands in for IN2WQ.FILEPATH. It makes the folder named in COMI, then hides VOC's records
  // table, so the folder exists but the pointer write that follows fails.
  testsupport::RoutineOverride makeFolder{"IN2WQ.FILEPATH",
                                          [&](Var**, int) {
                                            fs::create_directories(acct(H().COMI.str()));
                                            table("ALTER TABLE records RENAME TO gone");
                                          },
                                          2};
  create("../data/NOVOC.FILE");
  // The table is restored after the run, so teardown and the voc reads work again.
  table("ALTER TABLE gone RENAME TO records");
  // find is used because PROCESS.ERR may carry more than this one line.
  EXPECT_NE(storedField(releasetest::pkgfield::kProcessErr).find("VOC NOVOC.FILE FOR ../data/NOVOC.FILE - NOT WRITTEN"),
            std::string::npos)
      << storedField(releasetest::pkgfield::kProcessErr);
  EXPECT_EQ(storedField(releasetest::pkgfield::kRelStage), "");
}

// A refused level stops only its own path.
TEST_F(FilesToCreate, ARefusedPathLeavesTheNextOnesToBeCreated) {
  // Two paths: the first leads outside and is refused, the second is ordinary.
  const Lines got = create("/nuv-no-such-area/NEW.FILE]../data/AFTER.FILE");
  // At least four lines: the time, the refusal, the creation, and the VOC line.
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[1], "*** /nuv-no-such-area/NEW.FILE - OUTSIDE THE INSTALLATION, NOT CREATED ***");
  // The second path's two lines come last, whatever lies between.
  EXPECT_EQ(got[got.size() - 2], "../data/AFTER.FILE - FILE CREATED");
  EXPECT_EQ(got.back(), "VOC AFTER.FILE FOR ../data/AFTER.FILE - CREATED");
  // The refused path is never also reported as created.
  for (const std::string& l : got) EXPECT_EQ(l.find("/nuv-no-such-area/NEW.FILE - FILE CREATED"), std::string::npos);
  EXPECT_EQ(voc("NEW.FILE"), "<none>");
  // The outside area itself was not made on the way.
  EXPECT_FALSE(fs::exists("/nuv-no-such-area"));
  EXPECT_TRUE(fs::is_directory(acct("../data/AFTER.FILE")));
  // The directory check's ETEXT does not outlive the activity.
  EXPECT_EQ(H().ETEXT.str(), "");
}

// A VOC pointer the release writes lets every file name of the account
// reach its folder: a path that leads outside the installation, even to a
// folder that is there, gets neither a folder nor a pointer.
TEST_F(FilesToCreate, APathLeadingOutsideGetsNoFolderAndNoPointer) {
  // mkdtemp makes a fresh folder outside the account, and is given a writable copy of its
  // template.
  std::string pattern = (fs::temp_directory_path() / "nuvftc.XXXXXX").string();
  const fs::path outside = ::mkdtemp(pattern.data());
  fs::create_directory(outside / "THERE");
  // A link under ../data whose target is outside, so a path that looks inside leads out.
  fs::create_directory_symlink(outside, acct("../data/OUT.LINK"));
  // A VOC name, OUT.VOC, that already points outside.
  pointer("OUT.VOC", (outside / "THERE").string());
  // Four ways out: an existing outside folder, a new outside one, a path through the link, and a
  // VOC name whose pointer leads out.
  const struct {
    std::string path, vocId;
  } rows[] = {
      {(outside / "THERE").string(), "THERE"},
      {(outside / "NEW").string(), "NEW"},
      {"../data/OUT.LINK/LINKED", "LINKED"},
      {"OUT.VOC", "OUT.VOC"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(create(row.path), (Lines{"<time>", "*** " + row.path + " - OUTSIDE THE INSTALLATION, NOT CREATED ***"}))
        << row.path;
    if (row.vocId != "OUT.VOC") {
      EXPECT_EQ(voc(row.vocId), "<none>") << row.path;
    }
  }
  EXPECT_EQ(voc("OUT.VOC"), "F^" + (outside / "THERE").string() + "^");
  EXPECT_FALSE(fs::exists(outside / "NEW"));
  EXPECT_FALSE(fs::exists(outside / "LINKED"));
  // The temporary area is removed, so repeated runs start clean.
  fs::remove_all(outside);
}

// A path that is, holds or lies in a package area (any company's) gets no
// folder and no pointer, and is a line of the stage's outcome naming it:
// the stage is not listed. The control beside them is created.
TEST_F(FilesToCreate, APathInAPackageAreaIsRefusedNamingIt) {
  // area is only the start of the expected text, because the line goes on after "OF ".
  const struct {
    std::string path, area;
  } rows[] = {
      {"../F.BCON.DATA/RELEASE/PKG1/NEWDIR", "THE BCON.RELEASE.PATH AREA OF "},
      {"../F.DL.DATA/DL.RESTORE", "THE DL.SAVE.PATH AREA OF "},
      {"../F.BCON.DATA", "THE BCON.SAVE.PATH AREA OF "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    set(releasetest::pkgfield::kRelStage, "");
    // Each area path is paired with ../data/CONTROL, which must still be created.
    const Lines got = create(row.path + "]../data/CONTROL", "AREA.VOC]CONTROL");
    ASSERT_GE(got.size(), 2u);
    // rfind at position 0 is a starts-with test.
    EXPECT_EQ(got[1].rfind("*** " + row.path + " - IS, HOLDS OR LIES IN " + row.area, 0), 0u) << got[1];
    EXPECT_EQ(voc("AREA.VOC"), "<none>");
    EXPECT_EQ(voc("CONTROL"), created("../data/CONTROL"));
    EXPECT_NE(storedField(releasetest::pkgfield::kProcessErr).find("FILES.TO.CREATE " + row.path + " - IS, HOLDS OR LIES IN " + row.area),
              std::string::npos)
        << storedField(releasetest::pkgfield::kProcessErr);
    // Any refused path keeps the stage out of REL.STAGE, even though CONTROL was created.
    EXPECT_EQ(storedField(releasetest::pkgfield::kRelStage).find("REL.FILES.TO.CREATE"), std::string::npos);
  }
  // The package area gained no NEWDIR folder.
  EXPECT_FALSE(fs::exists(acct("../F.BCON.DATA/RELEASE/PKG1/NEWDIR")));
}

}  // namespace
