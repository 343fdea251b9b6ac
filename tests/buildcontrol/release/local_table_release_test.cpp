// REL.LOCAL.TABLE inside BCON.DICT.RELEASE: the association merge, records
// that do not change, a missing table stopping the buffering, the staged
// record of a new application, the held-table hook, and the locks kept.
#include "dict_fixture.h"
#include "restored_pack.h"

using namespace dicttest;

namespace {

using Lines = std::vector<std::string>;

// Fixture over DictTest. Live tables XX.LT1 to XX.LT3 exist, so XX.LT8 and XX.LT9 do not exist
// live unless a test puts them there.
class LocalTableRelease : public DictTest {
 protected:
  void SetUp() override {
    DictTest::SetUp();
    for (const char* t : {"XX.LT1", "XX.LT2", "XX.LT3"}) write("F.LOCAL.TABLE", t, Var("SHORT"));
  }
  // One package value of field 22 with its tables and associations
  // (sub-values written "\").
  void entry(long pos, const std::string& id, const std::string& tables, const std::string& assocs) {
    // Value pos of the three parallel package fields: the application id, its tables and their
    // associations, kept position by position.
    H().R_NEW(pkgfield::kLocRefTable).replace(1, pos, Var(id));
    H().R_NEW(pkgfield::kLocalTable).replace(1, pos, marks(tables));
    H().R_NEW(pkgfield::kTableAssoc).replace(1, pos, marks(assocs));
  }
  // A LOCAL.REF.TABLE record: tables in field 1, associations in field 2, both "]"-separated and
  // matched by position.
  static Var lrt(const std::string& tables, const std::string& assocs) {
    Var r("");
    r.replace(1, marks(tables));
    r.replace(2, marks(assocs));
    return r;
  }
  // The staged record's tables and associations, joined by "|" so one string can be compared.
  std::string staged(const std::string& id) {
    const Var r = read("F.LOCAL.REF.TABLE$NAU", id);
    return readable(r.extract(1)) + "|" + readable(r.extract(2));
  }
};

// Merge rules: an empty live association takes the package's, an empty package association keeps
// the live one, and when both are set the package's wins. For example, live "XX<" with package
// "XX-" gives "XX-". XX.LT3 is added with its empty association.
TEST_F(LocalTableRelease, AssociationsMergeByTheirRule) {
  struct Case {
    const char* listed;   // assoc of XX.LT1 in the live record
    const char* package;  // the package's assoc for it
    const char* result;
  } cases[] = {{"", "XX.", ""}, {"XX.", "", "XX."}, {"XX<", "XX-", "XX-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listed) + " + " + c.package);
    write("F.LOCAL.REF.TABLE", "APP1", lrt("XX.LT1]XX.LT2", std::string(c.listed) + "]XX>"));
    // Clears the log left by the previous case.
    record("");
    entry(1, "APP1", "XX.LT1\\XX.LT3", std::string(c.package) + "\\");
    release("REL.LOCAL.TABLE");
    EXPECT_EQ(staged("APP1"), "XX.LT1]XX.LT2]XX.LT3|" + std::string(c.result) + "]XX>]");
    // The staged record is removed after each case, because a record already in $NAU makes the
    // next run refuse APP1 (see HeldRecordsAreReported).
    mv::File nau;
    ASSERT_TRUE(host::openHostFile("F.LOCAL.REF.TABLE$NAU", nau).ok());
    ASSERT_TRUE(nau.remove(Var("APP1")).ok());
  }
}

TEST_F(LocalTableRelease, TableNamedTwiceInOneValueIsMergedOnce) {
  // XX.LT1 appears once in the result, with the second value's association "XX-".
  entry(1, "APP1", "XX.LT1\\XX.LT1", "XX<\\XX-");
  release("REL.LOCAL.TABLE");
  EXPECT_EQ(staged("APP1"), "XX.LT1|XX-");
}

TEST_F(LocalTableRelease, SameIdTwiceIsOneRecordAndOneRequest) {
  entry(1, "APP1", "XX.LT1", "XX.");
  entry(2, "APP1", "XX.LT2", "");
  // Both values of APP1 give one log line.
  EXPECT_EQ(release("REL.LOCAL.TABLE"), (Lines{"<time>", "APP1 - LOCAL.REF UPDATED"}));
  EXPECT_EQ(requests, Lines{"LOCAL.REF.TABLE,NUV/I/PROCESS,//,APP1,"});
  // Tables from both values; their associations are "XX." and "".
  EXPECT_EQ(staged("APP1"), "XX.LT1]XX.LT2|XX.]");
}

TEST_F(LocalTableRelease, NewApplicationIsStagedHeldWithItsAuditFields) {
  entry(1, "APP1", "XX.LT1\\XX.LT2", "XX<\\XX>");
  release("REL.LOCAL.TABLE");
  // Tables, associations, status IHLD, an empty field, the inputter, and the session's date-time
  // stamp.
  EXPECT_EQ(readable(read("F.LOCAL.REF.TABLE$NAU", "APP1")),
            "XX.LT1]XX.LT2^XX<]XX>^IHLD^^7_INPUTTER^1103071405");
  EXPECT_EQ(requests.size(), 1u);
}

TEST_F(LocalTableRelease, UnchangedRecordsAreNeitherWrittenNorSent) {
  write("F.LOCAL.REF.TABLE", "APP1", lrt("XX.LT1]XX.LT2", "XX.]"));
  // The same tables in another order, with matching associations (XX.LT2 empty, XX.LT1 "XX."),
  // count as no change.
  entry(1, "APP1", "XX.LT2\\XX.LT1", "\\XX.");
  entry(2, "APP2", "", "");  // no tables and no live record: both sides empty
  EXPECT_EQ(release("REL.LOCAL.TABLE"),
            (Lines{"APP1 - NO CHANGE TO LOCAL REFs", "APP2 - NO CHANGE TO LOCAL REFs"}));
  EXPECT_TRUE(requests.empty());
  EXPECT_FALSE(exists("F.LOCAL.REF.TABLE$NAU", "APP1"));
  // The unchanged record keeps the locks it was read with.
  EXPECT_TRUE(lockedElsewhere("F.LOCAL.REF.TABLE", "APP1"));
  // The $NAU lock is still held as well.
  EXPECT_TRUE(lockedElsewhere("F.LOCAL.REF.TABLE$NAU", "APP1"));
}

TEST_F(LocalTableRelease, MissingTableStopsThisAndEveryLaterId) {
  entry(1, "APP0", "XX.LT3", "");
  entry(2, "APP1", "XX.LT1\\XX.LT9", "\\");
  entry(3, "APP2", "XX.LT2", "");
  // APP1 is refused for XX.LT9, and APP2 after it is skipped. APP0, before it, is still updated;
  // its line follows the time.
  EXPECT_EQ(release("REL.LOCAL.TABLE"),
            (Lines{"XX.LT9 - LOCAL.TABLE DOES NOT EXIST",
                   "APP2 - NOT PROCESSED: A LOCAL.TABLE BEFORE IT DOES NOT EXIST", "<time>",
                   "APP0 - LOCAL.REF UPDATED"}));
  // The same two refusals are handed back as undone.
  EXPECT_EQ(answered.undone, (Lines{"XX.LT9 - LOCAL.TABLE DOES NOT EXIST",
                                    "APP2 - NOT PROCESSED: A LOCAL.TABLE BEFORE IT DOES NOT EXIST"}));
  EXPECT_EQ(requests, Lines{"LOCAL.REF.TABLE,NUV/I/PROCESS,//,APP0,"});
  EXPECT_FALSE(exists("F.LOCAL.REF.TABLE$NAU", "APP1"));
  EXPECT_FALSE(exists("F.LOCAL.REF.TABLE$NAU", "APP2"));
  // Later ids were still read with their lock.
  EXPECT_TRUE(lockedElsewhere("F.LOCAL.REF.TABLE", "APP2"));
}

// A record already held in $NAU blocks its application.
TEST_F(LocalTableRelease, HeldRecordsAreReported) {
  write("F.LOCAL.REF.TABLE$NAU", "APP1", lrt("XX.LT1", ""));
  // XX.LT8 exists only in $NAU, so it is reported both as held and as missing live.
  write("F.LOCAL.TABLE$NAU", "XX.LT8", Var("SHORT"));
  entry(1, "APP1", "XX.LT1", "");
  entry(2, "APP2", "XX.LT8", "");
  EXPECT_EQ(release("REL.LOCAL.TABLE"),
            (Lines{"APP1 - RECORD EXISTS IN F.LOCAL.REF.TABLE$NAU. CANNOT PROCESS",
                   "XX.LT8 - LOCAL.TABLE EXISTS IN F.LOCAL.TABLE$NAU", "XX.LT8 - LOCAL.TABLE DOES NOT EXIST"}));
  EXPECT_TRUE(requests.empty());
}

// With the real manager, a held table named in the listing is authorised first, and the
// application's record then reaches the live file.
TEST_F(LocalTableRelease, HeldTableTheListingPassListedIsAuthorisedFirst) {
  realManager();
  versionsAsTheyStand();
  Var version("");
  version.replace(3, Var("0"));
  write("F.VERSION", "LOCAL.TABLE,NUV", version);
  Var held("SHORT");
  held.replace(2, Var("NEW LOCAL FIELD"));
  held.replace(3, Var("INAU"));
  restoredpack::useUnit();
  restoredpack::restored("F.LOCAL.TABLE$NAU", "XX.LT9", held);
  // The listing names LOCAL.TABLE>XX.LT9, so that held table is the one authorised.
  C().NUV_BCON_DL_FILES_LIST_FOR_LT = marks("VERSION>V1^LOCAL.TABLE>XX.LT9");
  C().NUV_BCON_FUNCTIONALITY = Var("OLD");
  C().NUV_BCON_IF_LIVE_EXISTS = Var("");
  entry(1, "CUSTOMER", "XX.LT9", "XX.");
  const Lines lines = release("REL.LOCAL.TABLE");
  EXPECT_EQ(lines, (Lines{"XX.LT9 - LOCAL.TABLE EXISTS IN F.LOCAL.TABLE$NAU",
                          "GB0010001 - LOCAL.TABLE>XX.LT9 - AUTHORISATION SUCCESSFUL", "<time>",
                          "CUSTOMER - LOCAL.REF UPDATED"}));
  EXPECT_TRUE(exists("F.LOCAL.TABLE", "XX.LT9"));
  EXPECT_FALSE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
  // The authorised list holds exactly that table, and no error text is left.
  EXPECT_EQ(readable(C().NUV_BCON_AUTH_FILE_LIST), "LOCAL.TABLE>XX.LT9");
  EXPECT_EQ(readable(C().NUV_BCON_ERR_MSG), "");
  const Var live = read("F.LOCAL.REF.TABLE", "CUSTOMER");
  EXPECT_EQ(readable(live.extract(1)), "XX.LT9");
  EXPECT_EQ(readable(live.extract(2)), "XX.");
  // The application's record went to the live file, not to $NAU.
  EXPECT_FALSE(exists("F.LOCAL.REF.TABLE$NAU", "CUSTOMER"));
}

}  // namespace
