// BCON.CHECK.FIELDS: the field check of BUILD.CONTROL. It judges one value
// (COMI at AF/AV/AS), fills defaults into the value and into other fields,
// and switches fields between input and no-input by the package's ACTION.
// NUV$BCON.MESSAGE tells who runs it: "" the operator's field input,
// "DUMMY" the record check, "CROSSVAL" the cross-validation of an input
// commit, "VAL"/"VER" the verify step.
//
// Behaviours that look odd and are meant: a non-"Y" entry in field 80
// becomes "NO" (not the option "N"); field 91 keeps "Y" under the
// transaction server; the field-10 directories are created at the
// cross-validation even when the commit then fails.
//
// Names and paths that later reach folders and commands are held to plain
// forms here (package.h); the engines check them again before use.
#include <string>

#include "buildcontrol/config/env_path.h"
#include "buildcontrol/package/field_check.h"
#include "host/commons.h"
#include "host/data_library.h"
#include "host/fileio.h"
#include "host/package_areas.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"
#include "shared/template_main.h"

namespace nuv::package {
namespace {

// AF, AV and AS can hold "" (a single value has no value number), and a non-numeric text reads as
// 0 rather than failing, so av() of a single-valued field is 0 and position() then leaves off the
// value part.
long number(const mv::Var& v) { return v.isNumeric() ? static_cast<long>(v.toInt()) : 0; }

}  // namespace

// A linear scan of one of the small constant groups of field_check.h; a field can sit in several
// groups (11 and 12 are in both kSaveFields and kCommonFields), so callers test each group
// separately.
bool inGroup(std::span<const long> group, long field) {
  for (long f : group)
    if (f == field) return true;
  return false;
}

long FieldCheck::af() const { return number(H.AF); }
long FieldCheck::av() const { return number(H.AV); }
long FieldCheck::as() const { return number(H.AS); }

// Stricter than fieldInput(): a field input made while ZEHACTIVE is set counts as field input but
// not as interactive, so no screen refresh or rebuild is attempted for it.
bool FieldCheck::interactive() const { return C.NUV_BCON_MESSAGE.empty() && !H.ZEHACTIVE.truth(); }

// For example position(44, 3) gives "44.3", while position(44) or a value of 0 gives "44".
mv::Var FieldCheck::position(long field, long value) const {
  return value > 0 ? mv::cat(mv::Var(field), ".", mv::Var(value)) : mv::Var(field);
}

// Appends the position as the next field of DEFAULTED_FIELD: with "44.3" already queued, dcount is
// 1 and n is 2. The enrichment is written at the same n, so the two lists stay aligned; with no
// enrichment, that field of DEFAULTED_ENRI stays empty.
void FieldCheck::refreshLater(const mv::Var& pos, const mv::Var& enrichment) {
  const long n = DEFAULTED_FIELD.empty() ? 1 : DEFAULTED_FIELD.dcount(std::string(1, mv::kFieldMark)) + 1;
  DEFAULTED_FIELD.replace(n, pos);
  if (!enrichment.empty()) DEFAULTED_ENRI.replace(n, enrichment);
}

// For example refuse("EB-BCON.REC.MISS.FILE", {id, "F.DL.DEFINE"}) sets E to the key, FM, then id
// VM "F.DL.DEFINE"; the first flag keeps a VM from leading the list, and with no params E is the
// bare key.
void FieldCheck::refuse(const char* key, std::initializer_list<mv::Var> params) {
  mv::Var e(key);
  if (params.size()) {
    mv::Var joined("");
    bool first = true;
    for (const mv::Var& p : params) {
      if (!first) joined.cat(mv::VM);
      joined.cat(p);
      first = false;
    }
    e = mv::cat(e, mv::FM, joined);
  }
  H.E = e;
}

// found reflects only whether F.READ reported an error, so a record that exists but is empty
// counts as found; on an error the result is "" whatever F.READ left in rec.
mv::Var readRecord(const char* file, const mv::Var& id, bool* found) {
  static mv::CallCell cell;
  mv::Var name(file), key = id, rec, handle, error;
  mv::call(cell, "F.READ", {&name, &key, &rec, &handle, &error});
  if (found) *found = error.empty();
  return error.empty() ? rec : mv::Var("");
}

// The field number travels to F.READV as a Var; as with readRecord, an error yields "" and found
// false, so callers that pass no flag cannot tell a missing record from an empty field.
mv::Var readField(const char* file, const mv::Var& id, long field, bool* found) {
  static mv::CallCell cell;
  mv::Var name(file), key = id, value, no(field), handle, error;
  mv::call(cell, "F.READV", {&name, &key, &value, &no, &handle, &error});
  if (found) *found = error.empty();
  return error.empty() ? value : mv::Var("");
}

// Each host wrapper keeps its own static CallCell, reused by every call made through that wrapper.
mv::Var operatingSystem() {
  static mv::CallCell cell;
  mv::Var os;
  mv::call(cell, "EB.GET.OS", {&os});
  return os;
}

void rebuildScreen() {
  static mv::CallCell cell;
  mv::call(cell, "REBUILD.SCREEN", {});
}

void formatError(mv::Var& value) {
  static mv::CallCell cell;
  mv::call(cell, "NUV.ETXT", {&value});
}

namespace {

// The arguments are copied because mv::call takes pointers, so the callee cannot change the
// caller's queued lists.
void refreshField(const mv::Var& fields, const mv::Var& enrichments) {
  static mv::CallCell cell;
  mv::Var f = fields, e = enrichments;
  mv::call(cell, "REFRESH.FIELD", {&f, &e});
}

// One REFRESH.FIELD call carries every queued position and its enrichment; nothing is sent outside
// interactive input or when nothing was queued.
void refreshList(FieldCheck& c) {
  if (c.interactive() && !c.DEFAULTED_FIELD.empty()) refreshField(c.DEFAULTED_FIELD, c.DEFAULTED_ENRI);
}

// The field's name without its group markers, for messages.
std::string fieldLabel(host::Commons& H, long field) {
  // Strips leading "XX" group markers one after another: "XX<XX.NAME" becomes "XX.NAME" and then
  // "NAME". The size test keeps at least one character, so "XX.A" gives "A" while "XX." is left as
  // it is.
  std::string name = H.F(static_cast<std::size_t>(field)).str();
  while (name.size() > 3 && name.starts_with("XX") &&
         (name[2] == '.' || name[2] == '<' || name[2] == '-' || name[2] == '>'))
    name.erase(0, 3);
  return name;
}

}  // namespace

// An empty value is always accepted here; a refusal from nameRefusal carries the field's label and
// is left in E for the caller, which must stop on false.
bool nameAccepted(FieldCheck& c, const mv::Var& value) {
  if (value.empty()) return true;
  mv::Var refused = nameRefusal(value, fieldLabel(c.H, c.af()));
  if (refused.empty()) return true;
  c.H.E = refused;
  return false;
}

// Judges COMI itself, not a passed value, and does not skip an empty COMI, so every caller tests
// COMI.truth() first.
bool plainPath(FieldCheck& c) {
  mv::Var refused = pathRefusal(c.H.COMI, fieldLabel(c.H, c.af()));
  if (refused.empty()) return true;
  c.H.E = refused;
  return false;
}

namespace {

// The given field's value on the same value line as the one being checked, which ties a select
// command, release file or local table to the program file or application of its own line.
mv::Var lineValue(FieldCheck& c, long field) { return c.H.R_NEW(field).extract(1, c.av()); }

// ---- set-up and early return ---------------------------------------------------

const char* const kHostFiles[] = {"F.DL.DEFINE",     "F.COMPANY",  "F.PGM.FILE",          "F.LOCAL.REF.TABLE",
                                  "F.LOCAL.TABLE",   "F.OFS.SOURCE", "F.STANDARD.SELECTION", "F.BUILD.CONTROL.PRODUCT"};

// E and ETEXT are cleared first so an error left by an earlier call is not taken as this value's
// refusal; the saved-lists file is needed by SELECT_COMMAND, and failing to open it ends in
// FATAL.ERROR.
void SET_UP(FieldCheck& c) {
  host::Commons& H = c.H;
  H.E = mv::Var("");
  H.ETEXT = mv::Var("");
  for (const char* name : kHostFiles) hostcall::opf(name);
  c.R_BCON_PARAM = c.C.NUV_BCON_PARAM.empty() ? mv::Var("") : c.C.NUV_BCON_PARAM;
  if (!mv::openFile("&SAVEDLISTS&", c.savedLists)) {
    H.TEXT = mv::Var("UNABLE TO OPEN &SAVEDLISTS&");
    static mv::CallCell fatal;
    mv::Var routine("BCON.CHECK.FIELDS");
    mv::call(fatal, "FATAL.ERROR", {&routine});
  }
}

// actionIs reads the stored ACTION in R_NEW, not COMI. With ACTION RELEASE, field 5 is skipped but
// 11 is not, being common; with ACTION SAVE, field 6 is skipped. Entering HOLD into ACTION, or any
// field of a package already on HOLD, skips every check.
bool EARLY_RETURN(FieldCheck& c) {
  const long af = c.af();
  if (inGroup(kSaveFields, af) && c.actionIs("RELEASE") && !inGroup(kCommonFields, af)) return true;
  if (inGroup(kReleaseFields, af) && c.actionIs("SAVE") && !inGroup(kCommonFields, af)) return true;
  return (af == pkgfield::kAction && c.H.COMI.str() == "HOLD") || c.actionIs("HOLD");
}

// ---- defaults for an empty entry into an empty position ----------------------------

void DEFAULT_FIELDS(FieldCheck& c) {
  host::Commons& H = c.H;
  // Only two fields take a default into an empty entry: AUTH.SPL.INSTR becomes "LATEST" under
  // RELEASE or DL.AUTH, and the program OS is cleared from R_NEW and set from the host's OS.
  switch (c.af()) {
    case pkgfield::kAuthSplInstr:
      if (c.actionIs("RELEASE") || c.actionIs("DL.AUTH")) H.COMI = mv::Var("LATEST");
      break;
    case pkgfield::kProgramOs:
      H.R_NEW(pkgfield::kProgramOs) = mv::Var("");
      H.COMI = operatingSystem();
      break;
    default: break;
  }
  // The field itself is refreshed even when no default applied.
  if (c.interactive()) refreshField(H.AF, mv::Var(""));
}

// ---- the field rows ---------------------------------------------------------------

void PROGRAM_BP(FieldCheck& c) {
  // An empty program file is accepted on the first line (AV 0 or 1) and refused on any later line.
  if (c.H.COMI.truth()) nameAccepted(c, c.H.COMI);
  else if (c.av() > 1) c.refuse("EB-INPUT.MISSING");
}

// A select command needs a program file on its line, and vice versa. A saved list ("SL-" plus a
// list id) must stand alone in its line's subvalues; T field 8 value 1 becomes "NOEXPAND" when the
// list reads and is cleared for a plain command. "SL-A-B" gives list id "A".
void SELECT_COMMAND(FieldCheck& c) {
  host::Commons& H = c.H;
  const bool programFile = lineValue(c, pkgfield::kProgramBp).truth();
  if (!H.COMI.truth()) {
    if (programFile) c.refuse("EB-INPUT.MISSING");
    return;
  }
  if (!programFile) return c.refuse("EB-BCON.PROGRAM.BP.INPUT.MISSING");
  const bool savedList = H.COMI.str().starts_with("SL-");
  mv::Var& marks = H.T(pkgfield::kSelectCmd);
  if (c.as() > 1) {
    // A line whose first subvalue is a saved list takes no further subvalues, and no later
    // subvalue may be a saved list.
    if (H.R_NEW(pkgfield::kSelectCmd).extract(1, c.av(), 1).str().starts_with("SL-")) c.refuse("EB-INP.NOT.ALLOWED");
    else if (savedList) c.refuse("EB-INVALID.INPUT");
    return;
  }
  if (!savedList) {
    marks.replace(8, 1, mv::Var(""));
    return;
  }
  if (lineValue(c, pkgfield::kSelectCmd).dcount(std::string(1, mv::kSubValueMark)) > 1)
    return c.refuse("EB-BCON.DEL.OTHER.MULT.VALUES.FIRST");
  const mv::Var listId = H.COMI.field("-", 2);
  if (!nameAccepted(c, listId)) return;
  mv::Var list;
  if (!listId.empty() && c.savedLists.read(listId, list)) marks.replace(8, 1, mv::Var("NOEXPAND"));
  else c.refuse("EB-UNABLE.READ.SELECT.LIST", {listId});
}

// Under RELEASE with a program file, or under any PGM.RELEASE, an empty entry takes the line's
// program file; PGM.RELEASE with no program file is then refused as missing.
void RELEASE_BP(FieldCheck& c) {
  host::Commons& H = c.H;
  const mv::Var programFile = lineValue(c, pkgfield::kProgramBp);
  if (H.COMI.empty() && ((c.actionIs("RELEASE") && programFile.truth()) || c.actionIs("PGM.RELEASE"))) {
    H.COMI = programFile;
    if (H.COMI.empty()) return c.refuse("EB-INPUT.MISSING");
  }
  if (!nameAccepted(c, H.COMI) || H.COMI.empty()) return;
  // What the release will write into: a program file as a pack's is.
  if (const host::PackFileReading target = host::readPackFile(H.COMI.str(), {H.COMI.str()}); !target.refusal.empty())
    H.E = mv::Var(target.refusal);
}

// On "NT" forward slashes become backslashes, elsewhere the reverse: "a\b" becomes "a/b" on a
// non-NT host.
void normaliseSeparators(host::Commons& H, const mv::Var& os) {
  H.COMI = os.str() == "NT" ? H.COMI.convert("/", "\\") : H.COMI.convert("\\", "/");
}

// The variable names the environment variable judged by CHECK_ENV_PATH (VRKOBJECTLIST for the
// library path, PATH for the binaries); that check runs only under RELEASE, after the path is held
// plain and normalised.
void VRKDEV_PATH(FieldCheck& c, const char* variable) {
  host::Commons& H = c.H;
  if (!H.COMI.truth() || !plainPath(c)) return;
  const mv::Var os = operatingSystem();
  normaliseSeparators(H, os);
  if (c.actionIs("RELEASE")) config::CHECK_ENV_PATH(H, mv::Var(variable), H.COMI, os);
}

// An empty release order takes the parameter record's auth priority when one is loaded, otherwise
// the site default; the field is queued for refresh either way.
void DEFAULT_RELEASE_ORDER(FieldCheck& c) {
  mv::Var& order = c.H.R_NEW(pkgfield::kReleaseOrder);
  if (order.empty()) {
    order = c.R_BCON_PARAM.empty() ? c.C.NUV_BCON_DEFAULT_RELEASE_ORDER
                                   : c.R_BCON_PARAM.extract(bparam::kAuthPriority);
  }
  c.refreshLater(c.position(pkgfield::kReleaseOrder));
}

// An OFS source that cannot be read is passed here without refusal; one that reads must have
// "ORVANE" in field 2 before the release order is defaulted.
void OFS_SOURCE(FieldCheck& c) {
  host::Commons& H = c.H;
  if (!H.COMI.truth()) return;
  bool found = false;
  const mv::Var source = readRecord("F.OFS.SOURCE", H.COMI, &found);
  if (!found) return;
  if (source.extract(2).str() != "ORVANE") return c.refuse("EB-BCON.OFS.SRC.TYPE.MUST.BE.ORVANE");
  DEFAULT_RELEASE_ORDER(c);
  if (c.interactive()) rebuildScreen();
}

void DL_DEFINE(FieldCheck& c) {
  host::Commons& H = c.H;
  if (!H.COMI.truth()) {
    if (c.av() > 1) c.refuse("EB-INPUT.MISSING");
    else if (c.actionIs("PGM.RELEASE") || c.actionIs("DL.RESTORE") || c.actionIs("DL.AUTH")) c.refuse("EB-INPUT.MISSING");
    return;
  }
  if (!nameAccepted(c, H.COMI)) return;
  // The unit becomes a folder of the action's data-library area: one plain
  // name not beginning with ".", whose folder is no area and holds none.
  if (const host::Status s = host::packageNameCheck(H.COMI.str()); !s) {
    H.E = mv::Var(s.error);
    return;
  }
  if (host::PackageArea area; unitAreaOf(c.action().str(), area))
    if (const host::Status s = host::packageFolderNameRefusal(area, H.COMI.str()); !s) {
      H.E = mv::Var(s.error);
      return;
    }
  bool found = false;
  const mv::Var description = readField("F.DL.DEFINE", H.COMI, 1, &found);
  const mv::Var pos = c.position(pkgfield::kDlDefine, c.av());
  // A description found becomes the enrichment and, where the position is listed in T_FIELDNO, its
  // T_ENRI entry. SAVE refuses on an empty description even if the record exists; DL.RESTORE and
  // DL.AUTH refuse only when the read fails.
  if (!description.empty()) {
    H.COMI_ENRI = description;
    long at = 0;
    if (H.T_FIELDNO.locate(pos, at)) H.T_ENRI.replace(at, description);
  } else if (c.actionIs("SAVE")) {
    c.refuse("EB-BCON.REC.MISS.FILE", {H.COMI, mv::Var("F.DL.DEFINE")});
  } else if (!found && (c.actionIs("DL.RESTORE") || c.actionIs("DL.AUTH"))) {
    // These actions run the live definition: without one there is nothing
    // to restore or authorise, and no success to answer.
    c.refuse("EB-BCON.REC.MISS.FILE", {H.COMI, mv::Var("F.DL.DEFINE")});
  }
  // These run after a refusal too, and replace rather than append to the refresh list.
  c.DEFAULTED_FIELD = pos;
  c.DEFAULTED_ENRI = H.COMI_ENRI;
}

void FROM_COMPANY(FieldCheck& c) {
  if (!c.H.COMI.truth()) return;
  // A company that cannot be read gives "", so it is refused like one whose field 11 is not
  // exactly "N".
  if (readField("F.COMPANY", c.H.COMI, 11).str() != "N") c.refuse("EB-BCON.INVALID.COMPANY");
}

void TO_COMPANY(FieldCheck& c) {
  host::Commons& H = c.H;
  // "ALL" is accepted as it stands; any other company goes to IN2COM, whose ETEXT becomes the
  // refusal.
  if (!H.COMI.truth() || H.COMI.str() == "ALL") return;
  static mv::CallCell in2com;
  mv::Var n("11"), t("COM");
  mv::call(in2com, "IN2COM", {&n, &t});
  if (H.ETEXT.truth()) H.E = H.ETEXT;
}

// The first value equal to `value` stands somewhere other than `at`.
bool elsewhere(const mv::Var& values, const mv::Var& value, long at) {
  // find reports the first match only. With values "A]B]A", checking "A" at value 3 finds it at 1
  // and reports a duplicate; at value 1 it reports none.
  long f = 0, v = 0, s = 0;
  if (!values.find(value, f, v, s)) return false;
  return v != at;
}

// A table present in LOCAL.REF.TABLE is accepted; otherwise its STANDARD.SELECTION must list
// LOCAL.REF in field 1, and a missing selection record reads "" and is refused.
void LOC_REF_TABLE(FieldCheck& c) {
  host::Commons& H = c.H;
  if (!H.COMI.truth()) return;
  if (elsewhere(H.R_NEW(pkgfield::kLocRefTable), H.COMI, c.av())) return c.refuse("EB-DUP.FLD.NAME");
  if (!readRecord("F.LOCAL.REF.TABLE", H.COMI).empty()) return;
  const mv::Var selection = readRecord("F.STANDARD.SELECTION", H.COMI);
  long pos = 0;
  if (!selection.locate(mv::Var("LOCAL.REF"), pos, 1)) c.refuse("ST-NO.APP.WITH.LOCAL.REFLINE");
}

void LOCAL_TABLE(FieldCheck& c) {
  host::Commons& H = c.H;
  const bool application = lineValue(c, pkgfield::kLocRefTable).truth();
  if (!H.COMI.truth()) {
    if (application) c.refuse("EB-INPUT.MISSING");
    return;
  }
  // Under SAVE the table must have a non-empty field 2, checked before the line's application is
  // required.
  if (c.actionIs("SAVE")) {
    H.COMI_ENRI = readField("F.LOCAL.TABLE", H.COMI, 2);
    if (H.COMI_ENRI.empty()) return c.refuse("EB-BCON.REC.MISS.FILE", {H.COMI, mv::Var("F.LOCAL.TABLE")});
  }
  if (!application) return c.refuse("EB-INP.NOT.ALLOWED");
  // Converting SM to VM makes locate's position the subvalue number, so a match at any subvalue
  // other than AS is a duplicate.
  long pos = 0;
  const mv::Var tables = lineValue(c, pkgfield::kLocalTable).convert(std::string(1, mv::kSubValueMark),
                                                                 std::string(1, mv::kValueMark));
  if (tables.locate(H.COMI, pos, 1) && pos != c.as()) c.refuse("EB-DUP.FLD.NAME");
}

// Only a failed read is refused; a record with an empty field 2 passes with an empty enrichment.
void BUILD_NEW_DICT(FieldCheck& c) {
  host::Commons& H = c.H;
  if (!H.COMI.truth()) return;
  bool found = false;
  H.COMI_ENRI = readField("F.PGM.FILE", H.COMI, 2, &found);
  if (!found) c.refuse("EB-BCON.REC.MISS.FILE", {H.COMI, mv::Var("F.PGM.FILE")});
}

// The path is held plain and normalised, then refused when outsideRefusal objects or when it is,
// holds or lies in a package area, naming that area in E.
void FILES_TO_CREATE(FieldCheck& c) {
  if (!c.H.COMI.truth() || !plainPath(c)) return;
  normaliseSeparators(c.H, operatingSystem());
  // The release makes the folder and a VOC pointer to it, which any file
  // name of the account then reaches.
  if (const mv::Var refused = outsideRefusal(c.H.COMI); !refused.empty()) {
    c.H.E = refused;
  } else if (const std::string area = host::packageAreaTouchedBy(c.H.COMI.str()); !area.empty()) {
    c.H.E = mv::Var("FILES.TO.CREATE - " + c.H.COMI.str() + " IS, HOLDS OR LIES IN " + area);
  }
}

}  // namespace

// Judged for the stored ACTION and the field in AF; E holds the refusal text.
bool inItsArea(FieldCheck& c) {
  if (const std::string refused = packagePathRefusal(c.action().str(), c.af(), c.H.COMI); !refused.empty()) {
    c.H.E = mv::Var(refused);
    return false;
  }
  return true;
}

namespace {

// IN2WQ.FILEPATH runs only when NUV$BCON.MESSAGE is set (record check, cross-validation or
// verify), not at field input, and gets copies of the field's N and T.
void DL_PATH(FieldCheck& c) {
  host::Commons& H = c.H;
  if (!H.COMI.truth() || !plainPath(c) || !inItsArea(c) || c.fieldInput()) return;
  static mv::CallCell filepath;
  mv::Var n = H.N(static_cast<std::size_t>(c.af())), t = H.T(static_cast<std::size_t>(c.af()));
  mv::call(filepath, "IN2WQ.FILEPATH", {&n, &t});
  if (H.ETEXT.truth()) H.E = H.ETEXT;
}

// Emptying the date of a history line empties its version and user too.
void HISTORY_DATE(FieldCheck& c, long version, long user) {
  // Only the first line (AV 0 or 1) may be emptied; its version and user are cleared at the same
  // value and both positions queued for refresh.
  host::Commons& H = c.H;
  if (H.COMI.truth()) return;
  if (c.av() > 1) return c.refuse("EB-INPUT.MISSING");
  H.R_NEW(version).replace(1, c.av(), mv::Var(""));
  H.R_NEW(user).replace(1, c.av(), mv::Var(""));
  c.refreshLater(c.position(version, c.av()));
  c.refreshLater(c.position(user, c.av()));
}

// COMI is always emptied on the way out, so "Y" is never stored, and CHECK_FIELDS then skips
// SET_DEFAULTS since COMI is no longer true.
void VIEW_REPORT(FieldCheck& c) {
  host::Commons& H = c.H;
  if (!c.fieldInput() || H.COMI.str() != "Y" || H.ZEHACTIVE.truth()) return;
  H.TEXT = mv::Var("WOULD YOU LIKE TO VIEW A REPORT?");
  static mv::CallCell ove, viewer;
  mv::call(ove, "OVE", {});
  if (H.TEXT.str().starts_with("Y")) {
    mv::call(viewer, "BCON.OPEN.FLAT.FILE", {});
    if (c.interactive()) rebuildScreen();
  }
  H.COMI = mv::Var("");
}

// OLD makes DEL.OTHER.COMP.RECS no-input (T field 3) and clears its value; any other entry makes
// it inputtable again without touching its value.
void FUNCTIONALITY(FieldCheck& c) {
  host::Commons& H = c.H;
  c.C.NUV_BCON_FUNCTIONALITY = H.COMI;
  if (H.COMI.str() == "OLD") {
    H.T(pkgfield::kDelOtherCompRecs).replace(3, mv::Var("NOINPUT"));
    H.R_NEW(pkgfield::kDelOtherCompRecs) = mv::Var("");
  } else {
    H.T(pkgfield::kDelOtherCompRecs).replace(3, mv::Var(""));
  }
}

void FIELD_CHECKS(FieldCheck& c) {
  host::Commons& H = c.H;
  switch (c.af()) {
    case pkgfield::kSavePath:
      if (H.COMI.truth() && plainPath(c)) inItsArea(c);
      break;
    case pkgfield::kFileVocId:
      if (H.COMI.truth()) plainPath(c);
      break;
    case pkgfield::kReleasePath: RELEASE_PATH(c); break;
    case pkgfield::kProgramBp: PROGRAM_BP(c); break;
    case pkgfield::kSelectCmd: SELECT_COMMAND(c); break;
    case pkgfield::kReleaseBp: RELEASE_BP(c); break;
    case pkgfield::kVrkdevLib: VRKDEV_PATH(c, "VRKOBJECTLIST"); break;
    case pkgfield::kVrkdevBin: VRKDEV_PATH(c, "PATH"); break;
    case pkgfield::kOfsSourceId: OFS_SOURCE(c); break;
    case pkgfield::kDlDefine: DL_DEFINE(c); break;
    case pkgfield::kFromCompany: FROM_COMPANY(c); break;
    case pkgfield::kToCompany: TO_COMPANY(c); break;
    case pkgfield::kLocRefTable: LOC_REF_TABLE(c); break;
    case pkgfield::kLocalTable: LOCAL_TABLE(c); break;
    case pkgfield::kSsApplName: SS_APPL_NAME(c); break;
    case pkgfield::kUsrFieldName: USR_FIELD_NAME(c); break;
    case pkgfield::kBuildNewDict: BUILD_NEW_DICT(c); break;
    case pkgfield::kWsFileName: WS_FILE_NAME(c); break;
    case pkgfield::kWsRecordName: WS_RECORD_NAME(c); break;
    case pkgfield::kFilesToCreate: FILES_TO_CREATE(c); break;
    case pkgfield::kCreateRelBp:
      // The field-10 files are judged only at the cross-validation, and only when the entry is
      // "Y".
      if (H.COMI.str() == "Y" && c.C.NUV_BCON_MESSAGE.str() == "CROSSVAL") JUDGE_RELEASE_FILES(c);
      break;
    case pkgfield::kDlSavePath:
    case pkgfield::kDlRestorePath: DL_PATH(c); break;
    case pkgfield::kSavedDate: HISTORY_DATE(c, pkgfield::kSavedVersion, pkgfield::kSavedUser); break;
    case pkgfield::kReleaseDate: HISTORY_DATE(c, pkgfield::kReleaseVersion, pkgfield::kReleaseUser); break;
    case pkgfield::kViewReport: VIEW_REPORT(c); break;
    case pkgfield::kFunctionality: FUNCTIONALITY(c); break;
    case pkgfield::kDelOtherCompRecs: c.C.NUV_BCON_DEL_OTHER_COMP_RECS = H.COMI; break;
    default: break;
  }
  // Flushes what the field rows queued, before SET_DEFAULTS resets the list.
  refreshList(c);
}

// ---- defaults after a non-empty entry ------------------------------------------------

void DESCRIPTION_DEFAULTS(host::Commons& H) {
  const struct {
    long field;
    const char* value;
  } defaults[] = {{pkgfield::kDlSavePath, "../F.DL.DATA"},
                  {pkgfield::kDlRestorePath, "../F.DL.DATA/DL.RESTORE"},
                  {pkgfield::kCreateLib, "Y"},
                  {pkgfield::kCreateBin, "Y"},
                  {pkgfield::kCreateRelBp, "Y"}};
  // Only fields that are not true are filled, so an entry already made there is kept.
  for (const auto& d : defaults)
    if (!H.R_NEW(d.field).truth()) H.R_NEW(d.field) = mv::Var(d.value);
}

void CLEAR_PROCESS_LOG(FieldCheck& c) {
  host::Commons& H = c.H;
  if (H.COMI.str() != "Y") {
    H.COMI = mv::Var("NO");
    return;
  }
  const std::string& fn = H.V_FUNCTION.str();
  if (fn != "I" && fn != "C") return;
  for (long f : {pkgfield::kActivity, pkgfield::kProcessInfo, pkgfield::kProcessErr}) {
    H.R_NEW(f) = mv::Var("");
    c.refreshLater(c.position(f));
  }
  // The rebuild is skipped on a GUI terminal and under an OFS source of type SESSION; REL.STAGE is
  // cleared after it and only queued for refresh.
  if (H.TTYPE.index("GUI", 1) == 0 && H.OFS_SOURCE_REC.extract(2).str() != "SESSION" && c.interactive())
    rebuildScreen();
  H.R_NEW(pkgfield::kRelStage) = mv::Var("");
  c.refreshLater(c.position(pkgfield::kRelStage));
}

// Runs only for a true entry. For ACTION, RELEASE_AGAIN runs before the field states are applied.
void SET_DEFAULTS(FieldCheck& c) {
  c.DEFAULTED_FIELD = mv::Var("");
  c.DEFAULTED_ENRI = mv::Var("");
  switch (c.af()) {
    case pkgfield::kDesc: DESCRIPTION_DEFAULTS(c.H); break;
    case pkgfield::kAction:
      RELEASE_AGAIN(c);
      ACTION_STATES(c);
      break;
    case pkgfield::kClrProcessLog: CLEAR_PROCESS_LOG(c); break;
    default: break;
  }
  refreshList(c);
}

}  // namespace

// A fresh FieldCheck per call, so nothing from an earlier value lasts here. Defaults apply only
// when both the entry and the stored value are empty; SET_DEFAULTS runs on a true COMI even after
// a refusal in E.
void CHECK_FIELDS(host::Commons& H, NuvantisCommon& C) {
  FieldCheck c{H, C};
  SET_UP(c);
  if (EARLY_RETURN(c)) return;
  c.INTO_FIELD = tpl::storedValue(H);
  if (H.COMI.str().empty() && c.INTO_FIELD.str().empty()) DEFAULT_FIELDS(c);
  FIELD_CHECKS(c);
  if (H.COMI.truth()) {
    // The checked field's enrichment is set aside so SET_DEFAULTS starts from an empty one and
    // cannot overwrite it.
    const mv::Var keep = H.COMI_ENRI;
    H.COMI_ENRI = mv::Var("");
    SET_DEFAULTS(c);
    H.COMI_ENRI = keep;
  }
}

}  // namespace nuv::package

// The routine fetches the host's common block and the Nuvantis common and runs one full check of
// the value in COMI.
MV_ROUTINE("BCON.CHECK.FIELDS", VRK_BCON_2ECHECK_2EFIELDS, 0) {
  host::Commons& H = host::prologue();
  nuv::package::CHECK_FIELDS(H, nuv::nuvantisEquate());
}
