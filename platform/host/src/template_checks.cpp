#include "template_checks.h"

#include <cstring>
#include <string>
#include <string_view>

#include "host/fileio.h"
#include "host/input_source.h"
#include "host/messages.h"
#include "host/prompts.h"
#include "mv/calls.h"
#include "mv/terminal.h"
#include "mark_parts.h"
#include "template_state.h"

namespace host::tpl {
namespace {

bool holdsMarks(const mv::Var& v) {
  for (unsigned char c : v.str())
    if (c >= 0xFA) return true;
  return false;
}

bool amongOptions(const mv::Var& options, const mv::Var& value) {
  const long n = options.dcount("_");
  for (long i = 1; i <= n; ++i)
    if (options.field("_", i).str() == value.str()) return true;
  return false;
}

bool noInput(Commons& H, long af) {
  return af < 1 || af > dataFieldCount(H) || H.T(af).extract(3).str() == "NOINPUT";
}

// Nothing but value and sub-value marks: every value of the field is empty.
bool emptyField(const mv::Var& field) {
  for (char c : field.str())
    if (c != mv::kValueMark && c != mv::kSubValueMark) return false;
  return true;
}

// T.ENRI<pos> = enri, the walk to field pos starting at the nearest of the
// last places stored into at or before it (see Stay::enrichmentPlaces); from
// the start of T.ENRI, as a plain replace walks, once anything else changed it.
void storeEnrichment(Commons& H, Stay& st, long pos, const mv::Var& enri) {
  auto& places = st.enrichmentPlaces;
  const std::string& text = H.T_ENRI.str();
  if (st.enrichmentsChanges != H.T_ENRI.changes()) places = {};
  const Stay::EnrichmentPlace* from = nullptr;
  for (const Stay::EnrichmentPlace& e : places)
    if (e.field >= 1 && e.field <= pos && (!from || e.field > from->field)) from = &e;
  long k = 1;
  std::size_t p = 0;
  if (from) {
    k = from->field;
    p = from->pos;
  }
  const auto markFrom = [&](std::size_t at) {
    const void* q = std::memchr(text.data() + at, mv::kFieldMark, text.size() - at);
    return q ? static_cast<std::size_t>(static_cast<const char*>(q) - text.data()) : text.size();
  };
  for (; k < pos; ++k) {
    const std::size_t q = markFrom(p);
    if (q == text.size()) break;
    p = q + 1;
  }
  std::string& edited = H.T_ENRI.raw();
  if (k < pos) {
    // Past the last field (k): the marks and the text go at the end, before
    // which nothing moves; field pos is the last.
    edited.append(static_cast<std::size_t>(pos - k), mv::kFieldMark).append(enri.str());
    p = edited.size() - enri.len();
  } else {
    const std::size_t before = markFrom(p) - p;
    edited.replace(p, before, enri.str());
    // The fields after pos moved by what its length changed.
    for (Stay::EnrichmentPlace& e : places)
      if (e.field > pos) e.pos = e.pos + enri.len() - before;
  }
  H.T_ENRI.touched();
  Stay::EnrichmentPlace* into = nullptr;
  for (Stay::EnrichmentPlace& e : places)
    if (e.field == pos) into = &e;
  if (!into) {
    into = &places[st.nextEnrichmentPlace];
    st.nextEnrichmentPlace = (st.nextEnrichmentPlace + 1) % places.size();
  }
  *into = {pos, p};
  st.enrichmentsChanges = H.T_ENRI.changes();
}

}  // namespace

mv::Var checkEntry(Commons& H, const mv::Var& n, const mv::Var& t) {
  mv::Var& comi = H.COMI;
  if (isControlWord(H, comi)) return mv::Var("");
  if (t.extract(3).str() == "NOINPUT") return mv::Var("EB-INP.NOT.ALLOWED");
  if (holdsMarks(comi)) return mv::Var("EB-INVALID.INPUT");
  const LengthRule rule = LengthRule::parse(n);
  const long len = static_cast<long>(comi.len());
  if (len == 0 && rule.min > 0) return mv::Var("EB-INPUT.MISSING");
  if (len > 0 && len < rule.min) return mv::Var("EB-TOO.FEW.CHARACTERS");
  if (rule.max > 0 && len > rule.max) return mv::Var("EB-TOO.MANY.CHARACTERS");
  const mv::Var type = t.extract(1);
  const mv::Var options = t.extract(2);
  if (type.empty()) {
    if (!options.empty() && len > 0 && !amongOptions(options, comi))
      return mv::Var("EB-INP.NOT.ALLOWED");
    return mv::Var("");
  }
  const std::string routine = "IN2" + type.str();
  if (!mv::routineExists(routine)) return mv::Var("");
  // The input checks never clear ETEXT themselves.
  H.ETEXT = mv::Var("");
  // An input check only checks: the action a path check takes is for the
  // engines that call it directly, never for what a user typed.
  mv::Var nCopy = n, tCopy = t;
  if (!tCopy.extract(3).empty()) tCopy.replace(3, mv::Var(""));
  mv::call(routine, {&nCopy, &tCopy});
  mv::Var refusal = H.ETEXT;
  H.ETEXT = mv::Var("");
  return refusal;
}

mv::Var enrichment(const mv::Var& checkfile, const mv::Var& value) {
  const mv::Var app = checkfile.extract(1);
  const mv::Var field = checkfile.extract(2);
  if (app.empty() || value.empty() || !field.isNumeric()) return mv::Var("");
  mv::Var out;
  if (!dbr(app.str(), static_cast<long>(field.toInt()), value, out)) return mv::Var("");
  return out;
}

mv::Var valueAt(Commons& H, const FieldPosition& p) {
  if (p.af < 1 || static_cast<std::size_t>(p.af) > kRecordDim) return mv::Var("");
  const mv::Var& f = H.R_NEW(p.af);
  if (p.av > 0 && p.as > 0) return f.extract(1, p.av, p.as);
  if (p.av > 0) return f.extract(1, p.av);
  return f;
}

void storeAt(Commons& H, const FieldPosition& p, const mv::Var& value) {
  if (p.af < 1 || static_cast<std::size_t>(p.af) > kRecordDim) return;
  mv::Var& f = H.R_NEW(p.af);
  if (p.av > 0 && p.as > 0)
    f.replace(1, p.av, p.as, value);
  else if (p.av > 0)
    f.replace(1, p.av, value);
  else
    f = value;
}

FieldPosition currentPosition(Commons& H) {
  const auto number = [](const mv::Var& v) {
    return v.isNumeric() && v.toInt() > 0 ? static_cast<long>(v.toInt()) : 0L;
  };
  FieldPosition p;
  p.af = number(H.AF);
  p.av = number(H.AV);
  p.as = p.av ? number(H.AS) : 0;
  return p;
}

void setEnrichment(Commons& H, const std::string& label, const mv::Var& enri) {
  // The labels' places, found in one walk of T.FIELDNO whenever it is not
  // as this index last left it; a label is placed where LOCATE would find
  // it (the first of its kind), a new one after the last.
  Stay& st = stay();
  if (!st.labelsIndexed || st.labelsLength != H.T_FIELDNO.len()) {
    st.labelIndex.clear();
    st.labelsCount = 0;
    if (!H.T_FIELDNO.empty())
      eachPart(H.T_FIELDNO.str(), mv::kFieldMark, [&](long n, std::string_view l) {
        st.labelIndex.emplace(std::string(l), n);
        st.labelsCount = n;
      });
    st.labelsIndexed = true;
  }
  long pos = 0;
  if (const auto at = st.labelIndex.find(label); at != st.labelIndex.end()) {
    pos = at->second;
  } else {
    pos = ++st.labelsCount;
    H.T_FIELDNO.replace(pos, mv::Var(label));
    st.labelIndex.emplace(label, pos);
  }
  st.labelsLength = H.T_FIELDNO.len();
  storeEnrichment(H, st, pos, enri);
}

std::string fieldName(Commons& H, long af) {
  if (af >= 1 && af <= dataFieldCount(H)) {
    std::string name = plainFieldName(H.F(af));
    if (!name.empty()) return name;
  }
  for (long i = 0; i < kAuditFieldCount; ++i)
    if (af == auditField(H.V, static_cast<Audit>(i))) return kAuditFieldNames[i];
  return std::to_string(af);
}

FieldPosition firstInputPosition(Commons& H) {
  FieldPosition p;
  return nextInputPosition(H, p);
}

FieldPosition nextInputPosition(Commons& H, const FieldPosition& from) {
  FieldPosition p;
  const long data = dataFieldCount(H);
  for (long af = from.af + 1; af <= data; ++af) {
    if (noInput(H, af)) continue;
    p.af = af;
    if (isMultiValued(H.F(af))) p.av = 1;
    if (isSubValued(H.F(af))) p.as = 1;
    return p;
  }
  return p;
}

void demandMandatoryFields(Commons& H) {
  const mv::Var keepAf = H.AF, keepAv = H.AV, keepAs = H.AS, keepEtext = H.ETEXT;
  const long data = dataFieldCount(H);
  for (long af = 1; af <= data; ++af) {
    if (noInput(H, af) || LengthRule::parse(H.N(af)).min < 1) continue;
    if (!emptyField(H.R_NEW(af))) continue;
    H.AF = mv::Var(af);
    H.AV = mv::Var(1);
    H.AS = mv::Var(1);
    H.ETEXT = mv::Var("EB-INPUT.MISSING");
    mv::call("STORE.END.ERROR", {});
  }
  H.AF = keepAf;
  H.AV = keepAv;
  H.AS = keepAs;
  H.ETEXT = keepEtext;
}

void collectEndErrors(Commons& H) {
  const mv::Var errors = H.T_ETEXT;
  H.END_ERROR = mv::Var("");
  H.T_ETEXT = mv::Var("");
  if (errors.empty()) return;
  // One pass over the marks: an error at a far position costs its length.
  eachPart(errors.str(), mv::kFieldMark, [&](long af, std::string_view field) {
    if (field.empty()) return;
    eachPart(field, mv::kValueMark, [&](long av, std::string_view value) {
      eachPart(value, mv::kSubValueMark, [&](long as, std::string_view text) {
        if (!text.empty()) reportError(H, mv::Var(std::string(text)), fieldName(H, af), av, as);
      });
    });
  });
}

}  // namespace host::tpl
