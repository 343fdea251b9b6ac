// CHECK.ENV.PATH: whether a directory lies on the list an environment
// variable holds (VRKOBJECTLIST for object libraries, PATH for programs).
// Used by the parameter table's field check and, later, the package's.
#pragma once

#include "host/commons.h"
#include "mv/var.h"

namespace nuv::config {

// `path` as the operator typed it (its separators already converted by the
// caller); "$HOME" in it stands for the home directory, once. `os` is the
// host's operating-system name: ":" separates list items on "UNIX", ";"
// elsewhere, and "NT" compares with "\" where others use "/". On failure E
// is set:
//   "EB-BCON.UNABLE.TO.GET.ENV" FM name      the variable (or HOME) is not set
//   "EB-BCON.PATH.NOT.PART.OF.ENV" FM path VM name
// and on success E is left as it was. The test is a plain substring test
// ("/u/app/lib" passes against "/u/app/lib2"), case-sensitive on every host.
void CHECK_ENV_PATH(host::Commons& H, const mv::Var& variable, const mv::Var& path, const mv::Var& os);

}  // namespace nuv::config
