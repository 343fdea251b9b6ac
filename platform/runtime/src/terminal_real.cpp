#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "mv/terminal.h"

#include <unistd.h>

namespace mv {
namespace {

// Whether a status line shows text not yet ended by a line end.
bool& statusOpen() {
  static bool open = false;
  return open;
}

void writeStderr(const std::string& bytes) {
  std::fflush(stdout);  // what the program printed before comes first
  std::fwrite(bytes.data(), 1, bytes.size(), stderr);
  std::fflush(stderr);
}

void endStatusLine() {
  if (!statusOpen()) return;
  statusOpen() = false;
  writeStderr("\n");
}

// A status text is one line: line ends, escapes and marks would break the
// rewrite in place.
std::string oneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || u >= 0xF8) c = ' ';
  }
  return out;
}

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

// A line wider than the screen wraps, and "\r" would then rewrite only its
// last row: the text is cut to the screen's width, when the terminal says it.
void fitWidth(std::string& text) {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && text.size() >= size.ws_col)
    text.resize(size.ws_col - 1u);
}

}  // namespace

void showStatusLine(std::string_view text) {
  // Clearing what is not showing would wipe whatever else is on that line.
  if (!stderrIsTerminal() || (text.empty() && !statusOpen())) return;
  static const bool endsAtExit = (std::atexit(endStatusLine), true);
  (void)endsAtExit;
  std::string line = oneLine(text);
  fitWidth(line);
  writeStderr("\r" + line + "\x1b[K");
  statusOpen() = !text.empty();
}

void showNotice(std::string_view text) {
  if (!stderrIsTerminal()) return;
  endStatusLine();
  writeStderr(oneLine(text) + "\n");
}

void RealTerminal::write(std::string_view bytes) {
  // The status line and this output share a screen: the output starts on a
  // line of its own, below what the status line last said.
  if (statusOpen() && (out_ == stderr || ::isatty(::fileno(out_)))) endStatusLine();
  std::fwrite(bytes.data(), 1, bytes.size(), out_);
  // Prompts end without a line end and must show before the read.
  std::fflush(out_);
}

bool RealTerminal::readLine(std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(in_)) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

bool RealTerminal::hasOperator() const {
  return ::isatty(::fileno(in_)) && ::isatty(STDOUT_FILENO) && ::isatty(::fileno(out_));
}

}  // namespace mv
