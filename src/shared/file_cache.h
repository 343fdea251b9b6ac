// OPFF(YIN, YOUT): files and sequential records opened for a caller, the
// directly opened ones kept in a ring of 500 handles in NUVANTIS_COMMON
// (OPFF_T_OPFF keys, OPFF_R_OPFF handles, OPFF_OPFF_NO the slot used last).
//
// A file handle is a host file variable (host/fileio.h). A sequential record
// is handed out as a variable of its own kind, turned back by seqFileOf().
#pragma once

#include "mv/seqfile.h"
#include "mv/var.h"

namespace nuv {

// The variable that names an open sequential record; valid for the life of
// the process.
mv::Var seqFileVariable(const mv::SeqFile& file);
// The sequential record a variable names; nullptr for anything else.
mv::SeqFile* seqFileOf(const mv::Var& handle);

}  // namespace nuv
