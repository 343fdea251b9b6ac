// The account's private store (.nuv/private): owner-only folders of small
// files named by a digest, as the sign-on grants and tickets keep them.
#pragma once

#include <cstddef>
#include <string>

namespace host::privatestore {

// Bytes as lower-case hex.
std::string hex(const unsigned char* bytes, std::size_t n);

// `folder` (under .nuv/private, made 0700 with .nuv/private itself) + "/" +
// the hex digest of `name`: a file name that tells nothing of the name and
// cannot lead out of the folder. Needs sodium initialised.
std::string fileFor(const std::string& folder, const std::string& name);

// Makes .nuv, .nuv/private and `folder` where missing: "" when all stand,
// else the one that could not be made, with errno set.
std::string makeFolders(const std::string& folder);

// Reads the rest of `fd` into `out` through the I/O seam; false on a read
// error (its errno in `readError`, when given) or when it holds more than
// `limit` bytes.
bool readSmall(int fd, std::string& out, std::size_t limit, int* readError = nullptr);

}  // namespace host::privatestore
