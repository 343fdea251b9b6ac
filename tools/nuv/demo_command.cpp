// nuv demo: the main path of the toolkit, end to end, on a scratch
// installation root that is removed afterwards.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "command.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "host/seed.h"
#include "host/session.h"
#include "mv/calls.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "mv/select.h"
#include "mv/terminal.h"
#include "mv/var.h"
#include "notation.h"

namespace nuv {
namespace {

// The scratch root lives only for the demo; its users' password is thrown
// away with it and never shown.
std::string throwawayPassword() {
  std::random_device random;
  std::string p;
  for (int i = 0; i < 32; ++i) p += "0123456789abcdef"[random() & 15];
  return p;
}

struct Step {
  const char* title;
  std::function<bool()> run;  // false: the step failed (it says why)
};

void show(const char* label, const mv::Var& v) {
  std::printf("    %-22s %s\n", label, toNotation(v.str()).c_str());
}

bool companies() {
  mv::Var query = "SSELECT F.COMPANY WITH CONSOLIDATION.MARK EQ \"N\"";
  mv::Var ids, opt = "", count, err;
  mv::call("EB.READLIST", {&query, &ids, &opt, &count, &err});
  if (!err.empty()) {
    std::printf("    EB.READLIST failed: %s\n", err.str().c_str());
    return false;
  }
  show("operating companies", ids);
  for (long i = 1; i <= count.toInt(); ++i) {
    mv::Var app = mv::cat("COMPANY", mv::FM, "3"), id = ids.extract(i), mnemonic;
    mv::call("DBR", {&app, &id, &mnemonic});
    show(("mnemonic of " + id.str()).c_str(), mnemonic);
  }
  return count.toInt() > 0;
}

bool errorText() {
  mv::Var msg = mv::cat("EB-BCON.DATA.FILE.MISSING", mv::FM, "../F.BCON.DATA/NOWHERE");
  show("error value", msg);
  mv::call("NUV.ETXT", {&msg});
  show("as the user reads it", msg);
  return !msg.empty();
}

bool directoryService() {
  host::Commons& h = host::commons();
  h.ETEXT = "";
  h.COMI = "../F.BCON.DATA/SAVE/DEMO.PKG";
  mv::Var n = "65", t;
  t.replace(3, "CREATE.AS.IS");
  mv::call("IN2WQ.FILEPATH", {&n, &t});
  show("path", h.COMI);
  show("check answer (ETEXT)", h.ETEXT);
  mv::File f;
  const bool made = mv::openFile(h.COMI.str(), f).ok();
  show("directory file opens", made ? "yes" : "no");
  return made && h.ETEXT.empty();
}

bool runtimeCommand() {
  mv::Var out;
  mv::execute("SELECT F.COMPANY", out);
  show("SELECT F.COMPANY", out);
  mv::clearSelect();
  return !out.empty();
}

}  // namespace

int runDemo(const std::vector<std::string>& args) {
  if (!args.empty()) return usageError("demo", "takes no arguments");
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "nuvdemo.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::fprintf(stderr, "nuv demo: cannot make a scratch folder\n");
    return kExitFailure;
  }
  const std::string base = pattern, root = base + "/root";
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      mv::releaseAllLocks();
      mv::setAccountDir("");
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{base};

  std::printf("1. A scratch installation root, made as `nuv init` makes one: %s\n", root.c_str());
  host::RootOptions options;
  options.seedDir = NUV_SEED_DIR;
  options.password = throwawayPassword();
  options.cost = host::HashCost::Minimum;
  if (host::Status s = host::createRoot(root, options); !s) {
    std::fprintf(stderr, "nuv demo: %s\n", s.error.c_str());
    return kExitFailure;
  }
  mv::setAccountDir(host::accountOf(root));
  std::error_code ec;
  fs::current_path(host::accountOf(root), ec);

  const Step steps[] = {
      {"The host's company file, read through its routines EB.READLIST and DBR", companies},
      {"An error value turned into text by NUV.ETXT", errorText},
      {"The path service IN2WQ.FILEPATH creates a package folder", directoryService},
      {"A runtime command, its output captured", runtimeCommand},
  };
  bool ok = true;
  host::SignOnRequest request;
  request.user = "INPUTTER";
  const host::Outcome o = host::runSession(request, [&] {
    int n = 2;
    for (const auto& step : steps) {
      std::printf("%d. %s\n", n++, step.title);
      if (!step.run()) {
        std::printf("    FAILED\n");
        ok = false;
      }
    }
  });
  if (!o.completed()) {
    std::fprintf(stderr, "nuv demo: the session ended: %s (%s)\n", o.text.c_str(),
                 o.routine.c_str());
    return kExitFailure;
  }
  std::printf(ok ? "demo complete\n" : "demo FAILED\n");
  return ok ? kExitOk : kExitFailure;
}

}  // namespace nuv
