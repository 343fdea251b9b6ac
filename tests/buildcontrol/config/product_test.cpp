// BUILD.CONTROL.PRODUCT: its layout, the defaults taken from the company's
// parameter record, the suffix and application-name rules, the commit rules,
// and products entered in scripted sessions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config_fixture.h"

using configtest::marks;
using configtest::readable;
using mv::Var;

namespace {

constexpr char kApp[] = "BUILD.CONTROL.PRODUCT";
constexpr char kParams[] = "F.BUILD.CONTROL.PARAMETER";
constexpr char kCompany[] = "GB0010001";
// Parameter fields 12 and 13: the suffixes and their application names.
const std::string kGroups = "^^^^^^^^^^^1]2^PGM.FILE\\FILE.CONTROL]LOCAL.TABLE";

// Fixture for the product application: record() loads R_NEW from marked text, and groups() reads
// product fields 5 and 6 back in readable form for comparison.
class Product : public configtest::ConfigTest {
 protected:
  // Every table row calls this before the routine runs, so the routine sees only that row's
  // fields.
  void record(const std::string& fields) { H().R_NEW.parse(marks(fields)); }
  // Product fields 5 and 6 as "suffixes|names".
  std::string groups() { return readable(mv::cat(H().R_NEW(5), "|", H().R_NEW(6))); }
};

TEST_F(Product, LayoutHas18FieldsWithAReservedBlockOfTen) {
  host::Commons& h = H();
  // V is preset to 99 so that the expected 27 proves the definitions routine sets it rather than
  // leaving it alone.
  h.V = Var(99);
  call("BCON.PRODUCT.FIELD.DEFINITIONS");
  EXPECT_EQ(h.V, Var(27));
  // The id takes field name BCON.PROD.ID, length 16.1.C and type A.
  EXPECT_EQ(mv::cat(h.ID_F, " ", h.ID_N, " ", h.ID_T), Var("BCON.PROD.ID 16.1.C A"));
  // z is the field number; name, length and type are the expected F, N and readable T entries for
  // that field.
  const struct {
    long z;
    const char *name, *length, *type;
  } rows[] = {
      {1, "XX.XX.LL.DESC", "35.1.C", "A"},  {2, "MNEMONIC", "16.1.C", "MNE"},
      {3, "TYPE", "16..C", "^REGIONAL_LOCAL"}, {4, "RESERVED", "35..C", "A^^NOINPUT"},
      {5, "XX<DL.DEF.SUFFIX", "10..C", "A"}, {6, "XX>XX.FILE.NAMES", "35..C", "PG^DHULTW"},
      {7, "RESERVED.7", "35..C", "A^^NOINPUT"}, {16, "RESERVED.16", "35..C", "A^^NOINPUT"},
      {17, "XX.LOCAL.REF", "35..C", "A"},    {18, "XX.OVERRIDE", "35..C", "A^^NOINPUT"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.z);
    EXPECT_EQ(h.F(r.z), Var(r.name));
    EXPECT_EQ(h.N(r.z), Var(r.length));
    EXPECT_EQ(readable(h.T(r.z)), r.type);
    // No field in the layout names a check file.
    EXPECT_TRUE(h.CHECKFILE(r.z).empty());
  }
}

// ---- record check ---------------------------------------------------------------------

TEST_F(Product, RecordCheckTakesTheParameterGroupsOnlyWhenBothAreEmpty) {
  // The company's parameter record holds the default suffixes 1]2 in field 12 and the default
  // names in field 13.
  write(kParams, kCompany, marks(kGroups));
  const struct {
    const char* name;
    std::string before;  // product fields 1-6
    const char* groups;
  } rows[] = {
      {"both empty: copied whole", "", "1]2|PGM.FILE\\FILE.CONTROL]LOCAL.TABLE"},
      {"suffixes of its own", "^^^^9", "9|"},
      {"names of its own", "^^^^^VERSION", "|VERSION"},
      {"zeros count as empty", "^^^^0^0", "1]2|PGM.FILE\\FILE.CONTROL]LOCAL.TABLE"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    record(r.before);
    // E is cleared before each call, so that a message from an earlier row cannot stand in for
    // this row's result.
    H().E = Var("");
    call("BCON.PRODUCT.CHECK.RECORD");
    EXPECT_EQ(groups(), r.groups);
    EXPECT_TRUE(H().E.empty());
  }
}

TEST_F(Product, RecordCheckReportsAMissingParameterRecord) {
  record("");
  call("BCON.PRODUCT.CHECK.RECORD");
  // The message names both the company id and the parameter file.
  EXPECT_EQ(H().E, Var("RECORD GB0010001 MISSING FROM FILE F.BUILD.CONTROL.PARAMETER"));
  EXPECT_EQ(groups(), "|");
  // With groups of its own the product needs no parameter record.
  record("^^^^1^PGM.FILE");
  H().E = Var("");
  call("BCON.PRODUCT.CHECK.RECORD");
  EXPECT_TRUE(H().E.empty());
}

// The open comes first: a file that does not open blocks every product.
// A text already in ETEXT is taken for the open's failure (callers enter
// with ETEXT empty).
TEST_F(Product, RecordCheckFailsForEveryRecordWhenTheParameterFileIsMissing) {
  write(kParams, kCompany, marks(kGroups));
  // The parameter record exists, but the text already in ETEXT is taken as the open's failure. E
  // receives that text and no groups are copied.
  H().ETEXT = Var("LEFT BY A CALLER");
  record("");
  call("BCON.PRODUCT.CHECK.RECORD");
  EXPECT_EQ(H().E, Var("LEFT BY A CALLER"));
  EXPECT_EQ(groups(), "|");

  mv::File voc;
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  ASSERT_TRUE(voc.remove(Var(kParams)).ok());
  // The file is dropped from VOC and its data file is deleted along with its -wal and -shm
  // companions, so the open really fails.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(root_.acct() + "/" + kParams + suffix);
  // Cached reads are cleared so that an earlier read of the parameter record cannot satisfy the
  // check.
  host::clearReadCache();
  // Both rows fail, even the product with its own groups, because the open comes before any test
  // of the groups.
  for (const char* before : {"", "^^^^1^PGM.FILE"}) {
    SCOPED_TRACE(before);
    record(before);
    H().E = Var(""), H().ETEXT = Var("");
    call("BCON.PRODUCT.CHECK.RECORD");
    EXPECT_FALSE(H().E.empty());
    EXPECT_NE(H().E.str().find(kParams), std::string::npos) << H().E.str();
  }
}

// ---- field check ------------------------------------------------------------------------

TEST_F(Product, FieldChecksFromATable) {
  // Suffix 1 holds names PGM.FILE and FILE.CONTROL as subvalues, and suffix 2 holds LOCAL.TABLE.
  const std::string stored = "^^^^1]2^PGM.FILE\\FILE.CONTROL]LOCAL.TABLE";
  const struct {
    const char* name;
    long af, av, as;
    const char* comi;
    std::string fields;
    const char* e;
  } rows[] = {
      {"new suffix", 5, 3, 0, "3", stored, ""},
      {"suffix present", 5, 3, 0, "1", stored, "EB-DUP.FLD.NAME"},
      {"suffix at this very position", 5, 2, 0, "2", stored, "EB-DUP.FLD.NAME"},
      {"empty suffix: no test", 5, 3, 0, "", stored, ""},
      {"suffix zero: no test", 5, 3, 0, "0", "^^^^0", ""},
      {"name missing", 6, 1, 2, "", stored, "EB-INP.MISS"},
      {"name without a suffix", 6, 3, 1, "VERSION", stored, "EB-BCON.INP.SUFFIX"},
      {"nothing at all", 6, 3, 1, "", stored, "EB-INP.MISS"},
      {"suffix zero counts as none", 6, 1, 1, "VERSION", "^^^^0", "EB-BCON.INP.SUFFIX"},
      {"new name", 6, 2, 2, "VERSION", stored, ""},
      {"name under another suffix", 6, 2, 2, "FILE.CONTROL", stored, "EB-DUP.FLD.NAME"},
      {"name at this very position", 6, 1, 1, "PGM.FILE", stored, "EB-DUP.FLD.NAME"},
      {"no test for other fields", 1, 1, 1, "ANY TEXT", stored, ""},
  };
  host::Commons& h = H();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    record(r.fields);
    // AS is set to an empty Var when the row gives 0, rather than to the number 0.
    h.AF = Var(r.af), h.AV = Var(r.av), h.AS = r.as ? Var(r.as) : Var("");
    h.COMI = Var(r.comi);
    // E is preset, so an expected "" shows the check clears E when the input passes.
    h.E = Var("LEFT OVER");
    call("BCON.PRODUCT.CHECK.FIELDS");
    EXPECT_EQ(readable(h.E), r.e);
  }
}

// ---- cross-validation ---------------------------------------------------------------------

TEST_F(Product, CommitNeedsAFirstNameForEverySuffix) {
  host::Commons& h = H();
  // The layout is loaded first because the cross-validation checks and re-checks its fields
  // against it.
  call("BCON.PRODUCT.FIELD.DEFINITIONS");
  // Suffixes 2 and 3 have no names; the names stored are each stored once,
  // so nothing counts as a duplicate here.
  record("DESC^MNE^^^1]2]3^PGM.FILE");
  h.E = Var("");
  call("BCON.PRODUCT.CROSSVAL");
  EXPECT_EQ(h.END_ERROR, Var("Y"));
  // Errors are kept per field, value and subvalue; here the entries are at 6.2.1 and 6.3.1.
  EXPECT_EQ(h.T_ETEXT.extract(6, 2, 1), Var("NULL LINES NOT ALLOWED"));
  EXPECT_EQ(h.T_ETEXT.extract(6, 3, 1), Var("NULL LINES NOT ALLOWED"));
  EXPECT_TRUE(h.T_ETEXT.extract(6, 1).empty());
  // AF ends at 6; AV and AS are those the re-check left (its last field's).
  EXPECT_EQ(mv::cat(h.AF, "/", h.AV, "/", h.AS), Var("6/1/"));

  // The host's own check of empty values runs on fields 5 and 6 too.
  h.END_ERROR = Var(""), h.T_ETEXT = Var("");
  // The empty middle suffix in 1]]3 is flagged at field 5, value 2.
  record("DESC^MNE^^^1]]3^A]B\\C]D");
  call("BCON.PRODUCT.CROSSVAL");
  EXPECT_EQ(h.T_ETEXT.extract(5, 2), Var("EMPTY VALUE NOT ALLOWED"));

  h.END_ERROR = Var(""), h.T_ETEXT = Var("");
  record("DESC^MNE^^^1]2^PGM.FILE\\EB.ERROR]VERSION");
  call("BCON.PRODUCT.CROSSVAL");
  EXPECT_TRUE(h.END_ERROR.empty());
  // A clean commit leaves R_NEW exactly as it was entered.
  EXPECT_EQ(readable(h.R_NEW.build()), "DESC^MNE^^^1]2^PGM.FILE\\EB.ERROR]VERSION");
}

// ---- sessions -----------------------------------------------------------------------

TEST_F(Product, NewProductOpensWithTheParameterGroupsAndIsWritten) {
  write(kParams, kCompany, marks(kGroups));
  // Field entries are addressed as field.value.subvalue, and VAL commits the record.
  const host::ScriptRun r = run(kApp,
                                "FUNCTION I\nID CORE\nFIELD 1.1.1 CORE BANKING\nFIELD MNEMONIC CORE\n"
                                "FIELD 6.2.2 FILE.CONTROL\nFIELD 6.2.2 VERSION\n"
                                "FIELD 5.3 2\nFIELD 5.3 3\nFIELD 6.3.1 ENQUIRY\nCOMMAND VAL\nLEAVE\n");
  // FILE.CONTROL is already at 6.1.2 and suffix 2 is already at 5.2, so those two entries are
  // refused. VERSION, suffix 3 and ENQUIRY are taken.
  EXPECT_EQ(r.errors, (std::vector<std::string>{"DUPLICATE ENTRY", "DUPLICATE ENTRY"}));
  const Var nau = read("F.BUILD.CONTROL.PRODUCT$NAU", "CORE");
  // The parameter defaults are the starting values, and the session's accepted entries are added
  // to them.
  EXPECT_EQ(readable(nau.extract(5)), "1]2]3");
  EXPECT_EQ(readable(nau.extract(6)), "PGM.FILE\\FILE.CONTROL]LOCAL.TABLE\\VERSION]ENQUIRY");
  // Field 19 of the waiting record holds the INAU status.
  EXPECT_EQ(nau.extract(19), Var("INAU"));
}

TEST_F(Product, CommitWithASuffixWithoutNamesIsRefused) {
  write(kParams, kCompany, marks(kGroups));
  const host::ScriptRun r = run(kApp,
                                "FUNCTION I\nID CORE\nFIELD 1.1.1 CORE\nFIELD MNEMONIC CORE\n"
                                "FIELD 5.3 3\nCOMMAND VAL\nLEAVE\n");
  // Suffix 3 has no name, so the commit stops at the first-name rule and nothing reaches $NAU.
  EXPECT_EQ(r.errors, std::vector<std::string>{"NULL LINES NOT ALLOWED"});
  EXPECT_FALSE(exists("F.BUILD.CONTROL.PRODUCT$NAU", "CORE"));
}

// Without a parameter record a product with empty groups cannot be opened,
// whatever the function: the record is given up and id entry resumes.
TEST_F(Product, NoParameterRecordGivesTheRecordUp) {
  // OLD has only fields 1 and 2, so its groups are empty, and no parameter record is written.
  write("F.BUILD.CONTROL.PRODUCT", "OLD", marks("OLD^OLD"));
  for (const char* fn : {"I", "S"}) {
    SCOPED_TRACE(fn);
    const host::ScriptRun r = run(kApp, std::string("FUNCTION ") + fn + "\nID OLD\nLEAVE\n");
    EXPECT_EQ(r.errors, std::vector<std::string>{"RECORD GB0010001 MISSING FROM FILE F.BUILD.CONTROL.PARAMETER"});
    // Neither a multi-value input step nor a display step runs, so the record is never opened
    // under either function.
    EXPECT_EQ(stepCount(r.stay, "FIELD.MULTI.INPUT") + stepCount(r.stay, "FIELD.MULTI.DISPLAY"), 0);
  }
}

}  // namespace
