// What committing STANDARD.SELECTION and LOCAL.REF.TABLE records does beyond
// the write.
#include "app_commit.h"

#include <set>
#include <string>
#include <utility>

#include "host/apps.h"
#include "host/company.h"
#include "host/data_library.h"
#include "host/fileio.h"
#include "host/stdsel.h"
#include "host/template.h"
#include "host/versions.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/terminal.h"

namespace host::commit {
namespace {

constexpr long kRebuildFlag = 28;
constexpr long kLrtTables = 1;
constexpr long kLocalTableName = 1;

// `av` 0: the field as a whole.
void storeEndError(Commons& H, long af, const mv::Var& message, long av = 0) {
  H.AF = mv::Var(af);
  H.AV = av ? mv::Var(av) : mv::Var("");
  H.AS = mv::Var("");
  H.ETEXT = message;
  mv::call("STORE.END.ERROR", {});
}

// The dictionary shared by the application's files follows the record.
void regenerateDictionary(const std::string& application, const mv::Var& ssRecord) {
  mv::File dict;
  if (application.empty() || !mv::openDict(physicalName("F." + application), dict)) return;
  if (Status s = writeDictionary(dict, ssRecord); !s)
    mv::crt(mv::Var(application + " - DICTIONARY NOT REGENERATED: " + s.error));
}

// A routine named in a version leads back into the template: one of its
// steps, or the main of an application (the host's own, or any program
// PGM.FILE lists as an application).
bool reentersTemplate(std::string name) {
  if (!name.empty() && name[0] == '@') name.erase(0, 1);
  if (name.empty()) return false;
  if (isTemplateStep(name) || hostApplication(name)) return true;
  mv::Var pgm;
  if (!cacheRead("F.PGM.FILE", mv::Var(name), pgm)) return false;
  const std::string type = pgm.extract(1).str();
  return type == "H" || type == "U" || type == "L";
}

// A user field named like one of the application's own fields would take
// its place in the dictionary, and every query of that name would read the
// user's position instead.
void refuseSystemNames(Commons& H) {
  const std::string application = H.ID_NEW.str();
  const mv::Var ss = H.R_NEW.build();
  const mv::Var names = H.R_NEW(kSsUsrNames);
  const long n = names.empty() ? 0 : names.dcount(std::string(1, mv::kValueMark));
  for (long av = 1; av <= n; ++av) {
    const std::string name = names.extract(1, av).str();
    if (isSystemFieldName(ss, application, name))
      storeEndError(H, kSsUsrNames, mv::Var(duplicateFieldText(name, application)), av);
  }
}

// The user field each local table of the record becomes: the table's
// SHORT.NAME, else its id.
mv::Var localFieldName(const mv::File& localTables, bool tablesOpen, const mv::Var& table) {
  mv::Var rec;
  if (tablesOpen && localTables.read(table, rec) && !rec.extract(kLocalTableName).empty())
    return rec.extract(kLocalTableName);
  return table;
}

}  // namespace

void versionCrossval(Commons& H) {
  for (const long af : {kVersionIdRtn, kVersionStartRtn, kVersionRecordRtn, kVersionInputRtn,
                        kVersionAuthRtn}) {
    const mv::Var routines = H.R_NEW(af);
    const long n = routines.empty() ? 0 : routines.dcount(std::string(1, mv::kValueMark));
    for (long av = 1; av <= n; ++av) {
      const mv::Var name = routines.extract(1, av);
      if (!reentersTemplate(name.str())) continue;
      H.AF = mv::Var(af);
      H.AV = mv::Var(av);
      H.AS = mv::Var("");
      H.ETEXT = cat(mv::Var("& - A TEMPLATE STEP OR AN APPLICATION CANNOT RUN FROM A VERSION"), mv::FM, name);
      mv::call("STORE.END.ERROR", {});
    }
  }
}

void standardSelectionCrossval(Commons& H) {
  const bool rebuild = H.R_NEW(kRebuildFlag).str() == "Y";
  H.R_NEW(kRebuildFlag) = mv::Var("");
  if (rebuild) {
    Layout layout;
    if (!layoutOf(H.ID_NEW.str(), layout)) {
      storeEndError(H, kRebuildFlag, cat(mv::Var("& - NO FIELD DEFINITIONS"), mv::FM, H.ID_NEW));
      return;
    }
    H.R_NEW.parse(rebuildSystemFields(H.R_NEW.build(), layout));
  }
  refuseSystemNames(H);
}

void standardSelectionAuthorised(Commons& H) {
  regenerateDictionary(H.ID_NEW.str(), H.R_NEW.build());
}

void localRefTableCrossval(Commons& H) {
  const std::string application = H.ID_NEW.str();
  mv::File localTables;
  const bool tablesOpen = openHostFile("F.LOCAL.TABLE", localTables).ok();
  const mv::Var ss = standardSelection(application);
  const mv::Var tables = H.R_NEW(kLrtTables);
  const long n = tables.empty() ? 0 : tables.dcount(std::string(1, mv::kValueMark));
  for (long k = 1; k <= n; ++k) {
    const mv::Var table = tables.extract(1, k);
    if (table.empty()) continue;
    const std::string name = localFieldName(localTables, tablesOpen, table).str();
    if (isSystemFieldName(ss, application, name))
      storeEndError(H, kLrtTables, mv::Var(duplicateFieldText(name, application)), k);
  }
}

void localRefTableAuthorised(Commons& H) {
  const std::string application = H.ID_NEW.str();
  mv::File ssFile, localTables;
  if (!openHostFile("F.STANDARD.SELECTION", ssFile)) return;
  const bool tablesOpen = openHostFile("F.LOCAL.TABLE", localTables).ok();
  mv::Var ss;
  if (!ssFile.read(mv::Var(application), ss)) ss = standardSelectionFromDefinitions(application);

  const mv::Var tables = H.R_NEW(kLrtTables);
  const long n = tables.empty() ? 0 : tables.dcount(std::string(1, mv::kValueMark));
  for (long k = 1; k <= n; ++k) {
    const mv::Var table = tables.extract(1, k);
    if (table.empty()) continue;
    const mv::Var name = localFieldName(localTables, tablesOpen, table);
    if (isSystemFieldName(ss, application, name.str())) continue;
    long pos = 0;
    ss.locate(name, pos, kSsUsrNames);
    ss.replace(kSsUsrNames, pos, name);
    ss.replace(kSsUsrTypes, pos, mv::Var("D"));
    ss.replace(kSsUsrPositions, pos, mv::Var("LOCAL.REF<1," + std::to_string(k) + ">"));
  }
  if (mv::Result r = ssFile.write(mv::Var(application), ss); !r) {
    mv::crt(mv::Var(application + " - STANDARD.SELECTION NOT UPDATED: " + r.text));
    return;
  }
  regenerateDictionary(application, ss);
}

void dlDefineCrossval(Commons& H) {
  // A record listed twice would be saved, judged and restored twice, and a
  // definition listing one record over and over holds the data-library lock
  // for as long as its copies take: each record may be listed once.
  const mv::Var files = H.R_NEW(kDlDefineFileNames), ids = H.R_NEW(kDlDefineRecordNames);
  std::set<std::pair<std::string, std::string>> listed;
  for (long v = 1, n = files.dcount(std::string(1, mv::kValueMark)); v <= n; ++v) {
    const std::string file = files.extract(1, v).str();
    const mv::Var those = ids.extract(1, v);
    for (long i = 1, m = those.dcount(std::string(1, mv::kSubValueMark)); i <= m; ++i) {
      const std::string id = those.extract(1, 1, i).str();
      if (file.empty() || id.empty() || listed.insert({file, id}).second) continue;
      storeEndError(H, kDlDefineRecordNames, mv::Var(file + " " + id + " - LISTED MORE THAN ONCE"), v);
      return;
    }
  }
}

}  // namespace host::commit
