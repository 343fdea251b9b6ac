// The standard conversion functions of NUV.DO.CONVERSION, each in both
// modes. Parameters are ","-separated parts (CALC's are blank-separated);
// only CONV's two parts and FOLD's fold character take delimiter words.
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion.h"
#include "conversion/conversion_engine.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "mv/fmt.h"
#include "shared/host_calls.h"

namespace nuv::conversion {

bool routineCallable(const mv::Var& name) {
  return !name.empty() && mv::routineExists(name.str());
}

namespace {

mv::Var upToTextMark(const mv::Var& v) {
  const std::size_t at = v.str().find(mv::kTextMark);
  return at == std::string::npos ? v : mv::Var(v.str().substr(0, at));
}

mv::Var dropAt(const mv::Var& name) { return name.substr(1, 1).str() == "@" ? name.substr(2) : name; }

// ---- routines named by the parameter ------------------------------------------

// The input routine a type definition names ("&" a field mark, "]" a value
// mark) is called with N1 "35" and the definition less "IN2". Only input
// routines are called: a name without "IN2" in front, or one that does not
// exist, refuses the conversion and nothing is called.
void IN2(Conversion& c) {
  if (c.validating) return;
  mv::Var definition = c.part(1).convert("&]", std::string{mv::kFieldMark, mv::kValueMark});
  const mv::Var routine = definition.extract(1);
  if (routine.substr(1, 3).str() != "IN2" || !routineCallable(routine)) {
    c.H.E = mv::Var("EB-INVALID.SUBROUTINE.NAME");
    return;
  }
  mv::Var N1("35"), T1 = definition;
  T1.replace(1, routine.substr(4));
  // A conversion only checks: the action a path check takes (emptying or
  // removing a folder) is for the engines that call it directly, never for
  // whatever path a line of input holds.
  if (!T1.extract(3).empty()) T1.replace(3, mv::Var(""));
  mv::call(routine.str(), {&N1, &T1});
}

void API(Conversion& c) {
  if (c.validating) {
    static mv::CallCell check;
    mv::Var name = dropAt(c.CONV_PARAM), exists(0), info("");
    mv::call(check, "CHECK.ROUTINE.EXIST", {&name, &exists, &info});
    if (!exists.truth()) c.H.E = mv::Var("EB-INVALID.SUBROUTINE.NAME");
    return;
  }
  // The caller's parameter loses its "@" too.
  c.CONV_PARAM = dropAt(c.CONV_PARAM);
  if (!routineCallable(c.CONV_PARAM)) {
    c.H.E = mv::Var("EB-INVALID.SUBROUTINE.NAME");
    return;
  }
  mv::call(c.CONV_PARAM.str(), {});
}

// ---- text ---------------------------------------------------------------------

void CONV(Conversion& c) {
  const mv::Var from = c.part(1), to = c.part(2);
  if (c.validating) {
    c.INPUT_OK = !from.empty() && !to.empty();
    return;
  }
  const mv::Var f = delimiterWord(from);
  if (f.empty()) return;
  c.H.COMI = c.H.COMI.change(f.str(), delimiterWord(to).str());
}

void FMT(Conversion& c) {
  if (c.validating) {
    c.H.COMI = mv::fmt(c.H.COMI, c.CONV_PARAM);
    if (mv::formatStatus() != 0) c.H.E = mv::Var("EB-NUV.INVALID.FORMAT.SPEC");
    return;
  }
  c.H.COMI = upToTextMark(mv::fmt(c.H.COMI, c.CONV_PARAM));
}

// The mask's width: before its first single quote, else before its first
// double quote, else the mask less a final R or L.
mv::Var maskWidth(const mv::Var& mask) {
  const std::string& m = mask.str();
  if (const auto q = m.find('\''); q != std::string::npos) return mv::Var(m.substr(0, q));
  if (const auto q = m.find('"'); q != std::string::npos) return mv::Var(m.substr(0, q));
  if (!m.empty() && (m.back() == 'R' || m.back() == 'L')) return mv::Var(m.substr(0, m.size() - 1));
  return mv::Var("");
}

// A negative value keeps its sign in front of the padding: the value less
// its sign goes through the mask narrowed by one, and "-" fills the column.
// A mask without a numeric width formats the value as it stands, sign
// included, so a negative amount never comes out positive.
void NFMT(Conversion& c) {
  if (c.validating) return;
  mv::Var& COMI = c.H.COMI;
  if (COMI.substr(1, 1).str() != "-") {
    COMI = upToTextMark(mv::fmt(COMI, c.CONV_PARAM));
    return;
  }
  const mv::Var width = maskWidth(c.CONV_PARAM);
  const bool numericWidth = width.isNumeric() && width == mv::Var(width.toInt()) && width.toInt() >= 1;
  if (!numericWidth) {
    COMI = upToTextMark(mv::fmt(COMI, c.CONV_PARAM));
    return;
  }
  mv::Var mask = c.CONV_PARAM;
  mask.substrStore(1, static_cast<long>(width.len()), width - mv::Var(1));
  COMI = mv::cat(mv::Var("-"), upToTextMark(mv::fmt(COMI.substr(2), mask)));
}

// VALIDATE refuses a parameter that is not one number, fold character
// included: such a parameter works in processing but cannot be entered.
void FOLD(Conversion& c) {
  if (c.validating) {
    if (!c.CONV_PARAM.isNumeric()) c.H.E = mv::Var("EB-NUV.FOLD.LENGTH.NOT.NUMERIC");
    return;
  }
  const mv::Var length = c.part(1);
  if (!length.isNumeric() || length.toInt() < 1) return;
  const mv::Var folded = c.H.COMI.fold(static_cast<long>(length.toInt()));
  c.H.COMI = folded.change(std::string(1, mv::kFieldMark), delimiterWord(c.part(2)).str());
}

void FIELD(Conversion& c) {
  const mv::Var delim = c.part(1), pos = c.part(2), count = c.part(3);
  if (c.validating) {
    c.INPUT_OK = !delim.empty() && !pos.empty();
    return;
  }
  c.H.COMI = c.H.COMI.field(delim.str(), static_cast<long>(pos.toInt()), static_cast<long>(count.toInt()));
}

void EXTRACT(Conversion& c) {
  const mv::Var start = c.part(1), length = c.part(2);
  if (c.validating) {
    c.INPUT_OK = !start.empty() && !length.empty();
    return;
  }
  c.H.COMI = c.H.COMI.substr(static_cast<long>(start.toInt()), static_cast<long>(length.toInt()));
}

// ---- records --------------------------------------------------------------------

void LINK(Conversion& c, bool cached) {
  const mv::Var app = c.part(1), name = c.part(2);
  if (c.validating) {
    c.INPUT_OK = app.truth() && name.truth();
    mv::Var ss(""), err("");
    hostcall::cacheRead("F.STANDARD.SELECTION", app, ss, err);
    long pos = 0;
    if (err.truth())
      c.H.E = mv::Var("EB-NUV.INVALID.APPLICATION");
    else if (!ss.locate(name, pos, 1) && !ss.locate(name, pos, 15))
      c.H.E = mv::Var("EB-NUV.INVALID.FIELD");
    return;
  }
  if (c.H.COMI.empty()) return;
  mv::Var file = mv::cat(mv::Var("F."), app), id = c.H.COMI, rec(""), field = name, value("");
  if (cached) rec = hostcall::cacheRead(file, id);
  static mv::CallCell inquire;
  mv::call(inquire, "INQUIRE.DB", {&value, &file, &id, &rec, &field});
  c.H.COMI = value;
}

// ---- values of the session ------------------------------------------------------

// One list for both modes: every name that processing fills is accepted,
// "!LOCAL.CCY" and "!OPERATOR" being the local currency and the operator.
bool commonValue(Conversion& c, const std::string& name, mv::Var& value) {
  host::Commons& H = c.H;
  if (name == "!TODAY") value = H.TODAY;
  else if (name == "!LAST.WORKING.DAY") value = H.R_DATES(3);
  else if (name == "!NEXT.WORKING.DAY") value = H.R_DATES(4);
  else if (name == "!COMPANY") value = H.ID_COMPANY;
  else if (name == "!COMPANY.NAME") value = H.R_COMPANY(1);
  else if (name == "!SYSTEM.DATE") value = mv::oconv(mv::DATE(), mv::Var("DG"));
  else if (name == "!SYSTEM.TIME") value = mv::oconv(mv::TIME(), mv::Var("MT"));
  else if (name == "!SYSTEM.TIMES") value = mv::oconv(mv::TIME(), mv::Var("MTS"));
  else if (name == "!USER" || name == "!OPERATOR") value = H.OPERATOR;
  else if (name == "!TNO") value = H.TNO;
  else if (name == "!LCCY" || name == "!LOCAL.CCY") value = H.LCCY;
  else return false;
  return true;
}

void COMMON(Conversion& c) {
  mv::Var value;
  const bool known = commonValue(c, c.CONV_PARAM.str(), value);
  if (c.validating) {
    if (!known) c.H.E = mv::Var("EB-NUV.INVALID.COMMON.CONV");
    return;
  }
  if (known) c.H.COMI = value;
}

// CHECK.CALC: both operands among the line names of slot 25 (the first
// line of a name counts), then the operator.
bool CHECK_CALC(Conversion& c, long& first, long& second, mv::Var& op) {
  const mv::Var a = c.CONV_PARAM.field(" ", 1), b = c.CONV_PARAM.field(" ", 3);
  op = c.CONV_PARAM.field(" ", 2);
  const mv::Var& names = c.C.NUV_NUV_CONVERSION_FIELD_NAMES;
  if (!names.locate(a, first, 1)) {
    c.H.E = errorValue("& - INVALID FIELD.ID", a);
    return false;
  }
  if (!names.locate(b, second, 1)) {
    c.H.E = errorValue("& - INVALID FIELD.ID", b);
    return false;
  }
  const std::string& o = op.str();
  if (o != "+" && o != "-" && o != "/" && o != "*" && o != ":") {
    c.H.E = errorValue("& - INVALID OPERAND", op);
    return false;
  }
  return true;
}

// A division by zero is refused with the divisor's line name rather than
// yielding a number.
void CALC(Conversion& c) {
  long first = 0, second = 0;
  mv::Var op;
  if (!CHECK_CALC(c, first, second, op) || c.validating) return;
  const mv::Var& values = c.C.NUV_NUV_CONVERSION_FIELD_VALUES;
  const mv::Var x = values.extract(1, first), y = values.extract(1, second);
  switch (op.str()[0]) {
    case '+': c.H.COMI = x + y; break;
    case '-': c.H.COMI = x - y; break;
    case '*': c.H.COMI = x * y; break;
    case ':': c.H.COMI = mv::cat(x, y); break;
    default:
      if (!y.truth()) {
        c.H.E = errorValue("& - DIVISION BY ZERO", c.CONV_PARAM.field(" ", 3));
        return;
      }
      c.H.COMI = x / y;
  }
}

void LANG(Conversion& c) {
  if (c.validating) return;
  const long language = static_cast<long>(c.H.R_USER.extract(4).toInt());
  c.H.COMI = c.H.COMI.extract(1, language).convert(std::string(1, mv::kSubValueMark), "");
}

// The one table of the standard functions: NUV.DO.CONVERSION dispatches
// through it and the library's id rule takes its names from it, so a
// function added here is known to both.
constexpr StandardFunction kFunctions[] = {
    {"IN2", IN2},
    {"API", API},
    {"OCONV", [](Conversion& c) { if (!c.validating) c.H.COMI = mv::oconv(c.H.COMI, c.CONV_PARAM); }},
    {"ICONV", [](Conversion& c) { if (!c.validating) c.H.COMI = mv::iconv(c.H.COMI, c.CONV_PARAM); }},
    {"CONV", CONV},
    {"DQUOTE", [](Conversion& c) { c.H.COMI = c.H.COMI.quote(); }, false},
    {"SQUOTE", [](Conversion& c) { c.H.COMI = c.H.COMI.squote(); }, false},
    {"FMT", FMT},
    {"NFMT", NFMT},
    {"FOLD", FOLD},
    {"FIELD", FIELD},
    {"EXTRACT", EXTRACT},
    {"LINK", [](Conversion& c) { LINK(c, false); }},
    {"CLINK", [](Conversion& c) { LINK(c, true); }},
    {"COMMON", COMMON},
    {"STATIC", [](Conversion& c) { if (!c.validating) c.H.COMI = c.CONV_PARAM; }, false},
    {"CALC", CALC},
    {"LANG", LANG, false},
};

}  // namespace

std::vector<std::string_view> standardFunctionNames() {
  std::vector<std::string_view> names;
  for (const StandardFunction& f : kFunctions) names.push_back(f.name);
  return names;
}

const StandardFunction* standardFunction(std::string_view name) {
  for (const StandardFunction& f : kFunctions)
    if (f.name == name) return &f;
  return nullptr;
}

bool isStandardFunction(std::string_view name) { return standardFunction(name) != nullptr; }

}  // namespace nuv::conversion
