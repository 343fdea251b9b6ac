// EB.OAF.CHECK.RECORD: the record check of EB.OFS.AUTO.FUNCTION. An empty
// definition whose id is the current release is filled with the upgrade's
// definition: one line per host file of the upgrade list REL.<release>.DATA
// (in "&SAVEDLISTS&"), authorising (type "W": inputting) every record the
// upgrade left with the inputter "1_<release>", through a version ",NUV" of
// the file, created on the way when missing. The definition asks to run at
// once after its authorisation.
//
// Files that fail the checks (no PGM.FILE record, a type outside "HUDW", no
// FILE.CONTROL record) still get lines, after the accepted ones, so the
// operator sees them; each keeps its own company spec ("ALL", the current
// company for "INT", empty without FILE.CONTROL) and an empty type when it
// has no PGM.FILE record. The types are kept here, not in the host's
// PGM.TYPE.
#include <string>
#include <vector>

#include "automation/auto_function.h"
#include "host/commons.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "shared/host_calls.h"
#include "shared/progress_line.h"

namespace nuv::automation {
namespace {

constexpr char kSavedLists[] = "&SAVEDLISTS&";
constexpr char kUpgradeSource[] = "OFS.AUTO.FUNCTION";
constexpr char kVersionSuffix[] = ",NUV";
constexpr long kFoldWidth = 35;

struct UpgradeFile {
  std::string name;
  mv::Var company;
  mv::Var type;
};

struct Builder {
  host::Commons& H;
  bool goAhead = true;
  mv::Var release{};
  mv::Var upgradeList{};
  std::vector<UpgradeFile> accepted{}, failed{};
};

bool listed(const std::vector<UpgradeFile>& files, const std::string& name) {
  for (const UpgradeFile& f : files)
    if (f.name == name) return true;
  return false;
}

mv::Var readCached(const char* file, const std::string& id) {
  mv::Var rec, err;
  hostcall::cacheRead(file, id, rec, err);
  return rec;
}


void SET_UP(Builder& b) {
  b.H.COMI = mv::Var("");
  hostcall::opf(kDefinitionFile);
}

// "REL.R.SP1.DATA" is the list of release "R.SP1".
mv::Var releaseOf(const mv::Var& listId) {
  const long parts = listId.dcount(".");
  return parts > 2 ? listId.field(".", 2, parts - 2) : mv::Var("");
}

void PRECONDITIONS(Builder& b) {
  host::Commons& H = b.H;
  b.release = H.ID_NEW;
  if (b.release.str() != H.R_SPF_SYSTEM.extract(8).str()) {
    b.goAhead = false;
    return;
  }
  mv::File lists;
  if (!mv::openFile(kSavedLists, lists).ok()) {
    H.E = mv::cat(mv::Var("UNABLE TO OPEN "), mv::Var(kSavedLists).quote());
    b.goAhead = false;
    return;
  }
  mv::Var listId = mv::cat(mv::Var("REL."), b.release, ".DATA");
  if (!lists.read(listId, b.upgradeList).ok()) {
    static mv::CallCell readList;
    mv::Var command = mv::cat(mv::Var("SSELECT "), kSavedLists, " WITH @ID LIKE REL.", b.release, "...DATA");
    mv::Var ids, none1(""), none2(""), none3("");
    mv::call(readList, "EB.READLIST", {&command, &ids, &none1, &none2, &none3});
    listId = ids.extract(1);
    if (listId.empty() || !lists.read(listId, b.upgradeList).ok()) {
      b.goAhead = false;
      return;
    }
  }
  b.release = releaseOf(listId);
  if (!H.R_NEW(kDescription).empty() || !H.R_NEW(kNoUpgradeBuild).empty()) b.goAhead = false;
}

void CHECK_FILES(Builder& b) {
  showProgress(mv::Var("CHECKING REL.FILES"));
  walkList(b.upgradeList, [&](const mv::Var& item) {
    mv::Var file = item.field(">", 1);
    if (file.substr(1, 2).str() == "F.") file = file.substr(3);
    const std::string name = file.str();
    if (name.empty() || name == "EB.ERROR" || name == "CONVERSION.DETAILS" || name == "VOC") return true;
    const mv::Var program = readCached("F.PGM.FILE", name);
    const mv::Var control = readCached("F.FILE.CONTROL", name);
    const mv::Var type = program.extract(1);
    UpgradeFile f{name, mv::Var(""), type};
    if (!control.empty()) f.company = control.extract(6).str() == "INT" ? b.H.ID_COMPANY : mv::Var("ALL");
    const bool ok = !program.empty() && !type.empty() && mv::Var("HUDW").index(type.str(), 1) > 0 &&
                    !control.empty();
    std::vector<UpgradeFile>& into = ok ? b.accepted : b.failed;
    if (!listed(into, name)) into.push_back(std::move(f));
    return true;
  });
}

// The ",NUV" version of a file, made when missing; LASTA and LASTP, the
// screen's state, survive the OFS requests that make it.
void VERSION_OF(Builder& b, const mv::Var& version) {
  host::Commons& H = b.H;
  const mv::Var lastA = H.LASTA, lastP = H.LASTP;
  static mv::CallCell ask, create;
  mv::Var name = version, no("N"), exists(""), source(kUpgradeSource);
  mv::call(ask, "BCON.CREATE.VERSION", {&name, &no, &exists, &source});
  H.LASTA = lastA;
  H.LASTP = lastP;
  if (exists.substr(1, 1).str() != "N") return;
  showProgress(mv::cat(mv::Var("CREATING "), version));
  mv::Var yes("Y"), none("");
  name = version;
  source = mv::Var(kUpgradeSource);
  mv::call(create, "BCON.CREATE.VERSION", {&name, &yes, &none, &source});
  H.LASTA = lastA;
  H.LASTP = lastP;
}

void ADD_LINES(Builder& b, const std::vector<UpgradeFile>& files) {
  host::Commons& H = b.H;
  for (const UpgradeFile& f : files) {
    const mv::Var version = mv::cat(mv::Var(f.name), kVersionSuffix);
    VERSION_OF(b, version);
    const long line = (H.R_NEW(kApplVersion).empty() ? 0 : H.R_NEW(kApplVersion).dcount(std::string(1, mv::kValueMark))) + 1;
    const bool input = f.type.str() == "W";
    const mv::Var inputter = mv::cat(mv::Var("\"1_"), b.release, "\"");
    mv::Var selection;
    if (input) {
      selection = mv::cat(mv::Var(" WITH INPUTTER EQ "), inputter);
    } else {
      selection = mv::cat(mv::Var("WITH RECORD.STATUS EQ \"INAU\" AND INPUTTER EQ "), inputter)
                      .fold(kFoldWidth)
                      .convert(std::string(1, mv::kFieldMark), std::string(1, mv::kSubValueMark));
    }
    H.R_NEW(kApplVersion).replace(1, line, version);
    H.R_NEW(kFileSuffix).replace(1, line, mv::Var(input ? "" : "NAU"));
    H.R_NEW(kSelCriteria).replace(1, line, selection);
    H.R_NEW(kSelCompany).replace(1, line, f.company);
    H.R_NEW(kOfsAction).replace(1, line, mv::Var("PROCESS"));
    H.R_NEW(kOfsFunction).replace(1, line, mv::Var(input ? "I" : "A"));
  }
}

void BUILD(Builder& b) {
  host::Commons& H = b.H;
  CHECK_FILES(b);
  showProgress(mv::Var("BUILDING DEFINITION"));
  H.R_NEW(kDescription) = mv::cat(mv::Var("Definitions for Upgrade "), b.release);
  ADD_LINES(b, b.accepted);
  ADD_LINES(b, b.failed);
  if (!H.R_NEW(kApplVersion).extract(1, 1).empty()) {
    H.R_NEW(kOfsUser) = H.OPERATOR;
    H.R_NEW(kRunNow) = mv::Var("YES");
    H.R_NEW(kOfsSourceId) = mv::Var(kUpgradeSource);
    showProgress(mv::Var("REBUILDING SCREEN"));
    static mv::CallCell alter;
    mv::call(alter, "MATRIX.ALTER", {});
  }
  showProgress(mv::Var(""));
}

}  // namespace
}  // namespace nuv::automation

MV_ROUTINE("EB.OAF.CHECK.RECORD", VRK_EB_2EOAF_2ECHECK_2ERECORD, 0) {
  using namespace nuv::automation;
  host::Commons& H = host::prologue();
  const std::string fn = H.V_FUNCTION.str();
  if (fn != "I" && fn != "C") return;
  Builder b{H};
  SET_UP(b);
  PRECONDITIONS(b);
  if (b.goAhead) BUILD(b);
  if (!H.E.empty()) {
    static mv::CallCell err;
    mv::call(err, "ERR", {});
    H.MESSAGE = mv::Var("REPEAT");
  }
}
