#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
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

// Where the line of a stream that is no terminal stands, and an escape
// sequence split across writes. Kept by stream: two terminals may share one.
struct PlainStream {
  std::size_t column = 0;
  std::string escape;
};

PlainStream& plainStream(std::FILE* f) {
  static std::map<std::FILE*, PlainStream> streams;
  return streams[f];
}

// The screen control the runtime writes (ESC [ row;col H, ESC [ col G,
// ESC [ K, ESC [ 2J) made plain for a stream nobody watches: a cursor put on
// a row starts a line of its own (so a prompt is a plain line), a column is
// reached with blanks, and clearing is dropped. Every other byte, other
// escape sequences included, passes as it is.
std::string plainText(std::string_view bytes, PlainStream& s) {
  std::string in = std::move(s.escape);
  s.escape.clear();
  in.append(bytes);
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    const char c = in[i];
    if (c == '\x1b') {
      if (i + 1 == in.size()) {
        s.escape = in.substr(i);
        break;
      }
      if (in[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < in.size() && ((in[end] >= '0' && in[end] <= '9') || in[end] == ';')) ++end;
        if (end == in.size()) {
          s.escape = in.substr(i);
          break;
        }
        const char final = in[end];
        if (final == 'H' || final == 'G' || final == 'K' || final == 'J') {
          if (final == 'H' && s.column != 0) {
            out += '\n';
            s.column = 0;
          } else if (final == 'G') {
            const std::string param = in.substr(i + 2, end - i - 2);
            const std::size_t to = param.empty() || param.find(';') != std::string::npos
                                       ? 0
                                       : static_cast<std::size_t>(std::strtoul(param.c_str(), nullptr, 10));
            if (to > s.column + 1) {
              out.append(to - 1 - s.column, ' ');
              s.column = to - 1;
            }
          }
          i = end + 1;
          continue;
        }
      }
    }
    out += c;
    s.column = c == '\n' || c == '\r' ? 0 : s.column + 1;
    ++i;
  }
  return out;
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
  const bool screen = ::isatty(::fileno(out_)) != 0;
  if (statusOpen() && (out_ == stderr || screen)) endStatusLine();
  // Cursor codes are for a screen: a pipe or a file gets plain lines.
  if (screen) {
    std::fwrite(bytes.data(), 1, bytes.size(), out_);
  } else {
    const std::string plain = plainText(bytes, plainStream(out_));
    std::fwrite(plain.data(), 1, plain.size(), out_);
  }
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
