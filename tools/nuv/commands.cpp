#include "command.h"

namespace nuv {

int runDemo(const std::vector<std::string>& args);
int runOconv(const std::vector<std::string>& args);
int runIconv(const std::vector<std::string>& args);
int runFmt(const std::vector<std::string>& args);
int runExec(const std::vector<std::string>& args);
const char* oconvUsage();
const char* iconvUsage();
const char* fmtUsage();
const char* execUsage();

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"demo", "show the toolkit at work on a scratch installation",
       "usage: nuv demo\n\nRuns the toolkit's main path on a scratch installation and prints\n"
       "what it did. Exits non-zero when any step fails.\n",
       runDemo},
      {"oconv", "try an output conversion code (OCONV)", oconvUsage(), runOconv},
      {"iconv", "try an input conversion code (ICONV)", iconvUsage(), runIconv},
      {"fmt", "try a format mask (FMT)", fmtUsage(), runFmt},
      {"exec", "run one runtime command in an account (as kesh -c)", execUsage(), runExec},
  };
  return table;
}

}  // namespace nuv
