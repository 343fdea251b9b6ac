// The enquiry runner: what an enquiry shows of its file, the errors that stop
// it, and ENQUIRY.DISPLAY / EB.SET.NEXT.TASK showing it to an operator at
// the terminal and to nobody else.
#include "host/enquiry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/prompts.h"
#include "mv/calls.h"
#include "mv/terminal.h"
#include "signed_on_fixture.h"
#include "test_helpers.h"

using mv::Var;
using testsupport::marks;

namespace {

// HOST.TEST: 1 NAME, 2 CATEGORY, 3 XX.ITEM.
class Enquiry : public testsupport::HostTest {
 protected:
  void SetUp() override {
    testsupport::HostTest::SetUp();
    write("F.HOST.TEST", "C1", marks("FIRST^A^PEN]INK\\BLUE\\RED]PAPER"));
    write("F.HOST.TEST", "C2", marks("SECOND^B^CUP"));
    write("F.HOST.TEST", "C3", marks("THIRD^A"));
    // Only category A, three columns; the item's heading is its field name.
    write("F.ENQUIRY", "ITEMS", marks("ITEMS OF CATEGORY A^HOST.TEST^CATEGORY^EQ^A^@ID]NAME]ITEM^CUSTOMER]WHO"));
  }
  static std::string run(const std::string& name, const std::vector<std::string>& words, host::Status* status = nullptr) {
    std::vector<host::EnquiryCriterion> selection;
    host::Status s = host::parseEnquirySelection(words, selection);
    std::string text;
    if (s.ok()) s = host::runEnquiry(name, selection, text);
    if (status) *status = s;
    return s.ok() ? text : "ERROR " + s.error;
  }
};

TEST_F(Enquiry, ShowsARowPerSelectedRecordWithItsValuesOnTheLinesBelow) {
  EXPECT_EQ(run("ITEMS", {}),
            "ITEMS OF CATEGORY A\n"
            "CUSTOMER  WHO    ITEM\n"
            "C1        FIRST  PEN\n"
            "                 INK\n"
            "                 BLUE\n"
            "                 RED\n"
            "                 PAPER\n"
            "C3        THIRD\n");

  // A selection narrows the fixed one; a value of a multi-valued field
  // (a sub-value too) is enough to select the record.
  const struct {
    std::vector<std::string> selection;
    const char* firstRow;  // "" when nothing is selected
  } rows[] = {
      {{"@ID", "EQ", "C3"}, "C3        THIRD"},
      {{"@ID", "EQ", "C2"}, ""},  // category B: the fixed selection keeps it out
      {{"@ID", "EQ", "NONE"}, ""},
      {{"ITEM", "EQ", "BLUE"}, "C1        FIRST  PEN"},
      {{"NAME", "GT", "S"}, "C3        THIRD"},
      {{"1", "NE", "FIRST"}, "C3        THIRD"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.selection[0] + " " + r.selection[1] + " " + r.selection[2]);
    const std::string text = run("ITEMS", r.selection);
    const std::string body = text.substr(text.find('\n', text.find('\n') + 1) + 1);
    if (*r.firstRow) EXPECT_EQ(body.substr(0, body.find('\n')), r.firstRow) << text;
    else EXPECT_EQ(body, "NO RECORDS SELECTED\n") << text;
  }
}

TEST_F(Enquiry, WhatStopsAnEnquiryIsSaid) {
  write("F.ENQUIRY", "BROKEN", marks("^HOST.TEST^^^^NAME]NO.SUCH.FIELD"));
  write("F.ENQUIRY", "NO.APP", marks("^NO.SUCH.APP^^^^@ID"));
  const struct {
    const char* name;
    std::vector<std::string> selection;
    const char* error;
  } rows[] = {
      {"MISSING", {}, "ENQUIRY MISSING NOT FOUND"},
      {"", {}, "ENQUIRY NAME MISSING"},
      {"ITEMS", {"@ID", "EQ"}, "A SELECTION IS FIELD OPERAND VALUE, E.G. @ID EQ 1234"},
      {"ITEMS", {"@ID", "IS", "C1"}, "OPERAND IS NOT ONE OF EQ NE GT GE LT LE"},
      {"ITEMS", {"COLOUR", "EQ", "RED"}, "COLOUR IS NOT A FIELD OF HOST.TEST"},
      {"BROKEN", {}, "NO.SUCH.FIELD IS NOT A FIELD OF HOST.TEST (ENQUIRY BROKEN)"},
      {"NO.APP", {}, "ENQUIRY NO.APP: NO.SUCH.APP IS NOT AN APPLICATION"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    host::Status s;
    run(r.name, r.selection, &s);
    EXPECT_EQ(s.error, r.error);
  }

  // An operator without the right to see the application's records.
  H().OPERATOR = Var("NORIGHTS");
  EXPECT_EQ(run("ITEMS", {}), "ERROR SECURITY VIOLATION");
}

TEST_F(Enquiry, TheDisplayRoutinesShowItOnlyToAnOperatorAtTheTerminal) {
  const std::string shown = run("ITEMS", {"@ID", "EQ", "C3"});
  Var request = marks("ITEMS^@ID^EQ^C3");
  Var task("ENQ ITEMS @ID EQ C3"), otherTask("AC.ACCOUNT.OPEN"), badTask("ENQ ITEMS @ID");
  auto callDisplays = [&] {
    host::clearUiEvents();
    mv::call("ENQUIRY.DISPLAY", {&request});
    mv::call("EB.SET.NEXT.TASK", {&task});
    mv::call("EB.SET.NEXT.TASK", {&otherTask});
    // Both always log what was asked for.
    EXPECT_EQ(host::uiEvents("ENQUIRY.DISPLAY").size(), 1u);
    EXPECT_EQ(host::uiEvents("EB.SET.NEXT.TASK").size(), 2u);
  };

  // A run with nobody at the terminal shows nothing.
  callDisplays();
  EXPECT_EQ(terminal_->transcript(), "");

  terminal_->playOperator();
  callDisplays();
  EXPECT_EQ(terminal_->transcript(), shown + shown);

  // Output captured for a caller (a reply, EXECUTE ... CAPTURING) never
  // receives it: the operator still sees it.
  terminal_->clearTranscript();
  {
    mv::CaptureScope capture;
    callDisplays();
    EXPECT_EQ(capture.finish().str(), "");
  }
  EXPECT_EQ(terminal_->transcript(), shown + shown);

  // A wrong request is shown as its error, and the run goes on.
  terminal_->clearTranscript();
  mv::call("EB.SET.NEXT.TASK", {&badTask});
  EXPECT_EQ(terminal_->transcript(), "A SELECTION IS FIELD OPERAND VALUE, E.G. @ID EQ 1234\n");
}

}  // namespace
