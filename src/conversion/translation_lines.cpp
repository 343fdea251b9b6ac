// The CUSTOM translation: each mapping line fetches a value (a field of the
// host record, delimited fields or a substring of the line), runs it
// through its conversion functions, its format mask and its user routine,
// all on COMI, and places it into the output record or line.
//
// Lines publish their name, type and finished value in the conversion slots
// 25 to 27 as they go, so a CALC of line n sees the values of lines 1..n-1.
// The loop always runs to the last line: after an error, later lines run no
// pass but still go through placing (a host-record field is still resolved
// and an invalid one replaces the pending error).
#include <string>

#include "conversion/conversion.h"
#include "conversion/translation.h"
#include "mv/calls.h"
#include "mv/fmt.h"

namespace nuv::conversion {
namespace {

long toLong(const mv::Var& v) { return static_cast<long>(v.toInt()); }

struct Line {
  long n = 0;
  mv::Var type, inPos, outPos, convFuncs, convParams, format, api, processNull;
  mv::Var value;
};

struct Custom {
  Translation& t;
  mv::Var inDictionary, inDelim, outDictionary, outDelim;
};

bool staticPosition(const mv::Var& pos) {
  const std::string& p = pos.str();
  return !p.empty() && p.front() == '<' && p.back() == '>';
}

// ---- pass 1: fetch by input kind -------------------------------------------

mv::Var FETCH(Custom& c, const Line& l) {
  Translation& t = c.t;
  if (!c.inDictionary.empty()) {
    const mv::Var name = l.inPos.field("-", 1);
    const long v = toLong(l.inPos.field("-", 2)), s = toLong(l.inPos.field("-", 3));
    mv::Var result("");
    if (!t.APP.empty() && !t.ID_APP.empty()) {
      static mv::CallCell inquire;
      mv::Var field = name;
      mv::call(inquire, "INQUIRE.DB", {&result, &t.APP, &t.ID_APP, &t.R_APP, &field});
    }
    if (v && s) return result.extract(1, v, s);
    if (v) return result.extract(1, v);
    if (s) return result.extract(1, 1, s);
    return result;
  }
  const long first = toLong(l.inPos.field(",", 1)), second = toLong(l.inPos.field(",", 2));
  if (!c.inDelim.empty()) return t.R_APP.field(c.inDelim.str(), first, second);
  return t.R_APP.substr(first, second);
}

// ---- pass 2: the conversion chain --------------------------------------------

void CONVERSIONS(Custom& c, const Line& l) {
  Translation& t = c.t;
  trace(t, mv::Var("DO FIELD.CONVERSIONS"));
  const std::string sm(1, mv::kSubValueMark);
  const long steps = l.convFuncs.dcount(sm);
  static mv::CallCell convert;
  for (long k = 1; k <= steps; ++k) {
    if (!t.H.ETEXT.empty()) return;
    mv::Var mode("PROCESS"), function = l.convFuncs.extract(1, 1, k), param = l.convParams.extract(1, 1, k);
    // A last empty function ends the chain; an empty one inside it is passed
    // on, for the engine to refuse.
    if (function.empty() && k == steps) return;
    if (t.tracing) trace(t, mv::cat(mv::Var("CONVERSION="), function, " ", param));
    mv::call(convert, "NUV.DO.CONVERSION", {&mode, &function, &param});
  }
}

// ---- pass 3 and 4 ---------------------------------------------------------------

void FORMAT(Custom& c, const Line& l) {
  if (c.t.tracing) trace(c.t, mv::cat(mv::Var("FORMAT="), l.format));
  const mv::Var formatted = mv::fmt(c.t.H.COMI, l.format);
  const std::size_t at = formatted.str().find(mv::kTextMark);
  c.t.H.COMI = at == std::string::npos ? formatted : mv::Var(formatted.str().substr(0, at));
}

void USER_ROUTINE(Custom& c, const Line& l) {
  if (c.t.tracing) trace(c.t, mv::cat(mv::Var("FIELD.API="), l.api));
  const mv::Var name = l.api.substr(1, 1).str() == "@" ? l.api.substr(2) : l.api;
  mv::call(name.str(), {});
}

// ---- placing by output kind ---------------------------------------------------------

void storeAt(mv::Var& out, long field, long v, long s, const mv::Var& value) {
  if (v && s) out.replace(field, v, s, value);
  else if (v) out.replace(field, v, value);
  else if (s) out.replace(field, 1, s, value);
  else out.replace(field, value);
}

mv::Var findFieldNo(const mv::Var& application, const mv::Var& name) {
  static mv::CallCell find;
  mv::Var app = application, field = name;
  mv::call(find, "EB.FIND.FIELD.NO", {&app, &field});
  return field;
}

bool fieldNumber(const mv::Var& v) { return v.isNumeric() && v.toInt() != 0; }

void PLACE_IN_RECORD(Custom& c, const Line& l) {
  Translation& t = c.t;
  host::Commons& H = t.H;
  const mv::Var name = l.outPos.field("-", 1);
  if (t.tracing)
    trace(t, errorValue("INPUT.FIELD.NAME=& FIELD.FILE.NAME=&", mv::cat(name, mv::VM, c.outDictionary)));
  mv::Var field = findFieldNo(c.outDictionary, name);
  mv::Var localPos("");
  bool local = false;
  if (!fieldNumber(field)) {
    field = findFieldNo(c.outDictionary, mv::Var("LOCAL.REF"));
    if (fieldNumber(field)) {
      local = true;
      static mv::CallCell lref;
      mv::Var app = c.outDictionary, lname = name, pos(""), err("");
      mv::call(lref, "GET.LOC.REF.CACHE", {&app, &lname, &pos, &err});
      if (!err.empty()) {
        mv::Var text = err.extract(1).raise();
        static mv::CallCell etxt;
        mv::call(etxt, "NUV.ETXT", {&text});
        H.ETEXT = text;
      } else {
        localPos = pos.extract(1);
      }
    } else {
      H.ETEXT = errorValue("& - INVALID FIELD IN &", mv::cat(name, mv::VM, c.outDictionary));
      trace(t, H.ETEXT);
    }
  }
  if (t.tracing)
    trace(t, errorValue("INPUT.FIELD.NO=& INPUT.FIELD.MV=&", mv::cat(field, mv::VM, localPos)));
  if (!H.ETEXT.empty()) return;
  long v = toLong(l.outPos.field("-", 2)), s = toLong(l.outPos.field("-", 3));
  if (local) {
    // Inside LOCAL.REF the line's value number selects the sub-value.
    s = v;
    v = toLong(localPos);
  }
  storeAt(t.R_RETURN_MSG, toLong(field), v, s, l.value);
}

void PLACE(Custom& c, const Line& l) {
  Translation& t = c.t;
  trace(t, mv::Var("APPEND TO R.RETURN"));
  if (!c.outDictionary.empty()) {
    PLACE_IN_RECORD(c, l);
    return;
  }
  const long first = toLong(l.outPos.field(",", 1)), second = toLong(l.outPos.field(",", 2));
  if (!c.outDelim.empty())
    t.R_RETURN_MSG.fieldStore(c.outDelim.str(), first, second, l.value);
  else
    t.R_RETURN_MSG.substrStore(first, second, l.value);
}

// ---- one line ------------------------------------------------------------------------

void afterPass(Translation& t) {
  if (!t.H.ETEXT.empty()) t.goAhead = false;
}

void PROCESS_LINE(Custom& c, Line& l) {
  Translation& t = c.t;
  host::Commons& H = t.H;
  const mv::Var& m = t.R_MAP;
  l.type = m.extract(ncl::kFieldType, l.n);
  if (l.type.empty()) l.type = mv::Var("REPORT");
  t.C.NUV_NUV_CONVERSION_FIELD_NAMES.replace(1, l.n, m.extract(ncl::kFieldId, l.n));
  t.C.NUV_NUV_CONVERSION_FIELD_TYPES.replace(1, l.n, l.type);
  t.C.NUV_NUV_CONVERSION_FIELD_VALUES.replace(1, l.n, mv::Var(""));
  l.inPos = m.extract(ncl::kInPosition, l.n);
  l.outPos = m.extract(ncl::kOutPosition, l.n);
  l.convFuncs = m.extract(ncl::kConvFunc, l.n);
  l.convParams = m.extract(ncl::kConvParam, l.n);
  l.format = m.extract(ncl::kFormat, l.n);
  l.api = m.extract(ncl::kFieldApi, l.n);
  l.processNull = m.extract(ncl::kProcessNull, l.n);
  if (t.tracing) trace(t, errorValue("IN.POS=& OUT.POS=&", mv::cat(l.inPos, mv::VM, l.outPos)));

  // The caller's COMI comes back after every line, whatever ran.
  const mv::Var savedComi = H.COMI;
  if (t.goAhead) {
    mv::Var value("");
    if (!staticPosition(l.inPos)) {
      trace(t, mv::Var("FETCH FIELD.VALUE"));
      value = FETCH(c, l);
    }
    H.COMI = value;
    afterPass(t);
  }
  if (t.goAhead && !l.convFuncs.empty()) {
    CONVERSIONS(c, l);
    afterPass(t);
  }
  if (t.goAhead && !l.format.empty()) {
    FORMAT(c, l);
    afterPass(t);
  }
  if (t.goAhead && !l.api.empty()) {
    USER_ROUTINE(c, l);
    afterPass(t);
  }
  l.value = H.ETEXT.empty() ? H.COMI : H.ETEXT;
  H.COMI = savedComi;

  if (l.value.empty() && l.processNull.str() != "YES") return;
  if (l.type.str() == "REPORT") PLACE(c, l);
  t.C.NUV_NUV_CONVERSION_FIELD_VALUES.replace(1, l.n, escapedValue(l.value));
}

void trimTrailingDelimiters(mv::Var& out, const std::string& delim) {
  std::string& s = out.raw();
  while (!s.empty() && delim.find(s.back()) != std::string::npos) s.pop_back();
  out.touched();
}

}  // namespace

void CUSTOM_TRANSLATION(Translation& t) {
  const mv::Var& m = t.R_MAP;
  Custom c{t, m.extract(ncl::kInDictionary), delimiterWord(m.extract(ncl::kInDelim)),
           m.extract(ncl::kOutDictionary), delimiterWord(m.extract(ncl::kOutDelim))};
  const mv::Var positions = m.extract(ncl::kInPosition);
  if (positions.empty()) {
    t.ERR_MSG = errorValue("& - IN.POSITION - INPUT MISSING", t.ID_NCON_L);
    t.goAhead = false;
    return;
  }
  const long lines = positions.dcount(std::string(1, mv::kValueMark));
  for (long n = 1; n <= lines; ++n) {
    Line l;
    l.n = n;
    PROCESS_LINE(c, l);
  }
  if (!c.outDelim.empty()) trimTrailingDelimiters(t.R_RETURN_MSG, c.outDelim.str());
}

}  // namespace nuv::conversion
