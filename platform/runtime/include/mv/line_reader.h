// The lines of a descriptor, read in large blocks, each at most a given
// length: a longer line is reported as such and its bytes skipped up to its
// line end, so that no input, however long its lines (or endless, as
// /dev/zero), makes the reader hold more than the limit and one block.
// The reads go through the I/O seam (mv/io.h), so a test can fail them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mv::io {

class LineReader {
 public:
  enum class Got { Line, TooLong, End };

  LineReader(int fd, std::size_t maxLine);

  // The next line, without its "\n", appended to `line` (emptied first).
  // As with getline, a last line without its newline counts and an empty
  // one after the last newline does not. TooLong leaves `line` empty and
  // comes as soon as the limit is passed, before the rest of the line is
  // read and skipped; the next call gives the line after it. A read error
  // ends the lines and is kept; the line it cut short is not given.
  Got next(std::string& line);
  int error() const { return error_; }
  // Whether the last line given ended in "\n" (false for a last line
  // without one).
  bool lastLineEnded() const { return lastEnded_; }

 private:
  bool fill();

  static constexpr std::size_t kBlock = 1 << 20;
  int fd_;
  std::size_t max_;
  std::vector<char> block_;
  std::size_t begin_ = 0, end_ = 0;
  bool ended_ = false, skipping_ = false, lastEnded_ = false;
  int error_ = 0;
};

}  // namespace mv::io
