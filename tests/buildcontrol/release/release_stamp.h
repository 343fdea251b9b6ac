// A package record written into a target root by a test stands for the one
// its operator loads there by input (ACTION RELEASE): it carries that
// operator's input stamp, not the stamps it had in the root that saved it,
// since a verification runs only what its verifier, a shell user or two
// users approved.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/apps.h"
#include "host/template.h"
#include "mv/var.h"

namespace releasestamp {

inline void inputBy(mv::Var& record, const std::string& user) {
  host::Layout layout;
  ASSERT_TRUE(host::layoutOf("BUILD.CONTROL", layout));
  const long inputter = host::auditField(layout.V, host::Audit::Inputter);
  const long authoriser = host::auditField(layout.V, host::Audit::Authoriser);
  ASSERT_GT(inputter, 0);
  record.replace(inputter, mv::Var("1_" + user));
  record.replace(authoriser, mv::Var(""));
}

}  // namespace releasestamp
