// BUILD.INDEX, the save audit entry and the installation document.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/xpath.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "buildcontrol/package_digest.h"
#include "mv/io.h"
#include "mv/unwind.h"
#include "routine_override.h"
#include "save_fixture.h"

namespace savetest {
namespace {

class Index : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    programFile("PKG.BP", {"A.PROG"});
    savedList("L1", "A.PROG");
    savedList("$L2", "A.PROG");
    ASSERT_EQ(save("CONSOLIDATE"), "");
  }
  // pkg gives a path under the root. index() reads the index item through the save path as seen
  // from the account, hence the "../".
  std::string pkg(const std::string& rel) const { return std::string("F.BCON.DATA/SAVE/") + kPackage + "/" + rel; }
  mv::Var index() { return read(std::string("../F.BCON.DATA/SAVE/") + kPackage, std::string("BCON_") + kPackage); }
};

TEST_F(Index, TheIndexHoldsThePackageAsItStoodAndTheHistoryGrowsNewestFirst) {
  // Value 8 of R_SPF_SYSTEM becomes the saved version, "R24" below.
  H().R_SPF_SYSTEM.replace(8, mv::Var("R24"));
  EXPECT_EQ(save("BUILD.INDEX"), "");
  // The index holds the record as it stood before BUILD.INDEX stamped it, so its saved date is
  // still empty.
  const mv::Var first = index();
  EXPECT_EQ(first.extract(pkgfield::kDesc).str(), "A PACKAGE");
  EXPECT_EQ(first.extract(pkgfield::kSavedDate).str(), "");
  const std::string stamp1 = H().R_NEW(pkgfield::kSavedDate).str();
  EXPECT_TRUE(stamp1.starts_with("AT ")) << stamp1;
  EXPECT_EQ(field(pkgfield::kSavedVersion), "R24");
  EXPECT_EQ(field(pkgfield::kSavedUser), H().OPERATOR.str());
  EXPECT_TRUE(hasLine(logOf("BUILD.INDEX"), std::string("BCON_") + kPackage + " - INDEX BUILT"));

  // On the second run the index captures the first stamp. The history then has two values, newest
  // first, so stamp1 moves to value 2.
  ASSERT_EQ(save("CONSOLIDATE"), "");
  EXPECT_EQ(save("BUILD.INDEX"), "");
  EXPECT_EQ(index().extract(pkgfield::kSavedDate).str(), stamp1);
  EXPECT_EQ(H().R_NEW(pkgfield::kSavedDate).dcount(std::string(1, mv::kValueMark)), 2);
  EXPECT_EQ(readable(H().R_NEW(pkgfield::kSavedDate).extract(1, 2)), stamp1);
}

// The digest cannot be written: the folder is not put in place, and the
// call answers the failure its log shows, though the error step logged it
// and the activity went on to the history.
class DigestUnwritable final : public mv::io::Calls {
 public:
  // Only creating a path that contains ".DIGEST" fails, with EIO; every other open goes to the
  // base Calls.
  int open(const char* path, int flags, mode_t mode) override {
    if ((flags & O_CREAT) && std::string_view(path).find(".DIGEST") != std::string_view::npos) {
      errno = EIO;
      return -1;
    }
    return Calls::open(path, flags, mode);
  }
};

TEST_F(Index, ADigestThatCannotBeWrittenIsTheCallsAnswer) {
  std::string answer;
  {
    // The seam is in force only inside this block, so the checks after it use the normal calls.
    DigestUnwritable seam;
    const mv::io::ScopedCalls inForce(seam);
    answer = save("BUILD.INDEX");
  }
  const std::string digest = std::string("BCON_") + kPackage + ".DIGEST";
  // rfind at position 0 is a prefix test. The answer starts with the digest message, followed by a
  // second "UNABLE TO WRITE " from the failed write; the rest is not pinned.
  EXPECT_EQ(answer.rfind("UNABLE TO WRITE " + digest + " - UNABLE TO WRITE ", 0), 0u) << answer;
  const std::vector<std::string> log = logOf("BUILD.INDEX");
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [&](const std::string& l) { return l.starts_with("** UNABLE TO WRITE " + digest + " - "); }));
  EXPECT_FALSE(fs::exists(packageFolder())) << "a folder without its digest is never the package folder";
  EXPECT_TRUE(field(pkgfield::kSavedDate).starts_with("AT ")) << "the history follows whatever became of the index";
}

// files and commands are parallel values, and only SL- commands name saved lists. Case 3 expects
// "$L2" before "L1" because items() sorts the names.
TEST_F(Index, SavedListsGoIntoOneFolderMadeAtTheFirstListLine) {
  struct Case {
    const char* files;
    const char* commands;
    std::vector<std::string> lists;  // {} = no folder
  } cases[] = {
      {"PKG.BP", "WITH @ID LIKE A...", {}},
      {"PKG.BP]PKG.BP", "WITH @ID LIKE A...]SL-L1", {"L1"}},
      {"PKG.BP]PKG.BP", "SL-L1]SL-$L2", {"$L2", "L1"}},
      // Sub-values are joined with nothing: "SL-" and "L1" make one name.
      {"PKG.BP", "SL-\\L1", {"L1"}},
  };
  for (const Case& c : cases) {
    // Running CONSOLIDATE again gives each case a fresh folder to index.
    ASSERT_EQ(save("CONSOLIDATE"), "");
    set(pkgfield::kProgramBp, c.files);
    set(pkgfield::kSelectCmd, c.commands);
    save("BUILD.INDEX");
    if (c.lists.empty()) EXPECT_FALSE(fs::exists(inRoot(pkg("SAVEDLISTS")))) << c.commands;
    else EXPECT_EQ(items(pkg("SAVEDLISTS")), c.lists) << c.commands;
  }
  // This is the log of the last case, whose one SL- line copied L1.
  EXPECT_TRUE(hasLine(logOf("BUILD.INDEX"),
                      std::string("COPY FROM &SAVEDLISTS& TO ../F.BCON.DATA/SAVE/") + kPackage + "/SAVEDLISTS L1"));
}

TEST_F(Index, TheDigestListsTheWholeFolder) {
  set(pkgfield::kProgramBp, "PKG.BP");
  set(pkgfield::kSelectCmd, "SL-L1");
  ASSERT_EQ(save("PROGRAM"), "");
  ASSERT_EQ(save("BUILD.INDEX"), "");
  const std::string folder = std::string("../F.BCON.DATA/SAVE/") + kPackage;
  // checkPackageDigest must accept the folder. Each file's line in the digest ends with two
  // spaces, its path relative to the folder, and a newline.
  EXPECT_EQ(pkgdigest::checkPackageDigest(folder, kPackage).kind, pkgdigest::DigestCheck::Ok);
  const std::string digest = testsupport::slurp(inRoot(pkg(std::string("BCON_") + kPackage + ".DIGEST")));
  for (const std::string& p : {std::string("BCON_") + kPackage, std::string("PKG.BP/A.PROG"), std::string("SAVEDLISTS/L1")})
    EXPECT_NE(digest.find("  " + p + "\n"), std::string::npos) << p;
}

// The index cannot be written into the "~SAVING" folder, and the failure is logged twice. The
// history stamp and PROD1's audit entry are still recorded.
TEST_F(Index, AnIndexThatCannotBeWrittenStillRecordsHistoryAndAudit) {
  // A folder in the index's place makes its write fail.
  fs::create_directories(inRoot(std::string("F.BCON.DATA/SAVE/") + kPackage + "~SAVING/BCON_" + kPackage));
  set(pkgfield::kProduct, "PROD1");
  EXPECT_EQ(save("BUILD.INDEX"), "UNABLE TO BUILD INDEX") << "logged, and still the call's answer";
  const auto log = logOf("BUILD.INDEX");
  EXPECT_EQ(std::count(log.begin(), log.end(), "** UNABLE TO BUILD INDEX **"), 2);
  EXPECT_NE(field(pkgfield::kSavedDate), "");
  EXPECT_TRUE(exists("F.BUILD.CONTROL.SAVE.AUDIT", "PROD1"));
  // On the main road the run ends at the failure.
  H().V_FUNCTION = mv::Var("V");
  set(pkgfield::kProduct, "PROD2");
  C().NUV_BCON_SAVE_ACTIVITY = mv::Var("BUILD.INDEX");
  // On V the failure unwinds before the audit, so PROD2 gets no entry.
  EXPECT_THROW(call("BUILD.CONTROL.SAVE"), mv::Unwind);
  EXPECT_FALSE(exists("F.BUILD.CONTROL.SAVE.AUDIT", "PROD2"));
}

TEST_F(Index, TheDocumentIsMadeOnlyForExactlyYes) {
  for (const char* flag : {"", "NO", "yes", "YES"}) {
    // The document routine is replaced by a no-op that only counts calls. The match is exact and
    // case-sensitive, so "yes" makes nothing.
    testsupport::RoutineOverride doc("BCON.GENERATE.DOC", [](mv::Var**, int) {}, 0);
    set(pkgfield::kGenInstallDoc, flag);
    save("CONSOLIDATE");
    save("BUILD.INDEX");
    EXPECT_EQ(doc.calls(), std::string(flag) == "YES" ? 1 : 0) << flag;
  }
}

TEST_F(Index, AuditEntriesPerProductAndPackage) {
  struct Step {
    const char* product;
    const char* package;
    const char* auditId;
    const char* packages;  // field 3 afterwards
    long runs;             // sub-values of this package's value of field 4
  } steps[] = {
      {"PROD", "PKG1", "PROD", "PKG1", 1},
      {"PROD", "PKG1", "PROD", "PKG1", 2},
      {"PROD", "PKG2", "PROD", "PKG1]PKG2", 1},
      {"", "PKG3", "PKG3", "PKG3", 1},
  };
  // The steps share one audit file. The audit id is the product, or the package when there is no
  // product. Field 3 lists packages, and fields 4 to 6 hold one sub-value per run at the package's
  // position: today, an eight-character value, and the operator.
  for (const Step& s : steps) {
    set(pkgfield::kProduct, s.product);
    H().ID_NEW = mv::Var(s.package);
    mv::Var op("SAVE");
    call("BCON.MAINTAIN.AUDIT", {&op});
    const mv::Var rec = read("F.BUILD.CONTROL.SAVE.AUDIT", s.auditId);
    EXPECT_EQ(readable(rec.extract(3)), s.packages) << s.package;
    long p = 0;
    ASSERT_TRUE(rec.locate(mv::Var(s.package), p, 3));
    EXPECT_EQ(rec.extract(4, p).dcount(std::string(1, mv::kSubValueMark)), s.runs) << s.package;
    EXPECT_EQ(rec.extract(4, p, s.runs), H().TODAY);
    EXPECT_EQ(rec.extract(6, p, s.runs), H().OPERATOR);
    EXPECT_EQ(rec.extract(5, p, s.runs).str().size(), 8u);
  }
  // A SAVE entry writes no release audit, and any other operation unwinds.
  EXPECT_FALSE(exists("F.BUILD.CONTROL.RELEASE.AUDIT", "PROD"));
  mv::Var other("X");
  EXPECT_THROW(call("BCON.MAINTAIN.AUDIT", {&other}), mv::Unwind);
}

// The document as a browser reads it: the texts found as text nodes.
std::vector<std::string> texts(const std::string& html, const char* xpath) {
  // Errors and warnings are suppressed and network access is off. The result is empty if parsing
  // fails; otherwise it holds the text content of each matching node, with every libxml object
  // freed.
  std::vector<std::string> out;
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "doc.html", "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc) return out;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  xmlXPathObjectPtr r = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), ctx);
  if (r && r->nodesetval)
    for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
      xmlChar* t = xmlNodeGetContent(r->nodesetval->nodeTab[i]);
      out.push_back(reinterpret_cast<const char*>(t));
      xmlFree(t);
    }
  xmlXPathFreeObject(r);
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
  return out;
}

class Document : public SaveTest {
 protected:
  std::string document() { return testsupport::slurp(inRoot(std::string("interfaces/bcon/doc/") + kPackage + ".html")); }
};

// The markup in the description must come out as literal text in the cell. No script or b element
// may appear.
TEST_F(Document, PackageTextsReachTheHtmlAsText) {
  set(pkgfield::kDesc, "<b>Bold</b> & <script>x()</script>");
  set(pkgfield::kProgramBp, "PKG.BP");
  set(pkgfield::kSelectCmd, "WITH @ID LIKE A...");
  call("BCON.GENERATE.DOC");
  const std::string html = document();
  EXPECT_EQ(texts(html, "//td/p"), (std::vector<std::string>{"<b>Bold</b> & <script>x()</script>"})) << html;
  EXPECT_TRUE(texts(html, "//script").empty());
  EXPECT_TRUE(texts(html, "//b").empty());
  EXPECT_EQ(texts(html, "//li").at(0), "PKG.BP: WITH @ID LIKE A...");
  // The intermediate XML and the stylesheet are shown on the terminal.
  EXPECT_NE(terminal_->transcript().find("<package>"), std::string::npos);
  EXPECT_NE(terminal_->transcript().find("xsl:stylesheet"), std::string::npos);
  // A second save replaces the document.
  set(pkgfield::kDesc, "SECOND");
  call("BCON.GENERATE.DOC");
  EXPECT_EQ(texts(document(), "//td/p"), (std::vector<std::string>{"SECOND"}));
}

TEST_F(Document, TheSiteExitMayAddToTheRecordWhenItExists) {
  // The site exit sets value 2 of field 1 in its first argument, which appears as a second
  // paragraph, so that argument is the record the document is built from.
  testsupport::RoutineOverride exit("BCON.ADD.ADDNL.INFO", [](mv::Var** args, int) {
    args[0]->replace(1, 2, mv::Var("ADDED BY THE SITE"));
  }, 1);
  call("BCON.GENERATE.DOC");
  EXPECT_EQ(texts(document(), "//td/p"), (std::vector<std::string>{"A PACKAGE", "ADDED BY THE SITE"}));
  EXPECT_EQ(exit.calls(), 1);
}

// Without the @READXML dictionary item the document is still written. Removing interfaces/bcon
// only prints messages on the terminal; neither call throws.
TEST_F(Document, WithoutTheRecordStylesheetOrTheFolderNothingStops) {
  mv::File dict;
  ASSERT_TRUE(mv::openDict("F.BUILD.CONTROL", dict).ok());
  ASSERT_TRUE(dict.remove(mv::Var("@READXML")).ok());
  call("BCON.GENERATE.DOC");
  EXPECT_TRUE(fs::exists(inRoot(std::string("interfaces/bcon/doc/") + kPackage + ".html")));
  fs::remove_all(inRoot("interfaces/bcon"));
  call("BCON.GENERATE.DOC");
  EXPECT_NE(terminal_->transcript().find("Unable to locate file!!"), std::string::npos);
  EXPECT_NE(terminal_->transcript().find("Unable to open!"), std::string::npos);
}

}  // namespace
}  // namespace savetest
