// What the data library's restore (data_library.cpp) and the release scope
// with its restore notes (restore_scope.cpp) share.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/status.h"
#include "mv/var.h"

namespace host {

struct Entry {
  std::string file, id;
};

// Field 9's files, each with the ids of its value of field 10.
std::vector<Entry> entriesOf(const mv::Var& definition);

// One item of the pack folder open as `folder` (`at`, from the account, names
// it) read whole by the areas' rule for a plain item, in the pack's own
// words; `what` begins a failure. False in `found` when the pack does not
// hold it.
Status readPlainItem(int folder, const std::string& at, const std::string& name, const std::string& what, mv::Var& rec,
                     bool& found);

// Each application's layout built at most once while the object lives: one
// restore of a unit, or one pass over a unit's note. Where a record's audit
// fields are is all the data library takes from a layout.
class Layouts {
 public:
  // The application's last field (the layout's V); nullptr for an
  // application without a layout.
  const mv::Var* lastField(const std::string& application);

 private:
  std::map<std::string, std::optional<mv::Var>, std::less<>> last_;
};

// A record's content: the record without its audit fields (status, number,
// stamps, dates), which an authorisation rewrites and nothing else does.
std::string contentDigest(Layouts& layouts, const std::string& application, mv::Var rec);

// The package of the RestoreForPackage scope in force ("" outside one).
const std::string& packageUnderRelease();
// Whether that scope is a RELEASE's (host/restore_scope.h).
bool restoreUnderRelease();
// What a unit's restore did: records written; records passed over, found
// where it puts them as it would write them; records passed over as already
// live as the pack holds them.
struct UnitRestoreCounts {
  long restored = 0, alreadyInPlace = 0, alreadyLive = 0;
};
void noteUnitRestore(const std::string& unit, const UnitRestoreCounts& counts);
// The unit's note read again at its next use in this scope: the restore is
// about to replace it.
void forgetUnitNote(const std::string& unit);
// What the refresh copied into the unit's folder, when this release's
// refresh did; nullptr otherwise (the restore then reads the folder).
const std::map<std::string, std::string>* refreshedCopy(const std::string& unit);
// The same, taken out of the scope by the unit's restore of its records,
// the last to read it: the scope keeps no unit's copy past its restore.
std::optional<std::map<std::string, std::string>> takeRefreshedCopy(const std::string& unit);

}  // namespace host
