// A release's restore area as the restore left it, for tests that put a
// restored record in place themselves: the area the VOC pointer
// F.DL.FROM.DATA names, the package's one unit UNIT1 in it, and the unit's
// pack holding what the test says the restore wrote. A release's
// authorisation makes live only what that pack holds.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "buildcontrol/release/release.h"
#include "host/data_library.h"
#include "mv/files.h"
#include "mv/var.h"
#include "test_helpers.h"

namespace restoredpack {

inline std::filesystem::path unitFolder() { return mv::accountPath("RESTORE.AREA/UNIT1"); }

// The area, the unit, and the unit the release runs for.
inline void useUnit() {
  std::filesystem::create_directories(unitFolder());
  mv::File voc;
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  ASSERT_TRUE(voc.write(mv::Var(host::kDlFromDataPointer), testsupport::marks("F^RESTORE.AREA")).ok());
  nuv::release::packageUnits() = mv::Var("UNIT1");
}

// The unit's pack holds `record` of `application` under `id`.
inline void pack(const std::string& application, const std::string& id, const mv::Var& record) {
  std::ofstream(unitFolder() / host::packItemName(application, id))
      << record.convert(std::string(1, mv::kFieldMark), "\n").str() << "\n";
}

}  // namespace restoredpack
