// Commit behaviours of host applications, run as hook steps. Internal.
#pragma once

#include "host/commons.h"

namespace host::commit {

// VERSION at commit: a routine field naming a template step or an
// application's main is refused, since the template would run inside itself.
void versionCrossval(Commons& H);
// STANDARD.SELECTION at commit: REBUILD.SYS.FLDS "Y" rebuilds the system
// fields from the application's layout; the flag is not kept. A user field
// named like one of the application's own fields is refused.
void standardSelectionCrossval(Commons& H);
// STANDARD.SELECTION authorised: the application's dictionary follows the
// record.
void standardSelectionAuthorised(Commons& H);
// LOCAL.REF.TABLE authorised: its local tables become user fields of the
// application's STANDARD.SELECTION record, and the dictionary follows.
void localRefTableAuthorised(Commons& H);
// LOCAL.REF.TABLE at commit: a local table whose name is one of the
// application's own fields is refused, as a user field of that name is.
void localRefTableCrossval(Commons& H);
// EB.PHANTOM at commit: a verify needs a routine that exists, a background
// run mode and an id that is one word; an input with a stop request closes
// the record (host/phantom.h).
void phantomCrossval(Commons& H);
// EB.PHANTOM written by a verify: its routine starts as a background process.
void phantomAuthorised(Commons& H);

// OFS.SOURCE: IN.DIR and REPLY.DIR name folders set aside for OFS
// (isOfsFolder in host/ofs.h), at field input and again at commit.
void ofsSourceFieldCheck(Commons& H);
void ofsSourceCrossval(Commons& H);

// DL.DEFINE at commit: a record (file and id) listed more than once is
// refused, named.
void dlDefineCrossval(Commons& H);

}  // namespace host::commit
