// EB.ERROR texts and the TXT rule: TXT and EB.GET.ERROR.MESSAGE.
#include <string>

#include "host/commons.h"
#include "host/messages.h"
#include "mv/calls.h"
#include "mv/files.h"

namespace host {

long userLanguage(Commons& H) {
  const mv::Var lang = H.R_USER.extract(4);
  if (!lang.isNumeric()) return 1;
  const long long n = lang.toInt();
  return n >= 1 && lang == mv::Var(n) ? static_cast<long>(n) : 1;
}

bool readErrorRecord(const mv::Var& key, mv::Var& record) {
  record = mv::Var("");
  if (key.empty()) return false;
  // Opened on each use: handles of one file share their connection, and a
  // message is shown far less often than a record is read.
  mv::File file;
  if (!mv::openFile(kErrorFile, file)) return false;
  return file.read(key, record).ok();
}

bool errorText(const mv::Var& key, long language, mv::Var& text) {
  mv::Var rec;
  if (!readErrorRecord(key, rec)) return false;
  text = language > 1 ? rec.extract(1, language) : mv::Var("");
  if (text.empty()) text = rec.extract(1, 1);
  return true;
}

mv::Var formatText(Commons& H, const mv::Var& message) {
  mv::Var text = message.extract(1);
  const mv::Var params = message.extract(2);
  mv::Var known;
  if (errorText(text, userLanguage(H), known)) text = known;
  if (params.empty()) return text;

  // One pass, so that a parameter holding "&" is not filled in turn.
  std::string out;
  long next = 1;
  for (char c : text.str()) {
    if (c == '&')
      out += params.extract(1, next++).str();
    else
      out += c;
  }
  return mv::Var(out);
}

}  // namespace host

// TXT(text): the text through the TXT rule, in place.
MV_ROUTINE("TXT", VRK_TXT, 1) {
  host::Commons& H = host::prologue();
  *args[0] = host::formatText(H, *args[0]);
}

// EB.GET.ERROR.MESSAGE(msg): a key in field 1 with an EB.ERROR record is
// replaced by its message in the user's language; the parameters in field 2
// stay for TXT to fill.
MV_ROUTINE("EB.GET.ERROR.MESSAGE", VRK_EB_2EGET_2EERROR_2EMESSAGE, 1) {
  host::Commons& H = host::prologue();
  mv::Var& msg = *args[0];
  mv::Var text;
  if (host::errorText(msg.extract(1), host::userLanguage(H), text)) msg.replace(1, text);
}
