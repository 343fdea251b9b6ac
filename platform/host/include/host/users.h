// Users and their passwords. A user is a USER record (field 2 the sign-on
// name, field 4 the language, field 5 the companies, the first being the one
// signed on to, field 6 the applications the user may run, "ALL" for every
// one, field 7 the functions allowed for each of them as "I_A_S" or "ALL").
// A user with no application listed has no rights.
//
// A USER.SIGN.ON.NAME record, keyed by the sign-on name, holds the user id in
// field 1 and the password's salted hash in field 2. Passwords themselves are
// never stored, logged or shown; nothing here generates one.
#pragma once

#include <string>

#include "host/status.h"

namespace host {

// How much work a hash costs: Interactive for real accounts, Minimum only
// for test fixtures.
enum class HashCost { Interactive, Minimum };

// A salted hash in the self-describing text form of the hash library.
// An empty password is refused.
Status hashPassword(const std::string& password, HashCost cost, std::string& hash);
// True when the password matches the hash.
bool verifyPassword(const std::string& password, const std::string& hash);

// The user id behind a sign-on name (field 1 of its USER.SIGN.ON.NAME record).
Status userIdFor(const std::string& signOnName, std::string& userId);
// Checks a sign-on name and password against the stored hash. A missing
// user, a user without a hash and a wrong password all fail with one text,
// so the answer does not tell which.
Status checkPassword(const std::string& signOnName, const std::string& password);
// Stores a new hash for the sign-on name (the record must exist).
Status setPassword(const std::string& signOnName, const std::string& password, HashCost cost);

// Reads a password: the first line of a file (without its line end), else
// the environment variable `envName`, else, when standard input is a
// terminal, a prompt without echo (twice when `confirm`). Fails when none of
// them gives a non-empty password.
Status readPassword(const std::string& passwordFile, const char* envName, bool confirm,
                    std::string& password);

}  // namespace host
