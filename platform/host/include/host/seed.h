// Seed files and installation roots.
//
// Seed files are the readable source of an account's host files, kept in
// the repository: seed/host/ for the host, seed/<area>/ for each toolkit
// area. One file per host file, named "<FILE NAME>.seed":
//
//     # comment lines and blank lines are ignored
//     @FILE	F.EB.ERROR	HASHED        first line: file name and kind
//     @ID	EB-INPUT.MISSING              starts a record
//     1	INPUT MISSING                 field number, a TAB, the value
//
// Fields not listed are empty. In ids and values ^ ] \ stand for the field,
// value and sub-value marks, and a doubled ^^ ]] \\ is the character itself.
// Kinds are HASHED and DIR (files in the account) and AREA (a folder beside
// the account, ROOT/<name>, whose records are the folders made inside it and
// hold no fields; an area two seed folders declare is made once). A DIR or
// AREA seed file may hold no record at all: the file or folder is made
// empty. "@FILE	DICT F.COMPANY	HASHED" (in "DICT F.COMPANY.seed") holds
// dictionary items of F.COMPANY. "VOC.seed" adds records to the account's
// VOC (F-pointers to areas, for one).
//
// An installation root (createRoot) holds:
//   ROOT/acct                      the account: VOC, the host files, the
//                                  runtime's directory files (&SAVEDLISTS&,
//                                  &HOLD&, &COMO&), NUV.SETTINGS
//   ROOT/bin (nuv, kesh), ROOT/lib the programs of RootOptions, and in
//   ROOT/lib/toolkit               the libraries they load: copies that
//                                  stand alone
//   ROOT/<area>                    each AREA the seeds declare
//   ROOT/include                   the public headers site routines are
//                                  compiled against (RootOptions)
//   ROOT/share/nuvantis/seed       the seed folder the root was made from,
//                                  where asked (RootOptions::keepSeed), so
//                                  the root's own nuv init makes new roots
// A seed folder may also keep plain files for the folders beside the
// account in seed/<folder>/root/: they are copied into ROOT as they stand
// (seed/save/root/interfaces/bcon/doc/bcon.xsl becomes
// ROOT/interfaces/bcon/doc/bcon.xsl).
// Host files are hashed files under their physical names with VOC
// F-pointers; each application's files (live, suffixes, every company's) share
// one dictionary, "D_F.<application>". The files of an application come from
// its FILE.CONTROL record (field 3 suffixes, field 6 classification); a seed
// file may name further files. Every application PGM.FILE lists (program
// types H, U, L, T, W, D) must have its main routine, called by the
// application's name, when the root is made.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/status.h"
#include "host/users.h"
#include "mv/var.h"

namespace host {

struct SeedRecord {
  std::string id;
  mv::Var record;
  int line = 0;  // where the record starts, for error texts
};

struct SeedFile {
  enum class Kind { Hashed, Directory, Area };
  std::string name;         // the file's name; for a dictionary, the data file's
  bool dictionary = false;  // "@FILE	DICT name"
  Kind kind = Kind::Hashed;
  std::vector<SeedRecord> records;
  std::string source;       // the seed file it came from
};

// The mark notation of seed files (and of the command line).
std::string decodeMarks(std::string_view text);
std::string encodeMarks(std::string_view bytes);

// Parses one seed file's text; `source` names it in error texts.
Status parseSeed(std::string_view text, const std::string& source, SeedFile& out);
// Reads every "*.seed" of seedDir/host, then of the other folders of
// seedDir in name order: every one, or those `areas` names.
Status loadSeeds(const std::string& seedDir, std::vector<SeedFile>& out,
                 const std::vector<std::string>& areas = {});

// Where an installed prefix, and a root that keeps one, hold the seed folder.
inline constexpr char kKeptSeedDir[] = "share/nuvantis/seed";

struct RootOptions {
  std::string seedDir;   // the repository's seed folder
  // The seed folders besides seedDir/host to seed from; empty for every one.
  // A program that lacks an area's routines seeds without that area.
  std::vector<std::string> areas;
  std::string password;  // given to every seeded user
  HashCost cost = HashCost::Interactive;
  // The tool, put in as ROOT/bin/nuv with ROOT/bin/kesh naming it ("" = this
  // executable).
  std::string program;
  // Programs put in by their file names into ROOT/bin (executables) and
  // ROOT/lib (program libraries, found by `kesh NAME`), and the shared
  // libraries they all load, into ROOT/lib/toolkit: each finds them through
  // a RUNPATH relative to itself, so the root needs no other folder.
  std::vector<std::string> binPrograms, libPrograms, sharedLibraries;
  // Hard-links those files instead of copying them where the file system
  // allows (a linker replaces a file it rebuilds, so the root keeps its own).
  bool hardLink = false;
  // Header folders copied into ROOT/include: {folder, name under include},
  // the "*.h" files of each, so site routines compile against the root's
  // own copy of the toolkit's public headers.
  std::vector<std::pair<std::string, std::string>> headerDirs;
  // Copies seedDir into ROOT/share/nuvantis/seed as it stands.
  bool keepSeed = false;
};
// Makes a new installation root. Refuses a root that exists and is not an
// empty directory; on failure removes what it made.
Status createRoot(const std::string& root, const RootOptions& options);

// The account directory of a root.
std::string accountOf(const std::string& root);

}  // namespace host
