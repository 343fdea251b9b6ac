// BCON.FIELD.DEFINITIONS: the BUILD.CONTROL layout. Every position follows
// from the order of the calls below, and every engine addresses the record
// by these positions (package.h names them), so a field is never inserted
// or moved here.
#include "buildcontrol/package/package.h"
#include "host/commons.h"
#include "mv/calls.h"
#include "shared/template_main.h"

namespace nuv::package {
namespace {

using tpl::FieldSpec;

const char kFileTypes[] = "UD\xFD\xFD\xFD" "DATA";  // T<2> value 1 "UD", value 4 "DATA"

// Fields named by a fixed prefix and their own number.
void numbered(tpl::LayoutBuilder& b, const char* prefix, const char* length) {
  // The name is the prefix followed by b.z() plus one, taken before the field is added. Every
  // field made this way is defined no-input.
  const long z = b.z() + 1;
  const std::string name = std::string(prefix) + std::to_string(z);
  b.field({.name = name.c_str(), .length = length, .type = "A", .noInput = true});
}

void DEFINE_FIELDS(host::Commons& H) {
  tpl::LayoutBuilder b(H);
  // A 1 in the middle part of a length string marks a field that must be filled. The field-state
  // step shows this by switching SAVE.PATH between 50..C and 50.1.C. Here the id, description,
  // mnemonic and action are mandatory.
  b.id({.name = "PACKAGE.NAME", .length = "30.1.C", .type = "A"});
  b.field({.name = "XX.XX.LL.DESC", .length = "35.1.C", .type = "A"});
  b.field({.name = "MNEMONIC", .length = "30.1.C", .type = "A"});
  // Options are split at underscores. The field-state step has branches only for SAVE, RELEASE,
  // DL.AUTH, DL.RESTORE and PGM.RELEASE. After HOLD, CLOSE or OPEN, the save, release, DL and
  // program groups all stay enabled, as it first set them.
  b.field({.name = "ACTION", .length = "15.1.C", .type = "",
           .options = "SAVE_RELEASE_DL.RESTORE_DL.AUTH_PGM.RELEASE_HOLD_CLOSE_OPEN"});
  // b.field returns the new field's position. That position is kept to index CHECKFILE, whose
  // third value is then replaced by L.
  const long product = b.field({.name = "BCON.PRODUCT", .length = "16..C", .type = "A",
                                .checkApp = "BUILD.CONTROL.PRODUCT", .checkField = 2});
  H.CHECKFILE(static_cast<std::size_t>(product)).replace(3, mv::Var("L"));
  // Both paths are defined optional. The field-state step rewrites their lengths so that SAVE
  // makes the save path mandatory and RELEASE the release path, and packagePathRefusal ties each
  // path to a package area.
  b.field({.name = "SAVE.PATH", .length = "50..C", .type = "WQ.FILEPATH"});
  b.field({.name = "RELEASE.PATH", .length = "50..C", .type = "WQ.FILEPATH"});
  // PROGRAM.BP takes its options from kFileTypes rather than from an underscore list.
  b.field({.name = "XX<PROGRAM.BP", .length = "35..C", .type = "WQ.FILEPATH", .options = kFileTypes});
  b.field({.name = "XX-XX.SELECT.CMD", .length = "50..C", .type = "ANY"});
  numbered(b, "XX-MV.RESERVED.", "30..C");
  b.field({.name = "XX>RELEASE.BP", .length = "35..C", .type = "A"});
  b.field({.name = "XX.VRKDEV.LIB", .length = "35..C", .type = "ANY"});
  b.field({.name = "XX.VRKDEV.BIN", .length = "35..C", .type = "ANY"});
  b.field({.name = "OBJ.NAME", .length = "35..C", .type = "A"});
  b.field({.name = "XX.DEPENDENCY", .length = "35..C", .type = "A"});
  b.field({.name = "XX<OUR.REFERENCE", .length = "35..C", .type = "ANY"});
  b.field({.name = "XX-THEIR.REFERENCE", .length = "35..C", .type = "ANY"});
  b.field({.name = "XX>ISSUE.DESC", .length = " 65..C", .type = "ANY"});
  // OFS.SOURCE.ID is checked against OFS.SOURCE and defined optional. RELEASE and DL.AUTH make it
  // mandatory; SAVE and PGM.RELEASE set it back to optional.
  b.field({.name = "OFS.SOURCE.ID", .length = "20..C", .type = "A", .checkApp = "OFS.SOURCE", .checkField = 1});
  b.field({.name = "XX<DL.DEFINE", .length = "30..C", .type = "A"});
  b.field({.name = "XX-FROM.COMPANY", .length = "11..C", .type = "COM", .checkApp = "COMPANY", .checkField = 3});
  b.field({.name = "XX>TO.COMPANY", .length = "11..C", .type = "A"});
  b.field({.name = "XX<LOC.REF.TABLE", .length = "30..C", .type = "PG", .options = "HULTW",
           .checkApp = "PGM.FILE", .checkField = 2});
  b.field({.name = "XX-XX<LOCAL.TABLE", .length = "4..C", .type = "A"});
  // The options are the four prefixes XX., XX<, XX- and XX>, split at underscores.
  b.field({.name = "XX>XX>TABLE.ASSOC", .length = "3..C", .type = "", .options = "XX._XX<_XX-_XX>"});
  b.field({.name = "XX<SS.APPL.NAME", .length = "32..C", .type = "A"});
  b.field({.name = "XX-USR.FIELD.NAME", .length = "18..C", .type = "A"});
  // These user fields are defined no-input. A field among them that belongs to a group the
  // field-state step enables still becomes enterable after any ACTION.
  b.field({.name = "XX-USR.TYPE", .length = "1..C", .type = "", .options = "C_D_I_R_J_S_P", .noInput = true});
  b.field({.name = "XX-XX.USR.FIELD.NO", .length = "50..C", .type = "ANY", .noInput = true});
  b.field({.name = "XX-XX.USR.VAL.PROG", .length = "50..C", .type = "ANY", .noInput = true});
  b.field({.name = "XX-USR.CONVERSION", .length = "50..C", .type = "A", .noInput = true});
  b.field({.name = "XX-USR.DISPLAY.FMT", .length = "50..C", .type = "A", .noInput = true});
  b.field({.name = "XX-USR.ALT.INDEX", .length = "1..C", .type = "", .options = "N_Y", .noInput = true});
  b.field({.name = "XX-USR.IDX.FILE", .length = "7..C", .type = "", .options = "HISTORY_LIVE", .noInput = true});
  b.field({.name = "XX-USR.INDEX.NULLS", .length = "1..C", .type = "", .options = "Y_N", .noInput = true});
  b.field({.name = "XX-USR.SINGLE.MULT", .length = "1..C", .type = "", .options = "S_M", .noInput = true});
  b.field({.name = "XX-USR.LANG.FIELD", .length = "1..C", .type = "", .options = "N_Y_S", .noInput = true});
  b.field({.name = "XX-USR.CNV.TYPE", .length = "35..C", .type = "ANY", .noInput = true});
  b.field({.name = "XX-USR.REL.FILE", .length = "24..C", .type = "", .options = "N_Y_S", .noInput = true});
  // The count passed here is part of the layout: every field below takes its position from all the
  // calls before it.
  b.ADD_RESERVED_FIELDS(3, "XX-SS.RESVD");
  numbered(b, "XX>SS.RESVD.", "35..C");
  b.field({.name = "XX.BUILD.NEW.DICT", .length = "35..C", .type = "ANY"});
  b.field({.name = "XX<WS.FILE.NAME", .length = "35..C", .type = "A"});
  b.field({.name = "XX>WS.RECORD.NAME", .length = "35..C", .type = "ANY"});
  b.field({.name = "GEN.INSTALL.DOC", .length = "3", .type = "", .options = "YES_NO"});
  b.ADD_RESERVED_FIELDS(2, "RESERVED");
  b.field({.name = "XX<UPD.TABLE.NAME", .length = "18..C", .type = "A"});
  b.field({.name = "XX-UPD.COMPANY", .length = "16..C", .type = "", .options = "INSTALL.COMPANY_ALL"});
  b.field({.name = "XX-XX<UPD.RECORD", .length = "35..C", .type = "ANY"});
  b.field({.name = "XX-XX-UPD.FIELD", .length = "35..C", .type = "ANY"});
  b.ADD_RESERVED_FIELDS(3, "XX-XX.SV.RESVD");
  b.field({.name = "XX-XX>UPD.VALUE", .length = "35..C", .type = "ANY"});
  b.ADD_RESERVED_FIELDS(2, "XX-MV.RESVD");
  numbered(b, "XX>MV.RESVD.", "35..C");
  b.ADD_RESERVED_FIELDS(9, "RESERVED");
  b.field({.name = "XX<FILE.VOC.ID", .length = "35..C", .type = "A"});
  b.field({.name = "XX>FILES.TO.CREATE", .length = "65..C", .type = "ANY"});
  b.field({.name = "XX.SHELL.CMD", .length = "35..C", .type = "A"});
  b.field({.name = "XX.RELEASE.ORDER", .length = "35..C", .type = "A", .checkApp = "PGM.FILE", .checkField = 2});
  b.field({.name = "AUTH.SPL.INSTR", .length = "25..C", .type = "", .options = "OVERWRITE_RETAIN_LATEST"});
  b.field({.name = "CREATE.LIB", .length = "1.1.C", .type = "", .options = "Y_N"});
  b.field({.name = "CREATE.BIN", .length = "1.1.C", .type = "", .options = "Y_N"});
  b.field({.name = "CREATE.REL.BP", .length = "1.1.C", .type = "", .options = "Y_N"});
  // packagePathRefusal checks DL.SAVE.PATH for SAVE, and DL.RESTORE.PATH for RELEASE, DL.RESTORE
  // and PGM.RELEASE.
  b.field({.name = "DL.SAVE.PATH", .length = "35..C", .type = "WQ.FILEPATH"});
  b.field({.name = "DL.RESTORE.PATH", .length = "35..C", .type = "WQ.FILEPATH"});
  b.field({.name = "PROGRAM.OS", .length = "4..C", .type = "", .options = "UNIX_NT", .noInput = true});
  b.field({.name = "CLR.PROCESS.LOG", .length = "1.1.C", .type = "", .options = "Y_N"});
  // The activity, process, version and user fields are all defined no-input. SAVED.DATE and
  // RELEASE.DATE are not.
  b.field({.name = "XX<ACTIVITY", .length = "35..C", .type = "ANY", .noInput = true});
  b.field({.name = "XX>XX.PROCESS.INFO", .length = "35..C", .type = "ANY", .noInput = true});
  b.field({.name = "XX.PROCESS.ERR", .length = "35..C", .type = "ANY", .noInput = true});
  b.field({.name = "XX<SAVED.DATE", .length = "35..C", .type = ""});
  b.field({.name = "XX-SAVED.VERSION", .length = "35..C", .type = "A", .noInput = true});
  b.field({.name = "XX>SAVED.USER", .length = "16..C", .type = "AA", .noInput = true});
  b.field({.name = "XX<RELEASE.DATE", .length = "35..C", .type = ""});
  b.field({.name = "XX-RELEASE.VERSION", .length = "35..C", .type = "A", .noInput = true});
  b.field({.name = "XX>RELEASE.USER", .length = "16..C", .type = "AA", .noInput = true});
  b.field({.name = "XX.REL.STAGE", .length = "35..C", .type = "ANY", .noInput = true});
  b.field({.name = "VIEW.REPORT", .length = "1..C", .type = "", .options = "Y"});
  b.field({.name = "REMOVE.SOURCE", .length = "1..C", .type = "", .options = "Y_N"});
  b.field({.name = "XX.XX.PRE.INSTALL", .length = "65..C", .type = "ANY"});
  b.field({.name = "XX.XX.POST.INSTALL", .length = "65..C", .type = "ANY"});
  b.field({.name = "DOC.ID.NEW", .length = "30..C", .type = "ANY"});
  b.field({.name = "XX.ADDNL.SYS.REQ", .length = "65..C", .type = "ANY"});
  // LOADED.DIGEST below is 64 characters long, the length of a sha-256 written in hex digits.
  b.ADD_RESERVED_FIELDS(4, "RESERVED");
  // The sha-256 of the digest item of the folder the package was loaded
  // from: a release verified again goes on only with that very save.
  b.field({.name = "LOADED.DIGEST", .length = "64..C", .type = "ANY", .noInput = true});
  // These two option fields are the only ones defined here with hotField set.
  b.field({.name = "BCON.FUNCTIONALITY", .length = "3..C", .type = "", .options = "NEW_OLD", .hotField = true});
  b.field({.name = "DEL.OTHER.COMP.RECS", .length = "3..C", .type = "", .options = "YES_NO", .hotField = true});
  b.field({.name = "XX.LOCAL.REF", .length = "35..C", .type = "A"});
  // This call comes after every field. A new field can only go just before it, since one placed
  // earlier would move every later position.
  b.finish();
}

}  // namespace
}  // namespace nuv::package

// host::prologue() supplies the Commons that DEFINE_FIELDS fills through the layout builder.
MV_ROUTINE("BCON.FIELD.DEFINITIONS", VRK_BCON_2EFIELD_2EDEFINITIONS, 0) {
  nuv::package::DEFINE_FIELDS(host::prologue());
}
