// nuv fmt VALUE MASK: try a format mask before it goes into data.
#include <cstdio>

#include "command.h"
#include "conversion_args.h"
#include "mv/fmt.h"

namespace nuvtool {

const char* fmtUsage() {
  return "usage: nuv fmt [--raw] [--] VALUE MASK\n\n"
         "Prints VALUE formatted by MASK, as FMT does. Exits 1 with a message when\n"
         "the mask is refused.\n\n"
         "masks: [width][fill]L|R|C|T[decimals]\n"
         "  width     number of characters; a longer value is kept whole under R and\n"
         "            cut into width-sized pieces joined by text marks (char 251)\n"
         "            under L, C and T (T breaks at blanks)\n"
         "  fill      one character other than a digit or L R C T, or any one in\n"
         "            quotes: 3'0'R gives 007, 78-L fills with dashes (default blank)\n"
         "  L R C T   left, right, centred, text\n"
         "  decimals  a number is rounded half away from zero to that many decimals:\n"
         "            R0 rounds 0.5 to 1, 10R2 writes 1.5 as \"      1.50\"\n\n"
         "  --raw   VALUE, MASK and the result are bytes; otherwise ^ ] \\ stand for\n"
         "          the field, value and sub-value marks (doubled: the character)\n";
}

// parseConversionArgs sets the exit code itself when it returns false, whether for a usage error
// or for help. The same ConversionArgs is later handed to shown(), together with each string being
// printed.
int runFmt(const std::vector<std::string>& args) {
  ConversionArgs a;
  int exitCode;
  if (!parseConversionArgs("fmt", args, a, exitCode)) return exitCode;
  // fmt returns only the text. Whether the mask was accepted is read separately through
  // formatStatus, straight after this call.
  mv::Var result = mv::fmt(a.value, a.code);
  // Any nonzero status means the mask was refused, and the result is then not printed at all.
  if (mv::formatStatus() != 0) {
    std::fprintf(stderr,
                 "nuv fmt: invalid format mask \"%s\"; a mask is "
                 "[width][fill]L|R|C|T[decimals] (nuv fmt --help)\n",
                 shown(a, a.code).c_str());
    return kExitFailure;
  }
  // A newline is appended after the result.
  std::printf("%s\n", shown(a, result.str()).c_str());
  return kExitOk;
}

}  // namespace nuvtool
