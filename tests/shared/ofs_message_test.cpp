// The OFS message syntax: headers, record-id escapes, value forms, the token
// reader and the reply pieces every reader of the toolkit uses.
#include "shared/ofs_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../runtime/marks_notation.h"

namespace {

namespace ofs = nuv::ofs;
using marks::show;

// The full form puts control and authoriser count after the action, each after a "/". The short
// form drops both. User and password come before the company, and the record id is followed by a
// closing comma. applicationPart joins the application and version with a comma.
TEST(OfsHeader, FullAndShortForms) {
  ofs::Header h;
  h.application = ofs::applicationPart("CUSTOMER", "");
  h.function = "I";
  h.action = "PROCESS";
  h.company = "GB0010001";
  h.recordId = "100";
  // Neither control value nor authoriser count: two slashes before the comma.
  EXPECT_EQ(ofs::writeHeader(h, ofs::HeaderForm::Full), "CUSTOMER/I/PROCESS//,//GB0010001,100,");
  EXPECT_EQ(ofs::writeHeader(h, ofs::HeaderForm::Short), "CUSTOMER/I/PROCESS,//GB0010001,100,");

  h.application = ofs::applicationPart("CUSTOMER", "NUV");
  h.control = "2";
  h.authCount = "0";
  h.user = "INPUTTER";
  h.password = "secret";
  EXPECT_EQ(ofs::writeHeader(h, ofs::HeaderForm::Full),
            "CUSTOMER,NUV/I/PROCESS/2/0,INPUTTER/secret/GB0010001,100,");
}

TEST(OfsHeader, RecordIdEscapes) {
  // A comma in the id becomes "?" in both modes, and a slash becomes "#" only with CommaAndSlash.
  EXPECT_EQ(ofs::escapeRecordId("A,B/C", ofs::IdEscape::Comma), "A?B/C");
  EXPECT_EQ(ofs::escapeRecordId("A,B/C", ofs::IdEscape::CommaAndSlash), "A?B#C");
  EXPECT_EQ(ofs::escapeRecordId("", ofs::IdEscape::CommaAndSlash), "");
}

// A value with a comma is Quoted and wrapped in double quotes, and a lone quote inside a value is
// Plain. In these cases, a value that starts with a quote or holds both a quote and a comma is
// Unwritable. For such a value, appendToken returns false and leaves the body as it was.
TEST(OfsToken, ValueForms) {
  struct Case { const char* value; ofs::ValueForm form; const char* token; };
  const Case cases[] = {
      {"PLAIN", ofs::ValueForm::Plain, "F:2:3=PLAIN,"},
      {"", ofs::ValueForm::Plain, "F:2:3=,"},
      {"A,B", ofs::ValueForm::Quoted, "F:2:3=\"A,B\","},
      {"SAY \"HI\"", ofs::ValueForm::Plain, "F:2:3=SAY \"HI\","},   // a quote alone travels as is
      {"A:B=C/D", ofs::ValueForm::Plain, "F:2:3=A:B=C/D,"},       // nothing else is escaped
      {"\"QUOTED", ofs::ValueForm::Unwritable, nullptr},         // the host would read a quote
      {"x\",FIELD.Y:1:1=Z", ofs::ValueForm::Unwritable, nullptr},  // would close the quotes early
      {"A,\"B", ofs::ValueForm::Unwritable, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ofs::valueForm(c.value), c.form) << c.value;
    // The body is preset with one token, so each case shows that appendToken appends after
    // existing text, ends its token with a comma, and adds nothing when it refuses.
    std::string body = "X:1:1=Y,";
    const bool written = ofs::appendToken(body, "F", 2, 3, c.value);
    EXPECT_EQ(written, c.token != nullptr) << c.value;
    EXPECT_EQ(body, std::string("X:1:1=Y,") + (c.token ? c.token : "")) << c.value;
  }
}

// Copies each token into owned strings so whole token lists can be compared with the defaulted ==.
struct Read {
  std::string name;
  long v, s;
  std::string value;
  bool operator==(const Read&) const = default;
};

// Collects the tokens in the order forEachToken hands them to the callback.
std::vector<Read> readAll(std::string_view text) {
  std::vector<Read> out;
  ofs::forEachToken(text, [&](const ofs::Token& t) {
    out.push_back({std::string(t.name), t.v, t.s, std::string(t.value)});
  });
  return out;
}

// Splits at every comma, even inside quotes, and skips empty pieces. A missing, zero, empty or
// non-numeric position becomes 1; for example, "A:3=X" reads as value 3, subvalue 1. A value stops
// at its second "=".
TEST(OfsToken, ReaderSplitsAtEveryComma) {
  struct Case { const char* text; std::vector<Read> tokens; };
  const Case cases[] = {
      {"", {}},
      {",,,", {}},  // empty pieces name nothing
      {"A:2:3=X", {{"A", 2, 3, "X"}}},
      {"A=X", {{"A", 1, 1, "X"}}},               // no numbers: 1,1
      {"A:3=X", {{"A", 3, 1, "X"}}},             // the value number alone
      {"A:0:0=X", {{"A", 1, 1, "X"}}},           // zero counts as 1
      {"A::=X", {{"A", 1, 1, "X"}}},             // so does empty
      {"A:B:-2=X", {{"A", 1, 1, "X"}}},          // and what is not a position
      {"A:1:1=X=Y", {{"A", 1, 1, "X"}}},         // a value with "=" is cut there
      {"A:1:1=", {{"A", 1, 1, ""}}},
      {"A", {{"A", 1, 1, ""}}},
      {"A:1:1=\"X,Y\",B=2",                       // quotes are not honoured
       {{"A", 1, 1, "\"X"}, {"Y\"", 1, 1, ""}, {"B", 1, 1, "2"}}},
      {"A=1,,B=2", {{"A", 1, 1, "1"}, {"B", 1, 1, "2"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(readAll(c.text), c.tokens) << c.text;
}

TEST(OfsToken, TrailingCommaChangesNothing) {
  // A trailing comma only adds an empty piece, and empty pieces are skipped.
  EXPECT_EQ(readAll("A:1:1=X,B:2:1=Y,"), readAll("A:1:1=X,B:2:1=Y"));
  EXPECT_EQ(readAll("REBUILD.SYS.FLDS:1:1=Y"), (std::vector<Read>{{"REBUILD.SYS.FLDS", 1, 1, "Y"}}));
}

// Values without a comma come back exactly as written; the ":" and "/" in "A:B/C" travel
// unescaped.
TEST(OfsToken, WrittenTokensReadBack) {
  std::string body;
  ASSERT_TRUE(ofs::appendToken(body, "NAME", 1, 1, "SMITH"));
  ASSERT_TRUE(ofs::appendToken(body, "STREET", 2, 1, "HIGH STREET 1"));
  ASSERT_TRUE(ofs::appendToken(body, "TEXT", 1, 4, "A:B/C"));
  EXPECT_EQ(readAll(body), (std::vector<Read>{{"NAME", 1, 1, "SMITH"},
                                              {"STREET", 2, 1, "HIGH STREET 1"},
                                              {"TEXT", 1, 4, "A:B/C"}}));
}

// Pieces are counted from 1, and a piece past the end is empty. Piece 4 runs to the end of the
// reply because no further "/" follows. replyTokens is the text after the first comma, or empty
// when the reply has no comma.
TEST(OfsReply, Pieces) {
  const std::string reply = "ID#1/MSG.7/-1/NO,FIELD:1:1=MISSING,REST";
  EXPECT_EQ(ofs::slashPiece(reply, 1), "ID#1");
  EXPECT_EQ(ofs::slashPiece(reply, 3), "-1");
  EXPECT_EQ(ofs::slashPiece(reply, 4), "NO,FIELD:1:1=MISSING,REST");
  EXPECT_EQ(ofs::slashPiece(reply, 5), "");
  EXPECT_EQ(ofs::commaPiece(reply, 2), "FIELD:1:1=MISSING");
  EXPECT_EQ(ofs::replyTokens("ID/M/1,A=1,B=2"), "A=1,B=2");
  EXPECT_EQ(ofs::replyTokens("NO COMMA"), "");
}

// A third slash piece of "-1", and also "-12", marks a rejection. In every rejected case here, the
// text is the second comma piece, which is empty when there is no comma. Security violations and
// hold overrides are recognised from the reply text and do not count as rejections.
TEST(OfsReply, Signals) {
  struct Case { const char* reply; bool security, hold, rejected; const char* text; };
  const Case cases[] = {
      {"100/M/1,NAME:1:1=X", false, false, false, ""},
      {"100/M/-1/NO,NAME:1:1=INPUT MISSING,", false, false, true, "NAME:1:1=INPUT MISSING"},
      {"100/M/-1/NO,RECORD LOCKED", false, false, true, "RECORD LOCKED"},
      {"100/M/-1,ERR TEXT,MORE", false, false, true, "ERR TEXT"},   // no fourth piece
      {"100/M/-1/,ERR TEXT", false, false, true, "ERR TEXT"},       // an empty fourth piece
      {"100/M/-1/0,ERR TEXT", false, false, true, "ERR TEXT"},      // "0" tests false too
      {"100/M/-1/x", false, false, true, ""},                        // nothing to take
      {"100/M/-12/x,A,B", false, false, true, "A"},                  // only "-1" is compared
      {"SECURITY VIOLATION DURING SIGN ON", true, false, false, ""},
      {"HOLD - OVERRIDE,F:1:1=X", false, true, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ofs::isSecurityViolation(c.reply), c.security) << c.reply;
    EXPECT_EQ(ofs::isHoldOverride(c.reply), c.hold) << c.reply;
    EXPECT_EQ(ofs::isRejected(c.reply), c.rejected) << c.reply;
    if (c.rejected) {
      EXPECT_EQ(ofs::rejectionText(c.reply), c.text) << c.reply;
    }
  }
}

TEST(OfsReply, OverrideValuesCarryMarks) {
  // "}" becomes a value mark and "{" a field mark, which show() writes as "]" and "^". Text
  // without either comes back unchanged.
  EXPECT_EQ(show(ofs::decodeOverride("KEY}P1}P2{TEXT")), "KEY]P1]P2^TEXT");
  EXPECT_EQ(show(ofs::decodeOverride("PLAIN")), "PLAIN");
}

}  // namespace
