// BCON.PARAMETER.CHECK.FIELDS, the field check of BUILD.CONTROL.PARAMETER,
// and BCON.PARAMETER.CROSSVAL, its cross-validation hook in the host's form.
//
// Two rules look odd and are meant: the duplicate tests search the record
// as it was before the entry, the position being entered included, so
// typing again the value a position already holds is refused; and the path
// test of fields 4 and 5 is a plain substring test.
#include "buildcontrol/config/env_path.h"
#include "buildcontrol/config/parameter.h"
#include "shared/template_main.h"
#include "host/commons.h"
#include "host/os.h"
#include "host/package_areas.h"
#include "host/template.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "shared/nuvantis_common.h"

namespace nuv::config {
namespace {

struct FieldCheck {
  host::Commons& H;
  NuvantisCommon& C;
  mv::Var os;
};

mv::Var errorKey(const char* key) { return mv::Var(key); }

bool listed(const mv::Var& values, const mv::Var& item) {
  long pos = 0;
  return values.locate(item, pos, 1);
}

bool crossValidating(const FieldCheck& c) { return c.C.NUV_BCON_MESSAGE.str() == "CROSSVAL"; }

// Field 14: "OLD" empties field 15 and locks it.
void FUNCTIONALITY(FieldCheck& c) {
  host::Commons& H = c.H;
  mv::Var& inputMode = H.T(param::kDelOtherCompRecs);
  if (H.COMI.str() == "OLD") {
    H.R_NEW(param::kDelOtherCompRecs) = mv::Var("");
    inputMode.replace(3, mv::Var("NOINPUT"));
    static mv::CallCell rebuild;
    mv::call(rebuild, "REBUILD.SCREEN", {});
  } else {
    inputMode.replace(3, mv::Var(""));
  }
}

// Fields 2 and 3: the name must open as a data file; the handle is not kept.
void FILE_OPENS(FieldCheck& c) {
  if (!c.H.COMI.truth()) return;
  mv::File f;
  if (!mv::openFile(c.H.COMI.str(), f)) c.H.E = errorKey("EB-INVALID.FILE.NAME");
}

// Fields 4 and 5: separators as the host writes them, then on the list.
void ON_ENV_LIST(FieldCheck& c, const char* variable) {
  host::Commons& H = c.H;
  if (!H.COMI.truth()) return;
  H.COMI = c.os.str() == "NT" ? H.COMI.convert("/", "\\") : H.COMI.convert("\\", "/");
  CHECK_ENV_PATH(H, mv::Var(variable), H.COMI, c.os);
}

// Field 7: the release area PGM.RELEASE reads packages from lies inside the
// installation or an area of the settings, links and VOC pointers followed.
void RELEASE_AREA(FieldCheck& c) {
  host::Commons& H = c.H;
  if (H.COMI.truth() && !host::leadsInsideInstallation(H.COMI.str()))
    H.E = mv::cat(errorKey("EB-NUV.PATH.OUTSIDE.INSTALLATION"), mv::FM, H.COMI);
}

// Fields 6 to 9: each a package area by itself and beside every other
// company's areas (host/package_areas.h), an empty one judged as the seeded
// folder it stands for. How the four stand to each other is judged on the
// whole record at the commit.
void PACKAGE_AREA(FieldCheck& c, host::PackageArea area) {
  host::Commons& H = c.H;
  if (!H.E.empty()) return;
  const std::string path = H.COMI.truth() ? H.COMI.str() : std::string(host::seededPackageArea(area));
  if (const std::string refused = host::packageAreaRefusal(H.ID_NEW.str(), area, path); !refused.empty())
    H.E = mv::Var(refused);
}

// Field 12: a suffix may stand once.
void SUFFIX(FieldCheck& c) {
  host::Commons& H = c.H;
  if (!H.COMI.truth() || crossValidating(c)) return;
  const mv::Var& suffixes = H.R_NEW(param::kDlDefSuffix);
  if (suffixes.truth() && listed(suffixes, H.COMI)) H.E = errorKey("EB-DUP.FLD.NAME");
}

// Field 13: names need their suffix, and each name may stand once in all.
void FILE_NAMES(FieldCheck& c) {
  host::Commons& H = c.H;
  const mv::Var suffix = H.R_NEW(param::kDlDefSuffix).extract(1, static_cast<long>(H.AV.toInt()));
  const bool haveSuffix = suffix.truth(), haveName = H.COMI.truth();
  if (haveSuffix && !haveName) {
    H.E = errorKey("EB-INP.MISS");
  } else if (!haveSuffix && haveName) {
    H.E = errorKey("EB-BCON.INP.SUFFIX");
  } else if (!haveSuffix && !haveName) {
    H.E = errorKey("EB-INP.MISS");
  } else if (!crossValidating(c)) {
    const mv::Var all = H.R_NEW(param::kFileNames).convert(std::string(1, mv::kSubValueMark),
                                                            std::string(1, mv::kValueMark));
    if (listed(all, H.COMI)) H.E = errorKey("EB-DUP.FLD.NAME");
  }
}

void TEST_FIELD(FieldCheck& c) {
  switch (c.H.AF.toInt()) {
    case param::kFunctionality: return FUNCTIONALITY(c);
    case param::kProgramBp:
    case param::kReleaseBp: return FILE_OPENS(c);
    case param::kReleaseLib: return ON_ENV_LIST(c, "VRKOBJECTLIST");
    case param::kReleaseBin: return ON_ENV_LIST(c, "PATH");
    case param::kSavePath: return PACKAGE_AREA(c, host::PackageArea::BconSave);
    case param::kReleasePath:
      RELEASE_AREA(c);
      return PACKAGE_AREA(c, host::PackageArea::BconRelease);
    case param::kDlSavePath: return PACKAGE_AREA(c, host::PackageArea::DlSave);
    case param::kDlRestorePath: return PACKAGE_AREA(c, host::PackageArea::DlRestore);
    case param::kDlDefSuffix: return SUFFIX(c);
    case param::kFileNames: return FILE_NAMES(c);
    default: return;
  }
}

mv::Var operatingSystem() {
  static mv::CallCell cell;
  mv::Var os;
  mv::call(cell, "EB.GET.OS", {&os});
  return os;
}

}  // namespace
}  // namespace nuv::config

MV_ROUTINE("BCON.PARAMETER.CHECK.FIELDS", VRK_BCON_2EPARAMETER_2ECHECK_2EFIELDS, 0) {
  host::Commons& H = host::prologue();
  nuv::NuvantisCommon& C = nuv::nuvantisEquate();
  nuv::config::FieldCheck check{H, C, mv::Var("")};
  nuv::tpl::FIELD_CHECK_FORM(
      H, [&] { nuv::config::TEST_FIELD(check); }, [&] { check.os = nuv::config::operatingSystem(); });
}

// The re-check form without its field-check call: the record comes back as
// it was, with its enrichments emptied, and an E pending on entry is stored
// against every position.
MV_ROUTINE("BCON.PARAMETER.CROSSVAL", VRK_BCON_2EPARAMETER_2ECROSSVAL, 0) {
  nuv::tpl::CROSS_VALIDATION_RECHECK(host::prologue());
}

// The commit's check of the company's package areas as they would take
// effect, together and against every other company's as they take effect
// now (the live records): the record as it will be written at the commit
// of an input and at its authorisation, the seeded areas at a reversal and
// at the authorisation of one. The refusal stands at the field it names.
MV_ROUTINE("BCON.PARAMETER.CHECK.AREAS", VRK_BCON_2EPARAMETER_2ECHECK_2EAREAS, 0) {
  host::Commons& H = host::prologue();
  const std::string fn = H.V_FUNCTION.str();
  const long statusField = host::auditField(H.V, host::Audit::RecordStatus);
  const bool reversal =
      fn == "R" || (fn == "A" && statusField && H.R_NEW(statusField).str() == host::kStatusRnau);
  const host::PackageAreas areas = host::packageAreasOf(reversal ? mv::Var("") : H.R_NEW.build());
  const std::string refused = host::packageAreasRefusal(H.ID_NEW.str(), areas);
  if (refused.empty()) return;
  long field = 0;
  for (std::size_t i = 0; i < host::kPackageAreas; ++i) {
    const auto area = static_cast<host::PackageArea>(i);
    if (refused.rfind(std::string(host::packageAreaField(area)) + " - ", 0) == 0) field = host::packageAreaPosition(area);
  }
  H.ETEXT = mv::Var(refused);
  H.AF = mv::Var(field ? field : nuv::config::param::kSavePath);
  H.AV = mv::Var("");
  H.AS = mv::Var("");
  static mv::CallCell store;
  mv::call(store, "STORE.END.ERROR", {});
}
