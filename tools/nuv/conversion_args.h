// Arguments shared by `nuv oconv`, `nuv iconv` and `nuv fmt`: VALUE and a
// code or mask, in mark notation unless --raw. Only --raw (and the --help
// that main handles) are options; "--" ends them, and anything else, such
// as "-21", is an argument.
#pragma once

#include <string>
#include <vector>

namespace nuvtool {

struct ConversionArgs {
  bool raw = false;
  std::string value;  // bytes, marks already decoded
  std::string code;
};

// false after printing a usage error; exitCode then holds the status.
bool parseConversionArgs(const char* command, const std::vector<std::string>& args,
                         ConversionArgs& out, int& exitCode);

// The value as it goes to stdout or into a message.
std::string shown(const ConversionArgs& args, const std::string& bytes);

}  // namespace nuvtool
