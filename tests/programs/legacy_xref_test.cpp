// LEGACY.XREF run as the executable a user starts, in a seeded root.
#include <string>
#include <vector>

#include "mv/files.h"
#include "run_command.h"
#include "temp_root.h"
#include "test_helpers.h"

using testsupport::runTool;
using testsupport::TempRoot;

namespace {

// These are the exact selection prompts. Each is followed by a newline, and " \n" separates the
// two phases.
const std::string kCustomerLine =
    "Selecting all Customers with CUS.ID.IN.MIDAS not equal to blank ..... ";
const std::string kAccountLine =
    "Selecting all Accounts with ACC.ID.IN.MIDAS not equal to blank ..... ";

// Each test gets its own TempRoot. The tool is run against it as a separate process.
class LegacyXref : public ::testing::Test {
 protected:
  // Without the seeded demonstration customers and accounts.
  void SetUp() override {
    // Clearing both source files removes the seeded records, so the counts reflect only what each
    // test writes.
    ASSERT_TRUE(open("FBNK.CUSTOMER").clear().ok());
    ASSERT_TRUE(open("FBNK.ACCOUNT").clear().ok());
  }
  // The helper uses EXPECT rather than ASSERT because it returns a value. A failed open is
  // reported, and an unopened handle is returned.
  mv::File open(const std::string& name) {
    mv::File f;
    EXPECT_TRUE(mv::openFile(name, f).ok()) << name;
    return f;
  }
  // A customer's legacy key sits at value 1 of field 178, an account's at
  // value 1 of field 20.
  void customer(const std::string& file, const std::string& id, const std::string& legacy) {
    mv::Var rec("NAME " + id);
    rec.replace(178, 1, mv::Var(legacy));
    ASSERT_TRUE(open(file).write(mv::Var(id), rec).ok());
  }
  void account(const std::string& id, const std::string& legacy) {
    mv::Var rec("CUS");
    rec.replace(20, 1, mv::Var(legacy));
    ASSERT_TRUE(open("FBNK.ACCOUNT").write(mv::Var(id), rec).ok());
  }
  std::string xref(const std::string& file, const std::string& id) {
    mv::Var rec;
    return open(file).read(mv::Var(id), rec).ok() ? rec.str() : "<none>";
  }
  // The root's own environment is added after any variables the caller passes. The tool runs from
  // "/" with --account, so it must not depend on the working directory.
  testsupport::CommandResult run(std::vector<std::string> env = {}) {
    for (const auto& e : root_.env()) env.push_back(e);
    return runTool({"LEGACY.XREF", "--account", root_.root()}, "", "/", env);
  }

  TempRoot root_;
};

// Three of the four customers have a key: M-1, M-2 and M-1 again. Each key is written, so the
// count is 3. Customer 400, with an empty key, is not counted as skipped either. Only A1 of the
// two accounts has a key.
TEST_F(LegacyXref, BuildsBothCrossReferencesAndCountsWhatItWrote) {
  customer("FBNK.CUSTOMER", "100", "M-1");
  customer("FBNK.CUSTOMER", "200", "M-2");
  customer("FBNK.CUSTOMER", "300", "M-1");
  customer("FBNK.CUSTOMER", "400", "");
  account("A1", "AC-1");
  account("A2", "");
  // This entry exists before the run and is expected to survive, because the build file is not
  // cleared.
  ASSERT_TRUE(open("F.DM.BUILD.CUSTOMER").write(mv::Var("GONE"), mv::Var("9")).ok());

  const auto r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kCustomerLine + "\n \n" + kAccountLine +
                       "\nF.DM.BUILD.CUSTOMER: 3 written, 0 skipped"
                       "\nF.DM.BUILD.ACCOUNT: 1 written, 0 skipped\n");

  // A key met twice keeps the customer selected later.
  std::vector<std::string> order;
  // Both 100 and 300 carry M-1. The file's own select order decides which write comes last and
  // therefore wins.
  ASSERT_TRUE(open("FBNK.CUSTOMER").selectIds(order).ok());
  std::string later;
  for (const auto& id : order)
    if (id == "100" || id == "300") later = id;
  EXPECT_EQ(xref("F.DM.BUILD.CUSTOMER", "M-1"), later);
  EXPECT_EQ(xref("F.DM.BUILD.CUSTOMER", "M-2"), "200");
  EXPECT_EQ(xref("F.DM.BUILD.CUSTOMER", "GONE"), "9");  // never cleared
  // An empty key never becomes an entry.
  EXPECT_EQ(xref("F.DM.BUILD.CUSTOMER", ""), "<none>");
  EXPECT_EQ(xref("F.DM.BUILD.ACCOUNT", "AC-1"), "A1");
}

TEST_F(LegacyXref, NoCustomerSelectedStillBuildsTheAccounts) {
  account("A1", "AC-1");
  const auto r = run();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, kCustomerLine + "\n \n" + kAccountLine +
                       "\nF.DM.BUILD.CUSTOMER: 0 written, 0 skipped"
                       "\nF.DM.BUILD.ACCOUNT: 1 written, 0 skipped\n");
  EXPECT_EQ(xref("F.DM.BUILD.ACCOUNT", "AC-1"), "A1");
}

TEST_F(LegacyXref, ACompanyWithItsOwnMnemonicSelectsItsOwnCustomers) {
  customer("FBNK.CUSTOMER", "100", "M-BNK");
  customer("FBR2.CUSTOMER", "900", "M-BR2");
  // Company GB0010002 is expected to read FBR2.CUSTOMER instead of FBNK.CUSTOMER. Only customer
  // 900 is written, and M-BNK stays absent.
  const auto r = run({"NUV_COMPANY=GB0010002"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("F.DM.BUILD.CUSTOMER: 1 written, 0 skipped"), std::string::npos) << r.out;
  EXPECT_EQ(xref("F.DM.BUILD.CUSTOMER", "M-BR2"), "900");
  EXPECT_EQ(xref("F.DM.BUILD.CUSTOMER", "M-BNK"), "<none>");
}

TEST_F(LegacyXref, NeverRunsWithAnUncheckedLogin) {
  customer("FBNK.CUSTOMER", "100", "M-1");
  struct Case {
    std::vector<std::string> argv, env;
    int exitCode;
    std::string errHas;
  };
  // A wrong password and a user without command-shell access both exit with 1. An unknown argument
  // exits with 64, the usage code. In none of these cases is anything written to stdout.
  const Case cases[] = {
      {{"LEGACY.XREF", "--account", root_.root()}, {"NUV_PASSWORD=wrong"}, 1, "LEGACY.XREF: "},
      {{"LEGACY.XREF", "--account", root_.root(), "--user", "AUTHORISER"}, root_.env(), 1, "COMMAND.SHELL"},
      {{"LEGACY.XREF", "EXTRA"}, root_.env(), 64, "unknown argument EXTRA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.back());
    const auto r = runTool(c.argv, "", "/", c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The valid customer is in place, yet no refused run wrote its entry.
  EXPECT_EQ(xref("F.DM.BUILD.CUSTOMER", "M-1"), "<none>");
}

}  // namespace
