// INQUIRE.DB: a field of a record named as a user names it, on a host
// application (WIDGET, with FILE.CONTROL and STANDARD.SELECTION) and on a
// plain file (GIZMO, with neither).
#include <gtest/gtest.h>

#include <string>

#include "application_fixture.h"

using mv::Var;
using apptest::d;
using apptest::show;

namespace {

class FieldInquiry : public apptest::SignedOn {
 protected:
  void SetUp() override {
    SignedOn::SetUp();
    writeRecord("F.FILE.CONTROL", "WIDGET", d("WIDGETS^^^^^INT"));
    for (const char* file : {"F.WIDGET", "F.GIZMO"})
      ASSERT_TRUE(mv::createHashedFile(file, false).ok()) << file;
    writeRecord("F.WIDGET", "W1", d("SMITH^HIGH ST^PLAIN3^10\\11]20\\21^L1A\\L1B]L2"));
    writeRecord("F.GIZMO", "G1", d("A^B^C^D^E1]E2\\E2B"));
  }
  struct Result {
    std::string value, etext, rApp;
  };
  Result inquire(const Var& iApp, const char* id, const char* field, const Var& rApp = Var("")) {
    H->ETEXT = "";
    Var value("STALE"), i = iApp, key(id), rec = rApp, f(field);
    call("INQUIRE.DB", {&value, &i, &key, &rec, &f});
    return {show(value), show(H->ETEXT), show(rec)};
  }
};

TEST_F(FieldInquiry, NamesOfAHostApplication) {
  struct Case { const char* field; const char* value; };
  const Case cases[] = {
      {"NAME", "SMITH"},
      {"WIDGET.ID", "W1"},            // numbered 0: the record id
      {"AMOUNT", "10\\11]20\\21"},
      {"AMOUNT,2", "20\\21"},
      {"AMOUNT,2,2", "21"},
      {"AMOUNT,0,2", "11"},           // a zero value number counts as absent
      {"AMOUNT,2,0", "20\\21"},
      {"COLOUR.CODE", "L1A\\L1B"},    // the whole local value
      {"COLOUR.CODE,2", "L1B"},       // the caller's value number is its sub-value
      {"COLOUR.CODE,2,9", "L1B"},     // and a sub-value number is not used
      {"SHADE.OF.GREY", "L2"},
      {"TAG", "W1!"},                 // computed user field
      {"DESCR", "SMITH-10\\11]20\\21"},  // computed system field
      {"PLAIN.NO", "PLAIN3"},         // a stored user field, read where its place says
  };
  for (const Case& c : cases) {
    const Result r = inquire(Var("F.WIDGET"), "W1", c.field);
    EXPECT_EQ(r.value, c.value) << c.field;
    EXPECT_EQ(r.etext, "") << c.field;
  }
  EXPECT_EQ(inquire(Var("F.WIDGET"), "NOSUCH", "NAME").value, "") << "a missing record is no error";
  EXPECT_EQ(inquire(Var("F.WIDGET$NAU"), "W1", "NAME").value, "SMITH") << "read from the live file";
}

TEST_F(FieldInquiry, NumbersOfAPlainFile) {
  struct Case { const char* field; const char* value; const char* etext; };
  const Case cases[] = {
      {"5", "E1]E2\\E2B", ""},
      {"5,2,1", "E2", ""},
      {"5,2,2", "E2B", ""},
      {"", "A^B^C^D^E1]E2\\E2B", ""},
      {"0", "G1", ""},
      {"ABC", "", "EB-RTN.FIELD.VALUE.FIELD.NAME.NOT.NUM^ABC"},
  };
  for (const Case& c : cases) {
    const Result r = inquire(Var("F.GIZMO"), "G1", c.field);
    EXPECT_EQ(r.value, c.value) << c.field;
    EXPECT_EQ(r.etext, c.etext) << c.field;
  }
}

TEST_F(FieldInquiry, Errors) {
  struct Case { Var iApp; const char* id; const char* field; std::string etext; };
  const Case cases[] = {
      {Var("F."), "W1", "NAME", "EB-RTN.FIELD.VALUE.INSUFFICIENT.DATA^File Name"},
      {Var("F.NOFILE"), "W1", "NAME", "F.NOFILE - UNABLE TO OPEN F.NOFILE"},
      {Var("F.WIDGET"), "", "NAME", "EB-RTN.FIELD.VALUE.INSUFFICIENT.DATA^Record ID"},
      {Var("F.WIDGET"), "W1", "5", "EB-RTN.FIELD.VALUE.INVALID.FIELD^5"},  // a number is a name here
      {Var("F.WIDGET"), "W1", "NOSUCH,1", "EB-RTN.FIELD.VALUE.INVALID.FIELD^NOSUCH"},
      // Quiet: nothing is reported, but OPFF's own text stays.
      {d("F.WIDGET^1"), "W1", "NOSUCH", ""},
      {d("F.NOFILE^1"), "W1", "NAME", "UNABLE TO OPEN F.NOFILE"},
  };
  for (const Case& c : cases) {
    const Result r = inquire(c.iApp, c.id, c.field);
    EXPECT_EQ(r.value, "") << show(c.iApp) << " " << c.field;
    EXPECT_EQ(r.etext, c.etext) << show(c.iApp) << " " << c.field;
  }
  // ETEXT is not cleared on entry: callers clear it, or the open looks failed.
  Var value, i("F.WIDGET"), key("W1"), rec(""), f("NAME");
  H->ETEXT = "EARLIER";
  call("INQUIRE.DB", {&value, &i, &key, &rec, &f});
  EXPECT_EQ(value.str(), "");
  EXPECT_EQ(H->ETEXT.str(), "F.WIDGET - EARLIER");
}

TEST_F(FieldInquiry, RecordInHandIsUsedAndARecordReadIsKept) {
  Result r = inquire(Var("F.WIDGET"), "W1", "NAME", d("OTHER^REC"));
  EXPECT_EQ(r.value, "OTHER");
  EXPECT_EQ(r.rApp, "OTHER^REC");
  r = inquire(Var("F.WIDGET"), "W1", "STREET");
  EXPECT_EQ(r.value, "HIGH ST");
  EXPECT_EQ(r.rApp, "SMITH^HIGH ST^PLAIN3^10\\11]20\\21^L1A\\L1B]L2");
}

TEST_F(FieldInquiry, ABatchProcessPrintsItsErrors) {
  H->RUNNING_UNDER_BATCH = "1";
  inquire(Var("F.WIDGET"), "W1", "NOSUCH");
  EXPECT_NE(term->transcript().find("Routine FIELD.VALUE - EB-RTN.FIELD.VALUE.INVALID.FIELD"),
            std::string::npos)
      << term->transcript();
}

}  // namespace
