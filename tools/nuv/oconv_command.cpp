// nuv oconv VALUE CODE: try an output conversion before it goes into data.
#include <cstdio>
#include <string>

#include "command.h"
#include "conversion_args.h"
#include "mv/conv.h"

namespace nuvtool {

// Built on the first call from mv::conversionCodes. Because the string is static, the pointer
// returned stays valid for the rest of the run.
const char* conversionCodeList() {
  static const std::string text = [] {
    std::string t = "codes:\n";
    for (const auto& c : mv::conversionCodes())
      t += "  " + std::string(c.form) + "\n      " + c.meaning + "\n";
    return t;
  }();
  return text.c_str();
}

const char* oconvUsage() {
  // Built once, like the code list, with the list of codes appended to the fixed text.
  static const std::string text =
      std::string("usage: nuv oconv [--raw] [--] VALUE CODE\n\n"
                  "Prints VALUE converted for output by CODE, as OCONV does (a date's day\n"
                  "number as a date, seconds as a time of day, ...). A value with marks is\n"
                  "converted value by value. Exits 1 with a message when CODE is unknown or\n"
                  "VALUE cannot be converted by it.\n\n"
                  "  --raw   VALUE, CODE and the result are bytes; otherwise ^ ] \\ stand for\n"
                  "          the field, value and sub-value marks (doubled: the character)\n\n") +
      conversionCodeList();
  return text.c_str();
}

// When parseConversionArgs fails it has already reported the error and set exitCode, which is
// returned as it stands.
int runOconv(const std::vector<std::string>& args) {
  ConversionArgs a;
  int exitCode;
  if (!parseConversionArgs("oconv", args, a, exitCode)) return exitCode;
  mv::Var result = mv::oconv(a.value, a.code);
  // The status is read right after the call, so it describes this conversion. An unknown code and
  // a value that cannot be converted both exit 1; only the message tells them apart.
  switch (mv::conversionStatus()) {
    case mv::kConvOk:
      std::printf("%s\n", shown(a, result.str()).c_str());
      return kExitOk;
    case mv::kConvUnknownCode:
      std::fprintf(stderr, "nuv oconv: unknown conversion code \"%s\" (nuv oconv --help)\n",
                   shown(a, a.code).c_str());
      return kExitFailure;
    default:
      std::fprintf(stderr, "nuv oconv: \"%s\" cannot be converted by \"%s\"\n",
                   shown(a, a.value).c_str(), shown(a, a.code).c_str());
      return kExitFailure;
  }
}

}  // namespace nuvtool
