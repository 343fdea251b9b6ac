// SYSTEM(n), the identity of the process and its environment variables.
#pragma once

#include <string>
#include <string_view>

#include "mv/var.h"

namespace mv {

// SYSTEM(n): 40 the routine running (the name it was called by), 50 the
// login name, 1029 the call stack of routine names joined by blanks,
// outermost first. Other numbers give "".
Var system(int n);

// Who this process is. Taken from the operating system on first use; tests
// set fixed values.
struct ProcessIdentity {
  std::string loginName;  // SYSTEM(50)
  Var userNo;             // @USERNO
  long pid = 0;           // what SH and ps show
};
const ProcessIdentity& processIdentity();
void setLoginName(std::string name);
void setUserNo(const Var& userNo);
void setPid(long pid);
// Back to what the operating system says.
void resetProcessIdentity();

// This process as a token that survives pid reuse ("<pid>-<start time>"),
// for names that must say which process made them; and whether the process
// a token names still runs (false for text that is no token).
std::string processToken();
bool processTokenAlive(std::string_view token);

Var userNo();             // @USERNO
std::string loginName();  // SYSTEM(50)

// GETENV(name, value): true and the value when set; false and "" when not.
bool getEnv(const Var& name, Var& value);
// PUTENV("NAME=value"): true on success. The change holds for the process
// and for every command it runs afterwards.
bool putEnv(const Var& assignment);

}  // namespace mv
