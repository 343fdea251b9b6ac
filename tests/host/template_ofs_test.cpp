// The template steps under an OFS request: refused tokens are recorded and
// input goes on, a request with refusals or a refused commit ends its
// record, and the commit command comes when the tokens are all in.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "host/context_guard.h"
#include "host/input_source.h"
#include "host/session.h"
#include "host/template.h"
#include "host_fixture.h"
#include "mv/calls.h"
#include "mv/locks.h"
#include "template_fixture.h"

using hosttest::event;
using hosttest::ListSource;
using host::InputEvent;
using mv::Var;
using templatetest::TemplateTest;

namespace {

namespace tt = templatetest;

// Builds a Field event for one OFS token. v and s default to 1, so a plain token addresses the
// first value and subvalue. token("ITEM", "B", 2) puts B at value 2 and leaves value 1 empty.
InputEvent token(const std::string& field, const std::string& value, long v = 1, long s = 1) {
  return event(InputEvent::Kind::Field, value, field, v, s);
}
// Function and Id events carry only their text, with no field name or position.
InputEvent function(const std::string& f) { return event(InputEvent::Kind::Function, f); }
InputEvent id(const std::string& i) { return event(InputEvent::Kind::Id, i); }

class OfsMode : public TemplateTest {
 protected:
  // The scope installs the source for this one runApplication call, so every event is drawn from
  // it and its refusals collect in its errors list. The report is returned even when the run
  // fails; the failure only marks the test.
  host::StayReport request(ListSource& source, const std::string& app = "HOST.TEST",
                           host::RunOptions options = {}) {
    host::InputSourceScope scope(&source);
    host::StayReport report;
    const host::Status s = host::runApplication(app, options, &report);
    EXPECT_TRUE(s.ok()) << s.error;
    return report;
  }
  // Flattens each refusal to "FIELD:v:s=text" in the order the source recorded them, so a whole
  // list compares in one assertion.
  static std::vector<std::string> errors(const ListSource& s) {
    std::vector<std::string> out;
    for (const host::RequestError& e : s.errors)
      out.push_back(e.field + ":" + std::to_string(e.v) + ":" + std::to_string(e.s) + "=" + e.text);
    return out;
  }
};

TEST_F(OfsMode, TokensAreEnteredAndTheCommitFollowsTheLastOne) {
  ListSource source(true, {function("I"), id("T1"), token("NAME", "X"), token("ITEM", "B", 2)});
  const host::StayReport r = request(source);
  EXPECT_TRUE(source.errors.empty());
  const std::vector<std::string> s = steps(r);
  // The commit is not a token. It must follow the last token, so only the final three steps are
  // pinned, whatever field input did before them.
  ASSERT_GE(s.size(), 3u);
  EXPECT_EQ(s[s.size() - 3], "FIELD.MULTI.INPUT=VAL");
  EXPECT_EQ(s[s.size() - 2], "UNAUTH.RECORD.WRITE=");
  EXPECT_EQ(s.back(), "RECORDID.INPUT=RET");
  const Var rec = read("F.HOST.TEST$NAU", "T1");
  EXPECT_EQ(rec.extract(tt::kName).str(), "X");
  // ITEM was given at value 2, so the field holds an empty first value, a VM, then B.
  EXPECT_EQ(rec.extract(tt::kItem), cat(Var(""), mv::VM, Var("B")));
  EXPECT_EQ(rec.extract(tt::kStatus).str(), "INAU");
  EXPECT_EQ(H().T_ETEXT.str(), "");  // nothing shown: nobody to show it to
  EXPECT_EQ(terminal_->transcript(), "");
}

TEST_F(OfsMode, RefusedTokensAreRecordedAndInputGoesOnButNothingIsWritten) {
  std::vector<std::string> checked;
  // Records every value the check is handed. Only BAD is refused, through E.
  tt::hook(host::HookPoint::CheckFields) = [&](host::Commons& H) {
    checked.push_back(H.COMI.str());
    if (H.COMI.str() == "BAD") H.E = Var("NAME MAY NOT BE BAD");
  };
  ListSource source(true, {function("I"), id("T1"), token("NAME", "BAD"), token("CATEGORY", "Z"),
                           token("NOSUCH", "1"), token("ITEM", "OK", 3)});
  const host::StayReport r = request(source);
  // Every token was taken once; the host's refusals never reached the check.
  EXPECT_EQ(checked, (std::vector<std::string>{"BAD", "OK"}));
  // The three refusals come from different places: the hook's E for NAME, and the host's own texts
  // for CATEGORY and for an unknown field name. ITEM's OK is accepted, yet nothing is written, so
  // a refusal of any token ends the record.
  EXPECT_EQ(errors(source), (std::vector<std::string>{"NAME:1:1=NAME MAY NOT BE BAD",
                                                      "CATEGORY:1:1=INPUT NOT ALLOWED",
                                                      "NOSUCH:1:1=NOSUCH - INVALID FIELD"}));
  EXPECT_FALSE(r.wrote());
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "T1"));
  const std::vector<std::string> s = steps(r);
  // The record ends through an ABORT from field input rather than a commit.
  EXPECT_NE(std::find(s.begin(), s.end(), "FIELD.MULTI.INPUT=ABORT"), s.end());
}

TEST_F(OfsMode, ARefusedCommitEndsTheRecordWithItsErrorsRecorded) {
  // Refuses every commit with an end error at ITEM value 2. The empty AS is recorded as subvalue
  // 1, as the expected "ITEM:2:1" shows.
  tt::hook(host::HookPoint::Crossval) = [](host::Commons& H) {
    H.AF = Var(tt::kItem);
    H.AV = Var(2);
    H.AS = Var("");
    H.ETEXT = Var("ITEMS ARE NOT COMPLETE");
    mv::call("STORE.END.ERROR", {});
  };
  ListSource source(true, {function("I"), id("T1"), token("NAME", "X")});
  const host::StayReport r = request(source);
  EXPECT_EQ(errors(source), std::vector<std::string>{"ITEM:2:1=ITEMS ARE NOT COMPLETE"});
  const std::vector<std::string> s = steps(r);
  ASSERT_GE(s.size(), 3u);
  EXPECT_EQ(s[s.size() - 3], "FIELD.MULTI.INPUT=VAL");
  // VAL is followed directly by ABORT: under a request, a refused commit ends the record instead
  // of going back to input.
  EXPECT_EQ(s[s.size() - 2], "FIELD.MULTI.INPUT=ABORT");
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "T1"));
  // The end-error flag is empty once the stay is over, so a refusal does not carry into the next
  // request.
  EXPECT_EQ(H().END_ERROR.str(), "");
}

TEST_F(OfsMode, AuthorisationAndDeletionGetTheirCommitCommand) {
  write("F.HOST.TEST$NAU", "T1", Var("X"));
  write("F.HOST.TEST$NAU", "T2", Var("Y"));
  // The $NAU record is the single string X, so its NAME reads X. Authorising with a NAME token
  // yields no error, and the live copy still reads X.
  ListSource authorise(true, {function("A"), id("T1"), token("NAME", "IGNORED")});
  request(authorise);
  EXPECT_TRUE(authorise.errors.empty());
  EXPECT_EQ(read("F.HOST.TEST", "T1").extract(tt::kName).str(), "X");
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "T1"));

  // With no tokens at all, the deletion still gets its commit, and neither file keeps T2.
  ListSource remove(true, {function("D"), id("T2")});
  request(remove);
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "T2"));
  EXPECT_FALSE(exists("F.HOST.TEST", "T2"));
}

TEST_F(OfsMode, AValidatingRequestChangesNoFile) {
  // Overrides only validateOnly; everything else is ListSource's.
  struct Validating : ListSource {
    using ListSource::ListSource;
    bool validateOnly() const override { return true; }
  };
  write("F.HOST.TEST", "T1", Var("LIVE"));
  Validating source(true, {function("I"), id("T1"), token("NAME", "X")});
  const host::StayReport r = request(source);
  EXPECT_TRUE(source.errors.empty());
  // The stay reports a Validated record, leaves both files as they were and holds no lock
  // afterwards.
  ASSERT_FALSE(r.records.empty());
  EXPECT_EQ(r.records.back().kind, host::RecordEvent::Kind::Validated);
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "T1"));
  EXPECT_EQ(read("F.HOST.TEST", "T1").str(), "LIVE");
  EXPECT_EQ(mv::heldLockCount(), 0u);
}

TEST_F(OfsMode, ARefusedIdEndsTheRequest) {
  // A 21-character id is refused with an empty field name, so it flattens to ":1:1=...". The stay
  // ends back at id input, and nothing is written.
  ListSource source(true, {function("I"), id(std::string(21, 'X')), token("NAME", "X")});
  const host::StayReport r = request(source);
  EXPECT_EQ(errors(source), std::vector<std::string>{":1:1=TOO MANY CHARACTERS"});
  EXPECT_EQ(steps(r).back(), "RECORDID.INPUT=RET");
  EXPECT_FALSE(r.wrote());
}

TEST_F(OfsMode, LocalFieldsAreFoundThroughTheUserFields) {
  // CUSTOMER lists CUS.ID.IN.MIDAS as LOCAL.REF<1,1>; LOCAL.REF is field 178.
  ListSource source(true, {function("I"), id("C1"), token("SHORT.NAME", "SMITH"),
                           token("CUS.ID.IN.MIDAS", "LEGACY1")});
  request(source, "CUSTOMER");
  EXPECT_TRUE(source.errors.empty());
  const Var rec = read("F.CUSTOMER$NAU", "C1");
  EXPECT_EQ(rec.extract(2).str(), "SMITH");
  // Value 1 of field 178 holds the token given under the local field's name, and field 179 holds
  // the INAU status.
  EXPECT_EQ(rec.extract(178, 1).str(), "LEGACY1");
  EXPECT_EQ(rec.extract(179).str(), "INAU");
}

TEST_F(OfsMode, ARequestSentFromInsideAnApplicationKeepsTheOuterStay) {
  // A field check that sends a request of its own, calling the main by name
  // as a driver may, under its own source and with the context put back.
  tt::hook(host::HookPoint::CheckFields) = [](host::Commons& H) {
    if (H.COMI.str() != "NEST") return;
    // The guard saves the whole context and puts it back when the hook returns, so the outer
    // stay's commons are intact for ITEM and the outer commit.
    const host::ContextGuard saved(host::context::kWhole);
    ListSource inner(true, {function("I"), id("INNER1"), token("NAME", "INNER")});
    // The inner source replaces the outer one only until the hook returns; the outer script then
    // resumes with FIELD ITEM X.
    host::InputSourceScope scope(&inner);
    H.APPLICATION = "HOST.TEST";
    H.V_FUNCTION = "I";
    mv::call("HOST.TEST", {});
  };
  run("ID T1\nFIELD NAME NEST\nFIELD ITEM X\nCOMMAND VAL\nLEAVE\n");
  EXPECT_EQ(read("F.HOST.TEST$NAU", "INNER1").extract(tt::kName).str(), "INNER");
  const Var outer = read("F.HOST.TEST$NAU", "T1");
  EXPECT_EQ(outer.extract(tt::kName).str(), "NEST");
  EXPECT_EQ(outer.extract(tt::kItem).str(), "X");
}

}  // namespace

namespace {

// A definition may list each record once: one listed again (in the same
// value or under its file named a second time) is refused at commit,
// named, and nothing is written.
TEST_F(OfsMode, ADlDefineListingARecordTwiceIsRefusedNamingIt) {
  const struct {
    const char* name;
    std::vector<InputEvent> tokens;
    std::string refused;  // "" when it is written
  } rows[] = {
      {"each once", {token("FILE.NAME", "VERSION"), token("RECORD.NAME", "A"), token("RECORD.NAME", "B", 1, 2)}, ""},
      {"twice in one value",
       {token("FILE.NAME", "VERSION"), token("RECORD.NAME", "A"), token("RECORD.NAME", "B", 1, 2),
        token("RECORD.NAME", "A", 1, 3)},
       "VERSION A - LISTED MORE THAN ONCE"},
      {"its file named twice",
       {token("FILE.NAME", "VERSION"), token("RECORD.NAME", "A"), token("FILE.NAME", "VERSION", 2),
        token("RECORD.NAME", "A", 2)},
       "VERSION A - LISTED MORE THAN ONCE"},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row has its own id, so a record written by an earlier row cannot make a later row look
    // written.
    const std::string unit = "UNIT" + std::to_string(++n);
    std::deque<InputEvent> events{function("I"), id(unit)};
    events.insert(events.end(), row.tokens.begin(), row.tokens.end());
    ListSource source(true, events);
    request(source, "DL.DEFINE");
    std::string said;
    // The errors are joined with ";" so the refusal is found by substring wherever it stands.
    for (const std::string& e : errors(source)) said += e + ";";
    bool written = false;
    for (const char* file : {"F.DL.DEFINE", "F.DL.DEFINE$NAU"}) {
      mv::File f;
      Var rec;
      // A record counts as written if either the live or the $NAU file has it. A file that fails
      // to open, or a read that fails, counts as absent; once one file has it, the other is not
      // read.
      written = written || (mv::openFile(file, f).ok() && f.read(Var(unit), rec).ok());
    }
    if (row.refused.empty()) {
      EXPECT_EQ(said, "");
      EXPECT_TRUE(written);
    } else {
      EXPECT_NE(said.find(row.refused), std::string::npos) << said;
      EXPECT_FALSE(written);
    }
  }
}

}  // namespace
