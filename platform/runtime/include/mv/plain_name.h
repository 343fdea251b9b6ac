// The plain-name rule: a name a path may join to a folder without the path
// leaving that folder or carrying anything a command line or a file name
// could read another way. Every place that takes a name from a record, a
// package or a person and makes it part of a path asks this one function;
// a place that needs more (no leading ".") asks that beside it.
#pragma once

#include <string_view>

namespace mv {

// True when `name` is letters, digits, ".", "_" and "-" only, and neither
// empty, "." nor "..".
bool plainName(std::string_view name);

}  // namespace mv
