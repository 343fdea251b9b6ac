// Reading requests and writing replies, as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ofs.h"

namespace {

using host::OfsRequest;
using host::parseOfsRequest;

// Flattens a request's tokens into one string so a single comparison checks all of them. Each
// token is written as name:v:s=[value], with "S|" before schedule tokens and brackets that make an
// empty value visible. For example, F3::4=NULL comes out as F3:1:4=[].
std::string tokensOf(const OfsRequest& r) {
  std::string out;
  for (const auto& t : r.tokens) {
    out += (t.schedule ? "S|" : "") + t.name + ":" + std::to_string(t.v) + ":" +
           std::to_string(t.s) + "=[" + t.value + "]";
  }
  return out;
}

TEST(OfsRequestTest, ReadsEveryPartOfAGoodRequest) {
  OfsRequest r;
  // After the application and version, the header holds function/action/zeh-control/auth-no and
  // then user/password/company. The record id and the field tokens follow, all separated by
  // commas.
  ASSERT_EQ(parseOfsRequest("BATCH,NUV/A/PROCESS/2/0,INPUTTER/se/cr/et/BNK,BNK#B1?X,"
                            "F1:2:3=a,F2=b,F3::4=NULL,F4:0:0=c",
                            r),
            "");
  EXPECT_EQ(r.application, "BATCH");
  EXPECT_EQ(r.version, "NUV");
  EXPECT_EQ(r.function, "A");
  EXPECT_EQ(r.action, "PROCESS");
  EXPECT_EQ(r.zehControl, "2");
  EXPECT_EQ(r.authNo, "0");
  EXPECT_EQ(r.user, "INPUTTER");
  EXPECT_EQ(r.password, "se/cr/et");  // the company follows the last "/"
  EXPECT_EQ(r.company, "BNK");
  EXPECT_EQ(r.id, "BNK#B1?X");
  EXPECT_EQ(r.recordId(), "BNK#B1,X");  // "#" is the version's business, "?" the manager's
  // Omitted positions default to 1 (F2 gives F2:1:1), and so does an empty one (F3::4 gives
  // F3:1:4). A zero is read as 1 (F4:0:0 gives F4:1:1), and a bare NULL value becomes empty.
  EXPECT_EQ(tokensOf(r), "F1:2:3=[a]F2:1:1=[b]F3:1:4=[]F4:1:1=[c]");
}

// Each row: request, expected tokens (or the error when `error` is set).
struct Row {
  const char* request;
  const char* expected;
  // Defaults to false, so success rows need only the request and the expected tokens.
  bool error = false;
};

TEST(OfsRequestTest, Table) {
  const std::vector<Row> rows = {
      // short and full headers, empty parts
      {"APP/I/PROCESS,//,ID,", ""},
      {"APP/I/PROCESS//,//,ID,", ""},
      {"APP/S/VALIDATE", ""},
      {"APP/I/PROCESS,,,A=1,", "A:1:1=[1]"},
      // quoting: only a value that begins with a quote and closes with `",`
      // or a final quote
      {"APP/I/PROCESS,,ID,A=\"x,y\",B=2", "A:1:1=[x,y]B:1:1=[2]"},
      {"APP/I/PROCESS,,ID,A=\"x,y\"", "A:1:1=[x,y]"},
      {"APP/I/PROCESS,,ID,A=\"\",B=1", "A:1:1=[]B:1:1=[1]"},
      {"APP/I/PROCESS,,ID,A=\"NULL\",B=NULL", "A:1:1=[NULL]B:1:1=[]"},
      {"APP/I/PROCESS,,ID,A=\"open,B=1", "A:1:1=[\"open]B:1:1=[1]"},  // no closing: not quoted
      {"APP/I/PROCESS,,ID,A=x\"y,z\",B=1", "INVALID TOKEN z\" (NO =)", true},
      {"APP/I/PROCESS,,ID,A=\"", "A:1:1=[\"]"},
      {"APP/I/PROCESS,,ID,A=x=y:z", "A:1:1=[x=y:z]"},
      // LD bodies carry "//" between loan and schedule tokens
      {"LD.LOANS.AND.DEPOSITS/I/PROCESS,,LD1,A=1,//B=2,", "A:1:1=[1]S|B:1:1=[2]"},
      {"LD.LOANS.AND.DEPOSITS/I/PROCESS,,LD1,A=1,//,B=2", "A:1:1=[1]S|B:1:1=[2]"},
      {"LD.LOANS.AND.DEPOSITS/I/PROCESS,,LD1,A=1,//", "A:1:1=[1]"},
      {"LD.LOANS.AND.DEPOSITS/I/PROCESS,,LD1,A=1,//B=2,//C=3", "SCHEDULE PART GIVEN TWICE", true},
      {"APP/I/PROCESS,,ID,A=1,//B=2", "A SCHEDULE PART IS ONLY ALLOWED FOR LD.LOANS.AND.DEPOSITS",
       true},
      // malformed requests
      {"", "HEADER MISSING", true},
      {"A:1:1=X,B:1:1=Y,", "HEADER MISSING", true},
      {"A:1:1=X/Y/Z,B=1", "HEADER MISSING", true},
      {"APP/I", "HEADER MISSING", true},
      {"APP/B/PROCESS,,ID,", "FUNCTION B NOT ALLOWED", true},
      {"APP/IA/PROCESS,,ID,", "FUNCTION IA NOT ALLOWED", true},
      {"APP//PROCESS,,ID,", "FUNCTION MISSING", true},
      {"APP/I/,,ID,", "ACTION MISSING", true},
      {"APP/I/DELETE,,ID,", "ACTION DELETE NOT ALLOWED", true},
      {"APP/I/PROCESS/5/,,ID,", "5 - INVALID ZEH.CONTROL", true},
      {"APP/I/PROCESS//3,,ID,", "3 - INVALID AUTH.NO", true},
      {"APP/I/PROCESS/1/1/1,,ID,", "INVALID HEADER PROCESS/1/1/1", true},
      {"APP,/I/PROCESS,,ID,", "VERSION NAME MISSING AFTER THE COMMA", true},
      {"A PP/I/PROCESS,,ID,", "INVALID APPLICATION NAME A PP", true},
      {"APP/I/PROCESS,,ID,A=1,,B=2", "EMPTY TOKEN", true},
      {"APP/I/PROCESS,,ID,,", "EMPTY TOKEN", true},
      {"APP/I/PROCESS,,ID,JUNK,", "INVALID TOKEN JUNK (NO =)", true},
      {"APP/I/PROCESS,,ID,=1", "FIELD NAME MISSING", true},
      {"APP/I/PROCESS,,ID,A:x=1", "INVALID POSITION IN TOKEN A:x", true},
      {"APP/I/PROCESS,,ID,A:-1=1", "INVALID POSITION IN TOKEN A:-1", true},
      {"APP/I/PROCESS,,ID,A:1:1:1=1", "INVALID POSITION IN TOKEN A:1:1:1", true},
      {"APP/I/PROCESS,,ID,A:100000=1", "INVALID POSITION IN TOKEN A:100000", true},
      {"APP/S/PROCESS,,ID,A=1", "FUNCTION S TAKES NO FIELDS", true},
      {"APP/I/PROCESS,,ID,A=\xFE", "INVALID CHARACTER IN REQUEST", true},
  };
  // Each row parses into a fresh request, so tokens from an earlier row cannot leak into the
  // comparison, and SCOPED_TRACE names the request in any failure.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    OfsRequest r;
    const std::string e = parseOfsRequest(row.request, r);
    if (row.error) {
      EXPECT_EQ(e, row.expected);
    } else {
      EXPECT_EQ(e, "");
      EXPECT_EQ(tokensOf(r), row.expected);
    }
  }
}

TEST(OfsRequestTest, NulBytesAndHugeRequestsAreRefusedWithoutHarm) {
  OfsRequest r;
  // The length 24 is given because a string built from the literal alone would stop at the NUL
  // byte and never hand it to the parser.
  EXPECT_EQ(parseOfsRequest(std::string("APP/I/PROCESS,,ID,A=x\0y,", 24), r),
            "INVALID CHARACTER IN REQUEST");
  // With no header at all, the header check answers before any token is read; with a valid header,
  // the first of the empty tokens is reported.
  EXPECT_EQ(parseOfsRequest(std::string(1 << 20, ','), r), "HEADER MISSING");
  EXPECT_EQ(parseOfsRequest("APP/I/PROCESS,,ID," + std::string(1 << 20, ','), r), "EMPTY TOKEN");
  EXPECT_EQ(r.id, "ID");  // the rejection still names the record
}

TEST(OfsReplyTest, IdsAreEscapedAndTextsCleaned) {
  // Ids escape "/" as "#" and "," as "?". Error texts turn "," into ";" and "/" into "-", a blank
  // text becomes REQUEST REFUSED, a bare number such as 0.0 gains an ERROR prefix, a line break
  // becomes a space and the trailing byte is dropped.
  EXPECT_EQ(host::escapeOfsId("BNK/B1,X"), "BNK#B1?X");
  EXPECT_EQ(host::cleanErrorText("VERSION APP,NAME MISSING"), "VERSION APP;NAME MISSING");
  EXPECT_EQ(host::cleanErrorText("A/B"), "A-B");
  EXPECT_EQ(host::cleanErrorText(""), "REQUEST REFUSED");
  EXPECT_EQ(host::cleanErrorText("  "), "REQUEST REFUSED");
  EXPECT_EQ(host::cleanErrorText("0.0"), "ERROR 0.0");
  EXPECT_EQ(host::cleanErrorText("LINE\nTWO\xFD"), "LINE TWO");
  // A value holding a comma or a quote is wrapped in quotes as it stands, with inner quotes left
  // untouched; a plain value is left alone.
  EXPECT_EQ(host::quoteOfsValue("a,b"), "\"a,b\"");
  EXPECT_EQ(host::quoteOfsValue("\"q\""), "\"\"q\"\"");
  EXPECT_EQ(host::quoteOfsValue("plain"), "plain");
}

TEST(OfsReplyTest, ReplyForms) {
  // A rejection reads id/message/-1/NO followed by one comma-separated part per error: a named
  // error as name:v:s=text, an unnamed one as its text alone. Names and texts are cleaned like
  // error texts, a zero position is written as 1, and an empty list gives REQUEST REFUSED.
  EXPECT_EQ(host::ofsRejection("BNK/B1", "M1", {{"", 1, 1, "VERSION APP,NAME MISSING"}}),
            "BNK#B1/M1/-1/NO,VERSION APP;NAME MISSING");
  EXPECT_EQ(host::ofsRejection("X", "M1", {{"F/1", 2, 0, "BAD, VERY"}, {"", 1, 1, "0"}}),
            "X/M1/-1/NO,F-1:2:1=BAD; VERY,ERROR 0");
  EXPECT_EQ(host::ofsRejection("X", "M1", {}), "X/M1/-1/NO,REQUEST REFUSED");
  // A success reads id/message/1 followed by the tokens joined by commas, each value quoted as
  // quoteOfsValue does. A slash in a value is kept, and with no tokens the reply ends in its
  // comma.
  EXPECT_EQ(host::ofsSuccess("A,B", "M2", {{"F", 1, 2, "x,y"}, {"G", 3, 1, "z/w"}}),
            "A?B/M2/1,F:1:2=\"x,y\",G:3:1=z/w");
  EXPECT_EQ(host::ofsSuccess("A", "M2", {}), "A/M2/1,");
}

// What the host writes, the host reads back: a success reply's tokens read
// as a request body give the same values.
TEST(OfsReplyTest, ReplyTokensReadBackAsRequestTokens) {
  // The values cover a comma, a leading quote, an equals sign and an empty value, each a case the
  // reader's quoting rules must undo.
  const std::vector<host::OfsToken> tokens = {
      {"A", 1, 1, "x,y"}, {"B", 2, 1, "\"quoted\""}, {"C", 1, 3, "a=b"}, {"D", 1, 1, ""}};
  const std::string reply = host::ofsSuccess("ID", "M", tokens);
  OfsRequest r;
  // The id here holds no comma, so the reply's first comma ends its id/message/1 head and the rest
  // becomes the request body.
  ASSERT_EQ(parseOfsRequest("APP/I/PROCESS,,ID," + reply.substr(reply.find(',') + 1), r), "");
  ASSERT_EQ(r.tokens.size(), tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(r.tokens[i].value, tokens[i].value);
}

}  // namespace
