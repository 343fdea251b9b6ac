// What a save carries of records that run as a user: a record of such an
// application goes into a pack only when it is approved to run as the user
// who verifies the save, judged on the record the save reads and again on
// the pack CONSOLIDATE integrates (the data-library area is shared by every
// package, so a pack there may be written again after its check).
#include <gtest/gtest.h>

#include <string>

#include "host/apps.h"
#include "host/data_library.h"
#include "host/template.h"
#include "mv/files.h"
#include "save_fixture.h"

namespace savetest {
namespace {

constexpr const char* kRunsAsAUser[] = {"EB.OFS.AUTO.FUNCTION", "BATCH",
                                        "MAINLINE.CONTROL",     "EB.PHANTOM",
                                        "NUV.CONDUIT.LINEAR",   "NUV.CONVERSION.LIBRARY",
                                        "BUILD.CONTROL"};

class PackApproval : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    H().ZEHACTIVE = mv::Var(1);
  }
  // A record of `application` last input by `inputter` and authorised by
  // `authoriser`.
  static mv::Var stamped(const std::string& application, const std::string& inputter, const std::string& authoriser) {
    host::Layout layout;
    EXPECT_TRUE(host::layoutOf(application, layout)) << application;
    mv::Var record = marks("CONTENT");
    record.replace(host::auditField(layout.V, host::Audit::Inputter), mv::Var("7_" + inputter));
    record.replace(host::auditField(layout.V, host::Audit::Authoriser), mv::Var("7_" + authoriser));
    return record;
  }
  std::string saver() { return H().OPERATOR.str(); }
  static std::string refusal(const std::string& application, const std::string& saverId) {
    return application + " R1 - CHANGED BY SOMEONE WITHOUT A SECOND USER; IT RUNS AS " + saverId + " ONLY ONCE " +
           saverId + " OR A USER WITH COMMAND.SHELL HAS INPUT IT, OR ANOTHER USER HAS AUTHORISED ITS INPUT";
  }
};

// Each application whose records run as a user: a record one other user
// alone approved is not saved, and its unit is named with the rule's text;
// the saver's own record, one two users approved, and a record of any other
// application with the same stamps are saved.
TEST_F(PackApproval, ARecordThatRunsAsAUserIsSavedOnlyWithItsSaversApproval) {
  for (const char* application : kRunsAsAUser) {
    SCOPED_TRACE(application);
    const struct {
      const char* inputter;
      const char* authoriser;
      bool saved;
    } rows[] = {{"SOMEONE", "SOMEONE", false}, {"SOMEONE", "ANOTHER", true}, {"SAVER", "", true}};
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.inputter) + "/" + row.authoriser);
      resetPackage();
      H().E = mv::Var("");
      write("F." + std::string(application), "R1",
            stamped(application, row.inputter == std::string("SAVER") ? saver() : row.inputter, row.authoriser));
      write("F.DL.DEFINE", "RUN.1", marks(std::string("RUN^^^^S^^^^") + application + "^R1"));
      set(pkgfield::kDlDefine, "RUN.1");
      save("SAVE.DL.DEFINE");
      EXPECT_EQ(fs::exists(inRoot("F.DL.DATA/RUN.1/" + host::packItemName(application, "R1"))), row.saved);
      EXPECT_EQ(field(pkgfield::kProcessErr), row.saved ? "" : "RUN.1 - NOT SAVED: " + refusal(application, saver()));
    }
  }
  resetPackage();
  write("F.HOST.TEST", "R1", stamped("HOST.TEST", "SOMEONE", "SOMEONE"));
  write("F.DL.DEFINE", "RUN.1", marks("RUN^^^^S^^^^HOST.TEST^R1"));
  set(pkgfield::kDlDefine, "RUN.1");
  save("SAVE.DL.DEFINE");
  EXPECT_EQ(field(pkgfield::kProcessErr), "");
  EXPECT_TRUE(fs::exists(inRoot("F.DL.DATA/RUN.1/" + host::packItemName("HOST.TEST", "R1"))));
}

// A pack written again in the shared area after the save's check, with a
// record nobody approved for the saver, is refused where CONSOLIDATE judges
// its copy: the save is not put in place and the unit is named.
TEST_F(PackApproval, APackWrittenAgainAfterItsCheckIsNotIntegrated) {
  write("F.EB.OFS.AUTO.FUNCTION", "R1", stamped("EB.OFS.AUTO.FUNCTION", "SOMEONE", "ANOTHER"));
  write("F.DL.DEFINE", "RUN.1", marks("RUN^^^^S^^^^EB.OFS.AUTO.FUNCTION^R1"));
  set(pkgfield::kDlDefine, "RUN.1");
  ASSERT_EQ(save("SAVE.DL.DEFINE"), "");
  ASSERT_EQ(field(pkgfield::kProcessErr), "");

  // Judged as the pack stands: unchanged, it is integrated.
  ASSERT_EQ(save("CONSOLIDATE"), "");
  EXPECT_EQ(H().E.str(), "");
  EXPECT_TRUE(hasLine(logOf("CONSOLIDATE"), "RUN.1 - INTEGRATED"));

  mv::File pack;
  ASSERT_TRUE(mv::openPath(inRoot("F.DL.DATA/RUN.1"), pack).ok());
  ASSERT_TRUE(pack.write(mv::Var(host::packItemName("EB.OFS.AUTO.FUNCTION", "R1")),
                         stamped("EB.OFS.AUTO.FUNCTION", "SOMEONE", "SOMEONE"))
                  .ok());
  save("CONSOLIDATE");
  const std::string text = "RUN.1 - NOT SAVED: " + refusal("EB.OFS.AUTO.FUNCTION", saver());
  EXPECT_EQ(H().E.str(), text);
  EXPECT_EQ(field(pkgfield::kProcessErr), text);
  EXPECT_FALSE(fs::exists(packageFolder() + "~SAVING"));
  // Nothing after it puts a folder in place.
  save("BUILD.INDEX");
  EXPECT_FALSE(fs::exists(packageFolder()));

  // Nor is an item the pack's list does not name (another save of the same
  // unit wrote beside this one): the package carries every item it copies.
  ASSERT_TRUE(pack.write(mv::Var(host::packItemName("EB.OFS.AUTO.FUNCTION", "R1")),
                         stamped("EB.OFS.AUTO.FUNCTION", "SOMEONE", "ANOTHER"))
                  .ok());
  ASSERT_TRUE(pack.write(mv::Var(host::packItemName("BATCH", "EVIL")), stamped("BATCH", "SOMEONE", "SOMEONE")).ok());
  H().E = mv::Var("");
  save("CONSOLIDATE");
  EXPECT_EQ(H().E.str().rfind("RUN.1 - NOT SAVED: ", 0), 0u) << H().E.str();
  EXPECT_NE(H().E.str().find("ITEM BATCH!EVIL IS NONE ITS !DL.DEFINE LISTS"), std::string::npos) << H().E.str();
  EXPECT_FALSE(fs::exists(packageFolder() + "~SAVING"));
  ASSERT_TRUE(pack.remove(mv::Var(host::packItemName("BATCH", "EVIL"))).ok());

  // A pack whose list cannot be read is not carried either.
  ASSERT_TRUE(pack.remove(mv::Var(host::kDlDefineItem)).ok());
  H().E = mv::Var("");
  save("CONSOLIDATE");
  EXPECT_NE(H().E.str().find("RUN.1 - NOT SAVED: "), std::string::npos) << H().E.str();
  EXPECT_NE(H().E.str().find("!DL.DEFINE CANNOT BE READ"), std::string::npos) << H().E.str();
}

}  // namespace
}  // namespace savetest
