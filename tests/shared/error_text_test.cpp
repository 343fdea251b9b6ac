// NUV.ETXT: error values become the texts users read.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "shared_fixture.h"

namespace {

using sharedtest::marks;

// Checks that NUV.ETXT rewrites an error value in place: known EB- keys become readable texts with
// their parameters filled in, in the user's language, and anything else comes back unchanged. Each
// test passes one variable through call and then inspects that same variable. One test gathers
// every quoted EB- key from the source tree and requires each to find a text. Another moves the
// error file away and expects the run to end in OPF.
class ErrorTextTest : public sharedtest::RoutineTest {};

TEST_F(ErrorTextTest, FormatsKnownKeysAndHandsBackEverythingElse) {
  struct Case {
    const char* in;
    const char* out;
    const char* why;
  };
  const Case cases[] = {
      {"", "", "empty: no error"},
      {"0", "0", "zero tests false and comes back as it came"},
      {"EB-NO.SUCH.KEY^a]b^third", "EB-NO.SUCH.KEY^a]b^third",
       "an unknown key comes back unchanged, every field kept"},
      {"IN.POS=& OUT.POS=&^1]2", "IN.POS=& OUT.POS=&^1]2", "a plain text is left for TXT"},
      {"EB-BCON.FILE.NOT.TYPE.UD.19", "FILE IS NOT A DIRECTORY (TYPE UD OR 19)",
       "a known key without parameters gives one field"},
      {"EB-BCON.FILE.SHOULD.BE.OF.TYPE^../p]UD^third", "../p SHOULD BE OF TYPE UD",
       "parameters fill the text; fields after the second are dropped"},
      {"EB-BCON.DATA.FILE.MISSING^0", "FILE OR DIRECTORY & MISSING",
       "a parameter field testing false is dropped, so nothing fills the text"},
  };
  for (const Case& c : cases) {
    mv::Var msg = marks(c.in);
    call("NUV.ETXT", {&msg});
    EXPECT_EQ(msg, marks(c.out)) << c.why;
  }
}

TEST_F(ErrorTextTest, TranslatesIntoTheUsersLanguage) {
  // Setting field 4 of R.USER to 2 makes the same key come back in French.
  H->R_USER.replace(4, mv::Var("2"));
  mv::Var msg = marks("EB-BCON.DATA.FILE.MISSING^../SAVE");
  call("NUV.ETXT", {&msg});
  EXPECT_EQ(msg.str(), "FICHIER OU REPERTOIRE ../SAVE MANQUANT");
}

// A key without a text reaches the user bare. Every key written out in the
// sources (the toolkit's and the host's) must find a text in a root as
// `nuv init` seeds it.
TEST_F(ErrorTextTest, EveryErrorKeyRaisedHasAText) {
  namespace fs = std::filesystem;
  // Group 1 holds the key without its quotes; a key assembled at run time is not seen.
  const std::regex key("\"(EB-[A-Za-z0-9._-]+)\"");
  std::set<std::string> keys;
  for (const char* area : {"src", "platform", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(NUV_SOURCE_DIR) / area)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (std::sregex_iterator m(text.begin(), text.end(), key), end; m != end; ++m) keys.insert((*m)[1]);
    }
  }
  // More than fifty keys shows that the source tree was found, so the loop below cannot pass on an
  // empty set.
  ASSERT_GT(keys.size(), 50u) << "the sources were not found under " << NUV_SOURCE_DIR;
  for (const std::string& k : keys) {
    mv::Var msg(k);
    call("NUV.ETXT", {&msg});
    // An untranslated key comes back equal to itself, so inequality shows that a text exists.
    EXPECT_NE(msg.str(), k) << "no text for " << k;
  }
}

TEST_F(ErrorTextTest, AMissingErrorFileEndsTheRunEvenForAnEmptyValue) {
  mv::File voc;
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  ASSERT_TRUE(voc.remove(mv::Var("F.EB.ERROR")).ok());
  std::filesystem::rename(acct() + "/F.EB.ERROR", acct() + "/F.EB.ERROR.away");
  // The VOC pointer and the file are both gone and the cache is cleared, so no earlier copy can
  // answer.
  host::clearReadCache();

  // Even an empty value, which needs no text, still opens the error file, so the failed open ends
  // the run.
  mv::Var msg("");
  const auto unwound = callUnwinding("NUV.ETXT", {&msg});
  ASSERT_TRUE(unwound.has_value());
  EXPECT_EQ(unwound->kind(), mv::UnwindKind::Fatal);
  EXPECT_EQ(unwound->routine(), "OPF");
}

}  // namespace
