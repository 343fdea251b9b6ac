// The files the host needs to sign on and run: the users and their sign-on
// names, the account's private area (".nuv": password hashes, locks, grants),
// the VOC, PGM.FILE, FILE.CONTROL, STANDARD.SELECTION, the company files
// (COMPANY, COMPANY.CHECK, DATES), the system parameters (SPF) and the
// account's settings (NUV.SETTINGS); for the applications among them their
// "$NAU" and "$HIS" files too. A routine that reads or empties a file a
// user names (a log file, a clearing job) keeps away from these: emptied,
// nobody signs on and nothing can repair the account; read, they give away
// who may do what.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Whether a file name, as a user gives it, names one of them: a logical or
// physical name ("F.USER", "F.USER$NAU"), the bare application ("USER"),
// "VOC" or "NUV.SETTINGS".
bool isHostFileName(std::string_view name);

// Whether the file or folder at `path` (relative to the account, links
// resolved) is one of them, holds one (the account folder and the folders
// above it) or lies inside one (the private area).
bool touchesHostFiles(const std::string& path);

// Both: the name itself, then the place the runtime opens it at (through
// the VOC, or as a path).
bool leadsToHostFile(std::string_view name);

// A place a file of the account holds, after links (host/paths.h): the
// data and dictionary of every file the VOC names, the account's own files
// and its private area, each under the name that holds it.
struct HeldPlace {
  std::string name;
  std::string place;
};
std::vector<HeldPlace> accountFilePlaces();

// The name of the first of them, other than the names in `own`, whose place
// the resolved place is, holds or lies inside; "" when none does.
std::string holderOf(const std::string& place, const std::vector<HeldPlace>& held,
                     std::initializer_list<std::string_view> own = {});

// The narrower set a reader that may look at the host's other files (a
// check file of replies reads VOC and F.COMPANY) still keeps away from: the
// users and their sign-on names ($NAU and $HIS too) and the private area.
// By name, and by the place the name opens at, as leadsToHostFile.
bool leadsToSignOnFile(std::string_view name);

}  // namespace host
