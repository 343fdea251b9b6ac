#include "mv/calls.h"
#include "mv/site_routines.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "mv/unwind.h"

namespace mv {
namespace {

// A file as the OS knows it: a library replaced on disk (written beside the
// old one and renamed over it) is another file under the same path.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

struct SiteLibrary {
  std::string path;
  FileId id;
  void* handle;
  link_map* map;
  // A newer file took its path: its code stays mapped for whoever resolved
  // a routine from it, but lookups no longer see it.
  bool superseded = false;
};

// A directory as a stat saw it: any entry added, removed or renamed there
// moves its change times.
struct DirStamp {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{}, ctime{};
  // Only a stamp taken well after the last change vouches for the
  // directory, and only when it could be read and all it held was plain
  // files read in full: what a link leads to, or a file or folder that
  // could not be read, can change without the directory changing.
  bool vouches = false;

  bool same(const DirStamp& o) const {
    auto eq = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return present == o.present && dev == o.dev && ino == o.ino && eq(mtime, o.mtime) && eq(ctime, o.ctime);
  }
};

DirStamp stampOf(const std::string& dir) {
  DirStamp d;
  struct stat sb{};
  if (::stat(dir.c_str(), &sb) != 0) return d;
  d.present = true;
  d.dev = sb.st_dev;
  d.ino = sb.st_ino;
  d.mtime = sb.st_mtim;
  d.ctime = sb.st_ctim;
  return d;
}

// File times come from a clock that ticks coarsely: an entry changed in
// the tick of the stamp could leave the modification time as it was. A
// stamp whose modification time is this old cannot have missed one.
bool settled(const DirStamp& d) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return d.mtime.tv_sec + 2 <= now.tv_sec;
}

template <typename T>
using NameMap = std::map<std::string, T, std::less<>>;

struct CallState {
  NameMap<std::unique_ptr<RoutineInfo>> registered;
  // Exports found by symbol alone; never forgotten, as nothing is unloaded.
  NameMap<std::unique_ptr<RoutineInfo>> discovered;
  NameMap<std::string> conflicts;  // name -> the error text
  // Registrations a replaced library's newer copy took over; call cells may
  // still point at them.
  std::vector<std::unique_ptr<RoutineInfo>> retired;
  std::vector<SiteLibrary> siteLibraries;
  std::set<FileId> triedFiles;  // every file tried once, loaded or not
  // What each listed directory looked like when it was last read in full.
  std::map<std::string, DirStamp, std::less<>> readDirs;
  // Descriptors of replacement libraries, kept open so that the name they
  // were loaded under (/proc/self/fd/N) stays theirs.
  std::vector<int> replacementFds;
  std::vector<const std::string*> stack;
};

// Filled by static initialisers of every library, so it must exist before
// the first of them runs.
CallState& state() {
  static CallState s;
  return s;
}

std::string objectFileOf(const void* addr) {
  Dl_info info{};
  if (dladdr(addr, &info) && info.dli_fname && *info.dli_fname) return info.dli_fname;
  return "(unknown object)";
}

link_map* objectOf(const void* addr) {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(addr, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP)) return nullptr;
  return map;
}

const SiteLibrary* siteLibraryOf(const void* addr) {
  link_map* map = objectOf(addr);
  for (const auto& lib : state().siteLibraries)
    if (lib.map == map) return &lib;
  return nullptr;
}

bool isSiteObject(const void* addr) { return siteLibraryOf(addr) != nullptr; }

std::string twiceText(std::string_view name, const std::string& a, const std::string& b) {
  return "ROUTINE " + std::string(name) + " IS EXPORTED BY TWO LIBRARIES: " + a + ", " + b;
}

[[noreturn]] void fatal(std::string text) {
  throw Unwind(UnwindKind::Fatal, std::move(text), currentRoutine());
}

bool endsWithSo(const std::string& name) {
  return name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
}

// Loads one library file; `replaces` marks the libraries loaded earlier
// under the same path, which the new one supersedes.
void loadSiteLibrary(const std::string& path, const FileId& id, int fd, bool replaces) {
  auto& st = state();
  std::vector<std::size_t> older;
  for (std::size_t i = 0; i < st.siteLibraries.size(); ++i)
    if (st.siteLibraries[i].path == path && !st.siteLibraries[i].superseded) older.push_back(i);
  // Marked before the load, so the new library's registrations take over
  // the names the old one registered (registerRoutine).
  for (std::size_t i : older) st.siteLibraries[i].superseded = true;
  // The loader knows an object by the name it was opened under and would
  // hand back the old library for the old name: a replacement is opened
  // through its descriptor, which is the very file that was looked at.
  // Site libraries give nothing to one another's symbol lookup (RTLD_LOCAL),
  // so a replacement's own functions never bind to the old copy's.
  const std::string openName = replaces ? "/proc/self/fd/" + std::to_string(fd) : path;
  void* handle = dlopen(openName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    for (std::size_t i : older) st.siteLibraries[i].superseded = false;
    if (replaces) ::close(fd);
    // Reported once: later lookups must not be blocked by one bad file.
    const char* why = dlerror();
    std::fprintf(stderr, "cannot load routine library %s: %s\n", path.c_str(),
                 why ? why : "unknown error");
    return;
  }
  if (replaces) st.replacementFds.push_back(fd);
  link_map* map = nullptr;
  dlinfo(handle, RTLD_DI_LINKMAP, &map);
  st.siteLibraries.push_back({path, id, handle, map, false});
}

// Loads every shared library of the VRKOBJECTLIST directories not tried
// yet. Looked at on each miss, so a PUTENV, a library dropped into a listed
// directory, or one replaced there while the process runs is seen by the
// next lookup; a file is loaded once, whatever path leads to it. A
// directory unchanged since it was last read in full is not read again: a
// request that looks up optional routines misses several times.
void loadSiteLibraries() {
  const char* list = std::getenv("VRKOBJECTLIST");
  if (!list) return;
  auto& st = state();
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    DirStamp stamp = stampOf(dir);  // taken first: a change while reading moves it
    if (auto seen = st.readDirs.find(dir);
        seen != st.readDirs.end() && seen->second.vouches && seen->second.same(stamp))
      continue;
    stamp.vouches = settled(stamp);
    DIR* d = opendir(dir.c_str());
    if (!d) {
      if (!stamp.present) st.readDirs[dir] = stamp;  // its making moves the stamp
      continue;
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
      if (endsWithSo(e->d_name)) {
        if (e->d_type != DT_REG) stamp.vouches = false;
        names.emplace_back(e->d_name);
      }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      const std::string found = dir + "/" + n;
      char real[PATH_MAX];
      const std::string path = realpath(found.c_str(), real) ? std::string(real) : found;
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        stamp.vouches = false;
        continue;
      }
      struct stat sb{};
      if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        stamp.vouches = false;
        ::close(fd);
        continue;
      }
      if (!st.triedFiles.insert({sb.st_dev, sb.st_ino}).second) {
        ::close(fd);
        continue;
      }
      const bool replaces = std::any_of(st.siteLibraries.begin(), st.siteLibraries.end(),
                                        [&](const SiteLibrary& l) { return l.path == path; });
      if (!replaces) ::close(fd);
      loadSiteLibrary(path, {sb.st_dev, sb.st_ino}, replaces ? fd : -1, replaces);
    }
    st.readDirs[dir] = stamp;
  }
}

const RoutineInfo* discover(std::string_view name, void* addr) {
  auto info = std::make_unique<RoutineInfo>();
  info->name = std::string(name);
  info->argc = RoutineInfo::kUnknownArgc;
  info->fn = reinterpret_cast<RoutineFn>(addr);
  auto* raw = info.get();
  state().discovered.emplace(std::string(name), std::move(info));
  return raw;
}

const RoutineInfo* known(std::string_view name) {
  auto& st = state();
  if (auto c = st.conflicts.find(name); c != st.conflicts.end()) fatal(c->second);
  if (auto r = st.registered.find(name); r != st.registered.end()) return r->second.get();
  if (auto d = st.discovered.find(name); d != st.discovered.end()) return d->second.get();
  return nullptr;
}

const RoutineInfo* resolve(std::string_view name) {
  if (const auto* r = known(name)) return r;
  const std::string symbol = exportName(name);
  void* addr = dlsym(RTLD_DEFAULT, symbol.c_str());
  if (addr && !isSiteObject(addr)) return discover(name, addr);

  loadSiteLibraries();
  if (const auto* r = known(name)) return r;  // registered while loading
  const SiteLibrary* owner = nullptr;
  for (const auto& lib : state().siteLibraries) {
    if (lib.superseded) continue;
    void* a = dlsym(lib.handle, symbol.c_str());
    if (!a || objectOf(a) != lib.map) continue;  // absent, or found in a dependency
    if (owner) {
      auto text = twiceText(name, owner->path, lib.path);
      state().conflicts.emplace(std::string(name), text);
      fatal(std::move(text));
    }
    owner = &lib;
    addr = a;
  }
  return owner ? discover(name, addr) : nullptr;
}

[[noreturn]] void notFound(std::string_view name) {
  throw Unwind(UnwindKind::RoutineNotFound, routineNotFoundText(std::string(name)),
               currentRoutine());
}

detail::OverrideLookup& overrideLookup() {
  static detail::OverrideLookup lookup = nullptr;
  return lookup;
}

const RoutineInfo* overridden(std::string_view name) {
  const detail::OverrideLookup lookup = overrideLookup();
  return lookup ? lookup(name) : nullptr;
}

const RoutineInfo& resolveOrUnwind(std::string_view name) {
  if (const RoutineInfo* o = overridden(name)) return *o;
  const RoutineInfo* r = resolve(name);
  if (!r) notFound(name);
  return *r;
}

const RoutineInfo& resolveCell(CallCell& cell, std::string_view name) {
  // A stand-in wins without touching the cell, so the real routine is found
  // again once the stand-in's scope ends.
  if (const RoutineInfo* o = overridden(name)) return *o;
  if (!cell.resolved) {
    cell.resolved = &resolveOrUnwind(name);
    ++cell.resolutions;
  }
  return *cell.resolved;
}

class StackEntry {
 public:
  explicit StackEntry(const std::string* name) { state().stack.push_back(name); }
  ~StackEntry() { state().stack.pop_back(); }
  StackEntry(const StackEntry&) = delete;
  StackEntry& operator=(const StackEntry&) = delete;
};

void invoke(const RoutineInfo& r, std::vector<Var*>& args) {
  const int argc = static_cast<int>(args.size());
  if (r.argc != RoutineInfo::kUnknownArgc && argc != r.argc)
    fatal("ROUTINE " + r.name + " TAKES " + std::to_string(r.argc) + " ARGUMENTS, CALLED WITH " +
          std::to_string(argc));
  // A routine that leads back to itself, directly or round a ring of names,
  // ends here with an error its driver reports, before the process stack
  // runs out.
  if (state().stack.size() >= static_cast<std::size_t>(kMaxCallDepth))
    fatal("CALLS NESTED DEEPER THAN " + std::to_string(kMaxCallDepth) + ": " + r.name +
          " CALLED FROM " + currentRoutine());
  StackEntry entry(&r.name);
  r.fn(args.data(), argc);
}

Var invokeFunction(const RoutineInfo& r, std::vector<Var*>& args) {
  if (r.argc != RoutineInfo::kUnknownArgc && !r.isFunction)
    fatal("ROUTINE " + r.name + " IS NOT A FUNCTION");
  if (r.argc != RoutineInfo::kUnknownArgc && static_cast<int>(args.size()) + 1 != r.argc)
    fatal("FUNCTION " + r.name + " TAKES " + std::to_string(r.argc - 1) +
          " ARGUMENTS, CALLED WITH " + std::to_string(args.size()));
  Var result;
  args.insert(args.begin(), &result);
  invoke(r, args);
  return result;
}

}  // namespace

std::string exportName(std::string_view routine) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out = "VRK_";
  out.reserve(4 + routine.size() * 3);
  for (unsigned char c : routine) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '_';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

void registerRoutine(const RoutineInfo& info) {
  auto& st = state();
  auto it = st.registered.find(info.name);
  if (it == st.registered.end()) {
    st.registered.emplace(info.name, std::make_unique<RoutineInfo>(info));
  } else if (const SiteLibrary* old = siteLibraryOf(reinterpret_cast<void*>(it->second->fn));
             old && old->superseded && it->second->fn != info.fn) {
    // A replaced site library's routine: the new copy answers from now on;
    // call sites that resolved the old one keep running it.
    st.retired.push_back(std::move(it->second));
    it->second = std::make_unique<RoutineInfo>(info);
  } else if (it->second->fn != info.fn) {
    st.conflicts.emplace(info.name,
                         twiceText(info.name, objectFileOf(reinterpret_cast<void*>(it->second->fn)),
                                   objectFileOf(reinterpret_cast<void*>(info.fn))));
  }
}

namespace detail {
void setOverrideLookup(OverrideLookup lookup) { overrideLookup() = lookup; }
}  // namespace detail

const RoutineInfo* findRoutine(std::string_view name) {
  if (const RoutineInfo* o = overridden(name)) return o;
  return resolve(name);
}

bool routineExists(std::string_view name) {
  if (overridden(name)) return true;
  if (state().conflicts.count(name)) return true;
  try {
    return resolve(name) != nullptr;
  } catch (const Unwind&) {
    return true;  // found twice while looking
  }
}

std::vector<std::string> loadedSiteLibraries() {
  std::vector<std::string> out;
  for (const auto& lib : state().siteLibraries) out.push_back(lib.path);
  return out;
}

bool isSiteRoutine(std::string_view name) {
  if (name.empty()) return false;
  try {
    const RoutineInfo* info = resolve(name);
    return info && isSiteObject(reinterpret_cast<void*>(info->fn));
  } catch (const Unwind&) {
    return false;  // exported twice: no one routine to vouch for
  }
}

std::vector<RoutineInfo> registeredRoutines() {
  std::vector<RoutineInfo> out;
  for (const auto& [name, info] : state().registered) out.push_back(*info);
  return out;
}

void call(CallCell& cell, std::string_view name, std::vector<Var*> args) {
  invoke(resolveCell(cell, name), args);
}

void call(std::string_view name, std::vector<Var*> args) {
  invoke(resolveOrUnwind(name), args);
}

Var callFunction(CallCell& cell, std::string_view name, std::vector<Var*> args) {
  return invokeFunction(resolveCell(cell, name), args);
}

Var callFunction(std::string_view name, std::vector<Var*> args) {
  return invokeFunction(resolveOrUnwind(name), args);
}

std::vector<std::string> callStack() {
  std::vector<std::string> out;
  for (const auto* n : state().stack) out.push_back(*n);
  return out;
}

std::string currentRoutine() {
  const auto& stack = state().stack;
  return stack.empty() ? std::string() : *stack.back();
}

CallFrame::CallFrame(std::string name) : name_(std::move(name)) {
  state().stack.push_back(&name_);
}

CallFrame::~CallFrame() { state().stack.pop_back(); }

}  // namespace mv
