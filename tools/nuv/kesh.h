// kesh: the runtime's command shell, the same tool as nuv under a second
// name (the build links build/bin/kesh -> nuv).
//
//   kesh [LOGIN]                   runs the commands read from stdin
//   kesh [LOGIN] -c COMMAND        runs one command
//   kesh [LOGIN] -Jb -c COMMAND    starts it as a background job
//   kesh [LOGIN] PROGRAM [ARG...]  runs a program library
// LOGIN: [--account DIR] [--user U] [--password-file FILE]
//
// `nuv exec [--account DIR] COMMAND` is `kesh -c COMMAND`.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/sign_on.h"

namespace nuvtool {

// True when argv[0] names the tool as kesh.
bool invokedAsKesh(std::string_view argv0);
int runKesh(int argc, char** argv);
// kesh's help, its verbs included (kesh --help, nuv help kesh).
void printKeshHelp(std::FILE* to);

// Moves into the account (chdir, HOME, PATH, VRKOBJECTLIST, the OS kind, as
// its settings say), names it in NUV_ACCOUNT, checks the user's password and
// that the user may use the command shell, and registers the host's sign-on
// as the start-up hook of every program and command run from here. The
// password stays in this process's memory, for the background jobs it
// starts. False with a message on stderr on any failure.
bool enterAccount(const char* tool, const host::SignOn& login);

// Runs one command in the current account through the program runner and
// returns its exit status.
int runOneCommand(const std::string& command);

}  // namespace nuvtool
