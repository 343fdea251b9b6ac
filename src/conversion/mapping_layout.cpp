// NUV.CONDUIT.LINEAR.FIELD.DEFINITIONS: the layout of a mapping record.
// Fields 28-47 are one group, a value per mapping line; within it 32 and 33
// are the line's conversion chain, a sub-value per step.
#include "host/commons.h"
#include "mv/calls.h"
#include "shared/template_main.h"

namespace nuv::conversion {
namespace {

// The order of the calls below fixes each field's number, reserved blocks included. Counting from
// XX.XX.LL.DESC as 1, FIELD.ID comes out at 28, CONV.FUNC and CONV.PARAM at 32 and 33, and
// FIELD.API at 47. Inserting or removing a field shifts every later number, including the
// positions the ncl constants name.
void DEFINE_FIELDS(host::Commons& H) {
  tpl::LayoutBuilder b(H);
  b.id({.name = "KEY", .length = "35.1.C", .type = "A"});
  b.field({.name = "XX.XX.LL.DESC", .length = "35.1.C", .type = "A"});
  // The options string lists the allowed choices separated by underscores. The translation entry
  // acts on DYN.TO.OFS, OFS.TO.DYN and CUSTOM; any other choice leaves the output as passed.
  b.field({.name = "TRANSLATION", .length = "15.1.C", .type = "",
           .options = "DYN.TO.XML_XML.TO.DYN_DYN.TO.OFS_OFS.TO.DYN_CUSTOM"});
  b.field({.name = "XML.SCHEMA", .length = "35..C", .type = "A"});
  b.ADD_RESERVED_FIELDS(5, "RESERVED");
  b.field({.name = "OFS.DICTIONARY", .length = "35..C", .type = "A",
           .checkApp = "STANDARD.SELECTION", .checkField = 38});
  b.field({.name = "OFS.VERSION", .length = "50..C", .type = "A", .checkApp = "VERSION", .checkField = 67});
  b.field({.name = "OFS.FUNCTION", .length = "1..C", .type = "", .options = "I_A_D_R"});
  // field() returns the new field's number, and the two CHECKFILE edits below use that number as
  // their index.
  const long signOn = b.field({.name = "OFS.SIGN.ON", .length = "35..C", .type = "A"});
  // Replaces the whole CHECKFILE entry of OFS.SIGN.ON rather than giving the field a checkApp.
  H.CHECKFILE(static_cast<std::size_t>(signOn)) = mv::Var("USER.SIGN.ON.NAME");
  b.ADD_RESERVED_FIELDS(5, "RESERVED");
  b.field({.name = "IN.TYPE", .length = "15..C", .type = "", .options = "ZORA_FLAT"});
  b.field({.name = "IN.DICTIONARY", .length = "35..C", .type = "A",
           .checkApp = "STANDARD.SELECTION", .checkField = 38});
  b.field({.name = "IN.DELIM", .length = "35..C", .type = "ANY"});
  b.field({.name = "OUT.TYPE", .length = "15..C", .type = "", .options = "ZORA_FLAT"});
  b.field({.name = "OUT.DICTIONARY", .length = "35..C", .type = "A",
           .checkApp = "STANDARD.SELECTION", .checkField = 38});
  b.field({.name = "OUT.DELIM", .length = "35..C", .type = "ANY"});
  const long related = b.field({.name = "XX.REL.MAPPING", .length = "35..C", .type = "A",
                                .checkApp = "NUV.CONDUIT.LINEAR", .checkField = 1});
  // Changes only field 3 of XX.REL.MAPPING's CHECKFILE entry to "L" and keeps its other fields.
  H.CHECKFILE(static_cast<std::size_t>(related)).replace(3, mv::Var("L"));
  b.field({.name = "DEFAULT.FORMAT", .length = "3..C", .type = "", .options = "YES_NO"});
  b.ADD_RESERVED_FIELDS(2, "RESERVED");
  // The markers in the names bracket the groups: "XX<" here opens the per-line group and "XX>" on
  // FIELD.API closes it. "XX-XX<" and "XX-XX>" bracket CONV.FUNC and CONV.PARAM as a sub-value
  // pair inside each line.
  b.field({.name = "XX<FIELD.ID", .length = "20..C", .type = "A"});
  b.field({.name = "XX-FIELD.TYPE", .length = "20..C", .type = "", .options = "CALCULATE_REPORT"});
  b.field({.name = "XX-IN.POSITION", .length = "35..C", .type = "A"});
  b.field({.name = "XX-OUT.POSITION", .length = "35..C", .type = "A"});
  b.field({.name = "XX-XX<CONV.FUNC", .length = "35..C", .type = "A",
           .checkApp = "NUV.CONVERSION.LIBRARY", .checkField = 3});
  b.field({.name = "XX-XX>CONV.PARAM", .length = "35..C", .type = "ANY"});
  b.field({.name = "XX-FORMAT", .length = "35..C", .type = "ANY"});
  b.field({.name = "XX-PROCESS.NULL", .length = "3..C", .type = "", .options = "YES_NO"});
  b.field({.name = "XX-FIELD.VALUE", .length = "5..C", .type = "A", .noInput = true});
  b.ADD_RESERVED_FIELDS(10, "XX-MV.RESERVED");
  b.field({.name = "XX>FIELD.API", .length = "35..C", .type = "NUV.API"});
  b.field({.name = "XX.OUTPUT.PREFIX", .length = "35..C", .type = "A"});
  b.field({.name = "XX.OUTPUT.SUFFIX", .length = "35..C", .type = "A"});
  b.ADD_RESERVED_FIELDS(9, "RESERVED");
  // DEBUG is the only choice, and it turns on the translation's trace output.
  b.field({.name = "MODE", .length = "6..C", .type = "", .options = "DEBUG"});
  b.field({.name = "XX.LOCAL.REF", .length = "35..C", .type = "A"});
  b.field({.name = "XX.OVERRIDE", .length = "35..C", .type = "A", .noInput = true});
  // Called last, after every field has been added.
  b.finish();
}

}  // namespace
}  // namespace nuv::conversion

// Takes no arguments and builds the layout on the commons returned by prologue().
MV_ROUTINE("NUV.CONDUIT.LINEAR.FIELD.DEFINITIONS", VRK_NUV_2ECONDUIT_2ELINEAR_2EFIELD_2EDEFINITIONS, 0) {
  nuv::conversion::DEFINE_FIELDS(host::prologue());
}
