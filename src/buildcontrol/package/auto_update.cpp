// V.BCON.AUTO.UPDATE: a version routine that lets an operator include the
// record being input in one of their open packages whose product covers
// the application: the pair (application, record id) joins the package's
// work set (fields 44 and 45).
//
// Meant, though it looks odd: a package with ACTION "CLOSE" anywhere in the
// operator's list suppresses the whole offer; when only one of fields 44
// and 45 holds values, the new pair replaces both.
//
// Only a person is asked, and only an offered package is taken; the chosen
// package is read again under its record lock and written before the lock
// goes, so a concurrent change of it is not lost, and not at all while
// another process runs the package.
#include <string>

#include "buildcontrol/package/package.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "shared/host_calls.h"

namespace nuv::package {
namespace {

mv::Var hostRead(const char* file, const mv::Var& id, bool* found) {
  static mv::CallCell cell;
  mv::Var name(file), key = id, rec, handle, error("");
  mv::call(cell, "F.READ", {&name, &key, &rec, &handle, &error});
  *found = error.empty() && !rec.empty();
  return rec;
}

void missing(host::Commons& H, const mv::Var& id, const char* file) {
  H.E = mv::cat(mv::Var("EB-BCON.REC.MISS.FILE"), mv::FM, id, mv::VM, file);
  static mv::CallCell etxt;
  mv::call(etxt, "NUV.ETXT", {&H.E});
}

bool nobodyCanAnswer(host::Commons& H) {
  return H.PHNO.truth() || H.ZEHACTIVE.truth() || H.RUNNING_UNDER_BATCH.truth();
}

// The operator's open packages whose product lists the application (a value
// list); ""
// when the hook has nothing to offer (or E says why).
mv::Var CANDIDATES(host::Commons& H) {
  bool found = false;
  const mv::Var list = hostRead("F.BUILD.CONTROL.USER.CONCAT", H.OPERATOR, &found);
  if (!found) return mv::Var("");
  const mv::Var ids = list.extract(6);
  mv::Var candidates("");
  const long n = ids.empty() ? 0 : ids.dcount(std::string(1, mv::kValueMark));
  for (long i = 1; i <= n && H.E.empty(); ++i) {
    const mv::Var id = ids.extract(1, i);
    const mv::Var package = hostRead("F.BUILD.CONTROL", id, &found);
    if (package.extract(pkgfield::kAction).str() == "CLOSE") return mv::Var("");
    if (!found) {
      missing(H, id, "F.BUILD.CONTROL");
      return mv::Var("");
    }
    const mv::Var productId = package.extract(pkgfield::kProduct);
    const mv::Var product = hostRead("F.BUILD.CONTROL.PRODUCT", productId, &found);
    if (!found) {
      missing(H, productId, "F.BUILD.CONTROL.PRODUCT");
      return mv::Var("");
    }
    long pos = 0;
    const mv::Var names = product.extract(6).convert(std::string(1, mv::kSubValueMark), std::string(1, mv::kValueMark));
    if (names.locate(H.APPLICATION, pos, 1)) {
      if (!candidates.empty()) candidates.cat(mv::VM);
      candidates.cat(id);
    }
  }
  return candidates;
}

bool pairPresent(const mv::Var& record, const mv::Var& application, const mv::Var& id) {
  const mv::Var files = record.extract(pkgfield::kWsFileName), records = record.extract(pkgfield::kWsRecordName);
  const long n = records.empty() ? 0 : records.dcount(std::string(1, mv::kValueMark));
  for (long v = 1; v <= n; ++v)
    if (records.extract(1, v) == id && files.extract(1, v) == application) return true;
  return false;
}

void ADD_PAIR(host::Commons& H, const mv::Var& packageId) {
  mv::File file;
  mv::Var record;
  if (!host::openHostFile("F.BUILD.CONTROL", file).ok()) return missing(H, packageId, "F.BUILD.CONTROL");
  mv::RecordLock lock = mv::readLocked(file, packageId, record, mv::File::LockWait::Wait);
  if (lock.result().outcome != mv::Outcome::Ok || record.empty()) {
    lock.release();
    return missing(H, packageId, "F.BUILD.CONTROL");
  }
  // A run of the package in another process writes the record as it goes
  // and would write over the pair.
  if (const mv::Var running = runLockRefusal(packageId); !running.empty()) {
    lock.release();
    H.E = running;
    return;
  }
  if (pairPresent(record, H.APPLICATION, H.ID_NEW)) return;
  if (!record.extract(pkgfield::kWsFileName).empty() && !record.extract(pkgfield::kWsRecordName).empty()) {
    record.replace(pkgfield::kWsFileName, -1, H.APPLICATION);
    record.replace(pkgfield::kWsRecordName, -1, H.ID_NEW);
  } else {
    record.replace(pkgfield::kWsFileName, H.APPLICATION);
    record.replace(pkgfield::kWsRecordName, H.ID_NEW);
  }
  if (!lock.write(record)) {
    lock.release();
    H.TEXT = mv::Var("UNABLE TO WRITE TO FILE F.BUILD.CONTROL");
    static mv::CallCell fatal;
    mv::Var routine("V.BCON.AUTO.UPDATE");
    mv::call(fatal, "FATAL.ERROR", {&routine});
  }
}

void AUTO_UPDATE(host::Commons& H) {
  for (const char* name : {"F.BUILD.CONTROL", "F.BUILD.CONTROL.PRODUCT", "F.BUILD.CONTROL.USER.CONCAT"})
    hostcall::opf(mv::cat(mv::Var(name), mv::FM, "NO.FATAL.ERROR"));
  if (!H.ETEXT.empty()) {
    H.E = H.ETEXT;
    return;
  }
  if (H.APPLICATION.str() == "BUILD.CONTROL") return;
  const std::string fn = H.V_FUNCTION.str();
  if (fn != "I" && fn != "A" && fn != "C") return;
  if (nobodyCanAnswer(H)) return;
  const mv::Var candidates = CANDIDATES(H);
  if (candidates.empty()) return;
  static mv::CallCell pick;
  mv::Var prompt("CHOOSE THE BUILD.CONTROL TO WHICH YOU WANT TO INCLUDE THIS RECORD OR QUIT"), col("8"), row("22"),
      length("75.1.C");
  // Options are joined by "_"; an "_" inside a package id travels as "*#*".
  mv::Var type = mv::cat(mv::Var(""), mv::FM,
                         candidates.change("_", "*#*").convert(std::string(1, mv::kValueMark), "_"), "_QUIT");
  mv::call(pick, "BCON.COMPLEMENT.TXTINP", {&prompt, &col, &row, &length, &type});
  if (!H.ETEXT.empty()) {
    H.E = H.ETEXT;
    return;
  }
  H.COMI = H.COMI.change("*#*", "_");
  long pos = 0;
  if (H.COMI.str() == "QUIT" || !candidates.locate(H.COMI, pos, 1)) return;
  ADD_PAIR(H, H.COMI);
}

}  // namespace
}  // namespace nuv::package

MV_ROUTINE("V.BCON.AUTO.UPDATE", VRK_V_2EBCON_2EAUTO_2EUPDATE, 0) {
  nuv::package::AUTO_UPDATE(host::prologue());
}
