#include "host/host_files.h"

#include <limits.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <vector>

#include "host/account.h"
#include "host/company.h"
#include "mv/files.h"

namespace host {
namespace {

constexpr std::array<std::string_view, 9> kHostApplications = {
    "USER", "USER.SIGN.ON.NAME", "PGM.FILE", "FILE.CONTROL", "STANDARD.SELECTION",
    "COMPANY", "COMPANY.CHECK", "DATES", "SPF"};
constexpr std::array<std::string_view, 3> kSuffixes = {"", "$NAU", "$HIS"};
// Kept in the account under their own names.
constexpr std::array<std::string_view, 2> kAccountFiles = {"VOC", kSettingsFile};
constexpr char kPrivateArea[] = ".nuv";

bool hostApplication(std::string_view name) {
  for (std::string_view a : kHostApplications)
    if (name == a) return true;
  return false;
}

// The path with its links resolved; where it does not exist, the path made
// absolute and plain.
std::string resolvedPath(const std::string& path) {
  const std::string abs = mv::accountPath(path);
  char buf[PATH_MAX];
  if (::realpath(abs.c_str(), buf)) return buf;
  return std::filesystem::path(abs).lexically_normal().string();
}

std::vector<std::string> hostFilePlaces() {
  std::vector<std::string> places;
  for (std::string_view a : kAccountFiles) places.push_back(resolvedPath(std::string(a)));
  places.push_back(resolvedPath(kPrivateArea));
  for (std::string_view a : kHostApplications)
    for (std::string_view suffix : kSuffixes) {
      mv::FileLocation at;
      if (!mv::locateFile(physicalName("F." + std::string(a) + std::string(suffix)), at)) continue;
      places.push_back(resolvedPath(at.dataPath));
      if (!at.dictPath.empty()) places.push_back(resolvedPath(at.dictPath));
    }
  return places;
}

bool within(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

}  // namespace

bool isHostFileName(std::string_view name) {
  for (std::string_view f : kAccountFiles)
    if (name == f) return true;
  return hostApplication(name) || hostApplication(applicationOf(name));
}

bool touchesHostFiles(const std::string& path) {
  if (path.empty()) return false;
  const std::string p = resolvedPath(path);
  for (const std::string& place : hostFilePlaces())
    if (p == place || within(place, p) || within(p, place)) return true;
  return false;
}

bool leadsToHostFile(std::string_view name) {
  if (isHostFileName(name)) return true;
  mv::FileLocation at;
  return mv::locateFile(name, at) && touchesHostFiles(at.dataPath);
}

}  // namespace host
