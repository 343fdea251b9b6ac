// SLEEP and DEBUG: the session verbs that touch no file.
#include "exec_internal.h"
#include "mv/clock.h"
#include "mv/terminal.h"

namespace mv::detail {

// Through the runtime's clock, so a fake clock moves instead of waiting.
int verbSleep(const Command& c) {
  const ParsedArguments args = parseArguments(c.arguments);
  if (!args.ok) return verbFailure(c, args.error);
  if (args.items.size() != 1 || !Var(args.items[0].text).isNumeric())
    return verbFailure(c, "usage: SLEEP seconds");
  SLEEP(Var(args.items[0].text));
  return kCommandOk;
}

// No debugger runs headless: the request is written to the session's output
// (so COMO and captures keep it) and the run goes on.
int verbDebug(const Command& c) {
  crt(Var("DEBUG: no debugger in this runtime; continuing"));
  return kCommandOk;
}

}  // namespace mv::detail
