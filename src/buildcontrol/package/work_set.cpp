// The work set of an open package (fields 44 and 45): one line per record
// collected, checked only while ACTION is "OPEN" or "CLOSE". A program file
// (a name ending "BP", "BP1" or "BP2") must open and be one of the site's
// program files; any other file must be a host application of the package's
// product. A record may stand on several lines as long as their files differ.
//
// The duplicate scan does not skip the line being entered: typing again the
// record a line already holds is refused as a duplicate of itself.
#include <string>

#include "buildcontrol/package/field_check.h"
#include "mv/calls.h"
#include "mv/files.h"

namespace nuv::package {
namespace {

bool openOrClose(const FieldCheck& c) { return c.actionIs("OPEN") || c.actionIs("CLOSE"); }

bool programFile(const mv::Var& name) {
  const std::string& s = name.str();
  return s.ends_with("BP") || s.ends_with("BP1") || s.ends_with("BP2");
}

mv::Var dbr(const mv::Var& spec, const mv::Var& id) {
  static mv::CallCell cell;
  mv::Var s = spec, key = id, value;
  mv::call(cell, "DBR", {&s, &key, &value});
  return value;
}

void refuseFormatted(FieldCheck& c, mv::Var value) {
  formatError(value);
  c.H.E = value;
}

void BP_PARAM_CHECK(FieldCheck& c) {
  long pos = 0;
  if (!c.R_BCON_PARAM.extract(bparam::kProgramBp).locate(c.H.COMI, pos, 1))
    refuseFormatted(c, mv::cat(mv::Var("EB-BCON.BP.NOT.DEF.IN.BCON.PARAM"), mv::FM, c.H.COMI));
}

void HOST_FILE_CHECK(FieldCheck& c) {
  host::Commons& H = c.H;
  if (dbr(mv::cat(mv::Var("FILE.CONTROL"), mv::FM, "1"), H.COMI).empty()) return c.refuse("EB-INVALID.FILE.NAME");
  const mv::Var product = H.R_NEW(pkgfield::kProduct);
  if (product.empty()) return c.refuse("EB-BCON.MISSING.PROD");
  const mv::Var record = readRecord("F.BUILD.CONTROL.PRODUCT", product);
  if (record.empty())
    return refuseFormatted(c, mv::cat(mv::Var("EB-BCON.REC.MISS.FILE"), mv::FM, product, mv::VM,
                                      "F.BUILD.CONTROL.PRODUCT"));
  const mv::Var names =
      record.extract(6).convert(std::string(1, mv::kSubValueMark), std::string(1, mv::kValueMark));
  long pos = 0;
  if (!names.locate(H.COMI, pos, 1)) c.refuse("EB-BCON.FILE.NOT.DEF.IN.BCON.PROD");
}

void WS_DUP_CHECK(FieldCheck& c, const mv::Var& file) {
  host::Commons& H = c.H;
  mv::Var files = H.R_NEW(pkgfield::kWsFileName), records = H.R_NEW(pkgfield::kWsRecordName);
  const long passes = files.empty() ? 0 : files.dcount(std::string(1, mv::kValueMark)) - 1;
  for (long pass = 0; pass < passes; ++pass) {
    long p = 0;
    if (!records.locate(H.COMI, p, 1)) return;
    if (files.extract(1, p) == file) return c.refuse("EB-DUP");
    files.remove(1, p);
    records.remove(1, p);
  }
}

// The record is only looked for: a plain read, no lock.
void WS_RECORD_CHECK(FieldCheck& c, const mv::Var& file) {
  host::Commons& H = c.H;
  if (programFile(file)) {
    mv::File f;
    if (!mv::openFile(file.str(), f)) return c.refuse("EB-INVALID.FILE.NAME");
    mv::Var rec;
    if (!f.read(H.COMI, rec)) return c.refuse("EB-PROGRAM.MISS");
  } else if (dbr(mv::cat(file, mv::FM, "0"), H.COMI).empty()) {
    return c.refuse("EB-REC.MISS");
  }
  if (c.fieldInput()) WS_DUP_CHECK(c, file);
}

}  // namespace

void WS_FILE_NAME(FieldCheck& c) {
  host::Commons& H = c.H;
  if (!openOrClose(c)) return;
  if (H.COMI.empty()) {
    const long av = c.av();
    if (av > 1 && H.R_NEW(pkgfield::kWsFileName).extract(1, av).empty())
      H.COMI = H.R_NEW(pkgfield::kWsFileName).extract(1, av - 1);
    return;
  }
  if (!programFile(H.COMI)) return HOST_FILE_CHECK(c);
  mv::File f;
  if (!mv::openFile(H.COMI.str(), f)) c.refuse("EB-INVALID.FILE.NAME");
  BP_PARAM_CHECK(c);
}

void WS_RECORD_NAME(FieldCheck& c) {
  host::Commons& H = c.H;
  if (!openOrClose(c)) return;
  const mv::Var file = H.R_NEW(pkgfield::kWsFileName).extract(1, c.av());
  const bool haveFile = !file.empty(), haveRecord = !H.COMI.empty();
  if (haveFile && !haveRecord) c.refuse("EB-INPUT.MISSING");
  else if (!haveFile && haveRecord) c.refuse("EB-BCON.INP.FILE.NAME");
  else if (haveFile && haveRecord) WS_RECORD_CHECK(c, file);
}

}  // namespace nuv::package
