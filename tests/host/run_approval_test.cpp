// Who a stored record may run as: the approvers of its last change (the
// user of INPUTTER value 1 and the user of AUTHORISER), read from its audit
// block. In the seeded root INPUTTER holds the command shell; AUTHORISER,
// NORIGHTS and CLERK (no USER record) do not.
#include <gtest/gtest.h>

#include <string>

#include "host/control_fields.h"
#include "signed_on_fixture.h"
#include "template_fixture.h"

namespace {

using mv::Var;

// A HOST.TEST record whose INPUTTER stamps are `inputters` (value 1 first)
// and whose AUTHORISER is `authoriser` ("" for none).
Var stamped(std::initializer_list<const char*> inputters, const std::string& authoriser) {
  Var r("NAME");
  long v = 0;
  for (const char* user : inputters) r.replace(templatetest::kInputter, ++v, Var(std::string("7_") + user));
  if (!authoriser.empty()) r.replace(templatetest::kAuthoriser, Var("7_" + authoriser));
  return r;
}

class RunApprovalRule : public testsupport::HostTest {};

TEST_F(RunApprovalRule, ARecordRunsAsAUserWhoApprovedItAShellUserOrTwoUsers) {
  // U is AUTHORISER (no shell); INPUTTER holds the shell; NORIGHTS and
  // CLERK are other users without it. Written at once, a record carries its
  // writer as both inputter and authoriser, as one that user authorised.
  const struct {
    const char* name;
    Var record;
    const char* user;
    bool approved;
  } rows[] = {
      {"input by U, authorised by U", stamped({"AUTHORISER"}, "AUTHORISER"), "AUTHORISER", true},
      {"input by U, authorised by another", stamped({"AUTHORISER"}, "NORIGHTS"), "AUTHORISER", true},
      {"input by U, written at once", stamped({"AUTHORISER"}, "AUTHORISER"), "AUTHORISER", true},
      {"input by a shell user, authorised by himself", stamped({"INPUTTER"}, "INPUTTER"), "AUTHORISER", true},
      {"input by a shell user, authorised by another", stamped({"INPUTTER"}, "NORIGHTS"), "AUTHORISER", true},
      {"input by a shell user, written at once", stamped({"INPUTTER"}, "INPUTTER"), "AUTHORISER", true},
      {"input by another, authorised by himself", stamped({"NORIGHTS"}, "NORIGHTS"), "AUTHORISER", false},
      {"input by another, authorised by a third", stamped({"NORIGHTS"}, "CLERK"), "AUTHORISER", true},
      {"input by another, authorised by U", stamped({"NORIGHTS"}, "AUTHORISER"), "AUTHORISER", true},
      {"input by another, written at once", stamped({"NORIGHTS"}, "NORIGHTS"), "AUTHORISER", false},
      {"input by another, not authorised", stamped({"NORIGHTS"}, ""), "AUTHORISER", false},
      // U's own shell plays no part.
      {"U holds the shell, another wrote it at once", stamped({"NORIGHTS"}, "NORIGHTS"), "INPUTTER", false},
      // Only INPUTTER value 1 is the last input: a stamp kept from an
      // earlier change approves nothing.
      {"U's earlier stamp kept under another's change", stamped({"NORIGHTS", "AUTHORISER"}, "NORIGHTS"),
       "AUTHORISER", false},
      {"a shell user's earlier stamp kept under another's change",
       stamped({"AUTHORISER", "INPUTTER"}, "AUTHORISER"), "INPUTTER", false},
      {"the same, run as the one who changed it", stamped({"AUTHORISER", "INPUTTER"}, "AUTHORISER"),
       "AUTHORISER", true},
      // Restored by an operator (the only inputter) and authorised by him.
      {"restored and authorised by one operator", stamped({"AUTHORISER"}, "AUTHORISER"), "INPUTTER", false},
      {"seeded, no stamps", Var("NAME"), "NORIGHTS", true},
      {"an authoriser only, run as nobody", stamped({}, "NORIGHTS"), "", false},
  };
  for (const auto& row : rows) {
    const host::RunApproval a = host::approvedToRunAs("HOST.TEST", Var("R1"), row.record, Var(row.user));
    EXPECT_EQ(a.approved, row.approved) << row.name;
    EXPECT_EQ(a.text.empty(), row.approved) << row.name;
  }
}

TEST_F(RunApprovalRule, TheRefusalNamesWhoChangedItAndHowItMayRun) {
  const host::RunApproval a =
      host::approvedToRunAs("HOST.TEST", Var("R1"), stamped({"NORIGHTS", "INPUTTER"}, "NORIGHTS"), Var("INPUTTER"));
  EXPECT_FALSE(a.approved);
  EXPECT_EQ(a.changedBy, "NORIGHTS");
  EXPECT_EQ(a.text,
            "HOST.TEST R1 - CHANGED BY NORIGHTS WITHOUT A SECOND USER; IT RUNS AS INPUTTER ONLY ONCE INPUTTER OR "
            "A USER WITH COMMAND.SHELL HAS INPUT IT, OR ANOTHER USER HAS AUTHORISED ITS INPUT");
}

// The shell is read afresh: an approver who loses it approves no more.
TEST_F(RunApprovalRule, AnApproversShellIsReadWhenTheRecordRuns) {
  const Var record = stamped({"INPUTTER"}, "INPUTTER");
  EXPECT_TRUE(host::approvedToRunAs("HOST.TEST", Var("R1"), record, Var("AUTHORISER")).approved);
  Var user = read("F.USER", "INPUTTER");
  user.replace(8, Var(""));
  write("F.USER", "INPUTTER", user);
  EXPECT_FALSE(host::approvedToRunAs("HOST.TEST", Var("R1"), record, Var("AUTHORISER")).approved);
}

}  // namespace
