// NUV.PROMPT: remark, question or printed line by the kind of process.
#include <deque>
#include <sstream>

#include "host/input_source.h"
#include "shared_fixture.h"

namespace {

// An OFS-mode source records every question OVE answers by itself, so a
// cell can tell "OVE was called" from "TEXT was set to Y".
class Recorder : public host::InputSource {
 public:
  // Always reports OFS mode, and next() never yields an event, so no kind run with this source
  // gets an answer from it.
  bool ofsMode() const override { return true; }
  std::optional<host::InputEvent> next() override { return std::nullopt; }
};

// Splits at newlines; a last line without one is kept, and an empty transcript gives no lines.
std::vector<std::string> lines(const std::string& transcript) {
  std::vector<std::string> out;
  std::istringstream in(transcript);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Matches whole lines only, so "QUESTION" does not match inside "** QUESTION **" and the remark
// and printed checks stay apart.
bool hasLine(const std::string& transcript, const std::string& line) {
  for (const auto& l : lines(transcript))
    if (l == line) return true;
  return false;
}

class PromptTest : public sharedtest::RoutineTest {};

TEST_F(PromptTest, ShowsAsksOrPrintsByTheKindOfProcess) {
  struct Kind {
    const char* name;
    const char *phno, *zeh, *batch;
  };
  // zeroes holds "0" in every flag and its OVE cell expects the same outcome as online.
  const Kind online{"online", "", "", ""}, zeh{"transaction server", "", "1", ""},
      zehBatch{"transaction server in a batch job", "", "1", "1"},
      phantom{"background process", "7", "", ""}, batch{"batch job", "", "", "1"},
      zeroes{"flags holding 0 (online)", "0", "0", "0"};
  struct Cell {
    const Kind& kind;
    const char* mode;
    bool printed;      // "** QUESTION **" printed
    bool remark;       // REM showed "QUESTION"
    bool asked;        // OVE asked the person (online) or recorded (server)
    const char* text;  // TEXT afterwards
  };
  const Cell cells[] = {
      {online, "REM", false, true, false, ""},
      {online, "OVE", false, false, true, "N"},
      {online, "X", true, false, false, "QUESTION"},
      {zeroes, "OVE", false, false, true, "N"},
      {zeh, "REM", true, false, false, "QUESTION"},
      {zeh, "OVE", true, false, true, "Y"},
      {zeh, "X", true, false, false, "QUESTION"},
      {zehBatch, "OVE", true, false, true, "Y"},
      {phantom, "REM", true, false, false, "QUESTION"},
      {phantom, "OVE", true, false, false, "Y"},
      {phantom, "X", true, false, false, "QUESTION"},
      {batch, "OVE", true, false, false, "Y"},
      {batch, "REM", true, false, false, "QUESTION"},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(std::string(c.kind.name) + " / " + c.mode);
    // Cleared for each cell so hasLine sees only this cell's output.
    term->clearTranscript();
    H->PHNO = mv::Var(c.kind.phno);
    H->ZEHACTIVE = mv::Var(c.kind.zeh);
    H->RUNNING_UNDER_BATCH = mv::Var(c.kind.batch);
    H->TEXT = mv::Var("QUESTION");
    // Kinds are compared by address; online and zeroes are the only ones run against the terminal.
    const bool isOnline = &c.kind == &online || &c.kind == &zeroes;
    Recorder recorder;
    std::optional<host::InputSourceScope> scope;
    if (isOnline) {
      // Only a cell that expects a question gets the scripted "N", so the pendingAnswers check
      // below proves it was asked.
      if (c.asked) term->answer("N");
    } else {
      // The scope lives until the end of the iteration, so the recorder is in place while
      // NUV.PROMPT runs.
      scope.emplace(&recorder);
    }
    mv::Var mode(c.mode);
    call("NUV.PROMPT", {&mode});

    const std::string& t = term->transcript();
    EXPECT_EQ(hasLine(t, "** QUESTION **"), c.printed) << t;
    EXPECT_EQ(hasLine(t, "QUESTION"), c.remark) << t;
    if (isOnline)
      EXPECT_EQ(term->pendingAnswers(), 0u);
    else
      EXPECT_EQ(recorder.overrides.size(), c.asked ? 1u : 0u);
    // For example, online OVE leaves the typed "N", a server or background OVE leaves "Y", and
    // other modes keep "QUESTION".
    EXPECT_EQ(H->TEXT.str(), c.text);
  }
}

}  // namespace
