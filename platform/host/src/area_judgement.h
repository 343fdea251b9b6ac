// What the package areas' judgement hands to the places in them: every
// company's areas as they take effect, each judged once with all the others
// (host/package_areas.h).
#pragma once

#include <sys/types.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/package_areas.h"
#include "host/status.h"
#include "mv/io.h"

namespace host {

// Where a folder is: its device and inode.
struct FolderId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FolderId&) const = default;
};

// An area's folder as the judgement opened it: the place judged is this
// descriptor's, whatever its path leads to later.
struct JudgedFolder {
  mv::io::Fd fd;  // invalid when the folder was not there
  FolderId id;
};

struct CompanyAreas {
  std::string company;
  PackageAreas areas;
  std::array<std::string, kPackageAreas> places;  // each area resolved when judged
  std::array<std::shared_ptr<const JudgedFolder>, kPackageAreas> folders;
  std::string refusal;                             // "" when the company may use them
};

struct SiteAreas {
  std::vector<CompanyAreas> companies;
  // The company's entry; nullptr for one that is not among them.
  const CompanyAreas* of(const std::string& company) const;
};

// The company whose areas are in force: the one a PackageAreasOfCompany
// names, else the current company.
std::string areasCompany();

// Every company's areas judged together, the company in force among them.
// The judgement is made once and handed on to every later call while no
// company's areas differ from those it judged (the parameter records are
// read again at each call, which is cheap; the walk of the account's files
// is not) and judgePackageAreasAfresh was not called. Fails only when the
// companies or their parameter records cannot be read.
Status judgedSiteAreas(std::shared_ptr<const SiteAreas>& site);

}  // namespace host
