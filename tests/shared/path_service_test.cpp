// IN2WQ.FILEPATH: the length and type checks of a path field and the
// directory service (CREATE.AS.IS, DELETE).
#include <filesystem>
#include <fstream>

#include "shared_fixture.h"

namespace fs = std::filesystem;

namespace {

using sharedtest::marks;

class PathServiceTest : public sharedtest::RoutineTest {
 protected:
  // IN2WQ.FILEPATH(n, t) on `path`; returns ETEXT.
  mv::Var check(const mv::Var& path, const char* n, const char* t = "") {
    H->COMI = path;
    mv::Var N1(n), T1 = marks(t);
    call("IN2WQ.FILEPATH", {&N1, &T1});
    EXPECT_EQ(H->COMI, path) << "COMI is not changed";
    return H->ETEXT;
  }
  void SetUp() override {
    RoutineTest::SetUp();
    H->ETEXT = mv::Var("");
  }
  void touch(const std::string& rel) { std::ofstream(inRoot(rel)) << "data\n"; }
};

TEST_F(PathServiceTest, LengthRules) {
  const std::string p65 = "../F.BCON.DATA/SAVE/" + std::string(45, 'A');
  ASSERT_EQ(p65.size(), 65u);
  struct Case {
    std::string path;
    const char* n;
    std::string etext;
  };
  const Case cases[] = {
      {"", "50.1.C", "EB-INPUT.MISSING"},
      {"0", "50.1.C", "EB-INPUT.MISSING"},  // zero tests false, as empty does
      {"", "35..C", ""},                    // optional: passes without a file check
      {"ABC", "10.5", "EB-TOO.FEW.CHARACTERS"},
      {p65 + "B", "65", "EB-TOO.MANY.CHARACTERS"},
      {p65, "65", "EB-BCON.DATA.FILE.MISSING^" + p65},  // length passes, the file is missing
      {"../F.BCON.DATA/SAVE", "65.3", ""},
  };
  for (const Case& c : cases) {
    H->ETEXT = mv::Var("");
    EXPECT_EQ(check(mv::Var(c.path), c.n), marks(c.etext)) << c.path << " " << c.n;
  }
}

TEST_F(PathServiceTest, AnErrorOnEntryStaysAndStopsTheActionButNotTheLengthCheck) {
  fs::create_directory(inRoot("F.BCON.DATA/SAVE/PKG"));
  touch("F.BCON.DATA/SAVE/PKG/item");
  H->ETEXT = mv::Var("EARLIER");
  EXPECT_EQ(check(mv::Var("../F.BCON.DATA/SAVE/PKG"), "200", "^^CREATE.AS.IS").str(), "EARLIER");
  EXPECT_TRUE(fs::exists(inRoot("F.BCON.DATA/SAVE/PKG/item")));
  H->ETEXT = mv::Var("EARLIER");
  EXPECT_EQ(check(mv::Var(""), "50.1").str(), "EB-INPUT.MISSING");
}

TEST_F(PathServiceTest, TypeChecks) {
  ASSERT_TRUE(mv::createHashedFile("HASHED1").ok());
  ASSERT_TRUE(mv::createDirectoryFile("DIR1").ok());
  struct Case {
    const char* path;
    const char* t;
    const char* etext;
  };
  const Case cases[] = {
      {"HASHED1", "", "EB-BCON.FILE.NOT.TYPE.UD.19"},  // a bare name must be a directory
      {"./HASHED1", "", ""},                           // a path passes whatever its type
      {"DIR1", "", ""},
      {"HASHED1", "^UD", "EB-BCON.FILE.SHOULD.BE.OF.TYPE^HASHED1]UD"},
      {"./HASHED1", "^UD]5]7]DATA", "EB-BCON.FILE.SHOULD.BE.OF.TYPE^./HASHED1]UD"},
      {"../F.DL.DATA", "^UD", ""},
      {"../F.DL.DATA/NONE", "", "EB-BCON.DATA.FILE.MISSING^../F.DL.DATA/NONE"},
      // An action other than the two drops the missing-file error; the second
      // pass then judges the path as it stands.
      {"../F.DL.DATA/NONE", "^^CREATE", ""},
      {"NONE", "^^CREATE", "EB-BCON.FILE.NOT.TYPE.UD.19"},
  };
  for (const Case& c : cases) {
    H->ETEXT = mv::Var("");
    EXPECT_EQ(check(mv::Var(c.path), "200", c.t), marks(c.etext)) << c.path << " " << c.t;
  }
}

TEST_F(PathServiceTest, CreateAsIsLeavesAnEmptyDirectory) {
  const std::string pkg = "F.BCON.DATA/SAVE/PKG1";
  fs::create_directory(inRoot(pkg));
  touch(pkg + "/A");
  touch(pkg + "/B");
  fs::create_directory(inRoot(pkg + "/SUB"));  // not a record: it stays

  EXPECT_EQ(check(mv::Var("../" + pkg), "200", "^^CREATE.AS.IS").str(), "");
  EXPECT_FALSE(fs::exists(inRoot(pkg + "/A")));
  EXPECT_FALSE(fs::exists(inRoot(pkg + "/B")));
  EXPECT_TRUE(fs::is_directory(inRoot(pkg + "/SUB")));

  EXPECT_EQ(check(mv::Var("../" + pkg + "/NEW"), "200", "^^CREATE.AS.IS").str(), "");
  EXPECT_TRUE(fs::is_directory(inRoot(pkg + "/NEW")));

  // One level at a time: a missing parent is reported with MKDIR's code.
  EXPECT_EQ(check(mv::Var("../NOPE/DEEPER"), "200", "^^CREATE.AS.IS"),
            mv::cat(mv::Var("EB-NUV.DATA.FILE.MISSING"), mv::FM, "../NOPE/DEEPER[002]"));
  EXPECT_FALSE(fs::exists(inRoot("NOPE")));

  // Only the creation type "UD" creates anything.
  H->ETEXT = mv::Var("");
  EXPECT_EQ(check(mv::Var("../" + pkg + "/HASH"), "200", "^HASHED^CREATE.AS.IS"),
            marks("EB-BCON.FILE.SHOULD.BE.OF.TYPE^../" + pkg + "/HASH]HASHED"));
  EXPECT_FALSE(fs::exists(inRoot(pkg + "/HASH")));
}

// A path with blanks is one item of the emptying command: only that
// directory is emptied, not a neighbour named by its first word.
TEST_F(PathServiceTest, APathWithBlanksEmptiesOnlyItself) {
  fs::create_directory(inRoot("F.BCON.DATA/SAVE/MY"));
  touch("F.BCON.DATA/SAVE/MY/keep");
  fs::create_directory(inRoot("F.BCON.DATA/SAVE/MY PKG"));
  touch("F.BCON.DATA/SAVE/MY PKG/old");
  EXPECT_EQ(check(mv::Var("../F.BCON.DATA/SAVE/MY PKG"), "200", "^^CREATE.AS.IS").str(), "");
  EXPECT_FALSE(fs::exists(inRoot("F.BCON.DATA/SAVE/MY PKG/old")));
  EXPECT_TRUE(fs::exists(inRoot("F.BCON.DATA/SAVE/MY/keep")));
}

TEST_F(PathServiceTest, DeleteRemovesADirectoryAndAlwaysSucceeds) {
  fs::create_directories(inRoot("F.DL.DATA/UNIT1/SUB"));
  touch("F.DL.DATA/UNIT1/SUB/rec");
  ASSERT_TRUE(mv::createHashedFile("HASHED1").ok());

  EXPECT_EQ(check(mv::Var("../F.DL.DATA/UNIT1"), "200", "^^DELETE").str(), "");
  EXPECT_FALSE(fs::exists(inRoot("F.DL.DATA/UNIT1")));
  // Missing, or not a directory: nothing removed, still no error.
  EXPECT_EQ(check(mv::Var("../F.DL.DATA/UNIT1"), "200", "^^DELETE").str(), "");
  EXPECT_EQ(check(mv::Var("HASHED1"), "200", "^^DELETE").str(), "");
  EXPECT_TRUE(fs::exists(acct() + "/HASHED1"));
  // The host's own refusals hold: the account and its parents stay.
  const auto before = disk();
  EXPECT_EQ(check(mv::Var(".."), "200", "^^DELETE").str(), "");
  EXPECT_EQ(check(mv::Var("."), "200", "^^DELETE").str(), "");
  EXPECT_EQ(disk(), before);
}

// Paths a person might type to reach further than the one directory: a
// quote to break out of the command's item, a mark to split the error value,
// control characters. Each is refused before anything is touched.
TEST_F(PathServiceTest, APathWithQuotesMarksOrControlCharactersTouchesNothing) {
  fs::create_directory(inRoot("F.BCON.DATA/SAVE/PKG"));
  touch("F.BCON.DATA/SAVE/PKG/item");
  const std::string tries[] = {
      "../F.BCON.DATA/SAVE/PKG\" \"VOC",
      "../F.BCON.DATA/SAVE/PKG' 'VOC",
      "VOC\"",
      "../F.BCON.DATA/SAVE/PKG\tVOC",
      "../F.BCON.DATA/SAVE/PKG\nVOC",
      std::string("../F.BCON.DATA/SAVE/PKG") + mv::kFieldMark + "VOC",
      std::string("../F.BCON.DATA/SAVE/PKG") + mv::kSubValueMark + "X",
      "../F.BCON.DATA/SAVE/PKG\x7F",
  };
  const auto before = disk();
  for (const std::string& path : tries) {
    for (const char* action : {"^^CREATE.AS.IS", "^^DELETE", ""}) {
      H->ETEXT = mv::Var("");
      EXPECT_EQ(check(mv::Var(path), "200", action).str(), "EB-NUV.PATH.UNSAFE.CHARACTER")
          << path << " " << action;
    }
  }
  EXPECT_EQ(disk(), before);
  EXPECT_TRUE(fs::exists(inRoot("F.BCON.DATA/SAVE/PKG/item")));

  mv::Var text = mv::Var("EB-NUV.PATH.UNSAFE.CHARACTER");
  call("NUV.ETXT", {&text});
  EXPECT_EQ(text.str(), "A PATH MAY NOT HOLD QUOTES, MARKS OR CONTROL CHARACTERS");
}

// The service stays inside the installation: "..", an absolute path, a link
// inside that leads out, and a VOC pointer elsewhere all get the service's
// error and leave the folder outside as it was; an area the account's
// settings list is as good as the root.
TEST_F(PathServiceTest, ActionsStayInsideTheInstallation) {
  const fs::path victim = fs::path(root()).parent_path() / (fs::path(root()).filename().string() + ".victim");
  struct Cleanup {
    fs::path p;
    ~Cleanup() { fs::remove_all(p); }
  } cleanup{victim};
  fs::create_directories(victim / "inner");
  std::ofstream(victim / "inner" / "keep") << "keep\n";
  std::ofstream(victim / "keep") << "keep\n";
  fs::create_directory_symlink(victim, inRoot("F.BCON.DATA/SAVE/LINKOUT"));
  mv::File voc;
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  ASSERT_TRUE(voc.write(mv::Var("ELSEWHERE"), marks("F^" + (victim / "inner").string() + "^")).ok());

  const std::string up = "../../" + victim.filename().string();
  const std::string tries[] = {up, up + "/inner", up + "/made", victim.string(),
                               (victim / "inner").string(), "../F.BCON.DATA/SAVE/LINKOUT",
                               "../F.BCON.DATA/SAVE/LINKOUT/inner", "../F.BCON.DATA/SAVE/LINKOUT/made",
                               "ELSEWHERE"};
  const auto before = disk();
  for (const std::string& path : tries)
    for (const char* action : {"^^CREATE.AS.IS", "^^DELETE"}) {
      H->ETEXT = mv::Var("");
      EXPECT_EQ(check(mv::Var(path), "200", action), marks("EB-NUV.PATH.OUTSIDE.INSTALLATION^" + path))
          << path << " " << action;
    }
  EXPECT_EQ(disk(), before);
  EXPECT_TRUE(fs::exists(victim / "keep"));
  EXPECT_TRUE(fs::exists(victim / "inner" / "keep"));
  EXPECT_FALSE(fs::exists(victim / "made"));

  // Listed as an area, the same folder is served.
  std::ofstream(acct() + "/NUV.SETTINGS", std::ios::app) << "AREA=" << victim.string() << "\n";
  H->ETEXT = mv::Var("");
  EXPECT_EQ(check(mv::Var(up + "/inner"), "200", "^^CREATE.AS.IS").str(), "");
  EXPECT_FALSE(fs::exists(victim / "inner" / "keep"));
  EXPECT_EQ(check(mv::Var(up + "/inner"), "200", "^^DELETE").str(), "");
  EXPECT_FALSE(fs::exists(victim / "inner"));
  EXPECT_TRUE(fs::exists(victim / "keep"));

  mv::Var text = marks("EB-NUV.PATH.OUTSIDE.INSTALLATION^" + up);
  call("NUV.ETXT", {&text});
  EXPECT_EQ(text.str(), up + " IS OUTSIDE THE INSTALLATION");
}

}  // namespace
