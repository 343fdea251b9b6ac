// The layouts and hooks of the host's applications. Field positions that
// other parts of the system read are fixed here: change them only with the
// records that live in them.
#include <initializer_list>
#include <map>

#include "app_commit.h"
#include "host/apps.h"

namespace host {
namespace {

// The aggregate's order is name, length, type, options, the no-input flag, then the checked
// application and field, as display and linked set them. A change to FieldDefinition's member
// order must follow here. The type is "A" unless given.
FieldDefinition text(std::string name, std::string length, std::string type = "A") {
  return FieldDefinition{std::move(name), std::move(length), std::move(type), "", false, "", 0};
}

// The options are joined by "_", for example "0_1_2" for NO.OF.AUTH. The type is left empty.
FieldDefinition choice(std::string name, std::string length, std::string options) {
  return FieldDefinition{std::move(name), std::move(length), "", std::move(options), false, "", 0};
}

// Takes the definition by value and returns the changed copy, so it wraps text:
// linked(text("CUSTOMER", "10"), "CUSTOMER", 2).
FieldDefinition linked(FieldDefinition f, std::string app, long field) {
  f.checkApp = std::move(app);
  f.checkField = field;
  return f;
}

// Reserved fields and run statistics are built through this.
FieldDefinition display(FieldDefinition f) {
  f.noInput = true;
  return f;
}

// Builds one row: fields are placed at their numbers, and positions left
// between them are reserved fields (name RESERVED.<z>, "35..C", no input).
class Row {
 public:
  Row(std::string name, FieldDefinition id) {
    d_.name = std::move(name);
    d_.id = std::move(id);
  }
  // Field z lands at index z-1, so calls must come in rising order. A number at or below one
  // already placed is appended as the next number instead. For example, at(13) followed by at(15)
  // fills field 14 as RESERVED.14.
  Row& at(long z, FieldDefinition f) {
    reserveUpTo(z - 1);
    d_.fields.push_back(std::move(f));
    return *this;
  }
  // Pads with reserved fields through z itself, so the row has z fields. A z at or below the
  // current count adds nothing.
  Row& lastField(long z) {
    reserveUpTo(z);
    return *this;
  }
  Row& displayOnly() {
    d_.displayOnly = true;
    return *this;
  }
  Row& authorisesRestored() {
    d_.authorisesRestored = true;
    return *this;
  }
  Row& grantsRights() {
    d_.grantsRights = true;
    return *this;
  }
  Row& verify() {
    d_.allowsVerify = true;
    return *this;
  }
  // The hook point is the array index, so each point holds one step, and a later call for the same
  // point replaces the earlier one.
  Row& step(HookPoint p, HookStep s) {
    d_.hookSteps[static_cast<std::size_t>(p)] = s;
    return *this;
  }
  // Hooks by routine name, <prefix>.<HOOK POINT NAME>, at the points given.
  Row& hookRoutines(const std::string& prefix, std::initializer_list<HookPoint> points) {
    // Points left out keep what they had, for example an empty routine name.
    for (HookPoint p : points) {
      const std::size_t i = static_cast<std::size_t>(p);
      d_.hookRoutines[i] = prefix + "." + kHookPointNames[i];
    }
    return *this;
  }
  // At every point, each there only when something defines it.
  Row& optionalHookRoutines(const std::string& prefix) {
    // Every point gets a name, and the optional flag applies to the whole row.
    for (std::size_t i = 0; i < kHookPoints; ++i) d_.hookRoutines[i] = prefix + "." + kHookPointNames[i];
    d_.hookRoutinesOptional = true;
    return *this;
  }
  // d_ is moved out, so the Row is spent after done and must not be used again.
  ApplicationDefinition done() { return std::move(d_); }

 private:
  void reserveUpTo(long z) {
    while (static_cast<long>(d_.fields.size()) < z) {
      // n is the number of the field being filled: with 13 fields placed, it writes RESERVED.14.
      const long n = static_cast<long>(d_.fields.size()) + 1;
      d_.fields.push_back(display(text("RESERVED." + std::to_string(n), "35..C")));
    }
  }
  ApplicationDefinition d_;
};

std::vector<ApplicationDefinition> buildTable() {
  std::vector<ApplicationDefinition> t;

  // Fields 1 to 13 and 67 are the positions host/versions.h names (kVersionNoOfAuth is 3,
  // kVersionAuthRtn is 13), and 14 to 66 are reserved. The crossval refuses routines that would
  // lead back into the template.
  t.push_back(Row("VERSION", text("VERSION.ID", "65.3"))
                  .at(1, text("RECORDS.PER.PAGE", "3"))
                  .at(2, text("FIELDS.PER.LINE", "3"))
                  .at(3, choice("NO.OF.AUTH", "1", "0_1_2"))
                  .at(4, choice("REPORT.LOCKS", "3", "YES_NO"))
                  .at(5, text("ZEH.CONTROL", "3"))
                  .at(6, choice("XX.EXC.INC.RTN", "3", "YES_NO"))
                  .at(7, text("ID.RTN", "35"))
                  .at(8, text("XX<AUTOM.FIELD.NO", "35"))
                  .at(9, text("XX>AUTOM.NEW.CONTENT", "35", "ANY"))
                  .at(10, text("XX.START.RTN", "35"))
                  .at(11, text("XX.RECORD.RTN", "35"))
                  .at(12, text("XX.INPUT.RTN", "35"))
                  .at(13, text("XX.AUTH.RTN", "35"))
                  .at(67, text("DESCRIPTION", "65", "ANY"))
                  .step(HookPoint::Crossval, commit::versionCrossval)
                  .done());

  // Field 14 is reserved between the system and user groups. Field 28 is the kRebuildFlag the
  // crossval reads and then clears, and lastField adds RESERVED.29 to 33. Once authorised, the
  // dictionary is regenerated.
  t.push_back(Row("STANDARD.SELECTION", text("APPLICATION", "35.1"))
                  .at(1, text("XX<SYS.FIELD.NAME", "35"))
                  .at(2, text("XX-SYS.TYPE", "1"))
                  .at(3, text("XX-SYS.FIELD.NO", "65", "ANY"))
                  .at(4, text("XX-SYS.VAL.PROG", "35", "ANY"))
                  .at(5, text("XX-SYS.CONVERSION", "35", "ANY"))
                  .at(6, text("XX-SYS.DISPLAY.FMT", "35", "ANY"))
                  .at(7, text("XX-SYS.ALT.INDEX", "35", "ANY"))
                  .at(8, text("XX-SYS.IDX.FILE", "35", "ANY"))
                  .at(9, text("XX-SYS.INDEX.NULLS", "35", "ANY"))
                  .at(10, choice("XX-SYS.SINGLE.MULT", "1", "S_M"))
                  .at(11, text("XX-SYS.LANG.FIELD", "35", "ANY"))
                  .at(12, text("XX-SYS.CNV.TYPE", "35", "ANY"))
                  .at(13, text("XX>SYS.REL.FILE", "35", "ANY"))
                  .at(15, text("XX<USR.FIELD.NAME", "35"))
                  .at(16, text("XX-USR.TYPE", "1"))
                  .at(17, text("XX-USR.FIELD.NO", "65", "ANY"))
                  .at(18, text("XX-USR.VAL.PROG", "35", "ANY"))
                  .at(19, text("XX-USR.CONVERSION", "35", "ANY"))
                  .at(20, text("XX-USR.DISPLAY.FMT", "35", "ANY"))
                  .at(21, text("XX-USR.ALT.INDEX", "35", "ANY"))
                  .at(22, text("XX-USR.IDX.FILE", "35", "ANY"))
                  .at(23, text("XX-USR.INDEX.NULLS", "35", "ANY"))
                  .at(24, choice("XX-USR.SINGLE.MULT", "1", "S_M"))
                  .at(25, text("XX-USR.LANG.FIELD", "35", "ANY"))
                  .at(26, text("XX-USR.CNV.TYPE", "35", "ANY"))
                  .at(27, text("XX>USR.REL.FILE", "35", "ANY"))
                  .at(28, choice("REBUILD.SYS.FLDS", "1", "Y"))
                  .lastField(33)
                  .step(HookPoint::Crossval, commit::standardSelectionCrossval)
                  .step(HookPoint::AfterAuthWrite, commit::standardSelectionAuthorised)
                  .done());

  // reentersTemplate reads TYPE, field 1: "H", "U" or "L" counts as an application that a version
  // may not name.
  t.push_back(Row("PGM.FILE", text("PROGRAM", "35.1"))
                  .at(1, text("TYPE", "1.1"))
                  .at(2, text("XX.SCREEN.TITLE", "65", "ANY"))
                  .at(5, text("ADDITIONAL.INFO", "65", "ANY"))
                  .at(8, text("XX.APPL.FOR.SUBR", "35", "ANY"))
                  .done());

  t.push_back(Row("FILE.CONTROL", text("APPLICATION", "35.1"))
                  .at(1, text("DESCRIPTION", "65.1", "ANY"))
                  .at(3, text("XX.SUFFIXES", "10"))
                  .at(6, text("CLASSIFICATION", "3"))
                  .done());

  // Field 1 lists the local tables (kLrtTables). At commit each one becomes a user field named by
  // the table's SHORT.NAME, or by its id when that is empty.
  t.push_back(Row("LOCAL.REF.TABLE", text("APPLICATION", "35.1"))
                  .at(1, linked(text("XX<LOCAL.TABLE.NO", "35"), "LOCAL.TABLE", 2))
                  .at(2, text("XX>SUB.ASSOC.CODE", "3", "ANY"))
                  .step(HookPoint::Crossval, commit::localRefTableCrossval)
                  .step(HookPoint::AfterAuthWrite, commit::localRefTableAuthorised)
                  .done());

  // localFieldName reads SHORT.NAME as field 1.
  t.push_back(Row("LOCAL.TABLE", text("LOCAL.TABLE.ID", "35.1"))
                  .at(1, text("SHORT.NAME", "35"))
                  .at(2, text("XX.DESCRIPTION", "65", "ANY"))
                  .done());

  t.push_back(Row("BATCH", text("BATCH.ID", "35.1"))
                  .at(1, text("BATCH.STAGE", "10"))
                  .at(2, text("XX<JOB.NAME", "35"))
                  .at(3, text("XX>XX.DATA", "65", "ANY"))
                  .done());

  t.push_back(Row("BATCH.NEW.COMPANY", text("BATCH.NAME", "35.1"))
                  .at(1, text("BATCH.CLASS", "3"))
                  .done());

  t.push_back(Row("EB.ERROR", text("ERROR.KEY", "65.1"))
                  .at(1, text("XX.ERROR.MSG", "65", "ANY"))
                  .done());

  t.push_back(Row("EB.API", text("ROUTINE", "35.1"))
                  .at(1, text("DESCRIPTION", "65", "ANY"))
                  .done());

  // The gaps up to 64 are filled with reserved fields, so field 63 is RESERVED.63.
  t.push_back(Row("COMPANY", text("COMPANY.CODE", "11.1"))
                  .at(1, text("XX.COMPANY.NAME", "35.1", "ANY"))
                  .at(3, text("MNEMONIC", "3.3", "MNE"))
                  .at(9, text("LOCAL.CURRENCY", "3"))
                  .at(11, choice("CONSOLIDATION.MARK", "1", "Y_N"))
                  .at(64, text("FINANCIAL.COM", "11"))
                  .done());

  // The positions are the ones host/users.h reads: 2 the sign-on name, 4 the language, 5 the
  // companies, 6 and 7 the applications and functions, 8 the attributes (kUserAttributes). Moving
  // any of them changes what the rights checks see.
  t.push_back(Row("USER", text("USER.ID", "16.1"))
                  .at(1, text("USER.NAME", "35.1", "ANY"))
                  .at(2, text("SIGN.ON.NAME", "16.1"))
                  .at(3, text("DEPARTMENT.CODE", "4"))
                  .at(4, text("LANGUAGE", "2"))
                  .at(5, linked(text("XX.COMPANY.CODE", "11", "COM"), "COMPANY", 1))
                  .at(6, text("XX.APPLICATION", "35"))
                  .at(7, text("XX.FUNCTION", "35"))
                  .at(8, text("XX.ATTRIBUTE", "35"))
                  .grantsRights()
                  .done());

  // LOCAL.REF at 178 puts 174 reserved fields, 4 to 177, before it.
  t.push_back(Row("CUSTOMER", text("CUSTOMER.CODE", "10.1"))
                  .at(1, text("MNEMONIC", "10", "MNE"))
                  .at(2, text("XX.SHORT.NAME", "35", "ANY"))
                  .at(3, text("XX.NAME.1", "35", "ANY"))
                  .at(178, text("XX.LOCAL.REF", "35", "ANY"))
                  .done());

  t.push_back(Row("ACCOUNT", text("ACCOUNT.NUMBER", "16.1"))
                  .at(1, linked(text("CUSTOMER", "10"), "CUSTOMER", 2))
                  .at(2, text("CATEGORY", "5"))
                  .at(3, text("XX.ACCOUNT.TITLE.1", "35", "ANY"))
                  .at(8, text("CURRENCY", "3"))
                  .at(20, text("XX.LOCAL.REF", "35", "ANY"))
                  .done());

  // IN.DIR (18) and REPLY.DIR (19) are checked both as fields are input and again at commit.
  t.push_back(Row("OFS.SOURCE", text("SOURCE.ID", "35.1"))
                  .at(1, text("DESCRIPTION", "65", "ANY"))
                  .at(2, text("SOURCE.TYPE", "10"))
                  .at(18, text("IN.DIR", "65", "ANY"))
                  .at(19, text("REPLY.DIR", "65", "ANY"))
                  .at(20, linked(text("XX.ACTS.FOR.USER", "16"), "USER", 1))
                  .at(25, text("XX.LOCAL.REF", "65", "ANY"))
                  .step(HookPoint::CheckFields, commit::ofsSourceFieldCheck)
                  .step(HookPoint::Crossval, commit::ofsSourceCrossval)
                  .done());

  // verify() allows the verify function. Once a verify writes the record, the authorised step
  // starts its routine as a background process.
  t.push_back(Row("EB.PHANTOM", text("PHANTOM.ID", "35.1"))
                  .at(1, text("DESCRIPTION", "65", "ANY"))
                  .at(2, choice("STATUS", "6", "ACTIVE_CLOSED"))
                  .at(3, text("RUN.MODE", "20"))
                  .at(4, text("STOP.REQUEST", "10"))
                  .at(5, text("SLEEP.SECONDS", "5"))
                  .at(6, text("ROUTINE", "35"))
                  .at(7, text("OFS.SOURCE", "35"))
                  .at(20, text("STATUS.TEXT", "65", "ANY"))
                  .verify()
                  .step(HookPoint::Crossval, commit::phantomCrossval)
                  .step(HookPoint::AfterAuthWrite, commit::phantomAuthorised)
                  .done());

  // Auto-function definitions: one line per application (fields 2-19), the
  // statistics of the last online run on each line (6, 16-19, written by the
  // run), and who and where the requests of a run go (20-22). The hooks are
  // the toolkit's EB.OAF.* routines; fields marked "C" are checked again at
  // commit.
  t.push_back(Row("EB.OFS.AUTO.FUNCTION", text("AUTO.FUNCTION.ID", "35.1"))
                  .at(1, text("DESCRIPTION", "65", "ANY"))
                  .at(2, text("XX<APPL.VERSION", "65..C"))
                  .at(3, text("XX-FILE.SUFFIX", "10..C"))
                  .at(4, text("XX-XX.SEL.CRITERIA", "65", "ANY"))
                  .at(5, text("XX-XX.SEL.COMPANY", "11..C"))
                  .at(6, display(text("XX-XX.LAST.SEL.CMD", "65", "ANY")))
                  .at(7, text("XX-OFS.ACTION", "10"))
                  .at(8, text("XX-OFS.FUNCTION", "1"))
                  .at(9, text("XX-XX.OFS.FIELDS", "35..C"))
                  .at(10, text("XX-XX.SPARE.10", "35..C", "ANY"))
                  .at(11, text("XX-XX.SPARE.11", "35..C", "ANY"))
                  .at(12, text("XX-XX.SPARE.12", "35..C", "ANY"))
                  .at(13, text("XX-XX.SPARE.13", "35..C", "ANY"))
                  .at(14, text("XX-XX.OFS.FIELD.VALUES", "65..C", "ANY"))
                  .at(15, display(text("XX-RESERVED.15", "35")))
                  .at(16, display(text("XX-LAST.RUN", "35", "ANY")))
                  .at(17, display(text("XX-NO.OF.SEL.RECS", "10")))
                  .at(18, display(text("XX-OFS.OK.COUNT", "10")))
                  .at(19, display(text("XX>OFS.ERR.COUNT", "10")))
                  .at(20, linked(text("OFS.USER", "16..C"), "USER", 1))
                  .at(21, choice("RUN.NOW", "3..C", "YES_NO"))
                  .at(22, text("OFS.SOURCE.ID", "35..C"))
                  .at(29, text("UPGRADE.BUILD.OFF", "3"))
                  .hookRoutines("EB.OAF", {HookPoint::Initialise, HookPoint::CheckRecord, HookPoint::CheckFields,
                                           HookPoint::Crossval, HookPoint::Override, HookPoint::AfterAuthWrite})
                  .done());

  // The record names are checked at commit so that no file and id pair is listed twice. lastField
  // pads the row to 27 fields.
  t.push_back(Row("DL.DEFINE", text("DL.DEFINE.ID", "35.1"))
                  .at(1, text("XX.DESCRIPTION", "65", "ANY"))
                  .at(2, text("SHORT.NAME", "35"))
                  .at(5, choice("MODE", "1", "S_R"))
                  .at(9, text("XX<FILE.NAME", "35"))
                  .at(10, text("XX>XX.RECORD.NAME", "65", "ANY"))
                  .lastField(27)
                  .step(HookPoint::Crossval, commit::dlDefineCrossval)
                  .done());

  // Files the host and the toolkit read by field number, with no input of
  // their own here: their mains show a record and write nothing. Fields the
  // seeds and the system name are named; the rest are reserved.
  const struct {
    const char* name;
    // The number of fields the row is padded to; all of them are reserved.
    long lastField;
  } shown[] = {{"COMPANY.CHECK", 2},     {"USER.SIGN.ON.NAME", 1}, {"SPF", 52},           {"DATES", 4},
               {"DL.PARAMETER", 1},      {"FUNDS.TRANSFER", 1},    {"SECURITY.MASTER", 101},
               {"DM.BUILD.CUSTOMER", 1}, {"DM.BUILD.ACCOUNT", 1},  {"FT.TAPES", 1},       {"FT.TAPE.PARAMS", 1},
               {"ENQUIRY.REPORT", 1},    {"REPORT.CONTROL", 1}};
  // Each of these gets the id KEY and only reserved fields. For example, SPF has RESERVED.1 to 52
  // and USER.SIGN.ON.NAME has RESERVED.1 alone.
  for (const auto& a : shown) t.push_back(Row(a.name, text("KEY", "35.1")).lastField(a.lastField).displayOnly().done());
  // Enquiries (host/enquiry.h): what the enquiry runner reads, from the
  // seeds, or released by a package and authorised from "$NAU".
  t.push_back(Row("ENQUIRY", text("ENQUIRY.NAME", "35.1"))
                  .at(1, text("DESCRIPTION", "65", "ANY"))
                  .at(2, text("FILE.NAME", "35"))
                  .at(3, text("XX<FIX.FIELD", "35"))
                  .at(4, text("XX-FIX.OPERAND", "2"))
                  .at(5, text("XX>FIX.VALUE", "35", "ANY"))
                  .at(6, text("XX<FIELD.NAME", "35"))
                  .at(7, text("XX>FIELD.HEADING", "35", "ANY"))
                  .displayOnly()
                  .authorisesRestored()
                  .done());
  // Display only, like the ENQUIRY row above, but without authorisesRestored.
  t.push_back(Row("EB.TABLE.DEFINITION", text("TABLE.NAME", "35.1"))
                  .at(1, text("XX.DESCRIPTION", "35"))
                  .at(2, text("TABLE.PREFIX", "35"))
                  .at(26, text("CLASSIFICATION", "35"))
                  .at(37, text("XX.LOCAL.REF", "35"))
                  .displayOnly()
                  .done());

  // The example application: a field of each kind, hooks for tests.
  t.push_back(Row("HOST.TEST", text("TEST.ID", "20.1"))
                  .at(1, text("NAME", "35.1"))
                  .at(2, choice("CATEGORY", "1", "A_B_C"))
                  .at(3, text("XX.ITEM", "10"))
                  .at(4, text("XX<LINE.KEY", "10"))
                  .at(5, text("XX>XX.LINE.VALUE", "10"))
                  .at(6, linked(text("COMPANY", "11", "COM"), "COMPANY", 1))
                  .at(7, text("START.DATE", "8", "D"))
                  .at(8, display(text("REMARK", "35")))
                  .at(9, display(text("XX.OVERRIDE", "65", "ANY")))
                  .optionalHookRoutines("HOST.TEST")
                  .done());
  return t;
}

// The table is built once, on the first call; C++ makes that initialisation thread-safe. It lives
// until the program ends, so pointers that hostApplication returns stay valid.
const std::vector<ApplicationDefinition>& table() {
  static const std::vector<ApplicationDefinition> t = buildTable();
  return t;
}

}  // namespace

// A linear search in table order with an exact, case-sensitive match. An unknown name gives
// nullptr, and a leading "@" is not stripped here.
const ApplicationDefinition* hostApplication(std::string_view name) {
  for (const ApplicationDefinition& a : table())
    if (a.name == name) return &a;
  return nullptr;
}

std::vector<std::string> hostApplicationNames() {
  std::vector<std::string> names;
  // The names come back in the order buildTable pushes them.
  for (const ApplicationDefinition& a : table()) names.push_back(a.name);
  return names;
}

}  // namespace host
