// BCON.DICT.RELEASE, the dictionary activities: the frame's tests, the exact
// requests of BUILD.NEW.DICT, the buffer and commit passes of REL.DICT with
// their field copy, names refused in a request, the locks the routine
// keeps, and one release committed by the host itself.
#include <algorithm>
#include <functional>

#include "dict_fixture.h"

using namespace dicttest;

namespace {

using Lines = std::vector<std::string>;

// Dictionary-release tests that build F.STANDARD.SELECTION records and package user fields side by
// side. The shape of each staged $NAU copy can then be checked field by field.
class DictRelease : public DictTest {
 protected:
  // A dictionary with four user fields U1..U4, each attribute field's
  // value n written "<field>.<n>".
  static Var fourUserFields() {
    // Field 1 holds the names the routine refuses as duplicates (MNEMONIC, SHORT.NAME). Field 35
    // is set to "3" so tests can check it is carried over unchanged into a staged copy.
    Var ss("");
    ss.replace(1, marks("MNEMONIC]SHORT.NAME"));
    for (long f = 15; f <= 27; ++f)
      for (long n = 1; n <= 4; ++n)
        ss.replace(f, n, Var(f == 15 ? "U" + std::to_string(n) : std::to_string(f) + "." + std::to_string(n)));
    ss.replace(35, Var("3"));
    return ss;
  }
  // Package user field `item` of `app` at value `pos`, attribute k (27-38)
  // written "P<k>", except those listed empty.
  void userField(long pos, const std::string& app, const std::string& item,
                 const std::vector<long>& empty = {}) {
    // Values at the same position across the package fields make up one user-field entry, so
    // several entries can share one package.
    H().R_NEW(pkgfield::kSsApplName).replace(1, pos, Var(app));
    H().R_NEW(pkgfield::kUsrFieldName).replace(1, pos, Var(item));
    for (long k = 27; k <= 38; ++k) {
      const bool blank = std::find(empty.begin(), empty.end(), k) != empty.end();
      // Attributes 27 to 38 are the ones copied into the dictionary. Listing one in empty checks
      // that blanks are copied too.
      H().R_NEW(k).replace(1, pos, Var(blank ? "" : "P" + std::to_string(k)));
    }
  }
};

TEST_F(DictRelease, BuildNewDictSendsTheExactRequestsInOrder) {
  set(pkgfield::kBuildNewDict, "CUSTOMER]ACCOUNT");
  // Each application gets a PGM.FILE request and then a STANDARD.SELECTION rebuild with
  // REBUILD.SYS.FLDS set, finishing one application before the next. Every request is preceded by
  // a time line.
  EXPECT_EQ(release("BUILD.NEW.DICT"),
            (Lines{"<time>", "PGM.FILE>CUSTOMER - AUTHORISATION SUCCESSFUL", "<time>",
                   "CUSTOMER - DICTIONARY REBUILT", "<time>", "PGM.FILE>ACCOUNT - AUTHORISATION SUCCESSFUL",
                   "<time>", "ACCOUNT - DICTIONARY REBUILT"}));
  EXPECT_EQ(requests, (Lines{"PGM.FILE,NUV/I/PROCESS,//,CUSTOMER,",
                             "STANDARD.SELECTION,NUV/I/PROCESS,//,CUSTOMER,REBUILD.SYS.FLDS:1:1=Y",
                             "PGM.FILE,NUV/I/PROCESS,//,ACCOUNT,",
                             "STANDARD.SELECTION,NUV/I/PROCESS,//,ACCOUNT,REBUILD.SYS.FLDS:1:1=Y"}));
}

// Each request answers for itself: a refused one is left undone naming its
// record and the host's reply, and the requests after it still go.
TEST_F(DictRelease, ARefusedRequestIsLeftUndoneAndTheNextStillGoes) {
  set(pkgfield::kBuildNewDict, "CUSTOMER");
  // Through the fixture's BCON.ANALYSE.OFS.MSG override, "ID/MSG/-1/NO PGM" has "-1" as its third
  // "/" part. Its fourth part, "NO PGM", becomes the reason after "REFUSED: ".
  reply = [](const std::string& r) {
    return r.rfind("PGM.FILE", 0) == 0 ? std::string("ID/MSG/-1/NO PGM") : std::string("ID/MSG/1,");
  };
  EXPECT_EQ(release("BUILD.NEW.DICT"),
            (Lines{"<time>", "PGM.FILE>CUSTOMER - REFUSED: NO PGM", "<time>", "CUSTOMER - DICTIONARY REBUILT"}));
  // Only the refused request is left undone; the rebuild that followed still went out and is not
  // listed.
  EXPECT_EQ(answered.undone, Lines{"PGM.FILE>CUSTOMER - REFUSED: NO PGM"});
}

// What the dictionary activities cannot do: each a line naming its record
// and why, left undone (the activity then is a refusal and is not listed).
TEST_F(DictRelease, WhatCannotBeDoneIsLeftUndoneNamingIt) {
  struct Case {
    const char* name;
    const char* activity;
    std::function<void()> arrange;
    std::string line;
  } cases[] = {
      {"rebuild refused", "BUILD.NEW.DICT",
       [this] {
         set(pkgfield::kBuildNewDict, "CUSTOMER");
         // Only the rebuild is refused; the PGM.FILE request before it succeeds.
         reply = [](const std::string& r) {
           return r.find("REBUILD.SYS.FLDS") != std::string::npos ? std::string("ID/MSG/-1/NO FIELD DEFINITIONS")
                                                                    : std::string("ID/MSG/1,");
         };
       },
       "CUSTOMER - DICTIONARY NOT REBUILT - REFUSED: NO FIELD DEFINITIONS"},
      {"commit refused", "REL.DICT",
       [this] {
         write("F.STANDARD.SELECTION", "APP1", fourUserFields());
         userField(1, "APP1", "NEW1");
         // Refusing every request makes the commit fail after the buffer pass has already staged
         // APP1.
         reply = [](const std::string&) { return std::string("ID/MSG/-1/NOT TODAY"); };
       },
       "APP1 - DICTIONARY NOT REBUILT - REFUSED: NOT TODAY; ITS COPY STAYS STAGED IN F.STANDARD.SELECTION$NAU"},
      {"OFS.SOURCE.ID missing", "REL.DICT",
       [this] {
         userField(1, "APP1", "NEW1");
         // An empty OFS source id is caught as a set-up error before any application is handled.
         C().NUV_BCON_OFSS_ID = Var("");
       },
       "OFS.SOURCE.ID - INPUT MISSING"},
      {"held in $NAU", "REL.DICT",
       [this] {
         write("F.STANDARD.SELECTION", "APP2", fourUserFields());
         // A copy already in $NAU counts as someone else's held change, so the item is not
         // processed.
         write("F.STANDARD.SELECTION$NAU", "APP2", fourUserFields());
         userField(1, "APP2", "NEW1");
       },
       "APP2 - RECORD EXISTS IN F.STANDARD.SELECTION$NAU. CANNOT PROCESS NEW1"},
      {"a user field named like a system field", "REL.DICT",
       [this] {
         write("F.STANDARD.SELECTION", "APP3", fourUserFields());
         // MNEMONIC is among field 1's names in APP3, so it counts as a duplicate.
         userField(1, "APP3", "MNEMONIC");
       },
       "MNEMONIC - IS A DUPLICATE IN APP3. NOT ADDED"},
      // Last: the root keeps the removal.
      {"STANDARD.SELECTION missing", "REL.DICT",
       [this] {
         // Removes the root STANDARD.SELECTION record itself. The change stays for the rest of the
         // loop, so this case has to come last.
         mv::File ss;
         ASSERT_TRUE(host::openHostFile("F.STANDARD.SELECTION", ss).ok());
         ASSERT_TRUE(ss.remove(Var("STANDARD.SELECTION")).ok());
         userField(1, "APP1", "NEW1");
       },
       "STANDARD.SELECTION - RECORD MISSING FROM F.STANDARD.SELECTION"},
  };
  // Each case starts with an empty package, a source id, the default accepting reply and no locks
  // left from the previous call. Records written to files by earlier cases do stay.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record("");
    C().NUV_BCON_OFSS_ID = Var("BCON");
    mv::releaseAllLocks();
    reply = [](const std::string&) { return std::string("ID/MSG/1,"); };
    c.arrange();
    const Lines lines = release(c.activity);
    // The refusal is both the only entry left undone and one of the lines written.
    EXPECT_EQ(answered.undone, Lines{c.line});
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end());
  }
}

// A commit refused leaves the copy staged; the next run stages it afresh
// rather than taking it for another user's held change.
TEST_F(DictRelease, ACopyLeftStagedByARefusedCommitIsStagedAfresh) {
  write("F.STANDARD.SELECTION", "APP1", fourUserFields());
  userField(1, "APP1", "NEW1");
  reply = [](const std::string&) { return std::string("ID/MSG/-1/NOT TODAY"); };
  release("REL.DICT");
  ASSERT_FALSE(answered.completed());
  // The failed commit leaves the copy in $NAU, marked IHLD in field 34.
  EXPECT_EQ(readable(read("F.STANDARD.SELECTION$NAU", "APP1").extract(34)), "IHLD");
  mv::releaseAllLocks();
  reply = [](const std::string&) { return std::string("ID/MSG/1,"); };
  requests.clear();
  // The second run stages APP1 again instead of reporting it held in $NAU. It sends a single
  // commit request, with no PGM.FILE request.
  EXPECT_EQ(release("REL.DICT"),
            (Lines{"NEW1 IN APP1 ADDED TO DICTIONARY BUFFER", "<time>", "APP1 - DICTIONARY REBUILT"}));
  EXPECT_TRUE(answered.completed());
  EXPECT_EQ(requests, Lines{"STANDARD.SELECTION,NUV/I/PROCESS,//,APP1,"});
}

TEST_F(DictRelease, BuildNewDictWithoutPgmFileVersionSendsNothingAndSaysWhy) {
  mv::File versions;
  ASSERT_TRUE(host::openHostFile("F.VERSION", versions).ok());
  // With the PGM.FILE,NUV version gone, BUILD.NEW.DICT stops before sending anything and reports
  // the missing version as undone.
  ASSERT_TRUE(versions.remove(Var("PGM.FILE,NUV")).ok());
  set(pkgfield::kBuildNewDict, "CUSTOMER");
  const std::string error = "PGM.FILE,NUV - VERSION MISSING FROM F.VERSION. NO DICTIONARY BUILT";
  EXPECT_EQ(release("BUILD.NEW.DICT"), Lines{error});
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(answered.undone, Lines{error});
}

TEST_F(DictRelease, NamesThatWouldAddTokensAreRefused) {
  set(pkgfield::kBuildNewDict, "X,SOME.FIELD:1:1=VAL]CUSTOMER");
  const std::string refused =
      "X,SOME.FIELD:1:1=VAL - NOT SENT: AN OFS ID CANNOT HOLD \",\" \"/\" \":\" \"=\" OR A MARK";
  Lines lines = release("BUILD.NEW.DICT");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], refused);
  EXPECT_EQ(requests.size(), 2u);  // CUSTOMER's two only

  requests.clear();
  // An application name containing "/" is refused the same way in REL.DICT, and its item is named
  // as not processed.
  userField(1, "A/B", "U9");
  EXPECT_EQ(release("REL.DICT"),
            Lines{"A/B - NOT SENT: AN OFS ID CANNOT HOLD \",\" \"/\" \":\" \"=\" OR A MARK. CANNOT PROCESS U9"});
  EXPECT_TRUE(requests.empty());
}

TEST_F(DictRelease, UserFieldIsReplacedInPlaceAndStagedHeld) {
  write("F.STANDARD.SELECTION", "APP1", fourUserFields());
  userField(1, "APP1", "U2", {31, 38});
  // U2 already exists as value 2 of APP1, so it is replaced in place rather than appended.
  EXPECT_EQ(release("REL.DICT"),
            (Lines{"U2 IN APP1 ADDED TO DICTIONARY BUFFER", "<time>", "APP1 - DICTIONARY REBUILT"}));
  EXPECT_EQ(requests, Lines{"STANDARD.SELECTION,NUV/I/PROCESS,//,APP1,"});

  const Var staged = read("F.STANDARD.SELECTION$NAU", "APP1");
  const Var before = fourUserFields();
  // Value 2 of 15-22 and 24-27 from the package (empty ones included), of 23
  // as it was; values 1, 3 and 4 untouched.
  const long copy[][2] = {{16, 27}, {17, 28}, {18, 29}, {19, 30}, {20, 31}, {21, 32},
                          {22, 33}, {24, 35}, {25, 36}, {26, 37}, {27, 38}};
  EXPECT_EQ(staged.extract(15).str(), before.extract(15).str());
  for (const auto& c : copy) {
    // Attributes 31 and 38 were left empty, so fields 20 and 27 get empty values.
    const std::string expected = c[1] == 31 || c[1] == 38 ? "" : "P" + std::to_string(c[1]);
    EXPECT_EQ(staged.extract(c[0], 2).str(), expected) << "field " << c[0];
    for (long n : {1, 3, 4}) EXPECT_EQ(staged.extract(c[0], n).str(), before.extract(c[0], n).str());
  }
  EXPECT_EQ(staged.extract(23).str(), before.extract(23).str());
  // Audit fields: 34 marks the copy held, 35 keeps the dictionary's "3", 36 is the inputter, and
  // 37 is the fixed clock's date and time.
  EXPECT_EQ(readable(staged.extract(34)), "IHLD");
  EXPECT_EQ(readable(staged.extract(35)), "3");
  EXPECT_EQ(readable(staged.extract(36)), "7_INPUTTER");
  EXPECT_EQ(readable(staged.extract(37)), "1103071405");
}

TEST_F(DictRelease, NofileApplicationWithoutDictionaryGetsANewOne) {
  // NOFILE.XX has no dictionary record, so a new one is staged. It has the name in field 15 and
  // attribute k+11 in field k, with nothing in 23 or 35.
  userField(1, "NOFILE.XX", "XX.F1");
  release("REL.DICT");
  Var expected("");
  expected.replace(15, Var("XX.F1"));
  for (long k : {16, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27})
    expected.replace(k, Var("P" + std::to_string(k + 11)));
  expected.replace(34, Var("IHLD"));
  expected.replace(36, Var("7_INPUTTER"));
  expected.replace(37, Var("1103071405"));
  EXPECT_EQ(readable(read("F.STANDARD.SELECTION$NAU", "NOFILE.XX")), readable(expected));
}

TEST_F(DictRelease, BufferPassAcceptsEachApplicationOnce) {
  write("F.STANDARD.SELECTION", "APP1", fourUserFields());
  write("F.STANDARD.SELECTION", "HELD", fourUserFields());
  write("F.STANDARD.SELECTION$NAU", "HELD", fourUserFields());
  userField(1, "APP1", "NEW1");
  userField(2, "HELD", "H1");
  userField(3, "APP1", "MNEMONIC");  // a system field of APP1
  userField(4, "HELD", "H2");
  userField(5, "GONE", "G1");
  userField(6, "HELD", "H3");
  // APP1 is staged and committed once, although two of its items come in. Every item of HELD and
  // GONE is reported separately, in package order.
  EXPECT_EQ(release("REL.DICT"),
            (Lines{"NEW1 IN APP1 ADDED TO DICTIONARY BUFFER",
                   "HELD - RECORD EXISTS IN F.STANDARD.SELECTION$NAU. CANNOT PROCESS H1",
                   "MNEMONIC - IS A DUPLICATE IN APP1. NOT ADDED",
                   "HELD - RECORD EXISTS IN F.STANDARD.SELECTION$NAU. CANNOT PROCESS H2",
                   "GONE - RECORD MISSING FROM F.STANDARD.SELECTION. CANNOT PROCESS G1",
                   "HELD - RECORD EXISTS IN F.STANDARD.SELECTION$NAU. CANNOT PROCESS H3", "<time>",
                   "APP1 - DICTIONARY REBUILT"}));
  EXPECT_EQ(requests, Lines{"STANDARD.SELECTION,NUV/I/PROCESS,//,APP1,"});
  const Var staged = read("F.STANDARD.SELECTION$NAU", "APP1");
  // NEW1 is appended as value 5 after U1..U4, and the duplicate MNEMONIC adds nothing.
  EXPECT_EQ(readable(staged.extract(15)), "U1]U2]U3]U4]NEW1");
}

TEST_F(DictRelease, DuplicateOnlyItemStillStagesWithOnlyTheAuditFieldsChanged) {
  write("F.STANDARD.SELECTION", "APP1", fourUserFields());
  // SHORT.NAME is one of field 1's names, so nothing is added.
  userField(1, "APP1", "SHORT.NAME");
  release("REL.DICT");
  Var expected = fourUserFields();
  expected.replace(34, Var("IHLD"));
  expected.replace(36, Var("7_INPUTTER"));
  expected.replace(37, Var("1103071405"));
  // The record is still staged and committed, but only audit fields 34, 36 and 37 differ from the
  // dictionary.
  EXPECT_EQ(readable(read("F.STANDARD.SELECTION$NAU", "APP1")), readable(expected));
  EXPECT_EQ(requests.size(), 1u);
}

TEST_F(DictRelease, SetUpTestsStopTheWork) {
  userField(1, "CUSTOMER", "XX.USR1");
  C().NUV_BCON_OFSS_ID = Var("");
  // Set-up errors are all reported together: first the source id, then the root record. No request
  // is made and nothing is staged.
  EXPECT_EQ(release("REL.DICT"), Lines{"OFS.SOURCE.ID - INPUT MISSING"});

  mv::File ss;
  ASSERT_TRUE(host::openHostFile("F.STANDARD.SELECTION", ss).ok());
  ASSERT_TRUE(ss.remove(Var("STANDARD.SELECTION")).ok());
  EXPECT_EQ(release("REL.DICT"), (Lines{"OFS.SOURCE.ID - INPUT MISSING",
                                        "STANDARD.SELECTION - RECORD MISSING FROM F.STANDARD.SELECTION"}));
  C().NUV_BCON_OFSS_ID = Var("BCON");
  EXPECT_EQ(release("REL.DICT"), Lines{"STANDARD.SELECTION - RECORD MISSING FROM F.STANDARD.SELECTION"});
  EXPECT_TRUE(requests.empty());
  EXPECT_FALSE(exists("F.STANDARD.SELECTION$NAU", "CUSTOMER"));
}

TEST_F(DictRelease, OtherActivitiesDoNothing) {
  userField(1, "CUSTOMER", "XX.USR1");
  // Any activity other than the dictionary ones returns no lines and sends no request.
  EXPECT_EQ(release("REL.GEN.TABLE"), Lines{});
  EXPECT_TRUE(requests.empty());
}

TEST_F(DictRelease, StagedRecordsStayLockedAfterTheCall) {
  write("F.STANDARD.SELECTION", "APP1", fourUserFields());
  userField(1, "APP1", "NEW1");
  // Even when the commit is refused, both the live record and its staged copy stay locked against
  // other processes.
  reply = [](const std::string&) { return std::string("ID/MSG/-1/REFUSED"); };
  release("REL.DICT");
  EXPECT_TRUE(lockedElsewhere("F.STANDARD.SELECTION", "APP1"));
  EXPECT_TRUE(lockedElsewhere("F.STANDARD.SELECTION$NAU", "APP1"));
  // CUSTOMER was never read, so it is not locked.
  EXPECT_FALSE(lockedElsewhere("F.STANDARD.SELECTION", "CUSTOMER"));
}

TEST_F(DictRelease, TheHostCommitsAReleasedUserField) {
  // The real OFS manager commits the staged copy. XX.USR1 follows the dictionary's existing user
  // field, and the $NAU copy is gone.
  realManager();
  userField(1, "CUSTOMER", "XX.USR1");
  EXPECT_EQ(release("REL.DICT"),
            (Lines{"XX.USR1 IN CUSTOMER ADDED TO DICTIONARY BUFFER", "<time>", "CUSTOMER - DICTIONARY REBUILT"}));
  const Var live = read("F.STANDARD.SELECTION", "CUSTOMER");
  EXPECT_EQ(readable(live.extract(15)), "CUS.ID.IN.MIDAS]XX.USR1");
  EXPECT_FALSE(exists("F.STANDARD.SELECTION$NAU", "CUSTOMER"));
}

}  // namespace
