// One site library built twice (SITE_VERSION 1 and 2), for the runtime's
// test of a library replaced on disk while a process has it loaded.
#include "mv/calls.h"

// Not static: a replacement's own copy must be the one it calls.
__attribute__((noinline)) int siteReloadHelper() { return SITE_VERSION; }

MV_ROUTINE("SITE.RELOAD.VERSION", VRK_SITE_2ERELOAD_2EVERSION, 1) { *args[0] = mv::Var(SITE_VERSION); }
MV_ROUTINE("SITE.RELOAD.HELPER", VRK_SITE_2ERELOAD_2EHELPER, 1) { *args[0] = mv::Var(siteReloadHelper()); }
#if SITE_VERSION == 2
MV_ROUTINE("SITE.RELOAD.ADDED", VRK_SITE_2ERELOAD_2EADDED, 1) { *args[0] = mv::Var("ADDED"); }
#endif
