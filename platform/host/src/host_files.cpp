/*
 * Decides whether a file name or a path reaches files the host keeps for itself: the account
 * files, the private area, and the host applications' files in their live, $NAU and $HIS forms.
 * Names are matched against fixed lists. Paths are resolved and compared with inside in both
 * directions, so a folder holding such a file, or a place within one, counts as well.
 * accountFilePlaces lists the places held by the account files and by VOC entries, so that
 * holderOf can name which of them covers a given place.
 */
#include "host/host_files.h"

#include <algorithm>
#include <array>
#include <vector>

#include "host/account.h"
#include "host/company.h"
#include "host/paths.h"
#include "mv/files.h"

namespace host {
namespace {

// Each application here is looked up as F.<application> joined with each suffix of kSuffixes.
constexpr std::array<std::string_view, 9> kHostApplications = {
    "USER", "USER.SIGN.ON.NAME", "PGM.FILE", "FILE.CONTROL", "STANDARD.SELECTION",
    "COMPANY", "COMPANY.CHECK", "DATES", "SPF"};
// The empty suffix is the live file itself.
constexpr std::array<std::string_view, 3> kSuffixes = {"", "$NAU", "$HIS"};
// Kept in the account under their own names.
constexpr std::array<std::string_view, 2> kAccountFiles = {"VOC", kSettingsFile};
constexpr char kPrivateArea[] = ".nuv";
// Who may sign on, and under which names.
constexpr std::array<std::string_view, 2> kSignOnApplications = {"USER", "USER.SIGN.ON.NAME"};

template <std::size_t N>
bool among(std::string_view name, const std::array<std::string_view, N>& applications) {
  for (std::string_view a : applications)
    if (name == a) return true;
  return false;
}

bool hostApplication(std::string_view name) { return among(name, kHostApplications); }

// The private area, the account files when asked for, and the files of the
// applications given.
template <std::size_t N>
std::vector<std::string> placesOf(const std::array<std::string_view, N>& applications, bool accountFiles) {
  // An application file that mv::locateFile cannot find adds no place, and a dictionary path is
  // added only when the location has one.
  std::vector<std::string> places;
  if (accountFiles)
    for (std::string_view a : kAccountFiles) places.push_back(resolvedPath(std::string(a)));
  places.push_back(resolvedPath(kPrivateArea));
  for (std::string_view a : applications)
    for (std::string_view suffix : kSuffixes) {
      mv::FileLocation at;
      if (!mv::locateFile(physicalName("F." + std::string(a) + std::string(suffix)), at)) continue;
      places.push_back(resolvedPath(at.dataPath));
      if (!at.dictPath.empty()) places.push_back(resolvedPath(at.dictPath));
    }
  return places;
}

// The place itself, a folder that holds it, or a place inside it.
bool touchesAny(const std::string& path, const std::vector<std::string>& places) {
  // An empty path never counts as touching anything.
  if (path.empty()) return false;
  const std::string p = resolvedPath(path);
  for (const std::string& place : places)
    if (inside(place, p) || inside(p, place)) return true;
  return false;
}

}  // namespace

// True for VOC or the settings file by exact name, for a host application's own name, or when
// applicationOf(name) is a host application.
bool isHostFileName(std::string_view name) {
  for (std::string_view f : kAccountFiles)
    if (name == f) return true;
  return hostApplication(name) || hostApplication(applicationOf(name));
}

// The account files and the private area come first. If VOC cannot be opened or its ids cannot be
// selected, those are all that is returned.
std::vector<HeldPlace> accountFilePlaces() {
  std::vector<HeldPlace> held;
  for (std::string_view a : kAccountFiles) held.push_back({std::string(a), resolvedPath(std::string(a))});
  held.push_back({kPrivateArea, resolvedPath(kPrivateArea)});
  mv::File voc;
  std::vector<std::string> ids;
  if (mv::openFile("VOC", voc) && voc.selectIds(ids))
    for (const std::string& id : ids) {
      mv::FileLocation at;
      // Only VOC ids whose location comes from VOC are held here.
      if (!mv::locateFile(id, at) || !at.fromVoc) continue;
      held.push_back({id, resolvedPath(at.dataPath)});
      if (!at.dictPath.empty()) held.push_back({id, resolvedPath(at.dictPath)});
    }
  return held;
}

// Returns the name of the first held entry whose place contains, or lies inside, the given place,
// skipping names listed in own; returns "" when none matches. Because the account files are listed
// first, they win over VOC entries that cover the same place.
std::string holderOf(const std::string& place, const std::vector<HeldPlace>& held,
                     std::initializer_list<std::string_view> own) {
  for (const HeldPlace& h : held) {
    if (std::find(own.begin(), own.end(), h.name) != own.end()) continue;
    if (inside(h.place, place) || inside(place, h.place)) return h.name;
  }
  return "";
}

// The places are rebuilt on every call, so files located afresh are always taken into account.
bool touchesHostFiles(const std::string& path) { return touchesAny(path, placesOf(kHostApplications, true)); }

// Matching the name alone is not enough: a name that locates onto a host file's place also counts.
bool leadsToHostFile(std::string_view name) {
  if (isHostFileName(name)) return true;
  mv::FileLocation at;
  return mv::locateFile(name, at) && touchesHostFiles(at.dataPath);
}

// Only the sign-on applications are checked here. The account files are left out (false), but the
// private area is still included by placesOf.
bool leadsToSignOnFile(std::string_view name) {
  if (among(name, kSignOnApplications) || among(applicationOf(name), kSignOnApplications)) return true;
  mv::FileLocation at;
  return mv::locateFile(name, at) && touchesAny(at.dataPath, placesOf(kSignOnApplications, false));
}

}  // namespace host
