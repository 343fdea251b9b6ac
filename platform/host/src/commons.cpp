/*
 * Builds the single Commons object that commons() hands out, and prologue() adds a precision
 * setting. bind attaches seven named commons, each with its slot count, and then fills Commons by
 * aggregate initialisation from the same macro lists. Because aggregate initialisation is
 * positional, the order of the lists must follow the member order of Commons.
 */
#include "host/commons.h"

#include <memory>

#include "mv/var.h"

namespace host {
namespace {

std::unique_ptr<Commons> bind() {
  mv::Common& orv = mv::attachCommon("THE_ORVANE_COMMON", kOrvaneSlots);
  mv::Common& orv1 = mv::attachCommon("ORVANE1", kOrvane1Slots);
  mv::Common& zeh = mv::attachCommon("V_dZEH", kZehSlots);
  mv::Common& fnk = mv::attachCommon("FNKEYS", kFnKeysSlots);
  mv::Common& scr = mv::attachCommon("SCREEN", kScreenSlots);
  mv::Common& enq = mv::attachCommon("ENQ", kEnqSlots);
  mv::Common& asc = mv::attachCommon("ASCIIEBCIDIC", kAsciiSlots);
// Each macro ends with a comma, so the lists chain into one initialiser list that ends with
// C_CHARX, slot 0 of the ASCIIEBCIDIC common.
#define HOST_DIM_INIT(name) orv.dim(slot::name, kRecordDim),
#define HOST_ORV_INIT(name) orv.slot(slot::name),
#define HOST_ORV1_INIT(name) orv1.slot(slot::name),
#define HOST_ZEH_INIT(name) zeh.slot(slot::name),
#define HOST_FNK_INIT(name) fnk.slot(slot::name),
#define HOST_SCR_INIT(name) scr.slot(slot::name),
#define HOST_ENQ_INIT(name) enq.slot(slot::name),
  return std::unique_ptr<Commons>(new Commons{
      HOST_ORVANE_DIMS(HOST_DIM_INIT) HOST_ORVANE_VARS(HOST_ORV_INIT)
      HOST_ORVANE1_VARS(HOST_ORV1_INIT) HOST_ZEH_VARS(HOST_ZEH_INIT)
      HOST_FNKEYS_VARS(HOST_FNK_INIT) HOST_SCREEN_VARS(HOST_SCR_INIT)
      HOST_ENQ_VARS(HOST_ENQ_INIT) asc.dim(0, kCharxDim)});
#undef HOST_DIM_INIT
#undef HOST_ORV_INIT
#undef HOST_ORV1_INIT
#undef HOST_ZEH_INIT
#undef HOST_FNK_INIT
#undef HOST_SCR_INIT
#undef HOST_ENQ_INIT
}

}  // namespace

Commons& commons() {
  static mv::CommonsLifetime<Commons> refs;
  return refs.get(bind);
}

Commons& prologue() {
  Commons& h = commons();
  // Precision 6 is set on every prologue unless RUNNING_IN_KESTA is true, in which case precision
  // is left untouched.
  if (!h.RUNNING_IN_KESTA.truth()) mv::setPrecision(6);
  return h;
}

}  // namespace host
