/*
 * Parses the VALUE and CODE or MASK arguments of oconv, iconv and fmt, and renders values for
 * display. Both directions go through mark notation unless --raw is given.
 */
#include "conversion_args.h"

#include "command.h"
#include "notation.h"

namespace nuvtool {

bool parseConversionArgs(const char* command, const std::vector<std::string>& args,
                         ConversionArgs& out, int& exitCode) {
  std::vector<std::string> positional;
  bool optionsOver = false;
  for (const auto& a : args) {
    if (!optionsOver && a == "--") { optionsOver = true; continue; }
    if (!optionsOver && a == "--raw") { out.raw = true; continue; }
    positional.push_back(a);
  }
  // After the options, exactly two words must remain. For example, `nuv fmt -- --raw 5` gives the
  // value "--raw" and the mask "5". The usage message says MASK for a command that starts with
  // 'f', and CODE otherwise.
  if (positional.size() != 2) {
    exitCode = usageError(command, "expects VALUE and " +
                                       std::string(command[0] == 'f' ? "MASK" : "CODE") +
                                       " (nuv " + command + " --help)");
    return false;
  }
  out.value = out.raw ? positional[0] : fromNotation(positional[0]);
  out.code = out.raw ? positional[1] : fromNotation(positional[1]);
  return true;
}

std::string shown(const ConversionArgs& args, const std::string& bytes) {
  return args.raw ? bytes : toNotation(bytes);
}

}  // namespace nuvtool
