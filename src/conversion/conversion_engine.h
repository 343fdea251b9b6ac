// The inside of NUV.DO.CONVERSION, shared by its dispatch and its standard
// functions; not used elsewhere.
#pragma once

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

// STANDARD.FUNCTION: the function named by CONV.FUNCTION, on COMI; errors
// in E. False when the name is none of the eighteen.
bool runStandardFunction(Conversion& c);

}  // namespace nuv::conversion
