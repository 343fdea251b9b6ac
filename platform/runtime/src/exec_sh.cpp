// SH -c "line": the one verb that runs a shell line, because that is its job
// (the process listing pipes ps through grep). The line goes to /bin/sh -c
// as one argument; the shell's standard output is the command's output, so
// CAPTURING gets its lines. Its standard error stays the process's.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "exec_internal.h"
#include "file_impl.h"
#include "mv/terminal.h"

namespace mv::detail {
namespace {

// "-c" and the line; a line written as one quoted item loses its quotes.
bool shellLine(std::string_view text, std::string& line) {
  if (text.substr(0, 2) != "-c" || (text.size() > 2 && text[2] != ' ')) return false;
  text.remove_prefix(2);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front())
    text = text.substr(1, text.size() - 2);
  line = std::string(text);
  return !line.empty();
}

}  // namespace

int verbSh(const Command& c) {
  std::string line;
  if (!shellLine(c.arguments, line)) return verbFailure(c, "usage: SH -c \"command line\"");
  if (line.find('\0') != std::string::npos) return verbFailure(c, "the line holds a NUL byte");

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return verbFailure(c, osErrorText("pipe", errno));
  // Only someone at a real terminal can answer the shell; elsewhere (tests,
  // background jobs) a command that reads gets end of input at once.
  const bool interactive = dynamic_cast<RealTerminal*>(&terminal()) != nullptr;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int err = errno;
    ::close(out[0]);
    ::close(out[1]);
    return verbFailure(c, osErrorText("fork", err));
  }
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    if (!interactive) {
      const int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) ::dup2(null, STDIN_FILENO);
    }
    // Files and databases of the session are not the shell's business.
    ::close_range(3, ~0U, 0);
    ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    writeOutput(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace mv::detail
