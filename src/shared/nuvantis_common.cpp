/*
 * Binds the toolkit's named commons to typed references and keeps the constant lists of
 * NUVANTIS_COMMON in place. nuvantisCommon and lrefCommon attach their common inside refs.get and
 * build the reference struct from its slots. nuvantisEquate then rewrites each constant slot whose
 * text differs, so a routine that changed one finds it restored on the next entry. The two
 * one-slot accessors attach their common on every call.
 */
#include "shared/nuvantis_common.h"

#include <memory>

#include "mv/commons.h"
#include "shared/activity_table.h"

namespace nuv {
namespace {

// Joins the items with value marks: {"1","2","3"} gives 1 VM 2 VM 3, and an empty list gives "".
template <class Items>
mv::Var joinValues(const Items& items) {
  mv::Var v("");
  bool first = true;
  for (const auto& s : items) {
    if (!first) v.cat(mv::kValueMark);
    v.cat(std::string_view(s));
    first = false;
  }
  return v;
}

mv::Var valueList(std::initializer_list<const char*> items) { return joinValues(items); }
mv::Var valueList(Engine engine) { return joinValues(listedActivities(engine)); }

}  // namespace

NuvantisCommon& nuvantisCommon() {
  static mv::CommonsLifetime<NuvantisCommon> refs;
  return refs.get([] {
    mv::Common& c = mv::attachCommon("NUVANTIS_COMMON", kNuvantisSlots);
#define NUV_INIT(name) c.slot(slot::name),
    // OPFF_R_OPFF sits between the two macro ranges as an array of kOpffCacheSize entries; the
    // order of the initializers must match the struct's member order.
    return std::unique_ptr<NuvantisCommon>(new NuvantisCommon{
        NUV_COMMON_SLOTS_0_20(NUV_INIT) c.dim(slot::OPFF_R_OPFF, kOpffCacheSize),
        NUV_COMMON_SLOTS_22_43(NUV_INIT)});
#undef NUV_INIT
  });
}

namespace {

// The constant lists, built once: every routine entry resets them, so the
// reset must cost no more than a compare when nothing changed them.
struct Constants {
  mv::Var saveActivities = valueList(Engine::Save);
  mv::Var relActivities = valueList(Engine::Release);
  mv::Var stdVersion{",NUV"};
  mv::Var releaseOrder = valueList(
      {"PGM.FILE", "OFS.SOURCE", "EB.PHANTOM", "BATCH.NEW.COMPANY", "BATCH", "EB.API",
       "STANDARD.SELECTION", "EB.ERROR", "OVERRIDE", "ENQUIRY", "REPORT.CONTROL",
       "ENQUIRY.REPORT", "VERSION", "SCRIPT.DESIGNER", "LOCAL.TABLE", "VOQ.TRANSPORT",
       "VOQ.XML.SCHEMA", "VOQ.INTERFACE.OUT", "VOQ.INTERFACE.IN", "VOQ.MAPPING.OUT",
       "VOQ.FORMATTING.OUT", "VOQ.TRANSPORT.FILE", "VOQ.MAPPING.IN", "HELPTEXT.MENU",
       "HELPTEXT.MAINMENU"});
  mv::Var dlDefineSuffix = valueList({"1", "2", "3"});
  // Nested by value and subvalue: value 1 holds six files, value 2 holds one and value 3 holds
  // four.
  mv::Var fileNames = [] {
    mv::Var names("");
    names.replace(1, 1, 1, "PGM.FILE");
    names.replace(1, 1, 2, "FILE.CONTROL");
    names.replace(1, 1, 3, "STANDARD.SELECTION");
    names.replace(1, 1, 4, "EB.API");
    names.replace(1, 1, 5, "EB.PHANTOM");
    names.replace(1, 1, 6, "EB.ERROR");
    names.replace(1, 2, 1, "LOCAL.TABLE");
    names.replace(1, 3, 1, "VERSION");
    names.replace(1, 3, 2, "ENQUIRY");
    names.replace(1, 3, 3, "ENQUIRY.REPORT");
    names.replace(1, 3, 4, "REPORT.CONTROL");
    return names;
  }();
};

void reset(mv::Var& slot, const mv::Var& constant) {
  // An equal slot is left untouched, so an unchanged slot costs only the compare.
  if (!slot.assigned() || slot.str() != constant.str()) slot = constant;
}

}  // namespace

NuvantisCommon& nuvantisEquate() {
  static const Constants k;
  NuvantisCommon& c = nuvantisCommon();
  reset(c.NUV_BCON_SAVE_ACTIVITIES, k.saveActivities);
  reset(c.NUV_BCON_REL_ACTIVITIES, k.relActivities);
  reset(c.NUV_BCON_STD_VERSION, k.stdVersion);
  reset(c.NUV_BCON_DEFAULT_RELEASE_ORDER, k.releaseOrder);
  reset(c.NUV_BCON_DEFAULT_DL_DEFINE_SUFFIX, k.dlDefineSuffix);
  reset(c.NUV_BCON_DEFAULT_FILE_NAMES, k.fileNames);
  return c;
}

LrefCommon& lrefCommon() {
  static mv::CommonsLifetime<LrefCommon> refs;
  return refs.get([] {
    mv::Common& c = mv::attachCommon("ZORA_LREF_COMMON", 4);
    return std::unique_ptr<LrefCommon>(
        new LrefCommon{c.slot(0), c.slot(1), c.dim(2, 500), c.slot(3)});
  });
}

mv::Var& OAF_PROCESS_MODE() { return mv::attachCommon("OFS_AUTO_FUNCTION", 1).slot(0); }
mv::Var& WQ_FTT_ENTRY_COUNT() { return mv::attachCommon("WQ_FTT", 1).slot(0); }

}  // namespace nuv
