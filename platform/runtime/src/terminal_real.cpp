#include "mv/terminal.h"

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

}  // namespace mv
