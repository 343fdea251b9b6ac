// EB.GET.OBJECT.LENGTH(application, length): the longest id the application
// takes, from its layout's ID.N; "" when the host has no layout for it.
#include "host/apps.h"
#include "host/commons.h"
#include "mv/calls.h"

MV_ROUTINE("EB.GET.OBJECT.LENGTH", VRK_EB_2EGET_2EOBJECT_2ELENGTH, 2) {
  host::prologue();
  mv::Var& length = *args[1];
  length = mv::Var("");
  host::Layout layout;
  if (!host::layoutOf(args[0]->str(), layout)) return;
  const mv::Var max = layout.ID_N.field(".", 1);
  if (max.isNumeric() && max.toInt() > 0) length = max;
}
