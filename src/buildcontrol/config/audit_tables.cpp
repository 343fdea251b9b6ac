// The save and release audits and the per-user list of open packages: three
// applications that operators only look at (display-only form). The
// build-control engines write their records.
//
// Save k of package n sits at <4,n,k>, <5,n,k> and <6,n,k>: the business
// date, the time of day (hh:mm:ss) and the operator.
#include "shared/template_main.h"
#include "host/commons.h"
#include "mv/calls.h"

namespace nuv::config {
namespace {

// The two audits share one layout, keyed by product (or by the package id
// when a package names no product).
void DEFINE_AUDIT_FIELDS(host::Commons& H) {
  tpl::LayoutBuilder b(H);
  b.id({.name = "PRODUCT.KEY", .length = "35.1", .type = "A", .checkApp = "BUILD.CONTROL.PRODUCT", .checkField = 1});
  b.ADD_RESERVED_FIELDS(2, "RESERVED");
  b.field({.name = "XX<BUILD.CONTROL", .length = "35", .type = "A", .checkApp = "BUILD.CONTROL", .checkField = 15});
  b.field({.name = "XX<XX<DATE", .length = "10", .type = "D"});
  b.field({.name = "XX<XX-TIME", .length = "6", .type = "TIME"});
  b.field({.name = "XX>XX>USER", .length = "16", .type = "A", .checkApp = "USER", .checkField = 1});
  b.finish();
  tpl::ADJUST_LINKED_LENGTHS(H);
}

void DEFINE_USER_CONCAT_FIELDS(host::Commons& H) {
  tpl::LayoutBuilder b(H);
  b.id({.name = "USER.ID", .length = "35.1", .type = "A", .checkApp = "USER", .checkField = 1});
  b.ADD_RESERVED_FIELDS(5, "RESERVED");
  b.field({.name = "XX.BUILD.CONTROL", .length = "35.1", .type = "A", .checkApp = "BUILD.CONTROL", .checkField = 1});
  b.finish();
  tpl::ADJUST_LINKED_LENGTHS(H);
}

}  // namespace
}  // namespace nuv::config

#define DISPLAY_ONLY_MEMBER(DEFINITIONS)                                      \
  static nuv::tpl::Member member {                                           \
    .fieldDefinitions = nuv::tpl::Hook(DEFINITIONS),                         \
    .refusedFunctionKey = "EB.RTN.FUNT.NOT.ALLOWED.APP.17",                  \
  }

MV_ROUTINE("BUILD.CONTROL.SAVE.AUDIT", VRK_BUILD_2ECONTROL_2ESAVE_2EAUDIT, 0) {
  DISPLAY_ONLY_MEMBER("BCON.SAVE.AUDIT.FIELD.DEFINITIONS");
  nuv::tpl::DisplayOnlyMain(host::prologue(), member).run();
}

MV_ROUTINE("BUILD.CONTROL.RELEASE.AUDIT", VRK_BUILD_2ECONTROL_2ERELEASE_2EAUDIT, 0) {
  DISPLAY_ONLY_MEMBER("BCON.RELEASE.AUDIT.FIELD.DEFINITIONS");
  nuv::tpl::DisplayOnlyMain(host::prologue(), member).run();
}

MV_ROUTINE("BUILD.CONTROL.USER.CONCAT", VRK_BUILD_2ECONTROL_2EUSER_2ECONCAT, 0) {
  DISPLAY_ONLY_MEMBER("BCON.USER.CONCAT.FIELD.DEFINITIONS");
  nuv::tpl::DisplayOnlyMain(host::prologue(), member).run();
}

MV_ROUTINE("BCON.SAVE.AUDIT.FIELD.DEFINITIONS", VRK_BCON_2ESAVE_2EAUDIT_2EFIELD_2EDEFINITIONS, 0) {
  nuv::config::DEFINE_AUDIT_FIELDS(host::prologue());
}

MV_ROUTINE("BCON.RELEASE.AUDIT.FIELD.DEFINITIONS", VRK_BCON_2ERELEASE_2EAUDIT_2EFIELD_2EDEFINITIONS, 0) {
  nuv::config::DEFINE_AUDIT_FIELDS(host::prologue());
}

MV_ROUTINE("BCON.USER.CONCAT.FIELD.DEFINITIONS", VRK_BCON_2EUSER_2ECONCAT_2EFIELD_2EDEFINITIONS, 0) {
  nuv::config::DEFINE_USER_CONCAT_FIELDS(host::prologue());
}
