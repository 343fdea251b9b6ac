// Records a test puts in place as the restore of the package's one unit,
// UNIT1, would have written them, noted as the restore notes what it
// writes: a release's authorisation makes live only such a record.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "buildcontrol/release/release.h"
#include "host/data_library.h"
#include "host/fileio.h"
#include "mv/files.h"
#include "mv/var.h"

namespace restoredpack {

inline constexpr char kPackage[] = "NUVDEV1-PKG";

inline std::optional<host::RestoreForPackage>& releasing() {
  static std::optional<host::RestoreForPackage> scope;
  return scope;
}

// The release runs for the package NUVDEV1-PKG, whose one unit is UNIT1.
inline void useUnit() {
  releasing().reset();
  releasing().emplace(kPackage, mv::Var("UNIT1"));
}

// `record` written into `file` (a name the host opens, a live file or its
// "$NAU" file, with "F." or a company's prefix) under `id` by the package's restore of `unit`.
inline void restored(const std::string& file, const std::string& id, const mv::Var& record,
                     const std::string& unit = "UNIT1") {
  mv::File f, live;
  ASSERT_TRUE(host::openHostFile(file, f).ok()) << file;
  const std::string liveName = file.ends_with("$NAU") ? file.substr(0, file.size() - 4) : file;
  const std::string application = liveName.substr(liveName.find('.') + 1);
  ASSERT_TRUE(host::openHostFile(liveName, live).ok()) << liveName;
  ASSERT_TRUE(f.write(mv::Var(id), record).ok());
  const host::Status noted = host::noteRestored(unit, application, f, live, id, record);
  ASSERT_TRUE(noted.ok()) << noted.error;
}

}  // namespace restoredpack
