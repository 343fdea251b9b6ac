// The hooks of EB.OFS.AUTO.FUNCTION: EB.OAF.INITIALISE, EB.OAF.CHECK.FIELDS,
// EB.OAF.CROSSVAL, EB.OAF.OVERRIDE and EB.OAF.AFTER.AUTH.WRITE.
//
// Who the requests of a definition run as is chosen by its OFS.USER: only the
// definition's inputter, or a user its OFS source lists as one it may act
// for, is accepted. A definition runs after its authorisation only when the
// authoriser did not input the change (INPUTTER value 1), so two people
// always agree to a run.
#include <map>
#include <string>

#include "automation/auto_function.h"
#include "host/commons.h"
#include "host/control_fields.h"
#include "host/fileio.h"
#include "host/ofs.h"
#include "host/template.h"
#include "mv/calls.h"
#include "mv/system.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"
#include "shared/ofs_message.h"

namespace nuv::automation {
namespace {

// Read through the host cache by both the OFS.USER check and the OFS.SOURCE check.
constexpr char kOfsSourceFile[] = "F.OFS.SOURCE";

// The application of the line being checked.
mv::Var lineApplication(host::Commons& H) {
  // AV is the line being checked, so value AV of APPL.VERSION supplies the application;
  // "CUSTOMER,INPUT" gives "CUSTOMER".
  return applicationOf(H.R_NEW(kApplVersion).extract(1, static_cast<long>(H.AV.toInt())));
}

// EB.FIND.FIELD.NO: the field's number, or the name unchanged.
mv::Var fieldNumber(const mv::Var& application, const mv::Var& name) {
  static mv::CallCell cell;
  mv::Var app = application, n = name;
  // EB.FIND.FIELD.NO writes its answer into its second argument, so copies are passed to keep the
  // caller's values intact.
  mv::call(cell, "EB.FIND.FIELD.NO", {&app, &n});
  return n;
}

// Rejects "0" as well as any non-numeric text, such as a field name returned unchanged.
bool nonZeroNumber(const mv::Var& v) { return v.isNumeric() && v.truth(); }

// Carries the commons through one field check, together with the fields whose display must be
// refreshed afterwards; the map keeps those in ascending field order.
struct FieldCheck {
  host::Commons& H;
  std::map<long, mv::Var> refresh;  // field -> enrichment, listed once
};

void CHECK_APPL_VERSION(FieldCheck& c) {
  const mv::Var& comi = c.H.COMI;
  // Only an empty version after a comma is refused: "APP," and "APP,,X" fail, while "APP" and
  // "APP,VER" pass.
  if (!comi.empty() && comi.index(",", 1) > 0 && comi.field(",", 2).empty())
    c.H.E = mv::Var("EB-OAF.COMMA.VERSION.NOT.ALLOWED");
}

void CHECK_FILE_SUFFIX(FieldCheck& c) {
  host::Commons& H = c.H;
  mv::Var name = mv::cat(mv::Var("F."), lineApplication(H));
  if (!H.COMI.empty()) name.cat(std::string_view("$")).cat(H.COMI);
  // Attribute 2 is set to NO.FATAL.ERROR, and any message opf leaves in ETEXT becomes the field's
  // error; for CUSTOMER with suffix NAU the name is "F.CUSTOMER$NAU".
  name.replace(2, mv::Var("NO.FATAL.ERROR"));
  hostcall::opf(name);
  if (!H.ETEXT.empty()) H.E = H.ETEXT;
}

void CHECK_COMPANY(FieldCheck& c) {
  host::Commons& H = c.H;
  // Empty and ALL pass unchecked; the manager expands ALL to the selected companies when it runs.
  if (H.COMI.empty() || H.COMI.str() == "ALL") return;
  static mv::CallCell in2com;
  mv::Var n("11"), t("COM");
  mv::call(in2com, "IN2COM", {&n, &t});
  // Any message IN2COM leaves in ETEXT is raised as the field's error.
  if (!H.ETEXT.empty()) H.E = H.ETEXT;
}

// Fields 9-14 take input only on a line whose function is "I".
bool CHECK_LINE_FUNCTION(FieldCheck& c) {
  host::Commons& H = c.H;
  // A gated field may be cleared on any line.
  if (H.COMI.empty()) return true;
  const mv::Var function = H.R_NEW(kOfsFunction).extract(1, static_cast<long>(H.AV.toInt()));
  if (function.str() == "I") return true;
  // The line's function travels after FM as the message's parameter.
  H.E = mv::cat(mv::Var("EB-NUV.INPUT.NOT.ALLOWED.FOR.FUNC"), mv::FM, function);
  return false;
}

// A field of the line's application, by name or number, or one of its local
// reference fields.
void CHECK_OFS_FIELD(FieldCheck& c) {
  host::Commons& H = c.H;
  if (H.COMI.empty()) return;
  const mv::Var application = lineApplication(H);
  // Input of the form NAME-v-s is judged by NAME alone, so "SHORT.NAME-1-2" is judged by
  // "SHORT.NAME".
  const mv::Var name = H.COMI.field("-", 1);
  if (nonZeroNumber(fieldNumber(application, name))) return;
  static mv::CallCell lref;
  mv::Var app = application, n = name, pos, err;
  mv::call(lref, "GET.LOC.REF.CACHE", {&app, &n, &pos, &err});
  // A name that is not a field number is accepted as a local reference only when the lookup
  // reported no error and the application itself has a LOCAL.REF field.
  if (err.empty() && nonZeroNumber(fieldNumber(application, mv::Var("LOCAL.REF")))) return;
  H.E = mv::Var("EB-INVALID.FIELD");
}

// A value the OFS writer cannot carry would be cut into other tokens.
void CHECK_OFS_VALUE(FieldCheck& c) {
  if (ofs::valueForm(c.H.COMI.str()) == ofs::ValueForm::Unwritable)
    c.H.E = mv::Var("EB-OAF.VALUE.NOT.WRITABLE");
}

void CHECK_OFS_USER(FieldCheck& c) {
  host::Commons& H = c.H;
  // The operator may always name himself; any other user must be listed by the definition's OFS
  // source.
  if (H.COMI.empty() || H.COMI.str() == H.OPERATOR.str()) return;
  const mv::Var id = H.R_NEW(kOfsSourceId);
  mv::Var rec, err;
  // Without a source id the record stays empty, and sourceActsFor decides on that empty record.
  if (!id.empty()) hostcall::cacheRead(kOfsSourceFile, id, rec, err);
  if (!host::sourceActsFor(rec, H.COMI.str())) H.E = mv::Var("EB-OAF.USER.NOT.ALLOWED");
}

void CHECK_RUN_NOW(FieldCheck& c) {
  host::Commons& H = c.H;
  if (H.COMI.str() == "YES") {
    // Attribute 3 of T governs input to OFS.SOURCE.ID: empty opens the field, and NOINPUT closes
    // it.
    H.T(kOfsSourceId).replace(3, mv::Var(""));
    return;
  }
  H.T(kOfsSourceId).replace(3, mv::Var("NOINPUT"));
  // A source already entered is cleared and its field is queued for refresh, so the screen shows
  // the blank value.
  H.R_NEW(kOfsSourceId) = mv::Var("");
  c.refresh[kOfsSourceId] = mv::Var("");
}

void CHECK_OFS_SOURCE(FieldCheck& c) {
  host::Commons& H = c.H;
  // RUN.NOW (field 21) is checked before field 22 in CROSSVAL, so its accepted value is already in
  // R.NEW here.
  const bool runNow = H.R_NEW(kRunNow).str() == "YES";
  if (H.COMI.empty()) {
    if (runNow) H.E = mv::Var("EB-INPUT.MISSING");
    return;
  }
  if (!runNow) {
    H.E = mv::Var("EB-INP.NOT.ALLOWED");
    return;
  }
  mv::Var rec, err;
  hostcall::cacheRead(kOfsSourceFile, H.COMI, rec, err);
  // A source id that cannot be read leaves rec empty, so it fails this type test too.
  if (rec.extract(kSourceType).str() != "ORVANE")
    H.E = mv::cat(mv::Var("EB-WQ.OFS.SOURCE.TYPE.MUST.BE"), mv::FM, "ORVANE");
}

void REFRESH(FieldCheck& c) {
  if (c.refresh.empty()) return;
  // For the refresh entry {22: ""} the call gets fields "22" and enrichments ""; several entries
  // become FM lists in ascending field order.
  mv::Var fields(""), enrichments("");
  long i = 0;
  for (const auto& [field, enri] : c.refresh) {
    ++i;
    fields.replace(i, mv::Var(field));
    enrichments.replace(i, enri);
  }
  static mv::CallCell cell;
  mv::call(cell, "REFRESH.FIELD", {&fields, &enrichments});
}

void CHECK_FIELDS(host::Commons& H) {
  FieldCheck c{H, {}};
  // Errors left over from the previous field must not be charged to this one.
  H.E = mv::Var("");
  H.ETEXT = mv::Var("");
  const mv::Var comi = H.COMI, enri = H.COMI_ENRI;
  const long af = static_cast<long>(H.AF.toInt());
  switch (af) {
    case kApplVersion: CHECK_APPL_VERSION(c); break;
    case kFileSuffix: CHECK_FILE_SUFFIX(c); break;
    case kSelCompany: CHECK_COMPANY(c); break;
    case kOfsUser: CHECK_OFS_USER(c); break;
    case kRunNow: CHECK_RUN_NOW(c); break;
    case kOfsSourceId: CHECK_OFS_SOURCE(c); break;
    default:
      // Fields 9 to 14 are first gated on the line's function, and only fields 9 and 14 then have
      // checks of their own.
      if (af >= kFirstFunctionGated && af <= kLastFunctionGated && CHECK_LINE_FUNCTION(c)) {
        if (af == kOfsFields) CHECK_OFS_FIELD(c);
        if (af == kOfsFieldValues) CHECK_OFS_VALUE(c);
      }
      break;
  }
  // Runs once per field check, so all refreshes collected by the checks reach the screen in one
  // call.
  REFRESH(c);
  // Only the company check may change what was entered.
  if (af != kSelCompany) {
    H.COMI = comi;
    H.COMI_ENRI = enri;
  }
}

long countOf(const mv::Var& v, char mark) {
  // An empty field still counts as one position, so its check runs once; "A", value mark, "B"
  // gives 2.
  const long n = v.empty() ? 0 : v.dcount(std::string(1, mark));
  return n < 1 ? 1 : n;
}

void CHECK_POSITION(host::Commons& H, long af, const mv::Var& av, const mv::Var& as) {
  static mv::CallCell check, storeEndError;
  // Sets AF, AV, AS and COMI as field input would, then reaches EB.OAF.CHECK.FIELDS by name, the
  // same path that input of the field takes.
  H.AF = mv::Var(af);
  H.AV = av;
  H.AS = as;
  H.COMI_ENRI = mv::Var("");
  const long v = static_cast<long>(av.toInt()), s = static_cast<long>(as.toInt());
  H.COMI = H.R_NEW(af).extract(1, v, s);
  // Empty AV and AS mean a single-valued field, which is checked and stored whole.
  if (av.empty() && as.empty()) H.COMI = H.R_NEW(af);
  mv::call(check, "EB.OAF.CHECK.FIELDS", {});
  if (!H.E.empty()) {
    H.ETEXT = H.E;
    // When the check fails, the value in R.NEW is left as it was.
    mv::call(storeEndError, "STORE.END.ERROR", {});
    return;
  }
  // An accepted value goes back into R.NEW, including any change the company check made to COMI.
  if (av.empty() && as.empty()) H.R_NEW(af) = H.COMI;
  else H.R_NEW(af).replace(1, v, s, H.COMI);
}

void CROSSVAL(host::Commons& H) {
  // The last nine fields are never checked, and of the others only those whose N entry holds "C"
  // are checked.
  const long last = static_cast<long>(H.V.toInt()) - 9;
  for (long af = 1; af <= last; ++af) {
    if (H.N(af).index("C", 1) == 0) continue;
    const std::string& name = H.F(af).str();
    // A name such as "XX.XX.NAME" (XX at positions 4-5) is walked per value and sub-value; a name
    // starting with "XX" is walked per value; any other name is checked once.
    if (name.size() >= 5 && name.compare(3, 2, "XX") == 0) {
      const long values = countOf(H.R_NEW(af), mv::kValueMark);
      for (long av = 1; av <= values; ++av) {
        const long subs = countOf(H.R_NEW(af).extract(1, av), mv::kSubValueMark);
        for (long as = 1; as <= subs; ++as) CHECK_POSITION(H, af, mv::Var(av), mv::Var(as));
      }
    } else if (name.compare(0, 2, "XX") == 0) {
      const long values = countOf(H.R_NEW(af), mv::kValueMark);
      for (long av = 1; av <= values; ++av) CHECK_POSITION(H, af, mv::Var(av), mv::Var(""));
    } else {
      CHECK_POSITION(H, af, mv::Var(""), mv::Var(""));
    }
  }
}

void OVERRIDE(host::Commons& H) {
  static mv::CallCell storeOverride, storeEndError;
  mv::Var reset("0");
  // STORE.OVERRIDE is called with "0" on every run, and with "1" only when RUN.NOW is YES, which
  // raises the override whose text is in TEXT.
  mv::call(storeOverride, "STORE.OVERRIDE", {&reset});
  if (H.R_NEW(kRunNow).str() != "YES") return;
  H.TEXT = mv::Var("OAF.RECORDS.WILL.BE.PROCESSED.NOW");
  mv::Var raise("1");
  mv::call(storeOverride, "STORE.OVERRIDE", {&raise});
  // A reply starting with N refuses the override and is turned into an end error.
  if (H.TEXT.substr(1, 1).str() == "N") {
    H.ETEXT = mv::Var("NO REPLIED TO OVERRIDE");
    mv::call(storeEndError, "STORE.END.ERROR", {});
  }
}

// Whether the authoriser input the change himself: INPUTTER value 1 is its
// last input, the values after it may be kept from earlier changes.
bool authorisedByInputter(host::Commons& H) {
  const long field = host::auditField(H.V, host::Audit::Inputter);
  // When the application has no INPUTTER field, the check returns false and the run is allowed.
  if (field <= 0) return false;
  return host::userOfStamp(H.R_NEW(field).extract(1, 1).str()) == H.OPERATOR.str();
}

// OAF$PROCESS.MODE is "ONLINE" only while the manager runs, however it ends.
class OnlineMode {
 public:
  OnlineMode() { OAF_PROCESS_MODE() = mv::Var("ONLINE"); }
  ~OnlineMode() { OAF_PROCESS_MODE() = mv::Var(""); }
  // Copies are deleted so that the destructor clears the mode exactly once.
  OnlineMode(const OnlineMode&) = delete;
  OnlineMode& operator=(const OnlineMode&) = delete;
};

void writeDefinition(host::Commons& H, const mv::Var& fileName, const mv::Var& handle) {
  const mv::File* f = host::fileOf(handle);
  // A handle that opf could not open yields no File and takes the same fatal path as a failed
  // write.
  if (f && f->write(H.ID_NEW, H.R_NEW.build()).ok()) return;
  H.TEXT = mv::cat(mv::Var("UNABLE TO WRITE - "), fileName.extract(1), " - ", H.ID_NEW);
  static mv::CallCell fatal;
  mv::Var name = mv::system(40);
  mv::call(fatal, "FATAL.ERROR", {&name});
}

void AFTER_AUTH_WRITE(host::Commons& H) {
  static mv::CallCell manager;
  mv::Var fileName(kDefinitionFile), handle;
  hostcall::opf(fileName, handle);
  // The file is opened before these tests, so it is opened even when nothing runs.
  if (H.R_NEW(kRunNow).str() != "YES" || H.R_NEW(kOfsSourceId).empty()) return;
  if (authorisedByInputter(H)) return;
  OnlineMode online;
  // RUN.NOW is cleared before the first write, so the stored definition does not run again at its
  // next authorisation.
  H.R_NEW(kRunNow) = mv::Var("");
  writeDefinition(H, fileName, handle);
  mv::call(manager, kManagerName, {});
  // The second write stores the statistics the manager put back into R.NEW.
  writeDefinition(H, fileName, handle);
}

}  // namespace
}  // namespace nuv::automation

MV_ROUTINE("EB.OAF.INITIALISE", VRK_EB_2EOAF_2EINITIALISE, 0) {
  host::prologue();
  // Clears any mode left set, so a manager run started anywhere other than AFTER.AUTH.WRITE takes
  // the batch path.
  nuv::OAF_PROCESS_MODE() = mv::Var("");
}

// Each routine runs host::prologue first and hands the commons it returns to its hook.
MV_ROUTINE("EB.OAF.CHECK.FIELDS", VRK_EB_2EOAF_2ECHECK_2EFIELDS, 0) {
  nuv::automation::CHECK_FIELDS(host::prologue());
}

MV_ROUTINE("EB.OAF.CROSSVAL", VRK_EB_2EOAF_2ECROSSVAL, 0) {
  nuv::automation::CROSSVAL(host::prologue());
}

MV_ROUTINE("EB.OAF.OVERRIDE", VRK_EB_2EOAF_2EOVERRIDE, 0) {
  nuv::automation::OVERRIDE(host::prologue());
}

MV_ROUTINE("EB.OAF.AFTER.AUTH.WRITE", VRK_EB_2EOAF_2EAFTER_2EAUTH_2EWRITE, 0) {
  nuv::automation::AFTER_AUTH_WRITE(host::prologue());
}
