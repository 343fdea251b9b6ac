// Text that the toolkit hands to the runtime's command interpreter. A name
// or path that came from a person or a package goes into a command line as
// one quoted item, and only when it cannot break out of the quotes or carry
// a mark into the interpreter's argument splitting.
#pragma once

#include <string>
#include <string_view>

#include "mv/plain_name.h"

namespace nuv {

// True when `text` may be quoted into a command line: no quote character
// (" or '), no mark (bytes 250-255) and no control character.
bool commandItemSafe(std::string_view text);

// The item in double quotes, for a text that commandItemSafe() accepted.
std::string quotedItem(std::string_view text);

// The plain-name rule (mv/plain_name.h): one file or folder name that a
// path can join without leaving its folder.
using mv::plainName;

// The text with quotes, marks and control characters shown as "?", for a
// message that names what was refused.
std::string visibleText(std::string_view text);

}  // namespace nuv
