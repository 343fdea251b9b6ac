// NUV.CONDUIT.LINEAR.CHECK.FIELDS: one value of a mapping record, in COMI
// for field AF, value AV, sub-value AS, is refused (E), defaulted or
// rewritten into its normal form. Called after every entry and, by the
// cross-validation, once for every stored value.
//
// A value is filled when it is true by the truth rule (not empty, not a
// numeric zero); only the defaults (DEFAULT_FIELDS) compare with "".
#include <string>

#include "conversion/conversion.h"
#include "host/commons.h"
#include "mv/calls.h"
#include "shared/nuvantis_common.h"
#include "shared/template_main.h"

namespace nuv::conversion {
namespace {

struct Check {
  host::Commons& H;
  NuvantisCommon& C;
  long af = 0, av = 0, as = 0;
  bool positionalOutput = false;
  mv::Var DEFAULTED_FIELD{""}, DEFAULTED_ENRI{""};

  const mv::Var& stored(long field) const { return H.R_NEW(static_cast<std::size_t>(field)); }
  std::string translation() const { return stored(ncl::kTranslation).str(); }
  bool custom() const { return translation() == "CUSTOM"; }
};

long number(const mv::Var& v) { return static_cast<long>(v.toInt()); }

bool customOnly(long af) {
  return (af >= ncl::kInType && af <= ncl::kOutDelim) || (af >= ncl::kInPosition && af <= ncl::kFieldApi);
}

void addLabel(Check& c) {
  const mv::Var label = mv::cat(mv::Var(c.af), ".", mv::Var(c.av));
  long pos = 0;
  if (c.DEFAULTED_FIELD.locate(label, pos)) {
    c.DEFAULTED_ENRI.replace(pos, mv::Var(""));
    return;
  }
  c.DEFAULTED_FIELD.replace(-1, label);
  c.DEFAULTED_ENRI.replace(pos, mv::Var(""));
}

// ---- defaults: an empty entry into an empty position takes one ---------------------

void DEFAULT_FIELDS(Check& c) {
  host::Commons& H = c.H;
  if (!H.COMI.empty() || !tpl::storedValue(H).empty()) return;
  if (c.af == ncl::kTranslation) {
    H.COMI = mv::Var("CUSTOM");
  } else if (c.af == ncl::kFormat) {
    const mv::Var out = c.stored(ncl::kOutPosition).extract(1, c.av);
    if (c.positionalOutput && c.stored(ncl::kDefaultFormat).str() == "YES" && out.truth())
      H.COMI = mv::cat(out.field(",", 2), "L");
  } else if (c.af == ncl::kDefaultFormat) {
    if (c.positionalOutput) H.COMI = mv::Var("NO");
  }
}

// ---- positions ----------------------------------------------------------------------

// A host-record position: the name of a field of the dictionary
// application, or its number, with value and sub-value numbers where the
// field has them.
void recordPosition(Check& c, const mv::Var& dictionary) {
  host::Commons& H = c.H;
  static mv::CallCell details;
  mv::Var app = dictionary, ss("");
  mv::call(details, "GET.STANDARD.SELECTION.DETS", {&app, &ss});
  mv::Var name = H.COMI.field("-", 1), v = H.COMI.field("-", 2), s = H.COMI.field("-", 3);
  long pos = 0;
  if (!ss.locate(name, pos, 1)) {
    if (!ss.locate(name, pos, 3)) {
      H.E = errorValue("EB-NUV.INVALID.FIELD.NAME", mv::cat(name, mv::VM, dictionary));
      return;
    }
    name = ss.extract(1, pos);
  }
  const bool local = ss.extract(3, pos).substr(1, 10).str() == "LOCAL.REF<";
  if (!local && ss.extract(2, pos).str() == "D" && ss.extract(10, pos).str() == "S") {
    v = mv::Var("");
    s = mv::Var("");
  }
  mv::Var position = name;
  if (v.truth()) {
    position.cat(std::string_view("-")).cat(v);
    if (s.truth() && !local) position.cat(std::string_view("-")).cat(s);
  }
  H.COMI = position;
}

// A flat position: "pos,count" on a delimited line, "start,length" on a
// fixed-width one, missing parts taken from the line before.
void flatPosition(Check& c, bool delimited) {
  host::Commons& H = c.H;
  const mv::Var previous = c.av > 1 ? H.R_NEW(static_cast<std::size_t>(c.af)).extract(1, c.av - 1) : mv::Var("");
  const mv::Var prevFirst = previous.field(",", 1), prevSecond = previous.field(",", 2);
  mv::Var first = H.COMI.field(",", 1), second = H.COMI.field(",", 2);
  if (!first.truth()) {
    if (delimited)
      first = prevFirst.truth() ? prevFirst + prevSecond : mv::Var(1);
    else
      // One column is left free between defaulted fields: after 1,5 the
      // next field starts at 7.
      first = prevFirst + prevSecond + mv::Var(1);
  }
  if (!second.truth()) second = mv::Var(1);
  H.COMI = mv::cat(first, ",", second);
}

void CHECK_POSITION(Check& c, long typeField, long dictionaryField, long delimField) {
  if (c.stored(typeField).str() == "ZORA")
    recordPosition(c, c.stored(dictionaryField));
  else
    flatPosition(c, !delimiterWord(c.stored(delimField)).empty());
  addLabel(c);
}

// ---- parameters and masks ----------------------------------------------------------

void validate(Check& c, const mv::Var& function, const mv::Var& param) {
  c.C.NUV_NUV_CONVERSION_FIELD_NAMES = c.stored(ncl::kFieldId);
  c.C.NUV_NUV_CONVERSION_FIELD_TYPES = c.stored(ncl::kFieldType);
  static mv::CallCell convert;
  mv::Var mode("VALIDATE"), f = function, p = param;
  mv::call(convert, "NUV.DO.CONVERSION", {&mode, &f, &p});
}

void VALIDATE_CONV_PARAM(Check& c) {
  const mv::Var param = c.H.COMI;
  validate(c, c.stored(ncl::kConvFunc).extract(1, c.av, c.as), param);
  // The engine formats or quotes COMI; the parameter stays as typed.
  c.H.COMI = param;
}

// The mask formats a letter and a digit; on fixed-width output neither may
// come out longer than the line's output length. The length error replaces
// an error of the engine.
void VALIDATE_FORMAT(Check& c) {
  host::Commons& H = c.H;
  const mv::Var mask = H.COMI;
  const mv::Var maximum =
      c.positionalOutput ? c.stored(ncl::kOutPosition).extract(1, c.av).field(",", 2) : mv::Var("");
  for (const mv::Var& sample : {mv::Var("A"), mv::Var(1)}) {
    H.COMI = sample;
    validate(c, mv::Var("FMT"), mask);
    if (maximum.truth() && mv::Var(static_cast<long>(H.COMI.len())) > maximum)
      H.E = mv::Var("EB-NUV.FORMAT.LEN.GT.OUT.POS.LEN");
    if (!H.E.empty()) break;
  }
  H.COMI = mask;
}

// ---- the field's own rule ------------------------------------------------------------

void requiredUnder(Check& c, bool applies) {
  host::Commons& H = c.H;
  if (H.COMI.truth()) {
    if (!applies) H.E = mv::Var("EB-INP.NOT.ALLOWED");
  } else if (applies) {
    H.E = mv::Var("EB-INPUT.MISSING");
  }
}

void missingWhen(Check& c, bool applies) {
  if (!c.H.COMI.truth() && applies) c.H.E = mv::Var("EB-INPUT.MISSING");
}

void notAllowedWhen(Check& c, bool applies) {
  if (c.H.COMI.truth() && applies) c.H.E = mv::Var("EB-INP.NOT.ALLOWED");
}

void defaultWhenCustom(Check& c, const mv::Var& value) {
  if (!c.H.COMI.truth() && c.custom()) c.H.COMI = value;
}

void FIELD_RULE(Check& c) {
  host::Commons& H = c.H;
  const std::string t = c.translation();
  const bool ofs = t == "OFS.TO.DYN" || t == "DYN.TO.OFS";
  const bool xml = t == "DYN.TO.XML" || t == "XML.TO.DYN";
  switch (c.af) {
    case ncl::kOfsDictionary:
    case ncl::kOfsVersion:
    case ncl::kOfsFunction:
    case ncl::kOfsSignOn: requiredUnder(c, ofs); break;
    case ncl::kXmlSchema: requiredUnder(c, xml); break;
    case ncl::kInType:
    case ncl::kOutType: missingWhen(c, c.custom()); break;
    case ncl::kInDictionary: missingWhen(c, c.stored(ncl::kInType).str() == "ZORA"); break;
    case ncl::kOutDictionary: missingWhen(c, c.stored(ncl::kOutType).str() == "ZORA"); break;
    case ncl::kInDelim: notAllowedWhen(c, c.stored(ncl::kInDictionary).truth()); break;
    case ncl::kOutDelim: notAllowedWhen(c, c.stored(ncl::kOutDictionary).truth()); break;
    case ncl::kFieldId: defaultWhenCustom(c, mv::cat(mv::Var("NCL.FIELD."), mv::Var(c.av))); break;
    case ncl::kFieldType: defaultWhenCustom(c, mv::Var("REPORT")); break;
    case ncl::kProcessNull: defaultWhenCustom(c, mv::Var("YES")); break;
    case ncl::kInPosition: {
      const std::string& p = H.COMI.str();
      const bool isStatic = !p.empty() && p.front() == '<' && p.back() == '>';
      if (!H.COMI.truth())
        missingWhen(c, c.custom());
      else if (!isStatic)
        CHECK_POSITION(c, ncl::kInType, ncl::kInDictionary, ncl::kInDelim);
      break;
    }
    case ncl::kOutPosition:
      if (!H.COMI.truth())
        missingWhen(c, c.custom());
      else
        CHECK_POSITION(c, ncl::kOutType, ncl::kOutDictionary, ncl::kOutDelim);
      break;
    case ncl::kConvParam:
      if (!H.COMI.truth()) break;
      if (c.stored(ncl::kConvFunc).extract(1, c.av, c.as).truth())
        VALIDATE_CONV_PARAM(c);
      else
        H.E = mv::Var("EB-NUV.CONV.FUNC.INPUT.MISSING");
      break;
    case ncl::kFormat:
      if (H.COMI.truth()) VALIDATE_FORMAT(c);
      break;
    default: break;
  }
}

}  // namespace
}  // namespace nuv::conversion

MV_ROUTINE("NUV.CONDUIT.LINEAR.CHECK.FIELDS", VRK_NUV_2ECONDUIT_2ELINEAR_2ECHECK_2EFIELDS, 0) {
  using namespace nuv::conversion;
  host::Commons& H = host::prologue();
  Check c{H, nuv::nuvantisEquate()};
  H.E = mv::Var("");
  H.ETEXT = mv::Var("");
  c.af = number(H.AF);
  c.av = number(H.AV);
  c.as = number(H.AS);
  // Fixed-width output: a FLAT output whose delimiter means none.
  c.positionalOutput = c.stored(ncl::kOutType).str() == "FLAT" && delimiterWord(c.stored(ncl::kOutDelim)).empty();

  // CHECK.FOR.INPUT: outside a custom mapping its fields may only be emptied.
  if (customOnly(c.af) && H.COMI.truth() && !c.custom()) {
    H.E = mv::Var("EB-INP.NOT.ALLOWED");
    return;
  }
  DEFAULT_FIELDS(c);
  FIELD_RULE(c);
  if (!H.ZEHACTIVE.truth() && !c.DEFAULTED_FIELD.empty()) {
    static mv::CallCell refresh;
    mv::call(refresh, "REFRESH.FIELD", {&c.DEFAULTED_FIELD, &c.DEFAULTED_ENRI});
  }
}
