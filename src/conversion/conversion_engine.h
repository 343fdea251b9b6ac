// The inside of NUV.DO.CONVERSION, shared by its dispatch and its standard
// functions; not used elsewhere.
#pragma once

#include <string_view>

#include "host/commons.h"
#include "mv/var.h"
#include "shared/nuvantis_common.h"

namespace nuv::conversion {

struct Conversion {
  host::Commons& H;
  NuvantisCommon& C;
  mv::Var& VALIDATE_PROCESS;
  mv::Var& CONV_FUNCTION;
  mv::Var& CONV_PARAM;
  bool validating = false;
  // Cleared only by validation branches whose parameter lacks a part.
  bool INPUT_OK = true;

  mv::Var part(long n) const { return CONV_PARAM.field(",", n); }
};

// A routine named by data exists and can be called by name.
bool routineCallable(const mv::Var& name);

// A standard function: its step on COMI (errors in E), and whether it
// needs a parameter.
struct StandardFunction {
  std::string_view name;
  void (*run)(Conversion& c);
  bool needsParameter = true;
};
// The standard function of that name; nullptr for none.
const StandardFunction* standardFunction(std::string_view name);

}  // namespace nuv::conversion
