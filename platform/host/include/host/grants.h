// Sign-on grants: how a process started on behalf of a signed-on user (a
// background process started by verifying its EB.PHANTOM record) signs on as
// that user without the user's password ever leaving the process that
// checked it.
//
// The starter issues a grant for the sign-on name: a random token, handed to
// the new process on an inherited descriptor (mv/jobs.h), never through the
// environment or the arguments. The account keeps only a digest of the token
// with the name and the time, one file per grant in ".nuv/private/grants"
// (a folder only its owner may enter, which no file name reaches). Redeeming
// takes the file away, so a grant signs on once; a grant older than
// kGrantLifetimeSeconds is refused and swept away.
#pragma once

#include <string>

#include "host/status.h"

namespace host {

inline constexpr long kGrantLifetimeSeconds = 60;
// The environment variable naming the descriptor a grant arrives on.
inline constexpr char kSignOnGrantFdEnv[] = "NUV_GRANT_FD";

// A new grant for the sign-on name in the current account.
Status issueSignOnGrant(const std::string& signOnName, std::string& token);
// The sign-on name of a grant, which is used up. One failure text for a
// token that is unknown, used or expired.
Status redeemSignOnGrant(const std::string& token, std::string& signOnName);
// Reads a token from the descriptor (once; it is closed) and redeems it.
Status redeemSignOnGrantFrom(int fd, std::string& signOnName);

}  // namespace host
