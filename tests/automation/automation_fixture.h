// A signed-on process in a fresh root for the automation routines, with the
// small helpers their tests share.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "../shared/toolkit_app_fixture.h"
#include "mv/calls.h"

namespace autotest {

using testsupport::marks;
using testsupport::readable;

class AutomationTest : public toolkittest::ConfigTest {
 protected:
  // Calls a routine with values (copied in, read back through `out`).
  static std::vector<mv::Var> callWith(const std::string& name, std::vector<mv::Var> args) {
    std::vector<mv::Var*> ptrs;
    for (mv::Var& a : args) ptrs.push_back(&a);
    mv::call(name, ptrs);
    return args;
  }
};

}  // namespace autotest
