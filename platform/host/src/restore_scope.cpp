// The release's scope of a data-library restore and the restore's notes
// (host/restore_scope.h).
#include "host/restore_scope.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "data_library_internal.h"
#include "host/apps.h"
#include "host/data_library.h"
#include "host/template.h"
#include "mv/files.h"
#include "private_notes.h"

namespace host {

// The package whose release is under way (RestoreForPackage), with its
// units' restore notes as read in this scope.
struct ReleaseScope {
  // The package and its units (values, in their restore order).
  struct Package {
    std::string id;
    mv::Var units{""};
    // A RELEASE: its restore may pass over a record already live as the
    // pack holds it (a stage run again). Any other action writes them all.
    bool release = false;
  };
  Package package;
  // A unit's note, read at most once per scope: NotFound, an error, or read.
  struct Read {
    mv::Result result;
    notes::RestoreNote note;
    // The records the restore wrote (those with a digest), as positions in
    // the note ordered by place and id, the note's order kept among equals:
    // a record is found without a walk over the whole note.
    std::vector<std::size_t> byPlace;
  };
  std::map<std::string, Read> units;
  // What the release's refresh copied into the folder of the unit it
  // restores now, item by item, as written (noteRefreshedUnit): one unit's
  // at a time, until the unit's restore of its records takes it.
  std::string refreshedUnit;
  std::map<std::string, std::string> refreshed;
  // What each unit's last restore in this scope did.
  std::map<std::string, UnitRestoreCounts> counts;
  // Units whose note, as read here, carries marks of records left to the
  // user that are not yet on disk (writePolicyMarks writes them).
  std::set<std::string> unwrittenMarks;
};

namespace {

// Never destroyed: a scope object may outlive the statics at exit.
ReleaseScope& releaseScope() {
  static ReleaseScope& scope = *new ReleaseScope;
  return scope;
}

ReleaseScope::Read& unitNote(const std::string& unit) {
  ReleaseScope& scope = releaseScope();
  auto it = scope.units.find(unit);
  if (it == scope.units.end()) {
    ReleaseScope::Read read;
    read.result = notes::readRestoreNote(scope.package.id, unit, read.note);
    const std::vector<notes::RestoredRecord>& records = read.note.records;
    for (std::size_t i = 0; i < records.size(); ++i)
      if (!records[i].digest.empty()) read.byPlace.push_back(i);
    std::stable_sort(read.byPlace.begin(), read.byPlace.end(), [&](std::size_t a, std::size_t b) {
      return std::tie(records[a].path, records[a].id) < std::tie(records[b].path, records[b].id);
    });
    it = scope.units.emplace(unit, std::move(read)).first;
  }
  return it->second;
}

std::string noteUnreadable(const std::string& unit, const mv::Result& r) {
  return "UNIT " + unit + " - ITS RESTORE NOTE CANNOT BE READ: " + r.text;
}

// The note entry of the record `id` of `path` among the package's units'
// notes, with the unit whose note it is; nullptr when none lists it, and
// the failure of a note that cannot be read (fail closed: its unit may be
// the one that wrote it).
notes::RestoredRecord* notedRecord(const std::string& path, const std::string& id, Status& unreadable,
                                   std::string* inUnit = nullptr) {
  unreadable = Status::success();
  const mv::Var& units = releaseScope().package.units;
  for (long v = 1, n = units.empty() ? 0 : units.dcount(std::string(1, mv::kValueMark)); v <= n; ++v) {
    const std::string unit = units.extract(1, v).str();
    ReleaseScope::Read& read = unitNote(unit);
    if (read.result.outcome == mv::Outcome::NotFound) continue;
    if (!read.result) {
      if (unreadable) unreadable = Status::failure(noteUnreadable(unit, read.result));
      continue;
    }
    std::vector<notes::RestoredRecord>& records = read.note.records;
    const auto first = std::lower_bound(read.byPlace.begin(), read.byPlace.end(), std::tie(path, id),
                                        [&](std::size_t at, const auto& wanted) {
                                          return std::tie(records[at].path, records[at].id) < wanted;
                                        });
    if (first != read.byPlace.end() && records[*first].path == path && records[*first].id == id) {
      if (inUnit) *inUnit = unit;
      return &records[*first];
    }
  }
  return nullptr;
}

}  // namespace

Status restoredByPackage(const mv::File& file, const mv::Var& id, const mv::Var& record) {
  Status unreadable = Status::success();
  const notes::RestoredRecord* noted = notedRecord(file.path(), id.str(), unreadable);
  if (!noted) return unreadable ? Status::failure(kNoRestoreWroteIt) : unreadable;
  if (noted->digest != recordDigest(record)) return Status::failure(kChangedSinceRestore);
  return Status::success();
}

Status liveAsRestored(const std::string& application, const mv::File& file, const mv::File& live, const mv::Var& id,
                      bool& noted) {
  Status unreadable = Status::success();
  const notes::RestoredRecord* entry = notedRecord(file.path(), id.str(), unreadable);
  noted = entry != nullptr;
  if (!entry) return unreadable;
  mv::Var rec;
  Layouts layouts;
  if (!live.read(id, rec).ok() || contentDigest(layouts, application, rec) != entry->content)
    return Status::failure(kNeitherWaitingNorLive);
  return Status::success();
}

Status restoredItems(const std::string& unit, std::vector<std::string>& items, bool& noted,
                     std::vector<std::string>* leftToUser) {
  items.clear();
  if (leftToUser) leftToUser->clear();
  const ReleaseScope::Read& read = unitNote(unit);
  noted = read.result.ok();
  if (read.result.outcome == mv::Outcome::NotFound) return Status::success();
  if (!read.result) return Status::failure(noteUnreadable(unit, read.result));
  for (const notes::RestoredRecord& r : read.note.records) {
    if (r.digest.empty()) continue;
    if (r.leftToUser && leftToUser) leftToUser->push_back(r.file + ">" + r.id);
    else if (!r.leftToUser) items.push_back(r.file + ">" + r.id);
  }
  return Status::success();
}

bool leftToUserByPolicy(const mv::File& file, const mv::Var& id) {
  Status unreadable = Status::success();
  const notes::RestoredRecord* noted = notedRecord(file.path(), id.str(), unreadable);
  return noted && noted->leftToUser;
}

Status markLeftToUserByPolicy(const mv::File& file, const mv::Var& id) {
  // The unit's note as this scope read it takes the mark; writePolicyMarks
  // puts every mark of the run on disk in one write per unit. A note that
  // cannot be read fails closed: the record is no policy wait then.
  Status unreadable = Status::success();
  std::string unit;
  notes::RestoredRecord* noted = notedRecord(file.path(), id.str(), unreadable, &unit);
  // No note naming it (its unit's note settled, or none of this package's
  // restores wrote it): there is nothing to mark, and the policy keeps it
  // waiting all the same.
  if (!noted) return unreadable;
  if (!noted->leftToUser) {
    noted->leftToUser = true;
    releaseScope().unwrittenMarks.insert(unit);
  }
  return Status::success();
}

Status writePolicyMarks() {
  ReleaseScope& scope = releaseScope();
  Status out = Status::success();
  for (const std::string& unit : scope.unwrittenMarks) {
    const auto it = scope.units.find(unit);
    if (it == scope.units.end() || !it->second.result) continue;
    if (mv::Result r = notes::writeRestoreNote(it->second.note); !r) {
      // What is not on disk is not taken for marked: the note is read again
      // as it stands, and the next run judges those records again.
      scope.units.erase(it);
      const std::string line = "UNIT " + unit + " - ITS RESTORE NOTE CANNOT BE WRITTEN: " + r.text +
                               "; THE RECORDS AUTH.SPL.INSTR LEFT TO THE USER ARE NOT MARKED SO";
      out = out ? Status::failure(line) : Status::failure(out.error + "; " + line);
    }
  }
  scope.unwrittenMarks.clear();
  return out;
}

namespace {

// One look over the records of a unit's note: each file it names opened
// once, each application's layout built once, for the whole look.
class NoteLook {
 public:
  // The file at `path`; nullptr when it does not open.
  const mv::File* file(const std::string& path) {
    auto it = files_.find(path);
    if (it == files_.end()) {
      mv::File f;
      it = files_.emplace(path, mv::openPath(path, f).ok() ? std::optional<mv::File>(std::move(f)) : std::nullopt)
               .first;
    }
    return it->second ? &*it->second : nullptr;
  }
  Layouts layouts;

 private:
  std::map<std::string, std::optional<mv::File>, std::less<>> files_;
};

// Whether the record a note names is where the restore put it, as written,
// or live as written with nothing of it waiting. One the package's own
// AUTH.SPL.INSTR left to the user is done with, whatever the user did with
// its copy since.
enum class RecordState { Waiting, Live, Neither, LeftToUser };
RecordState stateOf(NoteLook& look, const notes::RestoredRecord& r) {
  if (r.leftToUser) return RecordState::LeftToUser;
  if (r.digest.empty()) return RecordState::Neither;
  const mv::File* target = look.file(r.path);
  const mv::File* live = target ? look.file(r.livePath) : nullptr;
  if (!live) return RecordState::Neither;
  mv::Var rec;
  if (target->read(mv::Var(r.id), rec).ok()) {
    if (recordDigest(rec) == r.digest) return RecordState::Waiting;
    if (r.path != r.livePath) return RecordState::Neither;
  }
  if (live->read(mv::Var(r.id), rec).ok() && contentDigest(look.layouts, r.file, rec) == r.content)
    return RecordState::Live;
  return RecordState::Neither;
}

// Whether every record a note names is live as written or left to the user
// (stateOf for each), the records of one file read in one read transaction
// rather than one each. False at the first that is not.
bool everyRecordDone(NoteLook& look, const std::vector<notes::RestoredRecord>& records) {
  std::map<std::string, std::vector<const notes::RestoredRecord*>> byTarget, byLive;
  for (const notes::RestoredRecord& r : records) {
    if (r.leftToUser) continue;
    if (r.digest.empty() || !look.file(r.path) || !look.file(r.livePath)) return false;
    byTarget[r.path].push_back(&r);
  }
  const auto idsOf = [](const std::vector<const notes::RestoredRecord*>& those) {
    std::vector<std::string> ids;
    ids.reserve(those.size());
    for (const notes::RestoredRecord* r : those) ids.push_back(r->id);
    return ids;
  };
  bool done = true;
  for (const auto& [path, those] : byTarget) {
    std::size_t at = 0;
    const mv::Result read =
        look.file(path)->readEach(idsOf(those), [&](std::string_view, const mv::Result& found, std::string_view rec) {
          const notes::RestoredRecord& r = *those[at++];
          if (found.ok() && (r.path != r.livePath || recordDigest(mv::Var(std::string(rec))) == r.digest))
            return done = false;
          byLive[r.livePath].push_back(&r);
          return true;
        });
    if (!done) return false;
    // A file that cannot be read shows nothing waiting: its records are
    // judged by their live copies, as one read of each would be.
    if (!read && at == 0)
      for (const notes::RestoredRecord* r : those) byLive[r->livePath].push_back(r);
  }
  for (const auto& [path, those] : byLive) {
    std::size_t at = 0;
    (void)look.file(path)->readEach(idsOf(those), [&](std::string_view, const mv::Result& found, std::string_view rec) {
      const notes::RestoredRecord& r = *those[at++];
      if (!found.ok() || contentDigest(look.layouts, r.file, mv::Var(std::string(rec))) != r.content) return done = false;
      return true;
    });
    if (!done || at != those.size()) return false;
  }
  return true;
}

}  // namespace

Status settleUnitRestore(const std::string& unit) {
  // A mark not yet on disk vouches for nothing: the note stays.
  if (releaseScope().unwrittenMarks.count(unit)) return Status::success();
  const ReleaseScope::Read& read = unitNote(unit);
  if (read.result.outcome == mv::Outcome::NotFound) return Status::success();
  if (!read.result) return Status::failure(noteUnreadable(unit, read.result));
  NoteLook look;
  if (!everyRecordDone(look, read.note.records)) return Status::success();
  if (mv::Result r = notes::removeRestoreNote(releaseScope().package.id, unit); !r)
    return Status::failure("UNIT " + unit + " - ITS RESTORE NOTE CANNOT BE REMOVED: " + r.text);
  releaseScope().units.erase(unit);
  return Status::success();
}

bool unitRestored(const std::string& unit, const std::map<std::string, std::string>& items) {
  const ReleaseScope::Read& read = unitNote(unit);
  if (!read.result) return false;
  const auto recordOf = [&](const std::string& name, mv::Var& rec) {
    const auto it = items.find(name);
    if (it == items.end()) return false;
    std::string bytes = it->second;
    mv::itemBytesToRecord(bytes);
    rec = mv::Var(std::move(bytes));
    return true;
  };
  mv::Var definition;
  if (!recordOf(kDlDefineItem, definition)) return false;
  std::map<std::pair<std::string, std::string>, const notes::RestoredRecord*> noted;
  for (const notes::RestoredRecord& r : read.note.records) noted.emplace(std::pair{r.file, r.id}, &r);
  std::size_t held = 0;
  NoteLook look;
  for (const Entry& e : entriesOf(definition)) {
    mv::Var item;
    const bool found = recordOf(packItemName(e.file, e.id), item);
    const auto it = noted.find({e.file, e.id});
    if (!found) {
      if (it != noted.end()) return false;
      continue;
    }
    if (it == noted.end() || it->second->item != recordDigest(item) || stateOf(look, *it->second) == RecordState::Neither)
      return false;
    ++held;
  }
  return held == read.note.records.size();
}

Status noteRestored(const std::string& unit, const std::string& application, const mv::File& file,
                    const mv::File& live, const std::string& id, const mv::Var& record) {
  const std::string& package = releaseScope().package.id;
  notes::RestoreNote note{package, unit, {}};
  if (mv::Result r = notes::readRestoreNote(package, unit, note); !r && r.outcome != mv::Outcome::NotFound)
    return Status::failure(noteUnreadable(unit, r));
  std::erase_if(note.records, [&](const notes::RestoredRecord& r) { return r.path == file.path() && r.id == id; });
  Layouts layouts;
  note.records.push_back(
      {application, id, file.path(), live.path(), recordDigest(record), contentDigest(layouts, application, record),
       recordDigest(record)});
  forgetUnitNote(unit);
  if (mv::Result r = notes::writeRestoreNote(note); !r) return Status::failure(r.text);
  return Status::success();
}

RestoreForPackage::RestoreForPackage(std::string package, mv::Var units, bool release)
    : before_(std::make_unique<ReleaseScope>(std::move(releaseScope()))) {
  releaseScope() = ReleaseScope{{std::move(package), std::move(units), release}, {}, {}, {}, {}, {}};
}

RestoreForPackage::~RestoreForPackage() {
  const bool samePackage = releaseScope().package.id == before_->package.id;
  releaseScope() = std::move(*before_);
  if (samePackage) releaseScope().units.clear();
}

void noteRefreshedUnit(const std::string& unit, std::map<std::string, std::string> items) {
  ReleaseScope& scope = releaseScope();
  scope.refreshedUnit = unit;
  scope.refreshed = std::move(items);
}

const std::string& packageUnderRelease() { return releaseScope().package.id; }

bool restoreUnderRelease() { return releaseScope().package.release; }

void noteUnitRestore(const std::string& unit, const UnitRestoreCounts& counts) { releaseScope().counts[unit] = counts; }

std::string unitRestoreLine(const std::string& unit) {
  const auto it = releaseScope().counts.find(unit);
  const UnitRestoreCounts counts = it == releaseScope().counts.end() ? UnitRestoreCounts{} : it->second;
  std::string line = "UNIT " + unit + " - " + std::to_string(counts.restored) + " RECORDS RESTORED";
  if (counts.alreadyInPlace)
    line += ", " + std::to_string(counts.alreadyInPlace) +
            " ALREADY WHERE THE RESTORE PUTS THEM AS THE PACK HOLDS THEM, NOT WRITTEN AGAIN";
  if (counts.alreadyLive)
    line += ", " + std::to_string(counts.alreadyLive) + " ALREADY LIVE AS THE PACK HOLDS THEM, NOT WRITTEN AGAIN";
  return line;
}

void forgetUnitNote(const std::string& unit) {
  releaseScope().units.erase(unit);
  releaseScope().unwrittenMarks.erase(unit);
}

const std::map<std::string, std::string>* refreshedCopy(const std::string& unit) {
  const ReleaseScope& scope = releaseScope();
  return scope.refreshedUnit == unit && !unit.empty() ? &scope.refreshed : nullptr;
}

std::optional<std::map<std::string, std::string>> takeRefreshedCopy(const std::string& unit) {
  ReleaseScope& scope = releaseScope();
  if (scope.refreshedUnit != unit || unit.empty()) return std::nullopt;
  std::optional<std::map<std::string, std::string>> taken(std::move(scope.refreshed));
  scope.refreshed.clear();
  scope.refreshedUnit.clear();
  return taken;
}

const mv::Var* Layouts::lastField(const std::string& application) {
  auto it = last_.find(application);
  if (it == last_.end()) {
    Layout l;
    it = last_.emplace(application, layoutOf(application, l) ? std::optional<mv::Var>(l.V) : std::nullopt).first;
  }
  return it->second ? &*it->second : nullptr;
}

std::string contentDigest(Layouts& layouts, const std::string& application, mv::Var rec) {
  if (const mv::Var* v = layouts.lastField(application)) {
    // Emptying a field the record holds leaves it as many fields.
    const long fields = rec.dcount(std::string(1, mv::kFieldMark));
    for (long k = 0; k < kAuditFieldCount; ++k)
      if (const long f = auditField(*v, static_cast<Audit>(k)); f && f <= fields) rec.replace(f, mv::Var(""));
  }
  std::string bytes = rec.str();
  while (!bytes.empty() && bytes.back() == mv::kFieldMark) bytes.pop_back();
  return recordDigest(mv::Var(std::move(bytes)));
}

}  // namespace host
