// BUILD.CONTROL.PRODUCT: a named set of applications grouped into data-library
// packs, one suffix per pack. The main (full-input form; a record check that
// fails gives the record up) and its four hooks.
//
// The duplicate tests of the field check search the record as it was before
// the entry, the position being entered included: typing again the value a
// position already holds is refused, as is any name listed under another
// suffix. The cross-validation therefore never calls the field check.
#include "shared/host_calls.h"
#include "shared/template_main.h"
#include "host/commons.h"
#include "mv/calls.h"

namespace nuv::config {
namespace {

constexpr long kSuffix = 5, kFileNames = 6;

void DEFINE_FIELDS(host::Commons& H) {
  tpl::LayoutBuilder b(H);
  b.id({.name = "BCON.PROD.ID", .length = "16.1.C", .type = "A"});
  b.field({.name = "XX.XX.LL.DESC", .length = "35.1.C", .type = "A"});
  b.field({.name = "MNEMONIC", .length = "16.1.C", .type = "MNE"});
  b.field({.name = "TYPE", .length = "16..C", .type = "", .options = "REGIONAL_LOCAL"});
  b.field({.name = "RESERVED", .length = "35..C", .type = "A", .noInput = true});
  b.field({.name = "XX<DL.DEF.SUFFIX", .length = "10..C", .type = "A"});
  b.field({.name = "XX>XX.FILE.NAMES", .length = "35..C", .type = "PG", .options = "DHULTW"});
  b.ADD_RESERVED_FIELDS(10, "RESERVED");
  b.field({.name = "XX.LOCAL.REF", .length = "35..C", .type = "A"});
  b.field({.name = "XX.OVERRIDE", .length = "35..C", .type = "A", .noInput = true});
  b.finish();
}

// ---- record check ---------------------------------------------------------------

struct RecordCheck {
  host::Commons& H;
  mv::Var FN_PARAM = mv::cat(mv::Var("F.BUILD.CONTROL.PARAMETER"), mv::FM, "NO.FATAL.ERROR");
  mv::Var F_PARAM{};
  mv::Var R_PARAM{};
  bool goAhead = true;
};

void OPEN_FILES(RecordCheck& c) {
  hostcall::opf(c.FN_PARAM, c.F_PARAM);
}

// Stops at the first check that fails; only the last one reports.
void PRELIMINARY_CHECKS(RecordCheck& c) {
  host::Commons& H = c.H;
  // A record that could not be opened fails with the open's own text.
  if (H.ETEXT.truth()) {
    H.E = H.ETEXT;
    c.goAhead = false;
    return;
  }
  // A record with suffixes or file names of its own keeps them: the
  // parameter's defaults are never merged in.
  if (H.R_NEW(kSuffix).truth() || H.R_NEW(kFileNames).truth()) {
    c.goAhead = false;
    return;
  }
  // An empty record takes its defaults from the company's parameter record;
  // a company without one fails the record.
  mv::Var error;
  hostcall::cacheRead(c.FN_PARAM, H.ID_COMPANY, c.R_PARAM, error);
  if (error.truth()) {
    H.E = mv::cat(mv::Var("EB-BCON.REC.MISS.FILE"), mv::FM, H.ID_COMPANY, mv::VM, c.FN_PARAM.extract(1));
    static mv::CallCell etxt;
    mv::call(etxt, "NUV.ETXT", {&H.E});
    c.goAhead = false;
  }
}

void COPY_DEFAULTS(RecordCheck& c) {
  c.H.R_NEW(kSuffix) = c.R_PARAM.extract(12);
  c.H.R_NEW(kFileNames) = c.R_PARAM.extract(13);
}

// ---- field check ---------------------------------------------------------------

bool listed(const mv::Var& values, const mv::Var& item) {
  long pos = 0;
  return values.locate(item, pos, 1);
}

void TEST_FIELD(host::Commons& H) {
  const long af = static_cast<long>(H.AF.toInt());
  if (af == kSuffix) {
    if (H.COMI.truth() && listed(H.R_NEW(kSuffix), H.COMI)) H.E = mv::Var("EB-DUP.FLD.NAME");
    return;
  }
  if (af != kFileNames) return;
  const mv::Var suffix = H.R_NEW(kSuffix).extract(1, static_cast<long>(H.AV.toInt()));
  const bool haveSuffix = suffix.truth(), haveName = H.COMI.truth();
  if (haveSuffix && !haveName) {
    H.E = mv::Var("EB-INP.MISS");
  } else if (!haveSuffix && haveName) {
    H.E = mv::Var("EB-BCON.INP.SUFFIX");
  } else if (!haveSuffix && !haveName) {
    H.E = mv::Var("EB-INP.MISS");
  } else {
    const mv::Var all =
        H.R_NEW(kFileNames).convert(std::string(1, mv::kSubValueMark), std::string(1, mv::kValueMark));
    if (listed(all, H.COMI)) H.E = mv::Var("EB-DUP.FLD.NAME");
  }
}

// ---- cross-validation -----------------------------------------------------------------

void nullsCheck() {
  static mv::CallCell cell;
  mv::call(cell, "FT.NULLS.CHK", {});
}

void CROSSVAL(host::Commons& H) {
  tpl::CROSS_VALIDATION_RECHECK(H);
  H.AF = mv::Var(kSuffix);
  nullsCheck();
  // Every suffix needs a first application name.
  H.AF = mv::Var(kFileNames);
  const mv::Var keepAv = H.AV, keepAs = H.AS;
  const mv::Var& suffixes = H.R_NEW(kSuffix);
  const long n = suffixes.empty() ? 0 : suffixes.dcount(std::string(1, mv::kValueMark));
  for (long v = 1; v <= n; ++v) {
    H.AV = mv::Var(v);
    H.AS = mv::Var(1);
    if (H.R_NEW(kFileNames).extract(1, v, 1).str().empty()) {
      H.ETEXT = mv::Var("EB.RTN.NULL.LINES.NOT.ALLOWED");
      static mv::CallCell storeEndError;
      mv::call(storeEndError, "STORE.END.ERROR", {});
    }
  }
  H.AV = keepAv;
  H.AS = keepAs;
  nullsCheck();
}

}  // namespace
}  // namespace nuv::config

MV_ROUTINE("BUILD.CONTROL.PRODUCT", VRK_BUILD_2ECONTROL_2EPRODUCT, 0) {
  host::Commons& H = host::prologue();
  static nuv::tpl::Member member{
      .fieldDefinitions = nuv::tpl::Hook("BCON.PRODUCT.FIELD.DEFINITIONS"),
      .checkRecord = nuv::tpl::Hook("BCON.PRODUCT.CHECK.RECORD"),
      .checkFields = nuv::tpl::Hook("BCON.PRODUCT.CHECK.FIELDS"),
      .crossval = nuv::tpl::Hook("BCON.PRODUCT.CROSSVAL"),
      .recordErrorGivesUp = true,
  };
  nuv::tpl::FullInputMain(H, member).run();
}

MV_ROUTINE("BCON.PRODUCT.FIELD.DEFINITIONS", VRK_BCON_2EPRODUCT_2EFIELD_2EDEFINITIONS, 0) {
  nuv::config::DEFINE_FIELDS(host::prologue());
}

// Empty suffix and file-name groups take the company's parameter groups.
// ETEXT is not cleared first: a text found there after the open is taken
// for the open's failure, so callers enter with ETEXT empty.
MV_ROUTINE("BCON.PRODUCT.CHECK.RECORD", VRK_BCON_2EPRODUCT_2ECHECK_2ERECORD, 0) {
  nuv::config::RecordCheck check{host::prologue()};
  nuv::config::OPEN_FILES(check);
  nuv::config::PRELIMINARY_CHECKS(check);
  if (check.goAhead) nuv::config::COPY_DEFAULTS(check);
}

MV_ROUTINE("BCON.PRODUCT.CHECK.FIELDS", VRK_BCON_2EPRODUCT_2ECHECK_2EFIELDS, 0) {
  host::Commons& H = host::prologue();
  nuv::tpl::FIELD_CHECK_FORM(H, [&] { nuv::config::TEST_FIELD(H); });
}

MV_ROUTINE("BCON.PRODUCT.CROSSVAL", VRK_BCON_2EPRODUCT_2ECROSSVAL, 0) {
  nuv::config::CROSSVAL(host::prologue());
}
