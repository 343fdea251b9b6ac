/*
 * Routes all program output and INPUT through one process-wide state. Output goes to the innermost
 * open capture when there is one; otherwise it goes to the current terminal (the real one unless
 * another is set) and to the COMO sink. INPUT writes the prompt, then takes a queued DATA line
 * before asking the terminal. Captures nest, and endCapture turns captured text into a dynamic
 * array.
 */
#include "mv/terminal.h"

#include <deque>

#include "mv/calls.h"
#include "mv/unwind.h"

namespace mv {
namespace {

struct TerminalState {
  std::shared_ptr<Terminal> terminal;  // nullptr: the real one
  std::deque<std::string> data;
  std::vector<std::string> captures;
  OutputSink como;
  std::string prompt = "?";
};

TerminalState& state() {
  static TerminalState s;
  return s;
}

Terminal& realTerminal() {
  static RealTerminal t;
  return t;
}

// A b of 0 leaves out the second number: escape(5, 0, 'G') gives ESC[5G, and escape(3, 7, 'H')
// gives ESC[3;7H.
std::string escape(int a, int b, char final) {
  return "\x1b[" + std::to_string(a) + (b ? ";" + std::to_string(b) : std::string()) + final;
}

}  // namespace

Terminal& terminal() {
  auto& t = state().terminal;
  return t ? *t : realTerminal();
}

void setTerminal(std::shared_ptr<Terminal> t) { state().terminal = std::move(t); }

std::shared_ptr<HeadlessTerminal> useHeadlessTerminal() {
  auto t = std::make_shared<HeadlessTerminal>();
  setTerminal(t);
  return t;
}

// The terminal choice itself is kept.
void resetTerminalState() {
  auto& s = state();
  s.data.clear();
  s.captures.clear();
  s.como = nullptr;
  s.prompt = "?";
}

void writeOutput(std::string_view bytes) {
  auto& s = state();
  // While capturing, output reaches neither the terminal nor COMO.
  if (!s.captures.empty()) {
    s.captures.back().append(bytes);
    return;
  }
  terminal().write(bytes);
  if (s.como) s.como(bytes);
}

void crt(const Var& text) {
  std::string line = text.str();
  line += '\n';
  writeOutput(line);
}

void crtNoNewline(const Var& text) { writeOutput(text.str()); }

Var at(int col) {
  // Callers count columns from 0, escapes from 1, so at(0) is ESC[1G. -1 clears the screen and
  // homes the cursor, -4 clears to the end of the line, and any other negative value gives an
  // empty string.
  if (col >= 0) return Var(escape(col + 1, 0, 'G'));
  switch (col) {
    case -1: return Var("\x1b[H\x1b[2J");
    case -4: return Var("\x1b[K");
    default: return Var("");
  }
}

Var at(int col, int row) {
  if (col < 0 || row < 0) return Var("");
  // at(0, 0) gives ESC[1;1H, the row coming first in the escape.
  return Var(escape(row + 1, col + 1, 'H'));
}

void input(Var& x) {
  auto& s = state();
  if (!s.prompt.empty()) writeOutput(s.prompt);
  std::string line;
  // A queued DATA line is echoed through writeOutput, so it reaches a capture, the terminal or
  // COMO as typed text would.
  if (!s.data.empty()) {
    line = std::move(s.data.front());
    s.data.pop_front();
    writeOutput(line + "\n");
  } else {
    if (!terminal().readLine(line))
      throw Unwind(UnwindKind::Fatal, "INPUT: NO MORE INPUT", currentRoutine());
    // The terminal shows what was typed; COMO must record it too.
    if (s.captures.empty() && s.como) s.como(line + "\n");
  }
  x = Var(line);
}

Var input() {
  Var x;
  input(x);
  return x;
}

void setPrompt(const Var& prompt) { state().prompt = prompt.str(); }
Var promptChar() { return Var(state().prompt); }

void pushData(const Var& line) { state().data.push_back(line.str()); }
void clearData() { state().data.clear(); }
std::size_t dataCount() { return state().data.size(); }

void beginCapture() { state().captures.emplace_back(); }

Var endCapture() {
  auto& caps = state().captures;
  if (caps.empty()) throw std::logic_error("endCapture without beginCapture");
  std::string text = std::move(caps.back());
  caps.pop_back();
  // One field per line; the line end of the last line adds no empty field.
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    auto nl = text.find('\n', start);
    const bool last = nl == std::string::npos;
    if (last) nl = text.size();
    std::size_t end = nl;
    // A CR before the LF is dropped, so "a\r\nb\n" gives "a", a field mark, then "b", while
    // "a\n\nb" gives a, an empty field, then b.
    if (end > start && text[end - 1] == '\r') --end;
    if (start > 0) out += kFieldMark;
    out.append(text, start, end - start);
    start = last ? text.size() : nl + 1;
  }
  return Var(out);
}

bool capturing() { return !state().captures.empty(); }

void setComoSink(OutputSink sink) { state().como = std::move(sink); }
bool comoActive() { return static_cast<bool>(state().como); }

}  // namespace mv
