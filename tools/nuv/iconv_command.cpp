// nuv iconv VALUE CODE: try an input conversion before it goes into data.
#include <cstdio>
#include <string>

#include "command.h"
#include "conversion_args.h"
#include "mv/conv.h"

namespace nuvtool {

const char* conversionCodeList();  // oconv_command.cpp

const char* iconvUsage() {
  // A static string outlives the call, so its c_str() stays valid for the caller. It is built
  // once, on the first call, with the shared code list appended.
  static const std::string text =
      std::string("usage: nuv iconv [--raw] [--] VALUE CODE\n\n"
                  "Prints VALUE converted to its internal form by CODE, as ICONV does (a\n"
                  "date as its day number, a time of day as seconds, ...). A value with\n"
                  "marks is converted value by value. Exits 1 with a message when CODE is\n"
                  "unknown or VALUE is not valid input for it.\n\n"
                  "  --raw   VALUE, CODE and the result are bytes; otherwise ^ ] \\ stand for\n"
                  "          the field, value and sub-value marks (doubled: the character)\n\n") +
      conversionCodeList();
  return text.c_str();
}

int runIconv(const std::vector<std::string>& args) {
  ConversionArgs a;
  int exitCode;
  if (!parseConversionArgs("iconv", args, a, exitCode)) return exitCode;
  mv::Var result = mv::iconv(a.value, a.code);
  // The status of this iconv call decides the outcome. Ok prints the result, an unknown code names
  // the code, and every other status is reported as VALUE not being valid input for CODE.
  switch (mv::conversionStatus()) {
    case mv::kConvOk:
      std::printf("%s\n", shown(a, result.str()).c_str());
      return kExitOk;
    case mv::kConvUnknownCode:
      std::fprintf(stderr, "nuv iconv: unknown conversion code \"%s\" (nuv iconv --help)\n",
                   shown(a, a.code).c_str());
      return kExitFailure;
    // Every status other than the two named above ends up here.
    default:
      std::fprintf(stderr, "nuv iconv: \"%s\" is not valid input for \"%s\"\n",
                   shown(a, a.value).c_str(), shown(a, a.code).c_str());
      return kExitFailure;
  }
}

}  // namespace nuvtool
