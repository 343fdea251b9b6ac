// V.ETD.ENABLE.MODIFICATION: the version routine of EB.TABLE.DEFINITION that
// reopens an authorised definition for change. When the user asks for an
// authorised definition in input with "-A" as the next type-ahead word, it
// asks for confirmation (and again when the table already holds records),
// then moves the definition to the unauthorised file on hold ("IHLD"),
// keeping its former image in the history file and recording the questions
// confirmed in the local field DEFN.MOD.AUDIT.
//
// The move never leaves a definition half-moved: the history copy is
// written first, then the unauthorised record, and the authorised record is
// deleted last, under a pending note as an authorisation is (host
// reopenForChange), so a move stopped in between is finished by the next
// read of the definition. When a step fails, what this move wrote is taken
// back and the user is told through E (MESSAGE "REPEAT"); when taking it
// back fails too, E says so, and the next read finishes the move.
#include <optional>
#include <string>

#include "host/commons.h"
#include "host/fileio.h"
#include "host/template.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "mv/files.h"
#include "mv/var.h"
#include "shared/host_calls.h"

namespace {

// Positions of an EB.TABLE.DEFINITION record.
constexpr long kTablePrefix = 2;
constexpr long kClassification = 26;
constexpr long kRecordStatus = 38;
constexpr long kCurrNo = 39;
constexpr long kInputter = 40;
constexpr long kDateTime = 41;
constexpr long kAuthoriser = 42;
constexpr long kDeptCode = 44;
constexpr long kSpfKeepInputters = 52;

const char kDefinitions[] = "F.EB.TABLE.DEFINITION";
const char kModifyQuestion[] = "ARE YOU TRYING TO MODIFY THE DEFINITIONS?";
const char kNotReopened[] = "EB-WQ.ETD.NOT.REOPENED";

struct HostFile {
  mv::Var name;
  mv::Var handle;
  const mv::File* file() const { return host::fileOf(handle); }
};

struct Reopening {
  bool goAhead = true;
  mv::Var saveMsgs{""};
  mv::Var auditPos{""};
  long localRefField = 0;
  HostFile definitions, unauthorised, history;
  mv::Var record{""};  // the authorised definition as read by the checks
  mv::Var dataFiles[3];  // the table's live, $NAU and $HIS files
};

HostFile openedFile(const std::string& name) {
  HostFile f{mv::Var(name), mv::Var("")};
  nuv::hostcall::opf(f.name, f.handle);
  return f;
}

// F.READ: the record, or nothing when it is not there.
std::optional<mv::Var> readRecord(HostFile& f, const mv::Var& id) {
  static mv::CallCell cell;
  mv::Var rec(""), err(""), key = id;
  mv::call(cell, "F.READ", {&f.name, &key, &rec, &f.handle, &err});
  if (err.truth()) return std::nullopt;
  return rec;
}

void setUp(Reopening& r) {
  r.definitions = openedFile(kDefinitions);
  r.unauthorised = openedFile(std::string(kDefinitions) + "$NAU");
  r.history = openedFile(std::string(kDefinitions) + "$HIS");
}

// A definition already open for change is left alone; a new one has nothing
// to reopen.
void checkRecords(host::Commons& H, Reopening& r) {
  const std::optional<mv::Var> held = readRecord(r.unauthorised, H.COMI);
  if (held && !held->empty()) {
    r.goAhead = false;
    return;
  }
  const std::optional<mv::Var> live = readRecord(r.definitions, H.COMI);
  if (!live) {
    r.goAhead = false;
    return;
  }
  r.record = *live;
}

void openDataFiles(host::Commons& H, Reopening& r) {
  const std::string base = "F." + r.record.extract(kTablePrefix).str() + "." + H.COMI.str();
  const char* suffixes[] = {"", "$NAU", "$HIS"};
  for (int i = 0; i < 3; ++i) r.dataFiles[i] = openedFile(base + suffixes[i]).name;
}

void checkAuditField(host::Commons& H, Reopening& r) {
  static mv::CallCell findField, locRef;
  mv::Var app("EB.TABLE.DEFINITION"), field("LOCAL.REF");
  mv::call(findField, "EB.FIND.FIELD.NO", {&app, &field});
  if (!field.truth() || !field.isNumeric()) return;
  r.localRefField = static_cast<long>(field.toInt());
  mv::Var name("DEFN.MOD.AUDIT"), positions(""), errors("");
  mv::call(locRef, "GET.LOC.REF.CACHE", {&app, &name, &positions, &errors});
  const mv::Var error = errors.extract(1);
  if (error.truth()) {
    // The error value sits one mark level down inside the list of errors.
    const mv::Var raised = error.convert(mv::cat(mv::VM, mv::SM).str(), mv::cat(mv::FM, mv::VM).str());
    H.E = mv::cat(mv::Var("& - LOCAL REF FIELD MISSING"), mv::FM, raised.extract(2));
    r.goAhead = false;
    return;
  }
  r.auditPos = positions.extract(1);
}

// "-A" as the next type-ahead word asks for the reopening; the word is used
// up as a prompt would use it.
void checkAmendWord(host::Commons& H, Reopening& r) {
  if (H.INPUT_BUFFER.field(" ", 1).str() != "-A") {
    r.goAhead = false;
    return;
  }
  if (H.ZEHACTIVE.truth()) {
    H.INPUT_BUFFER = H.INPUT_BUFFER.field(" ", 2, 99);
    return;
  }
  static mv::CallCell inp;
  const mv::Var savedComi = H.COMI;
  mv::Var prompt("DUMMY PROMPT FOR AMENDMENT"), col("8"), row("22"), len("35"), type("A");
  mv::call(inp, "INP", {&prompt, &col, &row, &len, &type});
  H.COMI = savedComi;
}

bool confirmed(host::Commons& H, const mv::Var& question) {
  static mv::CallCell ove;
  H.TEXT = question;
  mv::call(ove, "OVE", {});
  return H.TEXT.substr(1, 1).str() == "Y";
}

bool anyIds(const mv::Var& file) {
  mv::Var ids(""), err("");
  nuv::hostcall::cacheRead(file, "SelectIDs", ids, err);
  return !ids.extract(1).empty();
}

// The first of the table's files that holds a record, if any.
std::optional<mv::Var> fileWithRecords(Reopening& r) {
  if (r.record.extract(kClassification).str() == "FIN") {
    // A financial table is looked at once there is a company to look at; the
    // names of its files do not depend on the company.
    static mv::CallCell readList;
    mv::Var command("SSELECT F.COMPANY WITH CONSOLIDATION.MARK EQ \"N\""), list(""), option(""), count(""),
        err("");
    mv::call(readList, "EB.READLIST", {&command, &list, &option, &count, &err});
    if (!count.truth()) return std::nullopt;
  }
  for (const mv::Var& file : r.dataFiles)
    if (anyIds(file)) return file;
  return std::nullopt;
}

void checkQuestions(host::Commons& H, Reopening& r) {
  r.saveMsgs = mv::Var(kModifyQuestion);
  if (!confirmed(H, r.saveMsgs)) {
    r.goAhead = false;
    return;
  }
  const std::optional<mv::Var> holding = fileWithRecords(r);
  if (!holding) return;
  const mv::Var question = mv::cat(mv::Var("RECORDS EXIST IN "), *holding, " CONTINUE WITH MODIFICATION ?");
  r.saveMsgs = mv::cat(r.saveMsgs, mv::VM, question);
  if (!confirmed(H, question)) r.goAhead = false;
}

// yymmddhhmm: the date as "D/" gives it (month first), the time as "MT".
mv::Var dateTimeStamp() {
  const mv::Var date = mv::oconv(mv::DATE(), mv::Var("D/"));
  return mv::cat(date.substr(9, 2), date.substr(1, 2), date.substr(4, 2),
                 mv::oconv(mv::TIME(), mv::Var("MT")).change(":", ""));
}

void onHold(host::Commons& H, Reopening& r, mv::Var& rec) {
  if (r.auditPos.truth() && r.localRefField > 0)
    rec.replace(r.localRefField, static_cast<long>(r.auditPos.toInt()),
                r.saveMsgs.convert(std::string(1, mv::kValueMark), std::string(1, mv::kSubValueMark)));
  rec.replace(kCurrNo, mv::Var(""));
  rec.replace(kRecordStatus, mv::Var("IHLD"));
  const mv::Var inputter = mv::cat(H.TNO, "_", H.OPERATOR);
  if (H.R_SPF_SYSTEM.extract(kSpfKeepInputters).str() != "NO")
    rec.insert(kInputter, 1, inputter);
  else
    rec.replace(kInputter, inputter);
  rec.replace(kDateTime, dateTimeStamp());
  rec.replace(kAuthoriser, mv::Var(""));
  rec.replace(kDeptCode, mv::Var(""));
}

const char kNotTakenBack[] = "EB-WQ.ETD.REOPENING.NOT.TAKEN.BACK";

void notReopened(host::Commons& H, const char* what, const mv::Var& file) {
  H.E = mv::cat(mv::Var(kNotReopened), mv::FM, H.COMI, mv::VM, what, mv::VM, file.extract(1));
}

void move(host::Commons& H, Reopening& r) {
  const std::optional<mv::Var> live = readRecord(r.definitions, H.COMI);
  if (!live) return;
  mv::Var held = *live;
  onHold(H, r, held);
  const mv::Var historyId = mv::cat(H.COMI, ";", live->extract(kCurrNo));
  const host::ReopenResult done = host::reopenForChange("EB.TABLE.DEFINITION", H.COMI, historyId, held);
  if (done.ok()) return;
  const char* what = done.failed == "LIVE" ? "DELETE FROM" : done.failed == "OPEN" ? "OPEN" : "WRITE TO";
  const mv::Var file = done.failed == "HISTORY"        ? r.history.name
                       : done.failed == "UNAUTHORISED" ? r.unauthorised.name
                       : done.failed == "PENDING"      ? mv::Var("THE PENDING NOTE")
                                                       : r.definitions.name;
  if (done.undoError.empty()) return notReopened(H, what, file);
  H.E = mv::cat(mv::Var(kNotTakenBack), mv::FM, H.COMI, mv::VM, what, mv::VM, file.extract(1), mv::VM,
                mv::Var(done.undoError));
}

}  // namespace

MV_ROUTINE("V.ETD.ENABLE.MODIFICATION", VRK_V_2EETD_2EENABLE_2EMODIFICATION, 0) {
  host::Commons& H = host::prologue();
  if (H.APPLICATION.str() != "EB.TABLE.DEFINITION" || H.V_FUNCTION.str() != "I") return;
  Reopening r;
  setUp(r);
  checkRecords(H, r);
  if (r.goAhead) openDataFiles(H, r);
  if (r.goAhead) checkAuditField(H, r);
  if (r.goAhead) checkAmendWord(H, r);
  if (r.goAhead) checkQuestions(H, r);
  if (r.goAhead) move(H, r);
  if (H.E.truth()) {
    static mv::CallCell err;
    mv::call(err, "ERR", {});
    H.MESSAGE = mv::Var("REPEAT");
  }
}
