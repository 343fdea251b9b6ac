// Names and paths a package carries become folder names, parts of paths the
// engines remove and items of commands they run, so they are held to plain
// forms at input (see package.h).
#include <map>
#include <string>

#include "buildcontrol/package/package.h"
#include "host/os.h"

namespace nuv::package {
namespace {

// How a refused character is named in the message: itself when printable,
// else its code.
std::string shown(unsigned char c) {
  // Graphic ASCII characters, 33 to 126, are named as themselves. The space fails this test and
  // becomes BLANK. Every other byte, including control codes, 127 and anything above 127, is shown
  // by its code, so a tab reads CHAR(9).
  if (c > 32 && c < 127) return std::string(1, static_cast<char>(c));
  if (c == ' ') return "BLANK";
  return "CHAR(" + std::to_string(c) + ")";
}

// Only ASCII letters, digits, dot, underscore and hyphen are tested, by explicit ranges. A slash,
// a blank or any byte above 127 is refused, so a name stays a single folder name.
bool nameCharacter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Blanks are allowed in a path. Control codes, 127, bytes 250 to 255 and both quote characters are
// refused.
bool pathCharacter(unsigned char c) { return c >= 32 && c != 127 && c < 250 && c != '"' && c != '\''; }

mv::Var refusal(const char* key, std::string_view what, unsigned char c) {
  return mv::cat(mv::Var(key), mv::FM, mv::Var(std::string(what)), mv::VM, mv::Var(shown(c)));
}

}  // namespace

// The first refused character in string order is the one reported, and an empty value passes. Dot
// and double dot consist only of allowed characters, so they are caught after the loop. An empty
// result means accepted.
mv::Var nameRefusal(const mv::Var& value, std::string_view what) {
  const std::string& s = value.str();
  for (unsigned char c : s)
    if (!nameCharacter(c)) return refusal("EB-BCON.NAME.CHARACTER", what, c);
  if (s == "." || s == "..") return mv::cat(mv::Var("EB-BCON.NAME.DOTS"), mv::FM, mv::Var(std::string(what)));
  return mv::Var("");
}

mv::Var pathRefusal(const mv::Var& value, std::string_view what) {
  for (unsigned char c : value.str())
    if (!pathCharacter(c)) return refusal("EB-BCON.PATH.CHARACTER", what, c);
  return mv::Var("");
}

// An empty path passes. Any other path is judged by host::leadsInsideInstallation, and the refusal
// carries the path itself.
mv::Var outsideRefusal(const mv::Var& path) {
  if (path.empty() || host::leadsInsideInstallation(path.str())) return mv::Var("");
  return mv::cat(mv::Var("EB-NUV.PATH.OUTSIDE.INSTALLATION"), mv::FM, path);
}

}  // namespace nuv::package

namespace nuv::package {

// Each row pairs an action and a field with the area the path must lie in. On no match, area is
// left untouched and false is returned, so HOLD, OPEN, CLOSE, DL.AUTH and unlisted fields get no
// area check. Example: RELEASE with the DL.RESTORE path gives DlRestore.
bool actionUsesArea(const std::string& action, long field, host::PackageArea& area) {
  const struct {
    const char* action;
    long field;
    host::PackageArea area;
  } uses[] = {{"SAVE", pkgfield::kSavePath, host::PackageArea::BconSave},
              {"SAVE", pkgfield::kDlSavePath, host::PackageArea::DlSave},
              {"RELEASE", pkgfield::kReleasePath, host::PackageArea::BconRelease},
              {"RELEASE", pkgfield::kDlRestorePath, host::PackageArea::DlRestore},
              {"DL.RESTORE", pkgfield::kDlRestorePath, host::PackageArea::DlRestore},
              {"PGM.RELEASE", pkgfield::kReleasePath, host::PackageArea::BconRelease},
              {"PGM.RELEASE", pkgfield::kDlRestorePath, host::PackageArea::DlRestore}};
  for (const auto& u : uses)
    if (action == u.action && field == u.field) {
      area = u.area;
      return true;
    }
  return false;
}

bool unitAreaOf(const std::string& action, host::PackageArea& area) {
  if (action == "SAVE") {
    area = host::PackageArea::DlSave;
    return true;
  }
  if (action == "RELEASE" || action == "DL.RESTORE" || action == "PGM.RELEASE") {
    area = host::PackageArea::DlRestore;
    return true;
  }
  return false;
}

std::string packagePathRefusal(const std::string& action, long field, const mv::Var& path) {
  static const std::map<long, const char*> names = {{pkgfield::kSavePath, "SAVE.PATH"},
                                                    {pkgfield::kReleasePath, "RELEASE.PATH"},
                                                    {pkgfield::kDlSavePath, "DL.SAVE.PATH"},
                                                    {pkgfield::kDlRestorePath, "DL.RESTORE.PATH"}};
  // names.at cannot throw: actionUsesArea succeeds only for the four fields the map holds, and
  // area is read only once that call has set it.
  host::PackageArea area;
  if (!actionUsesArea(action, field, area)) return "";
  return host::packagePathRefusal(area, path.str(), names.at(field));
}

}  // namespace nuv::package
