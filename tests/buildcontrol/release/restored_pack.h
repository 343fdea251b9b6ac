// Records a test puts in place as the restore of the package's one unit,
// UNIT1, would have written them, noted as the restore notes what it
// writes: a release's authorisation makes live only such a record.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "buildcontrol/release/release.h"
#include "host/data_library.h"
#include "host/fileio.h"
#include "mv/files.h"
#include "mv/var.h"

namespace restoredpack {

inline constexpr char kPackage[] = "NUVDEV1-PKG";

// The release runs for the package NUVDEV1-PKG, whose one unit is UNIT1.
inline void useUnit() { nuv::release::releasingPackage() = {mv::Var(kPackage), mv::Var("UNIT1")}; }

// What the restore notes of a record it writes: the package's unit, as the
// input of the operator who restored it, unless another placed its pack.
inline host::RestoreNote note(const std::string& unit = "UNIT1", const std::string& package = kPackage,
                              const std::string& input = "7_INPUTTER") {
  return {unit, package, mv::Var("7_INPUTTER"), mv::Var(input)};
}

// `record` written into `file` (a name the host opens) under `id` by the
// package's restore of UNIT1.
inline void restored(const std::string& file, const std::string& id, const mv::Var& record) {
  mv::File f;
  ASSERT_TRUE(host::openHostFile(file, f).ok()) << file;
  ASSERT_TRUE(f.write(mv::Var(id), record).ok());
  const host::Status noted = host::noteRestored(f, id, note(), record);
  ASSERT_TRUE(noted.ok()) << noted.error;
}

}  // namespace restoredpack
