// A signed-on process (the first operator, company GB0010001, LCCY "GBP") on
// a fresh root, calling the local routines by name.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "../host/signed_on_fixture.h"
#include "mv/calls.h"
#include "mv/unwind.h"
#include "test_helpers.h"

namespace localtest {

using testsupport::marks;

class LocalTest : public testsupport::HostTest {
 protected:
  static void call(const std::string& name, std::initializer_list<mv::Var*> args = {}) {
    mv::call(name, std::vector<mv::Var*>(args));
  }
  static std::optional<mv::Unwind> callUnwinding(const std::string& name,
                                                 std::initializer_list<mv::Var*> args = {}) {
    try {
      call(name, args);
    } catch (const mv::Unwind& u) {
      return u;
    }
    return std::nullopt;
  }
};

}  // namespace localtest
