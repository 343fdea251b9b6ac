// Operating-system services of the host: SYSTEM.CALL("MKDIR" | "REMOVE_R",
// "", path, result, code), EB.GET.OS(os), CHECK.ROUTINE.EXIST(name, exists,
// info) and the function CHARX(code).
//
// SYSTEM.CALL works with filesystem calls only; no verb ever reaches a shell.
// Its result text is "RC" + the three-digit errno + " " + a text ("RC000 OK"
// on success): callers cut characters 3-5 as the failure detail. The code is
// the errno as a number, 0 on success.
#pragma once

#include <string>

namespace host {

struct OsResult {
  int code = 0;      // 0 or the errno of the failure
  std::string text;  // "RC000 OK", "RC002 No such file or directory", ...
  bool ok() const { return code == 0; }
};

// Relative paths are taken from the account directory, as every path the
// toolkit passes ("../F.BCON.DATA/SAVE/PKG1") is.
//
// Both verbs act only inside the installation (see insideInstallation());
// anything else is refused (EPERM, "... REFUSED: path IS OUTSIDE THE
// INSTALLATION") with nothing touched.
//
// Creates one directory level; a missing parent is an error (no parents are
// made), so is an existing directory.
OsResult makeDirectory(const std::string& path);

// Whether the directory service may act on a path: the path, links
// resolved (its own last component too, where it exists), must lie in the
// installation root (the folder holding the account) or in an area the
// account's settings list (AREA=). A path not there yet is judged by its
// deepest folder that is, resolved, and the plain names below it. A link
// inside that leads out is outside.
bool insideInstallation(const std::string& path);

// The same for a file name as a user types it: the name taken as a path
// from the account, and the place the runtime opens it at (through a VOC
// pointer, or as a path), must both be inside. A VOC pointer that leads out
// is outside whatever its name looks like.
bool leadsInsideInstallation(const std::string& name);

// Removes a directory with everything in it (or a single file or link).
// Symbolic links inside the tree are removed as links, never followed.
// Refused, with nothing removed: an empty path, a path whose last component is
// "." or "..", and a path that is, or resolves to, the filesystem root, the
// account directory (the process's current directory) or one of its
// ancestors.
OsResult removeTree(const std::string& path);

// The operating-system kind EB.GET.OS reports: "NT" when the environment
// variable below says "NT", else "UNIX". An account sets it in its settings;
// a test sets it with PUTENV.
inline constexpr const char* kOsKindVariable = "NUV_HOST_OS";
std::string osKind();

}  // namespace host
