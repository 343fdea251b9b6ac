// The two applications: their layouts, the mapping cross-validation and
// commits in scripted sessions, the library's id and record rules and the
// input check IN2NUV.API.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "conversion_fixture.h"
#include "routine_override.h"

using convtest::marks;
using convtest::readable;
using mv::Var;
using namespace convtest;

namespace {

// A fixture with nothing of its own: every test here runs on ConversionTest's signed-on root and
// reaches the commons through H().
class Applications : public ConversionTest {};

TEST_F(Applications, MappingLayout) {
  host::Commons& h = H();
  // Slots 62 to 69 are filled with JUNK first, so that first[61] (slot 62) coming back "|||" shows
  // the definitions routine empties slots past its last field rather than leaving what was there.
  for (std::size_t z = 62; z < 70; ++z) h.F(z) = Var("JUNK");
  call("NUV.CONDUIT.LINEAR.FIELD.DEFINITIONS");
  // first is zero-based, so first[z - 1] holds slot z: first[7] is field 8, first[45] field 46,
  // and so on.
  const std::vector<std::string> first = [&] {
    std::vector<std::string> v;
    for (std::size_t z = 1; z <= 62; ++z) v.push_back(readable(mv::cat(h.F(z), "|", h.N(z), "|", h.T(z), "|", h.CHECKFILE(z))));
    return v;
  }();
  EXPECT_EQ(h.V, Var(70));
  EXPECT_EQ(mv::cat(h.ID_F, " ", h.ID_N, " ", h.ID_T), Var("KEY 35.1.C A"));
  // The third part of T marks a field closed to input; the loop below collects every slot whose T
  // carries NOINPUT there.
  EXPECT_EQ(first[7], "RESERVED.8|35..C|A^^NOINPUT|");
  EXPECT_EQ(first[45], "XX-MV.RESERVED.46|35..C|A^^NOINPUT|");
  EXPECT_EQ(first[57], "RESERVED.58|35..C|A^^NOINPUT|");
  EXPECT_EQ(first[60], "XX.OVERRIDE|35..C|A^^NOINPUT|");
  EXPECT_EQ(first[61], "|||");
  EXPECT_EQ(first[1], "TRANSLATION|15.1.C|^DYN.TO.XML_XML.TO.DYN_DYN.TO.OFS_OFS.TO.DYN_CUSTOM|");
  EXPECT_EQ(first[8], "OFS.DICTIONARY|35..C|A|STANDARD.SELECTION^38");
  EXPECT_EQ(first[11], "OFS.SIGN.ON|35..C|A|USER.SIGN.ON.NAME");
  EXPECT_EQ(first[23], "XX.REL.MAPPING|35..C|A|NUV.CONDUIT.LINEAR^1^L");
  EXPECT_EQ(first[31], "XX-XX<CONV.FUNC|35..C|A|NUV.CONVERSION.LIBRARY^3");
  EXPECT_EQ(first[46], "XX>FIELD.API|35..C|NUV.API|");
  EXPECT_EQ(first[58], "MODE|6..C|^DEBUG|");
  // Numbers are joined with a trailing space each, so the expected string ends in "61 ".
  std::string noInput;
  for (std::size_t z = 1; z <= 61; ++z)
    if (h.T(z).extract(3).str() == "NOINPUT") noInput += std::to_string(z) + " ";
  EXPECT_EQ(noInput, "4 5 6 7 8 13 14 15 16 17 26 27 36 37 38 39 40 41 42 43 44 45 46 50 51 52 53 54 55 56 57 58 61 ");
  // A second run must rebuild exactly the same 62 slots as the first, so nothing builds up from
  // one call of the definitions routine to the next.
  call("NUV.CONDUIT.LINEAR.FIELD.DEFINITIONS");
  for (std::size_t z = 1; z <= 62; ++z)
    EXPECT_EQ(readable(mv::cat(h.F(z), "|", h.N(z), "|", h.T(z), "|", h.CHECKFILE(z))), first[z - 1]) << z;
}

// The library's layout has 25 slots and a 20-character mandatory CONV.FUNCTION id; FUNCTION.API,
// slot 4, is checked by NUV.API like the mapping's field 47.
TEST_F(Applications, LibraryLayout) {
  host::Commons& h = H();
  call("NUV.CONV.LIB.FIELD.DEFINITIONS");
  EXPECT_EQ(h.V, Var(25));
  EXPECT_EQ(mv::cat(h.ID_F, " ", h.ID_N, " ", h.ID_T), Var("CONV.FUNCTION 20.1.C A"));
  EXPECT_EQ(readable(mv::cat(h.F(4), "|", h.N(4), "|", h.T(4))), "FUNCTION.API|35..C|NUV.API");
  EXPECT_EQ(readable(mv::cat(h.F(14), "|", h.T(14))), "RESERVED.14|A^^NOINPUT");
  EXPECT_EQ(readable(mv::cat(h.F(16), "|", h.T(16))), "XX.OVERRIDE|A^^NOINPUT");
}

// ---- the mapping's cross-validation -----------------------------------------------------

class MappingCommit : public ConversionTest {
 protected:
  // The layout is loaded before R_NEW is filled, and END_ERROR and T_ETEXT are emptied, so what
  // CROSSVAL leaves in them comes from this call alone.
  void crossval(std::initializer_list<std::pair<long, const char*>> fields) {
    host::Commons& h = H();
    call("NUV.CONDUIT.LINEAR.FIELD.DEFINITIONS");
    h.R_NEW.clear();
    for (const auto& [f, v] : fields) h.R_NEW(f) = marks(v);
    h.END_ERROR = Var("");
    h.T_ETEXT = Var("");
    call("NUV.CONDUIT.LINEAR.CROSSVAL");
  }
  // CROSSVAL rewrites R_NEW in place, so field reads the completed record after the call; error
  // reads the message it stored under that field number.
  std::string field(long f) { return readable(H().R_NEW(f)); }
  std::string error(long f) { return readable(H().T_ETEXT.extract(f)); }
};

TEST_F(MappingCommit, EveryLineGetsANameAndATypeAndPositionsTheirFullForm) {
  crossval({{kDesc, "PAYMENTS"}, {kInType, "FLAT"}, {kInDelim, ","}, {kOutType, "FLAT"}, {kOutDelim, "|"},
            {kInPosition, ",]3,1],"}, {kOutPosition, "1]2]3"}, {kFieldId, "AMOUNT"}});
  EXPECT_EQ(readable(H().END_ERROR), "");
  EXPECT_EQ(field(kTranslation), "CUSTOM");
  EXPECT_EQ(field(kFieldId), "AMOUNT]NCL.FIELD.2]NCL.FIELD.3");
  EXPECT_EQ(field(kFieldType), "REPORT]REPORT]REPORT");
  EXPECT_EQ(field(kInPosition), "1,1]3,1]4,1");
  EXPECT_EQ(field(kOutPosition), "1,1]2,1]3,1");
}

// OFS.TO.DYN with flat input settings: four fields get INPUT NOT ALLOWED and fields 9 to 12 get
// INPUT MISSING in the same pass, and the refused IN.DELIM keeps its ",".
TEST_F(MappingCommit, EveryRefusalIsRecordedInOneCommit) {
  crossval({{kDesc, "SWITCHED"}, {kTranslation, "OFS.TO.DYN"}, {kInType, "FLAT"}, {kInDelim, ","},
            {kInPosition, "1,1"}, {kOutPosition, "1,1"}});
  EXPECT_TRUE(H().END_ERROR.truth());
  for (long f : {kInType, kInDelim, kInPosition, kOutPosition})
    EXPECT_EQ(error(f), "INPUT NOT ALLOWED") << f;
  for (long f : {9L, 10L, 11L, 12L}) EXPECT_EQ(error(f), "INPUT MISSING") << f;
  EXPECT_EQ(field(kInDelim), ",");
}

// Two lines both named X must leave an error on FIELD.ID and set END_ERROR.
TEST_F(MappingCommit, DuplicateLineNamesAreRefused) {
  crossval({{kDesc, "D"}, {kInType, "FLAT"}, {kInDelim, ","}, {kOutType, "FLAT"}, {kOutDelim, ","},
            {kInPosition, "1,1]2,1"}, {kOutPosition, "1,1]2,1"}, {kFieldId, "X]X"}});
  EXPECT_TRUE(H().END_ERROR.truth());
  EXPECT_NE(error(kFieldId), "");
}

// FUNCTION V is refused before any input; FORMAT.2 "6L" is longer than its output length of 4, so
// it is refused and never reaches the committed record.
TEST_F(MappingCommit, ScriptedInputCommitsAMappingAndRefusesFunctionV) {
  const host::ScriptRun r = run("NUV.CONDUIT.LINEAR",
                                "FUNCTION V\n"
                                "FUNCTION I\nID PAY\nFIELD 1.1.1 PAYMENTS\nFIELD TRANSLATION CUSTOM\nFIELD IN.TYPE FLAT\nFIELD IN.DELIM ,\n"
                                "FIELD OUT.TYPE FLAT\nFIELD DEFAULT.FORMAT YES\n"
                                "FIELD IN.POSITION.1 2\nFIELD OUT.POSITION.1 ,8\n"
                                "FIELD IN.POSITION.2 1\nFIELD OUT.POSITION.2 ,4\nFIELD FORMAT.2 6L\n"
                                "COMMAND VAL\nLEAVE\n");
  EXPECT_EQ(r.errors, (std::vector<std::string>{"FUNCTION NOT ALLOWED FOR THIS APPLICATION",
                                                "FORMAT LONGER THAN THE OUTPUT LENGTH"}));
  // The committed record is read from the $NAU file, where the commit leaves it.
  const Var nau = read("F.NUV.CONDUIT.LINEAR$NAU", "PAY");
  EXPECT_EQ(readable(nau.extract(kTranslation)), "CUSTOM");
  // IN.POSITION "2" and "1" gain a length of 1; OUT.POSITION ",8" and ",4" become "1,8" and
  // "10,4".
  EXPECT_EQ(readable(nau.extract(kInPosition)), "2,1]1,1");
  EXPECT_EQ(readable(nau.extract(kOutPosition)), "1,8]10,4");
  // The commit walks the values FORMAT has (at least one), so only the first
  // line's empty mask is defaulted; FIELD.ID has its own pass over the lines.
  EXPECT_EQ(readable(nau.extract(kFormat)), "8L");
  EXPECT_EQ(readable(nau.extract(kFieldId)), "NCL.FIELD.1]NCL.FIELD.2");
}

// ---- the library ---------------------------------------------------------------------------

TEST_F(Applications, LibraryIdsAreStandardNamesOrCustom) {
  // Ids are separated by "_" and split by turning each "_" into a newline; the last, U-MINE, is
  // the one custom id.
  std::string names = "API_CALC_COMMON_CONV_DQUOTE_EXTRACT_FOLD_FIELD_FMT_NFMT_LINK_CLINK_STATIC_SQUOTE_OCONV_ICONV_"
                      "IN2_LANG_U-MINE";
  for (char& c : names) if (c == '_') c = '\n';
  std::istringstream ids(names);
  for (std::string id; std::getline(ids, id);) {
    SCOPED_TRACE(id);
    // Each id is entered in a session of its own and must raise no error.
    const host::ScriptRun r = run("NUV.CONVERSION.LIBRARY", "FUNCTION I\nID " + id + "\nLEAVE\n");
    EXPECT_TRUE(r.errors.empty());
    // FUNCTION.API opens for custom functions only, decided afresh per record.
    EXPECT_EQ(readable(H().T(4).extract(3)), id == "U-MINE" ? "" : "NOINPUT");
  }
  // FOO gives two errors, the first naming the U- rule for custom ids.
  const host::ScriptRun r = run("NUV.CONVERSION.LIBRARY", "FUNCTION I\nID FOO\nFUNCTION V\nLEAVE\n");
  EXPECT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors.at(0), "CUSTOM FUNCTIONS BEGIN WITH U-");
}

TEST_F(Applications, In2NuvApiChecksLengthAndRoutine) {
  // SITE.ROUTINE is registered here, so it exists when IN2NUV.API looks for it; NO.SUCH.ROUTINE is
  // registered nowhere.
  testsupport::RoutineOverride routine("SITE.ROUTINE", [](Var**, int) {}, 0);
  // N1 gives a maximum, a minimum and C: "35..C" refuses 36 characters, "35.1.C" refuses empty
  // input, and "35.3" refuses the two-character "AB".
  const struct {
    const char* n1;
    std::string comi;
    const char* etext;
  } rows[] = {
      {"35..C", std::string(36, 'A'), "EB-TOO.MANY.CHARACTERS"},
      {"35..C", "", ""},
      {"35.1.C", "", "EB-INPUT.MISSING"},
      {"35.3", "AB", "EB-TOO.FEW.CHARACTERS"},
      {"35..C", "SITE.ROUTINE", ""},
      {"35..C", "NO.SUCH.ROUTINE", "EB-WQ.INVALID.PROGRAM^NO.SUCH.ROUTINE"},
      // Checked as typed: the engine would drop the "@", the check does not.
      {"35..C", "@SITE.ROUTINE", "EB-WQ.INVALID.PROGRAM^@SITE.ROUTINE"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.comi);
    H().COMI = Var(r.comi);
    H().ETEXT = Var("");
    Var n1(r.n1), t1("NUV.API");
    call("IN2NUV.API", {&n1, &t1});
    EXPECT_EQ(readable(H().ETEXT), r.etext);
    // COMI must come back exactly as it was entered, accepted or refused.
    EXPECT_EQ(H().COMI, Var(r.comi));
  }
}

}  // namespace
