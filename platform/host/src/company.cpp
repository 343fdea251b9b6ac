#include "host/company.h"

#include "fileio_internal.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "host/session.h"
#include "mv/calls.h"

namespace host {
namespace {

bool isMnemonic(std::string_view s) {
  if (s.size() != 3) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

std::string applicationOf(std::string_view fileName) {
  if (fileName.size() < 3 || fileName[0] != 'F') return "";
  const std::size_t dot = fileName.find('.');
  if (dot == std::string_view::npos) return "";
  const std::string_view mnemonic = fileName.substr(1, dot - 1);
  if (!mnemonic.empty() && !isMnemonic(mnemonic)) return "";
  std::string_view app = fileName.substr(dot + 1);
  app = app.substr(0, app.find('$'));
  return std::string(app);
}

bool isCompanyLevel(std::string_view application) {
  if (application.empty()) return false;
  mv::Var rec;
  if (!detail::cacheReadPhysical("F.FILE.CONTROL", mv::Var(std::string(application)), rec)) return false;
  const std::string cls = rec.extract(kFileControlClassification).str();
  return !cls.empty() && cls != "INT";
}

std::string physicalNameFor(std::string_view name, std::string_view mnemonic) {
  if (name.size() < 3 || name.substr(0, 2) != "F." || mnemonic.empty()) return std::string(name);
  if (!isCompanyLevel(applicationOf(name))) return std::string(name);
  return "F" + std::string(mnemonic) + std::string(name.substr(1));
}

std::string physicalName(std::string_view name) {
  return physicalNameFor(name, commons().R_COMPANY(kCompanyMnemonic).str());
}

Status loadCompany(const mv::Var& companyId) {
  if (companyId.empty()) return Status::failure("COMPANY CODE MISSING");
  if (Status s = checkFileName(companyId.str()); !s)
    return Status::failure("INVALID COMPANY CODE");
  mv::Var company, dates;
  if (Status s = cacheRead("F.COMPANY", companyId, company); !s)
    return Status::failure("COMPANY " + companyId.str() + " - " + s.error);
  if (Status s = cacheRead("F.DATES", companyId, dates); !s)
    return Status::failure("DATES OF COMPANY " + companyId.str() + " - " + s.error);
  Commons& H = commons();
  H.ID_COMPANY = companyId;
  H.R_COMPANY.parse(company);
  H.R_DATES.parse(dates);
  H.TODAY = dates.extract(kDatesToday);
  H.LCCY = company.extract(kCompanyLocalCurrency);
  return Status::success();
}

}  // namespace host

// LOAD.COMPANY(companyId): a company that cannot be loaded ends the run; the
// process stays in the company it was in.
MV_ROUTINE("LOAD.COMPANY", VRK_LOAD_2ECOMPANY, 1) {
  host::prologue();
  if (host::Status s = host::loadCompany(*args[0]); !s) host::fatalError("LOAD.COMPANY", s.error);
}
