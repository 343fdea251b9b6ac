// The template main in its full-input and display-only forms, and the hook
// forms the applications' hooks share.
#include "shared/template_main.h"

#include <algorithm>
#include <map>
#include <string>

#include "host/commons.h"
#include "mv/calls.h"
#include "mv/var.h"

// A host template step, called by its literal name through a cell of the
// call site's own.
#define TEMPLATE_STEP(NAME)                   \
  do {                                        \
    static mv::CallCell cell_;                \
    mv::call(cell_, NAME, {});                \
  } while (0)

namespace nuv::tpl {
namespace {

// Answers 0 for an empty value without asking dcount, so an empty field or value counts as holding
// no items.
long count(const mv::Var& v, char mark) {
  return v.empty() ? 0 : v.dcount(std::string(1, mark));
}

// Anything not a positive number maps to 0: "3" gives 3, while "-2", "0", "" and "A" all give 0.
// Callers therefore treat 0 as "no position".
long number(const mv::Var& v) {
  return v.isNumeric() && v.toInt() > 0 ? static_cast<long>(v.toInt()) : 0;
}

// The last data field of the layout in the commons: V - 9, never beyond the
// field tables.
long lastDataField(host::Commons& H) {
  // This undoes LayoutBuilder::finish, which stores V as Z + 9. With V 29 the last data field is
  // 20. An empty or non-numeric V gives -9, which the clamp raises to 0, so loops bounded by it
  // run zero times.
  const long data = number(H.V) - 9;
  return std::clamp(data, 0L, static_cast<long>(host::kRecordDim));
}

// A function-local static, so it exists before any main is constructed. The transparent
// std::less<> lets hooksNamedBy look up a string_view key without building a std::string.
std::map<std::string, std::vector<std::string>, std::less<>>& membersSeen() {
  static std::map<std::string, std::vector<std::string>, std::less<>> seen;
  return seen;
}

}  // namespace

// ---- what both forms share -------------------------------------------------------

TemplateMain::TemplateMain(host::Commons& H, Member& member) : H(H), member_(member) {
  // Only hooks that have a name are noted, always in the order field definitions, record check,
  // field check, cross-validation.
  std::vector<std::string> hooks;
  for (const Hook* h : {&member.fieldDefinitions, &member.checkRecord, &member.checkFields, &member.crossval})
    if (h->exists()) hooks.push_back(h->name());
  // insert_or_assign means a main that runs again replaces its earlier entry rather than keeping
  // the first one.
  membersSeen().insert_or_assign(mv::currentRoutine(), std::move(hooks));
}

// Returns a copy of the noted names, or nullopt when no TemplateMain was constructed under that
// routine name.
std::optional<std::vector<std::string>> hooksNamedBy(std::string_view main) {
  const auto& seen = membersSeen();
  if (auto it = seen.find(main); it != seen.end()) return it->second;
  return std::nullopt;
}

// The hook runs before the length test, so the layout is built even when the call stops here. With
// V$FUNCTION "" or "I" the main goes on; with a two-character function run returns before
// MATRIX.UPDATE.
bool TemplateMain::FIELD_DEFINITIONS() {
  member_.fieldDefinitions();
  return H.V_FUNCTION.len() <= 1;
}

void TemplateMain::CHECK_FUNCTION() {
  // A refused V is cleared to "" before the second test. The E/L branch therefore cannot also fire
  // on the same call.
  if (H.V_FUNCTION.str() == "V") {
    H.E = mv::Var(member_.refusedFunctionKey);
    TEMPLATE_STEP("ERR");
    H.V_FUNCTION = mv::Var("");
  }
  if (H.V_FUNCTION.str() == "E" || H.V_FUNCTION.str() == "L") {
    TEMPLATE_STEP("FUNCTION.DISPLAY");
    H.V_FUNCTION = mv::Var("");
  }
}

bool TemplateMain::deleteOrReverse() const {
  const std::string& fn = H.V_FUNCTION.str();
  return fn == "D" || fn == "R";
}

bool TemplateMain::TAKE_ID() {
  // Loops only while the host answers "NEW FUNCTION". "RET" ends run's id loop, and any other
  // message is an id to work on. V_ERROR is cleared for each new id, so a previous record's error
  // does not carry over.
  for (;;) {
    TEMPLATE_STEP("RECORDID.INPUT");
    if (H.MESSAGE.str() == "RET") return false;
    V_ERROR = mv::Var("");
    if (H.MESSAGE.str() != "NEW FUNCTION") return true;
    CHECK_FUNCTION();
  }
}

// ---- the full-input form ---------------------------------------------------------

void FullInputMain::run() {
  // A layout-only call returns before any screen step or START.
  if (!FIELD_DEFINITIONS()) return;
  TEMPLATE_STEP("MATRIX.UPDATE");
  // START is called once, before the first id, so the browser preview is decided once per call of
  // the main rather than per record.
  START();
  while (TAKE_ID()) {
    CHECK_ID();
    if (recordError()) continue;
    if (!READ_RECORD()) continue;
    CHECK_RECORD();
    // MATRIX.ALTER runs even when CHECK_RECORD has just flagged an error. Only after it does the
    // error send the main back to id entry.
    TEMPLATE_STEP("MATRIX.ALTER");
    if (recordError()) continue;
    // PROCESS_MESSAGE leaves "ERROR" for DEFAULT, PREVIEW and an aborted write, which brings the
    // operator back to field entry. VAL clears MESSAGE and AUT keeps "AUT", so both leave this
    // loop.
    do {
      PROCESS_FIELDS();
      PROCESS_MESSAGE();
    } while (H.MESSAGE.str() == "ERROR");
  }
}

void FullInputMain::START() {
  BROWSER_PREVIEW_ON = member_.browserPreview && H.OFS_MESSAGE.str() == "PREVIEW";
}

void FullInputMain::CHECK_ID() {
  // Both 0 and "" count as no error for recordError; CHECK_ID uses 0.
  V_ERROR = mv::Var(0);
  H.E = mv::Var("");
  MEMBER_ID_CHECK();
  if (!H.E.empty()) {
    V_ERROR = mv::Var(1);
    TEMPLATE_STEP("ERR");
  }
}

bool FullInputMain::READ_RECORD() {
  TEMPLATE_STEP("RECORD.READ");
  return H.MESSAGE.str() != "REPEAT";
}

void FullInputMain::CHECK_RECORD() {
  if (member_.checkRecord.exists()) member_.checkRecord();
  // Without recordErrorGivesUp, an E left by the hook is ignored. V_ERROR then stays at CHECK_ID's
  // 0 and the record goes on to field entry. With it, V_ERROR 1 makes run skip to the next id.
  if (member_.recordErrorGivesUp && !H.E.empty()) {
    TEMPLATE_STEP("ERR");
    V_ERROR = mv::Var(1);
    H.MESSAGE = mv::Var("REPEAT");
  }
}

void FullInputMain::PROCESS_FIELDS() {
  for (;;) {
    FIELD_SCREEN();
    // Any truthy MESSAGE is an exit key that ends field entry. An empty one means the screen
    // returned a field entry to check.
    if (H.MESSAGE.truth()) return;
    CHECK_FIELD();
    // Whoever set T.SEQU, the field after the current one follows it.
    if (!H.T_SEQU.empty()) H.T_SEQU.replace(-1, H.A + mv::Var(1));
  }
}

void FullInputMain::FIELD_SCREEN() {
  const bool multi = H.SCREEN_MODE.str() == "MULTI";
  const bool input = H.FILE_TYPE.str() == "I";
  // The four screen routines cover both screen modes crossed with input and display files.
  if (multi && input)
    TEMPLATE_STEP("FIELD.MULTI.INPUT");
  else if (multi)
    TEMPLATE_STEP("FIELD.MULTI.DISPLAY");
  else if (input)
    TEMPLATE_STEP("FIELD.INPUT");
  else
    TEMPLATE_STEP("FIELD.DISPLAY");
}

void FullInputMain::CHECK_FIELD() {
  if (member_.checkFields.exists()) member_.checkFields();
  // E is tested whether or not a field-check hook exists. "IFLD" in T.SEQU sends the operator back
  // to the refused field.
  if (!H.E.empty()) {
    H.T_SEQU = mv::Var("IFLD");
    TEMPLATE_STEP("ERR");
  }
}

void FullInputMain::PROCESS_MESSAGE() {
  // The tests are sequential on a MESSAGE that each branch rewrites. DEFAULT becomes "ERROR", so
  // the later PREVIEW, VAL and AUT branches do not also fire on it.
  if (H.MESSAGE.str() == "DEFAULT") {
    H.MESSAGE = mv::Var("ERROR");
    if (!deleteOrReverse()) CROSS_VALIDATION();
  }
  // The preview flag overrides whatever key the operator pressed, but only once. It is cleared so
  // the next pass follows the real key.
  if (BROWSER_PREVIEW_ON) {
    H.MESSAGE = mv::Var("PREVIEW");
    BROWSER_PREVIEW_ON = false;
  }
  if (H.MESSAGE.str() == "PREVIEW") {
    H.MESSAGE = mv::Var("ERROR");
    if (!deleteOrReverse()) CROSS_VALIDATION();
  }
  if (H.MESSAGE.str() == "VAL") {
    H.MESSAGE = mv::Var("");
    // Delete and reverse skip cross-validation and overrides but still reach BEFORE_UNAUTH_WRITE
    // and the unauthorised write. Each later step is guarded by recordError, so an error from any
    // earlier one stops the write.
    if (!deleteOrReverse()) {
      CROSS_VALIDATION();
      if (!recordError()) OVERRIDES();
    }
    if (!recordError()) BEFORE_UNAUTH_WRITE();
    if (!recordError()) TEMPLATE_STEP("UNAUTH.RECORD.WRITE");
  }
  if (H.MESSAGE.str() == "AUT") {
    // MESSAGE stays "AUT", so run's field loop ends after the authorised write.
    if (!recordError()) TEMPLATE_STEP("AUTH.RECORD.WRITE");
  }
}

void FullInputMain::CROSS_VALIDATION() {
  // The error flag and both texts are cleared before the hook, so only what this cross-validation
  // leaves counts. END_ERROR_SCAN then sets V_ERROR 1 when the host finds a field in error.
  V_ERROR = mv::Var("");
  H.ETEXT = mv::Var("");
  H.TEXT = mv::Var("");
  if (member_.crossval.exists()) member_.crossval();
  END_ERROR_SCAN();
}

void FullInputMain::END_ERROR_SCAN() {
  if (host::sendToFirstFieldInError(H, member_.endRule)) V_ERROR = mv::Var(1);
}

void FullInputMain::POINT_TO_ERROR() {
  if (H.END_ERROR.str() == "Y") {
    H.P = mv::Var(0);
    const long a = host::firstFieldInError(H, member_.endRule);
    H.A = mv::Var(a);
    H.T_SEQU = mv::Var(a);
    if (H.SCREEN_MODE.str() == "SINGLE") {
      const std::string& cf = H.C_F.str();
      if (!cf.empty() && H.INPUT_BUFFER.str().starts_with(cf))
        H.INPUT_BUFFER = H.INPUT_BUFFER.substr(static_cast<long>(cf.size()) + 2, 99);
    } else {
      H.E = H.T_ETEXT.extract(a);
      TEMPLATE_STEP("ERR");
    }
  } else {
    H.T_SEQU = mv::Var("ACTION");
    H.E = H.END_ERROR;
    H.L = mv::Var(22);
    TEMPLATE_STEP("ERR");
  }
  // A cell of its own, because DISPLAY.MESSAGE takes arguments and TEMPLATE_STEP passes none.
  static mv::CallCell message;
  mv::Var text(""), code("1");
  mv::call(message, "DISPLAY.MESSAGE", {&text, &code});
  H.VAL_TEXT = mv::Var("");
  H.MESSAGE = mv::Var("ERROR");
}

void FullInputMain::OVERRIDES() {
  // The base form only clears the same three values as cross-validation, so a main without
  // overrides of its own never fails here.
  V_ERROR = mv::Var("");
  H.ETEXT = mv::Var("");
  H.TEXT = mv::Var("");
}

void FullInputMain::BEFORE_UNAUTH_WRITE() {
  // Only a TEXT of exactly "NO" aborts the transaction and returns to field entry. Any other TEXT
  // lets the unauthorised write go ahead.
  if (H.TEXT.str() != "NO") return;
  TEMPLATE_STEP("TRANSACTION.ABORT");
  V_ERROR = mv::Var(1);
  H.MESSAGE = mv::Var("ERROR");
}

// ---- the display-only form -------------------------------------------------------

void DisplayOnlyMain::run() {
  // The display-only form has no START, id check, record check or commit. The function is still
  // screened through TAKE_ID.
  if (!FIELD_DEFINITIONS()) return;
  TEMPLATE_STEP("MATRIX.UPDATE");
  while (TAKE_ID()) {
    TEMPLATE_STEP("RECORD.READ");
    if (H.MESSAGE.str() == "REPEAT") continue;
    TEMPLATE_STEP("MATRIX.ALTER");
    // Shown once; whatever the operator answers, nothing is written.
    if (H.SCREEN_MODE.str() == "MULTI")
      TEMPLATE_STEP("FIELD.MULTI.DISPLAY");
    else
      TEMPLATE_STEP("FIELD.DISPLAY");
  }
}

// ---- the field-definitions hook form --------------------------------------------

LayoutBuilder::LayoutBuilder(host::Commons& H) : H(H) {
  // Every table is cleared before any field is set. A layout with fewer fields than the previous
  // one defined in the process thus leaves no stale entries past its own Z.
  H.ID_F = mv::Var("");
  H.ID_N = mv::Var("");
  H.ID_T = mv::Var("");
  H.F.clear();
  H.N.clear();
  H.T.clear();
  H.CHECKFILE.clear();
  H.CONCATFILE.clear();
  H.ID_CHECKFILE = mv::Var("");
  H.ID_CONCATFILE = mv::Var("");
}

namespace {

// Each optional part goes to its own attribute of T, and an empty option or mask string leaves
// that attribute unset. For example, type "A" with noInput gives "A" with "NOINPUT" in attribute 3
// and nothing in 2 or 4.
mv::Var typeOf(const FieldSpec& s) {
  mv::Var t(s.type);
  if (*s.options) t.replace(2, mv::Var(s.options));
  if (s.noInput) t.replace(3, mv::Var("NOINPUT"));
  if (*s.mask) t.replace(4, mv::Var(s.mask));
  if (s.hotField) t.replace(9, mv::Var("HOT.FIELD"));
  return t;
}

mv::Var checkfileOf(const FieldSpec& s) {
  // A field without a check application gets an empty CHECKFILE, which ADJUST_LINKED_LENGTHS
  // skips. checkField is stored whenever checkApp is set, even when it is 0.
  if (!*s.checkApp) return mv::Var("");
  mv::Var c(s.checkApp);
  c.replace(2, mv::Var(s.checkField));
  return c;
}

}  // namespace

void LayoutBuilder::id(const FieldSpec& spec) {
  // The id is kept apart from the numbered fields and does not move Z.
  H.ID_F = mv::Var(spec.name);
  H.ID_N = mv::Var(spec.length);
  H.ID_T = typeOf(spec);
  H.ID_CHECKFILE = checkfileOf(spec);
}

long LayoutBuilder::field(const FieldSpec& spec) {
  // Z is raised before use, so the first data field is 1 and the tables are filled from index 1.
  ++Z_;
  const auto z = static_cast<std::size_t>(Z_);
  H.F(z) = mv::Var(spec.name);
  H.N(z) = mv::Var(spec.length);
  H.T(z) = typeOf(spec);
  H.CHECKFILE(z) = checkfileOf(spec);
  return Z_;
}

void LayoutBuilder::ADD_RESERVED_FIELDS(long count, const char* base) {
  for (long i = 0; i < count; ++i) {
    // Z is raised per reserved field, so base "RESERVED" added when Z is 20 names the fields
    // "RESERVED.21", "RESERVED.22" and so on. A count of 0 or less adds nothing.
    ++Z_;
    const auto z = static_cast<std::size_t>(Z_);
    H.F(z) = mv::cat(mv::Var(base), ".", mv::Var(Z_));
    H.N(z) = mv::Var("35..C");
    H.T(z) = mv::Var("A");
    H.T(z).replace(3, mv::Var("NOINPUT"));
  }
}

// With 20 data fields V becomes 29, which lastDataField turns back into 20.
void LayoutBuilder::finish() { H.V = mv::Var(Z_ + 9); }

mv::Var withMaximum(const mv::Var& lengthSpec, const mv::Var& maximum) {
  // Takes everything from the second dot-separated part to the end, so "35..C" and 20 give
  // "20..C".
  return mv::cat(maximum, ".", lengthSpec.field(".", 2, 999999));
}

namespace {

// EB.GET.OBJECT.LENGTH puts back the layout being built, whatever the
// linked application's definitions do to the tables meanwhile.
mv::Var objectLength(const mv::Var& application) {
  // A static cell, so the routine name is resolved once for all calls of this function.
  static mv::CallCell cell;
  mv::Var app = application, length;
  mv::call(cell, "EB.GET.OBJECT.LENGTH", {&app, &length});
  return length;
}

}  // namespace

void ADJUST_LINKED_LENGTHS(host::Commons& H) {
  // Only attribute 1 of the check entry, the application, is used. The linked field number plays
  // no part in the length.
  const mv::Var idApp = H.ID_CHECKFILE.extract(1);
  if (!idApp.empty()) {
    const mv::Var length = objectLength(idApp);
    if (!length.empty()) H.ID_N = withMaximum(H.ID_N, length);
  }
  // The bound is re-read from V on every pass; the comment above objectLength explains why the
  // tables stay in place.
  for (long z = 1; z <= lastDataField(H); ++z) {
    const auto i = static_cast<std::size_t>(z);
    const mv::Var app = H.CHECKFILE(i).extract(1);
    if (app.empty()) continue;
    const mv::Var length = objectLength(app);
    if (!length.empty()) H.N(i) = withMaximum(H.N(i), length);
  }
}

// ---- the field-check hook form ------------------------------------------------------

mv::Var storedValue(host::Commons& H) {
  // A non-numeric, zero or out-of-range AF gives an empty value instead of indexing past the
  // record.
  const long af = number(H.AF);
  if (af < 1 || af > static_cast<long>(host::kRecordDim)) return mv::Var("");
  const mv::Var& field = H.R_NEW(static_cast<std::size_t>(af));
  // The position narrows by what is set: AS picks one sub-value, AV alone picks one value, and
  // neither returns the whole field.
  if (H.AS.truth()) return field.extract(1, number(H.AV), number(H.AS));
  if (H.AV.truth()) return field.extract(1, number(H.AV));
  return field;
}

namespace {

void refreshField(const mv::Var& fields, const mv::Var& enrichments) {
  static mv::CallCell cell;
  // The call takes pointers to its arguments, so local copies are passed.
  mv::Var f = fields, e = enrichments;
  mv::call(cell, "REFRESH.FIELD", {&f, &e});
}

}  // namespace

void FIELD_CHECK_FORM(host::Commons& H, const std::function<void()>& tests,
                      const std::function<void()>& prepare) {
  H.E = mv::Var("");
  H.ETEXT = mv::Var("");
  // prepare runs after the clearing, so anything it sets is not wiped. It also runs before the
  // empty-entry refresh and the tests.
  if (prepare) prepare();
  // An empty entry into an empty position: the host redraws that field.
  if (H.COMI.str().empty() && storedValue(H).str().empty()) refreshField(H.AF, mv::Var(""));
  tests();
  if (H.COMI.truth()) {
    // COMI.ENRI is saved and emptied for the general refresh, then restored, so the enrichment set
    // by the tests survives the redraw.
    const mv::Var keep = H.COMI_ENRI;
    H.COMI_ENRI = mv::Var("");
    refreshField(mv::Var(""), mv::Var(""));
    H.COMI_ENRI = keep;
  }
}

// ---- the cross-validation re-check form ---------------------------------------------

void RECHECK_POSITION(host::Commons& H, Hook* fieldCheck) {
  // COMI.ENRI is cleared so an enrichment left at the previous position is not written to this
  // one.
  H.COMI_ENRI = mv::Var("");
  H.COMI = storedValue(H);
  if (fieldCheck) (*fieldCheck)();
  if (!H.E.empty()) {
    // On an error the position keeps its stored value. ETEXT carries the text to STORE.END.ERROR,
    // which reads AF, AV and AS for the position.
    H.ETEXT = H.E;
    static mv::CallCell storeEndError;
    mv::call(storeEndError, "STORE.END.ERROR", {});
    return;
  }
  // COMI is written back because the check may have changed it. The key names the position the way
  // T_FIELDNO does: AF 9, AV 2, AS 2 gives "9.2.2".
  const long af = number(H.AF), av = number(H.AV), as = number(H.AS);
  mv::Var& field = H.R_NEW(static_cast<std::size_t>(af));
  mv::Var key(af);
  if (H.AS.truth()) {
    field.replace(1, av, as, H.COMI);
    key = mv::cat(key, ".", H.AV, ".", H.AS);
  } else if (H.AV.truth()) {
    field.replace(1, av, H.COMI);
    key = mv::cat(key, ".", H.AV);
  } else {
    field = H.COMI;
  }
  long pos = 0;
  // A position with no entry in T_FIELDNO gets no enrichment; its value is still written back.
  if (H.T_FIELDNO.locate(key, pos)) H.T_ENRI.replace(pos, H.COMI_ENRI);
}

void CROSS_VALIDATION_RECHECK(host::Commons& H, Hook* fieldCheck) {
  for (long af = 1; af <= lastDataField(H); ++af) {
    const auto i = static_cast<std::size_t>(af);
    // Only fields whose length specification contains a "C" are re-checked, such as "35..C".
    if (!H.N(i).index("C", 1)) continue;
    H.AF = mv::Var(af);
    const mv::Var name = H.F(i);
    // The XX markers are read at fixed character positions: a name beginning "XX.XX." is
    // sub-valued, and "XX." alone is multi-valued.
    const bool subValued = name.substr(4, 2).str() == "XX";
    const bool multiValued = name.substr(1, 2).str() == "XX";
    if (!subValued && !multiValued) {
      // AV and AS are emptied so storedValue and RECHECK_POSITION work on the whole field.
      H.AV = mv::Var("");
      H.AS = mv::Var("");
      RECHECK_POSITION(H, fieldCheck);
      continue;
    }
    // At least one value is visited, so an empty multi-valued field is still checked at AV 1. The
    // same holds for sub-values at AS 1.
    const long values = std::max(1L, count(H.R_NEW(i), mv::kValueMark));
    for (long av = 1; av <= values; ++av) {
      H.AV = mv::Var(av);
      if (!subValued) {
        H.AS = mv::Var("");
        RECHECK_POSITION(H, fieldCheck);
        continue;
      }
      const long subs = std::max(1L, count(H.R_NEW(i).extract(1, av), mv::kSubValueMark));
      for (long as = 1; as <= subs; ++as) {
        H.AS = mv::Var(as);
        RECHECK_POSITION(H, fieldCheck);
      }
    }
  }
}

}  // namespace nuv::tpl
