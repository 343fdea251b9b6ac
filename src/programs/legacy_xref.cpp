// LEGACY.XREF: after a migration, the reverse index of the legacy keys that
// customers and accounts carry in a local-reference field: one record per
// legacy key, holding the host id, in F.DM.BUILD.CUSTOMER and
// F.DM.BUILD.ACCOUNT. Existing records are overwritten, never removed; a key
// met twice keeps the id that comes later in the selection.
//
// The selections name the file OPF opened for the current company, so a
// company with its own mnemonic reads its own customers. A record without a
// legacy key (or one that can no longer be read) is skipped, and the counts
// of written and skipped records end the run.
#include <string>

#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/terminal.h"
#include "mv/var.h"
#include "shared/host_calls.h"

namespace {

struct Part {
  const char* application;  // whose records carry the legacy key
  const char* localField;
  long localRefField;       // the application's LOCAL.REF field
  const char* heading;
  mv::Var fileName, handle;          // the application's file, as OPF leaves it
  mv::Var xrefName, xrefHandle;      // the cross-reference file
  long written = 0, skipped = 0;
};

mv::Var localRefPosition(const Part& p) {
  static mv::CallCell getLocRef;
  mv::Var app(p.application), field(p.localField), pos;
  mv::call(getLocRef, "GET.LOC.REF", {&app, &field, &pos});
  return pos;
}

void BUILD_XREF(Part& p, const mv::Var& pos) {
  mv::crt(mv::Var(p.heading));
  mv::Var query("SELECT " + p.fileName.extract(1).str() + " WITH " + p.localField + " NE '' ");
  mv::Var list, option(""), count, err;
  static mv::CallCell readList;
  mv::call(readList, "EB.READLIST", {&query, &list, &option, &count, &err});
  static mv::CallCell fRead;
  const mv::File* xref = host::fileOf(p.xrefHandle);
  const long n = count.toInt();
  for (long i = 1; i <= n; ++i) {
    mv::Var id = list.extract(i), rec, readErr;
    mv::call(fRead, "F.READ", {&p.fileName, &id, &rec, &p.handle, &readErr});
    const mv::Var legacyId = rec.extract(p.localRefField, pos.toInt());
    if (legacyId.empty() || !xref || !xref->write(legacyId, id)) {
      ++p.skipped;
      continue;
    }
    ++p.written;
  }
}

std::string counts(const Part& p) {
  return p.xrefName.extract(1).str() + ": " + std::to_string(p.written) + " written, " +
         std::to_string(p.skipped) + " skipped";
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int KestaMainFunctionPointer(int, char**) {
  Part customers{"CUSTOMER", "CUS.ID.IN.MIDAS", 178,
                 "Selecting all Customers with CUS.ID.IN.MIDAS not equal to blank ..... ",
                 mv::Var("F.CUSTOMER"), mv::Var(""), mv::Var("F.DM.BUILD.CUSTOMER"), mv::Var("")};
  Part accounts{"ACCOUNT", "ACC.ID.IN.MIDAS", 20,
                "Selecting all Accounts with ACC.ID.IN.MIDAS not equal to blank ..... ",
                mv::Var("F.ACCOUNT"), mv::Var(""), mv::Var("F.DM.BUILD.ACCOUNT"), mv::Var("")};

  nuv::hostcall::opf(customers.xrefName, customers.xrefHandle);
  nuv::hostcall::opf(accounts.xrefName, accounts.xrefHandle);
  nuv::hostcall::opf(customers.fileName, customers.handle);
  BUILD_XREF(customers, localRefPosition(customers));

  nuv::hostcall::opf(accounts.fileName, accounts.handle);
  const mv::Var accountPos = localRefPosition(accounts);
  mv::crt(mv::Var(" "));
  BUILD_XREF(accounts, accountPos);

  mv::crt(mv::Var(counts(customers)));
  mv::crt(mv::Var(counts(accounts)));
  return 0;
}
