// OFS.AUTO.FUNCTION.MANAGER: turns auto-function definitions into OFS
// requests, one per selected record.
//
// Online (OAF$PROCESS.MODE "ONLINE"): the definition in R.NEW, just
// authorised; each request goes at once through OFS.ORVANE.MANAGER on the
// definition's OFS source, each reply is judged by NUV.ANALYSE.OFS.MSG and
// the line's statistics are written into R.NEW (fields 6, 16-19).
// Batch (mode empty): the definitions listed in the local field OFS.AUTO.FUNC
// of OFS$SOURCE.REC; each request is written into the source's input folder
// under <mnemonic>.<application>.<escaped id>.
//
// Either way a definition runs as its OFS.USER only when its last change was
// approved by that user, a user with the shell or two users
// (host::approvedToRunAs); in batch a refused one is reported to the drain
// and the others are still written.
//
// A value false by the truth rule ("" or "0") sends no token, so a definition
// cannot set a field to zero. A value holding a comma travels between quotes;
// one that cannot travel at all is refused when the definition is input, and
// is left out (with a log line) should a definition hold one anyway.
// "HOLD - OVERRIDE" replies count as sent without error.
#include <string>
#include <unordered_set>

#include "automation/auto_function.h"
#include "host/commons.h"
#include "host/control_fields.h"
#include "host/fileio.h"
#include "host/ofs.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "mv/files.h"
#include "mv/system.h"
#include "mv/terminal.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"
#include "shared/ofs_message.h"
#include "shared/progress_line.h"

namespace nuv::automation {
namespace {

struct Run {
  host::Commons& H;
  bool online = false;
  bool running = true;
  mv::Var errorText{""};
  mv::Var FN_COMPANY{"F.COMPANY"}, F_COMPANY{};
  mv::Var FN_DEFINITION{kDefinitionFile}, F_DEFINITION{};
  mv::Var FN_USER{"F.USER"}, F_USER{};
  mv::Var FN_FILE_CONTROL{"F.FILE.CONTROL"}, F_FILE_CONTROL{};
  mv::Var companyList{""};
  mv::Var definitionIds{""};
  mv::Var inDirName{""};
  mv::File inDir{};
  // Already selected files and already written requests: sets, so a run
  // over N records costs O(N).
  std::unordered_set<std::string> selected{};
  std::unordered_set<std::string> written{};

  // The definition and the line at work.
  mv::Var definitionId{}, definition{}, signOn{};
  long line = 0;
  mv::Var applVersion{}, application{}, selection{}, companies{}, suffix{}, action{}, function{};
  mv::Var specs{}, values{};
  std::string body{};
};

mv::Var readCached(const mv::Var& fileName, const mv::Var& id) {
  mv::Var rec, err;
  hostcall::cacheRead(fileName, id, rec, err);
  return rec;
}

mv::Var readList(const mv::Var& command, mv::Var& count) {
  static mv::CallCell cell;
  mv::Var cmd = command, list, none(""), err;
  mv::call(cell, "EB.READLIST", {&cmd, &list, &none, &count, &err});
  return list;
}

void progress(const Run& r, const mv::Var& text) {
  if (r.H.PHNO.truth() || r.H.RUNNING_UNDER_BATCH.truth()) {
    mv::print(text);
    return;
  }
  showProgress(text);
}

void logLine(const mv::Var& text) {
  mv::print(mv::cat(mv::oconv(mv::TIME(), mv::Var("MTS")), " ", mv::oconv(mv::DATE(), mv::Var("D/")),
                    " - ", text));
}

void stop(Run& r, const mv::Var& text) {
  r.errorText = text;
  r.running = false;
}

void SET_UP(Run& r) {
  hostcall::opf(r.FN_COMPANY, r.F_COMPANY);
  hostcall::opf(r.FN_DEFINITION, r.F_DEFINITION);
  hostcall::opf(r.FN_USER, r.F_USER);
  hostcall::opf(r.FN_FILE_CONTROL, r.F_FILE_CONTROL);
}

void SELECT_COMPANIES(Run& r) {
  const mv::Var command =
      mv::cat(mv::Var("SSELECT "), r.FN_COMPANY.extract(1), " WITH CONSOLIDATION.MARK EQ ", mv::Var("N").quote());
  mv::Var count;
  r.companyList = readList(command, count);
  if (r.companyList.empty()) stop(r, mv::cat(command, " = NO RECORDS SELECTED"));
}

void DEFINITIONS_TO_RUN(Run& r) {
  host::Commons& H = r.H;
  if (r.online) {
    r.definitionIds = H.ID_NEW;
  } else {
    static mv::CallCell lref;
    mv::Var app("OFS.SOURCE"), name("OFS.AUTO.FUNC"), pos, err;
    mv::call(lref, "WQ.GET.LOCAL.REF.POS.ARRAY", {&app, &name, &pos, &err});
    if (!err.extract(1).empty()) {
      mv::Var text = err.extract(1).raise();
      static mv::CallCell txt;
      mv::call(txt, "TXT", {&text});
      stop(r, text);
    }
    r.inDirName = H.OFS_SOURCE_REC.extract(kSourceInDir);
    // Only a folder the settings set aside for OFS takes requests: the
    // source record may name any place the writes would then land in.
    if (r.inDirName.empty() || !host::isOfsFolder(r.inDirName.str()) ||
        !mv::openFile(r.inDirName.str(), r.inDir).ok())
      stop(r, mv::cat(mv::Var("UNABLE TO OPEN "), r.inDirName));
    const long p = static_cast<long>(pos.extract(1).toInt());
    r.definitionIds = p >= 1 ? H.OFS_SOURCE_REC.extract(kSourceLocalRef, p) : mv::Var("");
  }
  const long n = r.definitionIds.empty() ? 0 : r.definitionIds.dcount(std::string(1, mv::kSubValueMark));
  progress(r, mv::cat(mv::Var(n), " - OFS.AUTO.FUNCTIONS PARAMETERS TO PROCESS"));
}

// The request body: one token for each field entry whose value is true, in the definition's order.
void BUILD_BODY(Run& r) {
  r.body.clear();
  mv::Var values = r.values;
  values.resetRemove();
  walkList(r.specs, [&](const mv::Var& spec) {
    int code = 0;
    const mv::Var value = values.removeNext(code);
    const mv::Var name = spec.field("-", 1);
    mv::Var v = spec.field("-", 2), s = spec.field("-", 3);
    if (!v.truth()) v = mv::Var(1);
    if (!s.truth()) s = mv::Var(1);
    if (!value.truth()) return true;
    if (!ofs::appendToken(r.body, name.str(), static_cast<long>(v.toInt()), static_cast<long>(s.toInt()),
                          value.str()))
      logLine(mv::cat(mv::Var("VALUE OF "), name, " IN ", r.definitionId, " CANNOT BE SENT"));
    return true;
  });
}

// The companies of the line, FM-separated.
mv::Var LINE_COMPANIES(Run& r) {
  const mv::Var control = readCached(r.FN_FILE_CONTROL, r.application);
  if (control.extract(6).str() == "INT") return r.H.ID_COMPANY;
  if (r.companies.empty()) return r.H.ID_COMPANY;
  if (r.companies.str() == "ALL") return r.companyList;
  return r.companies;
}

void DISPATCH(Run& r, const std::string& request, const mv::Var& escapedId, const mv::Var& mnemonic) {
  host::Commons& H = r.H;
  if (r.online) {
    static mv::CallCell manager, analyse;
    mv::Var source = r.definition.extract(kOfsSourceId);
    mv::Var message(request), noName(""), verdict;
    mv::call(manager, "OFS.ORVANE.MANAGER", {&source, &message});
    mv::call(analyse, "NUV.ANALYSE.OFS.MSG", {&message, &noName, &verdict});
    const long counter = verdict.empty() ? kOfsOkCount : kOfsErrCount;
    if (!verdict.empty()) logLine(verdict);
    r.definition.replace(counter, r.line, r.definition.extract(counter, r.line) + mv::Var(1));
    (void)H;
    return;
  }
  const mv::Var requestId = mv::cat(mnemonic, ".", r.application, ".", escapedId);
  if (r.written.insert(requestId.str()).second &&
      !r.inDir.write(requestId, mv::Var(request)).ok())
    stop(r, mv::cat(mv::Var("UNABLE TO WRITE "), requestId, " TO ", r.inDirName));
}

void RUN_COMPANY(Run& r, const mv::Var& companyId, long k) {
  host::Commons& H = r.H;
  if (companyId.str() != H.ID_COMPANY.str()) {
    static mv::CallCell load;
    mv::Var id = companyId;
    mv::call(load, "LOAD.COMPANY", {&id});
  }
  const mv::Var mnemonic = H.R_COMPANY(3);
  ofs::Header header;
  header.application = r.applVersion.str();
  header.function = r.function.str();
  header.action = r.action.str();
  header.user = r.signOn.str();
  header.company = companyId.str();

  mv::Var fileName = mv::cat(mv::Var("F."), r.application);
  if (!r.suffix.empty()) fileName.cat(std::string_view("$")).cat(r.suffix);
  mv::Var handle;
  hostcall::opf(fileName, handle);
  const mv::Var file = fileName.extract(1);
  if (r.selected.count(file.str())) return;

  const mv::Var command = mv::cat(mv::Var("SELECT "), file, " ", r.selection);
  mv::Var count;
  const mv::Var ids = readList(command, count);
  r.definition.replace(kLastSelCmd, r.line, k, command);
  r.definition.replace(kNoOfSelRecs, r.line, count);
  if (!ids.empty()) {
    progress(r, mv::cat(count, " - RECORDS SELECTED FROM ", file));
    long i = 0;
    walkList(ids, [&](const mv::Var& id) {
      ++i;
      const mv::Var escaped(ofs::escapeRecordId(id.str(), ofs::IdEscape::CommaAndSlash));
      header.recordId = escaped.str();
      const std::string request = ofs::writeHeader(header, ofs::HeaderForm::Short) + r.body;
      progress(r, mv::cat(mv::Var("("), mv::Var(i), "/", count, ") ", file, " ", escaped));
      DISPATCH(r, request, escaped, mnemonic);
      return r.running;
    });
  } else {
    progress(r, mv::cat(mv::Var("NO RECORDS SELECTED FROM "), file));
  }
  r.selected.insert(file.str());
}

void RUN_LINE(Run& r) {
  host::Commons& H = r.H;
  const long n = r.line;
  const mv::Var& d = r.definition;
  r.applVersion = d.extract(kApplVersion, n);
  r.application = applicationOf(r.applVersion);
  r.selection = d.extract(kSelCriteria, n).convert(std::string(1, mv::kSubValueMark), " ");
  r.companies = d.extract(kSelCompany, n).convert(std::string(1, mv::kSubValueMark), std::string(1, mv::kFieldMark));
  r.suffix = d.extract(kFileSuffix, n);
  r.action = d.extract(kOfsAction, n);
  r.function = d.extract(kOfsFunction, n);
  r.specs = d.extract(kOfsFields, n).convert(std::string(1, mv::kSubValueMark), std::string(1, mv::kValueMark));
  r.values = d.extract(kOfsFieldValues, n).convert(std::string(1, mv::kSubValueMark), std::string(1, mv::kValueMark));
  if (r.online) {
    r.definition.replace(kLastRun, n,
                         mv::cat(mv::Var("AT "), mv::oconv(mv::DATE(), mv::Var("D")), " ",
                                 mv::oconv(mv::TIME(), mv::Var("MTS"))));
    for (long f : {kLastSelCmd, kNoOfSelRecs, kOfsOkCount, kOfsErrCount}) r.definition.replace(f, n, mv::Var(""));
  }
  BUILD_BODY(r);
  const mv::Var companies = LINE_COMPANIES(r);
  const mv::Var before = H.ID_COMPANY;
  long k = 0;
  walkList(companies, [&](const mv::Var& companyId) {
    RUN_COMPANY(r, companyId, ++k);
    return r.running;
  });
  if (H.ID_COMPANY.str() != before.str()) {
    static mv::CallCell load;
    mv::Var id = before;
    mv::call(load, "LOAD.COMPANY", {&id});
  }
}

void RUN_DEFINITION(Run& r) {
  const mv::Var lines = r.definition.extract(kApplVersion);
  const long count = lines.empty() ? 0 : lines.dcount(std::string(1, mv::kValueMark));
  progress(r, mv::cat(mv::Var(count), " - FILES TO PROCESS IN OFS.AUTO.FUNCTION ", r.definitionId));
  for (r.line = 1; r.line <= count && r.running; ++r.line) RUN_LINE(r);
}

void RUN_DEFINITIONS(Run& r) {
  walkList(r.definitionIds, [&](const mv::Var& id) {
    r.definitionId = id;
    r.definition = r.online ? r.H.R_NEW.build() : readCached(r.FN_DEFINITION, id);
    if (r.definition.empty()) return r.running;
    const mv::Var user = readCached(r.FN_USER, r.definition.extract(kOfsUser));
    if (user.empty()) return r.running;
    // The definition read here is what its requests are built from: it is
    // sent as its OFS.USER only when that user, a shell user or two users
    // approved it.
    const host::RunApproval approval =
        host::approvedToRunAs("EB.OFS.AUTO.FUNCTION", id, r.definition, r.definition.extract(kOfsUser));
    if (!approval.approved) {
      if (r.online) stop(r, mv::Var(approval.text));
      else host::refuseBatchStageDefinition(approval.text);
      return r.running;
    }
    r.signOn = user.extract(2);
    RUN_DEFINITION(r);
    if (r.online) r.H.R_NEW.parse(r.definition);
    return r.running;
  });
}

}  // namespace
}  // namespace nuv::automation

MV_ROUTINE("OFS.AUTO.FUNCTION.MANAGER", VRK_OFS_2EAUTO_2EFUNCTION_2EMANAGER, 0) {
  using namespace nuv::automation;
  host::Commons& H = host::prologue();
  Run r{H};
  r.online = nuv::OAF_PROCESS_MODE().str() == "ONLINE";
  SET_UP(r);
  SELECT_COMPANIES(r);
  DEFINITIONS_TO_RUN(r);
  if (r.running) RUN_DEFINITIONS(r);
  if (!r.errorText.empty()) {
    H.TEXT = r.errorText;
    static mv::CallCell fatal;
    mv::Var name = mv::system(40);
    mv::call(fatal, "FATAL.ERROR", {&name});
  }
}
