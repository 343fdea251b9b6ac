// What a save may carry of records that run as a user. A pack restored in
// another root becomes the releaser's input there, and the runners then send
// or run it as the users it names: a save must not pass on content nobody
// approved for its saver. The saver's approval is the run rule's
// (host::approvedToRunAs), judged on the record as the save reads it and
// again on the pack it integrates.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "buildcontrol/save/save.h"
#include "host/control_fields.h"
#include "host/data_library.h"
#include "mv/files.h"

namespace nuv::save {
namespace {

long count(const mv::Var& v, char mark) { return v.empty() ? 0 : v.dcount(std::string(1, mark)); }

}  // namespace

// The control table's one list of the applications whose stored records
// run or are sent as a user.
bool runsAsAUser(std::string_view file) { return host::recordsRunAsAUser(file); }

std::string runRefusal(const std::string& file, const mv::Var& id, const mv::Var& record, const mv::Var& saver) {
  if (!runsAsAUser(file)) return "";
  const host::RunApproval a = host::approvedToRunAs(file, id, record, saver);
  return a.approved ? std::string() : a.text;
}

std::string packRunRefusal(const std::string& pack, const mv::Var& saver) {
  mv::File folder;
  mv::Var definition;
  // What cannot be read cannot be judged: it is not carried.
  if (!mv::openPath(pack, folder) || !folder.read(mv::Var(host::kDlDefineItem), definition))
    return pack + " - ITS " + host::kDlDefineItem + " CANNOT BE READ";
  const mv::Var files = definition.extract(host::kDlDefineFileNames);
  const mv::Var records = definition.extract(host::kDlDefineRecordNames);
  // The package carries every item of the pack, and only what the
  // definition lists is judged below: an item it does not list is none a
  // save of it wrote (another save of the same unit ran beside it), and is
  // not carried unjudged.
  std::set<std::string> listed{host::kDlDefineItem, host::kDlManifestItem};
  for (long v = 1, n = count(files, mv::kValueMark); v <= n; ++v) {
    const mv::Var ids = records.extract(1, v);
    for (long k = 1, m = count(ids, mv::kSubValueMark); k <= m; ++k)
      listed.insert(host::packItemName(files.extract(1, v).str(), ids.extract(1, 1, k).str()));
  }
  std::vector<std::string> items;
  if (!folder.selectIds(items)) return pack + " - ITS ITEMS CANNOT BE LISTED";
  for (const std::string& item : items)
    if (!listed.count(item)) return pack + " - ITEM " + item + " IS NONE ITS " + host::kDlDefineItem + " LISTS";
  for (long v = 1, n = count(files, mv::kValueMark); v <= n; ++v) {
    const std::string file = files.extract(1, v).str();
    if (!runsAsAUser(file)) continue;
    const mv::Var ids = records.extract(1, v);
    for (long k = 1, m = count(ids, mv::kSubValueMark); k <= m; ++k) {
      const mv::Var id = ids.extract(1, 1, k);
      mv::Var item;
      const mv::Result r = folder.read(mv::Var(host::packItemName(file, id.str())), item);
      if (r.outcome == mv::Outcome::NotFound) continue;  // nothing of it is restored
      if (!r) return pack + " - " + file + " " + id.str() + " CANNOT BE READ: " + r.text;
      if (std::string why = runRefusal(file, id, item, saver); !why.empty()) return why;
    }
  }
  return "";
}

}  // namespace nuv::save
