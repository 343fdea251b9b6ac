/*
 * Runs a tool in a forked child whose standard input is read from a temporary file holding
 * `input`, and whose output and error go to two more files in that folder. The parent waits, reads
 * both files into the result and then removes the folder.
 */
#include "run_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "test_helpers.h"

namespace testsupport {

CommandResult runTool(const std::vector<std::string>& argv, const std::string& input,
                      const std::string& workdir, const std::vector<std::string>& env) {
  char tmpl[] = "/tmp/nuvtest.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
  { std::ofstream(in, std::ios::binary) << input; }
  pid_t pid = fork();
  if (pid == 0) {
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(127);
    // putenv keeps the string itself rather than a copy, and that string lives until execv
    // replaces the child.
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    int fi = open(in.c_str(), O_RDONLY);
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fi, 0); dup2(fo, 1); dup2(fe, 2);
    // A name is a tool of the build; a path (an installation's bin) runs as it is.
    std::string path = argv[0].find('/') != std::string::npos ? argv[0] : std::string(NUV_BIN_DIR) + "/" + argv[0];
    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    execv(path.c_str(), cargv.data());
    // Reached only when execv fails, so a missing tool gives exit code 127, the same as a failed
    // chdir.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  CommandResult r;
  // A tool ended by a signal reads as 128 plus the signal number, so a tool killed by signal 9
  // gives 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(out);
  r.err = slurp(err);
  std::remove(in.c_str()); std::remove(out.c_str()); std::remove(err.c_str());
  rmdir(dir.c_str());
  return r;
}

}  // namespace testsupport
