// V.BCON.AUTO.UPDATE: an operator's open packages offered for the record
// being input, and the pair added to the chosen package's work set.
#include <gtest/gtest.h>

#include <string>

#include "package_fixture.h"

using packagetest::marks;
using packagetest::readable;
using mv::Var;
namespace pkgfield = nuv::package::pkgfield;

namespace {

class AutoUpdate : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    H().OPERATOR = Var("INPUTTER");
    H().APPLICATION = Var("CUSTOMER");
    H().ID_NEW = Var("100");
    H().V_FUNCTION = Var("I");
    write("F.BUILD.CONTROL.PRODUCT", "CORE", marks("CORE^^^^1]2^ACCOUNT]X\\CUSTOMER"));
    write("F.BUILD.CONTROL.PRODUCT", "OTHER", marks("OTHER^^^^1^ACCOUNT"));
    package("PKG_A", "OPEN", "CORE", "", "");
    package("PKG.B", "OPEN", "OTHER", "", "");
    openPackages("PKG_A]PKG.B");
  }
  void package(const std::string& id, const char* action, const char* product, const char* files,
               const char* records) {
    Var rec;
    rec.replace(pkgfield::kDesc, Var("P"));
    rec.replace(pkgfield::kAction, Var(action));
    rec.replace(pkgfield::kProduct, Var(product));
    rec.replace(pkgfield::kWsFileName, marks(files));
    rec.replace(pkgfield::kWsRecordName, marks(records));
    write("F.BUILD.CONTROL", id, rec);
  }
  void openPackages(const char* ids) { write("F.BUILD.CONTROL.USER.CONCAT", "INPUTTER", marks(std::string("^^^^^") + ids)); }
  std::string workSet(const char* id) {
    const Var rec = read("F.BUILD.CONTROL", id);
    return readable(rec.extract(pkgfield::kWsFileName)) + "|" + readable(rec.extract(pkgfield::kWsRecordName));
  }
  std::string hook(std::initializer_list<std::string> answers = {}) {
    for (const auto& a : answers) terminal_->answer(a);
    H().E = Var("");
    H().ETEXT = Var("");
    terminal_->clearTranscript();
    call("V.BCON.AUTO.UPDATE");
    EXPECT_EQ(terminal_->pendingAnswers(), 0u);
    return readable(H().E);
  }
  bool offered() { return terminal_->transcript().find("CHOOSE THE BUILD.CONTROL") != std::string::npos; }
};

TEST_F(AutoUpdate, ThePackagesOfTheProductAreOffered) {
  // Only PKG_A's product lists CUSTOMER: entry 1, then QUIT.
  EXPECT_EQ(hook({"1"}), "");
  EXPECT_TRUE(offered());
  EXPECT_NE(terminal_->transcript().find("QUIT"), std::string::npos);
  EXPECT_EQ(terminal_->transcript().find("PKG.B"), std::string::npos);
  EXPECT_EQ(workSet("PKG_A"), "CUSTOMER|100");
  // The same pair again adds nothing; another application's record with
  // the same id is another pair.
  EXPECT_EQ(hook({"1"}), "");
  EXPECT_EQ(workSet("PKG_A"), "CUSTOMER|100");
  write("F.BUILD.CONTROL.PRODUCT", "CORE", marks("CORE^^^^1^ACCOUNT]CUSTOMER"));
  H().APPLICATION = Var("ACCOUNT");
  EXPECT_EQ(hook({"1"}), "");
  EXPECT_EQ(workSet("PKG_A"), "CUSTOMER]ACCOUNT|100]100");
  // QUIT changes nothing.
  H().ID_NEW = Var("200");
  EXPECT_EQ(hook({"2"}), "");
  EXPECT_EQ(workSet("PKG_A"), "CUSTOMER]ACCOUNT|100]100");
}

// When only one of fields 44 and 45 holds values, the pair replaces both.
TEST_F(AutoUpdate, AHalfWorkSetIsReplaced) {
  package("PKG_A", "OPEN", "CORE", "ACCOUNT]ACCOUNT", "");
  EXPECT_EQ(hook({"1"}), "");
  EXPECT_EQ(workSet("PKG_A"), "CUSTOMER|100");
}

TEST_F(AutoUpdate, NothingIsOffered) {
  const struct {
    const char* name;
    const char* application;
    const char* function;
    const char* zehactive;
  } rows[] = {
      {"the package application itself", "BUILD.CONTROL", "I", ""},
      {"a display function", "CUSTOMER", "S", ""},
      {"a reversal", "CUSTOMER", "R", ""},
      {"nobody to answer", "CUSTOMER", "I", "1"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    H().APPLICATION = Var(r.application);
    H().V_FUNCTION = Var(r.function);
    H().ZEHACTIVE = Var(r.zehactive);
    EXPECT_EQ(hook(), "");
    EXPECT_FALSE(offered());
  }
  H().APPLICATION = Var("CUSTOMER");
  H().V_FUNCTION = Var("I");
  H().ZEHACTIVE = Var("");
  // A closing package anywhere in the list suppresses the whole offer.
  package("PKG.B", "CLOSE", "OTHER", "", "");
  EXPECT_EQ(hook(), "");
  EXPECT_FALSE(offered());
  // A listed package that is missing.
  openPackages("PKG_A]GONE");
  EXPECT_EQ(hook(), "RECORD GONE MISSING FROM FILE F.BUILD.CONTROL");
  EXPECT_EQ(workSet("PKG_A"), "|");
}

}  // namespace
