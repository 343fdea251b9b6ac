#include "mv/terminal.h"

#include <unistd.h>

namespace mv {

void RealTerminal::write(std::string_view bytes) {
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
