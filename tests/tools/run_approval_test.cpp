// Stored records that run as a user, walked through the tools as the users
// run them: a record runs as U only when its last change was approved by U,
// by a user with the command shell (INPUTTER here) or by two users.
// AUTHORISER has every application right and no shell.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "init_root.h"
#include "run_command.h"

namespace {

constexpr char kRefusedTail[] = " WITHOUT A SECOND USER; IT RUNS AS ";

// The rule's refusal for the record, changed by `by`, run as `as`.
std::string refusal(const std::string& record, const std::string& by, const std::string& as) {
  return record + " - CHANGED BY " + by + kRefusedTail + as + " ONLY ONCE " + as +
         " OR A USER WITH COMMAND.SHELL HAS INPUT IT, OR ANOTHER USER HAS AUTHORISED ITS INPUT";
}

class RunApproval : public testsupport::InitRootSuite<RunApproval> {
 protected:
  static void SetUpTestSuite() {
    InitRootSuite::SetUpTestSuite();
    std::filesystem::copy_file(MV_TEST_SITE_JOBS, root_ + "/lib/libsite_jobs.so");
    std::ofstream(root_ + "/acct/NUV.SETTINGS", std::ios::app) << "OPERATOR.ROUTINES=SITE.PHANTOM.WAIT\n";
  }
  static testsupport::CommandResult ofs(const std::string& request, const std::string& user = "") {
    return nuv("ofs", {request}, user);
  }
  static bool accepted(const testsupport::CommandResult& r) {
    return r.exitCode == 0 && r.out.find("/1,") != std::string::npos;
  }
  // Input by `inputter`, then authorised by `authoriser` ("" = written at once).
  static void change(const std::string& header, const std::string& id, const std::string& tokens,
                     const std::string& inputter, const std::string& authoriser = "") {
    const auto in = ofs(header + "/I/PROCESS,//," + id + "," + tokens, inputter);
    ASSERT_TRUE(accepted(in)) << header << " " << id << " by " << inputter << ": " << in.out << in.err;
    if (authoriser.empty()) return;
    const auto auth = ofs(header + "/A/PROCESS,//," + id + ",", authoriser);
    ASSERT_TRUE(accepted(auth)) << header << " " << id << " by " << authoriser << ": " << auth.out << auth.err;
  }
  // A record of the root's file as F.READ gives it ("" when missing).
  static std::string record(const std::string& file, const std::string& id) {
    std::istringstream printed(nuv("call", {"F.READ", file, id, "", "", ""}).out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(printed, line);) lines.push_back(line);
    return lines.size() > 2 ? lines[2] : "";
  }
  // Waits up to 20 s for field `n` of the EB.PHANTOM record to begin with `text`.
  static bool phantomShows(const std::string& id, long n, const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (field(record("F.EB.PHANTOM", id), n).rfind(text, 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

// A listener INPUTTER started, stopped by AUTHORISER's stop request: the
// record is then AUTHORISER's alone, and starts as INPUTTER again only once
// INPUTTER has input it (here, clearing the request).
TEST_F(RunApproval, APhantomAnotherUserChangedStartsOnlyOnceItsStarterInputsItAgain) {
  change("EB.PHANTOM", "LISTEN", "ROUTINE=OFS.FOLDER.LISTENER,OFS.SOURCE=NUV.BATCH,SLEEP.SECONDS=1,", "INPUTTER");
  ASSERT_TRUE(accepted(ofs("EB.PHANTOM/V/PROCESS,//,LISTEN,"))) << record("F.EB.PHANTOM", "LISTEN");
  ASSERT_TRUE(phantomShows("LISTEN", 20, "Started at ")) << record("F.EB.PHANTOM", "LISTEN");
  change("EB.PHANTOM", "LISTEN", "STOP.REQUEST=STOP,", "AUTHORISER");
  ASSERT_TRUE(phantomShows("LISTEN", 20, "MANUAL SHUTDOWN")) << record("F.EB.PHANTOM", "LISTEN");

  const auto refused = ofs("EB.PHANTOM/V/PROCESS,//,LISTEN,");
  EXPECT_FALSE(accepted(refused));
  EXPECT_NE(refused.out.find("EB.PHANTOM LISTEN - CHANGED BY AUTHORISER WITHOUT A SECOND USER"), std::string::npos)
      << refused.out;
  EXPECT_EQ(field(record("F.EB.PHANTOM", "LISTEN"), 20), "MANUAL SHUTDOWN");

  change("EB.PHANTOM", "LISTEN", "STOP.REQUEST=NULL,", "INPUTTER");
  const auto started = ofs("EB.PHANTOM/V/PROCESS,//,LISTEN,");
  ASSERT_TRUE(accepted(started)) << started.out << started.err;
  EXPECT_TRUE(phantomShows("LISTEN", 20, "Started at ")) << record("F.EB.PHANTOM", "LISTEN");
  change("EB.PHANTOM", "LISTEN", "STOP.REQUEST=STOP,", "INPUTTER");
  EXPECT_TRUE(phantomShows("LISTEN", 20, "MANUAL SHUTDOWN")) << record("F.EB.PHANTOM", "LISTEN");
}

// A record INPUTTER input and AUTHORISER changed alone neither starts nor
// runs at INPUTTER's terminal as INPUTTER; AUTHORISER may start it.
TEST_F(RunApproval, APhantomChangedByAnotherUserDoesNotRunAsTheVerifierOrCaller) {
  // Their stop requests are there from the start: a run ends at its first check.
  change("EB.PHANTOM", "P.CHANGED", "ROUTINE=SITE.PHANTOM.WAIT,STOP.REQUEST=STOP,", "INPUTTER");
  change("EB.PHANTOM", "P.CHANGED", "SLEEP.SECONDS=2,", "AUTHORISER");
  const std::string text = refusal("EB.PHANTOM P.CHANGED", "AUTHORISER", "INPUTTER");

  const auto verify = ofs("EB.PHANTOM/V/PROCESS,//,P.CHANGED,");
  EXPECT_FALSE(accepted(verify));
  EXPECT_NE(verify.out.find("EB.PHANTOM P.CHANGED - CHANGED BY AUTHORISER WITHOUT A SECOND USER"),
            std::string::npos)
      << verify.out;
  const auto run = testsupport::runTool(
      {"kesh", "--account", root_, "--password-file", passwordFile_, "-c", "PHANTOM.RUN P.CHANGED"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.out.find(text), std::string::npos) << run.out;
  // A run would leave its end there: the stop request ends it at once.
  EXPECT_EQ(field(record("F.EB.PHANTOM", "P.CHANGED"), 20).find("MANUAL SHUTDOWN"), std::string::npos);

  // It is AUTHORISER's: his verification starts it.
  const auto own = ofs("EB.PHANTOM/V/PROCESS,//,P.CHANGED,", "AUTHORISER");
  ASSERT_TRUE(accepted(own)) << own.out << own.err;
  EXPECT_TRUE(phantomShows("P.CHANGED", 20, "MANUAL SHUTDOWN")) << record("F.EB.PHANTOM", "P.CHANGED");
}

// A MAINLINE.CONTROL verification runs the record as the verifier, judged on
// the record as it stood before the verification wrote it.
TEST_F(RunApproval, AMainlineRunsForItsVerifierOnlyOnContentTheVerifierCouldTrust) {
  const std::string prompts =
      "PROMPT.TYPE:1=INP,PROMPT:1:1=Name,PROMPT.TYPE:2=INP,PROMPT:2:1=Greeting,FOR.COMPANY:1=GB0010001,";
  const std::string replies = "USER.REPLY:1=ANNA,USER.REPLY:2=HI,";
  const struct {
    const char* name;
    const char* id;
    const char* inputter;       // who input the record
    const char* changedBy;      // who changed it afterwards ("" nobody)
    const char* changeTokens;
    const char* verifier;
    bool runs;
  } rows[] = {
      {"input by INPUTTER, verified by AUTHORISER", "MAINLINE.DEMO-A", "INPUTTER", "", "", "AUTHORISER", true},
      {"... then verified by INPUTTER after AUTHORISER's verification with replies", "MAINLINE.DEMO-A", "", "", "",
       "INPUTTER", false},
      {"... until INPUTTER inputs it again, changing nothing", "MAINLINE.DEMO-A", "", "INPUTTER", "", "INPUTTER",
       true},
      {"input by AUTHORISER and verified by himself", "MAINLINE.DEMO-B", "AUTHORISER", "", "", "AUTHORISER", true},
      {"its buffer and companies changed by AUTHORISER, verified by INPUTTER", "MAINLINE.DEMO-C", "INPUTTER",
       "AUTHORISER", "ADDNL.BUFFER:1=CHOSEN,FOR.COMPANY:2=GB0010002,", "INPUTTER", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = row.id;
    if (*row.inputter) change("MAINLINE.CONTROL", id, prompts, row.inputter);
    if (*row.changedBy) change("MAINLINE.CONTROL", id, row.changeTokens, row.changedBy);
    const std::string before = record("F.MAINLINE.CONTROL", id);
    const auto verify = ofs("MAINLINE.CONTROL/V/PROCESS,//," + id + "," + replies, row.verifier);
    if (row.runs) {
      EXPECT_TRUE(accepted(verify)) << verify.out << verify.err;
      EXPECT_NE(verify.out.find("HI ANNA FROM BNK (GB0010001)"), std::string::npos) << verify.out;
      continue;
    }
    EXPECT_FALSE(accepted(verify)) << verify.out;
    const std::string changer = *row.changedBy ? row.changedBy : "AUTHORISER";
    EXPECT_NE(verify.out.find("MAINLINE.CONTROL " + id + " - CHANGED BY " + changer + " WITHOUT A SECOND USER"),
              std::string::npos)
        << verify.out;
    EXPECT_EQ(verify.out.find("HI ANNA"), std::string::npos) << verify.out;
    EXPECT_EQ(record("F.MAINLINE.CONTROL", id), before);
  }
}

// `nuv batch` runs a BATCH record as its caller. Each row sets up its own
// record: a first change input by INPUTTER and authorised by AUTHORISER
// (none when `first` is empty), then the change the row judges.
TEST_F(RunApproval, ABatchRunsForItsCallerOnlyOnContentTheCallerCouldTrust) {
  const std::string site = "JOB.NAME:1=SITE.BATCH.SHOW,DATA:1:1=APPROVED,";
  const std::string clearing =
      "JOB.NAME:1=WQ.CLEAR.FILE,DATA:1:1=F.OFS.CLEARING.LOG,DATA:1:2=F.NUV.QUASI.REALTIME.OFS.Q,";
  const struct {
    const char* name;
    const char* id;
    std::string first;
    const char* tokens;
    const char* inputter;
    const char* authoriser;
    int exitCode;
    const char* output;  // part of what the run printed, or of the refusal
  } rows[] = {
      {"a site job input by INPUTTER and authorised by AUTHORISER", "B.SITE", "", site.c_str(), "INPUTTER",
       "AUTHORISER", 0, "DETAILS B.SITE^SITE.BATCH.SHOW^APPROVED\n"},
      {"its DATA changed by AUTHORISER alone", "B.SITE.CHANGED", site, "DATA:1:1=CHOSEN.BY.AUTHORISER,",
       "AUTHORISER", "AUTHORISER", 1, ""},
      {"the clearing batch input by INPUTTER and authorised by AUTHORISER", "BNK.CLEAR", "", clearing.c_str(),
       "INPUTTER", "AUTHORISER", 0, "JOB WQ.CLEAR.FILE COMPLETED\n"},
      {"a change to it AUTHORISER input and INPUTTER authorised", "BNK.CLEAR.CHANGED", clearing,
       "DATA:1:1=F.NUV.QUASI.REALTIME.OFS.Q,DATA:1:2=F.OFS.CLEARING.LOG,", "AUTHORISER", "INPUTTER", 0,
       "JOB WQ.CLEAR.FILE COMPLETED\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.first.empty()) change("BATCH", row.id, row.first, "INPUTTER", "AUTHORISER");
    change("BATCH", row.id, row.tokens, row.inputter, row.authoriser);
    const auto run = nuv("batch", {row.id});
    EXPECT_EQ(run.exitCode, row.exitCode) << run.out << run.err;
    if (row.exitCode == 0) {
      EXPECT_NE(run.out.find(row.output), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "nuv batch: " + refusal(std::string("BATCH ") + row.id, row.inputter, "INPUTTER") + "\n");
    }
  }
}

// The batch stage sends each definition its source lists as the
// definition's OFS.USER, whoever drains: only a definition that user, a
// shell user or two users approved. One INPUTTER listed, whose content
// AUTHORISER then changed alone, is left unsent and counted; the others go.
TEST_F(RunApproval, TheBatchStageSendsADefinitionOnlyAsAUserWhoApprovedIt) {
  // A run selects each file once: each definition has its own.
  change("HOST.TEST", "RA.1", "NAME=Before,", "INPUTTER", "AUTHORISER");
  change("CUSTOMER", "RA.2", "MNEMONIC=RATWO,SHORT.NAME:1=Before,", "INPUTTER", "AUTHORISER");
  const auto line = [](const std::string& target, const std::string& value,
                       const std::string& app = "HOST.TEST", const std::string& field = "NAME") {
    return "APPL.VERSION:1:1=" + app + ",SEL.CRITERIA:1:1=WITH @ID EQ " + target +
           ",OFS.ACTION:1:1=PROCESS,OFS.FUNCTION:1:1=I,OFS.FIELDS:1:1=" + field + ",OFS.FIELD.VALUES:1:1=" + value +
           ",";
  };
  // INPUTTER lists the definitions in NUV.BATCH (a request sets one; his
  // shell writes the three) and lets it act for both users.
  const std::string fm(1, '\xFE'), vm(1, '\xFD'), sm(1, '\xFC');
  std::string source = "BATCH OF REQUESTS FROM A FOLDER" + fm + "ORVANE";
  for (long f = 3; f <= 25; ++f)
    source += fm + (f == 18   ? "NUV.OFS.IN"
                    : f == 19 ? "NUV.OFS.OUT"
                    : f == 20 ? "INPUTTER" + vm + "AUTHORISER"
                    : f == 25 ? "RENAME2" + sm + "OWN.IN" + sm + "OWN.AUTH"
                              : "");
  const auto listed = nuv("call", {"--raw", "F.WRITE", "F.OFS.SOURCE", "NUV.BATCH", source});
  ASSERT_EQ(listed.exitCode, 0) << listed.out << listed.err;
  const std::string header = "EB.OFS.AUTO.FUNCTION";
  // Approved by two users: its authorisation runs it once.
  change(header, "RENAME2", line("RA.1", "Renamed") + "OFS.USER=INPUTTER,RUN.NOW=YES,OFS.SOURCE.ID=NUV.BATCH,",
         "INPUTTER", "AUTHORISER");
  // INPUTTER's own, sent as INPUTTER.
  change(header, "OWN.IN", line("RA.1", "ByInputter") + "OFS.USER=INPUTTER,", "INPUTTER", "INPUTTER");
  // AUTHORISER's own: its user waits for a second user once, its
  // description he changes and authorises alone.
  change(header, "OWN.AUTH", line("RA.2", "ByAuthoriser", "CUSTOMER", "SHORT.NAME") + "OFS.USER=AUTHORISER,", "AUTHORISER", "INPUTTER");
  change(header, "OWN.AUTH", "DESCRIPTION=Mine,", "AUTHORISER", "AUTHORISER");
  // AUTHORISER alone: what RENAME2 sends, and to whom (its own
  // authorisation runs nothing online: nobody else agreed).
  change(header, "RENAME2",
         "APPL.VERSION:1:1=USER,SEL.CRITERIA:1:1=WITH @ID EQ NORIGHTS,OFS.FIELDS:1:1=ATTRIBUTE,"
         "OFS.FIELD.VALUES:1:1=COMMAND.SHELL,RUN.NOW=YES,OFS.SOURCE.ID=NUV.BATCH,",
         "AUTHORISER", "AUTHORISER");
  EXPECT_EQ(record("F.USER$NAU", "NORIGHTS"), "");

  for (const char* drainer : {"AUTHORISER", "INPUTTER"}) {
    SCOPED_TRACE(drainer);
    const auto drained = nuv("ofs", {"--source", "NUV.BATCH", "--drain"}, drainer);
    EXPECT_EQ(drained.exitCode, 3) << drained.out << drained.err;
    EXPECT_EQ(drained.out, "2\n") << drained.err;
    EXPECT_NE(drained.err.find(refusal("EB.OFS.AUTO.FUNCTION RENAME2", "AUTHORISER", "INPUTTER") + "\n"),
              std::string::npos)
        << drained.err;
    EXPECT_NE(drained.err.find("1 refused\n"), std::string::npos) << drained.err;
    EXPECT_EQ(record("F.USER$NAU", "NORIGHTS"), "");
    EXPECT_NE(record("F.HOST.TEST$NAU", "RA.1").find("ByInputter"), std::string::npos);
    EXPECT_NE(record("F.HOST.TEST$NAU", "RA.1").find("_INPUTTER"), std::string::npos);
    EXPECT_NE(record("F.CUSTOMER$NAU", "RA.2").find("ByAuthoriser"), std::string::npos);
    EXPECT_NE(record("F.CUSTOMER$NAU", "RA.2").find("_AUTHORISER"), std::string::npos);
  }
}

}  // namespace

namespace {

// A package's verification runs its action (a save, a release with the
// verifier's rights) on what the record holds: a package AUTHORISER changed
// alone is not run by INPUTTER's verification until INPUTTER inputs it.
TEST_F(RunApproval, APackageRunsForItsVerifierOnlyOnContentTheVerifierCouldTrust) {
  change("BUILD.CONTROL.PARAMETER", "GB0010001",
         "PROGRAM.BP=WQ.BP,RELEASE.BP=DL.BP,RELEASE.LIB=$HOME/lib,RELEASE.BIN=$HOME/bin,", "INPUTTER", "AUTHORISER");
  change("BUILD.CONTROL", "RUNPKG", "LL.DESC=Run,MNEMONIC=RUNPKG,ACTION=OPEN,CLR.PROCESS.LOG=N,", "AUTHORISER");
  const auto refused = ofs("BUILD.CONTROL/V/PROCESS,//,NUVDEV1-RUNPKG,", "INPUTTER");
  EXPECT_NE(refused.exitCode, 0) << refused.out;
  EXPECT_NE(refused.out.find("BUILD.CONTROL NUVDEV1-RUNPKG - CHANGED BY AUTHORISER" + std::string(kRefusedTail) +
                             "INPUTTER"),
            std::string::npos)
      << refused.out;
  // AUTHORISER's own verification, and INPUTTER's once he has input it.
  change("BUILD.CONTROL", "NUVDEV1-RUNPKG", "LL.DESC=Run again,", "INPUTTER");
  const auto own = ofs("BUILD.CONTROL/V/PROCESS,//,NUVDEV1-RUNPKG,", "INPUTTER");
  EXPECT_TRUE(accepted(own)) << own.out << own.err;
}

}  // namespace
