/*
 * Caches this process's pid and its start time from /proc, and combines them into a "pid-start"
 * token that can be checked later with a signal probe and /proc/<pid>/stat. The child-side fork
 * handler bumps a generation counter and zeroes both caches, so a forked child works out its own
 * identity on next use. The caches are atomics filled on first use, with 0 meaning not yet known.
 */
#include "process_identity.h"

#include "mv/system.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace mv::detail {
namespace {

std::atomic<std::uint64_t> g_generation{0};
std::atomic<long> g_pid{0};
std::atomic<std::uint64_t> g_start{0};

void onForkChild() {
  g_generation.fetch_add(1);
  g_pid.store(0);
  g_start.store(0);
}

// Registers the child-side fork handler once, during static initialisation.
const bool g_registered = [] {
  pthread_atfork(nullptr, nullptr, onForkChild);
  return true;
}();

// State letter and start time (field 22) of /proc/<pid>/stat; the command
// name in field 2 may hold blanks and parentheses, so fields are counted
// from the last ')'.
bool readStat(long pid, char& state, std::uint64_t& start) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  std::FILE* f = std::fopen(path, "re");
  if (!f) return false;
  char buf[1024];
  std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  const char* p = std::strrchr(buf, ')');
  // The state letter must follow the last ')' and a blank: in "12 (a) b) S 1 ..." that is the ')'
  // just before " S".
  if (!p || p[1] != ' ') return false;
  p += 2;
  state = *p;
  // Field 3 is the state; field 22 the start time: 19 blanks further on.
  for (int field = 3; field < 22; ++field) {
    p = std::strchr(p, ' ');
    if (!p) return false;
    ++p;
  }
  // strtoull stops at the next blank; text it cannot read gives 0, which selfStartTime replaces
  // with 1.
  start = std::strtoull(p, nullptr, 10);
  return true;
}

}  // namespace

long selfPid() {
  (void)g_registered;
  long pid = g_pid.load();
  if (pid == 0) {
    pid = static_cast<long>(::getpid());
    g_pid.store(pid);
  }
  return pid;
}

std::uint64_t selfStartTime() {
  std::uint64_t start = g_start.load();
  if (start == 0) {
    char state = 0;
    // Storing 1 when /proc is unreadable stops the cache from being retried, and processAlive
    // treats a start of 1 as unchecked.
    if (!readStat(selfPid(), state, start) || start == 0) start = 1;
    g_start.store(start);
  }
  return start;
}

std::uint64_t forkGeneration() {
  (void)g_registered;
  return g_generation.load();
}

bool processAlive(long pid, std::uint64_t start) {
  if (pid <= 0) return false;
  // Signal 0 only probes: EPERM means the pid exists under another user, so only other errors mean
  // it is gone.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  char state = 0;
  std::uint64_t actual = 0;
  // Without /proc the signal probe is all there is.
  if (!readStat(pid, state, actual)) return ::access("/proc/self/stat", R_OK) != 0;
  if (state == 'Z' || state == 'X') return false;
  // A differing start time means the pid was reused by another process.
  return start <= 1 || actual == start;
}

}  // namespace mv::detail

namespace mv {

std::string processToken() {
  return std::to_string(detail::selfPid()) + "-" + std::to_string(detail::selfStartTime());
}

bool processTokenAlive(std::string_view token) {
  // Accepts 1 to 19 decimal digits, which cannot overflow 64 bits; an empty part, a sign or a
  // blank fails.
  const auto number = [](std::string_view digits, std::uint64_t& out) {
    if (digits.empty() || digits.size() > 19) return false;
    out = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
  };
  const std::size_t dash = token.find('-');
  std::uint64_t pid = 0, start = 0;
  if (dash == std::string_view::npos || !number(token.substr(0, dash), pid) ||
      !number(token.substr(dash + 1), start) || pid == 0)
    return false;
  return detail::processAlive(static_cast<long>(pid), start);
}

}  // namespace mv
