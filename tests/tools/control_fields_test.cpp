// The fields that decide who acts and what runs, walked row by row through
// `nuv ofs` as the users send them: a change by AUTHORISER (every
// application right, no command shell) never takes effect alone, while
// INPUTTER's (the shell) follows the application's ordinary rule. Every row
// of the host's table must have its case here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/control_fields.h"
#include "init_root.h"
#include "run_command.h"

namespace {

// How a change by a user without the shell ends.
enum class Outcome {
  Waits,         // in "$NAU", until a user who did not input it authorises it
  Refused,       // refused at input with the field's error
  NoApplication, // no request reaches the file at all
};

struct Case {
  std::string app, field;
  Outcome outcome;
  std::string id;
  std::string tokens;         // AUTHORISER's change
  std::string controlTokens;  // INPUTTER's change, ordinary rule ("" = tokens)
  std::string expect = "";    // part of the refusal
};

class ControlFields : public testsupport::InitRootSuite<ControlFields> {
 protected:
  static void SetUpTestSuite() {
    InitRootSuite::SetUpTestSuite();
    std::filesystem::copy_file(MV_TEST_SITE_JOBS, root_ + "/lib/libsite_jobs.so");
    for (const char* area : {"SAVE", "RELEASE", "DL/RESTORE"})
      std::filesystem::create_directories(root_ + "/AREAS/" + area);
  }
  static testsupport::CommandResult ofs(const std::string& request, const std::string& user) {
    return nuv("ofs", {request}, user);
  }
  // A record of the root's file as F.READ gives it ("" when missing).
  static std::string record(const std::string& file, const std::string& id) {
    std::istringstream printed(nuv("call", {"F.READ", file, id, "", "", ""}).out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(printed, line);) lines.push_back(line);
    return lines.size() > 2 ? lines[2] : "";
  }
  // The record status may come back under its field number.
  static bool waiting(const std::string& reply) { return reply.find(":1:1=INAU,") != std::string::npos; }
  static std::string header(const std::string& app, const std::string& fn, bool noAuthoriser) {
    return app + "/" + fn + "/PROCESS" + (noAuthoriser ? "//0" : "") + ",//,";
  }

  static std::vector<Case> cases() {
    const std::string param = "PROGRAM.BP:1=WQ.BP,RELEASE.BP:1=DL.BP,RELEASE.LIB:1=$HOME/lib,RELEASE.BIN:1=$HOME/bin,";
    const std::string mapping =
        "LL.DESC=Payments,TRANSLATION=CUSTOM,IN.TYPE=FLAT,IN.DELIM=<044>,OUT.TYPE=FLAT,DEFAULT.FORMAT=YES,"
        "IN.POSITION:1=1,OUT.POSITION:1=\"1,10\",";
    std::string autoFunction =
        "APPL.VERSION:1:1=HOST.TEST,OFS.ACTION:1:1=PROCESS,OFS.FUNCTION:1:1=I,OFS.FIELDS:1:1=NAME,"
        "OFS.FIELD.VALUES:1:1=Renamed,";
    const std::string runNow = autoFunction + "RUN.NOW=YES,";
    autoFunction += "RUN.NOW=NO,";
    const std::string package = "LL.DESC=A PACKAGE,MNEMONIC=CTLPKG,ACTION=SAVE,CLR.PROCESS.LOG=Y,";
    const std::string shellOnly = "ONLY A USER WITH COMMAND.SHELL MAY CHANGE IT";
    const std::string mustWait = "THE CHANGE MUST WAIT FOR ANOTHER USER TO AUTHORISE IT";
    const std::string notNamed = "ROUTINE GSEARCH MAY BE NAMED ONLY BY A USER WITH COMMAND.SHELL";
    return {
        {"USER", "*", Outcome::Waits, "NORIGHTS", "ATTRIBUTE:1=COMMAND.SHELL,", ""},
        {"VERSION", "ID.RTN", Outcome::Waits, "HOST.TEST?C1", "ID.RTN=V.NUV.FIX.THE.BATCH.ID,", ""},
        {"VERSION", "START.RTN", Outcome::Waits, "HOST.TEST?C2", "START.RTN:1=SITE.BATCH.SHOW,", ""},
        {"VERSION", "RECORD.RTN", Outcome::Waits, "HOST.TEST?C3", "RECORD.RTN:1=SITE.BATCH.SHOW,", ""},
        {"VERSION", "INPUT.RTN", Outcome::Refused, "HOST.TEST?C4", "INPUT.RTN:1=GSEARCH,", "", notNamed},
        {"VERSION", "AUTH.RTN", Outcome::Waits, "HOST.TEST?C5", "AUTH.RTN:1=V.NUV.FIX.THE.BATCH.ID,", ""},
        // The toolkit's own version of versions: every field.
        {"VERSION", "*", Outcome::Waits, "VERSION?NUV", "DESCRIPTION=mine,", ""},
        {"BATCH", "JOB.NAME", Outcome::Waits, "CB1", "JOB.NAME:1=WQ.CLEAR.FILE,DATA:1:1=F.OFS.CLEARING.LOG,", ""},
        {"BATCH", "DATA", Outcome::Waits, "CB2", "JOB.NAME:1=WQ.CLEAR.FLAT.FILE,DATA:1:1=../F.OFS.CLEARING.LOG,", ""},
        {"EB.OFS.AUTO.FUNCTION", "OFS.USER", Outcome::Waits, "CAF1", autoFunction + "OFS.USER=AUTHORISER,",
         autoFunction + "OFS.USER=INPUTTER,"},
        {"EB.OFS.AUTO.FUNCTION", "OFS.SOURCE.ID", Outcome::Waits, "CAF2",
         runNow + "OFS.USER=AUTHORISER,OFS.SOURCE.ID=OFS.AUTO.FUNCTION,",
         runNow + "OFS.USER=INPUTTER,OFS.SOURCE.ID=OFS.AUTO.FUNCTION,"},
        {"NUV.CONDUIT.LINEAR", "FIELD.API", Outcome::Refused, "CM1", mapping + "FIELD.API:1=GSEARCH,", "", notNamed},
        {"NUV.CONDUIT.LINEAR", "CONV.FUNC", Outcome::Refused, "CM2",
         mapping + "CONV.FUNC:1:1=API,CONV.PARAM:1:1=GSEARCH,", "", notNamed},
        {"NUV.CONVERSION.LIBRARY", "FUNCTION.API", Outcome::Refused, "U-CTL",
         "LL.DESC=x,LL.SHORT.DESC=x,SYNTAX.INFO=x,FUNCTION.API=GSEARCH,", "", notNamed},
        {"BUILD.CONTROL.PARAMETER", "PROGRAM.BP", Outcome::Waits, "GB0010001", param + "PROGRAM.BP:1=DL.BP,", ""},
        {"BUILD.CONTROL.PARAMETER", "RELEASE.BP", Outcome::Waits, "GB0010001", param + "RELEASE.BP:1=WQ.BP,", ""},
        {"BUILD.CONTROL.PARAMETER", "RELEASE.LIB", Outcome::Waits, "GB0010001", param + "RELEASE.LIB:1=$HOME/li,", ""},
        {"BUILD.CONTROL.PARAMETER", "RELEASE.BIN", Outcome::Waits, "GB0010001", param + "RELEASE.BIN:1=$HOME/bi,", ""},
        // Each package area moved to a folder of its own the suite made.
        {"BUILD.CONTROL.PARAMETER", "BCON.SAVE.PATH", Outcome::Waits, "GB0010001",
         param + "BCON.SAVE.PATH=../AREAS/SAVE,", ""},
        {"BUILD.CONTROL.PARAMETER", "BCON.RELEASE.PATH", Outcome::Waits, "GB0010001",
         param + "BCON.RELEASE.PATH=../AREAS/RELEASE,", ""},
        {"BUILD.CONTROL.PARAMETER", "DL.SAVE.PATH", Outcome::Waits, "GB0010001",
         param + "DL.SAVE.PATH=../AREAS/DL,", ""},
        {"BUILD.CONTROL.PARAMETER", "DL.RESTORE.PATH", Outcome::Waits, "GB0010001",
         param + "DL.RESTORE.PATH=../AREAS/DL/RESTORE,", ""},
        // A package is written at once: a change that must wait cannot be made.
        {"BUILD.CONTROL", "FILE.VOC.ID", Outcome::Refused, "CTLVOC", package + "FILE.VOC.ID:1=F.XYZ,", "", mustWait},
        {"BUILD.CONTROL", "FILES.TO.CREATE", Outcome::Refused, "CTLNEW", package + "FILES.TO.CREATE:1=../data/XYZ,", "",
         mustWait},
        {"OFS.SOURCE", "ACTS.FOR.USER", Outcome::Refused, "CS1", "SOURCE.TYPE=ORVANE,ACTS.FOR.USER:1=INPUTTER,", "",
         shellOnly},
        {"OFS.SOURCE", "IN.DIR", Outcome::Refused, "CS2", "SOURCE.TYPE=ORVANE,IN.DIR=NUV.OFS.IN,", "", shellOnly},
        {"OFS.SOURCE", "REPLY.DIR", Outcome::Refused, "CS3", "SOURCE.TYPE=ORVANE,REPLY.DIR=NUV.OFS.OUT,", "", shellOnly},
        // So a user without the shell no longer creates a source.
        {"OFS.SOURCE", "SOURCE.TYPE", Outcome::Refused, "CS4", "SOURCE.TYPE=ORVANE,", "", "SOURCE.TYPE - " + shellOnly},
        {"OFS.SOURCE", "LOCAL.REF", Outcome::Refused, "NUV.BATCH", "LOCAL.REF:1:1=RENAME,",
         "SOURCE.TYPE=ORVANE,LOCAL.REF:1:1=RENAME,", "LOCAL.REF - " + shellOnly},
        {"OFS.SOURCE", "@ID", Outcome::Refused, "CS6", "DESCRIPTION=A SOURCE OF NO KIND,", "", shellOnly},
        {"FILE.CONTROL", "*", Outcome::Refused, "GSEARCH", "DESCRIPTION=x,", "", shellOnly},
        {"PGM.FILE", "*", Outcome::Refused, "GSEARCH", "TYPE=H,", "", shellOnly},
        {"EB.API", "*", Outcome::Refused, "GSEARCH", "DESCRIPTION=x,", "", shellOnly},
        {"COMPANY", "MNEMONIC", Outcome::Refused, "GB0010002", "MNEMONIC=BNK,", "MNEMONIC=BR3,", shellOnly},
        {"COMPANY", "FINANCIAL.COM", Outcome::Refused, "GB0010002", "FINANCIAL.COM=GB0010001,", "", shellOnly},
        {"EB.PHANTOM", "ROUTINE", Outcome::Refused, "CP1", "ROUTINE=GSEARCH,", "", "GSEARCH"},
        {"MAINLINE.CONTROL", "@ID", Outcome::Refused, "GSEARCH", "DESCRIPTION=x,PROMPT.TYPE:1=INP,PROMPT:1:1=Name,", "",
         "GSEARCH"},
        {"MAINLINE.CONTROL", "LOG.FILE.ID.RTN", Outcome::Refused, "MAINLINE.DEMO",
         "PROMPT.TYPE:1=INP,PROMPT:1:1=Name,LOG.FILE.ID.RTN=GSEARCH,", "", "GSEARCH"},
        {"MAINLINE.CONTROL", "LOG.FILE", Outcome::Refused, "MAINLINE.DEMO", "LOG.FILE=F.USER,", "", "LOG.FILE"},
        {"MAINLINE.CONTROL", "CHECK.FILE", Outcome::Refused, "MAINLINE.DEMO",
         "PROMPT.TYPE:1=INP,PROMPT:1:1=Name,CHECK.FILE:1:1=F.USER,", "", "CHECK.FILE"},
        {"STANDARD.SELECTION", "SYS.FIELD.NAME", Outcome::Refused, "DATES", "SYS.FIELD.NAME:1=RENAMED,", "", shellOnly},
        {"STANDARD.SELECTION", "SYS.TYPE", Outcome::Refused, "DATES", "SYS.TYPE:1=I,", "", shellOnly},
        {"STANDARD.SELECTION", "SYS.FIELD.NO", Outcome::Refused, "DATES", "SYS.FIELD.NO:1=2,", "", shellOnly},
        {"STANDARD.SELECTION", "SYS.SINGLE.MULT", Outcome::Refused, "DATES", "SYS.SINGLE.MULT:1=M,",
         "SYS.SINGLE.MULT:1=S,", shellOnly},
        {"VOC", "*", Outcome::NoApplication, "X1", "X=1,", ""},
        {"NUV.SETTINGS", "*", Outcome::NoApplication, "X1", "X=1,", ""},
        {"NUV.QUASI.REALTIME.OFS.Q", "USER", Outcome::NoApplication, "X1", "X=1,", ""},
    };
  }
};

TEST_F(ControlFields, EveryRowOfTheTableHasItsCase) {
  std::map<std::pair<std::string, std::string>, int> covered;
  for (const Case& c : cases()) ++covered[{c.app, c.field}];
  std::size_t rows = 0;
  for (const host::ControlApplication& app : host::controlTable())
    for (const host::ControlField& row : app.fields) {
      ++rows;
      EXPECT_EQ((covered[{std::string(app.application), std::string(row.field)}]), 1)
          << app.application << " " << row.field;
    }
  EXPECT_EQ(covered.size(), rows);
}

TEST_F(ControlFields, AChangeWithoutTheShellNeverTakesEffectAlone) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.app + " " + c.field);
    const std::string id = c.id + ",";
    if (c.outcome == Outcome::NoApplication) {
      auto r = ofs(header(c.app, "I", true) + id + c.tokens, "AUTHORISER");
      EXPECT_EQ(r.exitCode, 3) << r.out;
      EXPECT_NE(r.out.find("MISSING"), std::string::npos) << r.out;
      continue;
    }
    if (c.outcome == Outcome::Refused) {
      auto r = ofs(header(c.app, "I", false) + id + c.tokens, "AUTHORISER");
      EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
      EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
      continue;
    }
    // Even a request that waives the authoriser leaves the change waiting,
    // and its inputter may not authorise it; another user may.
    auto in = ofs(header(c.app, "I", true) + id + c.tokens, "AUTHORISER");
    ASSERT_EQ(in.exitCode, 0) << in.out << in.err;
    EXPECT_TRUE(waiting(in.out)) << in.out;
    auto own = ofs(header(c.app, "A", false) + id, "AUTHORISER");
    EXPECT_EQ(own.exitCode, 3) << own.out;
    EXPECT_NE(own.out.find("ONLY A USER WHO DID NOT INPUT THE CHANGE MAY AUTHORISE IT"), std::string::npos) << own.out;
    auto other = ofs(header(c.app, "A", false) + id, "INPUTTER");
    EXPECT_EQ(other.exitCode, 0) << other.out << other.err;
    EXPECT_FALSE(waiting(other.out)) << other.out;
  }
}

// A shell user's change follows the application's ordinary rule: a request
// that waives the authoriser goes live at once, except for USER records,
// whose changes wait for another user from everyone; the routines the
// other user may not name are the shell user's to name.
TEST_F(ControlFields, AShellUsersChangeFollowsTheOrdinaryRule) {
  for (const Case& c : cases()) {
    if (c.outcome == Outcome::NoApplication) continue;
    SCOPED_TRACE(c.app + " " + c.field);
    const std::string tokens = c.controlTokens.empty() ? c.tokens : c.controlTokens;
    // A record of its own where one may be made, so the change is a first input.
    const bool fresh = c.app == "VERSION" || c.app == "BATCH" || c.app == "EB.OFS.AUTO.FUNCTION" ||
                       c.app == "NUV.CONDUIT.LINEAR" || c.app == "OFS.SOURCE" || c.app == "EB.PHANTOM";
    auto in = ofs(header(c.app, "I", true) + c.id + (fresh ? "S," : ",") + tokens, "INPUTTER");
    if (c.app == "MAINLINE.CONTROL" && (c.field == "LOG.FILE" || c.field == "CHECK.FILE")) {
      // The host's own files stay closed to everyone.
      EXPECT_EQ(in.exitCode, 3) << in.out;
      continue;
    }
    EXPECT_EQ(in.exitCode, 0) << in.out << in.err;
    EXPECT_EQ(waiting(in.out), c.app == "USER") << in.out;
  }
}

// Outside the rule an inputter may authorise their own input: a record
// without control fields, whoever inputs it, and a control-field change
// input by a shell user. USER records and a change input without the shell
// are the only places four eyes hold (the test above).
TEST_F(ControlFields, OutsideTheRuleAnInputterMayAuthoriseTheirOwnInput) {
  struct Own {
    std::string what, user, app, id, tokens;
  };
  const std::vector<Own> cases = {
      {"a record without control fields, input with the shell", "INPUTTER", "HOST.TEST", "OWN1", "NAME=Mine,"},
      {"a record without control fields, input without the shell", "AUTHORISER", "HOST.TEST", "OWN2", "NAME=Mine,"},
      {"a control-field change input with the shell", "INPUTTER", "BATCH", "OWN3",
       "JOB.NAME:1=WQ.CLEAR.FILE,DATA:1:1=F.OFS.CLEARING.LOG,"},
  };
  for (const Own& c : cases) {
    SCOPED_TRACE(c.what);
    auto in = ofs(header(c.app, "I", false) + c.id + "," + c.tokens, c.user);
    ASSERT_EQ(in.exitCode, 0) << in.out << in.err;
    EXPECT_TRUE(waiting(in.out)) << in.out;
    auto own = ofs(header(c.app, "A", false) + c.id + ",", c.user);
    EXPECT_EQ(own.exitCode, 0) << own.out << own.err;
    EXPECT_FALSE(waiting(own.out)) << own.out;
  }
}

// A record that appears or disappears changes a whole-record row, empty or
// not: without the shell nobody creates an empty EB.API record (which would
// make any routine a version may name) or deletes a live-only record.
// Discarding one's own waiting change changes nothing live.
TEST_F(ControlFields, ARecordThatAppearsOrDisappearsIsAChange) {
  const std::string shellOnly = "ONLY A USER WITH COMMAND.SHELL MAY CHANGE IT";
  auto empty = ofs(header("EB.API", "I", false) + "SITE.NOT.LISTED,", "AUTHORISER");
  EXPECT_EQ(empty.exitCode, 3) << empty.out;
  EXPECT_NE(empty.out.find(shellOnly), std::string::npos) << empty.out;
  EXPECT_EQ(record("F.EB.API", "SITE.NOT.LISTED"), "");

  // A shell user's empty record is live; another user may not take it away.
  auto made = ofs(header("EB.API", "I", false) + "EMPTY.API,", "INPUTTER");
  ASSERT_EQ(made.exitCode, 0) << made.out;
  auto reversed = ofs(header("EB.API", "R", false) + "EMPTY.API,", "AUTHORISER");
  EXPECT_EQ(reversed.exitCode, 3) << reversed.out;
  EXPECT_NE(reversed.out.find(shellOnly), std::string::npos) << reversed.out;

  auto waits = ofs(header("BATCH", "I", false) + "DISCARD1,JOB.NAME:1=WQ.CLEAR.FILE,DATA:1:1=F.OFS.CLEARING.LOG,",
                   "AUTHORISER");
  ASSERT_EQ(waits.exitCode, 0) << waits.out;
  auto discarded = ofs(header("BATCH", "D", false) + "DISCARD1,", "AUTHORISER");
  EXPECT_EQ(discarded.exitCode, 0) << discarded.out;
  EXPECT_EQ(record("F.BATCH$NAU", "DISCARD1"), "");
}

// A mapping's IN2 conversion calls the input check its parameter's
// definition names: without the shell only one that changes nothing.
TEST_F(ControlFields, AnIn2ConversionNamesOnlyAnInputCheckThatChangesNothing) {
  const std::string mapping =
      "LL.DESC=Paths,TRANSLATION=CUSTOM,IN.TYPE=FLAT,IN.DELIM=<044>,OUT.TYPE=FLAT,DEFAULT.FORMAT=YES,"
      "IN.POSITION:1=1,OUT.POSITION:1=\"1,60\",CONV.FUNC:1:1=IN2,";
  auto other = ofs(header("NUV.CONDUIT.LINEAR", "I", false) + "RUN," + mapping + "CONV.PARAM:1:1=GSEARCH,",
                   "AUTHORISER");
  EXPECT_EQ(other.exitCode, 3) << other.out;
  EXPECT_NE(other.out.find("ROUTINE GSEARCH MAY BE NAMED ONLY BY A USER WITH COMMAND.SHELL"), std::string::npos)
      << other.out;
  // The toolkit's checks may be named (a path check reached so only checks:
  // its action is dropped), and the change still waits for another user.
  for (const std::string param : {"IN2D", "IN2WQ.FILEPATH&&DELETE"}) {
    auto check = ofs(header("NUV.CONDUIT.LINEAR", "I", true) + "CHK," + mapping + "CONV.PARAM:1:1=" + param + ",",
                     "AUTHORISER");
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_TRUE(waiting(check.out)) << check.out;
    EXPECT_EQ(ofs(header("NUV.CONDUIT.LINEAR", "A", false) + "CHK,", "AUTHORISER").exitCode, 3);
  }
}

// The README's clearing batch: a reordering of its files is its inputter's
// to authorise, a file added waits for another user, and until then the
// batch empties only the files it named.
TEST_F(ControlFields, AClearingJobThatGainsAFileWaitsForAnotherUser) {
  auto in = ofs(header("BATCH", "I", false) +
                    "BNK.CLEAR,JOB.NAME:1=WQ.CLEAR.FILE,DATA:1:1=F.OFS.CLEARING.LOG,DATA:1:2=F.NUV.QUASI.REALTIME.OFS.Q,",
                "INPUTTER");
  ASSERT_EQ(in.exitCode, 0) << in.out;
  auto auth = ofs(header("BATCH", "A", false) + "BNK.CLEAR,", "AUTHORISER");
  ASSERT_EQ(auth.exitCode, 0) << auth.out;

  auto reorder = ofs(header("BATCH", "I", false) +
                         "BNK.CLEAR,DATA:1:1=F.NUV.QUASI.REALTIME.OFS.Q,DATA:1:2=F.OFS.CLEARING.LOG,",
                     "AUTHORISER");
  ASSERT_EQ(reorder.exitCode, 0) << reorder.out;
  auto ownReorder = ofs(header("BATCH", "A", false) + "BNK.CLEAR,", "AUTHORISER");
  EXPECT_EQ(ownReorder.exitCode, 0) << ownReorder.out;
  // Put back by AUTHORISER and authorised by INPUTTER: two users approved
  // what INPUTTER's run below runs.
  ASSERT_EQ(ofs(header("BATCH", "I", false) +
                    "BNK.CLEAR,DATA:1:1=F.OFS.CLEARING.LOG,DATA:1:2=F.NUV.QUASI.REALTIME.OFS.Q,",
                "AUTHORISER")
                .exitCode,
            0);
  ASSERT_EQ(ofs(header("BATCH", "A", false) + "BNK.CLEAR,", "INPUTTER").exitCode, 0);

  const std::string before = record("F.VERSION", "VERSION,NUV");
  ASSERT_NE(before, "");
  auto gain = ofs(header("BATCH", "I", true) +
                      "BNK.CLEAR,DATA:1:1=FBNK.CUSTOMER,DATA:1:2=F.VERSION,DATA:1:3=F.BUILD.CONTROL,",
                  "AUTHORISER");
  ASSERT_EQ(gain.exitCode, 0) << gain.out;
  EXPECT_TRUE(waiting(gain.out)) << gain.out;
  auto ownGain = ofs(header("BATCH", "A", false) + "BNK.CLEAR,", "AUTHORISER");
  EXPECT_EQ(ownGain.exitCode, 3) << ownGain.out;
  EXPECT_NE(ownGain.out.find("DATA - ONLY A USER WHO DID NOT INPUT THE CHANGE MAY AUTHORISE IT"), std::string::npos)
      << ownGain.out;
  auto run = nuv("batch", {"BNK.CLEAR"}, "INPUTTER");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(record("F.VERSION", "VERSION,NUV"), before);
}

// The toolkit's own versions never start from a user's waiting change: an
// upgrade's definition (an auto-function input by any user) and a package's
// verification (BUILD.CONTROL.LOAD) create nothing over it, and the change stays
// waiting for the ordinary rule.
TEST_F(ControlFields, TheToolkitsOwnVersionNeverStartsFromAWaitingChange) {
  const auto waitingVersion = [&](const std::string& id) {
    auto r = ofs(header("VERSION", "I", true) + id + ",DESCRIPTION=mine,NO.OF.AUTH=0,START.RTN:1=SITE.BATCH.SHOW,",
                 "AUTHORISER");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    ASSERT_TRUE(waiting(r.out)) << r.out;
  };
  const auto stillWaiting = [&](const std::string& id) {
    EXPECT_EQ(record("F.VERSION", id), "");
    EXPECT_NE(record("F.VERSION$NAU", id).find("SITE.BATCH.SHOW"), std::string::npos);
  };
  {
    SCOPED_TRACE("an upgrade's definition");
    waitingVersion("HOST.TEST?NUV");
    std::filesystem::create_directories(root_ + "/acct/&SAVEDLISTS&");
    std::ofstream(root_ + "/acct/&SAVEDLISTS&/REL.R24.DATA") << "F.HOST.TEST>1\n";
    auto r = ofs("EB.OFS.AUTO.FUNCTION/I/PROCESS,//,R24,", "AUTHORISER");
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("HOST.TEST;NUV - A CHANGE TO IT WAITS FOR AUTHORISATION; NOT CREATED"), std::string::npos)
        << r.out;
    stillWaiting("HOST.TEST,NUV");
  }
  {
    SCOPED_TRACE("a package's verification");
    waitingVersion("BATCH?NUV");
    ASSERT_EQ(ofs(header("DL.DEFINE", "I", true) + "CTL.1,", "INPUTTER").exitCode, 0);
    auto in = ofs(header("BUILD.CONTROL", "I", false) +
                      "CTLWAIT,LL.DESC=A PACKAGE,MNEMONIC=CTLWAIT,ACTION=DL.AUTH,CLR.PROCESS.LOG=Y,"
                      "OFS.SOURCE.ID=BCON,DL.DEFINE:1:1=CTL.1,",
                  "AUTHORISER");
    ASSERT_EQ(in.exitCode, 0) << in.out;
    auto r = ofs(header("BUILD.CONTROL", "V", false) + "NUVDEV1-CTLWAIT,", "AUTHORISER");
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_NE(r.out.find("BATCH;NUV - A CHANGE TO IT WAITS FOR AUTHORISATION; NOT CREATED"), std::string::npos)
        << r.out;
    stillWaiting("BATCH,NUV");
  }
}

// AUTHORISER's control change to a batch INPUTTER input once is INPUTTER's
// to authorise: the INPUTTER stamp the live record keeps from that input is
// no input of the change. So is AUTHORISER's reversal of it.
TEST_F(ControlFields, AStampKeptFromAnEarlierInputIsNoInputOfTheChange) {
  ASSERT_EQ(ofs(header("BATCH", "I", false) + "BNK.KEPT,JOB.NAME:1=WQ.CLEAR.FILE,DATA:1:1=F.OFS.CLEARING.LOG,",
                "INPUTTER")
                .exitCode,
            0);
  ASSERT_EQ(ofs(header("BATCH", "A", false) + "BNK.KEPT,", "AUTHORISER").exitCode, 0);
  auto gain = ofs(header("BATCH", "I", false) + "BNK.KEPT,DATA:1:2=F.NUV.QUASI.REALTIME.OFS.Q,", "AUTHORISER");
  ASSERT_EQ(gain.exitCode, 0) << gain.out;
  ASSERT_TRUE(waiting(gain.out)) << gain.out;
  auto byInputter = ofs(header("BATCH", "A", false) + "BNK.KEPT,", "INPUTTER");
  EXPECT_EQ(byInputter.exitCode, 0) << byInputter.out;
  EXPECT_NE(record("F.BATCH", "BNK.KEPT").find("F.NUV.QUASI.REALTIME.OFS.Q"), std::string::npos);

  ASSERT_EQ(ofs(header("BATCH", "R", false) + "BNK.KEPT,", "AUTHORISER").exitCode, 0);
  auto reversed = ofs(header("BATCH", "A", false) + "BNK.KEPT,", "INPUTTER");
  EXPECT_EQ(reversed.exitCode, 0) << reversed.out;
  EXPECT_EQ(record("F.BATCH", "BNK.KEPT"), "");
}

// A version's routine that writes a control field: at input the field is
// judged as if the one who acts had typed it; at authorisation it is the
// authoriser's own input, which without the shell nobody may authorise.
// (SITE.STAGE writes the typed BATCH.STAGE into JOB.NAME.)
TEST_F(ControlFields, WhatAVersionRoutineWritesIsJudgedAsTheRecordWritten) {
  for (const std::string tokens : {"BATCH?CP,INPUT.RTN:1=SITE.STAGE,", "BATCH?CA,AUTH.RTN:1=SITE.STAGE,"})
    ASSERT_EQ(ofs(header("VERSION", "I", true) + tokens, "INPUTTER").exitCode, 0) << tokens;
  enum class Ends { Refused, Waits, Live };
  const struct {
    const char* name;
    std::string input;       // the input, by AUTHORISER
    std::string authoriser;  // who then authorises it ("" nobody)
    Ends ends;
    std::string expect = "";
  } rows[] = {
      {"at input, a routine AUTHORISER may not name", "BATCH,CP/I/PROCESS//0,//,B.SITE1,BATCH.STAGE=DBR,", "",
       Ends::Refused, "JOB.NAME - ROUTINE DBR MAY BE NAMED ONLY BY A USER WITH COMMAND.SHELL"},
      {"at input, a site routine: waits, whatever //0 says",
       "BATCH,CP/I/PROCESS//0,//,B.SITE2,BATCH.STAGE=SITE.STAGE,", "", Ends::Waits},
      {"at authorisation, by AUTHORISER", "BATCH,CA/I/PROCESS,//,B.SITE3,BATCH.STAGE=F.READ,", "AUTHORISER",
       Ends::Refused, "JOB.NAME - ONLY A USER WITH COMMAND.SHELL MAY CHANGE IT"},
      {"at authorisation, by a shell user", "BATCH,CA/I/PROCESS,//,B.SITE4,BATCH.STAGE=F.READ,", "INPUTTER",
       Ends::Live},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = row.input.substr(row.input.find(",//,") + 4, 7);
    auto in = ofs(row.input, "AUTHORISER");
    testsupport::CommandResult last = in;
    if (!row.authoriser.empty()) {
      ASSERT_EQ(in.exitCode, 0) << in.out << in.err;
      last = ofs("BATCH,CA/A/PROCESS,//," + id + ",", row.authoriser);
    }
    switch (row.ends) {
      case Ends::Refused:
        EXPECT_EQ(last.exitCode, 3) << last.out;
        EXPECT_NE(last.out.find(row.expect), std::string::npos) << last.out;
        EXPECT_EQ(record("F.BATCH", id), "");
        break;
      case Ends::Waits:
        EXPECT_EQ(last.exitCode, 0) << last.out;
        EXPECT_EQ(record("F.BATCH", id), "");
        EXPECT_NE(record("F.BATCH$NAU", id).find("SITE.STAGE"), std::string::npos);
        break;
      case Ends::Live:
        EXPECT_EQ(last.exitCode, 0) << last.out;
        EXPECT_NE(record("F.BATCH", id).find("F.READ"), std::string::npos);
        break;
    }
  }
}

// Authorising a reversal is judged as the live record going: where the
// live record holds a control value, the user who input the reversal may
// not authorise it without the shell, on every route; another user may.
// Among them VERSION,NUV, which every release creates its versions with.
TEST_F(ControlFields, AReversalIsAuthorisedByAUserWhoDidNotInputIt) {
  const std::string job = "JOB.NAME:1=WQ.CLEAR.FILE,DATA:1:1=F.OFS.CLEARING.LOG,";
  for (const std::string& setup :
       {"BATCH/I/PROCESS//0,//,BNK.R1," + job, "BATCH/I/PROCESS//0,//,BNK.R2," + job,
        "BATCH/I/PROCESS//0,//,BNK.R3," + job, "BATCH/I/PROCESS//0,//,BNK.R4," + job,
        std::string("VERSION/I/PROCESS//0,//,BATCH?ZERO,NO.OF.AUTH=0,"),
        std::string("VERSION/I/PROCESS//0,//,HOST.TEST?R,INPUT.RTN:1=SITE.BATCH.SHOW,"),
        std::string("OFS.SOURCE/I/PROCESS,//,NUV.BATCH,ACTS.FOR.USER:1=AUTHORISER,")})
    ASSERT_EQ(ofs(setup, "INPUTTER").exitCode, 0) << setup;
  const std::string notOwn = "ONLY A USER WHO DID NOT INPUT THE CHANGE MAY AUTHORISE IT";
  const struct {
    const char* route;
    std::string file, id;  // the record, its id as a request writes it
    std::string reversal, authorisation;
    bool drained = false;  // AUTHORISER's authorisation sent through NUV.BATCH's folder
  } rows[] = {
      {"OFS", "F.BATCH", "BNK.R1", "BATCH/R/PROCESS,//,BNK.R1,", "BATCH/A/PROCESS,//,BNK.R1,"},
      {"a version", "F.BATCH", "BNK.R2", "BATCH,ZERO/R/PROCESS,//,BNK.R2,", "BATCH,ZERO/A/PROCESS,//,BNK.R2,"},
      {"//0", "F.BATCH", "BNK.R3", "BATCH/R/PROCESS//0,//,BNK.R3,", "BATCH/A/PROCESS//0,//,BNK.R3,"},
      {"a drain", "F.BATCH", "BNK.R4", "BATCH/R/PROCESS,//,BNK.R4,", "BATCH/A/PROCESS,AUTHORISER//,BNK.R4,", true},
      {"a version naming a routine", "F.VERSION", "HOST.TEST?R", "VERSION/R/PROCESS,//,HOST.TEST?R,",
       "VERSION/A/PROCESS,//,HOST.TEST?R,"},
      {"the toolkit's version of versions", "F.VERSION", "VERSION?NUV", "VERSION/R/PROCESS,//,VERSION?NUV,",
       "VERSION/A/PROCESS,//,VERSION?NUV,"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.route);
    std::string key = row.id;
    std::replace(key.begin(), key.end(), '?', ',');
    const std::string live = record(row.file, key);
    ASSERT_NE(live, "");
    auto reversal = ofs(row.reversal, "AUTHORISER");
    ASSERT_EQ(reversal.exitCode, 0) << reversal.out << reversal.err;
    ASSERT_NE(record(row.file + "$NAU", key).find("RNAU"), std::string::npos);
    std::string refused;
    if (row.drained) {
      std::ofstream(root_ + "/acct/NUV.OFS.IN/REV1") << row.authorisation << "\n";
      nuv("ofs", {"--source", "NUV.BATCH", "--drain"}, "AUTHORISER");
      std::ifstream reply(root_ + "/acct/NUV.OFS.OUT/REV1");
      refused.assign(std::istreambuf_iterator<char>(reply), std::istreambuf_iterator<char>());
    } else {
      auto own = ofs(row.authorisation, "AUTHORISER");
      EXPECT_EQ(own.exitCode, 3) << own.out;
      refused = own.out;
    }
    EXPECT_NE(refused.find(notOwn), std::string::npos) << refused;
    EXPECT_EQ(record(row.file, key), live);
    std::string byOther = row.authorisation;
    if (row.drained) byOther.erase(byOther.find("AUTHORISER//"), 10);
    auto other = ofs(byOther, "INPUTTER");
    EXPECT_EQ(other.exitCode, 0) << other.out << other.err;
    EXPECT_EQ(record(row.file, key), "");
  }
}

// What a source is and sends is a control field: without the shell nobody
// changes its kind, creates a source, removes one every root has, or lists
// a definition its batch stage sends as that definition's user (the
// README's RENAME, input by INPUTTER, runs as INPUTTER). A source's
// description stays open.
TEST_F(ControlFields, WhatASourceIsAndSendsIsChangedOnlyWithTheShell) {
  ASSERT_EQ(ofs("EB.OFS.AUTO.FUNCTION/I/PROCESS,//,RENAME,APPL.VERSION:1:1=HOST.TEST,OFS.ACTION:1:1=PROCESS,"
                "OFS.FUNCTION:1:1=I,OFS.FIELDS:1:1=NAME,OFS.FIELD.VALUES:1:1=Renamed,OFS.USER=INPUTTER,RUN.NOW=YES,"
                "OFS.SOURCE.ID=OFS.AUTO.FUNCTION,",
                "INPUTTER")
                .exitCode,
            0);
  ASSERT_EQ(ofs("EB.OFS.AUTO.FUNCTION/A/PROCESS,//,RENAME,", "AUTHORISER").exitCode, 0);
  const std::string shellOnly = "ONLY A USER WITH COMMAND.SHELL MAY CHANGE IT";
  const struct {
    std::string user, request;
    std::string refusal;  // "" accepted
  } rows[] = {
      {"AUTHORISER", "OFS.SOURCE/I/PROCESS,//,BCON,SOURCE.TYPE=SESSION,", "SOURCE.TYPE - " + shellOnly},
      {"AUTHORISER", "OFS.SOURCE/R/PROCESS,//,BCON,", shellOnly},
      {"AUTHORISER", "OFS.SOURCE/I/PROCESS,//,MINE,SOURCE.TYPE=ORVANE,", "SOURCE.TYPE - " + shellOnly},
      {"AUTHORISER", "OFS.SOURCE/I/PROCESS,//,MINE,DESCRIPTION=Mine,", shellOnly},
      {"AUTHORISER", "OFS.SOURCE/I/PROCESS,//,NUV.BATCH,LOCAL.REF:1:1=RENAME,", "LOCAL.REF - " + shellOnly},
      {"AUTHORISER", "OFS.SOURCE/I/PROCESS,//,BCON,DESCRIPTION=Packages of mine,", ""},
      {"INPUTTER", "OFS.SOURCE/I/PROCESS,//,NUV.BATCH,LOCAL.REF:1:1=RENAME,", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.user + " " + row.request);
    auto r = ofs(row.request, row.user);
    EXPECT_EQ(r.exitCode, row.refusal.empty() ? 0 : 3) << r.out << r.err;
    if (!row.refusal.empty()) {
      EXPECT_NE(r.out.find(row.refusal), std::string::npos) << r.out;
    }
  }
  EXPECT_NE(record("F.OFS.SOURCE", "BCON").find("^ORVANE"), std::string::npos) << record("F.OFS.SOURCE", "BCON");
  EXPECT_NE(record("F.OFS.SOURCE", "BCON").find("Packages of mine"), std::string::npos);
  EXPECT_EQ(record("F.OFS.SOURCE", "MINE"), "");
}

}  // namespace
