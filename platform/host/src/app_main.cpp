// The generic main of the host's applications, their layouts, and
// STANDARD.SELECTION records made from layouts.
#include <map>
#include <memory>
#include <set>
#include <string>

#include "host/apps.h"
#include "host/context_guard.h"
#include "host/stdsel.h"
#include "host/template.h"
#include "mv/calls.h"
#include "template_state.h"

namespace host {
namespace {

// Builds a field's type value: the field's type at position 1, its options at position 2 when
// there are any, and "NOINPUT" at position 3 when the field takes no input. Positions that are not
// set stay absent.
mv::Var typeOf(const FieldDefinition& f) {
  mv::Var t(f.type);
  if (!f.options.empty()) t.replace(2, mv::Var(f.options));
  if (f.noInput) t.replace(3, mv::Var("NOINPUT"));
  return t;
}

// Returns an empty value when the field names no check application. Otherwise the check
// application goes at position 1, and the check field at position 2 when checkField is set.
mv::Var checkfileOf(const FieldDefinition& f) {
  if (f.checkApp.empty()) return mv::Var("");
  mv::Var c(f.checkApp);
  if (f.checkField) c.replace(2, mv::Var(f.checkField));
  return c;
}

// The layout's parts, between a Layout and the commons (both name them alike).
template <typename From, typename To>
void copyLayout(const From& from, To& to) {
  // The dynamic arrays are copied with assignFrom and the scalars by plain assignment. The same
  // template serves both directions: loadLayout copies a Layout into the commons, and
  // layoutInCommons copies the commons into a Layout.
  to.F.assignFrom(from.F);
  to.N.assignFrom(from.N);
  to.T.assignFrom(from.T);
  to.CHECKFILE.assignFrom(from.CHECKFILE);
  to.CONCATFILE.assignFrom(from.CONCATFILE);
  to.ID_F = from.ID_F;
  to.ID_N = from.ID_N;
  to.ID_T = from.ID_T;
  to.ID_CHECKFILE = from.ID_CHECKFILE;
  to.ID_CONCATFILE = from.ID_CONCATFILE;
  to.V = from.V;
}

// Takes a snapshot of the layout now held in the commons, so it can be handed out before a
// ContextGuard restores the commons.
Layout layoutInCommons(Commons& H) {
  Layout l;
  copyLayout(H, l);
  return l;
}

// An application's own step at a hook point, then its hook routine, if any.
void runHook(const ApplicationDefinition& app, HookPoint p, Commons& H) {
  // The hook point's enum value indexes both hookSteps and hookRoutines. The built-in step runs
  // first, then the named routine. The routine is called with no arguments, and only if it is
  // named and exists, so an unknown name is skipped without an error.
  const std::size_t i = static_cast<std::size_t>(p);
  if (app.hookSteps[i]) app.hookSteps[i](H);
  const std::string& routine = app.hookRoutines[i];
  if (!routine.empty() && mv::routineExists(routine)) mv::call(routine, {});
}

// V counts the data fields plus the audit fields, so the data fields are V less kAuditFieldCount.
// For example, a V that is 5 above kAuditFieldCount gives 5. A non-numeric V counts as 0, which
// gives 0, and a result above kRecordDim is capped at kRecordDim.
long lastField(const Layout& l) {
  const long v = l.V.isNumeric() ? static_cast<long>(l.V.toInt()) : 0;
  const long data = v - kAuditFieldCount;
  if (data < 0) return 0;
  return data > static_cast<long>(kRecordDim) ? static_cast<long>(kRecordDim) : data;
}

// ---- the generic main ----------------------------------------------------------
class GenericMain {
 public:
  // Holds references only, so the commons and the definition must outlive run().
  GenericMain(Commons& H, const ApplicationDefinition& app) : H(H), app_(app) {}

  void run() {
    loadLayout(H, layoutOf(app_));
    // A function code longer than one character, such as the "GET.THE.MATRIX" that layoutOf sets,
    // asks only for the layout. So run returns once the layout is in the commons.
    if (H.V_FUNCTION.len() > 1) return;
    step("MATRIX.UPDATE");
    hook(HookPoint::Initialise);
    // One pass per record id. The loop ends only when RECORDID.INPUT leaves "RET" in MESSAGE.
    for (;;) {
      step("RECORDID.INPUT");
      if (H.MESSAGE.str() == "RET") return;
      vError_ = mv::Var("");
      // The operator changed function: it is checked, and then a new id is asked for.
      if (H.MESSAGE.str() == "NEW FUNCTION") {
        checkFunction();
        continue;
      }
      if (!checkId()) continue;
      step("RECORD.READ");
      // "REPEAT" from RECORD.READ means the id is asked for again.
      if (H.MESSAGE.str() == "REPEAT") continue;
      // A failure here sets vError_, but MATRIX.ALTER still runs before the loop goes back for a
      // new id.
      checkRecord();
      step("MATRIX.ALTER");
      if (vError_.truth()) continue;
      // A display-only application writes nothing, unless it authorises restored records and the
      // function is "A".
      if (app_.displayOnly && !(app_.authorisesRestored && H.V_FUNCTION.str() == "A")) {
        // Shown once; whatever the operator answers, nothing is written.
        step(H.SCREEN_MODE.str() == "MULTI" ? "FIELD.MULTI.DISPLAY" : "FIELD.DISPLAY");
        continue;
      }
      // DEFAULT, PREVIEW and an aborted transaction leave MESSAGE at "ERROR", which sends the
      // operator back to the fields.
      do {
        processFields();
        processMessage();
      } while (H.MESSAGE.str() == "ERROR");
    }
  }

 private:
  void step(const char* routine) { mv::call(routine, {}); }

  void hook(HookPoint p) { runHook(app_, p, H); }

  // ERR reports whatever error key is in H.E.
  void err() { mv::call("ERR", {}); }

  // A refused "V" clears the function, so the "E"/"L" test below no longer matches it. "E" and "L"
  // only show the function display and then clear the function.
  void checkFunction() {
    const std::string fn = H.V_FUNCTION.str();
    if (fn == "V" && !app_.allowsVerify) {
      H.E = mv::Var("EB.RTN.FUNT.NOT.ALLOWED.APP");
      err();
      H.V_FUNCTION = mv::Var("");
    }
    if (H.V_FUNCTION.str() == "E" || H.V_FUNCTION.str() == "L") {
      step("FUNCTION.DISPLAY");
      H.V_FUNCTION = mv::Var("");
    }
  }

  // vError_ and H.E are reset before the hook, so only an error set by the CheckId hook makes this
  // fail. On failure the error is reported and run asks for another id.
  bool checkId() {
    vError_ = mv::Var(0);
    H.E = mv::Var("");
    hook(HookPoint::CheckId);
    if (H.E.empty()) return true;
    vError_ = mv::Var(1);
    err();
    return false;
  }

  // An error from the hook is reported and turned into "REPEAT". A "REPEAT" already left by
  // RECORD.READ's successors also marks vError_, so run skips to the next id.
  void checkRecord() {
    H.E = mv::Var("");
    hook(HookPoint::CheckRecord);
    if (!H.E.empty()) {
      err();
      vError_ = mv::Var(1);
      H.MESSAGE = mv::Var("REPEAT");
    } else if (H.MESSAGE.str() == "REPEAT") {
      vError_ = mv::Var(1);
    }
  }

  // The routine is chosen each time from screen mode and file type: input or display, single or
  // multi. The loop ends as soon as that routine leaves any true MESSAGE. Otherwise the
  // CheckFields hook runs, and an error sets T_SEQU to "IFLD".
  void processFields() {
    for (;;) {
      const bool multi = H.SCREEN_MODE.str() == "MULTI";
      const bool input = H.FILE_TYPE.str() == "I";
      step(multi ? (input ? "FIELD.MULTI.INPUT" : "FIELD.MULTI.DISPLAY")
                 : (input ? "FIELD.INPUT" : "FIELD.DISPLAY"));
      if (H.MESSAGE.truth()) return;
      hook(HookPoint::CheckFields);
      if (!H.E.empty()) {
        H.T_SEQU = mv::Var("IFLD");
        err();
      }
      // Adds A+1 at position -1, which in multivalue convention is the end of T_SEQU.
      if (!H.T_SEQU.empty()) H.T_SEQU.replace(-1, H.A + mv::Var(1));
    }
  }

  // Delete ("D") and reverse ("R") skip cross-validation and overrides.
  bool deleteOrReverse() const {
    const std::string fn = H.V_FUNCTION.str();
    return fn == "D" || fn == "R";
  }

  void processMessage() {
    if (H.MESSAGE.str() == "DEFAULT" || H.MESSAGE.str() == "PREVIEW") {
      H.MESSAGE = mv::Var("ERROR");
      if (!deleteOrReverse()) crossValidation();
      return;
    }
    if (H.MESSAGE.str() == "VAL") {
      H.MESSAGE = mv::Var("");
      if (!deleteOrReverse()) {
        crossValidation();
        if (!vError_.truth()) overrides();
      }
      // TEXT is cleared before the hooks, so a "NO" here comes from the hooks or the override
      // handling. It aborts the transaction and sets "ERROR", so the fields are processed again.
      if (!vError_.truth() && H.TEXT.str() == "NO") {
        step("TRANSACTION.ABORT");
        vError_ = mv::Var(1);
        H.MESSAGE = mv::Var("ERROR");
      }
      if (!vError_.truth()) step("UNAUTH.RECORD.WRITE");
      return;
    }
    if (H.MESSAGE.str() == "AUT" && !vError_.truth()) step("AUTH.RECORD.WRITE");
  }

  // Marks an error when sendToFirstFieldInError reports one, under the LastErrorText rule.
  void endErrorScan() {
    if (sendToFirstFieldInError(H, EndRule::LastErrorText)) vError_ = mv::Var(1);
  }

  // Error state is cleared first, so only what the Crossval hook finds counts.
  void crossValidation() {
    vError_ = mv::Var("");
    H.ETEXT = mv::Var("");
    H.TEXT = mv::Var("");
    hook(HookPoint::Crossval);
    endErrorScan();
  }

  // STORE.OVERRIDE is called with "0" before the Override hook runs.
  void overrides() {
    vError_ = mv::Var("");
    H.ETEXT = mv::Var("");
    H.TEXT = mv::Var("");
    mv::Var start("0");
    mv::call("STORE.OVERRIDE", {&start});
    hook(HookPoint::Override);
    endErrorScan();
  }

  Commons& H;
  const ApplicationDefinition& app_;
  // "" or 0 means no error, and 1 means an error. Only its truth is tested.
  mv::Var vError_;
};

// Names of routines whose layout is being fetched right now. layoutOf uses it to refuse a
// re-entrant request for the same name.
std::set<std::string>& layoutsInProgress() {
  static std::set<std::string> s;
  return s;
}

}  // namespace

// The table of definitions is fixed for the run, so each application's
// layout is built once: a request then only copies it into the commons.
const Layout& layoutOf(const ApplicationDefinition& app) {
  static std::map<const ApplicationDefinition*, std::unique_ptr<Layout>> built;
  // operator[] inserts an empty slot the first time a definition is asked for.
  std::unique_ptr<Layout>& slot = built[&app];
  if (slot) return *slot;
  auto l = std::make_unique<Layout>();
  l->F.clear();
  l->N.clear();
  l->T.clear();
  l->CHECKFILE.clear();
  l->CONCATFILE.clear();
  l->ID_F = mv::Var(app.id.name);
  l->ID_N = mv::Var(app.id.length);
  l->ID_T = typeOf(app.id);
  l->ID_CHECKFILE = checkfileOf(app.id);
  l->ID_CONCATFILE = mv::Var("");
  // Fields beyond kRecordDim are dropped. Field i goes to layout position i+1, because positions
  // are 1-based.
  for (std::size_t i = 0; i < app.fields.size() && i < kRecordDim; ++i) {
    const FieldDefinition& f = app.fields[i];
    l->F(i + 1) = mv::Var(f.name);
    l->N(i + 1) = mv::Var(f.length);
    l->T(i + 1) = typeOf(f);
    l->CHECKFILE(i + 1) = checkfileOf(f);
  }
  l->V = mv::Var(app.v());
  slot = std::move(l);
  return *slot;
}

void loadLayout(Commons& H, const Layout& l) { copyLayout(l, H); }

// A host definition is used first. Otherwise the name must be an existing routine, which is run
// with "GET.THE.MATRIX" so that it loads only its layout into the commons.
bool layoutOf(std::string_view application, Layout& out) {
  if (const ApplicationDefinition* app = hostApplication(application)) {
    copyLayout(layoutOf(*app), out);
    return true;
  }
  const std::string name(application);
  if (name.empty() || !mv::routineExists(name)) return false;
  // A layout that asks for its own length (directly or round a ring of
  // links) gets no answer rather than an endless descent.
  if (!layoutsInProgress().insert(name).second) return false;
  // Removes the name on every way out, including an exception thrown from the call.
  struct Done {
    std::string name;
    ~Done() { layoutsInProgress().erase(name); }
  } done{name};
  Commons& H = commons();
  // The layout in the commons, and who owns it, stay as they were.
  const ContextGuard keep(context::kLayout | context::kApplication | ContextSlots{ContextSlot::MESSAGE});
  H.APPLICATION = mv::Var(name);
  H.V_FUNCTION = mv::Var("GET.THE.MATRIX");
  mv::call(name, {});
  // The layout is copied out before the guard restores the commons.
  copyLayout(layoutInCommons(H), out);
  return true;
}

mv::Var standardSelectionFromDefinitions(std::string_view application) {
  Layout l;
  // An unknown application gives an empty value. Otherwise the system fields are built onto an
  // empty record.
  if (!layoutOf(application, l)) return mv::Var("");
  return rebuildSystemFields(mv::Var(""), l);
}

// Entries are collected in order: the layout's data fields, then the audit fields, then the
// computed and LOCAL.REF fields kept from the old record. Fields 1 to 13 are then rewritten with
// one value per entry.
mv::Var rebuildSystemFields(const mv::Var& record, const Layout& l) {
  constexpr long kFirstSysField = 1, kLastSysField = 13;
  const std::string vm(1, mv::kValueMark);
  const mv::Var oldNames = record.extract(kSsSysNames);
  // The number of old names is the count of value marks. An empty name list counts as 0.
  const long oldCount = oldNames.empty() ? 0 : oldNames.dcount(vm);

  struct Entry {
    std::string name, type, number, singleMulti;
    long old = 0;  // position in the old record, 0 when new
  };
  std::vector<Entry> entries;
  // Gives the entry's value position among the old names, or 0 when it is new or the record has no
  // names.
  const auto oldPosition = [&](const std::string& name) {
    long pos = 0;
    return oldCount && record.locate(mv::Var(name), pos, kSsSysNames) ? pos : 0L;
  };
  const long data = lastField(l);
  // A field whose name is empty is skipped, but z still advances. So if F(3) is empty, the entries
  // carry the numbers "1", "2" and "4".
  for (long z = 1; z <= data; ++z) {
    const std::string name = plainFieldName(l.F(z));
    if (name.empty()) continue;
    entries.push_back({name, "D", std::to_string(z), isMultiValued(l.F(z)) ? "M" : "S", oldPosition(name)});
  }
  for (long i = 0; i < kAuditFieldCount; ++i) {
    const std::string name = kAuditFieldNames[i];
    // The audit fields stop at the first one with no position, so none after it are listed.
    const long z = auditField(l.V, static_cast<Audit>(i));
    if (!z) break;
    entries.push_back({name, "D", std::to_string(z), name == "INPUTTER" ? "M" : "S", oldPosition(name)});
  }
  // Computed and local fields are not in any layout: they stay.
  for (long k = 1; k <= oldCount; ++k)
    if (record.extract(kSsSysTypes, k).str() == "I" ||
        record.extract(kSsSysFieldNos, k).str().rfind("LOCAL.REF<", 0) == 0) {
      // A kept field whose name the layout already lists is not added again. A kept entry
      // remembers its old position k, so its other system fields carry over.
      const std::string name = record.extract(kSsSysNames, k).str();
      bool listed = false;
      for (const Entry& e : entries) listed = listed || e.name == name;
      if (!listed) entries.push_back({name, record.extract(kSsSysTypes, k).str(),
                                      record.extract(kSsSysFieldNos, k).str(),
                                      record.extract(kSsSysSingleMulti, k).str(), k});
    }

  // Starts from the old record, so fields above 13 stay untouched.
  mv::Var out = record;
  // Fields 1 to 13 are blanked first, so when there are fewer entries than before no old values
  // are left behind.
  for (long f = kFirstSysField; f <= kLastSysField; ++f) out.replace(f, mv::Var(""));
  long n = 0;
  for (const Entry& e : entries) {
    ++n;
    for (long f = kFirstSysField; f <= kLastSysField; ++f) {
      mv::Var value;
      if (f == kSsSysNames) value = mv::Var(e.name);
      else if (f == kSsSysTypes) value = mv::Var(e.type);
      else if (f == kSsSysFieldNos) value = mv::Var(e.number);
      else if (f == kSsSysSingleMulti) value = mv::Var(e.singleMulti);
      else value = e.old ? record.extract(f, e.old) : mv::Var("");
      out.replace(f, n, value);
    }
  }
  return out;
}

// An application without a definition throws a Fatal unwind that names it. Otherwise GenericMain
// runs on the prepared commons.
void genericMain(const std::string& application) {
  Commons& H = prologue();
  const ApplicationDefinition* app = hostApplication(application);
  if (!app) throw mv::Unwind(mv::UnwindKind::Fatal, "NO DEFINITIONS FOR " + application, application);
  GenericMain(H, *app).run();
}

namespace tpl {

// Runs the AfterAuthWrite hook of the application in the commons. An application without a
// definition is ignored.
void afterAuthorisation(Commons& H) {
  const ApplicationDefinition* app = hostApplication(H.APPLICATION.str());
  if (app) runHook(*app, HookPoint::AfterAuthWrite, H);
}

}  // namespace tpl
}  // namespace host

// One main for every host application, registered under each name.
#define HOST_APPLICATION_MAIN(DOTTED, SYMBOL) \
  MV_ROUTINE(DOTTED, SYMBOL, 0) { host::genericMain(DOTTED); }

// Each line registers a routine under the dotted name, and its body is genericMain for that name.
HOST_APPLICATION_MAIN("VERSION", VRK_VERSION)
HOST_APPLICATION_MAIN("STANDARD.SELECTION", VRK_STANDARD_2ESELECTION)
HOST_APPLICATION_MAIN("PGM.FILE", VRK_PGM_2EFILE)
HOST_APPLICATION_MAIN("FILE.CONTROL", VRK_FILE_2ECONTROL)
HOST_APPLICATION_MAIN("LOCAL.REF.TABLE", VRK_LOCAL_2EREF_2ETABLE)
HOST_APPLICATION_MAIN("LOCAL.TABLE", VRK_LOCAL_2ETABLE)
HOST_APPLICATION_MAIN("BATCH", VRK_BATCH)
HOST_APPLICATION_MAIN("BATCH.NEW.COMPANY", VRK_BATCH_2ENEW_2ECOMPANY)
HOST_APPLICATION_MAIN("EB.ERROR", VRK_EB_2EERROR)
HOST_APPLICATION_MAIN("EB.API", VRK_EB_2EAPI)
HOST_APPLICATION_MAIN("COMPANY", VRK_COMPANY)
HOST_APPLICATION_MAIN("USER", VRK_USER)
HOST_APPLICATION_MAIN("CUSTOMER", VRK_CUSTOMER)
HOST_APPLICATION_MAIN("ACCOUNT", VRK_ACCOUNT)
HOST_APPLICATION_MAIN("OFS.SOURCE", VRK_OFS_2ESOURCE)
HOST_APPLICATION_MAIN("EB.PHANTOM", VRK_EB_2EPHANTOM)
HOST_APPLICATION_MAIN("DL.DEFINE", VRK_DL_2EDEFINE)
HOST_APPLICATION_MAIN("EB.OFS.AUTO.FUNCTION", VRK_EB_2EOFS_2EAUTO_2EFUNCTION)
HOST_APPLICATION_MAIN("HOST.TEST", VRK_HOST_2ETEST)
HOST_APPLICATION_MAIN("COMPANY.CHECK", VRK_COMPANY_2ECHECK)
HOST_APPLICATION_MAIN("USER.SIGN.ON.NAME", VRK_USER_2ESIGN_2EON_2ENAME)
HOST_APPLICATION_MAIN("SPF", VRK_SPF)
HOST_APPLICATION_MAIN("DATES", VRK_DATES)
HOST_APPLICATION_MAIN("DL.PARAMETER", VRK_DL_2EPARAMETER)
HOST_APPLICATION_MAIN("FUNDS.TRANSFER", VRK_FUNDS_2ETRANSFER)
HOST_APPLICATION_MAIN("SECURITY.MASTER", VRK_SECURITY_2EMASTER)
HOST_APPLICATION_MAIN("DM.BUILD.CUSTOMER", VRK_DM_2EBUILD_2ECUSTOMER)
HOST_APPLICATION_MAIN("DM.BUILD.ACCOUNT", VRK_DM_2EBUILD_2EACCOUNT)
HOST_APPLICATION_MAIN("FT.TAPES", VRK_FT_2ETAPES)
HOST_APPLICATION_MAIN("FT.TAPE.PARAMS", VRK_FT_2ETAPE_2EPARAMS)
HOST_APPLICATION_MAIN("ENQUIRY", VRK_ENQUIRY)
HOST_APPLICATION_MAIN("ENQUIRY.REPORT", VRK_ENQUIRY_2EREPORT)
HOST_APPLICATION_MAIN("REPORT.CONTROL", VRK_REPORT_2ECONTROL)
HOST_APPLICATION_MAIN("EB.TABLE.DEFINITION", VRK_EB_2ETABLE_2EDEFINITION)
