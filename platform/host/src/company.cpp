#include "host/company.h"

#include <cstdint>
#include <string>
#include <unordered_map>

#include "fileio_internal.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "host/session.h"
#include "mv/calls.h"
#include "mv/files.h"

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

namespace {

// isCompanyLevel, and whether the answer stands for as long as the read
// cache does: it does unless FILE.CONTROL could not be read at all.
bool companyLevel(std::string_view application, bool& lasting) {
  lasting = true;
  if (application.empty()) return false;
  mv::Var rec;
  if (Status s = detail::cacheReadPhysical("F.FILE.CONTROL", mv::Var(std::string(application)), rec); !s) {
    lasting = s.error == kRecordNotFound;
    return false;
  }
  const std::string cls = rec.extract(kFileControlClassification).str();
  return !cls.empty() && cls != "INT";
}

// Every file a routine opens asks for its physical name, and each answer
// reads FILE.CONTROL through the read cache; the answers are kept while the
// cache and the account stay as they are.
struct PhysicalNames {
  std::uint64_t generation = 0;
  std::string account;
  std::unordered_map<std::string, std::string> byName;  // mnemonic "\n" name
};

}  // namespace

bool isCompanyLevel(std::string_view application) {
  bool lasting = true;
  return companyLevel(application, lasting);
}

std::string physicalNameFor(std::string_view name, std::string_view mnemonic) {
  bool lasting = true;
  return detail::physicalNameFor(name, mnemonic, lasting);
}

std::string detail::physicalNameFor(std::string_view name, std::string_view mnemonic, bool& lasting) {
  lasting = true;
  if (name.size() < 3 || name.substr(0, 2) != "F." || mnemonic.empty()) return std::string(name);
  static PhysicalNames known;
  std::string account = mv::accountDir();
  if (known.generation != detail::readCacheGeneration() || known.account != account) {
    known.byName.clear();
    known.generation = detail::readCacheGeneration();
    known.account = std::move(account);
  }
  std::string key(mnemonic);
  key += '\n';
  key += name;
  if (auto it = known.byName.find(key); it != known.byName.end()) return it->second;
  std::string physical = companyLevel(applicationOf(name), lasting)
                             ? "F" + std::string(mnemonic) + std::string(name.substr(1))
                             : std::string(name);
  if (lasting) known.byName.emplace(std::move(key), physical);
  return physical;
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
