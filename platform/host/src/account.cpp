/*
 * Finds the account a command works in, reads its settings file into AccountSettings and moves the
 * process into it. An account is a folder holding a regular kSettingsFile; a root made by nuv init
 * is found through its acct subfolder. findAccount takes a given path, or else tries the working
 * folder and then its parent. readSettings starts from folders beside the account folder and lets
 * the file's NAME=value lines replace or add to them. enterAccount reads the settings again,
 * changes into the account folder, then sets the environment and the default user from them.
 */
#include "host/account.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/os.h"
#include "host/session.h"
#include "mv/files.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// A missing folder or a failed stat sets the error code instead of throwing, so the answer is just
// false.
bool isAccount(const fs::path& dir) {
  std::error_code ec;
  return fs::is_regular_file(dir / kSettingsFile, ec);
}

// A root or an account directory gives its account.
bool accountAt(const fs::path& dir, std::string& out) {
  // The folder itself is tried before its acct subfolder, so "/srv/r" and "/srv/r/acct" both give
  // "/srv/r/acct".
  if (isAccount(dir)) {
    out = dir.lexically_normal().string();
    return true;
  }
  if (isAccount(dir / "acct")) {
    out = (dir / "acct").lexically_normal().string();
    return true;
  }
  return false;
}

// Puts `dir` in front of a colon-separated list unless it is already first.
void prependToList(const char* name, const std::string& dir) {
  const char* old = std::getenv(name);
  std::string list = old ? old : "";
  // Only the first entry is compared, and as a whole entry: with PATH "/r/bin2:/x" and dir
  // "/r/bin" the prefix "/r/bin:" does not match, so "/r/bin" goes in front.
  if (list == dir || list.rfind(dir + ":", 0) == 0) return;
  // An unset or empty variable becomes the dir alone, with no stray colon.
  list = list.empty() ? dir : dir + ":" + list;
  setenv(name, list.c_str(), 1);
}

void appendWords(const std::string& text, std::vector<std::string>& out) {
  // Splits on any whitespace, so "A.RTN  B.RTN" adds two names and an all-blank value adds none.
  std::istringstream words(text);
  for (std::string word; words >> word;) out.push_back(word);
}

}  // namespace

Status findAccount(const std::string& given, std::string& accountDir) {
  std::error_code ec;
  if (!given.empty()) {
    if (accountAt(fs::absolute(given, ec), accountDir)) return Status::success();
    return Status::failure("no account at " + given + " (give a root made by nuv init, or its acct folder)");
  }
  const fs::path here = fs::current_path(ec);
  // From root/bin the parent root has an acct folder, and from acct/x the parent is the account,
  // so both resolve.
  if (accountAt(here, accountDir) || accountAt(here.parent_path(), accountDir)) return Status::success();
  return Status::failure("no account here: work in a root made by nuv init (or its acct folder), "
                         "or give --account");
}

Status readSettings(const std::string& accountDir, AccountSettings& out) {
  // Resetting first means a setting the file leaves out keeps its default, and nothing from an
  // earlier use of out remains.
  out = AccountSettings{};
  const fs::path acct = fs::path(accountDir);
  out.accountDir = acct.string();
  std::ifstream in(acct / kSettingsFile);
  if (!in) return Status::failure("cannot read " + (acct / kSettingsFile).string());
  auto path = [&](const std::string& v) {
    fs::path p = (acct / v).lexically_normal();
    // A relative value is taken against the account folder, and an absolute one replaces it.
    // Normalising "/srv/r/acct/.." gives "/srv/r/", whose trailing slash is then dropped to
    // "/srv/r"; "/" itself is kept.
    if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
    return p.string();
  };
  out.home = path("..");
  out.binDir = path("../bin");
  out.libDir = path("../lib");
  out.includeDir = path("../include");
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // n counts skipped lines too, so an error names the line as it stands in the file.
    if (line.empty() || line[0] == '#') continue;
    const std::size_t eq = line.find('=');
    const std::string key = line.substr(0, eq);
    // The split is at the first "=", so a value may hold "=". The key is neither trimmed nor
    // case-folded: "HOME =x" has the key "HOME " and is refused as unknown.
    const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    if (eq == std::string::npos || value.empty())
      return Status::failure(std::string(kSettingsFile) + " line " + std::to_string(n) + ": NAME=value expected");
    // A repeated single setting keeps its last value. AREA, OFS.FOLDER and OPERATOR.ROUTINES add
    // up across lines. An OS other than UNIX or NT, or a settle time that is not one to six
    // digits, falls through to "unknown setting"; six digits at most keeps stol in range.
    if (key == "HOME") out.home = path(value);
    else if (key == "PATH") out.binDir = path(value);
    else if (key == "VRKOBJECTLIST") out.libDir = path(value);
    else if (key == "INCLUDE") out.includeDir = path(value);
    else if (key == "USER") out.user = value;
    else if (key == "OS" && (value == "UNIX" || value == "NT")) out.os = value;
    else if (key == "AREA") out.areas.push_back(path(value));
    else if (key == "OFS.FOLDER") out.ofsFolders.push_back(path(value));
    else if (key == "OPERATOR.ROUTINES") appendWords(value, out.operatorRoutines);
    else if (key == "OFS.REQUEST.SETTLE.SECONDS" && value.size() <= 6 &&
             value.find_first_not_of("0123456789") == std::string::npos)
      out.requestSettleSeconds = std::stol(value);
    else
      return Status::failure(std::string(kSettingsFile) + " line " + std::to_string(n) + ": unknown setting " + line);
  }
  return Status::success();
}

Status enterAccount(const std::string& accountDir) {
  AccountSettings st;
  if (Status s = readSettings(accountDir, st); !s) return s;
  // The directory changes before any variable is set, so a failure here leaves the environment
  // untouched.
  if (chdir(st.accountDir.c_str()) != 0) return Status::failure("cannot change into " + st.accountDir);
  mv::pinAccountDirToWorkingFolder(st.accountDir);
  // HOME is replaced outright, the search lists only gain the account's folders in front, and the
  // two VRKDEV variables below pass overwrite 0, so a value already set wins.
  setenv("HOME", st.home.c_str(), 1);
  prependToList("PATH", st.binDir);
  prependToList("VRKOBJECTLIST", st.libDir);
  // Where CATALOG puts libraries and programs unless a run says otherwise:
  // the root's own folders, which every process of the root searches.
  setenv("VRKDEV_LIB", st.libDir.c_str(), 0);
  setenv("VRKDEV_BIN", st.binDir.c_str(), 0);
  setDefaultUser(st.user);
  setenv(kOsKindVariable, st.os.c_str(), 1);
  return Status::success();
}

}  // namespace host
