// Auto-function definitions as a newcomer uses them, through `nuv ofs` on a
// root made by `nuv init`: one run online when a second user authorises, one
// written as request files that the source's folder listener drains.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "init_root.h"
#include "run_command.h"

using testsupport::runTool;

namespace {

class AutomationCommand : public testsupport::InitRootSuite<AutomationCommand> {
 protected:
  static testsupport::CommandResult ofs(std::vector<std::string> args, const std::string& user = "") {
    std::vector<std::string> argv{"nuv", "ofs", "--account", root_, "--password-file", passwordFile_};
    if (!user.empty()) argv.insert(argv.end(), {"--user", user});
    argv.insert(argv.end(), args.begin(), args.end());
    return runTool(argv);
  }
  static bool accepted(const testsupport::CommandResult& r) {
    return r.exitCode == 0 && r.out.find("/1,") != std::string::npos;
  }
};

TEST_F(AutomationCommand, DefinitionRunsWhenASecondUserAuthorisesIt) {
  ASSERT_TRUE(accepted(ofs({"HOST.TEST/I/PROCESS,//,T1,NAME=Before,"})));
  ASSERT_TRUE(accepted(ofs({"HOST.TEST/A/PROCESS,//,T1,"}, "AUTHORISER")));
  const auto input = ofs({"EB.OFS.AUTO.FUNCTION/I/PROCESS,//,RENAME,APPL.VERSION:1:1=HOST.TEST,"
                          "SEL.CRITERIA:1:1=WITH @ID EQ T1,OFS.ACTION:1:1=PROCESS,OFS.FUNCTION:1:1=I,OFS.FIELDS:1:1=NAME,"
                          "OFS.FIELD.VALUES:1:1=Renamed,OFS.USER=INPUTTER,RUN.NOW=YES,"
                          "OFS.SOURCE.ID=OFS.AUTO.FUNCTION,"});
  ASSERT_TRUE(accepted(input)) << input.out << input.err;
  const auto auth = ofs({"EB.OFS.AUTO.FUNCTION/A/PROCESS,//,RENAME,"}, "AUTHORISER");
  ASSERT_TRUE(accepted(auth)) << auth.out << auth.err;
  // The statistics are on the record, RUN.NOW is spent.
  const auto definition = ofs({"EB.OFS.AUTO.FUNCTION/S/PROCESS,//,RENAME,"});
  EXPECT_NE(definition.out.find("NO.OF.SEL.RECS:1:1=1,OFS.OK.COUNT:1:1=1,"), std::string::npos)
      << definition.out;
  EXPECT_EQ(definition.out.find("RUN.NOW"), std::string::npos) << definition.out;
  // The run's input waits for its authoriser like any other.
  ASSERT_TRUE(accepted(ofs({"HOST.TEST/A/PROCESS,//,T1,"}, "AUTHORISER")));
  const auto shown = ofs({"HOST.TEST/S/PROCESS,//,T1,"});
  EXPECT_NE(shown.out.find("NAME:1:1=Renamed"), std::string::npos) << shown.out;
}

TEST_F(AutomationCommand, BatchDefinitionWritesRequestsThatTheListenerDrains) {
  ASSERT_TRUE(accepted(ofs({"HOST.TEST/I/PROCESS,//,B1,NAME=Batch,"})));
  ASSERT_TRUE(accepted(ofs({"HOST.TEST/A/PROCESS,//,B1,"}, "AUTHORISER")));
  ASSERT_TRUE(accepted(ofs({"EB.OFS.AUTO.FUNCTION/I/PROCESS,//,NIGHTLY,APPL.VERSION:1:1=HOST.TEST,"
                            "SEL.CRITERIA:1:1=WITH @ID EQ B1,OFS.ACTION:1:1=PROCESS,OFS.FUNCTION:1:1=I,OFS.FIELDS:1:1=NAME,"
                            "OFS.FIELD.VALUES:1:1=Nightly,OFS.USER=INPUTTER,"})));
  ASSERT_TRUE(accepted(ofs({"EB.OFS.AUTO.FUNCTION/A/PROCESS,//,NIGHTLY,"}, "AUTHORISER")));
  // The batch source lists the definition and acts for its user.
  ASSERT_TRUE(accepted(ofs({"OFS.SOURCE/I/PROCESS,//,NUV.BATCH,LOCAL.REF:1:1=NIGHTLY,ACTS.FOR.USER=INPUTTER,"})));

  const auto drained = ofs({"--source", "NUV.BATCH", "--drain"});
  EXPECT_EQ(drained.exitCode, 0) << drained.err;
  EXPECT_EQ(drained.out, "1\n");
  const std::string acct = root_ + "/acct";
  EXPECT_TRUE(std::filesystem::is_empty(acct + "/NUV.OFS.IN"));
  EXPECT_TRUE(std::filesystem::exists(acct + "/NUV.OFS.OUT/BNK.HOST.TEST.B1"));
  ASSERT_TRUE(accepted(ofs({"HOST.TEST/A/PROCESS,//,B1,"}, "AUTHORISER")));
  const auto shown = ofs({"HOST.TEST/S/PROCESS,//,B1,"});
  EXPECT_NE(shown.out.find("NAME:1:1=Nightly"), std::string::npos) << shown.out;

  EXPECT_EQ(ofs({"--drain"}).exitCode, 64) << "a source is needed";
}

}  // namespace
