// Whether another process finds a record locked: tested from a forked
// child, which holds none of this process's locks, as a rival process
// would.
#pragma once

#include <string>

#include "host/fileio.h"
#include "mv/files.h"
#include "test_helpers.h"

namespace testsupport {

inline bool heldByAnotherProcess(const std::string& file, const std::string& id) {
  return inChild([&] {
           mv::File f;
           mv::Var rec;
           if (!host::openHostFile(file, f).ok()) return 2;
           return f.readU(mv::Var(id), rec, mv::File::LockWait::NoWait).outcome == mv::Outcome::Locked ? 1 : 0;
         }) == 1;
}

}  // namespace testsupport
