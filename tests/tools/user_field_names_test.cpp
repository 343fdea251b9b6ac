// A user field, or a local table that becomes one, never takes the name of
// one of the application's own fields: the dictionary would read the user's
// position under the system's name, and every query of it would change.
#include <gtest/gtest.h>

#include <string>

#include "init_root.h"
#include "run_command.h"

namespace {

class UserFieldNames : public testsupport::InitRootSuite<UserFieldNames> {
 protected:
  static std::string ofs(const std::string& request, const std::string& user) {
    return nuv("ofs", {request}, user).out;
  }
  static std::string consolidated() {
    return nuv("exec", {"SELECT F.COMPANY WITH CONSOLIDATION.MARK EQ \"N\""}, "INPUTTER").out;
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(UserFieldNames, ASystemNameIsRefusedAsAUserField) {
  const std::string before = consolidated();
  ASSERT_TRUE(has(before, "2 Records selected")) << before;
  for (const std::string name : {"CONSOLIDATION.MARK", "@ID", "MNEMONIC"}) {
    SCOPED_TRACE(name);
    const std::string reply = ofs("STANDARD.SELECTION/I/PROCESS,//,COMPANY,USR.FIELD.NAME:1=" + name +
                                      ",USR.TYPE:1=D,USR.FIELD.NO:1=1,",
                                  "AUTHORISER");
    EXPECT_TRUE(has(reply, "/-1/")) << reply;
    EXPECT_TRUE(has(reply, name + " - IS A DUPLICATE IN COMPANY")) << reply;
    const std::string auth = ofs("STANDARD.SELECTION/A/PROCESS,//,COMPANY,", "AUTHORISER");
    EXPECT_TRUE(has(auth, "/-1/")) << auth;
  }
  EXPECT_EQ(consolidated(), before);
  // A name of its own is still a user field.
  const std::string own = ofs("STANDARD.SELECTION/I/PROCESS,//,COMPANY,USR.FIELD.NAME:1=SITE.MARK,"
                              "USR.TYPE:1=D,USR.FIELD.NO:1=1,",
                              "AUTHORISER");
  EXPECT_FALSE(has(own, "/-1/")) << own;
}

TEST_F(UserFieldNames, ALocalTableNamedLikeASystemFieldIsRefused) {
  ASSERT_FALSE(has(ofs("LOCAL.TABLE/I/PROCESS,//,CONSOL,SHORT.NAME=CONSOLIDATION.MARK,DESCRIPTION:1=x,", "INPUTTER"),
                   "/-1/"));
  ASSERT_FALSE(has(ofs("LOCAL.TABLE/A/PROCESS,//,CONSOL,", "AUTHORISER"), "/-1/"));
  const std::string reply = ofs("LOCAL.REF.TABLE/I/PROCESS,//,COMPANY,LOCAL.TABLE.NO:1=CONSOL,", "INPUTTER");
  EXPECT_TRUE(has(reply, "CONSOLIDATION.MARK - IS A DUPLICATE IN COMPANY")) << reply;
}

// A system field's own entry is no more the user's to move: pointed at
// another position (or made a computed field) by a user without the shell
// and authorised by that user alone, it changes which companies every query
// of CONSOLIDATION.MARK finds, as a user field of that name would have.
TEST_F(UserFieldNames, ASystemFieldsPositionIsNotMovedByOneUser) {
  const std::string before = consolidated();
  ASSERT_TRUE(has(before, "2 Records selected")) << before;
  for (const std::string change : {"SYS.FIELD.NO:4:1=1,", "SYS.TYPE:4:1=I,SYS.FIELD.NO:4:1=\"X\","}) {
    SCOPED_TRACE(change);
    const std::string reply = ofs("STANDARD.SELECTION/I/PROCESS,//,COMPANY," + change, "AUTHORISER");
    const std::string auth = ofs("STANDARD.SELECTION/A/PROCESS,//,COMPANY,", "AUTHORISER");
    EXPECT_EQ(consolidated(), before) << reply << "\n" << auth;
  }
}

}  // namespace
