// OPFF(YIN, YOUT): files and sequential records opened for a caller, the
// directly opened ones kept in a ring of 500 handles in NUVANTIS_COMMON
// (OPFF_T_OPFF keys, OPFF_R_OPFF handles, OPFF_OPFF_NO the slot used last).
//
// A file handle is a host file variable (host/fileio.h). A sequential record
// is handed out as a variable of its own kind, turned back by seqFileOf();
// the ring closes the records it evicts.
#pragma once

#include "mv/seqfile.h"
#include "mv/var.h"

namespace nuv {

// The variable that names an open sequential record: one per item path, so
// a record opened twice gives the same variable; valid until the record is
// closed.
mv::Var seqFileVariable(const mv::SeqFile& file);
// The sequential record a variable names; nullptr for anything else and for
// a record closed since.
mv::SeqFile* seqFileOf(const mv::Var& handle);
// Closes the record a variable names, for every holder of the variable.
void closeSeqFile(const mv::Var& handle);

}  // namespace nuv
