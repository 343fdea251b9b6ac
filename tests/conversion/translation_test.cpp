// NUV.CONDUIT.LINEAR.TRANSLATION: the failure table and its precedence,
// placing into fixed-width lines, delimited lines and host records, the
// conversion slots with CALC, and the DEBUG trace.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "conversion_fixture.h"
#include "routine_override.h"

using convtest::marks;
using convtest::readable;
using mv::Var;
using namespace convtest;

namespace {

// One mapping line: its positions, conversion chain (functions and
// parameters "\"-separated), format and PROCESS.NULL.
struct LineSpec {
  // in and out are positions, and funcs and params are chains separated by backslashes. id and
  // type go to FIELD.ID and FIELD.TYPE of the line.
  const char* in;
  const char* out;
  const char* funcs = "";
  const char* params = "";
  const char* format = "";
  const char* processNull = "";
  const char* id = "";
  const char* type = "";
};

// custom() writes a whole custom mapping under an id, and slot() reads the engine's per-line lists
// from the shared Nuvantis common after a call.
class Translation : public ConversionTest {
 protected:
  // A custom mapping with the given lines and kinds.
  void custom(const std::string& id, const std::vector<LineSpec>& lines, const char* inDelim, const char* outDelim,
              const char* outDictionary = "", const char* mode = "") {
    Var rec = mapping({{kDesc, "TEST"}, {kTranslation, "CUSTOM"}, {kInDelim, inDelim}, {kOutDelim, outDelim},
                       {kOutDictionary, outDictionary}, {kMode, mode}});
    // n counts the lines from 1, so LineSpec number n fills value n of every line field.
    long n = 0;
    for (const LineSpec& l : lines) {
      ++n;
      rec.replace(kFieldId, n, marks(l.id));
      rec.replace(kFieldType, n, marks(l.type));
      rec.replace(kInPosition, n, marks(l.in));
      rec.replace(kOutPosition, n, marks(l.out));
      rec.replace(kConvFunc, n, marks(l.funcs));
      rec.replace(kConvParam, n, marks(l.params));
      rec.replace(kFormat, n, marks(l.format));
      rec.replace(kProcessNull, n, marks(l.processNull));
    }
    writeMapping(id, rec);
  }
  // 25 selects the field names and 26 the field types; any other number, such as 27, selects the
  // field values.
  std::string slot(long n) {
    nuv::NuvantisCommon& c = C();
    return readable(n == 25 ? c.NUV_NUV_CONVERSION_FIELD_NAMES
                    : n == 26 ? c.NUV_NUV_CONVERSION_FIELD_TYPES : c.NUV_NUV_CONVERSION_FIELD_VALUES);
  }
};

// ---- failures ------------------------------------------------------------------------

TEST_F(Translation, FailuresAndTheirPrecedence) {
  custom("FLAT", {{"1,2", "1,2"}}, ",", ",");
  writeMapping("NOLINES", mapping({{kTranslation, "CUSTOM"}}));
  const struct {
    const char* name;
    const char* mapping;
    const char* input;
    const char* app;
    const char* appId;
    const char* errIn;
    const char* staleEtext;
    const char* err;
    const char* out;  // the output passed in is "PREPARED"
    const char* slot25;  // "KEEP" before the call
  } rows[] = {
      {"an error on entry does nothing", "FLAT", "ab", "", "", "OLD", "", "OLD", "PREPARED", "KEEP"},
      {"no mapping id: no error", "", "ab", "", "", "", "", "", "PREPARED", "KEEP"},
      {"missing mapping", "NOPE", "ab", "", "", "", "",
       "& - RECORD MISSING FROM FILE & ^NOPE]F.NUV.CONDUIT.LINEAR", "PREPARED", "KEEP"},
      {"missing input record", "FLAT", "", "F.CUSTOMER", "999", "", "",
       "& - RECORD MISSING FROM FILE &^999]F.CUSTOMER", "PREPARED", ""},
      {"custom mapping without lines", "NOLINES", "ab", "", "", "", "", "& - IN.POSITION - INPUT MISSING^NOLINES",
       "PREPARED", ""},
      {"a stale ETEXT wins over an error on entry", "FLAT", "ab", "", "", "OLD", "STALE", "STALE", "", "KEEP"},
      {"... over a missing mapping", "NOPE", "ab", "", "", "", "STALE", "STALE", "", "KEEP"},
      {"... and fails a good translation", "FLAT", "ab,c", "", "", "", "STALE", "STALE", "", "NCL.FIELD.1"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The slot is seeded before each call, so a row expecting "KEEP" shows that the call stopped
    // before the lines were processed.
    C().NUV_NUV_CONVERSION_FIELD_NAMES = Var("KEEP");
    H().ETEXT = Var(r.staleEtext);
    // The last row rewrites FLAT with a FIELD.ID, so that the name list proves the translation ran
    // even though the stale ETEXT fails it.
    if (std::string(r.slot25) == "NCL.FIELD.1") custom("FLAT", {{"1,2", "1,2", "", "", "", "", "NCL.FIELD.1"}}, ",", ",");
    // The output passed in is "PREPARED". Rows that expect it back show that an early failure
    // leaves the caller's output untouched, while a stale ETEXT empties it.
    const Result res = translate(r.mapping, Var(r.input), r.app, r.appId, Var("PREPARED"), Var(r.errIn));
    EXPECT_EQ(readable(res.err), r.err);
    EXPECT_EQ(readable(res.out), r.out);
    EXPECT_EQ(slot(25), r.slot25);
    // ETEXT is empty after each call, including those that started with a stale one.
    EXPECT_TRUE(H().ETEXT.empty());
  }
}

// An input record read by the engine is handed back to the caller.
TEST_F(Translation, ReadsTheInputRecordWhenNoneIsGiven) {
  write("F.CUSTOMER", "100", marks("ACME^ACME LTD"));
  writeMapping("CUS", mapping({{kTranslation, "CUSTOM"}, {kInDictionary, "CUSTOMER"}, {kInPosition, "SHORT.NAME"},
                               {kOutPosition, "1,8"}}));
  // The input passed in is empty, so the engine reads record 100 itself and fills rApp with it.
  const Result r = translate("CUS", Var(""), "F.CUSTOMER", "100");
  EXPECT_EQ(readable(r.rApp), "ACME^ACME LTD");
  EXPECT_EQ(r.out, Var("ACME LTD"));
  EXPECT_TRUE(r.err.empty());
}

// ---- flat output -----------------------------------------------------------------------

TEST_F(Translation, FixedWidthPlacing) {
  const struct {
    const char* name;
    LineSpec line;
    const char* out;
  } rows[] = {
      {"a shorter value shortens the line", {"1,2", "1,4"}, "ABxxxx"},
      {"a longer value lengthens it", {"1,6", "1,2"}, "ABCDEFxxxxxx"},
      {"nL keeps the slot", {"1,2", "1,4", "", "", "4L"}, "AB  xxxx"},
      {"an empty value is skipped", {"20,2", "1,4"}, "xxxxxxxx"},
      {"PROCESS.NULL YES removes the slot", {"20,2", "1,4", "", "", "", "YES"}, "xxxx"},
      {"a mask fills an empty value, which is placed", {"20,2", "1,4", "", "", "4L"}, "    xxxx"},
      {"a static position starts from an empty COMI", {"<N/A>", "1,0", "DQUOTE"}, "\"\"xxxxxxxx"},
      {"a chain in order", {"1,3", "3,2", "EXTRACT\\CONV", "2,2\\B,<SPACE>"}, "xx Cxxxx"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    custom("FIX", {r.line}, "", "");
    // COMI is set to a marker, so the check after the call shows that the engine restores what it
    // used while converting.
    H().COMI = Var("CALLER");
    // The prepared output has eight x's. A value replaces its slot, so "1,2" written into "1,4"
    // leaves 8-4+2=6 characters, and removing the slot under PROCESS.NULL leaves 8-4=4.
    const Result res = translate("FIX", Var("ABCDEFGHIJ"), "", "", Var("xxxxxxxx"));
    EXPECT_TRUE(res.err.empty()) << readable(res.err);
    EXPECT_EQ(res.out, Var(r.out));
    EXPECT_EQ(H().COMI, Var("CALLER"));
  }
}

TEST_F(Translation, DelimitedPlacing) {
  const struct {
    const char* name;
    std::vector<LineSpec> lines;
    const char* outDelim;
    const char* out;
    const char* prepared = "";
  } rows[] = {
      {"a fetch of several fields keeps their delimiters", {{"2,3", "1,1"}}, "|", "b,c,d"},
      {"a placed value holding the delimiter adds its fields", {{"2,2", "2,1"}, {"5,1", "4,1"}}, ",", ",b,c,e"},
      {"... a long one all of them", {{"1,5", "1,1"}, {"5,1", "7,1"}}, ",", "a,b,c,d,e,,e"},
      {"a prepared output is filled in place", {{"1,1", "3,1"}, {"2,1", "1,1"}}, "|", "b|y|a|z", "x|y|w|z"},
      {"... and past its end", {{"1,1", "4,1"}, {"2,1", "6,1"}}, "|", "x|y||a||b", "x|y"},
      {"fields are placed in order", {{"5,1", "1,1"}, {"1,1", "3,1"}}, "<SPACE>", "e  a"},
      {"a three-digit word", {{"1,1", "2,1"}, {"2,1", "1,1"}}, "<059>", "b;a"},
      {"trailing empty values lose their delimiters",
       {{"1,1", "1,1"}, {"9,1", "2,1", "", "", "", "YES"}, {"9,1", "3,1", "", "", "", "YES"}}, "|", "a"},
      {"<NULL> places fixed-width and trims nothing", {{"1,1", "3,1"}, {"2,1", "1,1"}}, "<NULL>", "b a"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    custom("DEL", r.lines, ",", r.outDelim);
    // In the second row, "b,c" placed at field 2 gives ",b,c", and the line's extra field shifts
    // the next place, so "e" at field 4 follows "c". In the trailing-empty row the two empty
    // values are dropped together with their delimiters, leaving "a".
    const Result res = translate("DEL", Var("a,b,c,d,e"), "", "", Var(r.prepared));
    EXPECT_TRUE(res.err.empty()) << readable(res.err);
    EXPECT_EQ(res.out, Var(r.out));
  }
}

// ---- host-record output -------------------------------------------------------------

TEST_F(Translation, HostRecordPlacing) {
  // The expected record holds "a" after 177 field marks and one sub-value mark. That is sub-value
  // 2 of field 178, selected by the value number 2, while the 7 has no effect on the result.
  const std::string local = std::string(177, '^') + "\\a";
  const struct {
    const char* name;
    const char* dictionary;
    std::vector<LineSpec> lines;
    std::string out;
    const char* err;
  } rows[] = {
      {"by name, by number, with value numbers", "CUSTOMER",
       {{"1,1", "SHORT.NAME"}, {"2,1", "1"}, {"3,1", "NAME.1-2"}, {"4,1", "NAME.1-3-2"}}, "b^a^]c]\\d", ""},
      {"a local field: its value number selects the sub-value", "CUSTOMER",
       {{"1,1", "CUS.ID.IN.MIDAS-2-7"}}, local, ""},
      {"the later of two lines on one place wins", "CUSTOMER", {{"1,1", "MNEMONIC"}, {"2,1", "MNEMONIC"}}, "b", ""},
      {"an unknown local field: the error as text", "CUSTOMER", {{"1,1", "MNEMONIC"}, {"2,1", "NOPE"}}, "",
       "NOPE - INVALID LOCAL FIELD NAME FOR CUSTOMER"},
      {"an unknown field empties the output", "HOST.TEST", {{"1,1", "NAME"}, {"2,1", "NOPE"}}, "",
       "& - INVALID FIELD IN &^NOPE]HOST.TEST"},
      {"a later invalid field replaces a pending error", "HOST.TEST",
       {{"1,1", "NAME"}, {"<X>", "NAME", "CALC", "A + B"}, {"3,1", "ITEM"}, {"4,1", "NOPE"}}, "",
       "& - INVALID FIELD IN &^NOPE]HOST.TEST"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    custom("REC", r.lines, ",", "", r.dictionary);
    // With the input "a,b,c,d" in the first row, field 1 gets "b", field 2 gets "a", NAME.1 value
    // 2 gets "c", and value 3 sub-value 2 gets "d".
    const Result res = translate("REC", Var("a,b,c,d"));
    EXPECT_EQ(readable(res.err), r.err);
    EXPECT_EQ(readable(res.out), r.out);
  }
}

// A pending error stops the passes of later lines but not their bookkeeping.
TEST_F(Translation, AnErrorStopsLaterPasses) {
  // The API routine takes no action; only its call count matters, and it must stay at zero.
  testsupport::RoutineOverride api("COUNT.CALLS", [](Var**, int) {}, 0);
  custom("ERR", {{"<X>", "1,1", "CALC", "A + B", "", "", "A"}, {"1,1", "2,1", "", "", "", "", "B"}}, ",", ",");
  Var rec = read("F.NUV.CONDUIT.LINEAR", "ERR");
  rec.replace(kFieldApi, 2, Var("@COUNT.CALLS"));
  writeMapping("ERR", rec);
  const Result res = translate("ERR", Var("a"));
  EXPECT_EQ(readable(res.err), "& - INVALID FIELD.ID^B");
  EXPECT_EQ(api.calls(), 0);
  EXPECT_EQ(slot(25), "A]B");
  // Both value entries carry the pending error, so line B still adds its name and value even
  // though its own passes are skipped.
  EXPECT_EQ(slot(27), "& - INVALID FIELD.ID<@FM>B]& - INVALID FIELD.ID<@FM>B");
}

// ---- slots and CALC ----------------------------------------------------------------------

TEST_F(Translation, SlotsHoldTheLinesAndCalcCombinesEarlierOnes) {
  // QTY has no output position and is not placed. TOT computes 10*3=30. In SELF : AMT, SELF
  // contributes nothing, so the result is AMT's 10. RAW takes field 1 of input that holds no "|",
  // which is the whole input.
  custom("CALC",
         {{"<A>", "1,1", "STATIC", "10", "", "", "AMT"},
          {"<Q>", "", "STATIC", "3", "", "", "QTY", "CALCULATE"},
          {"<T>", "2,1", "CALC", "AMT * QTY", "", "", "TOT"},
          {"<S>", "3,1", "CALC", "SELF : AMT", "", "", "SELF"},
          {"1,1", "4,1", "", "", "", "", "RAW"}},
         "|", "|");
  H().COMI = Var("CALLER");
  const Result res = translate("CALC", marks("x]y\r\nz"));
  EXPECT_TRUE(res.err.empty()) << readable(res.err);
  EXPECT_EQ(readable(res.out), "10|30|10|x]y\r\nz");
  EXPECT_EQ(slot(25), "AMT]QTY]TOT]SELF]RAW");
  EXPECT_EQ(slot(26), "REPORT]CALCULATE]REPORT]REPORT]REPORT");
  // Value marks, CR and LF are shown escaped in the value list, while the output keeps them as
  // they were.
  EXPECT_EQ(slot(27), "10]3]30]10]x<@VM>y<CR><LF>z");
  EXPECT_EQ(H().COMI, Var("CALLER"));
  // A mark, CR or LF deep in a long value is escaped as near the start.
  const std::pair<const char*, const char*> deep[] = {{"abcdefghij]lmnopq", "abcdefghij<@VM>lmnopq"},
                                                      {"abcdefghij\rlmnopq", "abcdefghij<CR>lmnopq"},
                                                      {"abcdefghij\nlmnopq", "abcdefghij<LF>lmnopq"}};
  for (const auto& [input, shown] : deep) {
    // Each input puts the special character eleven characters in, past the start of the value.
    translate("CALC", marks(input));
    EXPECT_EQ(slot(27), std::string("10]3]30]10]") + shown);
  }
}

// What the engine keeps of a mapping between calls, and the slot lists it
// builds line by line, must not hide a change: a mapping rewritten between
// two calls, and a slot list a user routine rewrites between two lines, are
// both taken as they stand.
TEST_F(Translation, ARewrittenMappingOrSlotListIsSeenAtOnce) {
  custom("AGAIN", {{"1,1", "1,1", "", "", "", "", "A"}, {"2,1", "2,1", "", "", "", "", "B"}}, ",", ",");
  EXPECT_EQ(translate("AGAIN", Var("x,y")).out, Var("x,y"));
  custom("AGAIN", {{"2,1", "1,1", "", "", "", "", "A"}, {"1,1", "2,1", "", "", "", "", "B"}}, ",", ",");
  // The second custom() call swaps the lines, and the next translation already follows the swap.
  EXPECT_EQ(translate("AGAIN", Var("x,y")).out, Var("y,x"));

  testsupport::RoutineOverride api(
      "TEST.SLOTS", [this](Var**, int) { C().NUV_NUV_CONVERSION_FIELD_NAMES = marks("P]Q]R"); }, 0);
  Var rec = read("F.NUV.CONDUIT.LINEAR", "AGAIN");
  rec.replace(kFieldApi, 1, Var("TEST.SLOTS"));
  writeMapping("AGAIN", rec);
  EXPECT_EQ(translate("AGAIN", Var("x,y")).out, Var("y,x"));
  EXPECT_EQ(slot(25), "P]B]R");
}

// The lines of one run of translateLines share what the first of them read
// of the mapping, but never past a change: a mapping a user routine
// rewrites during line 2 governs line 3, and a routine put in place of
// CACHE.READ between two runs reads the second run's mapping.
TEST_F(Translation, ARunOfLinesSeesTheMappingAsItStands) {
  custom("RUN", {{"1,1", "1,1", "", "", "", "", "A"}, {"2,1", "2,1", "", "", "", "", "B"}}, ",", ",");
  Var rec = read("F.NUV.CONDUIT.LINEAR", "RUN");
  rec.replace(kFieldApi, 1, Var("TEST.REWRITE"));
  writeMapping("RUN", rec);
  int apiCalls = 0;
  testsupport::RoutineOverride api(
      "TEST.REWRITE",
      [&](Var**, int) {
        if (++apiCalls == 2)
          custom("RUN", {{"2,1", "1,1", "", "", "", "", "A"}, {"1,1", "2,1", "", "", "", "", "B"}}, ",", ",");
      },
      0);
  auto run = [](const std::string& lines) {
    std::istringstream in(lines);
    std::vector<std::string> out;
    nuv::conversion::LineSink sink;
    // Outputs and errors go to one list in arrival order, so a failing line would show up as "line
    // n:" among the outputs.
    sink.output = [&](long, const Var& o) { out.push_back(o.str()); };
    sink.error = [&](long n, const std::string& e) { out.push_back("line " + std::to_string(n) + ": " + e); };
    nuv::conversion::translateLines("RUN", in, sink);
    return out;
  };
  EXPECT_EQ(run("a,b\nc,d\ne,f\n"), (std::vector<std::string>{"a,b", "c,d", "f,e"}));

  Var standIn = read("F.NUV.CONDUIT.LINEAR", "RUN");
  standIn.replace(kOutDelim, Var("|"));
  testsupport::RoutineOverride cacheRead(
      "CACHE.READ",
      [&](Var** a, int) {
        *a[2] = standIn;
        *a[3] = Var("");
      },
      4);
  EXPECT_EQ(run("a,b\nc,d\n"), (std::vector<std::string>{"b|a", "d|c"}));
  EXPECT_GE(cacheRead.calls(), 1);
}

// ---- standard translations ------------------------------------------------------------

TEST_F(Translation, StandardTranslationsGoThroughTheSharedServices) {
  writeMapping("TOOFS", mapping({{kTranslation, "DYN.TO.OFS"}, {kOfsDictionary, "CUSTOMER"}}));
  writeMapping("TODYN", mapping({{kTranslation, "OFS.TO.DYN"}, {kOfsDictionary, "CUSTOMER"}}));
  writeMapping("XML", mapping({{kTranslation, "DYN.TO.XML"}}));
  EXPECT_EQ(translate("TOOFS", marks("ACME^ACME LTD")).out, Var("MNEMONIC:1:1=ACME,SHORT.NAME:1:1=ACME LTD,"));
  // OFS.TO.DYN turns an OFS message for CUSTOMER into a record: MNEMONIC goes to field 1 and
  // SHORT.NAME to field 2.
  EXPECT_EQ(readable(translate("TODYN", Var("100/M/1,MNEMONIC=ACME,SHORT.NAME:1:1=ACME LTD")).out), "ACME^ACME LTD");
  const Result refused = translate("TODYN", Var("100/M/-1/NO,BAD THING"));
  // A message refused with -1 passes its text through as the error and leaves the output empty.
  EXPECT_EQ(refused.err, Var("BAD THING"));
  EXPECT_TRUE(refused.out.empty());
  // DYN.TO.XML hands back the output passed in unchanged.
  EXPECT_EQ(translate("XML", Var("x"), "", "", Var("AS PASSED")).out, Var("AS PASSED"));
}

// ---- the trace --------------------------------------------------------------------------

TEST_F(Translation, DebugTracesEveryStepThatRuns) {
  testsupport::RoutineOverride api("USER.HOOK", [](Var**, int) {}, 0);
  custom("DBG", {{"1,1", "NAME", "DQUOTE\\STATIC", "\\Z", "3L"}}, ",", "", "HOST.TEST", "DEBUG");
  Var rec = read("F.NUV.CONDUIT.LINEAR", "DBG");
  rec.replace(kFieldApi, 1, Var("USER.HOOK"));
  rec.replace(kInPosition, 2, Var("<X>"));
  rec.replace(kOutPosition, 2, Var("NOPE"));
  rec.replace(kProcessNull, 2, Var("YES"));
  writeMapping("DBG", rec);
  terminal_->clearTranscript();
  translate("DBG", Var("a"));
  EXPECT_EQ(terminal_->transcript(),
            "IN.POS=1,1 OUT.POS=NAME\n"
            "FETCH FIELD.VALUE\n"
            "DO FIELD.CONVERSIONS\n"
            "CONVERSION=DQUOTE \n"
            "CONVERSION=STATIC Z\n"
            "FORMAT=3L\n"
            "FIELD.API=USER.HOOK\n"
            "APPEND TO R.RETURN\n"
            "INPUT.FIELD.NAME=NAME FIELD.FILE.NAME=HOST.TEST\n"
            "INPUT.FIELD.NO=1 INPUT.FIELD.MV=\n"
            "IN.POS=<X> OUT.POS=NOPE\n"
            "APPEND TO R.RETURN\n"
            "INPUT.FIELD.NAME=NOPE FIELD.FILE.NAME=HOST.TEST\n"
            "NOPE - INVALID FIELD IN HOST.TEST\n"
            "INPUT.FIELD.NO=LOCAL.REF INPUT.FIELD.MV=\n");
  EXPECT_EQ(api.calls(), 1);
}

}  // namespace
