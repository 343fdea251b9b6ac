#include "mv/line_reader.h"

#include "mv/io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mv::io {

LineReader::LineReader(int fd, std::size_t maxLine) : fd_(fd), max_(maxLine), block_(kBlock) {}

// False once the input has ended (or failed).
bool LineReader::fill() {
  begin_ = end_ = 0;
  while (!ended_) {
    const ssize_t n = calls().read(fd_, block_.data(), block_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = errno;
    if (n <= 0) {
      ended_ = true;
      break;
    }
    end_ = static_cast<std::size_t>(n);
    return true;
  }
  return false;
}

LineReader::Got LineReader::next(std::string& line) {
  line.clear();
  for (;;) {
    if (begin_ == end_ && !fill()) {
      skipping_ = false;
      lastEnded_ = false;
      // A line a failed read cut short is no line: its end was never seen.
      if (error_ != 0) line.clear();
      return line.empty() ? Got::End : Got::Line;
    }
    const char* start = block_.data() + begin_;
    const auto* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
    const std::size_t piece = nl ? static_cast<std::size_t>(nl - start) : end_ - begin_;
    begin_ += nl ? piece + 1 : piece;
    if (skipping_) {  // the rest of a line already reported too long
      if (nl) skipping_ = false;
      continue;
    }
    if (line.size() + piece > max_) {
      line.clear();
      skipping_ = nl == nullptr;
      lastEnded_ = nl != nullptr;
      return Got::TooLong;
    }
    line.append(start, piece);
    if (nl) {
      lastEnded_ = true;
      return Got::Line;
    }
  }
}

}  // namespace mv::io
