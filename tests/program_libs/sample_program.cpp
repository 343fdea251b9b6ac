// A program library for the tests of `kesh PROGRAM`: its only export is the
// program entry point. The first argument picks how the run ends.
#include <string>

#include "mv/exec.h"
#include "mv/system.h"
#include "mv/terminal.h"
#include "mv/unwind.h"

extern "C" __attribute__((visibility("default"))) int KestaMainFunctionPointer(int argc,
                                                                              char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) joined += std::string(i > 1 ? "," : "") + argv[i];
  mv::crt(mv::Var("ARGS " + joined));
  mv::crt(mv::Var("RUNNING " + mv::system(40).str()));
  const std::string how = argc > 1 ? argv[1] : "";
  if (how == "STOP") throw mv::Unwind(mv::UnwindKind::Stop, "");
  if (how == "FATAL") throw mv::Unwind(mv::UnwindKind::Fatal, "SAMPLE FAILED", "SAMPLE.CHECK");
  if (how == "EXECUTE" && argc > 2) return mv::execute(argv[2]);
  if (how == "RETURN") return 3;
  return 0;
}
