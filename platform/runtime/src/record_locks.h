// The lock file behind READU / WRITE / RELEASE (see mv/locks.h).
#pragma once

#include <string>
#include <string_view>

#include "file_impl.h"

namespace mv::detail {

// The lock file of the current account directory.
std::string lockTableForAccount();

// Takes the lock on (file, id) in the given lock file; waits for another
// process's lock up to lockWaitTimeout() when `wait` is set.
Result acquireLock(const std::string& table, FileIdentity file, std::string_view id, bool wait);
// Ends this process's lock on (file, id), when it holds one.
void releaseLock(const std::string& table, FileIdentity file, std::string_view id);

}  // namespace mv::detail
