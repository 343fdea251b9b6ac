// nuv demo: the main path of the toolkit, end to end, on scratch data.
#include <cstdio>

#include "command.h"
#include "mv/var.h"
#include "notation.h"

namespace nuv {

int runDemo(const std::vector<std::string>& args) {
  if (!args.empty()) return usageError("demo", "takes no arguments");
  mv::Var a = "0.1", b = "0.2";
  std::printf("decimal arithmetic: 0.1 + 0.2 = %s\n", (a + b).str().c_str());
  std::printf("1 / 3 at PRECISION 6 = %s\n", (mv::Var(1) / mv::Var(3)).str().c_str());
  mv::Var rec = mv::cat("NAME", mv::FM, "A", mv::VM, "B");
  std::printf("record in notation: %s\n", toNotation(rec.str()).c_str());
  std::printf("demo complete\n");
  return kExitOk;
}

}  // namespace nuv
