// Making an installation root from the seed files (layout in host/seed.h).
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "host/account.h"
#include "host/apps.h"
#include "host/company.h"
#include "host/fileio.h"
#include "host/seed.h"
#include "host/stdsel.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/unwind.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The runtime's own files, opened by these names. Every other file and
// folder an installation has comes from the seeds.
const char* const kDirectoryFiles[] = {"&SAVEDLISTS&", "&HOLD&", "&COMO&"};
const char* const kAreas[] = {"bin", "lib", "include"};
constexpr char kVoc[] = "VOC";
constexpr char kToolkitLibDir[] = "lib/toolkit";

// PGM.FILE program types of applications (the others name routines).
bool applicationType(const std::string& type) {
  return type.size() == 1 && std::string_view("HULTWD").find(type[0]) != std::string_view::npos;
}

// One folder name, so that an area stays beside the account.
Status checkFolderName(const std::string& name) {
  if (name == "." || name == ".." || name.find('/') != std::string::npos || !checkFileName(name))
    return Status::failure("\"" + name + "\" is no folder name");
  return Status::success();
}

struct PlannedFile {
  SeedFile::Kind kind = SeedFile::Kind::Hashed;
  std::string dict;  // "" for none
};

std::string dictionaryName(const std::string& application) { return "D_F." + application; }

// Points the runtime at the new account for as long as the root is built.
class AccountScope {
 public:
  explicit AccountScope(const std::string& acct) {
    std::error_code ec;
    followsCwd_ = mv::accountDir() == fs::current_path(ec).string();
    previous_ = mv::accountDir();
    mv::setAccountDir(acct);
  }
  ~AccountScope() { mv::setAccountDir(followsCwd_ ? "" : previous_); }

 private:
  bool followsCwd_ = true;
  std::string previous_;
};

Status fromResult(const mv::Result& r, const std::string& what) {
  if (r) return Status::success();
  return Status::failure(what + ": " + r.text);
}

std::vector<std::string> values(const mv::Var& field) {
  std::vector<std::string> out;
  const std::string& s = field.str();
  if (s.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = s.find(mv::kValueMark, start);
    out.push_back(s.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

class RootBuilder {
 public:
  RootBuilder(fs::path root, const RootOptions& options) : root_(std::move(root)), opt_(options) {}

  Status build() {
    if (Status s = loadSeeds(opt_.seedDir, seeds_, opt_.areas); !s) return s;
    if (Status s = mainsResolve(); !s) return s;
    if (Status s = makeAreas(); !s) return s;
    if (Status s = seededAreas(); !s) return s;
    AccountScope scope(acct_.string());
    if (Status s = fromResult(mv::createHashedFile("VOC", false), "VOC"); !s) return s;
    if (Status s = fromResult(mv::openFile("VOC", voc_), "VOC"); !s) return s;
    if (Status s = runtimeFiles(); !s) return s;
    if (Status s = plan(); !s) return s;
    if (Status s = createFiles(); !s) return s;
    if (Status s = writeRecords(); !s) return s;
    if (Status s = generatedSelections(); !s) return s;
    if (Status s = dictionaries(); !s) return s;
    if (Status s = passwords(); !s) return s;
    if (Status s = areaFiles(); !s) return s;
    if (Status s = keptSeed(); !s) return s;
    return settings();
  }

 private:
  Status makeAreas() {
    std::error_code ec;
    acct_ = root_ / "acct";
    if (!fs::create_directory(acct_, ec)) return Status::failure("cannot create " + acct_.string());
    for (const char* area : kAreas)
      if (!fs::create_directory(root_ / area, ec))
        return Status::failure("cannot create " + (root_ / area).string());
    fs::path program = opt_.program.empty() ? fs::read_symlink("/proc/self/exe", ec) : fs::path(opt_.program);
    if (program.empty()) return Status::failure("cannot tell where the nuv program is");
    if (Status s = putFile(program, root_ / "bin" / "nuv"); !s) return s;
    // Relative, so that a copy or a move of the root keeps it.
    fs::create_symlink("nuv", root_ / "bin" / "kesh", ec);
    if (ec) return Status::failure("cannot link " + (root_ / "bin" / "kesh").string() + ": " + ec.message());
    // The toolkit's own libraries stay out of ROOT/lib itself: every library
    // there is loaded as a site library when a routine is looked up.
    if (!opt_.sharedLibraries.empty() && !fs::create_directory(root_ / kToolkitLibDir, ec))
      return Status::failure("cannot create " + (root_ / kToolkitLibDir).string());
    for (const auto& [area, files] : {std::pair{"bin", &opt_.binPrograms}, std::pair{"lib", &opt_.libPrograms},
                                      std::pair{kToolkitLibDir, &opt_.sharedLibraries}})
      for (const std::string& p : *files)
        if (Status s = putFile(p, root_ / area / fs::path(p).filename()); !s) return s;
    for (const auto& [from, name] : opt_.headerDirs) {
      const fs::path to = root_ / "include" / name;
      if (!fs::create_directory(to, ec)) return Status::failure("cannot create " + to.string());
      for (const auto& e : fs::directory_iterator(from, ec)) {
        if (e.path().extension() != ".h" || !e.is_regular_file()) continue;
        fs::copy_file(e.path(), to / e.path().filename(), ec);
        if (ec) return Status::failure("cannot copy " + e.path().string() + ": " + ec.message());
      }
      if (ec) return Status::failure("cannot read " + from + ": " + ec.message());
    }
    return Status::success();
  }

  // A program file of the root: its own copy, or a hard link to `from`
  // where asked and possible.
  Status putFile(const fs::path& given, const fs::path& to) {
    std::error_code ec;
    // The file itself: a hard link to a symbolic link would lead out of the root.
    const fs::path from = fs::canonical(given, ec);
    if (ec || !fs::is_regular_file(from, ec))
      return Status::failure("cannot put " + to.string() + " in: no file " + given.string());
    if (opt_.hardLink) {
      fs::create_hard_link(from, to, ec);
      if (!ec) return Status::success();
    }
    if (!fs::copy_file(from, to, ec))
      return Status::failure("cannot copy " + from.string() + " to " + to.string() + ": " + ec.message());
    return Status::success();
  }

  Status seededAreas() {
    std::error_code ec;
    for (const SeedFile& f : seeds_) {
      if (f.kind != SeedFile::Kind::Area) continue;
      if (Status s = checkFolderName(f.name); !s) return Status::failure(f.source + ": " + s.error);
      std::vector<fs::path> folders{root_ / f.name};
      for (const SeedRecord& r : f.records) {
        if (Status s = checkFolderName(r.id); !s)
          return Status::failure(f.source + ":" + std::to_string(r.line) + ": " + s.error);
        folders.push_back(root_ / f.name / r.id);
      }
      for (const fs::path& folder : folders) {
        fs::create_directory(folder, ec);
        if (ec || !fs::is_directory(folder, ec)) return Status::failure("cannot create " + folder.string());
      }
    }
    return Status::success();
  }

  Status vocPointer(const std::string& name, const std::string& path, const std::string& dict) {
    mv::Var rec("F");
    rec.replace(2, mv::Var(path));
    rec.replace(3, mv::Var(dict));
    return fromResult(voc_.write(mv::Var(name), rec), "VOC " + name);
  }

  Status runtimeFiles() {
    for (const char* name : kDirectoryFiles) {
      if (Status s = fromResult(mv::createDirectoryFile(name), name); !s) return s;
      if (Status s = vocPointer(name, name, ""); !s) return s;
    }
    return Status::success();
  }

  std::vector<const SeedRecord*> recordsOf(const std::string& name) const {
    std::vector<const SeedRecord*> out;
    for (const SeedFile& f : seeds_)
      if (f.name == name && !f.dictionary)
        for (const SeedRecord& r : f.records) out.push_back(&r);
    return out;
  }

  void planFile(const std::string& name, SeedFile::Kind kind) {
    if (planned_.count(name)) return;
    PlannedFile p;
    p.kind = kind;
    const std::string app = applicationOf(name);
    if (kind == SeedFile::Kind::Hashed && !app.empty()) p.dict = dictionaryName(app);
    planned_.emplace(name, p);
  }

  // Each application's files follow from its FILE.CONTROL record; seed files
  // may name more.
  Status plan() {
    std::vector<std::string> mnemonics;
    for (const SeedRecord* r : recordsOf("F.COMPANY"))
      if (r->record.extract(kCompanyConsolidationMark).str() == "N")
        mnemonics.push_back(r->record.extract(kCompanyMnemonic).str());
    for (const SeedRecord* r : recordsOf("F.FILE.CONTROL")) {
      const std::string& app = r->id;
      if (Status s = checkFileName(app); !s) return Status::failure("FILE.CONTROL " + app + ": " + s.error);
      std::vector<std::string> suffixes{""};
      for (const std::string& sfx : values(r->record.extract(kFileControlSuffixes)))
        if (!sfx.empty()) suffixes.push_back(sfx);
      const std::string cls = r->record.extract(kFileControlClassification).str();
      const bool companyLevel = !cls.empty() && cls != "INT";
      for (const std::string& sfx : suffixes) {
        if (!companyLevel) {
          planFile("F." + app + sfx, SeedFile::Kind::Hashed);
          continue;
        }
        for (const std::string& mne : mnemonics) planFile("F" + mne + "." + app + sfx, SeedFile::Kind::Hashed);
      }
    }
    for (const SeedFile& f : seeds_) {
      if (f.kind == SeedFile::Kind::Area) continue;
      if (Status s = checkFileName(f.name); !s) return Status::failure(f.source + ": " + s.error);
      if (!f.dictionary && f.name != kVoc) planFile(f.name, f.kind);
    }
    for (const SeedFile& f : seeds_)
      if (f.dictionary && (!planned_.count(f.name) || planned_[f.name].dict.empty()))
        return Status::failure(f.source + ": " + f.name + " is no hashed host file, so it has no dictionary");
    return Status::success();
  }

  Status createFiles() {
    std::set<std::string> dicts;
    for (const auto& [name, p] : planned_) {
      if (!p.dict.empty() && dicts.insert(p.dict).second)
        if (Status s = fromResult(mv::createHashedFile(p.dict, false), p.dict); !s) return s;
      const mv::Result r = p.kind == SeedFile::Kind::Hashed ? mv::createHashedFile(name, false)
                                                            : mv::createDirectoryFile(name);
      if (Status s = fromResult(r, name); !s) return s;
      if (Status s = vocPointer(name, name, p.dict); !s) return s;
    }
    return Status::success();
  }

  Status writeRecords() {
    std::set<std::pair<std::string, std::string>> written;
    for (const SeedFile& f : seeds_) {
      if (f.dictionary) continue;  // after the generated items (dictionaries())
      if (f.kind == SeedFile::Kind::Area) continue;
      mv::File file;
      if (Status s = fromResult(mv::openFile(f.name, file), f.source); !s) return s;
      for (const SeedRecord& r : f.records) {
        const std::string where = f.source + ":" + std::to_string(r.line);
        if (!written.insert({f.name, r.id}).second)
          return Status::failure(where + ": record " + r.id + " is seeded twice");
        if (Status s = fromResult(file.write(mv::Var(r.id), r.record), where); !s) return s;
      }
    }
    return Status::success();
  }

  // Every application PGM.FILE lists must have its main: a row naming a
  // main that is not there would fail at its first use instead.
  Status mainsResolve() const {
    for (const SeedFile& f : seeds_) {
      if (f.name != "F.PGM.FILE" || f.dictionary) continue;
      for (const SeedRecord& r : f.records)
        if (applicationType(r.record.extract(1).str()) && !mv::routineExists(r.id))
          return Status::failure(f.source + ":" + std::to_string(r.line) + ": application " + r.id +
                                 " has no main routine of that name");
    }
    return Status::success();
  }

  // Each application of types H, U and L that no seed gives a
  // STANDARD.SELECTION record gets one made from its layout (the host's
  // table or its main): a routine that finds a field by name, such as a
  // record's RECORD.STATUS, finds it in every application.
  Status generatedSelections() {
    std::set<std::string> seeded;
    for (const SeedRecord* r : recordsOf("F.STANDARD.SELECTION")) seeded.insert(r->id);
    SeedFile made;
    made.name = "F.STANDARD.SELECTION";
    made.source = "field definitions";
    for (const SeedFile& f : seeds_) {
      if (f.name != "F.PGM.FILE" || f.dictionary) continue;
      for (const SeedRecord& r : f.records) {
        const std::string type = r.record.extract(1).str();
        if (type != "H" && type != "U" && type != "L") continue;
        const std::string where = f.source + ":" + std::to_string(r.line) + ": application " + r.id;
        if (seeded.count(r.id)) continue;
        mv::Var record;
        try {
          record = standardSelectionFromDefinitions(r.id);
        } catch (const mv::Unwind& u) {
          return Status::failure(where + ": its main gave no layout: " + u.text());
        }
        if (record.empty()) continue;
        made.records.push_back({r.id, record, 0});
      }
    }
    if (made.records.empty()) return Status::success();
    mv::File file;
    if (Status s = fromResult(mv::openFile(made.name, file), made.name); !s) return s;
    for (const SeedRecord& r : made.records)
      if (Status s = fromResult(file.write(mv::Var(r.id), r.record), made.name + " " + r.id); !s) return s;
    seeds_.push_back(std::move(made));
    return Status::success();
  }

  // Dictionaries follow the STANDARD.SELECTION records; items a seed gives
  // for a dictionary win over generated ones.
  Status dictionaries() {
    for (const SeedRecord* r : recordsOf("F.STANDARD.SELECTION")) {
      const std::string dict = dictionaryName(r->id);
      bool used = false;
      for (const auto& [name, p] : planned_) used = used || p.dict == dict;
      if (!used) continue;
      mv::File file;
      if (Status s = fromResult(mv::openPath(dict, file), dict); !s) return s;
      if (Status s = writeDictionary(file, r->record); !s) return s;
    }
    std::set<std::pair<std::string, std::string>> written;
    for (const SeedFile& f : seeds_) {
      if (!f.dictionary) continue;
      mv::File file;
      if (Status s = fromResult(mv::openDict(f.name, file), f.source); !s) return s;
      for (const SeedRecord& r : f.records) {
        const std::string where = f.source + ":" + std::to_string(r.line);
        if (!written.insert({f.name, r.id}).second)
          return Status::failure(where + ": dictionary item " + r.id + " is seeded twice");
        if (Status s = fromResult(file.write(mv::Var(r.id), r.record), where); !s) return s;
      }
    }
    return Status::success();
  }

  // Every seeded sign-on name gets a hash of the password, each with a salt
  // of its own, in the account's private store.
  Status passwords() {
    for (const SeedRecord* r : recordsOf("F.USER.SIGN.ON.NAME"))
      if (Status s = setPassword(r->id, opt_.password, opt_.cost); !s)
        return Status::failure("F.USER.SIGN.ON.NAME " + r->id + ": " + s.error);
    return Status::success();
  }

  // Files a toolkit area keeps for the folders beside the account (its
  // "root" folder) are copied into the root as they stand; a file two areas
  // both give is an error.
  Status areaFiles() {
    std::error_code ec;
    std::vector<fs::path> areas;
    for (const auto& e : fs::directory_iterator(opt_.seedDir, ec))
      if (e.is_directory() && fs::is_directory(e.path() / "root") && seeded(e.path().filename().string()))
        areas.push_back(e.path() / "root");
    std::sort(areas.begin(), areas.end());
    for (const fs::path& from : areas) {
      for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec)) {
        const fs::path to = root_ / fs::relative(it->path(), from);
        if (it->is_directory()) {
          fs::create_directories(to, ec);
        } else if (!fs::copy_file(it->path(), to, fs::copy_options::none, ec)) {
          return Status::failure("cannot copy " + it->path().string() + " to " + to.string() + ": " + ec.message());
        }
        if (ec) return Status::failure("cannot copy " + it->path().string() + ": " + ec.message());
      }
      if (ec) return Status::failure("cannot read " + from.string() + ": " + ec.message());
    }
    return Status::success();
  }

  // The whole seed folder, not only the areas this root was seeded from: a
  // root made from the kept copy is made as its maker would have made it.
  Status keptSeed() {
    if (!opt_.keepSeed) return Status::success();
    std::error_code ec;
    const fs::path from = fs::canonical(opt_.seedDir, ec), to = root_ / kKeptSeedDir;
    if (ec) return Status::failure("cannot read " + opt_.seedDir + ": " + ec.message());
    if (!fs::create_directories(to, ec)) return Status::failure("cannot create " + to.string());
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::path target = to / fs::relative(it->path(), from);
      if (it->is_directory()) {
        fs::create_directory(target, ec);
      } else if (it->is_regular_file()) {
        fs::copy_file(it->path(), target, ec);
      }
      if (ec)
        return Status::failure("cannot copy " + it->path().string() + " to " + target.string() + ": " +
                               ec.message());
    }
    if (ec) return Status::failure("cannot read " + from.string() + ": " + ec.message());
    return Status::success();
  }

  // Whether the seed folder of that name is one this root is seeded from.
  bool seeded(const std::string& folder) const {
    return folder == "host" || opt_.areas.empty() ||
           std::find(opt_.areas.begin(), opt_.areas.end(), folder) != opt_.areas.end();
  }

  Status settings() {
    const fs::path from = fs::path(opt_.seedDir) / "host" / kSettingsFile;
    std::error_code ec;
    if (!fs::copy_file(from, acct_ / kSettingsFile, ec))
      return Status::failure("cannot copy " + from.string() + ": " + ec.message());
    return Status::success();
  }

  fs::path root_;
  fs::path acct_;
  const RootOptions& opt_;
  std::vector<SeedFile> seeds_;
  std::map<std::string, PlannedFile> planned_;
  mv::File voc_;
};

}  // namespace

std::string accountOf(const std::string& root) { return (fs::path(root) / "acct").string(); }

Status createRoot(const std::string& rootIn, const RootOptions& options) {
  std::error_code ec;
  if (rootIn.empty()) return Status::failure("no root given");
  const fs::path root = fs::absolute(rootIn, ec).lexically_normal();
  bool made = false;
  if (fs::exists(root, ec)) {
    if (!fs::is_directory(root, ec) || !fs::is_empty(root, ec))
      return Status::failure(root.string() + " already exists; nuv init makes a new root only");
  } else {
    if (!fs::create_directories(root, ec)) return Status::failure("cannot create " + root.string() + ": " + ec.message());
    made = true;
  }
  Status s = RootBuilder(root, options).build();
  if (!s) {
    // Only what this call made goes: the root when it made it, else the
    // entries it put into the empty directory it was given.
    if (made) {
      fs::remove_all(root, ec);
    } else {
      for (const auto& e : fs::directory_iterator(root, ec)) fs::remove_all(e.path(), ec);
    }
  }
  return s;
}

}  // namespace host
