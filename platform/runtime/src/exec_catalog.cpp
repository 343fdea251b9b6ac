// CATALOG file: links the object items named by the active list into the
// site library of the environment. The library folder is VRKDEV_LIB; its
// record kLibDefinition names the library (libname, "%n" standing for
// nothing, as there is one library per folder) and the folder that keeps
// every object catalogued so far (objectdir, inside the library folder).
// Each item is kept there as "<id>.o", replacing an earlier one of that id,
// and the library is linked again from all of them.
//
// The new library is written beside the old one and renamed over it, so a
// process that loaded the old file keeps running on it, and the next one to
// look finds the new file. A failed link changes nothing: neither the
// library nor the kept objects.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "exec_internal.h"
#include "file_impl.h"
#include "mv/select.h"
#include "mv/subprocess.h"
#include "mv/system.h"
#include "mv/terminal.h"

namespace mv::detail {
namespace {

namespace fs = std::filesystem;

struct LibraryDefinition {
  std::string libname = "usrdlib.so";
  std::string objectdir = "usrdlibobj";
};

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// Both names come from a record anyone with the library folder may write:
// each must stay one name inside that folder.
bool plainName(const std::string& s) {
  if (s.empty() || s.front() == '.') return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

// Blank lines and lines beginning "#" are ignored; other keys (exportname,
// maxsize, ...) mean nothing to this runtime.
std::string readDefinition(const File& lib, LibraryDefinition& def) {
  Var rec;
  if (Result r = lib.read(Var("kLibDefinition"), rec); r.outcome == Outcome::Error) return r.text;
  const std::string text = rec.str();
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(static_cast<char>(kFieldMark), at);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(std::string_view(text).substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(std::string_view(line).substr(0, eq));
    std::string value = trim(std::string_view(line).substr(eq + 1));
    if (key == "libname") {
      for (std::size_t p; (p = value.find("%n")) != std::string::npos;) value.erase(p, 2);
      def.libname = value;
    } else if (key == "objectdir") {
      def.objectdir = value;
    }
  }
  if (!plainName(def.libname) || def.libname.size() < 4 ||
      def.libname.compare(def.libname.size() - 3, 3, ".so") != 0)
    return "kLibDefinition: libname \"" + def.libname + "\" must be one plain name ending in .so";
  if (!plainName(def.objectdir))
    return "kLibDefinition: objectdir \"" + def.objectdir + "\" must be one plain name";
  return {};
}

void printLines(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    crt(Var(text.substr(at, end - at)));
    at = end + 1;
  }
}

// Removes the staged files of a catalog that did not finish.
struct Staged {
  std::vector<std::pair<std::string, std::string>> objects;  // staged path, final path
  std::string library;
  ~Staged() {
    for (const auto& o : objects) ::unlink(o.first.c_str());
    if (!library.empty()) ::unlink(library.c_str());
  }
};

}  // namespace

int verbCatalog(const Command& c) {
  // The list belongs to this command whether or not it can use it.
  const SelectList list = takeActiveList();
  const ParsedArguments args = parseArguments(c.arguments);
  if (!args.ok) return verbFailure(c, args.error);
  if (args.items.size() != 1) return verbFailure(c, "usage: CATALOG file");
  File source;
  if (Result r = openFile(args.items[0].text, source); !r.ok()) return verbFailure(c, r.text);
  if (list.size() == 0) return verbFailure(c, "no active select list; nothing catalogued");

  Var libVar;
  if (!getEnv(Var("VRKDEV_LIB"), libVar) || libVar.empty())
    return verbFailure(c, "VRKDEV_LIB is not set; nothing catalogued");
  File lib;
  if (Result r = openPath(libVar.str(), lib); !r.ok() || lib.kind() != FileKind::Directory)
    return verbFailure(c, "VRKDEV_LIB " + libVar.str() + " is not a directory; nothing catalogued");
  LibraryDefinition def;
  if (std::string why = readDefinition(lib, def); !why.empty())
    return verbFailure(c, why + "; nothing catalogued");

  const std::string objectDir = lib.path() + "/" + def.objectdir;
  const std::string libraryPath = lib.path() + "/" + def.libname;
  if (::mkdir(objectDir.c_str(), 0777) != 0 && errno != EEXIST)
    return verbFailure(c, osErrorText(objectDir, errno) + "; nothing catalogued");
  const int dirFd = ::open(objectDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return verbFailure(c, osErrorText(objectDir, errno) + "; nothing catalogued");
  // One catalog at a time per library: two at once would each link without
  // the other's objects.
  struct DirLock {
    int fd;
    ~DirLock() { ::close(fd); }
  } dirLock{dirFd};
  while (::flock(dirFd, LOCK_EX) != 0 && errno == EINTR) {
  }

  int rc = kCommandOk;
  Staged staged;
  std::vector<std::string> catalogued;
  const std::string tag = std::to_string(::getpid());
  for (const std::string& id : list.ids()) {
    std::string bytes;
    if (Result r = source.readBytes(Var(id), bytes); !r.ok()) {
      crt(Var(id + " not catalogued: " + r.text));
      rc = kCommandFailed;
      continue;
    }
    const std::string finalPath = objectDir + "/" + id + ".o";
    const std::string stagedPath = objectDir + "/.~new." + tag + "." + id + ".o";
    File objects;
    if (Result r = openPath(objectDir, objects); !r.ok()) return verbFailure(c, r.text);
    if (Result w = objects.writeBytes(Var(".~new." + tag + "." + id + ".o"), bytes); !w.ok()) {
      crt(Var(id + " not catalogued: " + w.text));
      rc = kCommandFailed;
      continue;
    }
    staged.objects.emplace_back(stagedPath, finalPath);
    catalogued.push_back(id);
  }
  if (catalogued.empty()) return verbFailure(c, "nothing catalogued");

  // The link takes every kept object, each replaced by its new copy.
  std::vector<std::string> inputs;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(objectDir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.front() == '.' || name.size() < 3 ||
        name.compare(name.size() - 2, 2, ".o") != 0 || !e.is_regular_file(ec))
      continue;
    const std::string path = e.path().string();
    if (std::none_of(staged.objects.begin(), staged.objects.end(),
                     [&](const auto& o) { return o.second == path; }))
      inputs.push_back(path);
  }
  for (const auto& o : staged.objects) inputs.push_back(o.first);
  std::sort(inputs.begin(), inputs.end());

  // Not ending in ".so": no process may load a half-written library.
  staged.library = lib.path() + "/." + def.libname + "." + tag + ".part";
  std::vector<std::string> argv{systemCompiler(), "-shared", "-o", staged.library};
  argv.insert(argv.end(), inputs.begin(), inputs.end());
  ProgramRun run;
  if (Result r = runProgramCaptured(argv, run); !r.ok())
    return verbFailure(c, "cannot run the linker: " + r.text + "; " + libraryPath + " unchanged");
  printLines(run.output);
  if (run.status != 0)
    return verbFailure(c, "the link failed (status " + std::to_string(run.status) + "); " +
                              libraryPath + " unchanged");

  for (auto& o : staged.objects) {
    if (::rename(o.first.c_str(), o.second.c_str()) != 0)
      return verbFailure(c, osErrorText(o.second, errno) + "; " + libraryPath + " unchanged");
    o.first.clear();
  }
  staged.objects.clear();
  if (::rename(staged.library.c_str(), libraryPath.c_str()) != 0)
    return verbFailure(c, osErrorText(libraryPath, errno));
  staged.library.clear();
  (void)syncDirectory(lib.path());
  for (const std::string& id : catalogued) crt(Var(id + " catalogued into " + libraryPath));
  return rc;
}

}  // namespace mv::detail
