/*
 * Checks mv::XSLT through the xslt wrapper. Mode 1 turns a dynamic array into neutral XML of
 * record, f, v and s elements numbered by n, then applies the stylesheet if one is given. Mode 3
 * takes the source as XML text. A failure must set one of the kXsl status constants and leave the
 * result empty. No stylesheet or document may bring the content of a local file into the result.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "mv/xsl.h"

namespace {

using mv::Var;

struct Out {
  std::string result;
  int status;
};

Out xslt(const Var& source, const std::string& stylesheet, int mode) {
  // result starts as stale, so a failure that leaves it alone fails the empty-result checks;
  // status comes back as a Var read with toInt.
  Var result = "stale", status;
  mv::XSLT(result, source, Var(stylesheet), status, Var(mode));
  return {result.str(), static_cast<int>(status.toInt())};
}

// Wraps body in an XSLT 1.0 stylesheet whose output method defaults to text.
std::string stylesheet(const std::string& body, const std::string& method = "text") {
  return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
         "<xsl:output method=\"" + method + "\"/>" + body + "</xsl:stylesheet>";
}

// The declaration that mode 1 puts before the neutral XML when no stylesheet is given.
const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST(Xsl, ModeOneWithoutStylesheetGivesTheNeutralXml) {
  // Field marks separate f elements, value marks separate v and subvalue marks separate s, each
  // numbered from 1. The empty field 2 still gets an f, v and s, and &, < and " are escaped.
  Var record = mv::cat("A&B", mv::FM, "", mv::FM, "x<y", mv::VM, "1", mv::SM, "2\"3");
  Out out = xslt(record, "", 1);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.result, std::string(kDecl) +
                            "<record><f n=\"1\"><v n=\"1\"><s n=\"1\">A&amp;B</s></v></f>"
                            "<f n=\"2\"><v n=\"1\"><s n=\"1\"></s></v></f>"
                            "<f n=\"3\"><v n=\"1\"><s n=\"1\">x&lt;y</s></v>"
                            "<v n=\"2\"><s n=\"1\">1</s><s n=\"2\">2&quot;3</s></v></f>"
                            "</record>\n");
  // An empty record gives an empty record element, and a stylesheet of only blanks counts as none.
  EXPECT_EQ(xslt("", "  \n", 1).result, std::string(kDecl) + "<record></record>\n");
}

TEST(Xsl, ModeOneAppliesTheStylesheetToTheNeutralXml) {
  Var record = mv::cat("PKG1", mv::FM, "first", mv::VM, "second");
  // f[@n=1] picks PKG1 and f[@n=2]/v[@n=2]/s picks second, joined by the literal colon.
  Out out = xslt(record, stylesheet("<xsl:template match=\"/\">"
                                    "<xsl:value-of select=\"/record/f[@n=1]\"/>:"
                                    "<xsl:value-of select=\"/record/f[@n=2]/v[@n=2]/s\"/>"
                                    "</xsl:template>"),
                 1);
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.result, "PKG1:second");
}

TEST(Xsl, BytesThatAreNotUtf8AndControlCharactersSurvive) {
  // A text mark and a Latin-1 e-acute make the record Latin-1; a control
  // character has no XML form and is shown as its visible symbol.
  Var record = mv::cat("caf\xE9", mv::TM, "x\x01y\rz");
  Out raw = xslt(record, "", 1);
  EXPECT_EQ(raw.status, 0);
  EXPECT_NE(raw.result.find("encoding=\"ISO-8859-1\""), std::string::npos);
  // The text mark stays as its own byte after caf\xE9, and \x01 becomes the reference &#x2401;. \r
  // is written as &#13;, which an XML parser keeps where it would normalise a raw \r.
  EXPECT_NE(raw.result.find("caf\xE9\xFBx&#x2401;y&#13;z"), std::string::npos) << raw.result;
  Out out = xslt(record, "<xsl:stylesheet version=\"1.0\" "
                         "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                         "<xsl:output method=\"text\" encoding=\"ISO-8859-1\"/>"
                         "<xsl:template match=\"/\"><xsl:value-of select=\"//s\"/>"
                         "</xsl:template></xsl:stylesheet>",
                 1);
  EXPECT_EQ(out.status, 0);
  // With output encoding ISO-8859-1 the Latin-1 bytes come back unchanged, and so does the \r.
  EXPECT_EQ(out.result.substr(0, 5), "caf\xE9\xFB");
  EXPECT_NE(out.result.find("y\rz"), std::string::npos);
}

TEST(Xsl, ModeThreeTransformsXmlText) {
  Out out = xslt("<doc><title>Release &amp; notes</title></doc>",
                 stylesheet("<xsl:template match=\"/\"><html><body><h1>"
                            "<xsl:value-of select=\"doc/title\"/></h1></body></html>"
                            "</xsl:template>",
                            "html"),
                 3);
  EXPECT_EQ(out.status, 0);
  // HTML output escapes the & again in the heading.
  EXPECT_NE(out.result.find("<h1>Release &amp; notes</h1>"), std::string::npos) << out.result;
  Out same = xslt("<doc/>", "", 3);
  EXPECT_EQ(same.status, 0);
  // Mode 3 with no stylesheet returns the source text as it is.
  EXPECT_EQ(same.result, "<doc/>");
}

TEST(Xsl, FailuresGiveAStatusAndNoResult) {
  const std::string good = stylesheet("<xsl:template match=\"/\">ok</xsl:template>");
  struct Case { const char* what; Var source; std::string sheet; int mode; int status; };
  // Source and stylesheet parse errors give different codes, and a stylesheet that is XML but not
  // XSLT counts as a bad stylesheet. An XPath that cannot be parsed is also a stylesheet fault, a
  // terminating message is a failed transform, and mode 2 is a bad mode.
  const Case cases[] = {
      {"malformed XML", "<doc><open></doc>", good, 3, mv::kXslBadSource},
      {"malformed XML, no stylesheet", "<doc>", "", 3, mv::kXslBadSource},
      {"stylesheet not XML", "<doc/>", "<xsl:stylesheet", 3, mv::kXslBadStylesheet},
      {"not a stylesheet", "<doc/>", "<html/>", 3, mv::kXslBadStylesheet},
      {"bad XPath", "rec", stylesheet("<xsl:template match=\"/\"><xsl:value-of select=\"((\"/>"
                                      "</xsl:template>"), 1, mv::kXslBadStylesheet},
      {"terminating message", "rec",
       stylesheet("<xsl:template match=\"/\"><xsl:message terminate=\"yes\">stop</xsl:message>"
                  "</xsl:template>"), 1, mv::kXslTransformFailed},
      {"unknown mode", "rec", good, 2, mv::kXslBadMode},
  };
  for (const auto& c : cases) {
    Out out = xslt(c.source, c.sheet, c.mode);
    EXPECT_EQ(out.status, c.status) << c.what;
    // Every failure empties result, which began as stale.
    EXPECT_EQ(out.result, "") << c.what;
  }
}

// A stylesheet or document from data must not read local files.
TEST(Xsl, NothingIsReadFromFiles) {
  // mkdtemp fills in the XXXXXX in place, so dir must be a writable array.
  char dir[] = "/tmp/xsltest.XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string secret = std::string(dir) + "/secret.xml";
  { std::ofstream(secret) << "<s>TOPSECRET</s>"; }
  const std::string fetch =
      stylesheet("<xsl:template match=\"/\">[<xsl:value-of select=\"document('" + secret +
                 "')\"/>]</xsl:template>");
  // document() would pull the file's text into the result, so the check is that TOPSECRET never
  // appears.
  Out viaDocument = xslt("rec", fetch, 1);
  EXPECT_EQ(viaDocument.result.find("TOPSECRET"), std::string::npos) << viaDocument.result;

  // An external entity naming the file must not be expanded in a mode 3 source.
  const std::string entity = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e SYSTEM \"file://" +
                             secret + "\">]><d>&e;</d>";
  Out viaEntity = xslt(entity, stylesheet("<xsl:template match=\"/\">[<xsl:value-of "
                                          "select=\"d\"/>]</xsl:template>"),
                       3);
  EXPECT_EQ(viaEntity.result.find("TOPSECRET"), std::string::npos) << viaEntity.result;

  const std::string import =
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:import href=\"" + secret + "\"/></xsl:stylesheet>";
  // An import of a local path must fail the transform with a nonzero status.
  EXPECT_NE(xslt("rec", import, 1).status, 0);

  // The file is removed before its directory, and neither result is checked.
  std::remove(secret.c_str());
  rmdir(dir);
}

}  // namespace
