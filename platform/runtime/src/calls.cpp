#include "mv/calls.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

#include "mv/unwind.h"

namespace mv {
namespace {

struct SiteLibrary {
  std::string path;
  void* handle;
  link_map* map;
};

template <typename T>
using NameMap = std::map<std::string, T, std::less<>>;

struct CallState {
  NameMap<std::unique_ptr<RoutineInfo>> registered;
  // Exports found by symbol alone; never forgotten, as nothing is unloaded.
  NameMap<std::unique_ptr<RoutineInfo>> discovered;
  NameMap<std::string> conflicts;  // name -> the error text
  std::vector<SiteLibrary> siteLibraries;
  std::set<std::string> triedPaths;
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

bool isSiteObject(const void* addr) {
  link_map* map = objectOf(addr);
  for (const auto& lib : state().siteLibraries)
    if (lib.map == map) return true;
  return false;
}

std::string twiceText(std::string_view name, const std::string& a, const std::string& b) {
  return "ROUTINE " + std::string(name) + " IS EXPORTED BY TWO LIBRARIES: " + a + ", " + b;
}

[[noreturn]] void fatal(std::string text) {
  throw Unwind(UnwindKind::Fatal, std::move(text), currentRoutine());
}

bool endsWithSo(const std::string& name) {
  return name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
}

// Loads every shared library of the VRKOBJECTLIST directories not tried
// yet. Read on each miss, so a PUTENV or a library dropped into a listed
// directory while the process runs is seen by the next lookup.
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
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
      if (endsWithSo(e->d_name)) names.emplace_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      const std::string path = dir + "/" + n;
      struct stat sb{};
      if (stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
      char real[PATH_MAX];
      const std::string key = realpath(path.c_str(), real) ? std::string(real) : path;
      if (!st.triedPaths.insert(key).second) continue;
      void* handle = dlopen(key.c_str(), RTLD_NOW | RTLD_GLOBAL);
      if (!handle) {
        // Reported once: later lookups must not be blocked by one bad file.
        const char* why = dlerror();
        std::fprintf(stderr, "cannot load routine library %s: %s\n", key.c_str(),
                     why ? why : "unknown error");
        continue;
      }
      link_map* map = nullptr;
      dlinfo(handle, RTLD_DI_LINKMAP, &map);
      st.siteLibraries.push_back({key, handle, map});
    }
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
