/*
 * Keeps a virtual screen for the headless terminal. It interprets cursor placement, column moves
 * and erasing of the screen or line, tracks the cursor, and scrolls at the bottom; other escapes
 * are ignored. Every write goes both to a transcript and to that screen. readLine answers from a
 * script queue and echoes each answer. When the script is empty, it either throws with the prompt
 * line's text or returns an empty line.
 */
#include <algorithm>
#include <cstdlib>

#include "mv/terminal.h"

namespace mv {
namespace {

constexpr char kEsc = '\x1b';
// A longer sequence is abandoned, so an escape that never ends cannot swallow the output after it.
constexpr std::size_t kLongestEscape = 32;

// "12;40" -> {12, 40}; empty parts stay 0 (their default).
std::vector<int> numbers(const std::string& params) {
  std::vector<int> out;
  std::string part;
  // The added ';' pushes the last number. Other bytes are skipped, so "?25" gives {25} and ""
  // gives {0}.
  for (char c : params + ';') {
    if (c == ';') {
      out.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
      part.clear();
    } else if (c >= '0' && c <= '9') {
      part += c;
    }
  }
  return out;
}

}  // namespace

VirtualScreen::VirtualScreen() : rows_(kRows, std::string(kCols, ' ')) {}

void VirtualScreen::clear() {
  for (auto& r : rows_) r.assign(kCols, ' ');
}

char VirtualScreen::at(int col, int row) const {
  if (col < 0 || col >= kCols || row < 0 || row >= kRows) return ' ';
  return rows_[row][col];
}

std::string VirtualScreen::text(int col, int row, int length) const {
  std::string out;
  for (int i = 0; i < length; ++i) out += at(col + i, row);
  return out;
}

std::string VirtualScreen::line(int row) const {
  if (row < 0 || row >= kRows) return "";
  const auto& r = rows_[row];
  const auto end = r.find_last_not_of(' ');
  return end == std::string::npos ? "" : r.substr(0, end + 1);
}

void VirtualScreen::lineFeed() {
  col_ = 0;
  // Scrolling drops the top row and adds a blank one at the bottom; the cursor stays on the last
  // row.
  if (++row_ == kRows) {
    rows_.erase(rows_.begin());
    rows_.emplace_back(kCols, ' ');
    row_ = kRows - 1;
  }
}

void VirtualScreen::put(char c) {
  // After a write to the last column, col_ equals kCols; the wrap waits for the next printed
  // character.
  if (col_ >= kCols) lineFeed();  // wraps like a terminal at its last column
  rows_[row_][col_++] = c;
}

void VirtualScreen::control(char final, const std::string& params) {
  const auto n = numbers(params);
  const int first = n.empty() ? 0 : n[0];
  auto& r = rows_[row_];
  // The column is clamped because col_ may be kCols while a wrap is pending.
  const int col = std::min(col_, kCols);
  switch (final) {
    case 'H':
    case 'f':
      // Row and column are 1-based, with 0 or a missing number meaning 1, and are clamped to the
      // screen; "5;10" puts the cursor at row 4, column 9.
      row_ = std::clamp((first ? first : 1) - 1, 0, kRows - 1);
      col_ = std::clamp((n.size() > 1 && n[1] ? n[1] : 1) - 1, 0, kCols - 1);
      break;
    case 'G':
      col_ = std::clamp((first ? first : 1) - 1, 0, kCols - 1);
      break;
    case 'J':
      // 2 clears the whole screen, 0 clears from the cursor to the end, and 1 clears from the
      // start through the cursor; other values change nothing.
      if (first == 2) {
        clear();
      } else if (first == 0) {
        std::fill(r.begin() + col, r.end(), ' ');
        for (int i = row_ + 1; i < kRows; ++i) rows_[i].assign(kCols, ' ');
      } else if (first == 1) {
        for (int i = 0; i < row_; ++i) rows_[i].assign(kCols, ' ');
        std::fill(r.begin(), r.begin() + std::min(col + 1, kCols), ' ');
      }
      break;
    case 'K':
      if (first == 0) std::fill(r.begin() + col, r.end(), ' ');
      else if (first == 1) std::fill(r.begin(), r.begin() + std::min(col + 1, kCols), ' ');
      else if (first == 2) r.assign(kCols, ' ');
      break;
    default:
      break;  // attributes (reverse video, ...) do not change the text
  }
}

void VirtualScreen::apply(std::string_view bytes) {
  for (char c : bytes) {
    if (!escape_.empty()) {
      escape_ += c;
      // ESC and any byte but '[' form a two-byte escape, which is dropped. Otherwise the escape
      // ends at the first byte from 0x40 to 0x7e, so ESC[2J calls control('J', "2").
      if (escape_.size() == 2 && c != '[') {
        escape_.clear();  // a two-byte escape: nothing the screen shows
      } else if (escape_.size() > 2 && c >= 0x40 && c <= 0x7e) {
        control(c, escape_.substr(2, escape_.size() - 3));
        escape_.clear();
      } else if (escape_.size() > kLongestEscape) {
        escape_.clear();
      }
      continue;
    }
    switch (c) {
      case kEsc: escape_ = c; break;
      case '\n': lineFeed(); break;
      case '\r': col_ = 0; break;
      // A backspace from the pending-wrap position goes to the last column.
      case '\b': if (col_ > 0) col_ = std::min(col_, kCols) - 1; break;
      // A tab moves to the next multiple of 8, at most the last column: column 3 goes to 8.
      case '\t': col_ = std::min((col_ / 8 + 1) * 8, kCols - 1); break;
      default:
        // Other bytes below 0x20 are dropped without moving the cursor.
        if (static_cast<unsigned char>(c) >= 0x20) put(c);
        break;
    }
  }
}

void HeadlessTerminal::write(std::string_view bytes) {
  transcript_.append(bytes);
  screen_.apply(bytes);
}

bool HeadlessTerminal::readLine(std::string& line) {
  if (script_.empty()) {
    if (whenEmpty_ == WhenScriptEmpty::Throw)
      throw ScriptExhausted("INPUT found no scripted answer; the prompt line reads \"" +
                            screen_.line(screen_.cursorRow()) + "\"");
    line.clear();
  } else {
    line = std::move(script_.front());
    script_.pop_front();
  }
  // The answer is written like output, so the transcript and screen show it as if it had been
  // typed.
  write(line + "\n");  // echoed as a terminal shows what is typed
  return true;
}

}  // namespace mv
