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

// The release runs for the package whose one unit is UNIT1.
inline void useUnit() { nuv::release::packageUnits() = mv::Var("UNIT1"); }

// `record` written into `file` (a name the host opens) under `id` by the
// restore of UNIT1.
inline void restored(const std::string& file, const std::string& id, const mv::Var& record) {
  mv::File f;
  ASSERT_TRUE(host::openHostFile(file, f).ok()) << file;
  ASSERT_TRUE(f.write(mv::Var(id), record).ok());
  const host::Status noted = host::noteRestored(f, id, "UNIT1", record);
  ASSERT_TRUE(noted.ok()) << noted.error;
}

}  // namespace restoredpack
