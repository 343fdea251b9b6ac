// The C++ services behind the file routines: opening by logical name, file
// variables, the per-process read cache, DBR, EB.READLIST and DE.GET.KEY.
#include "host/fileio.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>

#include "fileio_internal.h"
#include "host/commons.h"
#include "host/company.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "mv/locks.h"
#include "mv/query.h"

namespace host {
namespace {

// ---- opened files and file variables ---------------------------------------------
constexpr char kTokenPrefix[] = "\x1F" "FILE ";

struct FileVariable {
  mv::File file;
  std::string token;
};

struct OpenFiles {
  // Keyed by account directory and physical name: one handle per file.
  std::unordered_map<std::string, mv::File> byName;
  // Never shrinks: a token stays valid for the life of the process.
  std::deque<FileVariable> variables;
  std::unordered_map<std::string, std::size_t> variableOfPath;
};

OpenFiles& openFiles() {
  static OpenFiles files;
  return files;
}

// ---- the read cache ----------------------------------------------------------------
struct FileCache {
  std::unordered_map<std::string, std::optional<std::string>> records;  // nullopt: missing
  std::optional<std::string> ids;                                        // "SelectIDs"
};

std::unordered_map<std::string, FileCache>& readCache() {
  static std::unordered_map<std::string, FileCache> cache;
  return cache;
}

std::uint64_t g_readCacheGeneration = 0;

constexpr char kSelectIds[] = "SelectIDs";

// Every write of this process, through the host or straight through the
// runtime, reaches the cache.
const bool kObservingChanges = (mv::addChangeObserver(&forgetCached), true);

Status cachedReadOf(const mv::File& f, const mv::Var& id, mv::Var& rec) {
  FileCache& fc = readCache()[f.path()];
  rec = mv::Var("");
  if (id.str() == kSelectIds) {
    if (!fc.ids) {
      std::vector<std::string> ids;
      if (mv::Result r = f.selectIds(ids); !r) return Status::failure(r.text);
      std::string joined;
      for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) joined += mv::kFieldMark;
        joined += ids[i];
      }
      fc.ids = std::move(joined);
    }
    rec = mv::Var(*fc.ids);
    return Status::success();
  }
  auto it = fc.records.find(id.str());
  if (it == fc.records.end()) {
    mv::Var got;
    mv::Result r = f.read(id, got);
    if (r.outcome == mv::Outcome::Error) return Status::failure(r.text);
    std::optional<std::string> value;
    if (r.ok()) value = got.str();
    it = fc.records.emplace(id.str(), std::move(value)).first;
  }
  if (!it->second) return Status::failure(kRecordNotFound);
  rec = mv::Var(*it->second);
  return Status::success();
}

Status openPhysical(const std::string& physical, const std::string& given, mv::File& out,
                    mv::Result* why = nullptr) {
  OpenFiles& of = openFiles();
  const std::string key = mv::accountDir() + '\n' + physical;
  if (auto it = of.byName.find(key); it != of.byName.end()) {
    out = it->second;
    return Status::success();
  }
  mv::File f;
  if (mv::Result r = mv::openFile(physical, f); !r) {
    if (why) *why = r;
    return Status::failure(kUnableToOpen + given);
  }
  of.byName.emplace(key, f);
  out = f;
  return Status::success();
}

}  // namespace

Status checkFileName(std::string_view name) {
  if (name.empty()) return Status::failure(kFileNameMissing);
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c >= 0xFA)
      return Status::failure("INVALID FILE NAME (MARKS OR CONTROL CHARACTERS)");
  return Status::success();
}

Status openHostFile(std::string_view name, mv::File& out, std::string* physical, mv::Result* why) {
  if (Status s = checkFileName(name); !s) return s;
  // Many routines open their files by name at every call. What a name opens
  // in a company stays the same while the read cache (through which the name
  // mapping reads FILE.CONTROL, and which forgets the files opened by name
  // when cleared) and the account stay as they are.
  struct Opened {
    std::string physical;
    mv::File file;
  };
  static struct {
    std::uint64_t generation = 0;
    std::string account;
    std::unordered_map<std::string, Opened> byName;  // mnemonic "\n" name
  } known;
  const std::uint64_t generation = g_readCacheGeneration;
  std::string account = mv::accountDir();
  if (known.generation != generation || known.account != account) {
    known.byName.clear();
    known.generation = generation;
    known.account = std::move(account);
  }
  const std::string& mnemonic = commons().R_COMPANY(kCompanyMnemonic).str();
  std::string key(mnemonic);
  key += '\n';
  key += name;
  if (auto it = known.byName.find(key); it != known.byName.end()) {
    out = it->second.file;
    if (physical) *physical = it->second.physical;
    return Status::success();
  }
  bool lasting = true;
  const std::string phys = detail::physicalNameFor(name, mnemonic, lasting);
  if (Status s = openPhysical(phys, std::string(name), out, why); !s) return s;
  if (lasting && generation == g_readCacheGeneration) known.byName.emplace(std::move(key), Opened{phys, out});
  if (physical) *physical = phys;
  return Status::success();
}

std::string failureCause(const mv::Result& r) {
  if (r.sysErrno) return std::strerror(r.sysErrno);
  // The runtime puts the path, or what it was doing with it, before the
  // database's own words.
  const std::size_t colon = r.text.rfind(": ");
  if (colon != std::string::npos && r.text.compare(colon + 2, 1, "/") != 0) return r.text.substr(colon + 2);
  return r.text.empty() ? std::string("UNKNOWN ERROR") : r.text;
}

mv::Result readRecordForCheck(std::string_view name, const std::string& id, mv::Var& record) {
  record = mv::Var("");
  mv::File f;
  mv::Result why;
  if (Status s = openHostFile(name, f, nullptr, &why); !s) {
    // A name the runtime never got to (a bad name) fails as it always has.
    if (why.ok() || why.sysErrno == ENOENT) return mv::Result::notFound(s.error);
    return mv::Result::error(kUnableToOpen + std::string(name) + ": " + failureCause(why), why.sysErrno);
  }
  // The host's files are hashed files: a folder in the place of one holds
  // none of its records, and reading it would find every record missing.
  if (f.kind() != mv::FileKind::Hashed)
    return mv::Result::error("UNABLE TO READ " + std::string(name) + ": " + std::strerror(EISDIR), EISDIR);
  mv::Result r = f.read(mv::Var(id), record);
  if (r.ok() || r.outcome == mv::Outcome::NotFound) return r;
  return mv::Result::error("UNABLE TO READ " + std::string(name) + ": " + failureCause(r), r.sysErrno);
}

mv::Var fileVariable(const mv::File& file) {
  OpenFiles& of = openFiles();
  if (auto it = of.variableOfPath.find(file.path()); it != of.variableOfPath.end())
    return mv::Var(of.variables[it->second].token);
  const std::size_t n = of.variables.size();
  std::string token = kTokenPrefix + std::to_string(n) + " " + file.name();
  of.variables.push_back({file, token});
  of.variableOfPath.emplace(file.path(), n);
  return mv::Var(token);
}

const mv::File* fileOf(const mv::Var& handle) {
  const std::string& t = handle.str();
  const std::string_view prefix(kTokenPrefix);
  if (t.compare(0, prefix.size(), prefix) != 0) return nullptr;
  std::size_t i = prefix.size(), n = 0;
  if (i >= t.size() || t[i] < '0' || t[i] > '9') return nullptr;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) n = n * 10 + static_cast<std::size_t>(t[i] - '0');
  OpenFiles& of = openFiles();
  if (n >= of.variables.size() || of.variables[n].token != t) return nullptr;
  return &of.variables[n].file;
}

Status cacheRead(std::string_view name, const mv::Var& id, mv::Var& rec) {
  rec = mv::Var("");
  mv::File f;
  if (Status s = openHostFile(name, f); !s) return s;
  return cachedReadOf(f, id, rec);
}

namespace detail {
Status cacheReadPhysical(std::string_view physical, const mv::Var& id, mv::Var& rec) {
  rec = mv::Var("");
  mv::File f;
  if (Status s = openPhysical(std::string(physical), std::string(physical), f); !s) return s;
  return cachedReadOf(f, id, rec);
}
std::uint64_t readCacheGeneration() { return g_readCacheGeneration; }
}  // namespace detail

std::uint64_t readCacheGeneration() { return g_readCacheGeneration; }

void forgetCached(std::string_view path, std::string_view id) {
  ++g_readCacheGeneration;
  auto& cache = readCache();
  auto it = cache.find(std::string(path));
  if (it == cache.end()) return;
  if (id.empty()) {
    cache.erase(it);
    return;
  }
  it->second.records.erase(std::string(id));
  it->second.ids.reset();  // a write may add an id, a delete remove one
}

void clearReadCache() {
  ++g_readCacheGeneration;
  readCache().clear();
  openFiles().byName.clear();
}

Status dbr(std::string_view application, long field, const mv::Var& id, mv::Var& value) {
  value = mv::Var("");
  if (application.empty() || id.empty()) return Status::success();
  mv::Var rec;
  Status s = cacheRead("F." + std::string(application), id, rec);
  if (s.error == kRecordNotFound) return Status::success();
  if (!s) return s;
  value = field == 0 ? id : rec.extract(field);
  return Status::success();
}

Status readList(const mv::Var& query, std::vector<std::string>& ids) {
  ids.clear();
  // The file is the word after the verb (or after "DICT"); everything else
  // goes to the query language as written.
  const std::string& q = query.str();
  std::size_t pos = q.find_first_not_of(' ');
  auto nextWord = [&](std::size_t& from) {
    const std::size_t b = q.find_first_not_of(' ', from);
    if (b == std::string::npos) return std::pair<std::size_t, std::size_t>{q.size(), q.size()};
    std::size_t e = q.find(' ', b);
    if (e == std::string::npos) e = q.size();
    from = e;
    return std::pair<std::size_t, std::size_t>{b, e};
  };
  if (pos == std::string::npos) return Status::failure("INVALID QUERY: EMPTY");
  std::size_t cursor = pos;
  auto verb = nextWord(cursor);
  const std::string verbText = q.substr(verb.first, verb.second - verb.first);
  if (verbText != "SELECT" && verbText != "SSELECT")
    return Status::failure("INVALID QUERY: " + q + " (SELECT OR SSELECT EXPECTED)");
  auto file = nextWord(cursor);
  if (q.compare(file.first, file.second - file.first, "DICT") == 0) file = nextWord(cursor);
  if (file.first == file.second) return Status::failure("INVALID QUERY: " + q + " (FILE NAME MISSING)");
  const std::string given = q.substr(file.first, file.second - file.first);
  const std::string sentence = q.substr(0, file.first) + physicalName(given) + q.substr(file.second);
  mv::QueryResult r = mv::runQuery(sentence);
  if (!r.ok) return Status::failure(r.error.empty() ? "INVALID QUERY: " + q : r.error);
  ids = std::move(r.ids);
  return Status::success();
}

// The counter is read and written back under its lock, which goes on every
// way out: a write that fails leaves it to nobody.
Status nextQueueKey(mv::Var& key) {
  key = mv::Var("");
  mv::File locking;
  if (Status s = openHostFile("F.LOCKING", locking); !s) return s;
  const mv::Var counterId(kQueueKeyCounter);
  mv::Var rec;
  mv::RecordLock lock = mv::readLocked(locking, counterId, rec, mv::File::LockWait::Wait);
  const mv::Result& r = lock.result();
  if (r.outcome == mv::Outcome::Locked) return Status::failure(kRecordLocked);
  if (r.outcome == mv::Outcome::Error) return Status::failure(r.text);
  const long long next = rec.extract(1).toInt() + 1;
  std::string digits = std::to_string(next);
  if (digits.size() > 10) return Status::failure("QUEUE KEY COUNTER EXHAUSTED");
  rec.replace(1, mv::Var(digits));
  if (mv::Result w = lock.write(rec); !w) return Status::failure(w.text);
  key = mv::Var("Q" + mv::oconv(mv::DATE(), mv::Var("DG")).str() +
                std::string(10 - digits.size(), '0') + digits);
  return Status::success();
}

}  // namespace host
