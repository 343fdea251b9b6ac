// The folders an OFS source may name. A drain takes every file of its input
// folder for a request and removes it, and writes files into its reply
// folder that other code may then load or read: only the folders the
// account's settings set aside for OFS are fit for either, whoever may input
// the source record.
#include <string>
#include <vector>

#include "app_commit.h"
#include "host/account.h"
#include "host/ofs.h"
#include "host/paths.h"
#include "mv/calls.h"
#include "mv/files.h"

namespace host {
namespace {

constexpr const char* kDefaultOfsFolders[] = {"NUV.OFS.IN", "NUV.OFS.OUT"};

// Only a folder that is there is one of them.
std::string resolvedFolder(const std::string& path) { return resolvedPath(path, MissingPath::Nowhere); }

std::vector<std::string> ofsFolders() {
  std::vector<std::string> listed;
  AccountSettings settings;
  if (readSettings(mv::accountDir(), settings)) listed = settings.ofsFolders;
  if (listed.empty())
    for (const char* name : kDefaultOfsFolders) listed.emplace_back(name);
  std::vector<std::string> places;
  for (const std::string& folder : listed)
    if (std::string r = resolvedFolder(folder); !r.empty()) places.push_back(std::move(r));
  return places;
}

}  // namespace

bool isOfsFolder(std::string_view name) {
  if (name.empty()) return false;
  mv::FileLocation at;
  if (!mv::locateFile(name, at)) return false;
  const std::string place = resolvedFolder(at.dataPath);
  if (place.empty()) return false;
  for (const std::string& folder : ofsFolders())
    if (place == folder) return true;
  return false;
}

namespace commit {
namespace {

bool folderField(long af) { return af == kOfsSourceInDir || af == kOfsSourceReplyDir; }

mv::Var refusal(const mv::Var& name) { return cat(mv::Var(kNotAnOfsFolder), mv::FM, name); }

}  // namespace

void ofsSourceFieldCheck(Commons& H) {
  if (!H.AF.isNumeric() || !folderField(static_cast<long>(H.AF.toInt()))) return;
  if (!H.COMI.empty() && !isOfsFolder(H.COMI.str())) H.E = refusal(H.COMI);
}

// A record whose folders were set before the rule, or by a route without the
// field check, is not committed with them.
void ofsSourceCrossval(Commons& H) {
  for (const long af : {kOfsSourceInDir, kOfsSourceReplyDir}) {
    const mv::Var name = H.R_NEW(af);
    if (name.empty() || isOfsFolder(name.str())) continue;
    H.AF = mv::Var(af);
    H.AV = mv::Var("");
    H.AS = mv::Var("");
    H.ETEXT = refusal(name);
    mv::call("STORE.END.ERROR", {});
  }
}

}  // namespace commit
}  // namespace host
