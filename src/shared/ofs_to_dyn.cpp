// OFS.TO.DYN(OFS.MESSAGE, APP, ADDNL.INFO), called as a function: the record
// a reply describes. The reply is judged first; only an accepted reply has
// its tokens placed, at the positions STANDARD.SELECTION gives their names.
// ADDNL.INFO<2,4> receives the transaction id, where DYN.TO.OFS takes the
// record id.
#include <string>

#include "host/commons.h"
#include "mv/calls.h"
#include "shared/host_calls.h"
#include "shared/ofs_message.h"

namespace {

// The error text of the reply, "" when it is accepted. A rejection always
// carries a text: one whose details name nothing is reported as the whole
// reply, so a refusal can never read as success.
std::string verdict(std::string_view reply) {
  namespace ofs = nuv::ofs;
  if (ofs::isSecurityViolation(reply)) return "SECURITY VIOLATION - NOT ENOUGH RIGHTS";
  if (ofs::isHoldOverride(reply)) return "";
  if (reply.find('/') == std::string_view::npos) return std::string(reply);
  if (!ofs::isRejected(reply)) return "";
  std::string text = ofs::rejectionText(reply);
  if (!mv::Var(text).truth()) text = std::string(reply);
  return text;
}

// A field number a value can be stored at; computed fields and the id's
// entry (0) have none.
long storedField(const mv::Var& fieldNo) {
  if (!fieldNo.isNumeric() || fieldNo != mv::Var(fieldNo.toInt())) return 0;
  return fieldNo.toInt() >= 1 ? static_cast<long>(fieldNo.toInt()) : 0;
}

// BUILD.RECORD: every token whose name is a system field of the
// application, stored unchanged; a later token for a position replaces an
// earlier one.
mv::Var buildRecord(std::string_view tokens, const mv::Var& ss) {
  const mv::Var names = ss.extract(1);
  const mv::Var numbers = ss.extract(3);
  mv::Var record("");
  nuv::ofs::forEachToken(tokens, [&](const nuv::ofs::Token& t) {
    long pos = 0;
    if (!names.locate(mv::Var(t.name), pos, 1)) return;
    const long f = storedField(numbers.extract(1, pos));
    if (f == 0) return;
    record.replace(f, t.v, t.s, mv::Var(t.value));
  });
  return record;
}

}  // namespace

MV_FUNCTION("OFS.TO.DYN", VRK_OFS_2ETO_2EDYN, 4) {
  host::Commons& H = host::prologue();
  mv::Var& result = *args[0];
  const mv::Var& message = *args[1];
  const mv::Var app = args[2]->extract(1);
  mv::Var& addnlInfo = *args[3];

  result = "";
  addnlInfo = "";

  // Checks.
  if (message.empty()) {
    H.ETEXT = "OFS MESSAGE - NULL SUPPLIED";
    return;
  }
  if (!app.truth()) {
    H.ETEXT = "APPLICATION - NULL SUPPLIED";
    return;
  }
  const std::string_view reply = message.str();
  if (const std::string error = verdict(reply); !error.empty()) {
    H.ETEXT = error;
    return;
  }
  addnlInfo.replace(2, 4, mv::Var(nuv::ofs::slashPiece(reply, 1)));

  // Building the record.
  mv::Var ss;
  mv::Var err;
  nuv::hostcall::cacheRead(mv::Var("F.STANDARD.SELECTION"), app, ss, err);
  if (!err.empty()) {
    H.ETEXT = cat(app, " - F.STANDARD.SELECTION ", err);
    return;
  }
  result = buildRecord(nuv::ofs::replyTokens(reply), ss);
}
