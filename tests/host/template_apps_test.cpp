// The host's applications: their layouts, STANDARD.SELECTION records made
// from them, the commit behaviours of STANDARD.SELECTION and
// LOCAL.REF.TABLE, EB.GET.OBJECT.LENGTH and the version stages.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/apps.h"
#include "host/input_source.h"
#include "host/stdsel.h"
#include "host/template.h"
#include "host/versions.h"
#include "host_fixture.h"
#include "mv/calls.h"
#include "template_fixture.h"

using hosttest::event;
using hosttest::ListSource;
using host::InputEvent;
using mv::Var;
using templatetest::TemplateTest;

namespace {

namespace tt = templatetest;

// Builds a value list in field 1 by placing each item at the next value position, so values({"A",
// "B", "C"}) gives A, B and C separated by value marks; an empty list gives an empty Var.
Var values(std::initializer_list<const char*> items) {
  Var v("");
  long i = 0;
  for (const char* s : items) v.replace(1, ++i, Var(s));
  return v;
}

// Fixture that adds two helpers: a commit through an application's NUV version driven by scripted
// input, and a reader of a generated dictionary item.
class Applications : public TemplateTest {
 protected:
  // An OFS-mode input of `id` through the ",NUV" version of `app`.
  void commitThroughNuv(const std::string& app, const std::string& id,
                        std::deque<InputEvent> tokens = {}) {
    // The events are pushed to the front in reverse, so the input runs function "I", then the id,
    // then the caller's own field events in their given order.
    tokens.push_front(event(InputEvent::Kind::Id, id));
    tokens.push_front(event(InputEvent::Kind::Function, "I"));
    ListSource source(true, std::move(tokens));
    host::InputSourceScope scope(&source);
    host::RunOptions o;
    o.version = "NUV";
    host::StayReport report;
    // An ASSERT here returns only from this helper; the calling test goes on, so its later checks
    // on the files still run and report.
    ASSERT_TRUE(host::runApplication(app, o, &report).ok());
    // Every request error the source collected becomes a non-fatal failure showing the field and
    // its text, so a refused field names itself instead of just failing the write check.
    for (const host::RequestError& e : source.errors) ADD_FAILURE() << e.field << ": " << e.text;
    EXPECT_TRUE(report.wrote());
  }
  // Returns attribute 1 and attribute 2 of the item in the application's dictionary file, joined
  // by a space: "D 1" for a data item at field 1. It returns "" when the dictionary cannot be
  // opened or the item is missing, so a comparison with an expected item then fails.
  static std::string dictItem(const std::string& app, const std::string& item) {
    mv::File dict;
    Var rec;
    if (!mv::openDict("F." + app, dict) || !dict.read(Var(item), rec)) return "";
    return rec.extract(1).str() + " " + rec.extract(2).str();
  }
};

// Two checks: every host application name has a routine of that name, and each listed field sits
// at its listed number in the STANDARD.SELECTION record made from the application's definitions.
TEST_F(Applications, EveryApplicationHasItsMainAndTheFixedPositions) {
  for (const std::string& app : host::hostApplicationNames())
    EXPECT_TRUE(mv::routineExists(app)) << app;
  const struct {
    const char* app;
    const char* field;
    long number;
  } fixed[] = {
      {"STANDARD.SELECTION", "SYS.FIELD.NAME", 1}, {"STANDARD.SELECTION", "SYS.FIELD.NO", 3},
      {"STANDARD.SELECTION", "SYS.SINGLE.MULT", 10}, {"STANDARD.SELECTION", "USR.FIELD.NAME", 15},
      {"STANDARD.SELECTION", "USR.FIELD.NO", 17}, {"STANDARD.SELECTION", "RECORD.STATUS", 34},
      {"STANDARD.SELECTION", "DATE.TIME", 37}, {"LOCAL.REF.TABLE", "RECORD.STATUS", 3},
      {"LOCAL.REF.TABLE", "DATE.TIME", 6}, {"DL.DEFINE", "MODE", 5}, {"DL.DEFINE", "FILE.NAME", 9},
      {"DL.DEFINE", "RECORD.NAME", 10}, {"DL.DEFINE", "INPUTTER", 30}, {"DL.DEFINE", "CO.CODE", 33},
      {"VERSION", "NO.OF.AUTH", 3}, {"VERSION", "ID.RTN", 7}, {"VERSION", "AUTOM.FIELD.NO", 8},
      {"VERSION", "DESCRIPTION", 67}, {"PGM.FILE", "APPL.FOR.SUBR", 8}, {"FILE.CONTROL", "SUFFIXES", 3},
      {"FILE.CONTROL", "CLASSIFICATION", 6}, {"COMPANY", "CONSOLIDATION.MARK", 11},
      {"COMPANY", "FINANCIAL.COM", 64}, {"CUSTOMER", "LOCAL.REF", 178}, {"ACCOUNT", "LOCAL.REF", 20},
      {"OFS.SOURCE", "SOURCE.TYPE", 2}, {"OFS.SOURCE", "LOCAL.REF", 25}, {"BATCH", "DATA", 3},
      {"EB.PHANTOM", "STATUS.TEXT", 20}, {"LOCAL.TABLE", "DESCRIPTION", 2},
  };
  // For each pair, locate gives the value position of the field name among the system names, and
  // the field number at that same value position must match: RECORD.STATUS of STANDARD.SELECTION
  // must give "34".
  for (const auto& f : fixed) {
    const Var ss = host::standardSelectionFromDefinitions(f.app);
    long pos = 0;
    ASSERT_TRUE(ss.locate(Var(f.field), pos, host::kSsSysNames)) << f.app << " " << f.field;
    EXPECT_EQ(ss.extract(host::kSsSysFieldNos, pos).str(), std::to_string(f.number)) << f.app << " " << f.field;
  }
}

// Files the system only reads by field number have mains that show a record
// and write nothing, whatever the function.
TEST_F(Applications, ADisplayOnlyApplicationWritesNothing) {
  // The record must be seeded first; otherwise an unchanged empty record would prove nothing.
  const Var before = read("F.DATES", "GB0010001");
  ASSERT_FALSE(before.empty());
  // Both input and delete are tried, since neither may write to a display-only file.
  for (const char* fn : {"I", "D"}) {
    ListSource source(true, {event(InputEvent::Kind::Function, fn), event(InputEvent::Kind::Id, "GB0010001")});
    host::InputSourceScope scope(&source);
    host::StayReport report;
    ASSERT_TRUE(host::runApplication("DATES", {}, &report).ok()) << fn;
    EXPECT_FALSE(report.wrote()) << fn;
    EXPECT_EQ(read("F.DATES", "GB0010001"), before) << fn;
  }
}

// Checks in one direction only: each seeded system field must be found in the generated record
// with the same number, but the generated record may hold names the seeded one lacks. Applications
// with no seeded record are skipped.
TEST_F(Applications, LayoutsAgreeWithTheSeededFieldLists) {
  for (const std::string& app : host::hostApplicationNames()) {
    const Var seeded = read("F.STANDARD.SELECTION", app);
    if (seeded.empty()) continue;
    const Var made = host::standardSelectionFromDefinitions(app);
    // Counts the values in the system names attribute: three names separated by two value marks
    // count as 3.
    const long n = seeded.extract(host::kSsSysNames).dcount(std::string(1, mv::kValueMark));
    for (long i = 1; i <= n; ++i) {
      const Var name = seeded.extract(host::kSsSysNames, i);
      long pos = 0;
      ASSERT_TRUE(made.locate(name, pos, host::kSsSysNames)) << app << " " << name.str();
      EXPECT_EQ(made.extract(host::kSsSysFieldNos, pos), seeded.extract(host::kSsSysFieldNos, i))
          << app << " " << name.str();
    }
  }
}

// A field an application defines is one a request can name: OFS finds it
// by its name in the layout, and the STANDARD.SELECTION record made from
// the layout gives the same number for it (a name used twice would not).
TEST_F(Applications, EveryLayoutFieldResolvesByNameThroughOfsAndStandardSelection) {
  host::Commons& h = H();
  for (const std::string& app : host::hostApplicationNames()) {
    const host::Layout layout = host::layoutOf(*host::hostApplication(app));
    const Var ss = host::standardSelectionFromDefinitions(app);
    // APPLICATION is set and the layout is loaded into the commons before any lookup, because
    // resolveField reads the field tables from the commons and not from the layout.
    h.APPLICATION = Var(app);
    host::loadLayout(h, layout);
    // The audit fields at the end of the record are left out, so only the application's own
    // fields, 1 up to V minus the audit count, are resolved.
    const long last = layout.V.toInt() - host::kAuditFieldCount;
    for (long z = 1; z <= last; ++z) {
      const std::string name = host::plainFieldName(layout.F(z));
      // Positions whose plain name is empty have nothing a request could name, so they are
      // skipped.
      if (name.empty()) continue;
      SCOPED_TRACE(app + " " + name);
      const std::optional<host::FieldPosition> p = host::resolveField(h, name, 0, 0);
      ASSERT_TRUE(p.has_value());
      EXPECT_EQ(p->af, z);
      long pos = 0;
      ASSERT_TRUE(ss.locate(Var(name), pos, host::kSsSysNames));
      EXPECT_EQ(ss.extract(host::kSsSysFieldNos, pos).str(), std::to_string(z));
    }
  }
}

// For HOST.TEST the record lists the 18 system fields in layout order, numbered 1 to 18, each
// flagged S or M, with no user fields. An unknown application gives an empty record.
TEST_F(Applications, AStandardSelectionRecordFromTheDefinitions) {
  const Var ss = host::standardSelectionFromDefinitions("HOST.TEST");
  EXPECT_EQ(ss.extract(host::kSsSysNames),
            values({"NAME", "CATEGORY", "ITEM", "LINE.KEY", "LINE.VALUE", "COMPANY", "START.DATE", "REMARK",
                    "OVERRIDE", "RECORD.STATUS", "CURR.NO", "INPUTTER", "DATE.TIME", "AUTHORISER", "CO.CODE",
                    "DEPT.CODE", "AUDITOR.CODE", "AUDIT.DATE.TIME"}));
  EXPECT_EQ(ss.extract(host::kSsSysFieldNos),
            values({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18"}));
  EXPECT_EQ(ss.extract(host::kSsSysSingleMulti),
            values({"S", "S", "M", "M", "M", "S", "S", "S", "M", "S", "S", "M", "S", "S", "S", "S", "S", "S"}));
  EXPECT_EQ(ss.extract(host::kSsUsrNames).str(), "");
  EXPECT_EQ(host::standardSelectionFromDefinitions("NO.SUCH.APPLICATION").str(), "");
}

TEST_F(Applications, AHeldStandardSelectionCommitsAndRegeneratesTheDictionary) {
  Var ss = host::standardSelectionFromDefinitions("HOST.TEST");
  ss.replace(host::kSsUsrNames, Var("NAME.AND.ID"));
  ss.replace(host::kSsUsrTypes, Var("I"));
  ss.replace(host::kSsUsrPositions, Var("@RECORD<1>:@ID"));
  ss.replace(34, Var("IHLD"));
  write("F.STANDARD.SELECTION$NAU", "HOST.TEST", ss);

  commitThroughNuv("STANDARD.SELECTION", "HOST.TEST");
  EXPECT_FALSE(exists("F.STANDARD.SELECTION$NAU", "HOST.TEST"));
  const Var live = read("F.STANDARD.SELECTION", "HOST.TEST");
  EXPECT_EQ(live.extract(34).str(), "");
  EXPECT_EQ(live.extract(35).str(), "2");  // after the seeded record
  EXPECT_EQ(live.extract(host::kSsUsrNames).str(), "NAME.AND.ID");
  EXPECT_EQ(dictItem("HOST.TEST", "NAME"), "D 1");
  EXPECT_EQ(dictItem("HOST.TEST", "LINE.VALUE"), "D 5");
  EXPECT_EQ(dictItem("HOST.TEST", "NAME.AND.ID"), "I @RECORD<1>:@ID");
}

// The live record starts with wrong numbers, a field the definitions lack, an I-type entry and a
// conversion. A commit with REBUILD.SYS.FLDS set to Y must renumber NAME to 1, keep its
// conversion, drop OLD.FIELD, keep SHOUT as I-type, keep the user field and not keep the flag.
TEST_F(Applications, RebuildingSystemFieldsKeepsUserFieldsAndAttributes) {
  Var ss("");
  ss.replace(host::kSsSysNames, values({"NAME", "OLD.FIELD", "SHOUT"}));
  ss.replace(host::kSsSysTypes, values({"D", "D", "I"}));
  // The numbers 99 and 98 cannot come from the definitions, so a field number of 1 afterwards
  // shows that the rebuild renumbered NAME.
  ss.replace(host::kSsSysFieldNos, values({"99", "98", "@RECORD<1>"}));
  ss.replace(5, values({"MCU", "", ""}));  // a conversion kept with its field
  ss.replace(host::kSsUsrNames, Var("MINE"));
  ss.replace(host::kSsUsrPositions, Var("3"));
  write("F.STANDARD.SELECTION", "HOST.TEST", ss);

  commitThroughNuv("STANDARD.SELECTION", "HOST.TEST",
                   {event(InputEvent::Kind::Field, "Y", "REBUILD.SYS.FLDS")});
  const Var live = read("F.STANDARD.SELECTION", "HOST.TEST");
  long pos = 0;
  ASSERT_TRUE(live.locate(Var("NAME"), pos, host::kSsSysNames));
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(live.extract(host::kSsSysFieldNos, 1).str(), "1");
  EXPECT_EQ(live.extract(5, 1).str(), "MCU");
  // pos is not reset, but locate fails, so its leftover value is not used.
  EXPECT_FALSE(live.locate(Var("OLD.FIELD"), pos, host::kSsSysNames));
  ASSERT_TRUE(live.locate(Var("SHOUT"), pos, host::kSsSysNames));
  EXPECT_EQ(live.extract(host::kSsSysTypes, pos).str(), "I");
  EXPECT_EQ(live.extract(host::kSsUsrNames).str(), "MINE");
  EXPECT_EQ(live.extract(28).str(), "");  // the flag is not kept
  // START.DATE was absent from the written record; its dictionary item comes from the definitions
  // at field 7.
  EXPECT_EQ(dictItem("HOST.TEST", "START.DATE"), "D 7");
}

// LOCAL.TABLE T100 has its name CUS.SEGMENT in field 1 and a description in field 2. The
// LOCAL.REF.TABLE for CUSTOMER names CUS.ID.IN.MIDAS at value 1 and T100 at value 2, and each
// becomes a user field of CUSTOMER's STANDARD.SELECTION at LOCAL.REF with that value number.
TEST_F(Applications, AnAuthorisedLocalRefTableAddsUserFields) {
  Var table("CUS.SEGMENT");
  table.replace(2, Var("SEGMENT OF THE CUSTOMER"));
  write("F.LOCAL.TABLE", "T100", table);
  commitThroughNuv("LOCAL.REF.TABLE", "CUSTOMER",
                   {event(InputEvent::Kind::Field, "CUS.ID.IN.MIDAS", "LOCAL.TABLE.NO", 1),
                    event(InputEvent::Kind::Field, "T100", "LOCAL.TABLE.NO", 2)});
  const Var ss = read("F.STANDARD.SELECTION", "CUSTOMER");
  long pos = 0;
  ASSERT_TRUE(ss.locate(Var("CUS.SEGMENT"), pos, host::kSsUsrNames));
  EXPECT_EQ(ss.extract(host::kSsUsrPositions, pos).str(), "LOCAL.REF<1,2>");
  EXPECT_EQ(ss.extract(host::kSsUsrTypes, pos).str(), "D");
  ASSERT_TRUE(ss.locate(Var("CUS.ID.IN.MIDAS"), pos, host::kSsUsrNames));
  EXPECT_EQ(ss.extract(host::kSsUsrPositions, pos).str(), "LOCAL.REF<1,1>");
  // CUSTOMER's LOCAL.REF is field 178 (see the fixed positions above), so the table at value 2
  // gets the dictionary position "178,2".
  EXPECT_EQ(dictItem("CUSTOMER", "CUS.SEGMENT"), "D 178,2");
}

// A VERSION record for BATCH,NUV is entered through VERSION's own NUV version with NO.OF.AUTH 0.
// The commit must write the live record directly, with the given ID.RTN, and leave nothing in
// $NAU.
TEST_F(Applications, AVersionIsCreatedThroughTheZeroAuthoriserVersion) {
  using K = InputEvent::Kind;
  commitThroughNuv("VERSION", "BATCH,NUV",
                   {event(K::Field, "1", "RECORDS.PER.PAGE"), event(K::Field, "1", "FIELDS.PER.LINE"),
                    event(K::Field, "0", "NO.OF.AUTH"), event(K::Field, "YES", "REPORT.LOCKS"),
                    event(K::Field, "1", "ZEH.CONTROL"), event(K::Field, "YES", "EXC.INC.RTN"),
                    event(K::Field, "V.NUV.FIX.THE.BATCH.ID", "ID.RTN")});
  const Var version = read("F.VERSION", "BATCH,NUV");
  EXPECT_EQ(version.extract(host::kVersionIdRtn).str(), "V.NUV.FIX.THE.BATCH.ID");
  EXPECT_EQ(version.extract(host::kVersionNoOfAuth).str(), "0");
  EXPECT_EQ(version.extract(72).str(), "7_INPUTTER");  // AUTHORISER (V-4): authorised at once
  EXPECT_FALSE(exists("F.VERSION$NAU", "BATCH,NUV"));
}

// With HOST.TEST's layout loaded as the layout being built, EB.GET.OBJECT.LENGTH is asked for
// other applications' field counts. Each answer must come back while the F, N and T tables, ID_N,
// V, APPLICATION and V_FUNCTION stay exactly as they were.
TEST_F(Applications, ObjectLengthLeavesTheLayoutBeingBuiltAlone) {
  host::Commons& h = H();
  host::loadLayout(h, host::layoutOf(*host::hostApplication("HOST.TEST")));
  h.APPLICATION = "HOST.TEST";
  h.V_FUNCTION = "I";
  const host::Layout before = host::layoutOf(*host::hostApplication("HOST.TEST"));
  const struct {
    const char* app;
    const char* length;
  } cases[] = {{"VERSION", "65"}, {"TEMPLATE.TEST.APP", "12"}, {"TEMPLATE.TEST.LOOP", "9"}, {"NO.SUCH.APP", ""}};
  for (const auto& c : cases) {
    // length starts as "stale", so the case of an unknown application shows that the call sets it
    // to "" and does not just leave it alone.
    Var app(c.app), length("stale");
    mv::call("EB.GET.OBJECT.LENGTH", {&app, &length});
    EXPECT_EQ(length.str(), c.length) << c.app;
    // Only the first 20 positions of each table are compared; HOST.TEST's 18 fields fall within
    // them.
    for (std::size_t z = 1; z <= 20; ++z) {
      EXPECT_EQ(h.F(z), before.F(z)) << c.app << " F " << z;
      EXPECT_EQ(h.N(z), before.N(z)) << c.app << " N " << z;
      EXPECT_EQ(h.T(z), before.T(z)) << c.app << " T " << z;
    }
    EXPECT_EQ(h.ID_N, before.ID_N) << c.app;
    EXPECT_EQ(h.V, before.V) << c.app;
    EXPECT_EQ(h.APPLICATION.str(), "HOST.TEST") << c.app;
    EXPECT_EQ(h.V_FUNCTION.str(), "I") << c.app;
  }
  EXPECT_EQ(tt::seen().loopInnerLength, "");  // a layout asking for itself gets no answer
}

// Version STAGES puts a routine at the id, start, record and input stages. The script meets each
// stage in turn: "A#B" is stored under A/B with remark STAGED, TOOLONG is refused at start, C1 at
// record, and D1 at input, so D1 never reaches $NAU.
TEST_F(Applications, VersionRoutinesRunAtTheirStages) {
  version("STAGES", {{host::kVersionIdRtn, "TEMPLATE.TEST.FIX.ID"},
                     {host::kVersionStartRtn, "TEMPLATE.TEST.ID.LENGTH"},
                     {host::kVersionRecordRtn, "TEMPLATE.TEST.RECORD.STAGE"},
                     {host::kVersionInputRtn, "@TEMPLATE.TEST.INPUT.STAGE"}});
  // A live C1 with remark CLOSED is the record that the record stage refuses.
  Var closed("");
  closed.replace(tt::kRemark, Var("CLOSED"));
  write("F.HOST.TEST", "C1", closed);
  host::RunOptions o;
  o.version = "STAGES";
  const host::ScriptRun r = run(
      "ID A#B\nFIELD NAME X\nCOMMAND VAL\n"  // id stage, input stage
      "ID TOOLONG\n"                         // start stage: ids of 5 characters at most
      "ID C1\n"                              // record stage refuses
      "ID D1\nFIELD NAME STOP\nCOMMAND VAL\nCOMMAND ABORT\nLEAVE\n",  // input stage refuses
      o);
  EXPECT_EQ(read("F.HOST.TEST$NAU", "A/B").extract(tt::kRemark).str(), "STAGED");
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "D1"));
  // Exactly three errors are expected, in script order; the id A#B produced none.
  ASSERT_EQ(r.errors.size(), 3u);
  EXPECT_EQ(r.errors[0], "TOO MANY CHARACTERS");
  EXPECT_EQ(r.errors[1], "C1 - REFUSED BY THE VERSION");
  EXPECT_EQ(r.errors[2], "NOT TODAY");

  // A second version with only an id routine shows that a refusal at the id stage gives its own
  // text.
  version("REFUSE", {{host::kVersionIdRtn, "TEMPLATE.TEST.REFUSE.ID"}});
  o.version = "REFUSE";
  const host::ScriptRun refused = run("ID NOPE\nLEAVE\n", o);
  EXPECT_EQ(refused.errors, std::vector<std::string>{"ID REFUSED BY THE VERSION"});

  // Naming a version that has no record ends the script with an error that names the application
  // and the version.
  host::ScriptOptions missing;
  missing.application = "HOST.TEST";
  missing.run.version = "NOPE";
  EXPECT_EQ(host::runScript(missing, "LEAVE\n").status.error, "VERSION HOST.TEST,NOPE MISSING");
}

}  // namespace
