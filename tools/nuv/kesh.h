// kesh: the runtime's command shell, the same tool as nuv under a second
// name (the build links build/bin/kesh -> nuv).
//
//   kesh [--account DIR] -c COMMAND        runs one command
//   kesh [--account DIR] -Jb -c COMMAND    starts it as a background job
//   kesh [--account DIR] PROGRAM [ARG...]  runs a program library
//
// `nuv exec [--account DIR] COMMAND` is `kesh -c COMMAND`.
#pragma once

#include <string>
#include <string_view>

namespace nuv {

// True when argv[0] names the tool as kesh.
bool invokedAsKesh(std::string_view argv0);
int runKesh(int argc, char** argv);

// Moves into the account (DIR/acct or DIR, or from the working directory: it,
// the directory above, or ./acct), names it in NUV_ACCOUNT, and puts ROOT/bin
// in PATH and ROOT/lib in VRKOBJECTLIST when they exist (ROOT is the
// directory above the account).
// False with a message on stderr when there is no account.
bool enterAccount(const char* tool, const std::string& accountOption);

// Runs one command in the current account through the program runner and
// returns its exit status.
int runOneCommand(const std::string& command);

}  // namespace nuv
