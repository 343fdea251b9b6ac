// The package areas: the four folders in which the build control's engines
// read and write packages, and the one function that places a package's
// folder in them.
//
// The areas are the installation's decision, not a package's: the four
// paths of the BUILD.CONTROL.PARAMETER record of the company whose areas
// are in force (the current company, or the one a PackageAreasOfCompany
// names while it lives), each as it stands, a path left empty - or all four
// when the company has no parameter record - being its seeded folder:
//
//   BCON.SAVE.PATH     ../F.BCON.DATA/SAVE         package folders a save makes
//   BCON.RELEASE.PATH  ../F.BCON.DATA/RELEASE      package folders a release reads
//   DL.SAVE.PATH       ../F.DL.DATA                packs a data-library save makes
//   DL.RESTORE.PATH    ../F.DL.DATA/DL.RESTORE     packs a release refreshes and restores
//
// An area must lead (links followed, host/paths.h) into the installation
// root or an AREA= of the account's settings; no file of the account
// (host/host_files.h accountFilePlaces, the data library's own pointers
// F.DL.DATA and F.DL.FROM.DATA apart) may be, hold or lie in it; it is none
// of the installation's bin, lib, include, share or interfaces folders and
// lies in none; and no area is, holds or lies in an area of another kind,
// except that a restore area may lie in a data-library save area (as
// seeded). That holds across companies as within one: every company's
// areas as they take effect (each company of F.COMPANY or with a live
// parameter record; one without a record has the seeded ones) are judged
// with every other's, where areas of one kind may be the very same folder
// (the seeded areas are shared) but never one inside another. No folder an
// area's path names before its last part, as written or as it resolves, is
// or lies in another area (a restore area's path through a data-library
// save area apart) or a file of the account, wherever the path leads. A
// write, an emptying or a removal by an engine lands only on `<area>/<name>`
// or one of its work names, through packageFolderPlace, in the folder the
// judgement opened (AreaFolder), and never on any company's area.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/status.h"
#include "mv/io.h"
#include "mv/var.h"

namespace host {

enum class PackageArea { BconSave = 0, BconRelease = 1, DlSave = 2, DlRestore = 3 };
inline constexpr std::size_t kPackageAreas = 4;

// The parameter field that names the area, and its position in the record.
const char* packageAreaField(PackageArea area);
long packageAreaPosition(PackageArea area);
// The folder the area is when the parameter leaves it empty.
const char* seededPackageArea(PackageArea area);

struct PackageAreas {
  std::array<std::string, kPackageAreas> path;  // as the parameter gives it, or seeded
  const std::string& of(PackageArea area) const { return path[static_cast<std::size_t>(area)]; }
  bool operator==(const PackageAreas&) const = default;
};

// The areas a parameter record names ("" for no record: every area seeded).
PackageAreas packageAreasOf(const mv::Var& parameter);

// The areas in force, read from the parameter now. A parameter record that
// is there but cannot be read fails: no area is then in force.
Status packageAreasInForce(PackageAreas& areas);

// While it lives, the areas in force are those of `company`, whatever
// company the process loads meanwhile (a save reads its records from
// another company; the package's areas stay those it is verified in).
class PackageAreasOfCompany {
 public:
  explicit PackageAreasOfCompany(std::string company);
  ~PackageAreasOfCompany();
  PackageAreasOfCompany(const PackageAreasOfCompany&) = delete;
  PackageAreasOfCompany& operator=(const PackageAreasOfCompany&) = delete;

 private:
  std::string before_;
};

// The refusal of one of `company`'s areas, "" when it may be that area:
// judged alone, and against every other company's areas as they take
// effect. "<field> - <path> <reason>", the reasons of another company's
// "IS THE <other field> OF <company>", "LIES IN ...", "HOLDS ..." or "RUNS
// THROUGH ..." (a file of the account, or another company's area).
std::string packageAreaRefusal(const std::string& company, PackageArea area, const std::string& path);
// `company`'s four as they would take effect (a record being input or
// authorised; the seeded ones for a reversal), judged alone, against each
// other ("... IS ALSO THE <other field>", "... HOLDS THE <other field>",
// "... LIES IN THE <other field>", "... RUNS THROUGH THE <other field>")
// and against every other company's areas as they take effect: "" or the
// first refusal.
std::string packageAreasRefusal(const std::string& company, const PackageAreas& areas);

// The areas in force, judged with every company's. The judgement is made
// once and handed on to every later call (packageFolderPlace,
// packagePathRefusal, packageFolderNameRefusal) while no company's areas
// differ from those it judged; judgePackageAreasAfresh makes the next call
// judge anew, as a run that writes does before its first write. Fails with
// the refusal when the areas in force break the rules, alone or with
// another company's (which refuses that company's runs as well, until one
// record is mended), or when the records cannot be read.
Status packageAreasJudgedInForce(PackageAreas& areas);
void judgePackageAreasAfresh();
// How many times this process gathered what the areas must keep clear of
// (a walk of every file of the account), one per judgement.
std::uint64_t packageAreaWalks();

// Whether a package's path (`field`, as it names its area) leads to the
// area in force of its kind: "" when it does, else "<field> - <path> IS NOT
// THE <parameter field> AREA <area>" (or the refusal of the areas in force).
std::string packagePathRefusal(PackageArea area, const std::string& path, const std::string& field);

// The work names a package folder may have beside it.
inline constexpr char kWorkSaving[] = "~SAVING";
inline constexpr char kWorkAside[] = "~OLD";
inline constexpr char kWorkNew[] = "~NEW";
// "~OLD.<pid>.<n>": an old folder let go.
std::string letGoWorkName(long pid, long n);

struct SiteAreas;
struct CompanyAreas;

// An area of the company in force as its judgement opened it: the folder
// judged is this descriptor's, whatever its path leads to since. Every
// removal, emptying, rename and folder make an engine does in the area
// goes through it (relative to fd(), or through at(), a path the OS
// resolves from the descriptor), never through the area's path again.
class AreaFolder {
 public:
  int fd() const { return fd_; }
  // The area's path as the caller named it: for messages only.
  const std::string& path() const { return path_; }
  PackageArea kind() const { return kind_; }
  // "/proc/self/fd/<fd>/<name>": for a routine that takes a path; valid
  // while this lives.
  std::string at(const std::string& name) const;

 private:
  friend Status judgedAreaFolder(const std::string& area, AreaFolder& folder);
  friend Status packageFolderIn(const AreaFolder& area, const std::string& name, const std::string& work);
  std::shared_ptr<const SiteAreas> site_;  // keeps the descriptor open
  const CompanyAreas* own_ = nullptr;
  int fd_ = -1;
  PackageArea kind_ = PackageArea::BconSave;
  std::string path_;
};

// The judged folder of the area in force that `area` names: the area of
// that path text, else the one whose folder `area` opens (device and
// inode). Refused: "<area> - IS NO PACKAGE AREA", the refusal of the areas
// in force, or "<area> - CANNOT BE READ: <why>" for an area that was not
// there when judged.
Status judgedAreaFolder(const std::string& area, AreaFolder& folder);
// packageFolderPlace's judgement of `name` + `work` in a judged area, with
// its refusals; the place is `area.path()/<name><work>`.
Status packageFolderIn(const AreaFolder& area, const std::string& name, const std::string& work = "");

// The place of the folder `name` (with the work name `work`: "", kWorkSaving,
// kWorkAside, kWorkNew or a letGoWorkName) in `area` (a path, as the caller
// names it): `area` + "/" + name + work. Refused, with nothing touched:
//   "<name> - NO PACKAGE FOLDER NAME: ..." a name that is not one plain name
//        (letters, digits, ".", "_", "-") or that begins with ".", or a work
//        name of another form;
//   "<area> - IS NO PACKAGE AREA"  an area that is not one of the four in
//        force (or the refusal of the areas in force, as judged with every
//        company's: packageAreasJudgedInForce);
//   "<place> - WOULD BE OR HOLD THE <field> AREA" of the company in force,
//        or "... AREA OF <company>" of another;
//   "<place> - IS NO PLAIN FOLDER" a place that exists as anything but a
//        folder, a link included (looked at below the judged folder,
//        never followed).
Status packageFolderPlace(const std::string& area, const std::string& name, std::string& place,
                          const std::string& work = "");
// The folder `<area>/<names[0]>/<names[1]>...` open in `folder`: the area
// as judged (judgedAreaFolder), each name below it opened from the folder
// before it, never through a link, so a link swapped in below the area, or
// in the area's path, after any look at it leads nowhere. Refused, named as `place`:
//   "<place> - IS NO PLAIN FOLDER"  a link, or anything but a folder;
//   "<place> - CANNOT BE READ: <why>"; with `absent`, whether that is so
//   because a name below the area is not there at all.
Status openAreaFolder(const std::string& area, const std::vector<std::string>& names, const std::string& place,
                      mv::io::Fd& folder, bool* absent = nullptr);

// The bytes of `item` of the folder open as `from` (named `fromPlace`),
// read without following a link: only a plain file of one name is read
// (a link, a folder, a FIFO or a hard link would hand over what it leads to
// or shares). An item not there at all is no failure: `found` is false and
// `bytes` empty, for the caller to judge. Refused, nothing read:
// "<fromPlace>/<item> - IS NO PLAIN FILE" or "<fromPlace>/<item> - CANNOT
// BE READ: <why>" (what stands there could not be opened or looked at).
Status readPlainItem(int from, const std::string& fromPlace, const std::string& item, std::string& bytes,
                     bool& found);
// The rule beneath it, for a caller that words its own refusals: what stood
// at `item` (`path` names it in the seam's failures); `failure` holds the
// OS's reason when it could not be read.
enum class PlainItem { Read, Missing, NoPlainFile, Unreadable };
PlainItem readPlainItemBytes(int from, const std::string& item, const std::string& path, std::string& bytes,
                             mv::Result& failure);

// Writes `source` (item name -> bytes, each already read and vouched for
// by the caller; `fromPlace` names where they came from) into
// `<area>/<name>` made afresh in the judged area, acting only through the
// folders' descriptors: whatever stands at `<area>/<name>` is removed (a link there
// is removed itself, never what it leads to) and the folder made again; a
// name that is there again after the removal (another process made it
// meanwhile) is refused, nothing of it touched. Each item must be one plain
// name and is written as a new file of the new folder; once the last is
// written, each item, then the folder and the area folder are synced, so
// they reach the disk with the folder's names and its own name in the
// area, and only what this refresh wrote is flushed. `made` tells
// whether the folder was made afresh (the old one then gone), `copied` how
// many items it holds. Refused with the first failure, named after the
// place it met. Nothing is read here, so what lands is only what the caller
// vouched for.
Status copyPlainFolderAfresh(const std::map<std::string, std::string>& source, const std::string& fromPlace,
                             const AreaFolder& area, const std::string& name, bool& made, long& copied);
// The same into the area `area` names, judged first.
Status copyPlainFolderAfresh(const std::map<std::string, std::string>& source, const std::string& fromPlace,
                             const std::string& area, const std::string& name, bool& made, long& copied);

// What package area of any company (each as it takes effect) `path` is,
// holds or lies in, links followed: "THE <field> AREA OF <company>", or ""
// when it touches none. Areas that cannot be judged answer "THE PACKAGE
// AREAS, WHICH CANNOT BE JUDGED: <why>", so a caller refuses the path.
std::string packageAreaTouchedBy(const std::string& path);

// The name alone: one plain name not beginning with ".".
Status packageNameCheck(const std::string& name);
// The same judgement before anything is there to look at: the name, and the
// place in the area in force of `kind`, without the lstat.
Status packageFolderNameRefusal(PackageArea kind, const std::string& name);

}  // namespace host
