#include "command.h"

namespace nuv {

int runDemo(const std::vector<std::string>& args);

const std::vector<Command>& commands() {
  static const std::vector<Command> table = {
      {"demo", "show the toolkit at work on a scratch installation",
       "usage: nuv demo\n\nRuns the toolkit's main path on a scratch installation and prints\n"
       "what it did. Exits non-zero when any step fails.\n",
       runDemo},
  };
  return table;
}

}  // namespace nuv
