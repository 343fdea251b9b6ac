// BCON.ANALYSE.OFS.MSG: which replies of the OFS manager the release engine
// takes as refused, and the text it keeps for them.
#include <gtest/gtest.h>

#include "../../shared/toolkit_app_fixture.h"

namespace {

using mv::Var;

class OfsVerdict : public toolkittest::ConfigTest {
 protected:
  std::string verdict(const std::string& reply) {
    Var message(reply), text("STALE");
    call("BCON.ANALYSE.OFS.MSG", {&message, &text});
    EXPECT_EQ(message.str(), reply) << "the reply is not changed";
    return text.str();
  }
};

TEST_F(OfsVerdict, JudgesEachReplyShape) {
  const struct {
    const char* reply;
    const char* text;
  } rows[] = {
      {"T/M/1,NAME:1:1=X", ""},
      {"T/M/0/whatever", ""},
      {"T/M/-1/ERR,WITH,COMMAS", "ERR,WITH,COMMAS"},
      {"T/M/-1/ERR/MORE", "ERR"},
      {"T/M/-1.0/E", "E"},
      {"SECURITY VIOLATION/x/-1/y", "SECURITY VIOLATION - NOT ENOUGH RIGHTS"},
      {"SECURITY VIOLATION", "SECURITY VIOLATION - NOT ENOUGH RIGHTS"},
      {"security violation/x/1", ""},
      {"SECURITY VIOLATIO", ""},
      // A refusal without a text of its own is still a refusal: the whole
      // reply stands as its text.
      {"T/M/-1", "T/M/-1"},
      {"T/M/-1/", "T/M/-1/"},
      {"T/M/-1,NAME:1:1=X", "T/M/-1,NAME:1:1=X"},
      {"T/M/-10/E", ""},
      {"", ""},
      {"NOSLASH", ""},
      {"A/B", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(verdict(row.reply), row.text) << row.reply;
}

}  // namespace
