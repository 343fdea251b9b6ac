// The background-process status check and the EB.PHANTOM version routine.
// The process listing runs through the runtime's SH verb; most tests put a
// fixed listing in its place, the quoting tests run the real shell.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "local_fixture.h"
#include "mv/exec.h"
#include "mv/terminal.h"

namespace mv::detail {
// Declared so that TearDown can register it again as SH after fixListing has replaced it.
int verbSh(const Command& c);  // the runtime's own SH
}

namespace {

using localtest::marks;

// One line in the form of a ps -ef listing: the eighth word on is the command, and ABCD holds the
// ABC the tests ask for.
const char* const kListing =
    "root      4711     1  0 20:01 ?        00:00:00 kesh -Jb -c PHANTOM.RUN ABCD\n";

class PhantomStatusTest : public localtest::LocalTest {
 protected:
  void TearDown() override {
    // Restores the real shell and host setting for the next test, whichever of them this test
    // changed.
    mv::registerVerb("SH", mv::detail::verbSh);
    ::unsetenv("NUV_HOST_OS");
    LocalTest::TearDown();
  }
  // The listing the SH verb answers with, and its exit status; the command
  // lines it was given are kept.
  void fixListing(std::string listing, int rc = 0) {
    // listing and rc are captured by copy, so each call of fixListing replaces the answer, while
    // lines_ keeps every command line.
    mv::registerVerb("SH", [this, listing, rc](const mv::Command& c) {
      lines_.push_back(c.arguments);
      mv::writeOutput(listing);
      return rc;
    });
  }
  // s starts as "stale", so a routine that never sets it cannot pass for one answering "".
  mv::Var status(const std::string& name) {
    mv::Var n(name), s("stale");
    call("GET.EB.PH.STATUS", {&n, &s});
    return s;
  }
  std::vector<std::string> lines_;
};

// No fixListing here: the real shell runs, and the file at mark appears only if some name was run
// as a command.
TEST_F(PhantomStatusTest, NamesAreSearchedLiterallyAndRunNothing) {
  namespace fs = std::filesystem;
  const std::string mark = root_.base() + "/ran";
  const std::string names[] = {"a b",      "it's",         "say \"hi\"", "a;touch " + mark,
                               "a|touch " + mark, "$(touch " + mark + ")", "`touch " + mark + "`",
                               "x'; touch " + mark + "; echo '", "-v", ".*"};
  for (const std::string& name : names) {
    // "-v" read as an option, or ".*" as a pattern, would match every line
    EXPECT_EQ(status(name).str(), "CLOSED") << name;
    EXPECT_FALSE(fs::exists(mark)) << name;
  }
}

TEST_F(PhantomStatusTest, TheListingCommandQuotesEachName) {
  fixListing("");
  status("it's");
  ASSERT_EQ(lines_.size(), 1u);
  // Each grep takes a fixed string after -e, and a single quote inside the name is closed, escaped
  // and reopened as '\''.
  EXPECT_NE(lines_[0].find("| grep -F -e 'kesh -Jb -c' | grep -F -e 'it'\\''s' | grep -v grep"), std::string::npos)
      << lines_[0];
  EXPECT_EQ(lines_[0].rfind("-c ps -ef | grep -F -e '", 0), 0u) << lines_[0];
}

TEST_F(PhantomStatusTest, OnlyProcessLinesOfASucceedingListingReadAsActive) {
  struct Case {
    std::string listing;
    int rc;
    const char* status;
  };
  // An exit status of 1 means grep found nothing, so the status is CLOSED. A 2 leaves it empty,
  // and only a status of 0 together with a process line gives ACTIVE.
  const Case cases[] = {
      {kListing, 0, "ACTIVE"},
      {"", 1, "CLOSED"},                                    // grep found nothing
      {"sh: 1: ps: not found\n", 1, "CLOSED"},
      {"sh: 1: ps: not found\n", 0, "CLOSED"},              // no process line
      {kListing, 2, ""},                                    // the listing failed
  };
  for (const Case& c : cases) {
    fixListing(c.listing, c.rc);
    EXPECT_EQ(status("ABC").str(), c.status) << c.listing << " rc " << c.rc;
  }
}

TEST_F(PhantomStatusTest, ATypedNameShowsTheStatusDisplay) {
  fixListing(kListing);
  // The empty name makes the routine ask for one; the second answer dismisses the display.
  terminal_->answers({"ABC", ""});  // the name, then any key
  mv::Var name(""), s;
  call("GET.EB.PH.STATUS", {&name, &s});
  EXPECT_EQ(name.str(), "ABC");
  // a longer process name holding the name counts as running
  EXPECT_EQ(s.str(), "ACTIVE");
  const std::string shown = terminal_->transcript();
  EXPECT_NE(shown.find("Status of ABC : ACTIVE"), std::string::npos);
  // words 1, 2, 3, 5 and 6, then 9 onwards
  EXPECT_NE(shown.find("root           4711      1         20:01 ? -Jb -c PHANTOM.RUN ABCD"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("PRESS ANY KEY TO RETURN"), std::string::npos);
}

TEST_F(PhantomStatusTest, NoCheckOutsideUnixOrWithoutAName) {
  ::setenv("NUV_HOST_OS", "NT", 1);
  EXPECT_EQ(status("ABC").str(), "");
  EXPECT_NE(terminal_->transcript().find("CAN BE RUN ONLY IN A UNIX ENVIRONMENT"), std::string::npos);
  terminal_->clearTranscript();
  H().V_FUNCTION = mv::Var("V");
  H().ID_NEW = mv::Var("ABC");
  // The version routine prints nothing in that case.
  call("V.PH.CHECK.STATUS");
  EXPECT_EQ(terminal_->transcript(), "");
  ::unsetenv("NUV_HOST_OS");

  fixListing(kListing);
  // Under batch, a name of "0" is blanked and no listing is asked for.
  H().RUNNING_UNDER_BATCH = mv::Var("1");
  mv::Var name("0"), s("stale");
  call("GET.EB.PH.STATUS", {&name, &s});
  EXPECT_EQ(name.str(), "");
  EXPECT_EQ(s.str(), "");
  EXPECT_TRUE(lines_.empty());
}

TEST_F(PhantomStatusTest, TheVersionRoutineRefusesWhatTheListingContradicts) {
  struct Case {
    const char* function;
    bool running;
    const char* recordStatus;
    const char* ttype;
    const char* shown;  // "" when nothing is refused
  };
  // A running process refuses "V" whatever the record says; a stopped one refuses only a record
  // marked ACTIVE, with a message that depends on TTYPE. Function "I" is never refused.
  const Case cases[] = {
      {"V", true, "CLOSED", "VT100", "Phantom Already Running at the Background"},
      {"V", true, "ACTIVE", "GUI", "Phantom Already Running at the Background"},
      {"I", true, "ACTIVE", "VT100", ""},
      {"V", false, "CLOSED", "VT100", ""},
      {"V", false, "ACTIVE", "GUI", "Phantom is actually CLOSED. Input STOP, Press F5 in Input Mode, Open record"},
      {"V", false, "ACTIVE", "VT100", "See above for Error Message"},
      {"I", false, "ACTIVE", "VT100", ""},
  };
  // Each case runs twice: the name from ID_NEW, then from COMI.
  for (const bool byId : {true, false}) {
    for (const Case& c : cases) {
      // A running process answers with the listing and status 0, a stopped one with nothing and
      // status 1.
      fixListing(c.running ? kListing : "", c.running ? 0 : 1);
      terminal_->clearTranscript();
      H().V_FUNCTION = mv::Var(c.function);
      H().ID_NEW = mv::Var(byId ? "ABC" : "");
      H().COMI = mv::Var(byId ? "" : "ABC");
      H().R_NEW(2) = mv::Var(c.recordStatus);
      H().TTYPE = mv::Var(c.ttype);
      H().MESSAGE = mv::Var("");
      call("V.PH.CHECK.STATUS");
      const std::string what = std::string(c.function) + (c.running ? " running " : " stopped ") + c.recordStatus +
                               " " + c.ttype + (byId ? " by id" : " by COMI");
      const std::string shown = terminal_->transcript();
      if (*c.shown) {
        EXPECT_NE(shown.find(c.shown), std::string::npos) << what << ": " << shown;
        // A refusal sets MESSAGE to REPEAT when the name came from ID_NEW and to ERROR when it
        // came from COMI.
        EXPECT_EQ(H().MESSAGE.str(), byId ? "REPEAT" : "ERROR") << what;
      } else {
        EXPECT_EQ(H().MESSAGE.str(), "") << what;
      }
      // Only the classic-terminal refusal of a stopped process also prints the CLOSED line.
      const bool classicClosed = !c.running && std::string(c.shown) == "See above for Error Message";
      EXPECT_EQ(shown.find("Phantom CLOSED at Background") != std::string::npos, classicClosed) << what;
    }
  }
}

}  // namespace
