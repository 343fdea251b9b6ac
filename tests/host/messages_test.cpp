/*
 * Checks the host's message routines (TXT, ERR, REM, STORE.END.ERROR, OVE, STORE.OVERRIDE,
 * EB.GET.ERROR.MESSAGE) by calling them by name through the HostProcess fixture, which starts each
 * test with reset commons and a headless terminal whose script is empty. The first suite works on
 * text held in memory. The second builds a temporary account whose error file holds keyed texts,
 * so keys turn into messages. Installing a ListSource with an InputSourceScope switches a routine
 * from the terminal to a scripted session or to an OFS request.
 */
#include "host/messages.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "host_fixture.h"
#include "mv/files.h"
#include "mv/terminal.h"

using mv::Var;

namespace {

// Builds a message as the routines take it: field 1 is the text and field 2 holds the parameters,
// one value each. For example ("& NOT IN &", {"ID1", "F.X"}) gives "& NOT IN &", FM, "ID1", VM,
// "F.X".
Var errorValue(const std::string& text, std::initializer_list<std::string> params) {
  Var v(text);
  long i = 1;
  for (const auto& p : params) v.replace(2, i++, Var(p));
  return v;
}

class Messages : public hosttest::HostProcess {};

TEST_F(Messages, TxtFillsPlaceholdersInOrder) {
  // Each "&" takes the next value of field 2, and a missing value fills in empty. A filled
  // parameter is never searched for "&" again, and fields after the second are dropped.
  const struct {
    Var in;
    std::string out;
  } cases[] = {
      {errorValue("& - RECORD MISSING FROM FILE &", {"ID1", "F.X"}), "ID1 - RECORD MISSING FROM FILE F.X"},
      {errorValue("IN.POS=& OUT.POS=&", {"3", ""}), "IN.POS=3 OUT.POS="},
      {errorValue("IN.POS=& OUT.POS=&", {"3"}), "IN.POS=3 OUT.POS="},
      {errorValue("& AND &", {"A&B", "C"}), "A&B AND C"},  // a parameter is not filled in turn
      {Var("& - INPUT MISSING"), "& - INPUT MISSING"},      // no parameters: as it is
      {cat(Var("** DONE **"), mv::FM, Var(""), mv::FM, Var("EXTRA")), "** DONE **"},
      {Var(""), ""},
  };
  // The copy is needed because TXT rewrites its argument in place.
  for (const auto& c : cases) {
    Var text = c.in;
    call("TXT", {&text});
    EXPECT_EQ(text.str(), c.out);
  }
}

// ERR empties E but leaves it assigned, and the shown text has its placeholders filled.
TEST_F(Messages, ErrShowsEAndClearsIt) {
  H->E = errorValue("& - INPUT MISSING", {"FIELD.X"});
  call("ERR");
  EXPECT_EQ(H->E.str(), "");
  EXPECT_TRUE(H->E.assigned());
  EXPECT_EQ(term->transcript(), "FIELD.X - INPUT MISSING\n");
}

TEST_F(Messages, RemShowsTextWithoutWaitingForTheKeyboard) {
  H->TEXT = "SAVED";
  call("REM");  // the script is empty: a read would fail the test
  EXPECT_EQ(H->TEXT.str(), "");
  EXPECT_EQ(term->transcript(), "SAVED\n");
}

// The text is stored at the position that AF, AV and AS name: here field 3, value 2, subvalue 1.
TEST_F(Messages, StoreEndErrorKeepsTheTextAgainstTheField) {
  H->AF = "3";
  H->AV = "2";
  H->AS = "1";
  H->ETEXT = errorValue("IN.POS=& OUT.POS=&", {"4", "5"});
  call("STORE.END.ERROR");
  EXPECT_EQ(H->END_ERROR.str(), "Y");
  EXPECT_EQ(H->T_ETEXT.extract(3, 2, 1).str(), "IN.POS=4 OUT.POS=5");
  EXPECT_EQ(H->ETEXT.str(), "");

  // An AF that names no field stores at field 1.
  for (const char* af : {"", "0", "-2", "X"}) {
    // T_ETEXT is cleared each round, so with AV and AS empty the whole value must equal the text
    // stored at field 1.
    H->T_ETEXT = "";
    H->AF = af;
    H->AV = "";
    H->AS = "";
    H->ETEXT = "NO REPLIED TO OVERRIDE";
    call("STORE.END.ERROR");
    EXPECT_EQ(H->T_ETEXT.str(), "NO REPLIED TO OVERRIDE") << "AF " << af;
  }
}

TEST_F(Messages, OveAsksAPersonOnline) {
  H->TEXT = "CONTINUE WITH SAVING THE REST OF THE PACKAGE?";
  // Queues "NO" as the terminal's next reply, and OVE puts that reply into TEXT.
  term->answer("NO");
  call("OVE");
  EXPECT_EQ(H->TEXT.str(), "NO");
  EXPECT_NE(term->transcript().find("CONTINUE WITH SAVING THE REST OF THE PACKAGE?"), std::string::npos);

  // A scripted session answers from its script.
  hosttest::ListSource session(false, {hosttest::ListSource::answer("YES")});
  host::InputSourceScope scope(&session);
  H->TEXT = "AGAIN?";
  call("OVE");
  EXPECT_EQ(H->TEXT.str(), "YES");
  H->TEXT = "ONCE MORE?";
  // The session's single answer is used up, so a third prompt throws instead of falling back to
  // the terminal.
  EXPECT_THROW(call("OVE"), mv::ScriptExhausted);
}

TEST_F(Messages, OveUnderTheTransactionServerAnswersYesAndRecordsTheOverride) {
  // With ZEHACTIVE set, OVE answers "Y" without asking. It records nothing, because no request
  // source is installed yet.
  H->ZEHACTIVE = "1";
  H->TEXT = "NO REQUEST TO RECORD IT IN";
  call("OVE");
  EXPECT_EQ(H->TEXT.str(), "Y");

  hosttest::ListSource request(true);
  host::InputSourceScope scope(&request);
  H->TEXT = "NEED TO SIGN OUT AND SIGN IN AGAIN";
  call("OVE");
  EXPECT_EQ(H->TEXT.str(), "Y");
  H->TEXT = errorValue("& - DOES NOT EXIST.CREATE NOW (RECOMMENDED) ?", {"BATCH,NUV"});
  call("OVE");
  EXPECT_EQ(H->TEXT.str(), "Y");
  // Each recorded override holds the raw text with its parameters, then FM, then the filled text.
  // The first OVE ran before this scope began, so only two are recorded.
  ASSERT_EQ(request.overrides.size(), 2u);
  EXPECT_EQ(request.overrides[0], cat(Var("NEED TO SIGN OUT AND SIGN IN AGAIN"), mv::FM,
                                      Var("NEED TO SIGN OUT AND SIGN IN AGAIN")));
  EXPECT_EQ(request.overrides[1],
            cat(Var("& - DOES NOT EXIST.CREATE NOW (RECOMMENDED) ?"), mv::VM, Var("BATCH,NUV"),
                mv::FM, Var("BATCH,NUV - DOES NOT EXIST.CREATE NOW (RECOMMENDED) ?")));
  EXPECT_EQ(term->transcript(), "");
}

TEST_F(Messages, ErrUnderAnOfsRequestCollectsTheText) {
  hosttest::ListSource request(true);
  host::InputSourceScope scope(&request);
  H->E = errorValue("& - INPUT MISSING", {"FIELD.X"});
  call("ERR");
  EXPECT_EQ(H->E.str(), "");
  ASSERT_EQ(request.errors.size(), 1u);
  EXPECT_EQ(request.errors[0].text, "FIELD.X - INPUT MISSING");
  EXPECT_EQ(request.errors[0].field, "");
  EXPECT_EQ(term->transcript(), "");
}

// Called with 0, STORE.OVERRIDE resets the list; called with 1, it raises TEXT as an override. The
// text is added to OVERRIDE_LIST even when the answer is "N".
TEST_F(Messages, StoreOverrideCollectsTheOverridesOfACommit) {
  Var zero("0"), one("1");
  H->OVERRIDE_LIST = "STALE";
  call("STORE.OVERRIDE", {&zero});
  EXPECT_EQ(H->OVERRIDE_LIST.str(), "");

  H->TEXT = "FIRST OVERRIDE";
  term->answer("N");
  call("STORE.OVERRIDE", {&one});
  EXPECT_EQ(H->TEXT.str(), "N");

  hosttest::ListSource request(true);
  host::InputSourceScope scope(&request);
  H->TEXT = "SECOND OVERRIDE";
  call("STORE.OVERRIDE", {&one});
  EXPECT_EQ(H->TEXT.str(), "Y");
  EXPECT_EQ(H->OVERRIDE_LIST, cat(Var("FIRST OVERRIDE"), mv::FM, Var("SECOND OVERRIDE")));
  ASSERT_EQ(request.overrides.size(), 1u);
  EXPECT_EQ(request.overrides[0].extract(2).str(), "SECOND OVERRIDE");
}

}  // namespace

namespace {

// An account holding F.EB.ERROR, written through the file layer.
class MessagesFromTheErrorFile : public hosttest::HostProcess {
 protected:
  void SetUp() override {
    HostProcess::SetUp();
    // mkdtemp replaces the XXXXXX in place, so the array must be writable. Each test gets its own
    // account folder, and TearDown removes it.
    char tmpl[] = "/tmp/nuv-msg-XXXXXX";
    dir = ::mkdtemp(tmpl);
    mv::setAccountDir(dir);
    ASSERT_TRUE(mv::createHashedFile(host::kErrorFile).ok());
    mv::File f;
    ASSERT_TRUE(mv::openFile(host::kErrorFile, f).ok());
    // The two values are one text per language, separated by a value mark.
    ASSERT_TRUE(f.write(Var("EB-TEST.MISSING"), Var("& NOT IN &\xFD& PAS DANS &")).ok());
    ASSERT_TRUE(f.write(Var("EB-TEST.PLAIN"), Var("PLAIN TEXT")).ok());
    ASSERT_TRUE(f.write(Var("OAF.RECORDS.WILL.BE.PROCESSED.NOW"),
                        Var("RECORDS WILL BE PROCESSED NOW")).ok());
  }
  void TearDown() override {
    HostProcess::TearDown();
    std::filesystem::remove_all(dir);
  }
  std::string txt(const Var& in) {
    Var t = in;
    call("TXT", {&t});
    return t.str();
  }
  std::string dir;
};

TEST_F(MessagesFromTheErrorFile, KeysBecomeTheirTextInTheUsersLanguage) {
  const Var missing = errorValue("EB-TEST.MISSING", {"ID1", "F.X"});
  const struct {
    const char* language;
    std::string text;
  } cases[] = {{"", "ID1 NOT IN F.X"}, {"1", "ID1 NOT IN F.X"}, {"2", "ID1 PAS DANS F.X"},
               {"3", "ID1 NOT IN F.X"}, {"X", "ID1 NOT IN F.X"}};
  for (const auto& c : cases) {
    // Field 4 of R_USER picks the language. Value 2 selects the second text, and an empty, absent
    // or non-numeric choice falls back to the first.
    H->R_USER = cat(Var("U1"), mv::FM, Var("NAME"), mv::FM, Var(""), mv::FM, Var(c.language));
    EXPECT_EQ(txt(missing), c.text) << "language " << c.language;
  }
  EXPECT_EQ(txt(Var("EB-TEST.PLAIN")), "PLAIN TEXT");
  // A key with no record is left as it is.
  EXPECT_EQ(txt(Var("EB-TEST.NO.RECORD")), "EB-TEST.NO.RECORD");

  // EB.GET.ERROR.MESSAGE replaces the key only; TXT fills it afterwards.
  H->R_USER = "";
  // Unlike TXT, EB.GET.ERROR.MESSAGE keeps the parameters and the extra field; only field 1
  // changes.
  Var msg = cat(missing, mv::FM, Var("EXTRA"));
  call("EB.GET.ERROR.MESSAGE", {&msg});
  EXPECT_EQ(msg, cat(Var("& NOT IN &"), mv::FM, Var("ID1\xFD" "F.X"), mv::FM, Var("EXTRA")));
  Var unknown = errorValue("EB-TEST.NO.RECORD", {"P"});
  const Var before = unknown;
  call("EB.GET.ERROR.MESSAGE", {&unknown});
  EXPECT_EQ(unknown, before);

  H->E = "EB-TEST.PLAIN";
  call("ERR");
  EXPECT_EQ(term->transcript(), "PLAIN TEXT\n");
}

// TEXT is read as a key. The prompt and the list show the file's text, and TEXT ends up holding
// the answer.
TEST_F(MessagesFromTheErrorFile, OverridesAreRaisedByKey) {
  Var zero("0"), one("1");
  call("STORE.OVERRIDE", {&zero});
  H->TEXT = "OAF.RECORDS.WILL.BE.PROCESSED.NOW";
  term->answer("Y");
  call("STORE.OVERRIDE", {&one});
  EXPECT_EQ(H->TEXT.str(), "Y");
  EXPECT_EQ(H->OVERRIDE_LIST.str(), "RECORDS WILL BE PROCESSED NOW");
  EXPECT_NE(term->transcript().find("RECORDS WILL BE PROCESSED NOW"), std::string::npos);
}

}  // namespace
