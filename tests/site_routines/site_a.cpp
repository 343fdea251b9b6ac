// A site library: routines a site adds without rebuilding the toolkit.
#include "mv/calls.h"

MV_ROUTINE("SITE.GREET", VRK_SITE_2EGREET, 1) { *args[0] = mv::Var("HELLO FROM SITE A"); }

// Exported without registering: its arity is unknown to the runtime.
extern "C" __attribute__((visibility("default"))) void VRK_SITE_2EPLAIN(mv::Var** args, int argc) {
  if (argc > 0) *args[0] = mv::Var(argc);
}

// Also exported by site B.
MV_ROUTINE("SITE.TWICE.REG", VRK_SITE_2ETWICE_2EREG, 1) { *args[0] = mv::Var("A"); }
extern "C" __attribute__((visibility("default"))) void VRK_SITE_2ETWICE(mv::Var** args, int) {
  *args[0] = mv::Var("A");
}
