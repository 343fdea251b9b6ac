// DYN.TO.OFS and OFS.TO.DYN: a record of the test application WIDGET into a
// request, and the host's reply forms back into a record.
#include <gtest/gtest.h>

#include <string>

#include "application_fixture.h"

using mv::Var;
using apptest::d;
using apptest::show;

namespace {

class DynToOfs : public apptest::SignedOn {
 protected:
  // DYN.TO.OFS(record, app, addnl) with the arguments checked unchanged.
  std::string request(const Var& record, const Var& app, const Var& addnl) {
    // The arguments are copied and compared afterwards to prove that DYN.TO.OFS changes none of
    // its three inputs.
    Var r = record, a = app, i = addnl;
    const Var result = callFunction("DYN.TO.OFS", {&r, &a, &i});
    EXPECT_EQ(r, record);
    EXPECT_EQ(a, app);
    EXPECT_EQ(i, addnl);
    return result.str();
  }
  // ADDNL.INFO from its two fields.
  static Var info(const char* f1, const char* f2) { return cat(d(f1), mv::FM, d(f2)); }
};

// Each case fails exactly one check, so the result is empty and ETEXT names that check. Pairs show
// the order: the version is checked before the user, the company before the control, and the
// control before the authoriser count. For example, control 12 with count 3 reports the control.
TEST_F(DynToOfs, PreliminaryChecksInOrder) {
  const Var rec = d("SMITH^HIGH ST");
  // A record whose first character is the segment mark counts as null, just like the empty record.
  const Var seg(std::string(1, mv::kSegmentMark) + "SMITH");
  struct Case { Var record; const char* app; Var addnl; const char* etext; };
  const Case cases[] = {
      {Var(""), "", Var(""), "DYNAMIC ARRAY - NULL SUPPLIED"},
      {seg, "WIDGET", Var(""), "DYNAMIC ARRAY - NULL SUPPLIED"},
      {rec, "", Var(""), "APPLICATION - NULL SUPPLIED"},
      {rec, "0", Var(""), "APPLICATION - NULL SUPPLIED"},
      {rec, "WIDGET", info("NOPE", ""), "WIDGET,NOPE - F.VERSION RECORD NOT FOUND"},
      {rec, "WIDGET", info("NOPE", "]NOBODY/PW]XX"), "WIDGET,NOPE - F.VERSION RECORD NOT FOUND"},
      {rec, "WIDGET", info("", "]NOBODY/PW]XX"), "NOBODY - F.USER.SIGN.ON.NAME RECORD NOT FOUND"},
      {rec, "WIDGET", info("", "]]XX]]12"), "XX - F.COMPANY RECORD NOT FOUND"},
      {rec, "WIDGET", info("", "]]]]12]3"), "12 - INVALID ZEH.CONTROL"},
      {rec, "WIDGET", info("", "]]]]5"), "5 - INVALID ZEH.CONTROL"},
      {rec, "WIDGET", info("", "]]]]0"), "0 - INVALID ZEH.CONTROL"},
      {rec, "WIDGET", info("", "]]]]4]3"), "3 - INVALID AUTH.NO"},
      {rec, "WIDGET", info("", "]]]]]12"), "12 - INVALID AUTH.NO"},
  };
  for (const Case& c : cases) {
    // ETEXT is cleared first, so the expected text must come from this call.
    H->ETEXT = "";
    EXPECT_EQ(request(c.record, Var(c.app), c.addnl), "") << c.etext;
    EXPECT_EQ(H->ETEXT.str(), c.etext);
  }
}

// ADDNL.INFO of "" or "0" produces no header, only the body. A lone field mark produces a header
// with every default: function I, action PROCESS, empty control, count, user and id, and the
// company from ID_COMPANY. In the last case, the version "", function "0", action "0" and company
// "0" also fall back to defaults, while the count "0" is kept.
TEST_F(DynToOfs, HeaderWithEveryDefault) {
  // This record is needed for version NUV in the fourth case to pass the F.VERSION check.
  writeRecord("F.VERSION", "WIDGET,NUV", d("^^0"));
  const Var rec = d("SMITH");
  const std::string company = H->ID_COMPANY.str();
  ASSERT_FALSE(company.empty());
  struct Case { Var addnl; std::string header; };
  const Case cases[] = {
      {Var(""), ""},
      {Var("0"), ""},
      {mv::FM, "WIDGET/I/PROCESS//,//" + company + ",,"},
      {info("NUV]A", "VALIDATE]INPUTTER/PW]GB0010002]A,B/C]1]2"),
       "WIDGET,NUV/A/VALIDATE/1/2,INPUTTER/PW/GB0010002,A?B/C,"},
      {info("]0", "0]/PW]0]]]0"), "WIDGET/I/PROCESS//0,/PW/" + company + ",,"},
  };
  for (const Case& c : cases) {
    H->ETEXT = "";
    EXPECT_EQ(request(rec, Var("WIDGET"), c.addnl), c.header + "NAME:1:1=SMITH,") << show(c.addnl);
    EXPECT_EQ(H->ETEXT.str(), "");
  }
}

// Field 2 of the application argument switches on the writing of empty values as NULL. For
// example, "]\X" in field 4 gives AMOUNT:1:1=NULL, AMOUNT:2:1=NULL and AMOUNT:2:2=X. With an empty
// ADDNL.INFO there is no header.
TEST_F(DynToOfs, BodyTokens) {
  struct Case { const char* record; const char* processNull; const char* body; };
  const Case cases[] = {
      // Field 3 is numbered by no system field; fields 6-8 are audit fields.
      {"SMITH^HIGH ST^UNNAMED^10]20\\21^L1]L2^AUDIT^1^ME", "",
       "NAME:1:1=SMITH,STREET:1:1=HIGH ST,AMOUNT:1:1=10,AMOUNT:2:1=20,AMOUNT:2:2=21,"
       "LOCAL.REF:1:1=L1,LOCAL.REF:2:1=L2,"},
      {"^^^]\\X", "1",
       "NAME:1:1=NULL,STREET:1:1=NULL,AMOUNT:1:1=NULL,AMOUNT:2:1=NULL,AMOUNT:2:2=X,"},
      {"A,B^SAY \"HI\"^^A:B=C/D", "",
       "NAME:1:1=\"A,B\",STREET:1:1=SAY \"HI\",AMOUNT:1:1=A:B=C/D,"},
      {"^^UNNAMED^^^AUDIT^1^ME", "", ""},  // only unnamed and audit fields
      {"0", "", ""},                       // a record that tests false
  };
  for (const Case& c : cases) {
    // ETEXT is preset to BEFORE to show that a successful build leaves it untouched, even when the
    // body comes out empty.
    H->ETEXT = "BEFORE";
    const Var app = cat(Var("WIDGET"), mv::FM, Var(c.processNull));
    EXPECT_EQ(request(d(c.record), app, Var("")), c.body) << c.record;
    EXPECT_EQ(H->ETEXT.str(), "BEFORE") << "ETEXT is never cleared";
  }
}

// Each value is Unwritable, so the whole request is refused. ETEXT names the field and the
// position of the value that could not be written.
TEST_F(DynToOfs, ValuesThatCannotBeWrittenAreRefused) {
  for (const char* value : {"\"QUOTED", "x\",FIELD.Y:1:1=Z", "A,\"B"}) {
    H->ETEXT = "";
    Var rec = d("SMITH^]");
    // "SMITH^]" gives field 2 two values, and the replace call sets the second one. The expected
    // position is therefore STREET:2:1.
    rec.replace(2, 2, Var(value));
    EXPECT_EQ(request(rec, Var("WIDGET"), mv::FM), "") << value;
    EXPECT_EQ(H->ETEXT.str(), "STREET:2:1 - VALUE CANNOT BE WRITTEN IN OFS") << value;
  }
}

// In the header, the password is dropped only when PHNO is set and a user name is present. With no
// user name, "/PW" is written as given.
TEST_F(DynToOfs, PasswordBlankedOnlyForAFoundUserInABackgroundProcess) {
  const std::string company = H->ID_COMPANY.str();
  struct Case { const char* phno; const char* userPassword; const char* written; };
  const Case cases[] = {
      {"", "INPUTTER/PW", "INPUTTER/PW"},
      {"1", "INPUTTER/PW", "INPUTTER/"},
      {"1", "/PW", "/PW"},
  };
  for (const Case& c : cases) {
    H->PHNO = c.phno;
    Var addnl("");
    // Sets value 2 of field 2, the "user/password" slot.
    addnl.replace(2, 2, Var(c.userPassword));
    EXPECT_EQ(request(d("X"), Var("WIDGET"), addnl),
              "WIDGET/I/PROCESS//," + std::string(c.written) + "/" + company + ",,NAME:1:1=X,");
  }
}

// The loan part is written first, then "//", then the tokens of the part after the segment mark,
// read with the LD.SCHEDULE.DEFINE field list.
TEST_F(DynToOfs, LoansTravelWithTheirSchedule) {
  writeRecord("F.STANDARD.SELECTION", "LD.LOANS.AND.DEPOSITS", apptest::ssRecord({"CUSTOMER.ID]AMOUNT", "D]D", "1]2"}));
  const Var seg(std::string(1, mv::kSegmentMark));
  const Var loan = d("C1^100");

  H->ETEXT = "";
  // The schedule's field list is missing: the loan part is returned all the same.
  EXPECT_EQ(request(cat(loan, seg, d("X")), Var("LD.LOANS.AND.DEPOSITS"), mv::FM),
            "LD.LOANS.AND.DEPOSITS/I/PROCESS//,//" + H->ID_COMPANY.str() +
                ",,CUSTOMER.ID:1:1=C1,AMOUNT:1:1=100,//");
  EXPECT_EQ(H->ETEXT.str(), "LD.SCHEDULE.DEFINE - F.STANDARD.SELECTION RECORD NOT FOUND");

  writeRecord("F.STANDARD.SELECTION", "LD.SCHEDULE.DEFINE", apptest::ssRecord({"DATE]TYPE", "D]D", "1]2"}));
  H->ETEXT = "";
  EXPECT_EQ(request(cat(loan, seg, d("20240101^A]B")), Var("LD.LOANS.AND.DEPOSITS"), Var("")),
            "CUSTOMER.ID:1:1=C1,AMOUNT:1:1=100,//DATE:1:1=20240101,TYPE:1:1=A,TYPE:2:1=B,");
  // A loan with no segment mark still ends with "//".
  EXPECT_EQ(request(loan, Var("LD.LOANS.AND.DEPOSITS"), Var("")),
            "CUSTOMER.ID:1:1=C1,AMOUNT:1:1=100,//");
  // Another application reads only the text before the first character 255.
  EXPECT_EQ(request(cat(d("X"), seg, d("Y")), Var("WIDGET"), Var("")), "NAME:1:1=X,");
  EXPECT_EQ(H->ETEXT.str(), "");
  // A schedule value that cannot be written refuses the whole request.
  EXPECT_EQ(request(cat(loan, seg, d("\"Q")), Var("LD.LOANS.AND.DEPOSITS"), Var("")), "");
  EXPECT_EQ(H->ETEXT.str(), "DATE:1:1 - VALUE CANNOT BE WRITTEN IN OFS");
}

// An application with no field list gives an empty request and an error naming the application.
TEST_F(DynToOfs, ApplicationWithoutFieldList) {
  H->ETEXT = "";
  EXPECT_EQ(request(d("X"), Var("NO.SUCH.APP"), Var("")), "");
  EXPECT_EQ(H->ETEXT.str(), "NO.SUCH.APP - F.STANDARD.SELECTION RECORD NOT FOUND");
}

class OfsToDyn : public apptest::SignedOn {
 protected:
  struct Outcome {
    std::string record, etext, txnId;
    Var addnl;
  };
  // Clears ETEXT and presets ADDNL.INFO to "STALE", so the test can see it cleared. It checks that
  // the message and application come back unchanged. txnId is value 4 of field 2 of the returned
  // ADDNL.INFO.
  Outcome read(const std::string& reply, const char* app = "WIDGET") {
    H->ETEXT = "";
    Var m(reply), a(app), i("STALE");
    Outcome o;
    o.record = show(callFunction("OFS.TO.DYN", {&m, &a, &i}));
    EXPECT_EQ(m.str(), reply);
    EXPECT_EQ(a.str(), app);
    o.etext = H->ETEXT.str();
    o.addnl = i;
    o.txnId = i.extract(2, 4).str();
    return o;
  }
};

// An accepted reply yields a record from its tokens and the first slash piece as transaction id,
// left escaped as the host wrote it. A hold override is accepted with the whole reply as id. A
// rejection puts its second comma piece into ETEXT, or the whole reply when that piece is empty or
// missing. A reply with no "/" is treated as an error text.
TEST_F(OfsToDyn, Verdicts) {
  struct Case { std::string reply; const char* app; const char* etext; const char* record; const char* txn; };
  const Case cases[] = {
      {"", "WIDGET", "OFS MESSAGE - NULL SUPPLIED", "", ""},
      {"W1/M/1,NAME:1:1=X", "0", "APPLICATION - NULL SUPPLIED", "", ""},
      {"SECURITY VIOLATION", "WIDGET", "SECURITY VIOLATION - NOT ENOUGH RIGHTS", "", ""},
      // The forms of the host's OFS manager.
      {"W1/M.7/1,NAME:1:1=X,STREET:1:1=Y", "WIDGET", "", "X^Y", "W1"},
      {"W1/M.7/-1/NO,NAME:1:1=INPUT MISSING,STREET:1:1=TOO LONG", "WIDGET", "NAME:1:1=INPUT MISSING", "", ""},
      {"W1/M.7/-1/NO,RECORD LOCKED", "WIDGET", "RECORD LOCKED", "", ""},
      {"A?B#C/M.7/1,NAME:1:1=X", "WIDGET", "", "X", "A?B#C"},  // the id as the host wrote it
      {"A?B#C/M.7/-1/NO,INVALID ID", "WIDGET", "INVALID ID", "", ""},
      // Older forms: no fourth piece; hold.
      {"W1/M/-1,ERR TEXT,MORE", "WIDGET", "ERR TEXT", "", ""},
      {"HOLD - OVERRIDE,NAME:1:1=X", "WIDGET", "", "X", "HOLD - OVERRIDE,NAME:1:1=X"},
      // A rejection whose details name no text is reported whole, never accepted.
      {"W1/M/-1/x,,NAME:1:1=X", "WIDGET", "W1/M/-1/x,,NAME:1:1=X", "", ""},
      {"W1/M/-1/NO", "WIDGET", "W1/M/-1/NO", "", ""},
      {"W1/M/-1/,,NAME=X", "WIDGET", "W1/M/-1/,,NAME=X", "", ""},
      // A reply without "/" is an error text as a whole, "0" included.
      {"NOT A REPLY", "WIDGET", "NOT A REPLY", "", ""},
      {"0", "WIDGET", "0", "", ""},
  };
  for (const Case& c : cases) {
    const Outcome o = read(c.reply, c.app);
    EXPECT_EQ(o.etext, c.etext) << c.reply;
    EXPECT_EQ(o.record, c.record) << c.reply;
    EXPECT_EQ(o.txnId, c.txn) << c.reply;
    // Whenever no transaction id is expected, ADDNL.INFO must be cleared completely, with no trace
    // of "STALE".
    if (!*c.txn) {
      EXPECT_EQ(o.addnl.str(), "") << c.reply;
    }
  }
}

TEST_F(OfsToDyn, AcceptedReplyWithoutFieldList) {
  // The reply is accepted but the record cannot be built, so the transaction id W9 is returned
  // alongside the error.
  const Outcome o = read("W9/M/1,NAME:1:1=X", "NO.SUCH.APP");
  EXPECT_EQ(o.etext, "NO.SUCH.APP - F.STANDARD.SELECTION RECORD NOT FOUND");
  EXPECT_EQ(o.record, "");
  EXPECT_EQ(o.txnId, "W9");
}

// Names are matched against system field names only. Missing positions mean 1:1; for example,
// "AMOUNT:3=V" lands in value 3 of field 4. Unknown, user, computed and id names are skipped.
// Values are stored literally: NULL and quotes are kept, and the value is cut at "=" or at a
// comma.
TEST_F(OfsToDyn, Placement) {
  struct Case { const char* tokens; const char* record; };
  const Case cases[] = {
      {"NAME=V", "V"},
      {"AMOUNT:3=V", "^^^]]V"},
      {"AMOUNT:2:2=V", "^^^]\\V"},
      {"UNKNOWN:1:1=V,NAME:1:1=W", "W"},
      {"COLOUR.CODE:1:1=V", ""},         // user names are not searched
      {"DESCR:1:1=V,WIDGET.ID=V", ""},   // computed and id entries have no place
      {"NAME:1:1=A,NAME:1:1=B", "B"},     // a later token replaces an earlier one
      {"NAME:1:1=NULL,STREET:1:1=\"Q\"", "NULL^\"Q\""},
      {"NAME:1:1=A=B", "A"},
      {"NAME:1:1=\"A,B\"", "\"A"},       // split at the comma, quote kept
      {"NAME:1:1=X,", "X"},
      {"NAME:1:1=X", "X"},
  };
  for (const Case& c : cases) {
    const Outcome o = read(std::string("W1/M/1,") + c.tokens);
    EXPECT_EQ(o.record, c.record) << c.tokens;
    EXPECT_EQ(o.etext, "") << c.tokens;
  }
}

// 1005 tokens with increasing value numbers, enough to show that values 1000 and 1005 are both
// placed.
TEST_F(OfsToDyn, EveryTokenOfALongReplyIsPlaced) {
  std::string reply = "W1/M/1";
  for (int v = 1; v <= 1005; ++v) reply += ",AMOUNT:" + std::to_string(v) + ":1=" + std::to_string(v);
  H->ETEXT = "";
  Var m(reply), a("WIDGET"), i;
  const Var rec = callFunction("OFS.TO.DYN", {&m, &a, &i});
  EXPECT_EQ(rec.extract(4).dcount(std::string(1, mv::kValueMark)), 1005);
  EXPECT_EQ(rec.extract(4, 1000).str(), "1000");
  EXPECT_EQ(rec.extract(4, 1005).str(), "1005");
}

TEST_F(OfsToDyn, ReadsBackWhatDynToOfsWrote) {
  // The record avoids commas, quotes, the unnamed field 3 and the audit fields, so the round trip
  // through both functions returns it unchanged.
  const Var record = d("SMITH^HIGH ST^^10]20\\21^L1]L2");
  Var r = record, app("WIDGET"), none("");
  const Var body = callFunction("DYN.TO.OFS", {&r, &app, &none});
  Var reply = cat(Var("W1/M/1,"), body), addnl;
  EXPECT_EQ(show(callFunction("OFS.TO.DYN", {&reply, &app, &addnl})), show(record));
}

}  // namespace
