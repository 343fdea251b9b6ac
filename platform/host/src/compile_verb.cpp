// EB.COMPILE (host/compile.h).
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/account.h"
#include "host/compile.h"
#include "mv/calls.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/select.h"
#include "mv/subprocess.h"
#include "mv/terminal.h"

namespace host {
namespace {

namespace fs = std::filesystem;

int failure(const std::string& message) {
  mv::crt(mv::Var(std::string(kCompileVerb) + ": " + message));
  return mv::kCommandFailed;
}

// On the status line, never into the command's output.
void showProgress(const std::string& text) {
  static mv::CallCell cell;
  mv::Var t(text), mode("6");
  mv::call(cell, "DISPLAY.MESSAGE", {&t, &mode});
}

void printLines(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) mv::crt(mv::Var(line));
}

// A folder of its own for the compiler's output, removed however the
// compile ends.
struct ScratchDir {
  std::string path;
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "nuv-compile.XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// Compiles one source item into "$<id>"; false when it did not compile.
bool compileOne(const mv::File& file, const std::string& id, const std::string& includeDir,
                const std::string& scratch) {
  const std::string object = scratch + "/object.o";
  std::error_code ec;
  fs::remove(object, ec);
  // The same language and code model as the toolkit, so the routine runs in
  // its processes; hidden symbols keep a library's helpers its own.
  const std::vector<std::string> argv{mv::systemCompiler(), "-std=c++20", "-fPIC",
                                      "-fvisibility=hidden", "-O2", "-I", includeDir,
                                      "-x", "c++", "-c", file.path() + "/" + id,
                                      "-o", object};
  mv::ProgramRun run;
  if (mv::Result r = mv::runProgramCaptured(argv, run); !r.ok()) {
    mv::crt(mv::Var(id + " NOT COMPILED: cannot run the compiler: " + r.text));
    return false;
  }
  printLines(run.output);
  if (run.status != 0) {
    mv::crt(mv::Var(id + " NOT COMPILED (status " + std::to_string(run.status) + ")"));
    return false;
  }
  std::ifstream in(object, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in) {
    mv::crt(mv::Var(id + " NOT COMPILED: the compiler wrote no object"));
    return false;
  }
  if (mv::Result w = file.writeBytes(mv::Var("$" + id), bytes.str()); !w.ok()) {
    mv::crt(mv::Var(id + " NOT COMPILED: " + w.text));
    return false;
  }
  mv::crt(mv::Var(id + " compiled into $" + id));
  return true;
}

}  // namespace

int compileCommand(const mv::Command& c) {
  const mv::SelectList list = mv::takeActiveList();
  const mv::ParsedArguments args = mv::parseArguments(c.arguments);
  if (!args.ok) return failure(args.error);
  if (args.items.size() != 1) return failure("usage: EB.COMPILE file");
  const std::string name = args.items[0].text;
  mv::File file;
  if (mv::Result r = mv::openFile(name, file); !r.ok()) return failure(r.text);
  if (file.kind() != mv::FileKind::Directory) return failure(name + " is not a directory file");
  if (list.size() == 0) return failure("no active select list; nothing compiled");

  AccountSettings settings;
  if (Status s = readSettings(mv::accountDir(), settings); !s) return failure(s.error);
  std::error_code ec;
  if (!fs::is_directory(settings.includeDir, ec))
    return failure("the toolkit's headers are missing (" + settings.includeDir + "); nothing compiled");
  ScratchDir scratch;
  if (scratch.path.empty()) return failure("cannot make a folder for the compiler's output");

  int rc = mv::kCommandOk;
  std::string compiled;
  long sources = 0, done = 0;
  for (const std::string& id : list.ids())
    if (id.empty() || id[0] != '$') ++sources;
  for (const std::string& id : list.ids()) {
    if (!id.empty() && id[0] == '$') {
      mv::crt(mv::Var(id + " is an object item; not compiled"));
      continue;
    }
    // A compile takes seconds: the operator sees which one runs.
    showProgress("COMPILING " + id + " (" + std::to_string(++done) + "/" + std::to_string(sources) + ")");
    if (!compileOne(file, id, settings.includeDir, scratch.path)) {
      rc = mv::kCommandFailed;
      continue;
    }
    if (!compiled.empty()) compiled.push_back(static_cast<char>(mv::kFieldMark));
    compiled += "$" + id;
  }
  showProgress("");
  if (compiled.empty()) return rc;
  mv::writeList(mv::Var(compiled));
  // The file's name went through the argument splitter, so it holds no quote.
  if (mv::execute("CATALOG \"" + name + "\"") != mv::kCommandOk) rc = mv::kCommandFailed;
  return rc;
}

namespace {
const bool registered = (mv::registerVerb(kCompileVerb, compileCommand), true);
}  // namespace

}  // namespace host
