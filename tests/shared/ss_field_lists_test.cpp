// NUV.GET.SS.FIELDS: the field names of an application by kind, filter and
// data type, and its errors in order.
#include <gtest/gtest.h>

#include <string>

#include "application_fixture.h"
#include "host/messages.h"

using mv::Var;
using apptest::d;
using apptest::show;

namespace {

class SsFieldLists : public apptest::SignedOn {
 protected:
  void SetUp() override {
    SignedOn::SetUp();
    // Two types, the audit fields, no user fields.
    writeRecord("F.STANDARD.SELECTION", "GADGET",
                apptest::ssRecord({"ID]NAME]CALC]RECORD.STATUS]CURR.NO]INPUTTER]DATE.TIME]"
                                      "AUTHORISER]CO.CODE]DEPT.CODE]AUDITOR.CODE]AUDIT.DATE.TIME",
                                      "D]D]I]D]D]D]D]D]D]D]D]D", "0]1]@ID]2]3]4]5]6]7]8]9]10"}));
  }
  struct Result {
    std::string names, err;
  };
  static Result fields(const char* app, const char* kindFilter, const char* type,
                       const char* errIn = "") {
    Var id(app), selection = cat(d(kindFilter), mv::FM, Var(type)), names("STALE"), err = d(errIn);
    call("NUV.GET.SS.FIELDS", {&id, &selection, &names, &err});
    return {show(names), show(err)};
  }
};

constexpr const char* kAll =
    "ID]NAME]CALC]RECORD.STATUS]CURR.NO]INPUTTER]DATE.TIME]AUTHORISER]CO.CODE]DEPT.CODE]"
    "AUDITOR.CODE]AUDIT.DATE.TIME";
constexpr const char* kAuditD =
    "RECORD.STATUS]CURR.NO]INPUTTER]DATE.TIME]AUTHORISER]CO.CODE]DEPT.CODE]AUDITOR.CODE]"
    "AUDIT.DATE.TIME";

TEST_F(SsFieldLists, KindFilterAndType) {
  struct Case { const char* kindFilter; const char* type; std::string names; };
  const Case cases[] = {
      {"", "", std::string(kAll) + "]"},  // both kinds: the empty user list stays
      {"SYSTEM", "", kAll},
      {"USER", "", ""},
      {"]NOAUDIT", "", "ID]NAME]CALC"},
      {"]OTHER", "", kAll},               // walked: the trailing empty value goes
      {"", "D", std::string("ID]NAME]") + kAuditD},
      {"SYSTEM]NOAUDIT", "D", "ID]NAME"},
      {"]NOAUDIT", "I", "CALC"},
      {"USER", "D", ""},
      {"0", "", std::string(kAll) + "]"},  // a kind that tests false is both
  };
  for (const Case& c : cases) {
    const Result r = fields("GADGET", c.kindFilter, c.type);
    EXPECT_EQ(r.names, c.names) << c.kindFilter << " " << c.type;
    EXPECT_EQ(r.err, "") << c.kindFilter << " " << c.type;
  }
}

TEST_F(SsFieldLists, EmptyNamesInAWalk) {
  writeRecord("F.STANDARD.SELECTION", "GAPS", apptest::ssRecord({"]A]]B]", "D]D]D]D]D", "1]2]3]4]5"}));
  EXPECT_EQ(fields("GAPS", "SYSTEM", "").names, "]A]]B]");
  // Walked: a leading empty name is lost, an inner one kept, the last dropped.
  EXPECT_EQ(fields("GAPS", "SYSTEM]NOAUDIT", "").names, "A]]B");
  EXPECT_EQ(fields("GAPS", "SYSTEM", "D").names, "A]]B");
}

TEST_F(SsFieldLists, ErrorsInOrder) {
  struct Case { const char* app; const char* kindFilter; const char* type; std::string err; const char* text; };
  const Case cases[] = {
      {"", "BAD", "X", "EB-NUV.INSUFFICIENT.DATA^ID.SS", "INSUFFICIENT DATA - ID.SS MISSING"},
      {"0", "", "", "EB-NUV.INSUFFICIENT.DATA^ID.SS", "INSUFFICIENT DATA - ID.SS MISSING"},
      {"NO.SUCH.APP", "BAD", "X", "EB-NUV.REC.MISS.FILE^NO.SUCH.APP]F.STANDARD.SELECTION",
       "RECORD NO.SUCH.APP MISSING IN FILE F.STANDARD.SELECTION"},
      {"GADGET", "BOTH", "X", "EB-NUV.INVALID.FIELD.TYPE.MUST.BE^BOTH]SYSTEM]USER",
       "INVALID FIELD KIND BOTH - MUST BE SYSTEM OR USER"},
      {"GADGET", "", "X", "EB-NUV.INVALID.DATA.TYPE.MUST.BE^X]D/I/J/S/R/C",
       "INVALID DATA TYPE X - MUST BE ONE OF D/I/J/S/R/C"},
      {"GADGET", "SYSTEM", "DI", "EB-NUV.INVALID.DATA.TYPE.MUST.BE^DI]D/I/J/S/R/C",
       "INVALID DATA TYPE DI - MUST BE ONE OF D/I/J/S/R/C"},
  };
  for (const Case& c : cases) {
    const Result r = fields(c.app, c.kindFilter, c.type);
    EXPECT_EQ(r.err, c.err) << c.app << " " << c.kindFilter << " " << c.type;
    EXPECT_EQ(r.names, "") << c.app;
    // The seeded text takes exactly the parameters given.
    EXPECT_EQ(host::formatText(*H, d(r.err.c_str())).str(), c.text);
  }
  // The error value is never emptied: callers pass it empty.
  EXPECT_EQ(fields("GADGET", "SYSTEM", "I", "EARLIER").err, "EARLIER");
}

}  // namespace
