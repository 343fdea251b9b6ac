// Terminal I/O: one interface with a real terminal (stdin/stdout) and a
// headless one (scripted answers, a virtual screen, a transcript), and the
// statements routines use on top of it: CRT/PRINT, @(), INPUT, PROMPT, the
// DATA stack, output capture for EXECUTE ... CAPTURING and the COMO sink.
//
// Where output goes: while a capture is open, only into the innermost
// capture; otherwise to the terminal and, when a COMO sink is set, to it.
//
// Screen control is written as ANSI escape sequences (ESC [ row;col H,
// ESC [ 2J, ESC [ K); the headless screen interprets them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "mv/var.h"

namespace mv {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Bytes as the program wrote them, screen control included.
  virtual void write(std::string_view bytes) = 0;
  // One line typed by the user, without its line end. False when no
  // further input will come.
  virtual bool readLine(std::string& line) = 0;
  // Whether someone sits at it, reading what is written and typing: what a
  // routine shows only to a person (an enquiry) is shown only then.
  virtual bool hasOperator() const = 0;
};

class RealTerminal final : public Terminal {
 public:
  // `out` may be stderr where stdout is kept for results (nuv call).
  explicit RealTerminal(std::FILE* in = stdin, std::FILE* out = stdout) : in_(in), out_(out) {}
  void write(std::string_view bytes) override;
  bool readLine(std::string& line) override;
  // Standard input and output are terminals, and so is the output used (a
  // tool that keeps standard output for its results writes to standard
  // error): nobody reads what goes into a pipe or a file.
  bool hasOperator() const override;

 private:
  std::FILE* in_;
  std::FILE* out_;
};

// A 200 x 25 screen that applies what a terminal would: printable bytes at
// the cursor, line feed (to the start of the next line, scrolling at the
// bottom), carriage return, backspace, and the escape sequences the runtime
// writes. Other escape sequences are consumed without effect.
class VirtualScreen {
 public:
  static constexpr int kCols = 200;
  static constexpr int kRows = 25;

  VirtualScreen();
  void apply(std::string_view bytes);
  void clear();
  // Columns and lines count from 0, as @(col,row) does.
  char at(int col, int row) const;
  std::string text(int col, int row, int length) const;
  std::string line(int row) const;  // without trailing blanks
  int cursorCol() const { return col_; }
  int cursorRow() const { return row_; }

 private:
  void put(char c);
  void lineFeed();
  void control(char final, const std::string& params);

  std::vector<std::string> rows_;
  int col_ = 0;
  int row_ = 0;
  std::string escape_;  // an escape sequence split across writes
};

// Thrown when a headless INPUT finds its script empty. Deliberately not an
// Unwind: drivers that turn FATAL.ERROR into a rejection must not swallow an
// unexpected prompt, so the test that met it fails.
class ScriptExhausted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HeadlessTerminal final : public Terminal {
 public:
  enum class WhenScriptEmpty { Throw, AnswerEmpty };

  void write(std::string_view bytes) override;
  bool readLine(std::string& line) override;
  // A scripted run has nobody at it unless the test plays the operator.
  bool hasOperator() const override { return operator_; }
  void playOperator(bool on = true) { operator_ = on; }

  void answer(std::string line) { script_.push_back(std::move(line)); }
  void answers(std::initializer_list<std::string> lines) {
    for (const auto& l : lines) answer(l);
  }
  std::size_t pendingAnswers() const { return script_.size(); }
  void whenScriptEmpty(WhenScriptEmpty w) { whenEmpty_ = w; }

  const VirtualScreen& screen() const { return screen_; }
  // Every byte written, and each answer echoed as typed with its line end.
  const std::string& transcript() const { return transcript_; }
  void clearTranscript() { transcript_.clear(); }

 private:
  std::deque<std::string> script_;
  WhenScriptEmpty whenEmpty_ = WhenScriptEmpty::Throw;
  VirtualScreen screen_;
  std::string transcript_;
  bool operator_ = false;
};

// ---- the process's terminal -------------------------------------------------
Terminal& terminal();
void setTerminal(std::shared_ptr<Terminal> t);  // nullptr: the real terminal
// Installs a fresh headless terminal and returns it (tests, batch runs).
std::shared_ptr<HeadlessTerminal> useHeadlessTerminal();
// Drops DATA lines, captures and the COMO sink, restores the prompt:
// a fresh "process" for in-process tests. The terminal stays.
void resetTerminalState();

// ---- statements --------------------------------------------------------------
void crt(const Var& text);           // CRT / PRINT: text and a line end
void crtNoNewline(const Var& text);  // CRT text: (the cursor stays)
inline void print(const Var& text) { crt(text); }

// @(col,row) positions the cursor; @(col) moves within the line;
// @(-1) clears the screen and homes the cursor, @(-4) clears to the end of
// the line. Other negative codes give "".
Var at(int col);
Var at(int col, int row);

// INPUT x: writes the prompt character, then reads one line from the DATA
// stack or, when it is empty, from the terminal. An answer taken from the
// DATA stack is echoed as if typed. A real terminal at end of input unwinds
// with Fatal; a headless one with an empty script throws ScriptExhausted.
void input(Var& x);
Var input();
void setPrompt(const Var& prompt);  // PROMPT x; PROMPT "" switches it off
Var promptChar();

// DATA line: stacked input read by INPUT before the terminal.
void pushData(const Var& line);
void clearData();
std::size_t dataCount();

// EXECUTE ... CAPTURING: captures nest; each captured line becomes one field
// of the result (a final line end adds no empty field).
void beginCapture();
Var endCapture();
bool capturing();
// Ends the capture it opened even when the command unwinds.
class CaptureScope {
 public:
  CaptureScope() { beginCapture(); }
  ~CaptureScope() {
    if (open_) endCapture();
  }
  Var finish() {
    open_ = false;
    return endCapture();
  }
  CaptureScope(const CaptureScope&) = delete;
  CaptureScope& operator=(const CaptureScope&) = delete;

 private:
  bool open_ = true;
};

// COMO ON/OFF: while set, the sink receives every write that reaches the
// terminal (and the answers typed at INPUT); captured output never reaches it.
using OutputSink = std::function<void(std::string_view)>;
void setComoSink(OutputSink sink);  // an empty function switches it off
bool comoActive();

// Sends bytes where output goes now (capture, or terminal and COMO).
void writeOutput(std::string_view bytes);

// ---- the operator's status line ---------------------------------------------
// Progress is for a person watching: it goes straight to standard error while
// that is a terminal, and nowhere otherwise. It never passes through the
// process's terminal, so no capture, COMO or report takes it in.
//
// showStatusLine rewrites one line in place ("\r", the text, clear to the end
// of the line); "" clears it. A line left showing is ended, its text kept,
// before the real terminal next writes to the same screen and when the
// process exits, so neither a prompt nor the shell's prompt lands on it.
void showStatusLine(std::string_view text);
// A line of its own on standard error, while that is a terminal.
void showNotice(std::string_view text);

}  // namespace mv
