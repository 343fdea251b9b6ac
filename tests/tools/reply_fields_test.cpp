// A reply as --fields prints it: a refusal's advice is one line as typed,
// never cut at its "=" into a field and a value.
#include "reply_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReplyFields, AdviceHoldingAnEqualsSignIsPrintedWhole) {
  const struct {
    const char* reply;
    std::string printed;
  } rows[] = {
      {"PKG1//-1/NO,../F.BCON.DATA/RELEASE/PKG1 IS NOT THE SAVE LOADED; INPUT ACTION=RELEASE AGAIN TO RELEASE IT",
       "PKG1//-1/NO\n  ../F.BCON.DATA/RELEASE/PKG1 IS NOT THE SAVE LOADED; INPUT ACTION=RELEASE AGAIN TO RELEASE IT\n"},
      {"PKG1/M/1,ACTION:1:1=RELEASE,REL.STAGE:1:1=REL.DICT",
       "PKG1/M/1\n  ACTION\n    1:1 RELEASE\n  REL.STAGE\n    1:1 REL.DICT\n"},
  };
  for (const auto& r : rows) EXPECT_EQ(nuvtool::fieldsText(r.reply, nullptr), r.printed) << r.reply;
}

}  // namespace
