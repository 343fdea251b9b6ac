// BUILD.CONTROL.CLOSE: ends a package's open phase. The work set (fields 44
// and 45, pairs of file and record) becomes one DL.DEFINE pack per product
// suffix, one saved list per program file, a main saved list of the whole
// set, and the package's program, select, release, library, bin and
// data-library fields; then the work set is emptied and the package leaves
// the operator's list of open packages.
//
// Nothing is written before every check has passed and the operator has
// confirmed. A close that closes nothing says why: verified in the package
// application (the close runs after the host wrote the record, so E would
// reach nobody) the run ends in FATAL.ERROR with the reason, which makes an
// OFS reply a refusal; anywhere else the reason is a remark, and E for the
// checks that give an error. Only the operator's own "NO" ends it silently.
//
// Meant, though it looks odd: a record name holding "*" is cut there in its
// pack (the lists keep it whole); only the answer "NO" stops the close; a
// file ending in "BP" is a pack item only when the first suffix lists it;
// nothing is de-duplicated.
//
// The library and bin folders (fields 11 and 12) hold one path each, the
// folders the parameters give the first program file they list, since the
// program release reads each field whole as one path. A package whose
// program files have other folders in the parameters gets a remark saying
// which folders were kept.
#include <algorithm>
#include <string>

#include "buildcontrol/package/package.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "mv/files.h"
#include "mv/system.h"
#include "shared/host_calls.h"

namespace nuv::package {
namespace {

constexpr char kSavedLists[] = "&SAVEDLISTS&";

// Product: 2 mnemonic, 5 suffixes, 6 file names per suffix (sub-values).
constexpr long kProdMnemonic = 2, kProdSuffix = 5, kProdFileNames = 6;
// Parameter: 2 program files, 4 library and 5 bin folder of each.
constexpr long kParamLib = 4, kParamBin = 5;
// User list: 6 the operator's open packages.
constexpr long kOpenPackages = 6;
// DL.DEFINE: 1 description, 2 short name, 5 kind, 9/10 files and records,
// 30 inputter, 31 date and time, 32 authoriser, 33 company.
constexpr long kDlDesc = 1, kDlShort = 2, kDlKind = 5, kDlFiles = 9, kDlRecords = 10,
               kDlInputter = 30, kDlDateTime = 31, kDlAuthoriser = 32, kDlCompany = 33;

long values(const mv::Var& list) { return list.empty() ? 0 : list.dcount(std::string(1, mv::kValueMark)); }
long fields(const mv::Var& list) { return list.empty() ? 0 : list.dcount(std::string(1, mv::kFieldMark)); }

mv::Var noFatal(const char* file) { return mv::cat(mv::Var(file), mv::FM, "NO.FATAL.ERROR"); }

struct Close {
  explicit Close(host::Commons& h) : H(h) {}
  host::Commons& H;
  // Each name as handed to OPF (the no-fatal flag in field 2); <1> is then
  // the name the host opened, which the texts show.
  mv::Var FN_DL_DEFINE = noFatal("F.DL.DEFINE"), F_DL_DEFINE;
  mv::Var FN_BCON = noFatal("F.BUILD.CONTROL"), F_BCON;
  mv::Var FN_PRODUCT = noFatal("F.BUILD.CONTROL.PRODUCT"), F_PRODUCT;
  mv::Var FN_PARAM = noFatal("F.BUILD.CONTROL.PARAMETER"), F_PARAM;
  mv::Var FN_USER = noFatal("F.BUILD.CONTROL.USER.CONCAT"), F_USER;
  mv::File savedLists;

  mv::Var SITE_CODE, DL_DATE_TIME;
  mv::Var R_PARAM, R_USER, R_PRODUCT, MNEMONIC;
  long userPos = 0;

  mv::Var FL_NAMES_ARR, FINAL_ARR;  // one field per suffix
  mv::Var DIR_ARR, DIR_PGM_ARR;     // one field per program file
  mv::Var ALL_FL_REC_NAMES, ALL_DL_DEFINES, ALL_FROM_COMPANY, SAVE_LIST_ARR;
};

void fatal(Close& c, const mv::Var& text) {
  c.H.TEXT = text;
  mv::Var routine = mv::system(40);
  static mv::CallCell cell;
  mv::call(cell, "FATAL.ERROR", {&routine});
}

void remark(Close& c, const mv::Var& text) {
  c.H.TEXT = text;
  static mv::CallCell cell;
  mv::call(cell, "REM", {});
}

// Ends a close that closes nothing, with the reason (see above).
void notClosed(Close& c, const mv::Var& reason, bool error) {
  if (c.H.APPLICATION.str() == "BUILD.CONTROL" && c.H.V_FUNCTION.str() == "V") fatal(c, reason);
  if (error) c.H.E = reason;
  remark(c, reason);
}

// The translated error value is the reason.
void refuse(Close& c, mv::Var value) {
  static mv::CallCell etxt;
  mv::call(etxt, "NUV.ETXT", {&value});
  notClosed(c, value, true);
}

mv::Var fileName(const mv::Var& name) { return name.extract(1); }

void SET_UP(Close& c) {
  c.SITE_CODE = c.H.R_SPF_SYSTEM.extract(36).substr(6, 7);
  // yymmddhhmm from the month/day/year date and the hh:mm time.
  const mv::Var date = mv::oconv(mv::DATE(), mv::Var("D/"));
  const mv::Var time = mv::oconv(mv::TIME(), mv::Var("MT"));
  c.DL_DATE_TIME = mv::cat(date.substr(9, 2), date.substr(1, 2), date.substr(4, 2), time.field(":", 1),
                           time.field(":", 2));
  hostcall::opf(c.FN_DL_DEFINE, c.F_DL_DEFINE);
  hostcall::opf(c.FN_BCON, c.F_BCON);
  hostcall::opf(c.FN_PRODUCT, c.F_PRODUCT);
  hostcall::opf(c.FN_PARAM, c.F_PARAM);
  hostcall::opf(c.FN_USER, c.F_USER);
  if (!mv::openFile(kSavedLists, c.savedLists)) fatal(c, mv::cat(mv::Var("UNABLE TO OPEN "), kSavedLists));
}

// The checks in order; false ends the close with nothing written.
bool CHECKS(Close& c) {
  host::Commons& H = c.H;
  if (!H.ETEXT.empty()) {
    notClosed(c, H.ETEXT, true);
    return false;
  }
  {
    mv::Var error("");
    hostcall::cacheRead(c.FN_PARAM, H.ID_COMPANY, c.R_PARAM, error);
    if (!error.empty()) {
      refuse(c, mv::cat(mv::Var("EB-BCON.REC.MISS.FILE"), mv::FM, H.ID_COMPANY, mv::VM, fileName(c.FN_PARAM)));
      return false;
    }
  }
  static mv::CallCell read;
  const mv::Var where = mv::cat(fileName(c.FN_USER), " FOR ", H.OPERATOR);
  {
    mv::Var id = H.OPERATOR, error("");
    mv::call(read, "F.READ", {&c.FN_USER, &id, &c.R_USER, &c.F_USER, &error});
    if (!error.empty()) {
      notClosed(c, mv::cat(mv::Var("NO REFERENCE FOUND IN "), where), false);
      return false;
    }
  }
  if (!c.R_USER.locate(H.ID_NEW, c.userPos, kOpenPackages)) {
    notClosed(c, mv::cat(mv::Var("BUILD.CONTROL "), H.ID_NEW, " NOT UPDATED IN ", where), false);
    return false;
  }
  H.TEXT = mv::cat(mv::Var("BUILD.CONTROL "), H.ID_NEW, " WILL BE REMOVED FROM ", where);
  static mv::CallCell ove;
  mv::call(ove, "OVE", {});
  if (H.TEXT.str() == "NO") return false;
  {
    mv::Var id = H.R_NEW(pkgfield::kProduct), error("");
    mv::call(read, "F.READ", {&c.FN_PRODUCT, &id, &c.R_PRODUCT, &c.F_PRODUCT, &error});
    if (c.R_PRODUCT.empty()) {
      refuse(c, mv::cat(mv::Var("EB-WQ.REC.MISS.FILE"), mv::FM, id, mv::VM, fileName(c.FN_PRODUCT)));
      return false;
    }
    c.MNEMONIC = c.R_PRODUCT.extract(kProdMnemonic);
  }
  if (c.R_PRODUCT.extract(kProdSuffix).empty()) {
    notClosed(c, mv::cat(mv::Var("BUILD.CONTROL "), H.ID_NEW, " NOT CLOSED: PRODUCT ", H.R_NEW(pkgfield::kProduct),
                         " LISTS NO DATA-LIBRARY SUFFIXES"),
              false);
    return false;
  }
  if (H.R_NEW(pkgfield::kWsFileName).empty() || H.R_NEW(pkgfield::kWsRecordName).empty()) {
    notClosed(c, mv::cat(mv::Var("BUILD.CONTROL "), H.ID_NEW, " NOT CLOSED: ITS WORK SET IS EMPTY"), false);
    return false;
  }
  return true;
}

void SUFFIX_TABLE(Close& c) {
  const mv::Var suffixes = c.R_PRODUCT.extract(kProdSuffix);
  for (long i = 1, n = values(suffixes); i <= n; ++i)
    c.FL_NAMES_ARR.replace(i, c.R_PRODUCT.extract(kProdFileNames, i)
                                  .convert(std::string(1, mv::kSubValueMark), std::string(1, mv::kValueMark)));
  c.FINAL_ARR = mv::Var("");
}

void PROGRAM_ITEM(Close& c, const mv::Var& file, const mv::Var& record) {
  long p = 0;
  if (!c.DIR_ARR.locate(file, p)) c.DIR_ARR.replace(p, file);
  c.DIR_PGM_ARR.replace(p, -1, record);
}

void CLASSIFY(Close& c) {
  const mv::Var files = c.H.R_NEW(pkgfield::kWsFileName), records = c.H.R_NEW(pkgfield::kWsRecordName);
  const long rows = values(c.R_PRODUCT.extract(kProdSuffix));
  for (long k = 1, n = std::max(values(files), values(records)); k <= n; ++k) {
    const mv::Var file = files.extract(1, k), record = records.extract(1, k);
    c.ALL_FL_REC_NAMES.replace(k, mv::cat(file, ">", record));
    const bool program = file.str().ends_with("BP");
    for (long i = 1; i <= rows; ++i) {
      long pos = 0;
      if (c.FL_NAMES_ARR.extract(i).locate(file, pos, 1)) {
        c.FINAL_ARR.replace(i, -1, mv::cat(file, "*", record));
        break;
      }
      if (program) {
        PROGRAM_ITEM(c, file, record);
        break;
      }
    }
  }
}

// A program file's list is named by it inside "&SAVEDLISTS&": a name that
// is a path would put a separator into a record id there.
bool LIST_NAMES(Close& c) {
  for (long p = 1, n = fields(c.DIR_ARR); p <= n; ++p) {
    const mv::Var file = c.DIR_ARR.extract(p);
    if (file.index("/", 1) || file.index("\\", 1)) {
      refuse(c, mv::cat(mv::Var("EB-BCON.LIST.NAME.SEPARATOR"), mv::FM, file));
      return false;
    }
  }
  return true;
}

mv::Var packId(Close& c, const mv::Var& suffix) {
  const mv::Var& id = c.H.ID_NEW;
  if (id.substr(1, 7) == c.SITE_CODE) return mv::cat(id, ".", suffix);
  return mv::cat(c.SITE_CODE, "-", id, ".", suffix);
}

void write(Close& c, const mv::File& file, const mv::Var& name, const mv::Var& id, const mv::Var& record) {
  if (!file.write(id, record)) fatal(c, mv::cat(mv::Var("UNABLE TO WRITE TO FILE "), name));
}

void PACKS(Close& c) {
  host::Commons& H = c.H;
  const mv::Var suffixes = c.R_PRODUCT.extract(kProdSuffix);
  const mv::Var inputter = mv::cat(H.TNO, "_", H.OPERATOR);
  for (long i = 1, n = values(suffixes); i <= n; ++i) {
    mv::Var pack("");
    pack.replace(kDlDesc, mv::cat(mv::Var("DL DEFINE PACK."), mv::Var(i), " FOR ", c.MNEMONIC));
    pack.replace(kDlShort, mv::cat(mv::Var("DL.DEFINE PACK."), mv::Var(i)));
    pack.replace(kDlKind, mv::Var("S"));
    pack.replace(kDlInputter, inputter);
    pack.replace(kDlDateTime, c.DL_DATE_TIME);
    pack.replace(kDlAuthoriser, inputter);
    pack.replace(kDlCompany, H.ID_COMPANY);
    const mv::Var items = c.FINAL_ARR.extract(i);
    for (long j = 1, m = values(items); j <= m; ++j) {
      const mv::Var item = items.extract(1, j);
      pack.replace(kDlFiles, j, item.field("*", 1));
      pack.replace(kDlRecords, j, item.field("*", 2));
    }
    if (pack.extract(kDlFiles).empty()) continue;
    const mv::Var id = packId(c, suffixes.extract(1, i));
    const mv::File* file = host::fileOf(c.F_DL_DEFINE);
    if (!file) fatal(c, mv::cat(mv::Var("UNABLE TO WRITE TO FILE "), fileName(c.FN_DL_DEFINE)));
    write(c, *file, fileName(c.FN_DL_DEFINE), id, pack);
    c.ALL_DL_DEFINES.replace(1, -1, id);
    c.ALL_FROM_COMPANY.replace(1, -1, H.ID_COMPANY);
  }
}

void SAVED_LISTS(Close& c) {
  const mv::Var listId = c.H.ID_NEW.convert("-", ".");
  for (long p = 1, n = fields(c.DIR_ARR); p <= n; ++p) {
    const mv::Var records = c.DIR_PGM_ARR.extract(p);
    if (records.empty()) continue;
    const mv::Var id = mv::cat(listId, ".", c.DIR_ARR.extract(p));
    write(c, c.savedLists, mv::Var(kSavedLists), id,
          records.convert(std::string(1, mv::kValueMark), std::string(1, mv::kFieldMark)));
    c.SAVE_LIST_ARR.replace(1, -1, mv::cat(mv::Var("SL-"), id));
  }
  write(c, c.savedLists, mv::Var(kSavedLists), listId, c.ALL_FL_REC_NAMES);
}

// One library and one bin folder per package: those of the first program
// file the parameters list; any other folders are named in a remark.
void FOLDERS(Close& c) {
  host::Commons& H = c.H;
  const mv::Var known = c.R_PARAM.extract(bparam::kProgramBp);
  bool taken = false;
  mv::Var lib, bin, others("");
  for (long p = 1, n = fields(c.DIR_ARR); p <= n; ++p) {
    const mv::Var file = c.DIR_ARR.extract(p);
    long pos = 0;
    if (!known.locate(file, pos, 1)) continue;
    const mv::Var l = c.R_PARAM.extract(kParamLib, pos), b = c.R_PARAM.extract(kParamBin, pos);
    if (!taken) {
      lib = l, bin = b, taken = true;
      continue;
    }
    if (l != lib || b != bin) others.cat(mv::cat(mv::Var(" "), file, " (", l, " ", b, ")"));
  }
  if (!taken) return;
  H.R_NEW(pkgfield::kVrkdevLib) = lib;
  H.R_NEW(pkgfield::kVrkdevBin) = bin;
  if (!others.empty())
    remark(c, mv::cat(mv::Var("BUILD.CONTROL "), H.ID_NEW, " TAKES THE FOLDERS ", lib, " ", bin,
                      "; OTHER FOLDERS IN ", fileName(c.FN_PARAM), ":", others));
}

void PACKAGE_RECORD(Close& c) {
  host::Commons& H = c.H;
  const mv::Var programFiles = c.DIR_ARR.convert(std::string(1, mv::kFieldMark), std::string(1, mv::kValueMark));
  if (H.R_NEW(pkgfield::kProgramBp).empty()) H.R_NEW(pkgfield::kProgramBp) = programFiles;
  if (H.R_NEW(pkgfield::kSelectCmd).empty()) H.R_NEW(pkgfield::kSelectCmd) = c.SAVE_LIST_ARR;
  H.R_NEW(pkgfield::kReleaseBp) = programFiles;
  H.R_NEW(pkgfield::kDlDefine) = c.ALL_DL_DEFINES;
  H.R_NEW(pkgfield::kFromCompany) = c.ALL_FROM_COMPANY;
  H.R_NEW(pkgfield::kWsFileName) = mv::Var("");
  H.R_NEW(pkgfield::kWsRecordName) = mv::Var("");
  FOLDERS(c);
  // Written whole and not looked at, as the host's own write was.
  if (const mv::File* file = host::fileOf(c.F_BCON)) (void)file->write(H.ID_NEW, H.R_NEW.build());
}

void OPERATOR_LIST(Close& c) {
  const mv::File* file = host::fileOf(c.F_USER);
  if (!file) return;
  c.R_USER.remove(kOpenPackages, c.userPos);
  (void)file->write(c.H.OPERATOR, c.R_USER);
  if (c.R_USER.extract(kOpenPackages).empty()) (void)file->remove(c.H.OPERATOR);
}

}  // namespace
}  // namespace nuv::package

MV_ROUTINE("BUILD.CONTROL.CLOSE", VRK_BUILD_2ECONTROL_2ECLOSE, 0) {
  nuv::package::Close c(host::prologue());
  nuv::package::SET_UP(c);
  if (!nuv::package::CHECKS(c)) return;
  nuv::package::SUFFIX_TABLE(c);
  nuv::package::CLASSIFY(c);
  if (!nuv::package::LIST_NAMES(c)) return;
  nuv::package::PACKS(c);
  nuv::package::SAVED_LISTS(c);
  nuv::package::PACKAGE_RECORD(c);
  nuv::package::OPERATOR_LIST(c);
}
