// CFF: an interface directory under ../interfaces and its VOC pointer.
#include <filesystem>

#include "shared_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr char kLeave[] = "\x1B" "C.U";

class InterfaceDirectoryTest : public sharedtest::RoutineTest {
 protected:
  void SetUp() override {
    RoutineTest::SetUp();
    fs::create_directory(inRoot("interfaces/abc"));
    H->T_CONTROLWORD = mv::Var(kLeave);
    H->ETEXT = mv::Var("");
  }
  // Runs CFF with the answers typed in turn; returns the transcript.
  std::string run(std::initializer_list<std::string> answers) {
    term->clearTranscript();
    for (const auto& a : answers) term->answer(a);
    call("CFF");
    EXPECT_EQ(term->pendingAnswers(), 0u);
    return term->transcript();
  }
  static bool shows(const std::string& transcript, const std::string& remark) {
    return transcript.find(remark + "\n") != std::string::npos;
  }
};

TEST_F(InterfaceDirectoryTest, CreatesTheDirectoryAndItsVocEntry) {
  H->ETEXT = mv::Var("EB-LEFT.BY.AN.EARLIER.RUN");  // does not stand for this run
  const std::string t = run({"INTF1", "ABC"});
  EXPECT_TRUE(fs::is_directory(inRoot("interfaces/abc/INTF1")));
  EXPECT_EQ(vocRecord("INTF1"), sharedtest::vocPointer("../interfaces/abc/INTF1"));
  EXPECT_TRUE(shows(t, "File ../interfaces/abc/INTF1 Created; VOC Entry :INTF1")) << t;

  // The same names again: the file now opens through VOC.
  const auto before = disk();
  EXPECT_TRUE(shows(run({"INTF1", "ABC"}), "INTF1 - FILE ALREADY EXISTS"));
  EXPECT_EQ(disk(), before);
}

TEST_F(InterfaceDirectoryTest, RefusalsChangeNothing) {
  fs::create_directory(inRoot("interfaces/abc/INTF2"));
  mv::File voc;
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  ASSERT_TRUE(voc.write(mv::Var("GHOST"), sharedtest::vocPointer("../nowhere")).ok());
  struct Case {
    std::string name, mnemonic, remark;
  };
  const Case cases[] = {
      {"COMPANY", "ABC", "Please use CREATE.FILES to create ZORA Files"},
      {"F.EB.ERROR", "ABC", "F.EB.ERROR - FILE ALREADY EXISTS"},
      {"GHOST", "ABC", "GHOST - VOC ENTRY EXISTS"},
      {"INTF2", "ABC", "../interfaces/abc/INTF2 - ALREADY EXISTS"},
      {"INTF3", kLeave, "SUB FOLDER - INPUT MISSING"},
      // The directory service makes one level: the mnemonic's folder must
      // exist. Its error value is shown as the remark.
      {"INTF4", "XYZ", "UNABLE TO CREATE DIRECTORY ../interfaces/xyz/INTF4[002]"},
  };
  for (const Case& c : cases) {
    const auto before = disk();
    const std::string t = run({c.name, c.mnemonic});
    EXPECT_TRUE(shows(t, c.remark)) << c.name << "/" << c.mnemonic << ": " << t;
    EXPECT_EQ(disk(), before) << c.name;
  }
}

TEST_F(InterfaceDirectoryTest, AnEmptyOrLeavingAnswerEndsWithoutARemark) {
  const auto before = disk();
  for (auto answers : {std::vector<std::string>{""}, std::vector<std::string>{kLeave},
                       std::vector<std::string>{"INTF1", ""}}) {
    H->TEXT = mv::Var("STALE");
    term->clearTranscript();
    for (const auto& a : answers) term->answer(a);
    call("CFF");
    EXPECT_EQ(term->pendingAnswers(), 0u);
    EXPECT_EQ(term->transcript().find("STALE"), std::string::npos);
    EXPECT_EQ(H->TEXT.str(), "STALE");
  }
  EXPECT_EQ(disk(), before);
}

TEST_F(InterfaceDirectoryTest, UnderTheTransactionServerNothingIsShown) {
  H->ZEHACTIVE = mv::Var("1");
  H->INPUT_BUFFER = mv::Var("INTF5 ABC");
  call("CFF");
  EXPECT_TRUE(fs::is_directory(inRoot("interfaces/abc/INTF5")));
  EXPECT_EQ(vocRecord("INTF5"), sharedtest::vocPointer("../interfaces/abc/INTF5"));
  EXPECT_EQ(term->transcript().find("Created"), std::string::npos);
  EXPECT_EQ(H->TEXT.str(), "File ../interfaces/abc/INTF5 Created; VOC Entry :INTF5");
}

// Answers a person might give to put a directory elsewhere or to reach the
// emptying command: each is refused with a remark and the disk is as before.
TEST_F(InterfaceDirectoryTest, NamesThatWouldLeaveTheInterfaceRootAreRefused) {
  fs::create_directories(inRoot("interfaces/abc/X"));
  struct Case {
    std::string name, mnemonic;
    const char* remark;
  };
  const char* badName = "FILE NAME MAY HOLD ONLY LETTERS, DIGITS, \".\", \"_\" AND \"-\"";
  const char* badMnemonic = "MNEMONIC MAY HOLD ONLY LETTERS, DIGITS, \".\", \"_\" AND \"-\"";
  const Case cases[] = {
      {"../../acct/NEWDIR", "ABC", badName},
      {"X/INNER", "ABC", badName},
      {"..", "ABC", badName},
      {".", "ABC", badName},
      {"MY FILE", "ABC", badName},
      {"A\"B", "ABC", badName},
      {"INTF6", "..", badMnemonic},
      {"INTF6", "../..", badMnemonic},
      {"INTF6", "A/B", badMnemonic},
      {"INTF6", "A B", badMnemonic},
  };
  const auto before = disk();
  for (const Case& c : cases) {
    const std::string t = run({c.name, c.mnemonic});
    EXPECT_TRUE(shows(t, c.remark)) << c.name << "/" << c.mnemonic << ": " << t;
  }
  EXPECT_EQ(disk(), before);

  // Points, underscores and hyphens are fine, in either case.
  run({"in.tf_7-b", "abc"});
  EXPECT_TRUE(fs::is_directory(inRoot("interfaces/abc/in.tf_7-b")));
}

}  // namespace
