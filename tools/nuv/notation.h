// Marks on the command line: ^ ] \ stand for the field, value and sub-value
// marks; a doubled ^^ ]] \\ is the character itself. --raw leaves bytes alone.
#pragma once

#include <string>
#include <string_view>

namespace nuvtool {

std::string fromNotation(const std::string& text);
std::string toNotation(const std::string& bytes);

// The same, for a stream of lines: `text` converted where it stands (the
// bytes only ever shrink), and `bytes` in notation appended to `out`. Text
// with nothing to convert is left alone or copied in one piece.
void fromNotationInPlace(std::string& text);
void appendToNotation(std::string& out, std::string_view bytes);

}  // namespace nuvtool
