// BUILD.CONTROL: the main of the package application, on the template main.
#include "host/commons.h"
#include "mv/calls.h"
#include "shared/template_main.h"

MV_ROUTINE("BUILD.CONTROL", VRK_BUILD_2ECONTROL, 0) {
  host::Commons& H = host::prologue();
  static nuv::tpl::Member member{
      .fieldDefinitions = nuv::tpl::Hook("BCON.FIELD.DEFINITIONS"),
      .checkFields = nuv::tpl::Hook("BCON.CHECK.FIELDS"),
  };
  nuv::tpl::FullInputMain(H, member).run();
}
