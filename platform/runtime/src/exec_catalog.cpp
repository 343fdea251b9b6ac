// CATALOG file: links the object items named by the active list into the
// site libraries of the environment. The library folder is VRKDEV_LIB; its
// record kLibDefinition names the libraries (libname), the folder that
// keeps every object catalogued so far (objectdir, inside the library
// folder) and the size a library should not pass (maxsize: bytes, or a
// number followed by K, M or G).
//
// Each item is kept as "<id>.o", replacing an earlier one of that id, and
// stays in the library that first took it, so that no routine is ever in
// two libraries. A new item goes into the last library unless its objects
// would then pass maxsize; then a further library is started. The first
// library's name leaves "%n" out, the further ones put 2, 3, ... in its
// place (before ".so" when libname has no "%n"). Each library's members are
// listed in "<library>.members" in the object folder; objects kept before
// there was a list belong to the first library. Only the libraries that
// gain or replace an item are linked again.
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
#include <map>

#include "exec_internal.h"
#include "file_impl.h"
#include "mv/io.h"
#include "mv/plain_name.h"
#include "mv/select.h"
#include "mv/subprocess.h"
#include "mv/system.h"
#include "mv/terminal.h"

namespace mv::detail {
namespace {

namespace fs = std::filesystem;

struct LibraryDefinition {
  std::string libname = "usrdlib.so";  // "%n" kept
  std::string objectdir = "usrdlibobj";
  std::uintmax_t maxsize = 0;  // 0: no limit
};

// The file name of library k (0 the first).
std::string libraryName(const LibraryDefinition& def, std::size_t k) {
  const std::string number = k == 0 ? "" : std::to_string(k + 1);
  std::string name = def.libname;
  bool placed = false;
  for (std::size_t p; (p = name.find("%n")) != std::string::npos; placed = true) name.replace(p, 2, number);
  if (!placed) name.insert(name.size() - 3, number);
  return name;
}

// "1048576", "512K", "8M", "1G"; false for anything else.
bool parseSize(const std::string& text, std::uintmax_t& out) {
  std::size_t i = 0;
  std::uintmax_t n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < (std::uintmax_t{1} << 40))
    n = n * 10 + static_cast<std::uintmax_t>(text[i++] - '0');
  if (i == 0) return false;
  std::uintmax_t unit = 1;
  if (i + 1 == text.size()) {
    switch (text[i] | 0x20) {
      case 'k': unit = 1024; break;
      case 'm': unit = 1024 * 1024; break;
      case 'g': unit = 1024 * 1024 * 1024; break;
      default: return false;
    }
  } else if (i != text.size()) {
    return false;
  }
  out = n * unit;
  return out > 0;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// Both names come from a record anyone with the library folder may write:
// each must stay one name inside that folder, a plain name that does not
// begin with ".".
bool plainName(const std::string& s) { return !s.empty() && s.front() != '.' && mv::plainName(s); }

// Blank lines and lines beginning "#" are ignored; other keys (exportname,
// baseaddress, ...) mean nothing to this runtime.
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
      def.libname = value;
    } else if (key == "objectdir") {
      def.objectdir = value;
    } else if (key == "maxsize" && !parseSize(value, def.maxsize)) {
      return "kLibDefinition: maxsize \"" + value + "\" must be a size in bytes, K, M or G";
    }
  }
  const std::string first = libraryName(def, 0);
  if (!plainName(first) || first.size() < 4 || first.compare(first.size() - 3, 3, ".so") != 0)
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
  std::vector<std::pair<std::string, std::string>> libraries;
  ~Staged() {
    for (const auto& o : objects) ::unlink(o.first.c_str());
    for (const auto& l : libraries) ::unlink(l.first.c_str());
  }
};

// One library: its kept objects ("<id>.o") and whether this catalog links it.
struct Library {
  std::vector<std::string> members;
  bool relink = false;
};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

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
  File objects;
  if (Result r = openPath(objectDir, objects); !r.ok()) return verbFailure(c, r.text);

  // The kept objects with their sizes.
  std::map<std::string, std::uintmax_t> kept;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(objectDir, ec)) {
    const std::string name = e.path().filename().string();
    std::error_code fileError;
    if (name.empty() || name.front() == '.' || name.size() < 3 ||
        name.compare(name.size() - 2, 2, ".o") != 0 || !e.is_regular_file(fileError))
      continue;
    kept[name] = e.file_size(fileError);
  }
  // Who belongs where: the member lists, as long as they run on.
  std::vector<Library> libraries;
  std::map<std::string, std::size_t> home;
  for (std::size_t k = 0;; ++k) {
    std::string text;
    if (Result r = objects.readBytes(Var(libraryName(def, k) + ".members"), text); !r.ok()) break;
    Library l;
    for (const std::string& name : splitLines(text))
      if (kept.count(name) && home.emplace(name, k).second) l.members.push_back(name);
    libraries.push_back(std::move(l));
  }
  if (libraries.empty()) libraries.emplace_back();
  for (const auto& [name, size] : kept)
    if (home.emplace(name, 0).second) libraries[0].members.push_back(name);
  const auto finalPathOf = [&](const std::string& name) { return objectDir + "/" + name; };
  std::map<std::string, std::string> stagedOf;  // member name -> its staged path
  for (std::size_t i = 0; i < catalogued.size(); ++i) {
    const std::string name = catalogued[i] + ".o";
    std::error_code sizeError;
    kept[name] = fs::file_size(staged.objects[i].first, sizeError);
    stagedOf[name] = staged.objects[i].first;
  }
  for (const auto& entry : stagedOf) {
    const std::string& name = entry.first;
    if (auto h = home.find(name); h != home.end()) {
      libraries[h->second].relink = true;
      continue;
    }
    Library* last = &libraries.back();
    std::uintmax_t lastSize = 0;
    for (const std::string& m : last->members) lastSize += kept[m];
    if (def.maxsize != 0 && !last->members.empty() && lastSize + kept[name] > def.maxsize) {
      libraries.emplace_back();
      last = &libraries.back();
    }
    last->members.push_back(name);
    last->relink = true;
    home[name] = libraries.size() - 1;
  }

  // Not ending in ".so": no process may load a half-written library.
  for (std::size_t k = 0; k < libraries.size(); ++k) {
    if (!libraries[k].relink) continue;
    const std::string libraryPath = lib.path() + "/" + libraryName(def, k);
    const std::string part = lib.path() + "/." + libraryName(def, k) + "." + tag + ".part";
    staged.libraries.emplace_back(part, libraryPath);
    std::vector<std::string> inputs;
    for (const std::string& m : libraries[k].members)
      inputs.push_back(stagedOf.count(m) ? stagedOf[m] : finalPathOf(m));
    std::sort(inputs.begin(), inputs.end());
    std::vector<std::string> argv{systemCompiler(), "-shared", "-o", part};
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    ProgramRun run;
    if (Result r = runProgramCaptured(argv, run); !r.ok())
      return verbFailure(c, "cannot run the linker: " + r.text + "; " + libraryPath + " unchanged");
    printLines(run.output);
    if (run.status != 0)
      return verbFailure(c, "the link failed (status " + std::to_string(run.status) + "); " +
                                libraryPath + " unchanged");
  }

  // Lists only ever gain names, and a listed object that is not kept is
  // passed over: lists written before a failure below lose nothing.
  for (std::size_t k = 0; k < libraries.size(); ++k) {
    std::string list;
    for (const std::string& m : libraries[k].members) list += m + "\n";
    if (Result w = objects.writeBytes(Var(libraryName(def, k) + ".members"), list); !w.ok())
      return verbFailure(c, w.text + "; libraries unchanged");
  }
  for (auto& o : staged.objects) {
    if (io::calls().rename(o.first.c_str(), o.second.c_str(), 0) != 0)
      return verbFailure(c, osErrorText(o.second, errno) + "; libraries unchanged");
    o.first.clear();
  }
  staged.objects.clear();
  for (auto& l : staged.libraries) {
    if (io::calls().rename(l.first.c_str(), l.second.c_str(), 0) != 0) return verbFailure(c, osErrorText(l.second, errno));
    l.first.clear();
  }
  staged.libraries.clear();
  (void)syncDirectory(lib.path());
  for (const std::string& id : catalogued)
    crt(Var(id + " catalogued into " + lib.path() + "/" + libraryName(def, home[id + ".o"])));
  return rc;
}

}  // namespace mv::detail
