// A second site library that exports names site A exports too.
#include "mv/calls.h"

MV_ROUTINE("SITE.TWICE.REG", VRK_SITE_2ETWICE_2EREG, 1) { *args[0] = mv::Var("B"); }
extern "C" __attribute__((visibility("default"))) void VRK_SITE_2ETWICE(mv::Var** args, int) {
  *args[0] = mv::Var("B");
}
