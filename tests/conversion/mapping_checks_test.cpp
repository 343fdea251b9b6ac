// NUV.CONDUIT.LINEAR.CHECK.FIELDS on one value at a time: the input gate,
// the defaults, positions in their normal form and the parameter and mask
// checks through the conversion engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion_fixture.h"
#include "host/prompts.h"

using convtest::marks;
using convtest::readable;
using mv::Var;
using namespace convtest;

namespace {

// Each helper works on the shared commons through H(): record() fills R.NEW, check() sets the
// field, value and sub-value being checked plus COMI, runs the check routine and reads back COMI
// and E, and positions() chains check() calls over the values of one field.
class MappingChecks : public ConversionTest {
 protected:
  // R.NEW from {field, readable value} pairs, everything else empty.
  void record(std::initializer_list<std::pair<long, const char*>> fields) {
    // Clearing first means every row starts from an empty record, so no field left by an earlier
    // row can sway the check.
    H().R_NEW.clear();
    for (const auto& [f, v] : fields) H().R_NEW(f) = marks(v);
  }
  // Both strings are in readable notation; an empty e means the value was accepted.
  struct Outcome {
    std::string comi, e;
  };
  Outcome check(long af, long av, long as, const char* comi) {
    host::Commons& h = H();
    h.AF = Var(af);
    // A zero value or sub-value number becomes an empty AV or AS rather than 0, which is how a
    // single-valued field is checked.
    h.AV = av ? Var(av) : Var("");
    h.AS = as ? Var(as) : Var("");
    h.COMI = marks(comi);
    // The routine reads AF, AV, AS, COMI and R.NEW, and leaves the rewritten value in COMI and any
    // error in E.
    call("NUV.CONDUIT.LINEAR.CHECK.FIELDS");
    return {readable(h.COMI), readable(h.E)};
  }
  // Enters positions line by line, each stored as the check left it.
  std::vector<std::string> positions(long field, const std::vector<const char*>& entries) {
    std::vector<std::string> out;
    // av is raised before each check, so the entries go to values 1, 2, 3 and so on in order.
    long av = 0;
    for (const char* e : entries) {
      const Outcome o = check(field, ++av, 0, e);
      EXPECT_EQ(o.e, "") << e;
      // Storing the rewritten value back in R.NEW lets the next entry's check see the previous
      // line completed. For example, "," at value 1 becomes "1,1", and that stored "1,1" is what
      // turns the next "," into "2,1".
      H().R_NEW(field).replace(1, av, marks(o.comi));
      out.push_back(o.comi);
    }
    return out;
  }
};

TEST_F(MappingChecks, InputGateAndMandatoryFields) {
  const struct {
    const char* name;
    const char* translation;
    long af;
    const char* comi;
    const char* e;
  } rows[] = {
      {"a custom field outside a custom mapping", "OFS.TO.DYN", kInDelim, ",", "EB-INP.NOT.ALLOWED"},
      {"... with no translation yet", "", kFieldApi, "X", "EB-INP.NOT.ALLOWED"},
      {"... but emptying it is accepted", "OFS.TO.DYN", kInDelim, "", ""},
      {"a custom field in a custom mapping", "CUSTOM", kInDelim, ",", ""},
      {"FIELD.ID is no custom field", "DYN.TO.OFS", kFieldId, "X", ""},
      {"OFS fields belong to the OFS translations", "CUSTOM", 12, "INPUTTER", "EB-INP.NOT.ALLOWED"},
      {"... and are mandatory there", "DYN.TO.OFS", 12, "", "EB-INPUT.MISSING"},
      {"... filled there", "OFS.TO.DYN", kOfsDictionary, "CUSTOMER", ""},
      {"the schema belongs to the XML translations", "CUSTOM", 3, "S", "EB-INP.NOT.ALLOWED"},
      {"... and is mandatory there", "XML.TO.DYN", 3, "", "EB-INPUT.MISSING"},
      {"IN.TYPE is mandatory in a custom mapping", "CUSTOM", kInType, "", "EB-INPUT.MISSING"},
      {"positions too", "CUSTOM", kOutPosition, "", "EB-INPUT.MISSING"},
      {"a zero counts as empty", "CUSTOM", kInPosition, "0", "EB-INPUT.MISSING"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    record({{kTranslation, r.translation}});
    // Fields numbered kFieldId or above are checked at value 1, and the others with no value
    // number. The record holds only TRANSLATION, so each row depends on that field and the field
    // checked.
    EXPECT_EQ(check(r.af, r.af >= kFieldId ? 1 : 0, 0, r.comi).e, r.e);
  }
}

TEST_F(MappingChecks, DefaultsOfEmptyValues) {
  const struct {
    const char* name;
    std::initializer_list<std::pair<long, const char*>> rec;
    long af, av;
    const char* comi;
  } rows[] = {
      {"TRANSLATION on a new record", {}, kTranslation, 0, "CUSTOM"},
      {"a stored TRANSLATION emptied stays empty", {{kTranslation, "CUSTOM"}}, kTranslation, 0, ""},
      {"FIELD.ID by line number", {{kTranslation, "CUSTOM"}}, kFieldId, 3, "NCL.FIELD.3"},
      {"... only in a custom mapping", {{kTranslation, "DYN.TO.OFS"}}, kFieldId, 3, ""},
      {"FIELD.TYPE", {{kTranslation, "CUSTOM"}}, kFieldType, 1, "REPORT"},
      {"PROCESS.NULL", {{kTranslation, "CUSTOM"}}, kProcessNull, 1, "YES"},
      {"DEFAULT.FORMAT on fixed-width output", {{kTranslation, "CUSTOM"}, {kOutType, "FLAT"}}, kDefaultFormat, 0, "NO"},
      {"... <NULL> is fixed width", {{kOutType, "FLAT"}, {kOutDelim, "<NULL>"}}, kDefaultFormat, 0, "NO"},
      {"... not on delimited output", {{kOutType, "FLAT"}, {kOutDelim, ","}}, kDefaultFormat, 0, ""},
      {"FORMAT from the output length",
       {{kTranslation, "CUSTOM"}, {kOutType, "FLAT"}, {kDefaultFormat, "YES"}, {kOutPosition, "1,1]5,10"}},
       kFormat, 2, "10L"},
      {"... not with DEFAULT.FORMAT NO",
       {{kTranslation, "CUSTOM"}, {kOutType, "FLAT"}, {kDefaultFormat, "NO"}, {kOutPosition, "5,10"}}, kFormat, 1, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    record(r.rec);
    // COMI is empty, so what comes back is the default the check supplies. In the FORMAT row,
    // value 2 of OUT.POSITION is "5,10", whose length 10 gives "10L".
    const Outcome o = check(r.af, r.av, 0, "");
    EXPECT_EQ(o.comi, r.comi);
    EXPECT_EQ(o.e, "");
  }
}

// A missing position part comes from the line before: on delimited lines
// the next field after it, on fixed-width lines one column after its end.
TEST_F(MappingChecks, FlatPositionsAreCompletedFromTheLineBefore) {
  record({{kTranslation, "CUSTOM"}, {kInType, "FLAT"}, {kInDelim, ","}});
  // On delimited input a missing start is the field after the previous line's last field. "4,2"
  // covers fields 4 and 5, so the next "," becomes "6,1"; a missing length becomes 1.
  EXPECT_EQ(positions(kInPosition, {",", ",", "4,2", ","}), (std::vector<std::string>{"1,1", "2,1", "4,2", "6,1"}));
  record({{kTranslation, "CUSTOM"}, {kInType, "FLAT"}, {kInDelim, ","}});
  // A zero start on the first line becomes 1, while the typed length 3 is kept.
  EXPECT_EQ(positions(kInPosition, {"0,3"}), std::vector<std::string>{"1,3"});
  record({{kTranslation, "CUSTOM"}, {kOutType, "FLAT"}});
  // On fixed-width output the start is the previous start plus its length plus one. After "1,1",
  // the entry ",5" starts at 1+1+1=3; after "3,5", the next starts at 3+5+1=9.
  EXPECT_EQ(positions(kOutPosition, {",", ",5", ","}), (std::vector<std::string>{"1,1", "3,5", "9,1"}));
  // A static input position stays as typed; there is none for output.
  record({{kTranslation, "CUSTOM"}, {kInType, "FLAT"}, {kOutType, "FLAT"}});
  EXPECT_EQ(check(kInPosition, 1, 0, "<N/A>").comi, "<N/A>");
  // The same text is a static on input, but on output it is taken as a position with its length
  // missing, which then gets the default 1.
  EXPECT_EQ(check(kOutPosition, 1, 0, "<N/A>").comi, "<N/A>,1");
}

// The dictionary's record is stored as the host stores it, its local field
// among the user fields only: the check sees the host's own answer.
TEST_F(MappingChecks, HostRecordPositionsNameFieldsOfTheDictionary) {
  // The stored dictionary names NAME, AMOUNT and LOCAL.REF, with a local field LOC.FIELD placed at
  // LOCAL.REF<1,2>.
  write("F.STANDARD.SELECTION", "MAPTEST",
        marks("NAME]AMOUNT]LOCAL.REF^D]D]D^1]2]3^^^^^^^S]M]M^^^^^LOC.FIELD^D^LOCAL.REF<1,2>"));
  const struct {
    const char* entry;
    const char* comi;
    const char* e;
  } rows[] = {
      {"2", "AMOUNT", ""},
      {"AMOUNT-2-3", "AMOUNT-2-3", ""},
      {"NAME-2-3", "NAME", ""},
      {"LOC.FIELD-2-3", "LOC.FIELD-2", ""},
      {"AMOUNT--2", "AMOUNT", ""},
      {"NOPE-1", "NOPE-1", "EB-NUV.INVALID.FIELD.NAME^NOPE]MAPTEST"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.entry);
    // The record is rebuilt for each row, so no position rewritten by an earlier row is in R.NEW.
    record({{kTranslation, "CUSTOM"}, {kOutType, "ZORA"}, {kOutDictionary, "MAPTEST"}});
    // In this stored record NAME is marked S while AMOUNT and LOCAL.REF are marked M. So
    // "NAME-2-3" loses both numbers, "AMOUNT-2-3" keeps them, and the local field keeps only its
    // value number. A bare "2" is replaced by the name of field 2, and "AMOUNT--2" is reduced to
    // "AMOUNT".
    const Outcome o = check(kOutPosition, 1, 0, r.entry);
    EXPECT_EQ(o.comi, r.comi);
    EXPECT_EQ(o.e, r.e);
  }
}

// A rewritten position is redisplayed, unless the transaction server drives
// the input.
TEST_F(MappingChecks, RewrittenPositionsAreRedisplayedOnAScreenOnly) {
  // The empty string runs the check as on a screen, and "1" runs it with ZEHACTIVE set.
  for (const char* zeh : {"", "1"}) {
    SCOPED_TRACE(zeh);
    // Events from the previous iteration are dropped, so each count covers only this check.
    host::clearUiEvents();
    H().ZEHACTIVE = Var(zeh);
    record({{kTranslation, "CUSTOM"}, {kInType, "FLAT"}, {kInDelim, ","}});
    // Value 2 is checked with nothing stored at value 1, so the missing start falls back to 1.
    EXPECT_EQ(check(kInPosition, 2, 0, ",").comi, "1,1");
    const auto events = host::uiEvents("REFRESH.FIELD");
    if (*zeh) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].args[0], Var("30.2"));
    }
  }
  // ZEHACTIVE lives in the shared commons, so it is emptied here to keep later tests on the screen
  // path.
  H().ZEHACTIVE = Var("");
}

TEST_F(MappingChecks, ParametersAndMasksThroughTheEngine) {
  const struct {
    const char* name;
    std::initializer_list<std::pair<long, const char*>> rec;
    long af, av, as;
    const char* comi;
    const char* comiAfter;
    const char* e;
  } rows[] = {
      {"FMT's parameter stays as typed", {{kConvFunc, "FMT"}}, kConvParam, 1, 1, "10R", "10R", ""},
      {"a parameter without function", {{kConvFunc, "FMT\\"}}, kConvParam, 1, 2, "10R", "10R",
       "EB-NUV.CONV.FUNC.INPUT.MISSING"},
      {"the engine refuses", {{kConvFunc, "]CONV"}}, kConvParam, 2, 1, "<SPACE>", "<SPACE>",
       "EB-NUV.INVALID.CONV.PARAM"},
      {"CALC sees the record's line names", {{kFieldId, "A]B"}, {kConvFunc, "CALC"}}, kConvParam, 1, 1, "A + B",
       "A + B", ""},
      {"... and refuses others", {{kFieldId, "A]B"}, {kConvFunc, "CALC"}}, kConvParam, 1, 1, "A + C", "A + C",
       "& - INVALID FIELD.ID^C"},
      {"a mask longer than the output", {{kOutType, "FLAT"}, {kOutPosition, "1,10"}}, kFormat, 1, 0, "20L", "20L",
       "EB-NUV.FORMAT.LEN.GT.OUT.POS.LEN"},
      {"a mask that fits", {{kOutType, "FLAT"}, {kOutPosition, "1,10"}}, kFormat, 1, 0, "10L", "10L", ""},
      {"no limit on delimited output", {{kOutType, "FLAT"}, {kOutDelim, ","}, {kOutPosition, "1,10"}}, kFormat, 1, 0,
       "20L", "20L", ""},
      {"an invalid mask", {}, kFormat, 1, 0, "10Q", "10Q", "EB-NUV.INVALID.FORMAT.SPEC"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    record(r.rec);
    // TRANSLATION is set after record() so every row, including the one with an empty record, is
    // checked inside a custom mapping.
    H().R_NEW(kTranslation) = Var("CUSTOM");
    // In the second row, the chain "FMT\" leaves an empty function at sub-value 2, which is where
    // the parameter is entered. In the third row, "]CONV" leaves value 1 empty and puts CONV at
    // value 2.
    const Outcome o = check(r.af, r.av, r.as, r.comi);
    EXPECT_EQ(o.comi, r.comiAfter);
    EXPECT_EQ(o.e, r.e);
  }
  // The defaulted mask is checked like a typed one.
  record({{kTranslation, "CUSTOM"}, {kOutType, "FLAT"}, {kDefaultFormat, "YES"}, {kOutPosition, "5,10"}});
  // With DEFAULT.FORMAT YES, an empty mask takes its length from OUT.POSITION "5,10".
  EXPECT_EQ(check(kFormat, 1, 0, "").comi, "10L");
  record({{kTranslation, "CUSTOM"}, {kOutType, "FLAT"}, {kDefaultFormat, "YES"}, {kOutPosition, "5,3"}});
  // The typed 4L is longer than the output length of 3, so the length check refuses it.
  EXPECT_EQ(check(kFormat, 1, 0, "4L").e, "EB-NUV.FORMAT.LEN.GT.OUT.POS.LEN");
}

}  // namespace
