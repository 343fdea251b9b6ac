// Mandatory fields are demanded when field input hands back a commit that
// writes, in a session and under an OFS request; end errors stored twice at
// one position keep every text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/input_source.h"
#include "host/messages.h"
#include "host/ofs.h"
#include "host/session_script.h"
#include "host/template.h"
#include "mv/calls.h"
#include "template_fixture.h"

using mv::Var;
using templatetest::TemplateTest;

namespace {

namespace tt = templatetest;

class Mandatory : public TemplateTest {
 protected:
  struct Run {
    std::vector<std::string> errors;  // "FIELD:v:s=text", as the source collected them
    std::vector<std::string> asked;   // the positions field input asked for
    bool wrote = false;
  };

  Run session(const std::string& script) {
    std::vector<host::InputEvent> events;
    EXPECT_TRUE(host::parseScript(script, events).ok());
    host::ScriptInputSource source(std::move(events));
    host::InputSourceScope scope(&source);
    host::StayReport report;
    EXPECT_TRUE(host::runApplication("HOST.TEST", {}, &report).ok());
    Run r;
    for (const host::RequestError& e : source.errors)
      r.errors.push_back(e.field + ":" + std::to_string(e.v) + ":" + std::to_string(e.s) + "=" + e.text);
    for (const host::StepCall& s : report.steps)
      if (s.routine == "FIELD.MULTI.INPUT") r.asked.push_back(s.detail);
    r.wrote = report.wrote();
    return r;
  }

  // HOST.TEST with ITEM (multi-valued) and REMARK (shown only) asking for
  // at least one character, as a layout may.
  static void strictLayout() {
    tt::hook(host::HookPoint::Initialise) = [](host::Commons& H) {
      H.N(tt::kItem) = Var("10.1");
      H.N(tt::kRemark) = Var("35.1");
    };
  }
};

TEST_F(Mandatory, EmptyMandatoryFieldsAreDemandedAtCommitsThatWrite) {
  const struct {
    const char* script;
    bool strict;
    std::vector<std::string> errors;
    bool wrote;
  } cases[] = {
      {"COMMAND VAL\n", false, {"NAME:1:1=INPUT MISSING"}, false},
      {"FIELD NAME X\nCOMMAND VAL\n", false, {}, true},
      // Authorising, defaulting and previewing demand nothing.
      {"COMMAND AUT\n", false, {}, true},
      {"COMMAND DEFAULT\n", false, {}, false},
      {"COMMAND PREVIEW\n", false, {}, false},
      // A field no one can enter is not demanded; a multi-valued one is
      // empty only when all its values are.
      {"FIELD NAME X\nCOMMAND VAL\n", true, {"ITEM:1:1=INPUT MISSING"}, false},
      {"FIELD NAME X\nFIELD ITEM.2 B\nCOMMAND VAL\n", true, {}, true},
      {"COMMAND VAL\n", true, {"NAME:1:1=INPUT MISSING", "ITEM:1:1=INPUT MISSING"}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    tt::hooks() = {};
    if (c.strict) strictLayout();
    const std::string id = "M" + std::to_string(++n);
    const Run r = session("FUNCTION I\nID " + id + "\n" + c.script);
    EXPECT_EQ(r.errors, c.errors) << c.script;
    EXPECT_EQ(r.wrote, c.wrote) << c.script;
    EXPECT_EQ(exists("F.HOST.TEST$NAU", id) || exists("F.HOST.TEST", id), c.wrote) << c.script;
  }
}

TEST_F(Mandatory, TheMainSeesTheRefusalBesideItsOwnErrorsAndACorrectedRecordCommits) {
  strictLayout();
  std::vector<std::string> atCrossval;
  tt::hook(host::HookPoint::Crossval) = [&](host::Commons& H) {
    atCrossval.push_back(H.END_ERROR.str() + "|" + H.T_ETEXT.extract(tt::kItem).str());
    if (H.R_NEW(tt::kName).str() == "BAD") {
      H.AF = Var(tt::kName);
      H.ETEXT = Var("NO BAD NAMES");
      mv::call("STORE.END.ERROR", {});
    }
  };
  const Run r = session("ID T1\nFIELD NAME BAD\nCOMMAND VAL\nFIELD ITEM.1 B\nFIELD NAME GOOD\nCOMMAND VAL\n");
  EXPECT_EQ(atCrossval, (std::vector<std::string>{"Y|INPUT MISSING", "|"}));
  EXPECT_EQ(r.errors, (std::vector<std::string>{"NAME:1:1=NO BAD NAMES", "ITEM:1:1=INPUT MISSING"}));
  // After the refusal the operator is sent to the first field in error.
  ASSERT_GE(r.asked.size(), 3u);
  EXPECT_EQ(r.asked[2], "1");
  const Var rec = read("F.HOST.TEST$NAU", "T1");
  EXPECT_EQ(rec.extract(tt::kName).str(), "GOOD");
  EXPECT_EQ(rec.extract(tt::kItem).str(), "B");
}

TEST_F(Mandatory, AnOfsRequestWithoutAMandatoryFieldIsRejectedNamingIt) {
  const std::string reply =
      host::processOfsRequest("BCON", "HOST.TEST/I/PROCESS,,R1,CATEGORY=A,", host::OfsOrigin::Inside);
  const std::string rejection = "/-1/NO,NAME:1:1=INPUT MISSING";
  EXPECT_EQ(reply.substr(0, 3), "R1/") << reply;
  ASSERT_GE(reply.size(), rejection.size());
  EXPECT_EQ(reply.substr(reply.size() - rejection.size()), rejection) << reply;
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "R1"));
  const std::string ok =
      host::processOfsRequest("BCON", "HOST.TEST/I/PROCESS,,R1,NAME=X,", host::OfsOrigin::Inside);
  EXPECT_EQ(ok.find("/-1/"), std::string::npos) << ok;
  EXPECT_TRUE(exists("F.HOST.TEST$NAU", "R1"));
}

TEST_F(Mandatory, ASecondEndErrorAtAPositionKeepsTheFirstText) {
  const struct {
    long av, as;  // the position both errors are stored at (0: none)
    const char* first;
    const char* second;
    Var field;  // T.ETEXT<4> afterwards
  } cases[] = {
      {0, 0, "ONE", "TWO", cat(Var("ONE"), mv::VM, Var("TWO"))},
      {2, 0, "ONE", "TWO", cat(Var(""), mv::VM, Var("ONE"), mv::SM, Var("TWO"))},
      {2, 1, "ONE", "TWO", cat(Var(""), mv::VM, Var("ONE"), mv::SM, Var("TWO"))},
      {2, 1, "ONE", "ONE", cat(Var(""), mv::VM, Var("ONE"))},
  };
  host::Commons& h = H();
  for (const auto& c : cases) {
    h.T_ETEXT = "";
    h.END_ERROR = "";
    for (const char* text : {c.first, c.second}) {
      h.AF = "4";
      h.AV = c.av ? Var(c.av) : Var("");
      h.AS = c.as ? Var(c.as) : Var("");
      h.ETEXT = text;
      mv::call("STORE.END.ERROR", {});
    }
    EXPECT_EQ(h.T_ETEXT.extract(4), c.field) << c.av << "." << c.as << " " << c.second;
    EXPECT_EQ(h.END_ERROR.str(), "Y");
  }

  // The null-lines check run twice over a value already refused.
  h.R_NEW.clear();
  h.R_NEW(4) = cat(Var("A"), mv::VM, Var(""), mv::VM, Var("B"));
  h.T_ETEXT = "";
  h.AF = "4";
  h.AV = "2";
  h.AS = "1";
  h.ETEXT = "NULL LINES NOT ALLOWED";
  mv::call("STORE.END.ERROR", {});
  mv::call("FT.NULLS.CHK", {});
  mv::call("FT.NULLS.CHK", {});
  EXPECT_EQ(h.T_ETEXT.extract(4, 2),
            cat(Var("NULL LINES NOT ALLOWED"), mv::SM, host::formatText(h, Var("EB-NULL.VALUE.NOT.ALLOWED"))));
}

}  // namespace
