// NUV.ANALYSE.OFS.MSG(OFS.MSG, FIELD.NAME, FIELD.VALUE): one question about an
// OFS reply.
//   FIELD.NAME empty or zero   the verdict: "" for success, else the error text
//   FIELD.NAME a field name    the values the reply's tokens give that field,
//                              at <1, v, s>; "OVERRIDE" further reduces them to
//                              one entry per override
//   FIELD.NAME a number        "" (OFS.TO.DYN has no application to number
//                              the reply's fields by, and says so in ETEXT)
//
// A reply that begins "HOLD - OVERRIDE" counts as success although the host
// held it rather than applied it; callers that must know the difference look
// at the prefix themselves.
#include <string>

#include "host/commons.h"
#include "mv/calls.h"
#include "shared/nuvantis_common.h"
#include "shared/ofs_message.h"

namespace {

namespace ofs = nuv::ofs;

// The error part runs from the fourth slash-piece to the end, slashes kept,
// so an error text holding "/" comes back whole.
constexpr long kErrorPartFirst = 4;
constexpr long kErrorPartPieces = 99;

mv::Var VERDICT(const mv::Var& msg) {
  const std::string& reply = msg.str();
  if (ofs::isSecurityViolation(reply)) return mv::Var(std::string(ofs::kSecurityViolation));
  if (ofs::isHoldOverride(reply)) return mv::Var("");
  if (reply.find('/') == std::string::npos) return msg;
  if (!ofs::isRejected(reply)) return mv::Var("");
  const mv::Var errorPart = msg.field("/", kErrorPartFirst, kErrorPartPieces);
  if (errorPart.truth()) return mv::Var(std::string(ofs::commaPiece(errorPart.str(), 2)));
  return mv::Var(std::string(ofs::commaPiece(reply, 2)));
}

// Every comma-piece of the whole reply, header included, whose name is the
// field's; a later token for the same position replaces an earlier one.
mv::Var GATHER(const mv::Var& msg, const std::string& name) {
  mv::Var values("");
  ofs::forEachToken(msg.str(), [&](const ofs::Token& t) {
    if (t.name == name) values.replace(1, t.v, t.s, mv::Var(t.value));
  });
  return values;
}

// One entry per override: its leading element (the first "}"-element, or the
// second when the first is empty), with its text after the first "{" as a
// second value; marks lowered one level so the entries can be field-separated.
mv::Var OVERRIDES(const mv::Var& gathered) {
  mv::Var list("");
  bool first = true;
  const long n = gathered.dcount(std::string(1, mv::kValueMark));
  for (long i = 1; i <= n; ++i) {
    const mv::Var ov = ofs::decodeOverride(gathered.extract(1, i).str());
    mv::Var lead = ov.extract(1, 1);
    if (!lead.truth()) lead = ov.extract(1, 2);
    const mv::Var text = ov.extract(2);
    if (text.truth() && lead.truth()) lead.cat(mv::kFieldMark).cat(text);
    if (!lead.truth()) continue;
    const mv::Var lowered = lead.lower();
    if (!lowered.truth()) continue;
    if (!first) list.cat(mv::kFieldMark);
    list.cat(lowered);
    first = false;
  }
  return list;
}

// A numeric name asks for a field of the reply as a record; without an
// application OFS.TO.DYN can only refuse, so the answer is "".
mv::Var NUMBERED_FIELD(const mv::Var& msg, const mv::Var& name) {
  static mv::CallCell ofsToDyn;
  mv::Var record, message = msg, app(""), info("");
  mv::call(ofsToDyn, "OFS.TO.DYN", {&record, &message, &app, &info});
  const long f = static_cast<long>(name.toInt());
  return f >= 1 ? record.extract(f) : mv::Var("");
}

}  // namespace

MV_ROUTINE("NUV.ANALYSE.OFS.MSG", VRK_NUV_2EANALYSE_2EOFS_2EMSG, 3) {
  host::prologue();
  nuv::nuvantisEquate();
  const mv::Var& OFS_MSG = *args[0];
  mv::Var& FIELD_NAME = *args[1];
  mv::Var& FIELD_VALUE = *args[2];

  FIELD_VALUE = mv::Var("");
  if (!FIELD_NAME.truth()) {
    FIELD_VALUE = VERDICT(OFS_MSG);
    return;
  }
  FIELD_NAME = FIELD_NAME.extract(1, 1, 1);
  if (FIELD_NAME.isNumeric()) {
    FIELD_VALUE = NUMBERED_FIELD(OFS_MSG, FIELD_NAME);
    return;
  }
  mv::Var gathered = GATHER(OFS_MSG, FIELD_NAME.str());
  if (FIELD_NAME.str() == "OVERRIDE" && gathered.truth()) gathered = OVERRIDES(gathered);
  FIELD_VALUE = gathered;
}
