// REL.FILES.TO.CREATE: every directory file the package lists in field 70
// exists afterwards and can be opened by name. Missing levels are made one at
// a time; a file without a VOC pointer under its id gets one. Existing files
// and pointers are never changed: a pointer that leads elsewhere is only
// reported. A path refused, a folder not made and a pointer not written are
// each left undone, named in PROCESS.ERR, and the activity is a refusal.
//
// A path that leads outside the installation (host/os.h) is logged and left
// alone, and so is one whose place (links followed) a file of the account
// already holds, is, holds or lies in (any VOC entry's file, live or stage,
// the account's own files and private area), or that is the account folder,
// one above it, or lies in the installation's own folders (bin, lib,
// include, share): a pointer there would open an existing file, or the
// installation's code, under a new name that no check of that file knows. A refused path does not stop the later ones: the folder service acts only
// while ETEXT is empty, so each path starts with it empty.
#include <string>

#include "buildcontrol/package/package.h"
#include "buildcontrol/release/release.h"
#include "host/host_files.h"
#include "host/package_areas.h"
#include "host/paths.h"
#include "mv/calls.h"

namespace nuv::release {
namespace {
namespace pkgfield = nuv::package::pkgfield;

struct NewFile {
  mv::Var path;
  mv::Var vocId;
  bool vocExists = false;
};

mv::Var separator() {
  static mv::CallCell cell;
  mv::Var os("");
  mv::call(cell, "EB.GET.OS", {&os});
  return mv::Var(os.str() == "NT" ? "\\" : "/");
}

// The pointer's id: the one listed beside the path, else the path's last
// part, else the whole path. A path ending in its separator names its file
// by the part before.
mv::Var vocIdFor(const mv::Var& listed, const mv::Var& path, const mv::Var& slash) {
  if (!listed.empty()) return listed;
  const long separators = path.count(slash.str());
  if (!separators) return path;
  for (long k = separators + 1; k >= 1; --k)
    if (const mv::Var part = path.field(slash.str(), k); !part.empty()) return part;
  return mv::Var("");
}

// What holds the path's place already: the name of a file of the account,
// or the installation's folder; "" when nothing does.
// The pointer's own id holds nothing: a pointer already there for the path
// is reported as before.
std::string placeTaken(const mv::Var& path, const mv::Var& vocId) {
  const std::string place = host::resolvedPath(path.str());
  const std::string account = host::resolvedPath(mv::accountDir(), host::MissingPath::Nowhere);
  if (place.empty() || account.empty()) return "NO PLACE";
  if (host::inside(account, place)) return "THE ACCOUNT";
  const std::string root = account.substr(0, account.rfind('/'));
  for (const char* folder : {"bin", "lib", "include", "share"})
    if (host::inside(place, root + "/" + folder)) return std::string("THE INSTALLATION'S ") + folder;
  return host::holderOf(place, host::accountFilePlaces(), {vocId.str()});
}

bool opens(const mv::Var& path) {
  mv::File f;
  return mv::openFile(path.str(), f).ok();
}

void CREATE_LEVEL(Release& r, StageOutcome& out) {
  static mv::CallCell cell;
  mv::Var length("100"), action = mv::cat(mv::FM, mv::FM, "CREATE.AS.IS");
  mv::call(cell, "IN2WQ.FILEPATH", {&length, &action});
  if (r.H.ETEXT.empty()) return;
  r.log(mv::cat(mv::Var("*** "), r.H.ETEXT, " ***"));
  out.leave(r.H.COMI.str() + " - NOT CREATED: " + r.H.ETEXT.str());
}

void CHECK_VOC(Release& r, NewFile& file) {
  file.vocExists = false;
  mv::Var pointer;
  if (file.vocId.empty() || !r.voc.read(file.vocId, pointer)) return;
  file.vocExists = true;
  if (pointer.extract(2).str() == file.path.str())
    r.log(mv::cat(mv::Var("VOC "), file.vocId, " - EXISTS FOR ", file.path));
  else
    r.log(mv::cat(mv::Var("*** VOC "), file.vocId, " - DOES NOT POINT TO ", file.path, " ***"));
}

void CREATE_VOC(Release& r, const NewFile& file, StageOutcome& out) {
  mv::Var pointer = mv::cat(mv::Var("F - Created by BUILD.CONTROL/"), r.H.ID_NEW, mv::FM, file.path, mv::FM, "BP]D");
  const mv::Result written =
      file.vocId.empty() ? mv::Result::error("NO VOC ID") : r.voc.write(file.vocId, pointer);
  if (!written) {
    r.log(mv::cat(mv::Var("*** UNABLE TO CREATE VOC "), file.vocId, " FOR ", file.path));
    out.leave("VOC " + file.vocId.str() + " FOR " + file.path.str() + " - NOT WRITTEN: " + written.text);
    return;
  }
  r.log(mv::cat(mv::Var("VOC "), file.vocId, " FOR ", file.path, " - CREATED"));
}

void CREATE_FILE(Release& r, const mv::Var& path, const mv::Var& listedVocId, StageOutcome& out) {
  host::Commons& H = r.H;
  const mv::Var slash = separator();
  const long separators = path.count(slash.str());
  NewFile file{path, vocIdFor(listedVocId, path, slash)};
  H.ETEXT = mv::Var("");
  // The field check refuses such a path; a package record that reached the
  // release some other way still gets no folder and no VOC pointer that
  // lead out, not even to a folder that is there already.
  if (!nuv::package::outsideRefusal(path).empty()) {
    r.log(mv::cat(mv::Var("*** "), path, " - OUTSIDE THE INSTALLATION, NOT CREATED ***"));
    out.leave(path.str() + " - OUTSIDE THE INSTALLATION, NOT CREATED");
    return;
  }
  // A pointer into a package area would let every name of the account
  // reach what a local account may write there, and a file made in one
  // would be taken for a package or unit: such a path is refused.
  if (const std::string area = host::packageAreaTouchedBy(path.str()); !area.empty()) {
    r.log(mv::cat(mv::Var("*** "), path, " - IS, HOLDS OR LIES IN ", mv::Var(area), ", NOT CREATED ***"));
    out.leave("FILES.TO.CREATE " + path.str() + " - IS, HOLDS OR LIES IN " + area,
              "FILES.TO.CREATE NOT COMPLETED (SEE PROCESS.ERR)");
    return;
  }
  if (const std::string holder = placeTaken(path, file.vocId); !holder.empty()) {
    r.log(mv::cat(mv::Var("*** "), path, " - HELD BY ", mv::Var(holder), ", NOT CREATED ***"));
    out.leave(path.str() + " - HELD BY " + holder + ", NOT CREATED");
    return;
  }
  if (opens(path)) {
    r.log(mv::cat(path, " - FILE EXISTS"));
    CHECK_VOC(r, file);
    if (!file.vocExists) {
      r.log(mv::cat(mv::Var("*** VOC "), file.vocId, " - MISSING FOR ", path, " ***"));
      CREATE_VOC(r, file, out);
    }
    return;
  }
  if (separators) {
    // The first part alone (".." or the root) is never made.
    for (long k = 1; k <= separators; ++k) {
      H.COMI = path.field(slash.str(), 1, k + 1);
      if (opens(H.COMI)) continue;
      CREATE_LEVEL(r, out);
      if (!H.ETEXT.empty()) break;
    }
  } else {
    H.COMI = path;
    CREATE_LEVEL(r, out);
  }
  H.COMI = path;
  if (!H.ETEXT.empty()) return;
  r.log(mv::cat(path, " - FILE CREATED"));
  CHECK_VOC(r, file);
  if (!file.vocExists) CREATE_VOC(r, file, out);
}

StageOutcome REL_FILES_TO_CREATE(Release& r) {
  host::Commons& H = r.H;
  r.log(GET_TIME_NOW(r));
  const mv::Var paths = H.R_NEW(pkgfield::kFilesToCreate);
  const mv::Var vocIds = H.R_NEW(pkgfield::kFileVocId);
  if (paths.empty()) r.log(mv::Var("NO NEW FILES TO BE CREATED"));
  SAVE_COMMON(r);
  StageOutcome out;
  const long n = paths.empty() ? 0 : paths.dcount(std::string(1, mv::kValueMark));
  for (long i = 1; i <= n; ++i) CREATE_FILE(r, paths.extract(1, i), vocIds.extract(1, i), out);
  RESTORE_COMMON(r);
  return out;
}

}  // namespace

NUV_RELEASE_ACTIVITY("REL.FILES.TO.CREATE", REL_FILES_TO_CREATE);

}  // namespace nuv::release
