// What a pack may name and restore, judged before anything is restored:
// the files a pack names only by their application or program file, and
// what an operator without the shell may release.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "release_end_to_end_fixture.h"

namespace releasee2e {
namespace {

// What a pack may restore is judged before anything is: records that decide
// who acts or what runs, for an operator without the shell; paths, the
// account's settings, sign-on names and counters, for everyone.
TEST_F(ReleaseEndToEnd, APackIsJudgedBeforeAnythingIsRestored) {
  const struct {
    const char* name;
    const char* file;
    const char* id;
    const char* record;
    const char* user;
    const char* refusal;
  } rows[] = {
      {"a user's rights", "USER", "NORIGHTS", "NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL", "AUTHORISER",
       "USER NORIGHTS - A RECORD OF THE HOST'S OWN FILES NEEDS COMMAND.SHELL TO RELEASE"},
      {"a queued request", "NUV.QUASI.REALTIME.OFS.Q", "Q2",
       "NUV.QREALTIME.UPDATE^USER/I/PROCESS,//,AUTHORISER,ATTRIBUTE:1:1=COMMAND.SHELL,^INPUTTER", "AUTHORISER",
       "NUV.QUASI.REALTIME.OFS.Q Q2 - A QUEUED REQUEST NEEDS COMMAND.SHELL TO RELEASE"},
      {"the business dates", "DATES", "GB0010001", "20300101", "AUTHORISER",
       "DATES GB0010001 - A RECORD OF THE HOST'S OWN FILES NEEDS COMMAND.SHELL TO RELEASE"},
      {"an OFS source", "OFS.SOURCE", "NUV.BATCH", "x^ORVANE", "AUTHORISER",
       "OFS.SOURCE NUV.BATCH - ITS CONTROL FIELDS NEED COMMAND.SHELL TO CHANGE"},
      {"a version running a host routine", "VERSION", "HOST.TEST,X", "^^0^^^^^^^^^DL.DEFINE.RUN", "AUTHORISER",
       "VERSION HOST.TEST,X - INPUT.RTN NAMES DL.DEFINE.RUN, WHICH ONLY A USER WITH COMMAND.SHELL MAY NAME"},
      {"sign-on names", "USER.SIGN.ON.NAME", "AUTHORISER", "INPUTTER", "INPUTTER",
       "USER.SIGN.ON.NAME - SIGN-ON NAMES ARE NO FILE OF A PACK"},
      {"the counters", "LOCKING", "DE.GET.KEY", "1", "INPUTTER",
       "LOCKING - THE INSTALLATION'S COUNTERS ARE NO FILE OF A PACK"},
      {"the settings", "NUV.SETTINGS", "X", "OPERATOR.ROUTINES=GSEARCH", "INPUTTER",
       "NUV.SETTINGS - THE ACCOUNT'S OWN SETTINGS ARE NO FILE OF A PACK"},
      {"a path", "../../outside", "X", "x", "INPUTTER", "../../outside - A PATH IS NO FILE OF A PACK"},
  };
  save();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
    fs::remove_all(folder);
    transport();
    addToPack(folder, row.file, row.id, marks(row.record));
    packageRecord();
    mv::File nau;
    ASSERT_TRUE(host::openHostFile("F.VERSION$NAU", nau).ok());
    (void)nau.remove(Var("CUSTOMER,NUV.TEST"));
    const std::string reply = verify(row.user);
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
    const std::string errors = readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr));
    EXPECT_EQ(errors, std::string("PACK PKG1.1 REFUSED: ") + row.refusal);
    EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kRelStage)), kLaterActivities);
  }
  // The same USER record released by a shell user waits for another user of
  // this installation: the release's own authorisation passes it over.
  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  fs::remove_all(folder);
  transport();
  addToPack(folder, "USER", "NORIGHTS", marks("NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL"));
  packageRecord();
  Var r = read("F.BUILD.CONTROL", kId);
  r.replace(pkgfield::kRelStage, Var(""));
  write("F.BUILD.CONTROL", kId, r);
  const std::string released = verify("INPUTTER");
  const std::string info = readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessInfo));
  EXPECT_NE(info.find("USER>NORIGHTS - WAITS FOR A USER OTHER THAN INPUTTER TO AUTHORISE IT"), std::string::npos)
      << info << released;
  EXPECT_TRUE(exists("F.USER$NAU", "NORIGHTS"));
  EXPECT_EQ(readable(read("F.USER", "NORIGHTS").extract(8)), "") << "no shell before a second user authorises";
  const std::string own = ofs("USER/A/PROCESS,//,NORIGHTS,", "INPUTTER");
  EXPECT_NE(own.find("/-1"), std::string::npos) << own;
  const std::string other = ofs("USER/A/PROCESS,//,NORIGHTS,", "AUTHORISER");
  EXPECT_EQ(Var(other).field("/", 3).str().substr(0, 1), "1") << other;
  EXPECT_EQ(readable(read("F.USER", "NORIGHTS").extract(8)), "COMMAND.SHELL");
}

constexpr char kNamesOnly[] = " - A PACK NAMES A FILE ONLY BY ITS APPLICATION OR PROGRAM FILE";

// A stage file is no file of a pack: a plain SAVE of one is refused after
// its own texts, and a pack made again to name one (or a live file by its
// "F." name) is refused before anything is restored, whoever releases it.
TEST_F(ReleaseEndToEnd, APackNamesAFileOnlyByItsApplicationOrProgramFile) {
  enter(source_);
  const Var shellUser = marks("NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL");
  write("F.USER$NAU", "NORIGHTS", shellUser);
  write("F.DL.DEFINE", "PKG2.1", marks("STAGE^STAGE^^^S^^^^USER$NAU^NORIGHTS"));
  const std::string input = ofsIn(source_, "BUILD.CONTROL/I/PROCESS,//,PKG2,LL.DESC=PACKAGE TWO,MNEMONIC=PKGTWO,"
                                           "ACTION=SAVE,CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=PKG2.1,");
  ASSERT_EQ(Var(input).field("/", 3).str().substr(0, 1), "1") << input;
  (void)ofsIn(source_, "BUILD.CONTROL/V/PROCESS,//,NUVDEV1-PKG2,", "AUTHORISER");
  const Var saved = read("F.BUILD.CONTROL", "NUVDEV1-PKG2");
  const std::string log = readable(saved.extract(pkgfield::kProcessInfo)) + readable(saved.extract(pkgfield::kProcessErr));
  EXPECT_NE(log.find(std::string("** USER$NAU") + kNamesOnly + " **"), std::string::npos) << log;
  EXPECT_NE(log.find("PKG2.1 - ** NOT SAVED **"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(fs::path(source_.root) / "F.DL.DATA" / "PKG2.1"));
  EXPECT_FALSE(fs::exists(fs::path(source_.root) / "F.BCON.DATA" / "SAVE" / "NUVDEV1-PKG2" / "PKG2.1" /
                          host::packItemName("USER$NAU", "NORIGHTS")));

  save();
  const struct {
    const char* file;
    const char* id;
    const char* record;
    const char* user;
  } rows[] = {
      {"USER$NAU", "NORIGHTS", "NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL", "AUTHORISER"},
      {"USER$NAU", "NORIGHTS", "NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL", "INPUTTER"},
      {"VERSION$NAU", "HOST.TEST,X", "^^0^^^^^^^^^GSEARCH", "AUTHORISER"},
      {"F.BUILD.CONTROL.PARAMETER", "SYSTEM", "^^^/tmp^/tmp", "AUTHORISER"},
      {"FBNK.CUSTOMER", "C1", "NAME", "INPUTTER"},
  };
  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  enter(target_);
  const std::string parameter = readable(read("F.BUILD.CONTROL.PARAMETER", "SYSTEM"));
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " by " + row.user);
    fs::remove_all(folder);
    transport();
    addToPack(folder, row.file, row.id, marks(row.record));
    packageRecord();
    const std::string reply = verify(row.user);
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)),
              std::string("PACK PKG1.1 REFUSED: ") + row.file + kNamesOnly);
    EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
  }
  EXPECT_FALSE(exists("F.USER$NAU", "NORIGHTS"));
  EXPECT_FALSE(exists("F.VERSION$NAU", "HOST.TEST,X"));
  EXPECT_EQ(readable(read("F.BUILD.CONTROL.PARAMETER", "SYSTEM")), parameter);
  EXPECT_FALSE(exists("FBNK.CUSTOMER", "C1"));
}

// Without the shell a pack restores into application files only: a source
// and its object saved from the site's program file by a plain SAVE, and a
// request put into the OFS in-folder by a pack made again, are refused
// before anything is restored. An object is refused for a shell user too.
TEST_F(ReleaseEndToEnd, WithoutTheShellAPackRestoresIntoApplicationFilesOnly) {
  enter(source_);
  const fs::path demo = fs::path(source_.root) / "acct" / "DEMO.BP";
  std::ofstream(demo / "PLANTED.RTN") << "PLANTED SOURCE\n";
  std::ofstream(demo / "$PLANTED.RTN") << "OBJECT\n";
  extraRecords_ = {{"DEMO.BP", "PLANTED.RTN"}, {"DEMO.BP", "$PLANTED.RTN"}};
  save();
  transport();
  const fs::path live = fs::path(target_.root) / "acct";
  const struct {
    const char* user;
    const char* refusal;
  } rows[] = {
      {"AUTHORISER", "DEMO.BP PLANTED.RTN - ONLY A USER WITH COMMAND.SHELL MAY RELEASE INTO A FILE THAT IS NO APPLICATION'S"},
      {"INPUTTER", "DEMO.BP $PLANTED.RTN - AN OBJECT TRAVELS ONLY AS A PROGRAM OF THE PACKAGE"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.user);
    packageRecord();
    const std::string reply = verify(row.user);
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)),
              std::string("PACK PKG1.1 REFUSED: ") + row.refusal);
    EXPECT_FALSE(fs::exists(live / "DEMO.BP" / "PLANTED.RTN"));
    EXPECT_FALSE(fs::exists(live / "DEMO.BP" / "$PLANTED.RTN"));
    EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
  }

  const fs::path folder = fs::path(target_.root) / "F.BCON.DATA" / "RELEASE" / kId;
  extraRecords_.clear();
  save();
  fs::remove_all(folder);
  transport();
  addToPack(folder, "NUV.OFS.IN", "REQ1", marks("VERSION/I/PROCESS,//,HOST.TEST?G,INPUT.RTN:1=GSEARCH,"));
  for (const char* user : {"AUTHORISER", "INPUTTER"}) {
    SCOPED_TRACE(user);
    packageRecord();
    const std::string reply = verify(user);
    EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)),
              std::string("PACK PKG1.1 REFUSED: NUV.OFS.IN") + kNamesOnly);
    EXPECT_FALSE(fs::exists(live / "NUV.OFS.IN" / "REQ1"));
  }
}

}  // namespace
}  // namespace releasee2e
