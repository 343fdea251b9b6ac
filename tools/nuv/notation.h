// Marks on the command line: ^ ] \ stand for the field, value and sub-value
// marks; a doubled ^^ ]] \\ is the character itself. --raw leaves bytes alone.
#pragma once

#include <string>

namespace nuvtool {

std::string fromNotation(const std::string& text);
std::string toNotation(const std::string& bytes);

}  // namespace nuvtool
