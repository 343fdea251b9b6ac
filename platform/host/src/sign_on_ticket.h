// The sign-on tickets of the current account (host/users.h says what they
// are), as the password check uses them.
#pragma once

#include <string>

namespace host::ticket {

// True when the user's ticket is usable (ours, owner-only, neither idle too
// long nor too old) and its digest matches the account, the sign-on name,
// the stored hash and the password; the ticket's idle time then starts again.
bool admits(const std::string& signOnName, const std::string& storedHash, const std::string& password);

// Keeps a fresh ticket for a password just checked in full against
// `storedHash`, replacing the user's earlier one. A ticket that cannot be
// written is no error: the next command checks in full again.
void keep(const std::string& signOnName, const std::string& storedHash, const std::string& password);

}  // namespace host::ticket
