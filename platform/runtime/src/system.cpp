/*
 * Keeps one identity for the process (login name, pid and user number), built from the OS on first
 * use. Setters override single fields of it, and resetting drops it so the next use rebuilds it.
 * SYSTEM codes are answered from this identity and the call stack, and environment variables are
 * read and set.
 */
#include "mv/system.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "mv/calls.h"
#include "mv/fmt.h"

namespace mv {
namespace {

std::string osLoginName() {
  // The effective user, as ps shows it (the process listing greps for it).
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
  // When the passwd lookup fails, LOGNAME is used, then the numeric effective uid.
  if (const char* n = std::getenv("LOGNAME"); n && *n) return n;
  return std::to_string(geteuid());
}

ProcessIdentity fromOs() {
  ProcessIdentity id;
  id.loginName = osLoginName();
  id.pid = static_cast<long>(getpid());
  // No port numbers here: the process number tells sessions apart.
  id.userNo = Var(id.pid);
  return id;
}

std::optional<ProcessIdentity>& identity() {
  static std::optional<ProcessIdentity> id;
  return id;
}

// The first access fills in every field from the OS, so a setter changes one field of an otherwise
// complete identity.
ProcessIdentity& mutableIdentity() {
  auto& id = identity();
  if (!id) id = fromOs();
  return *id;
}

}  // namespace

const ProcessIdentity& processIdentity() { return mutableIdentity(); }
void setLoginName(std::string name) { mutableIdentity().loginName = std::move(name); }
void setUserNo(const Var& userNo) { mutableIdentity().userNo = userNo; }
void setPid(long pid) { mutableIdentity().pid = pid; }
// After a reset, the next access reads the login name and pid from the OS again.
void resetProcessIdentity() { identity().reset(); }

Var userNo() { return processIdentity().userNo; }
std::string loginName() { return processIdentity().loginName; }

Var system(int n) {
  switch (n) {
    case 40:
      return Var(currentRoutine());
    case 50:
      return Var(loginName());
    case 1023:
      return Var(formatStatus());
    case 1029: {
      std::string joined;
      for (const auto& name : callStack()) {
        if (!joined.empty()) joined += ' ';
        joined += name;
      }
      return Var(joined);
    }
    // Any other code yields an empty string.
    default:
      return Var("");
  }
}

bool getEnv(const Var& name, Var& value) {
  const std::string& n = name.str();
  // An empty name, or one holding a NUL, is not looked up: value becomes empty and the result is
  // false.
  const char* v = n.empty() || n.find('\0') != std::string::npos ? nullptr : std::getenv(n.c_str());
  value = Var(v ? v : "");
  return v != nullptr;
}

bool putEnv(const Var& assignment) {
  const std::string& a = assignment.str();
  const auto eq = a.find('=');
  // A missing '=', an empty name or a NUL is rejected. "A=" is accepted and sets A to the empty
  // string.
  if (eq == 0 || eq == std::string::npos || a.find('\0') != std::string::npos) return false;
  // setenv copies both parts, so the caller's value may change afterwards.
  return setenv(a.substr(0, eq).c_str(), a.c_str() + eq + 1, 1) == 0;
}

}  // namespace mv
