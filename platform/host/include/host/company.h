// Companies and file names. LOAD.COMPANY switches the process to a company:
// ID.COMPANY, R.COMPANY (field n in element n), R.DATES (the DATES record of
// the company), TODAY (its field 1) and LCCY (the company's local currency).
//
// Logical file names are "F." + application [+ "$NAU" | "$HIS" ...]. The
// application's FILE.CONTROL record tells where its data lives: field 6
// "INT" (or empty, or no record at all) means one file for the installation,
// named as the logical name; any other classification ("FIN", "CUS", ...)
// means one file per company, "F" + the company's mnemonic + "." +
// application + suffix (FBNK.CUSTOMER). Every other name (physical names,
// "VOC", "&SAVEDLISTS&", paths) stays as it is.
#pragma once

#include <string>
#include <string_view>

#include "host/status.h"
#include "mv/var.h"

namespace host {

// COMPANY record positions.
inline constexpr long kCompanyName = 1;
inline constexpr long kCompanyMnemonic = 3;
inline constexpr long kCompanyLocalCurrency = 9;
inline constexpr long kCompanyConsolidationMark = 11;
inline constexpr long kCompanyListedAs = 64;
// DATES record positions.
inline constexpr long kDatesToday = 1;
inline constexpr long kDatesLastWorkingDay = 3;
inline constexpr long kDatesNextWorkingDay = 4;
// FILE.CONTROL positions.
inline constexpr long kFileControlDescription = 1;
inline constexpr long kFileControlSuffixes = 3;
inline constexpr long kFileControlClassification = 6;

// LOAD.COMPANY: on failure the current company stays as it was.
Status loadCompany(const mv::Var& companyId);

// The physical name of a file name for the current company.
std::string physicalName(std::string_view name);
// The physical name for a given company mnemonic.
std::string physicalNameFor(std::string_view name, std::string_view mnemonic);
// The application of an "F" file name: "F.X$NAU" and "FBNK.X" give "X";
// any other name gives "".
std::string applicationOf(std::string_view fileName);
// True when the application's data lives in one file per company.
bool isCompanyLevel(std::string_view application);

}  // namespace host
