// BUILD.CONTROL.PARAMETER: the main, the layout and the record check with
// its built-in defaults.
#include "buildcontrol/config/parameter.h"
#include "shared/template_main.h"
#include "host/commons.h"
#include "mv/calls.h"
#include "shared/nuvantis_common.h"

namespace nuv::config {
namespace {

using tpl::FieldSpec;

const FieldSpec kFileName = {.length = "35.1.C", .type = "ANY"};

void DEFINE_FIELDS(host::Commons& H) {
  tpl::LayoutBuilder b(H);
  b.id({.name = "BCON.PARAM.ID", .length = "11.1", .type = "COM", .mask = "R##-###-####"});
  H.ID_CONCATFILE = mv::Var("AR");
  b.field({.name = "XX.AUTH.PRIORITY", .length = "35.1.C", .type = "A", .checkApp = "PGM.FILE", .checkField = 2});
  b.field({.name = "XX<PROGRAM.BP", .length = "35.1.C", .type = "A"});
  FieldSpec f = kFileName;
  f.name = "XX-RELEASE.BP";
  b.field(f);
  f.name = "XX-RELEASE.LIB";
  b.field(f);
  f.name = "XX>RELEASE.BIN";
  b.field(f);
  b.field({.name = "BCON.SAVE.PATH", .length = "50.1.C", .type = "WQ.FILEPATH"});
  b.field({.name = "BCON.RELEASE.PATH", .length = "50..C", .type = "WQ.FILEPATH"});
  b.field({.name = "DL.SAVE.PATH", .length = "50.1.C", .type = "WQ.FILEPATH"});
  b.field({.name = "DL.RESTORE.PATH", .length = "50.1.C", .type = "WQ.FILEPATH"});
  b.field({.name = "SITE.INITIAL", .length = "10..C", .type = "A"});
  b.field({.name = "AUTO.ID.KEYWORD", .length = "10..C", .type = "A"});
  b.field({.name = "XX<DL.DEF.SUFFIX", .length = "10.1.C", .type = "A"});
  b.field({.name = "XX>XX.FILE.NAMES", .length = "35.1.C", .type = "PG", .options = "DHULTW"});
  b.field({.name = "BCON.FUNCTIONALITY", .length = "3..C", .type = "", .options = "NEW_OLD", .hotField = true});
  b.field({.name = "DEL.OTHER.COMP.RECS", .length = "3..C", .type = "", .options = "YES_NO"});
  b.ADD_RESERVED_FIELDS(6, "RESERVED");
  b.field({.name = "XX.LOCAL.REF", .length = "35..C", .type = "A"});
  b.field({.name = "XX.OVERRIDE", .length = "35..C", .type = "A", .noInput = true});
  b.finish();
}

mv::Var operatingSystem() {
  static mv::CallCell cell;
  mv::Var os;
  mv::call(cell, "EB.GET.OS", {&os});
  return os;
}

// Directory defaults sit beside the account, as `nuv init` makes them.
void directoryDefaults(host::Commons& H, bool unix) {
  const struct {
    long field;
    const char* path;
  } dirs[] = {{param::kSavePath, "../F.BCON.DATA/SAVE"},
              {param::kReleasePath, "../F.BCON.DATA/RELEASE"},
              {param::kDlSavePath, "../F.DL.DATA"},
              {param::kDlRestorePath, "../F.DL.DATA/DL.RESTORE"}};
  for (const auto& d : dirs) {
    const mv::Var path(d.path);
    H.R_NEW(d.field) = unix ? path : path.convert("/", "\\");
  }
}

}  // namespace

void PARAMETER_DEFAULTS(host::Commons& H, NuvantisCommon& C, const mv::Var& os) {
  if (os.empty()) return;
  const auto blank = [&](long f) { return !H.R_NEW(f).truth(); };
  const bool C1 = blank(param::kAuthPriority);
  const bool C2 = blank(param::kSavePath) && blank(param::kReleasePath);
  const bool C3 = blank(param::kDlSavePath) && blank(param::kDlRestorePath);
  const bool C4 = blank(param::kDlDefSuffix) && blank(param::kFileNames);
  if (C1) H.R_NEW(param::kAuthPriority) = C.NUV_BCON_DEFAULT_RELEASE_ORDER;
  if (C2 && C3) directoryDefaults(H, os.str() == "UNIX");
  if (C4) {
    H.R_NEW(param::kDlDefSuffix) = C.NUV_BCON_DEFAULT_DL_DEFINE_SUFFIX;
    H.R_NEW(param::kFileNames) = C.NUV_BCON_DEFAULT_FILE_NAMES;
  }
}

namespace {

// The package areas a record gives its company take effect when it is
// authorised, and the seeded ones when a reversal is: the commit's check of
// the areas (the member's cross-validation) runs then too, not only at the
// commit of an input, so two records that were each judged against what
// was live at their input are judged again against what is live now.
class ParameterMain : public tpl::FullInputMain {
 public:
  using FullInputMain::FullInputMain;

 protected:
  void PROCESS_MESSAGE() override {
    const std::string message = H.MESSAGE.str();
    if (message == "AUT" || (message == "VAL" && H.V_FUNCTION.str() == "R")) CROSS_VALIDATION();
    FullInputMain::PROCESS_MESSAGE();
  }
};

}  // namespace
}  // namespace nuv::config

MV_ROUTINE("BUILD.CONTROL.PARAMETER", VRK_BUILD_2ECONTROL_2EPARAMETER, 0) {
  host::Commons& H = host::prologue();
  static nuv::tpl::Member member{
      .fieldDefinitions = nuv::tpl::Hook("BCON.PARAMETER.FIELD.DEFINITIONS"),
      .checkRecord = nuv::tpl::Hook("BCON.PARAMETER.CHECK.RECORD"),
      .checkFields = nuv::tpl::Hook("BCON.PARAMETER.CHECK.FIELDS"),
      .crossval = nuv::tpl::Hook("BCON.PARAMETER.CHECK.AREAS"),
      .browserPreview = true,
  };
  nuv::config::ParameterMain(H, member).run();
}

MV_ROUTINE("BCON.PARAMETER.FIELD.DEFINITIONS", VRK_BCON_2EPARAMETER_2EFIELD_2EDEFINITIONS, 0) {
  nuv::config::DEFINE_FIELDS(host::prologue());
}

// Fills empty fields with built-in defaults; never refuses a record.
MV_ROUTINE("BCON.PARAMETER.CHECK.RECORD", VRK_BCON_2EPARAMETER_2ECHECK_2ERECORD, 0) {
  host::Commons& H = host::prologue();
  nuv::NuvantisCommon& C = nuv::nuvantisEquate();
  nuv::config::PARAMETER_DEFAULTS(H, C, nuv::config::operatingSystem());
}
