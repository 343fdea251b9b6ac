/*
 * Drives the host's prompt routines (INP, TXTINP, OVE, REM, S.INP, EB.DISPLAY.LIST) through the
 * Prompts fixture, which passes the five prompt arguments to a routine and reads the answer back
 * from COMI. Answers come first from the INPUT_BUFFER type-ahead and then from an installed input
 * source or the scripted terminal. A prompt with nothing left to answer it throws ScriptExhausted.
 * The display routines write nothing to the terminal and are only logged as UI events.
 * keepUiEvents switches that log off, and resetAllCommons clears it.
 */
#include "host/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "host_fixture.h"
#include "mv/terminal.h"

using mv::Var;

namespace {

class Prompts : public hosttest::HostProcess {
 protected:
  // INP(prompt, "8", "22", N, T) and the answer it left in COMI.
  std::string inp(const std::string& n, const Var& t = Var("A"), const char* routine = "INP") {
    // The prompt stands at column "8", row "22", where RefusedAnswers later reads "ANSWER" back
    // from the screen. n is the length rule, with the maximum first and the minimum after the dot,
    // and t is the type.
    Var prompt("ANSWER"), col("8"), row("22"), len(n), type(t);
    call(routine, {&prompt, &col, &row, &len, &type});
    return H->COMI.str();
  }
  // An empty field 1 and, in field 2, the allowed answers separated by "_", as in "Y_N_D".
  static Var type(const std::string& allowed) { return cat(Var(""), mv::FM, Var(allowed)); }
};

TEST_F(Prompts, TypeAheadAnswersWordByWordBeforeTheKeyboard) {
  // Type-ahead is split on spaces. The first prompt takes "../F.BCON.DATA/RELEASE", the second
  // takes the empty word between the two trailing spaces and leaves the buffer empty, so only the
  // third reaches the keyboard answer.
  H->INPUT_BUFFER = "../F.BCON.DATA/RELEASE  ";
  term->answer("FROM.KEYBOARD");
  EXPECT_EQ(inp("75..C"), "../F.BCON.DATA/RELEASE");
  EXPECT_EQ(inp("65"), "");
  EXPECT_EQ(H->INPUT_BUFFER.str(), "");
  EXPECT_EQ(inp("65"), "FROM.KEYBOARD");

  // One word each for OVE, REM and two prompts; nothing reaches the keyboard.
  H->INPUT_BUFFER = "Y  ABC X";
  H->TEXT = "GO ON?";
  call("OVE");
  EXPECT_EQ(H->TEXT.str(), "Y");
  H->TEXT = "NOTE";
  call("REM");
  // REM's word was the empty one between the two spaces after "Y", so OVE and REM together spent
  // "Y" and "".
  EXPECT_EQ(H->INPUT_BUFFER.str(), "ABC X");
  EXPECT_EQ(inp("10"), "ABC");
  EXPECT_EQ(inp("10"), "X");
  // The keyboard answer queued earlier was spent by the third prompt above, so nothing is left for
  // the prompt below.
  EXPECT_EQ(term->pendingAnswers(), 0u);

  // An unexpected prompt in a headless run fails loudly.
  EXPECT_THROW(inp("10"), mv::ScriptExhausted);
}

TEST_F(Prompts, RefusedAnswersAreReportedAndAskedAgain) {
  // C_U is set so that the case answering "<C.U>" is taken even though it is not among "1_2_3".
  H->C_U = "<C.U>";
  const struct {
    std::string n;
    Var t;
    std::vector<std::string> typed;
    std::string comi;
    std::string refusal;  // shown for the first answer ("" when none)
  } cases[] = {
      {"75.1.C", Var("A"), {"", "X"}, "X", "EB-INPUT.MISSING"},
      {"75..C", Var("A"), {""}, "", ""},
      {"3", Var("A"), {"ABCD", "ABC"}, "ABC", "EB-TOO.MANY.CHARACTERS"},
      {"10.3", Var("A"), {"AB", "ABC"}, "ABC", "EB-TOO.FEW.CHARACTERS"},
      {"1..C", type("Y_N_D"), {"Q", "N"}, "N", "EB-INP.NOT.ALLOWED"},
      {"75.1.C", type("1_2_3"), {"12", "3"}, "3", "EB-INP.NOT.ALLOWED"},
      {"75.1.C", type("1_2_3"), {"<C.U>"}, "<C.U>", ""},
      {"75..C", type("1_2_3"), {""}, "", ""},
  };
  // Each case queues exactly the answers typed. A zero pendingAnswers afterwards shows that each
  // refused answer cost one more prompt and that the accepted one ended it. For example, "3"
  // refuses "ABCD" (four characters), reports EB-TOO.MANY.CHARACTERS and then takes "ABC".
  for (const auto& c : cases) {
    // Cleared so that the refusal looked for comes from this case alone.
    term->clearTranscript();
    for (const auto& a : c.typed) term->answer(a);
    EXPECT_EQ(inp(c.n, c.t, "TXTINP"), c.comi) << c.n << " " << c.typed[0];
    EXPECT_EQ(term->pendingAnswers(), 0u) << c.n;
    if (!c.refusal.empty()) {
      EXPECT_NE(term->transcript().find(c.refusal), std::string::npos) << term->transcript();
    }
  }
  // The prompt stands where it was asked.
  EXPECT_EQ(term->screen().text(8, 22, 6), "ANSWER");
}

TEST_F(Prompts, UnderTheTransactionServerNobodyIsAsked) {
  H->ZEHACTIVE = "1";
  // With ZEHACTIVE set and no type-ahead, a prompt with minimum 1 returns "" at once instead of
  // refusing and asking again.
  EXPECT_EQ(inp("75.1.C"), "");  // mandatory, yet not asked again
  H->INPUT_BUFFER = "A B";
  EXPECT_EQ(inp("75.1.C"), "A");
  Var list = cat(Var("X"), mv::FM, Var("Y")), prompt("PICK"), page("1"), allowed("1"), one("1"),
      none(""), response;
  // The arguments are the list, prompt, page, allowed answers, numbered, invalid, process-invalid,
  // function keys and response, as named in DisplayList below. The response is the type-ahead word
  // "B" that INP left after taking "A".
  call("EB.DISPLAY.LIST", {&list, &prompt, &page, &allowed, &one, &none, &one, &one, &response});
  EXPECT_EQ(response.str(), "B");
  // In this mode nothing is shown on the terminal, neither prompts nor the list.
  EXPECT_EQ(term->transcript(), "");
}

TEST_F(Prompts, AScriptedSessionAnswersFromItsScript) {
  host::InputEvent field;
  field.kind = host::InputEvent::Kind::Field;
  field.field = "1";
  hosttest::ListSource session(false, {hosttest::ListSource::answer("TOO LONG"),
                                       hosttest::ListSource::answer("OK"), field});
  host::InputSourceScope scope(&session);
  H->INPUT_BUFFER = "FIRST";
  EXPECT_EQ(inp("5"), "FIRST");  // type-ahead still comes first
  // "TOO LONG" has eight characters, more than the length 5 allows, so it is refused and the
  // prompt asks the source again and gets "OK".
  EXPECT_EQ(inp("5"), "OK");
  // A prompt that meets a field entry means the script and the run disagree.
  EXPECT_THROW(inp("5"), mv::ScriptExhausted);

  // A second source installed inside the first. Built with true, it makes a prompt with minimum 1
  // return "" and leaves its one answer unread.
  hosttest::ListSource request(true, {hosttest::ListSource::answer("UNUSED")});
  host::InputSourceScope inner(&request);
  EXPECT_EQ(inp("5.1"), "");
  EXPECT_EQ(request.pending(), 1u);
}

TEST_F(Prompts, DisplayListShowsTheListAndTakesAResponse) {
  // Control words listed here are returned as the response even though they are not among the
  // allowed answers.
  H->T_CONTROLWORD = cat(Var("<C.U>"), mv::FM, Var("<C.F>"));
  Var list = cat(Var("ALPHA"), mv::FM, Var("BETA"), mv::FM, Var("GAMMA"));
  Var allowed = cat(Var("1"), mv::FM, Var("2"), mv::FM, Var("3"));
  Var prompt("Awaiting Page Instructions"), page("1"), numbered("1"), invalid(""),
      processInvalid("0"), fnKeys("1"), response;
  auto show = [&] {
    call("EB.DISPLAY.LIST",
         {&list, &prompt, &page, &allowed, &numbered, &invalid, &processInvalid, &fnKeys, &response});
    return response.str();
  };
  // "9" is outside 1 to 3, so it is refused with EB-INP.NOT.ALLOWED and the list is asked again,
  // this time taking "2".
  term->answers({"9", "2"});
  EXPECT_EQ(show(), "2");
  EXPECT_NE(term->transcript().find("1) ALPHA\n2) BETA\n3) GAMMA\n"), std::string::npos);
  EXPECT_NE(term->transcript().find("EB-INP.NOT.ALLOWED"), std::string::npos);

  term->answer("<C.F>");
  EXPECT_EQ(show(), "<C.F>");
  // With process-invalid set to "1", "9" is returned as typed instead of being refused.
  processInvalid = "1";
  term->answer("9");
  EXPECT_EQ(show(), "9");
  // Type-ahead answers before the keyboard here too, as it does for INP.
  H->INPUT_BUFFER = "3";
  EXPECT_EQ(show(), "3");
}

TEST_F(Prompts, DesktopChoiceTakesOneOfItsOptions) {
  Var prompt("Warning : Large File. Function may be Slow"), n("35.1"),
      t = type("Continue_Show Progress");
  // "Later" is not one of the options and is refused. The prompt shows the options with "_" turned
  // into "/".
  term->answers({"Later", "Show Progress"});
  call("S.INP", {&prompt, &n, &t});
  EXPECT_EQ(H->COMI.str(), "Show Progress");
  EXPECT_NE(term->transcript().find("(Continue/Show Progress)"), std::string::npos);
}

TEST_F(Prompts, DisplayRoutinesAreLoggedWithTheirArguments) {
  Var text("SCANNING"), code("6"), file("&HOLD&"), rec("R1"), op = cat(Var("58"), mv::FM, Var("1")),
      details("LINES"), enquiry = cat(Var("RESULTS"), mv::FM, Var("@ID"), mv::FM, Var("EQ"), mv::FM, Var("B1")),
      task("ENQ RESULTS @ID EQ B1");
  call("STANDARD.DISPLAY");
  call("DISPLAY.MESSAGE", {&text, &code});
  call("REPORT.VIEW", {&file, &rec});
  call("S.GUI.HOST", {&op, &details});
  host::logUiEvent("REFRESH.FIELD", {Var("3"), Var("")});
  call("ENQUIRY.DISPLAY", {&enquiry});
  call("EB.SET.NEXT.TASK", {&task});

  // Events are kept in call order, including the one logged directly with logUiEvent, so index 3
  // is S.GUI.HOST with its whole two-field argument. uiEvents(name) returns the events of that
  // routine only.
  const auto events = host::uiEvents();
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[0].routine, "STANDARD.DISPLAY");
  EXPECT_TRUE(events[0].args.empty());
  EXPECT_EQ(events[1].routine, "DISPLAY.MESSAGE");
  EXPECT_EQ(events[1].args[0].str(), "SCANNING");
  EXPECT_EQ(events[1].args[1].str(), "6");
  EXPECT_EQ(events[3].args[0], op);
  ASSERT_EQ(host::uiEvents("REPORT.VIEW").size(), 1u);
  EXPECT_EQ(host::uiEvents("REPORT.VIEW")[0].args[0].str(), "&HOLD&");
  ASSERT_EQ(host::uiEvents("ENQUIRY.DISPLAY").size(), 1u);
  EXPECT_EQ(host::uiEvents("ENQUIRY.DISPLAY")[0].args.at(0), enquiry);
  ASSERT_EQ(host::uiEvents("EB.SET.NEXT.TASK").size(), 1u);
  EXPECT_EQ(host::uiEvents("EB.SET.NEXT.TASK")[0].args.at(0).str(), "ENQ RESULTS @ID EQ B1");
  // None of these routines wrote to the terminal.
  EXPECT_EQ(term->transcript(), "");

  mv::resetAllCommons();  // a fresh process starts with an empty log
  EXPECT_TRUE(host::uiEvents().empty());
}

// A run nobody watches (the command-line tool's) keeps no event, however many
// progress lines it shows; a watcher that comes later sees its own from then.
TEST_F(Prompts, DisplayRoutinesKeepNothingWhileNobodyWatches) {
  Var text("1/2 DL AUTH - HOST.TEST R1"), code("6");
  call("DISPLAY.MESSAGE", {&text, &code});
  // Turning keeping off also drops the event the first call logged, so the log below is empty
  // rather than holding one event.
  host::keepUiEvents(false);
  for (int i = 0; i < 3; ++i) call("DISPLAY.MESSAGE", {&text, &code});
  EXPECT_TRUE(host::uiEvents().empty());
  host::keepUiEvents(true);
  // Only calls made after keeping is turned back on are logged.
  call("REPORT.VIEW", {&text, &code});
  ASSERT_EQ(host::uiEvents().size(), 1u);
  EXPECT_EQ(host::uiEvents()[0].routine, "REPORT.VIEW");
}

}  // namespace
