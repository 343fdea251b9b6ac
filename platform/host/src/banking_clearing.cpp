// The funds-transfer clearing manager and the enquiry column hook (rules in
// host/banking.h).
#include <string>

#include "host/banking.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "host/session.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/var.h"

namespace host {

// The value reaches the routine only through the shared O_DATA common, since the routine is called
// with no arguments, and the result is whatever the routine leaves in O_DATA.
mv::Var convertEnquiryColumn(const std::string& routine, const mv::Var& value) {
  Commons& H = prologue();
  H.O_DATA = value;
  mv::call(routine, {});
  return H.O_DATA;
}

}  // namespace host

MV_ROUTINE("OFS.CLEARING.MANAGER", VRK_OFS_2ECLEARING_2EMANAGER, 2) {
  host::Commons& H = host::prologue();
  mv::File log;
  if (host::Status s = host::openHostFile("F.OFS.CLEARING.LOG", log); !s)
    host::fatalError("OFS.CLEARING.MANAGER", s.error);
  std::vector<std::string> ids;
  if (mv::Result r = log.selectIds(ids); !r)
    host::fatalError("OFS.CLEARING.MANAGER", "CANNOT LIST F.OFS.CLEARING.LOG: " + r.text);
  // The new log id is one more than the largest numeric id already present, so ids 1, 3 and X give
  // 4; an empty log gives 1, and non-numeric ids are ignored.
  long next = 1;
  for (const std::string& id : ids) {
    const mv::Var n(id);
    if (n.isNumeric() && n.toInt() >= next) next = n.toInt() + 1;
  }
  // The record holds the two arguments and today's date as three fields.
  const mv::Var rec = mv::cat(*args[0], mv::FM, *args[1], mv::FM, H.TODAY);
  if (mv::Result r = log.write(mv::Var(next), rec); !r)
    host::fatalError("OFS.CLEARING.MANAGER", "CANNOT WRITE TO F.OFS.CLEARING.LOG: " + r.text);
}
