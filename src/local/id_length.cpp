// V.NUV.SET.ID.LENGTH: the id of the current application takes as many
// characters as the host's object length of that application (at least
// one, option C); without a length the id's spec stays as it was.
#include "host/commons.h"
#include "mv/calls.h"
#include "mv/var.h"

MV_ROUTINE("V.NUV.SET.ID.LENGTH", VRK_V_2ENUV_2ESET_2EID_2ELENGTH, 0) {
  host::Commons& H = host::prologue();
  static mv::CallCell objectLength;
  mv::Var app = H.APPLICATION, length("");
  mv::call(objectLength, "EB.GET.OBJECT.LENGTH", {&app, &length});
  if (!length.truth()) return;
  H.ID_N = mv::cat(length, ".1.C");
}
