// Who may send an OFS request, and as whom it runs.
#include "host/commons.h"
#include "host/fileio.h"
#include "host/users.h"
#include "ofs_internal.h"

namespace host {
namespace {

// USER record positions (host/users.h).
constexpr long kUserCompanies = 5;
constexpr long kUserApplications = 6;
constexpr long kUserFunctions = 7;
constexpr char kTrustingSourceType[] = "ORVANE";
constexpr long kSourceType = 2;

bool listed(const mv::Var& values, const std::string& item) {
  const long n = values.dcount(std::string(1, mv::kValueMark));
  for (long i = 1; i <= n; ++i) {
    const mv::Var v = values.extract(1, i);
    if (v.str() == item || v.str() == "ALL") return true;
  }
  return false;
}

// Field 7 value k lists the functions of application k as "I_A_S"; "ALL"
// or nothing listed allows every function.
bool functionAllowed(const mv::Var& functions, const std::string& function) {
  const std::string& f = functions.str();
  if (f.empty() || f == "ALL") return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = f.find('_', start);
    if (f.compare(start, end == std::string::npos ? std::string::npos : end - start, function) == 0)
      return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

bool mayRun(const mv::Var& user, const std::string& application, const std::string& function) {
  const mv::Var apps = user.extract(kUserApplications);
  const mv::Var funcs = user.extract(kUserFunctions);
  const long n = apps.dcount(std::string(1, mv::kValueMark));
  for (long k = 1; k <= n; ++k) {
    const std::string app = apps.extract(1, k).str();  // a copy: extract gives a temporary
    if ((app == application || app == "ALL") && functionAllowed(funcs.extract(1, k), function))
      return true;
  }
  return false;
}

// A fresh read: rights changed by another process count at once. A file
// that cannot be read is an error with the file and the cause.
mv::Result readUserRecord(const std::string& id, mv::Var& record) {
  if (id.empty()) return mv::Result::notFound();
  return readRecordForCheck("F.USER", id, record);
}

bool readUser(const std::string& id, mv::Var& record) { return readUserRecord(id, record).ok(); }

}  // namespace

bool sourceActsFor(const mv::Var& sourceRecord, const std::string& userId) {
  if (userId.empty()) return false;
  const mv::Var users = sourceRecord.extract(kOfsSourceActsFor);
  const long n = users.empty() ? 0 : users.dcount(std::string(1, mv::kValueMark));
  for (long i = 1; i <= n; ++i)
    if (users.extract(1, i).str() == userId) return true;
  return false;
}

bool userMayUseCompany(const std::string& userId, const std::string& company) {
  mv::Var record;
  return !company.empty() && readUser(userId, record) && listed(record.extract(kUserCompanies), company);
}

bool userMayRun(const std::string& userId, const std::string& application, const std::string& function) {
  mv::Var record;
  return !application.empty() && readUser(userId, record) && mayRun(record, application, function);
}

bool admitOfsRequest(const OfsRequest& request, const mv::Var& sourceRecord, OfsOrigin origin,
                     OfsUser& who) {
  Commons& H = commons();
  const bool trusted =
      origin == OfsOrigin::Inside && sourceRecord.extract(kSourceType).str() == kTrustingSourceType;
  if (request.user.empty()) {
    // The caller's own operator, who signed on with a password already.
    who.id = H.OPERATOR.str();
    // A background listener's operator is not there to see what the folder
    // sends in his name: the source must act for him as for a named user.
    if (origin == OfsOrigin::Folder && H.PHNO.truth() && !sourceActsFor(sourceRecord, who.id)) {
      who.folderRule = FolderRule::NoUserNotActedFor;
      return false;
    }
  } else {
    // A name that does not exist is refused as a known one would be, in
    // the same time: its password is checked all the same (against the
    // stand-in hash, as a sign-on does), and a folder's request without one
    // gets the same rule.
    const bool named = userIdFor(request.user, who.id).ok();
    if (origin == OfsOrigin::Folder && request.password.empty()) {
      // Whoever can write into the folder speaks for the users the source
      // acts for, and for nobody else.
      if (!named || !sourceActsFor(sourceRecord, who.id)) {
        who.folderRule = FolderRule::NoPasswordNotActedFor;
        return false;
      }
    } else if (!trusted) {
      if (request.password.empty() || !checkPassword(request.user, request.password).ok())
        return false;
    } else if (!request.password.empty() && !H.PHNO.truth()) {
      // A trusted caller need not send a password, but one it sends must be
      // right; a background process's requests carry none that counts.
      if (!checkPassword(request.user, request.password).ok()) return false;
    }
    if (!named) return false;
  }
  if (const mv::Result r = readUserRecord(who.id, who.record); !r) {
    if (r.outcome == mv::Outcome::Error) who.readFailure = r.text;
    return false;
  }
  if (!mayRun(who.record, request.application, request.function)) return false;
  if (!request.company.empty() && !listed(who.record.extract(kUserCompanies), request.company))
    return false;
  return true;
}

}  // namespace host
