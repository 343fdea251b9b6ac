// nuv demo: the main path of the toolkit, end to end, on a scratch
// installation root that is removed afterwards.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "command.h"
#include "host/account.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "host/ofs.h"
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

// One request through the OFS manager, called by name as the toolkit calls
// it, through the source seeded for requests from outside.
std::string ofsRequest(const std::string& request) {
  mv::Var source = host::kOutsideSource, message = request;
  mv::call("OFS.ORVANE.MANAGER", {&source, &message});
  return message.str();
}

// "accepted" or "refused: " and the errors of a reply.
std::string outcome(const std::string& reply) {
  const std::string header = reply.substr(0, reply.find(','));
  const std::size_t first = header.find('/'), second = header.find('/', first + 1);
  const std::string status = second == std::string::npos ? "" : header.substr(second + 1);
  if (status == "1") return "accepted";
  const std::size_t comma = reply.find(',');
  return "refused: " + (comma == std::string::npos ? reply : reply.substr(comma + 1));
}

mv::Var record(const std::string& file, const char* id) {
  mv::File f;
  mv::Var rec;
  if (!host::openHostFile(file, f).ok() || !f.read(mv::Var(id), rec).ok()) return mv::Var("");
  return rec;
}

bool parameterRecord() {
  const std::string input =
      "BUILD.CONTROL.PARAMETER/I/PROCESS,//,GB0010001,PROGRAM.BP=WQ.BP,RELEASE.BP=DL.BP,"
      "RELEASE.LIB=$HOME/lib,RELEASE.BIN=$HOME/bin,";
  show("request", input);
  const std::string entered = outcome(ofsRequest(input));
  show("reply", entered);
  const mv::Var rec = record("F.BUILD.CONTROL.PARAMETER$NAU", "GB0010001");
  const mv::Var order = rec.extract(1);
  std::printf("    filled in by the system:\n");
  show("AUTH.PRIORITY", mv::cat(order.extract(1, 1), mv::VM, order.extract(1, 2), mv::VM, "... (",
                                mv::Var(order.dcount(std::string(1, mv::kValueMark))), " names)"));
  show("BCON.SAVE.PATH", rec.extract(6));
  show("BCON.RELEASE.PATH", rec.extract(7));
  show("DL.SAVE.PATH", rec.extract(8));
  show("DL.RESTORE.PATH", rec.extract(9));
  show("DL.DEF.SUFFIX", rec.extract(12));
  show("FILE.NAMES", rec.extract(13));

  const std::string wrong = "BUILD.CONTROL.PARAMETER/I/PROCESS,//,GB0010002,PROGRAM.BP=NO.SUCH.BP,";
  show("request", wrong);
  const std::string refused = outcome(ofsRequest(wrong));
  show("reply", refused);

  const std::string authorise = "BUILD.CONTROL.PARAMETER/A/PROCESS,AUTHORISER//,GB0010001,";
  show("request", authorise);
  const std::string authorised = outcome(ofsRequest(authorise));
  show("reply", authorised);
  return entered == "accepted" && refused.starts_with("refused:") && authorised == "accepted" &&
         !record("F.BUILD.CONTROL.PARAMETER", "GB0010001").empty();
}

bool productRecord() {
  const std::string input =
      "BUILD.CONTROL.PRODUCT/I/PROCESS,//,CORE,LL.DESC=Core banking,MNEMONIC=CORE,"
      "DL.DEF.SUFFIX:4:1=4,FILE.NAMES:4:1=CUSTOMER,";
  show("request", input);
  const std::string entered = outcome(ofsRequest(input));
  show("reply", entered);
  const mv::Var rec = record("F.BUILD.CONTROL.PRODUCT$NAU", "CORE");
  show("suffixes", rec.extract(5));
  show("file names", rec.extract(6));

  const std::string duplicate =
      "BUILD.CONTROL.PRODUCT/I/PROCESS,//,LOANS,LL.DESC=Loans,MNEMONIC=LOANS,"
      "DL.DEF.SUFFIX:4:1=4,FILE.NAMES:4:1=PGM.FILE,";
  show("request", duplicate);
  const std::string refused = outcome(ofsRequest(duplicate));
  show("reply", refused);
  return entered == "accepted" && refused.find("DUPLICATE ENTRY") != std::string::npos;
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
  // As nuv and kesh do: the account's folder, HOME, PATH and VRKOBJECTLIST.
  if (host::Status s = host::enterAccount(host::accountOf(root)); !s) {
    std::fprintf(stderr, "nuv demo: %s\n", s.error.c_str());
    return kExitFailure;
  }

  const Step steps[] = {
      {"The host's company file, read through its routines EB.READLIST and DBR", companies},
      {"An error value turned into text by NUV.ETXT", errorText},
      {"The path service IN2WQ.FILEPATH creates a package folder", directoryService},
      {"A runtime command, its output captured", runtimeCommand},
      {"Build-control parameters entered through the OFS manager: the defaults the system\n"
       "   filled in, a refused input with its error text, and the authorisation",
       parameterRecord},
      {"A product entered through the OFS manager: its suffix groups come from the\n"
       "   parameters; an application listed twice is refused",
       productRecord},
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
