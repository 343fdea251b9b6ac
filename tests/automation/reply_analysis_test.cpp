// NUV.ANALYSE.OFS.MSG: the verdict on a reply, the values of a field, the
// overrides.
#include <gtest/gtest.h>

#include <string>

#include "host/commons.h"
#include "mv/calls.h"
#include "mv/commons.h"
#include "test_helpers.h"

namespace {

using testsupport::marks;
using testsupport::readable;

class ReplyAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override { mv::resetAllCommons(); }
  void TearDown() override { mv::resetAllCommons(); }

  static std::string analyse(const std::string& reply, mv::Var& name) {
    mv::Var msg(reply), value("stale");
    mv::call("NUV.ANALYSE.OFS.MSG", {&msg, &name, &value});
    EXPECT_EQ(msg.str(), reply) << "the reply is left alone";
    return readable(value);
  }
  static std::string analyse(const std::string& reply, const std::string& name = "") {
    mv::Var n(name);
    return analyse(reply, n);
  }
};

TEST_F(ReplyAnalysisTest, VerdictOnEveryKindOfReply) {
  struct Case {
    const char* reply;
    const char* verdict;
  } cases[] = {
      {"ID1/MSG1/1,NAME:1:1=X,", ""},
      {"SECURITY VIOLATION DURING SIGN ON", "SECURITY VIOLATION"},
      {"HOLD - OVERRIDE/ANY/-1/NO,TEXT", ""},  // held, not applied: still no error
      {"ID1/MSG1/-1/NO,RECORD MISSING", "RECORD MISSING"},
      {"ID1/MSG1/-10/NO,LOCKED", "LOCKED"},
      {"ID1/MSG1/-1/NO,PATH A/B MISSING", "PATH A/B MISSING"},  // the error part runs on
      {"ID1/MSG1/-1,NAME:1:1=TEXT BY TOKEN", "NAME:1:1=TEXT BY TOKEN"},
      {"NO SLASH AT ALL", "NO SLASH AT ALL"},
      {"", ""},
      {"ID1/MSG1/2,A=1", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(analyse(c.reply), c.verdict) << c.reply;
  // "0" is no name: the verdict again.
  EXPECT_EQ(analyse("ID1/MSG1/-1/NO,BAD", "0"), "BAD");
}

TEST_F(ReplyAnalysisTest, FieldValuesByPosition) {
  const std::string reply = "ID1/MSG1/-1/NO,NAME=a,NAME:2=b,NAME:1:2=c,OTHER=z,NAME:3:0=d=e,NAME:2=b2,";
  // Tokens of a rejected reply count too; a value stops at a second "=";
  // a later token for a position wins.
  EXPECT_EQ(analyse(reply, "NAME"), "a\\c]b2]d");
  EXPECT_EQ(analyse(reply, "MISSING"), "");
  // The caller's name is cut to its first element.
  mv::Var name = marks("OTHER]X^Y");
  EXPECT_EQ(analyse(reply, name), "z");
  EXPECT_EQ(readable(name), "OTHER");
}

TEST_F(ReplyAnalysisTest, NumericNameGivesNothingAndSaysWhy) {
  EXPECT_EQ(analyse("ID1/MSG1/1,NAME=a,", "3"), "");
  EXPECT_EQ(host::commons().ETEXT.str(), "APPLICATION - NULL SUPPLIED");
}

TEST_F(ReplyAnalysisTest, OverridesOneEntryEach) {
  // 1: no "{": the leading element alone. 2: an empty first "}"-element
  // gives the second. 3: empty, left out. 4: the text after "{" comes
  // along with its value marks lowered.
  const std::string reply =
      "ID1/MSG1/1,OVERRIDE:1=PLAIN.KEY,OVERRIDE:2=}SECOND,OVERRIDE:3=,"
      "OVERRIDE:4=KEY.4}x{TEXT}MORE,";
  EXPECT_EQ(analyse(reply, "OVERRIDE"), "PLAIN.KEY^SECOND^KEY.4]TEXT\\MORE");
  EXPECT_EQ(analyse("ID1/MSG1/1,NAME=a,", "OVERRIDE"), "");
}

}  // namespace
