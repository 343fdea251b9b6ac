// DYN.TO.OFS(R.DYN.MESSAGE, APP, ADDNL.INFO), called as a function: the OFS
// request for one record of a host application. Without header information
// the result is the body alone. Failures are texts in ETEXT (never cleared
// here) and an empty request, except a failed schedule body of
// LD.LOANS.AND.DEPOSITS, which leaves the loan part in place.
//
// APP<1> application, APP<2> PROCESS.NULL ("NULL" in every empty position).
// ADDNL.INFO<1,1> version, <1,2> function ("I"), <2,1> action ("PROCESS"),
// <2,2> user/password, <2,3> company (ID.COMPANY), <2,4> record id,
// <2,5> control value, <2,6> authoriser count.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "host/commons.h"
#include "mv/calls.h"
#include "shared/host_calls.h"
#include "shared/ofs_message.h"

namespace {

namespace ofs = nuv::ofs;

constexpr std::string_view kLoans = "LD.LOANS.AND.DEPOSITS";
constexpr std::string_view kSchedules = "LD.SCHEDULE.DEFINE";
constexpr std::array<std::string_view, 9> kAuditNames = {
    "RECORD.STATUS", "CURR.NO",  "INPUTTER",     "DATE.TIME",       "AUTHORISER",
    "CO.CODE",       "DEPT.CODE", "AUDITOR.CODE", "AUDIT.DATE.TIME"};

bool isAuditName(const mv::Var& name) {
  for (std::string_view a : kAuditNames)
    if (name.str() == a) return true;
  return false;
}

// The text before the first character 255, and the text after it up to the
// next one.
mv::Var recordPart(const mv::Var& message, long n) {
  return message.field(std::string_view(&mv::kSegmentMark, 1), n);
}

struct Request {
  bool processNull = false;
  mv::Var application;
  bool headerWanted = false;
  ofs::Header header;
  std::string body;
};

enum class Body { Built, NoSelection, Unwritable };

mv::Var orDefault(const mv::Var& v, const mv::Var& fallback) { return v.truth() ? v : fallback; }

// F.READ(file, id, rec, "", err): "" when the record exists, else the error.
mv::Var readError(mv::CallCell& cell, const char* file, const mv::Var& id) {
  mv::Var name(file), key = id, rec, handle(""), err;
  mv::call(cell, "F.READ", {&name, &key, &rec, &handle, &err});
  return err;
}

// CHECKS: the first that fails sets ETEXT and leaves the request empty.
bool checks(host::Commons& H, Request& r, const mv::Var& record, const mv::Var& addnl) {
  if (recordPart(record, 1).empty()) {
    H.ETEXT = "DYNAMIC ARRAY - NULL SUPPLIED";
    return false;
  }
  if (!r.application.truth()) {
    H.ETEXT = "APPLICATION - NULL SUPPLIED";
    return false;
  }
  r.headerWanted = addnl.truth();
  if (!r.headerWanted) return true;

  const mv::Var version = addnl.extract(1, 1);
  const mv::Var userPassword = addnl.extract(2, 2);
  const mv::Var user = userPassword.field("/", 1);
  mv::Var password = userPassword.field("/", 2);
  const mv::Var company = orDefault(addnl.extract(2, 3), H.ID_COMPANY);
  ofs::Header& h = r.header;
  h.function = orDefault(addnl.extract(1, 2), "I").str();
  h.action = orDefault(addnl.extract(2, 1), "PROCESS").str();

  h.application = r.application.str();
  if (version.truth()) {
    h.application = ofs::applicationPart(r.application.str(), version.str());
    static mv::CallCell readVersion;
    if (mv::Var err = readError(readVersion, "F.VERSION", mv::Var(h.application)); !err.empty()) {
      H.ETEXT = cat(mv::Var(h.application), " - F.VERSION ", err);
      return false;
    }
  }
  if (!user.empty()) {
    static mv::CallCell readUser;
    if (mv::Var err = readError(readUser, "F.USER.SIGN.ON.NAME", user); !err.empty()) {
      H.ETEXT = cat(user, " - F.USER.SIGN.ON.NAME ", err);
      return false;
    }
    // A background process never sends a password: the OFS manager checks
    // the user it names on its own terms.
    if (H.PHNO.truth()) password = "";
  }
  if (!company.empty()) {
    static mv::CallCell readCompany;
    mv::Var name("F.COMPANY"), key = company, value, fieldNo(3), handle(""), err;
    mv::call(readCompany, "F.READV", {&name, &key, &value, &fieldNo, &handle, &err});
    if (!err.empty()) {
      H.ETEXT = cat(company, " - F.COMPANY ", err);
      return false;
    }
  }
  h.user = user.str();
  h.password = password.str();
  h.company = company.str();
  h.recordId = ofs::escapeRecordId(addnl.extract(2, 4).str(), ofs::IdEscape::Comma);
  h.control = addnl.extract(2, 5).str();
  if (!h.control.empty() && (h.control.size() != 1 || std::string_view("1234").find(h.control) == std::string_view::npos)) {
    H.ETEXT = h.control + " - INVALID ZEH.CONTROL";
    return false;
  }
  h.authCount = addnl.extract(2, 6).str();
  if (!h.authCount.empty() && (h.authCount.size() != 1 || std::string_view("012").find(h.authCount) == std::string_view::npos)) {
    H.ETEXT = h.authCount + " - INVALID AUTH.NO";
    return false;
  }
  return true;
}

// BUILD.BODY: one token per sub-value of every numbered, non-audit field of
// `record`, named by the STANDARD.SELECTION record `ssId`, appended to the
// request's body.
Body buildBody(host::Commons& H, Request& r, const mv::Var& record, const mv::Var& ssId) {
  if (!record.truth()) return Body::Built;
  mv::Var ss, err;
  nuv::hostcall::cacheRead(mv::Var("F.STANDARD.SELECTION"), ssId, ss, err);
  if (!err.empty()) {
    H.ETEXT = cat(ssId, " - F.STANDARD.SELECTION ", err);
    return Body::NoSelection;
  }
  const mv::Var names = ss.extract(1);
  const mv::Var numbers = ss.extract(3);
  const std::string fm(1, mv::kFieldMark), vm(1, mv::kValueMark), sm(1, mv::kSubValueMark);
  const long fields = record.dcount(fm);
  for (long f = 1; f <= fields; ++f) {
    long p = 0;
    if (!numbers.locate(mv::Var(f), p, 1)) continue;
    const mv::Var name = names.extract(1, p);
    if (isAuditName(name)) continue;
    const mv::Var field = record.extract(f);
    const long values = std::max(1L, field.dcount(vm));
    for (long v = 1; v <= values; ++v) {
      const mv::Var value = field.extract(1, v);
      const long subs = std::max(1L, value.dcount(sm));
      for (long s = 1; s <= subs; ++s) {
        mv::Var sub = value.extract(1, 1, s);
        if (sub.empty() && r.processNull) sub = "NULL";
        if (sub.empty()) continue;
        if (!ofs::appendToken(r.body, name.str(), v, s, sub.str())) {
          H.ETEXT = name.str() + ":" + std::to_string(v) + ":" + std::to_string(s) +
                    " - VALUE CANNOT BE WRITTEN IN OFS";
          return Body::Unwritable;
        }
      }
    }
  }
  return Body::Built;
}

}  // namespace

MV_FUNCTION("DYN.TO.OFS", VRK_DYN_2ETO_2EOFS, 4) {
  host::Commons& H = host::prologue();
  mv::Var& result = *args[0];
  const mv::Var record = *args[1];
  const mv::Var app = *args[2];
  const mv::Var addnl = *args[3];
  result = "";

  Request r;
  r.processNull = app.extract(2).truth();
  r.application = app.extract(1);
  if (!checks(H, r, record, addnl)) return;

  // BODY
  if (r.application.str() == kLoans) {
    if (buildBody(H, r, recordPart(record, 1), mv::Var(kLoans)) != Body::Built) return;
    if (!r.body.empty()) {
      r.body.append(ofs::kSecondRecord);
      // A schedule without its STANDARD.SELECTION leaves the loan part in
      // place (the caller learns of it from ETEXT); a value that cannot be
      // written refuses the whole request.
      if (buildBody(H, r, recordPart(record, 2), mv::Var(kSchedules)) == Body::Unwritable) return;
    }
  } else if (buildBody(H, r, recordPart(record, 1), r.application) != Body::Built) {
    return;
  }

  // ASSEMBLY
  if (r.body.empty()) return;
  std::string request = r.headerWanted ? ofs::writeHeader(r.header, ofs::HeaderForm::Full) : "";
  request += r.body;
  result = mv::Var(std::move(request));
}
