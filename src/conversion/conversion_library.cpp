// NUV.CONVERSION.LIBRARY: one record per conversion function, keyed by its
// name. The standard functions (the table of conversion_functions.cpp) are
// documented there; a "U-" function names in FUNCTION.API the routine the
// conversion engine calls.
// Its main adds an id rule and a record rule to the full-input template;
// IN2NUV.API is the input check of the field type NUV.API.
#include "conversion/conversion.h"
#include "host/commons.h"
#include "mv/calls.h"
#include "shared/template_main.h"

namespace nuv::conversion {
namespace {

bool customName(const mv::Var& id) { return id.substr(1, 2).str() == "U-"; }

void DEFINE_FIELDS(host::Commons& H) {
  tpl::LayoutBuilder b(H);
  b.id({.name = "CONV.FUNCTION", .length = "20.1.C", .type = "A"});
  b.field({.name = "XX.XX.LL.DESC", .length = "35.1.C", .type = "A"});
  b.field({.name = "XX.LL.SHORT.DESC", .length = "30.1.C", .type = "A"});
  b.field({.name = "SYNTAX.INFO", .length = "35.1.C", .type = "A"});
  b.field({.name = "FUNCTION.API", .length = "35..C", .type = "NUV.API"});
  b.ADD_RESERVED_FIELDS(10, "RESERVED");
  b.field({.name = "XX.LOCAL.REF", .length = "35..C", .type = "A"});
  b.field({.name = "XX.OVERRIDE", .length = "35..C", .type = "A", .noInput = true});
  b.finish();
}

class LibraryMain : public tpl::FullInputMain {
 public:
  using FullInputMain::FullInputMain;

 protected:
  // The id is a standard function's name or begins with "U-".
  void MEMBER_ID_CHECK() override {
    H.E = mv::Var("");
    if (!isStandardFunction(H.ID_NEW.str()) && !customName(H.ID_NEW))
      H.E = mv::Var("EB-NUV.PREFIX.U-.FOR.CUSTOM.CONV");
  }
  // FUNCTION.API opens for custom functions only; reset for every record.
  void CHECK_RECORD() override {
    mv::Var& type = H.T(kFunctionApi);
    type.replace(3, mv::Var(""));
    if (!customName(H.ID_NEW)) type.replace(3, mv::Var("NOINPUT"));
  }
};

}  // namespace
}  // namespace nuv::conversion

MV_ROUTINE("NUV.CONVERSION.LIBRARY", VRK_NUV_2ECONVERSION_2ELIBRARY, 0) {
  host::Commons& H = host::prologue();
  static nuv::tpl::Member member{
      .fieldDefinitions = nuv::tpl::Hook("NUV.CONV.LIB.FIELD.DEFINITIONS"),
  };
  nuv::conversion::LibraryMain(H, member).run();
}

MV_ROUTINE("NUV.CONV.LIB.FIELD.DEFINITIONS", VRK_NUV_2ECONV_2ELIB_2EFIELD_2EDEFINITIONS, 0) {
  nuv::conversion::DEFINE_FIELDS(host::prologue());
}

// IN2NUV.API(N1, T1): the name in COMI must fit N1's lengths and name a
// routine that exists, exactly as typed. Refusals in ETEXT.
MV_ROUTINE("IN2NUV.API", VRK_IN2NUV_2EAPI, 2) {
  host::Commons& H = host::prologue();
  const mv::Var& N1 = *args[0];
  const mv::Var minimum = N1.field(".", 2), maximum = N1.field(".", 1);
  const mv::Var length(static_cast<long>(H.COMI.len()));
  if (!H.COMI.empty()) {
    if (length < minimum) {
      H.ETEXT = mv::Var("EB-TOO.FEW.CHARACTERS");
      return;
    }
    if (!maximum.empty() && length > maximum) {
      H.ETEXT = mv::Var("EB-TOO.MANY.CHARACTERS");
      return;
    }
  } else {
    if (minimum.truth()) H.ETEXT = mv::Var("EB-INPUT.MISSING");
    return;
  }
  static mv::CallCell check;
  mv::Var name = H.COMI, exists(""), info("");
  mv::call(check, "CHECK.ROUTINE.EXIST", {&name, &exists, &info});
  if (!exists.truth()) H.ETEXT = nuv::conversion::errorValue("EB-WQ.INVALID.PROGRAM", H.COMI);
}
