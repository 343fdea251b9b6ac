// UNAUTH.RECORD.WRITE, AUTH.RECORD.WRITE and TRANSACTION.ABORT: where a
// record goes ($NAU, live, $HIS), its audit fields, and the end of its locks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/apps.h"
#include "host/control_fields.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "host/input_source.h"
#include "host/messages.h"
#include "host/template.h"
#include "host/users.h"
#include "mv/calls.h"
#include "mv/io.h"
#include "mv/locks.h"
#include "private_notes.h"
#include "template_checks.h"
#include "template_state.h"

namespace host::tpl {
namespace {

bool isInputFunction(const std::string& fn) {
  return fn == "I" || fn == "C" || fn == "V" || fn == "B";
}

// Whether the write steps only check: the stay was started so, or the input
// source asks for it (an OFS request to validate).
bool validating() {
  const InputSource* source = currentInputSource();
  return stay().options.validateOnly || (source && source->validateOnly());
}

long field(Commons& H, Audit a) { return auditField(H.V, a); }

// Opens the live, "$NAU" and "$HIS" files the record's FILE.CONTROL lists
// (rec.files).
Status openListedFiles(const std::string& app, OpenRecord& rec) {
  Status s = openHostFile("F." + app, rec.live);
  if (s && rec.files.hasNau) s = openHostFile("F." + app + "$NAU", rec.nau);
  if (s && rec.files.hasHis) s = openHostFile("F." + app + "$HIS", rec.his);
  return s;
}

// Reads the application's FILE.CONTROL into rec.files and opens its files.
Status openRecordFiles(const std::string& app, OpenRecord& rec) {
  rec.files = applicationFiles(app);
  if (!rec.files.readable) return Status::failure("FILE.CONTROL RECORD " + app + " UNREADABLE");
  return openListedFiles(app, rec);
}

// The files of the record, opened now when no RECORD.READ opened them (a
// main may write a record it built itself).
bool ensureFiles(Commons& H) {
  OpenRecord& rec = stay().record;
  if (rec.open && rec.id == H.ID_NEW.str()) return true;
  OpenRecord fresh;
  fresh.id = H.ID_NEW.str();
  if (const Status s = openRecordFiles(H.APPLICATION.str(), fresh); !s) {
    reportError(H, mv::Var(s.error));
    return false;
  }
  fresh.open = true;
  fresh.image = H.R_NEW.build();
  closeRecord();
  rec = std::move(fresh);
  return true;
}

// The live record as it is on file now ("" when there is none).
mv::Var liveOnFile(const OpenRecord& rec) {
  mv::Var live;
  if (!rec.live.read(mv::Var(rec.id), live)) return mv::Var("");
  return live;
}

// The number of the live record: a record written before it carried one
// (a seeded record) counts as the first.
mv::Var currentCurrNo(Commons& H, const mv::Var& live) {
  if (live.empty()) return mv::Var(0);
  const long pos = field(H, Audit::CurrNo);
  const mv::Var current = pos ? live.extract(pos) : mv::Var("");
  return current.isNumeric() ? current : mv::Var(1);
}

mv::Var nextCurrNo(Commons& H, const mv::Var& live) { return currentCurrNo(H, live) + mv::Var(1); }

// The raised overrides go into the record's OVERRIDE field, where it has one.
void keepOverrides(Commons& H) {
  if (H.OVERRIDE_LIST.empty()) return;
  const long data = dataFieldCount(H);
  for (long af = 1; af <= data; ++af)
    if (plainFieldName(H.F(af)) == "OVERRIDE") {
      H.R_NEW(af) = H.OVERRIDE_LIST.convert(std::string(1, mv::kFieldMark), std::string(1, mv::kValueMark));
      break;
    }
  H.OVERRIDE_LIST = mv::Var("");
}

// Audit fields of an input: status, inputter first (earlier inputters kept
// unless SPF says not to), the time, the company and department.
void stampInput(Commons& H, const char* status, const mv::Var& live, bool newCurrNo) {
  if (!field(H, Audit::RecordStatus)) return;
  H.R_NEW(field(H, Audit::RecordStatus)) = mv::Var(status);
  if (newCurrNo) H.R_NEW(field(H, Audit::CurrNo)) = nextCurrNo(H, live);
  mv::Var& inputter = H.R_NEW(field(H, Audit::Inputter));
  if (H.R_SPF_SYSTEM.extract(kSpfKeepInputters).str() == "NO" || inputter.empty())
    inputter = operatorStamp(H);
  else
    inputter.insert(1, 1, operatorStamp(H));
  H.R_NEW(field(H, Audit::DateTime)) = dateTimeStamp();
  H.R_NEW(field(H, Audit::Authoriser)) = mv::Var("");
  H.R_NEW(field(H, Audit::CoCode)) = H.ID_COMPANY;
  H.R_NEW(field(H, Audit::DeptCode)) = H.R_USER.extract(kUserDepartment);
  keepOverrides(H);
}

void stampAuthorise(Commons& H, const mv::Var& live) {
  if (!field(H, Audit::RecordStatus)) return;
  H.R_NEW(field(H, Audit::RecordStatus)) = mv::Var("");
  H.R_NEW(field(H, Audit::CurrNo)) = nextCurrNo(H, live);
  mv::Var& inputter = H.R_NEW(field(H, Audit::Inputter));
  if (inputter.empty()) inputter = operatorStamp(H);
  mv::Var& dateTime = H.R_NEW(field(H, Audit::DateTime));
  if (dateTime.empty()) dateTime = dateTimeStamp();
  H.R_NEW(field(H, Audit::Authoriser)) = operatorStamp(H);
  H.R_NEW(field(H, Audit::CoCode)) = H.ID_COMPANY;
}

void refuseWrite(Commons& H, const mv::Var& message) {
  reportError(H, message);
  H.MESSAGE = mv::Var("ERROR");
}

// A version stage that refused: its E (or a general text) is shown.
void refuseByStage(Commons& H) {
  const mv::Var e = H.E;
  H.E = mv::Var("");
  refuseWrite(H, e.empty() ? mv::Var(H.ID_NEW.str() + " - REFUSED BY THE VERSION") : e);
}

bool written(Commons& H, const mv::Result& r, const char* what) {
  if (r) return true;
  refuseWrite(H, mv::Var(H.ID_NEW.str() + " - " + what + " " + r.text));
  return false;
}

void finish(Commons& H, RecordEvent::Kind kind, const mv::Var& record) {
  Stay& st = stay();
  const bool validate = validating();
  st.report.records.push_back({validate ? RecordEvent::Kind::Validated : kind, st.record.id, record});
  closeRecord();
  H.MESSAGE = mv::Var("");
}

// ---- the judgement (host/control_fields.h) -----------------------------------

// The live record as the judgement sees it: none when it cannot be read.
RecordImage liveImage(const OpenRecord& rec) {
  mv::Var live;
  if (!rec.live.read(mv::Var(rec.id), live)) return std::nullopt;
  return live;
}

// The write's change as the judgement takes it: who acts, the live record
// and the record as it will be. Only the toolkit's own request, in its own
// stay, carries the fixed settings.
ChangeToJudge changeOf(Commons& H, OpenRecord& rec, Moment moment, RecordImage after) {
  ChangeToJudge c;
  c.application = H.APPLICATION.str();
  c.moment = moment;
  c.user = H.OPERATOR;
  c.shell = userHasCommandShell(H.OPERATOR);
  c.id = mv::Var(rec.id);
  c.live = liveImage(rec);
  c.after = std::move(after);
  c.nau = rec.files.hasNau ? NauFile::Kept : NauFile::None;
  c.toolkitRequest = stay().options.toolkitFixedSettings;
  return c;
}

// The judgement of an input whose record will be `after` (none: a reversal
// takes the live record away). `writtenNow`: written live with no
// unauthorised stage, so it may not wait.
Judgement judgeInput(Commons& H, OpenRecord& rec, RecordImage after, bool writtenNow) {
  if (!writesAreJudged(H.APPLICATION.str())) return {};
  ChangeToJudge c = changeOf(H, rec, Moment::Input, std::move(after));
  c.writtenNow = writtenNow;
  return judgeChange(c);
}

// The judgement of the authorisation of the waiting change, R.NEW as it
// will be written.
Judgement judgeAuthorisation(Commons& H, OpenRecord& rec) {
  if (!writesAreJudged(H.APPLICATION.str())) return {};
  ChangeToJudge c = changeOf(H, rec, Moment::Authorisation, H.R_NEW.build());
  mv::Var waiting;
  if (rec.files.hasNau && rec.nau.read(mv::Var(rec.id), waiting) && !waiting.empty()) c.waiting = waiting;
  return judgeChange(c);
}

// False when the judgement refuses, its text reported against its field.
bool taken(Commons& H, const Judgement& j) {
  if (j.verdict != Verdict::Refuse) return true;
  reportError(H, j.text, j.field, 1, 1);
  H.MESSAGE = mv::Var("ERROR");
  return false;
}

// The authorised write changes up to three files: the old live record into
// $HIS, the live record, the $NAU record gone (for a reversal: the live
// record gone). Before the first change a note of it goes among the pending
// notes; the note goes once the last change is made. Anything that stops the
// process in between leaves the note, and the next RECORD.READ of the record
// finishes or undoes the change (finishHalfDone), so a record is never both
// live and waiting, and never authorised twice.
bool authorisedWrites(Commons& H, OpenRecord& rec, const mv::Var& historyId, const mv::Var& live,
                      const mv::Var* record) {
  const mv::Var id(rec.id);
  const bool toHistory = !live.empty() && rec.files.hasHis;
  const long currNoField = field(H, Audit::CurrNo);
  const mv::Var currNo = record && currNoField ? record->extract(currNoField) : mv::Var("");
  // Without an audit block the live record cannot tell whether it was
  // written: such an application goes without the note.
  const bool noted = !record || !currNo.empty();
  if (noted) {
    mv::Var note(record ? kPendingAuthorise : kPendingReverse);
    note.replace(2, toHistory ? historyId : mv::Var(""));
    note.replace(3, currNo);
    // The "$NAU" record this write removes, by its bytes: settling removes
    // that record and no later one.
    if (rec.files.hasNau) {
      mv::Var waiting = rec.nauRecord;
      const mv::Result r = !rec.nauAsRead ? rec.nau.read(id, waiting)
                           : rec.nauFound ? mv::Result::success()
                                          : mv::Result::notFound();
      if (!r && r.outcome != mv::Outcome::NotFound && !written(H, r, "UNAUTHORISED")) return false;
      note.replace(kNoteNauRecord, mv::Var(r ? recordDigest(waiting) : std::string(kNoNauRecord)));
    }
    if (!written(H, writePending(rec, note), "PENDING")) return false;
    writeFault("PENDING");
  }
  if (toHistory) {
    if (!written(H, rec.his.write(historyId, live), "HISTORY")) return false;
    writeFault("HISTORY");
  }
  if (!written(H, record ? rec.live.write(id, *record) : rec.live.remove(id), "LIVE")) return false;
  writeFault("LIVE");
  if (rec.files.hasNau) {
    if (!written(H, rec.nau.remove(id), "UNAUTHORISED")) return false;
    writeFault("UNAUTHORISED");
  }
  return !noted || written(H, removePending(rec), "PENDING");
}

// The authorised write: history, live record, $NAU gone; an "RNAU" record
// completes its reversal instead.
void commitAuthorised(Commons& H) {
  Stay& st = stay();
  OpenRecord& rec = st.record;
  const bool validate = validating();
  const mv::Var live = liveOnFile(rec);
  const long statusField = field(H, Audit::RecordStatus);
  const mv::Var historyId = cat(mv::Var(rec.id), ";", currentCurrNo(H, live));

  if (statusField && H.R_NEW(statusField).str() == kStatusRnau) {
    if (!validate && !authorisedWrites(H, rec, historyId, live, nullptr)) return;
    return finish(H, RecordEvent::Kind::Reversed, live);
  }

  stampAuthorise(H, live);
  const mv::Var record = H.R_NEW.build();
  if (!validate && !authorisedWrites(H, rec, historyId, live, &record)) return;
  finish(H, RecordEvent::Kind::Authorised, record);
  if (!validate) afterAuthorisation(H);
}

// A write step's start: MESSAGE cleared, the application's files open
// (else MESSAGE "ERROR" and false).
bool readyToWrite(Commons& H) {
  H.MESSAGE = mv::Var("");
  if (ensureFiles(H)) return true;
  H.MESSAGE = mv::Var("ERROR");
  return false;
}

void unauthWrite(Commons& H) {
  Stay& st = stay();
  const std::string fn = H.V_FUNCTION.str();
  if (!readyToWrite(H)) return;
  OpenRecord& rec = st.record;
  const mv::Var id(rec.id);
  const bool validate = validating();
  // A reversal takes the live record away; a discard leaves it as it is.
  const auto after = [&]() -> RecordImage {
    if (fn == "R") return std::nullopt;
    if (fn == "D") return liveImage(rec);
    return H.R_NEW.build();
  };
  const Judgement typed = judgeInput(H, rec, after(), false);
  if (!taken(H, typed)) return;
  bool waits = typed.verdict == Verdict::Wait;
  // A version or a request may waive the authoriser, except for a change
  // the judgement keeps waiting for another user.
  const auto authoriseNow = [&] { return !rec.files.hasNau || (!waits && authorisersNeeded(H) == 0); };

  if (fn == "D") {
    if (rec.files.hasNau && !validate && !written(H, rec.nau.remove(id), "UNAUTHORISED")) return;
    return finish(H, RecordEvent::Kind::Deleted, H.R_NEW.build());
  }
  if (fn == "R") {
    stampInput(H, kStatusRnau, mv::Var(""), false);
    if (authoriseNow()) return commitAuthorised(H);
    const mv::Var record = H.R_NEW.build();
    if (!validate && !written(H, rec.nau.write(id, record), "UNAUTHORISED")) return;
    return finish(H, RecordEvent::Kind::Unauthorised, record);
  }
  if (!isInputFunction(fn)) return refuseWrite(H, mv::Var("EB.RTN.FUNT.NOT.ALLOWED.APP"));

  H.E = mv::Var("");
  if (!runStage(H, Stage::Input)) return refuseByStage(H);
  // The record as the version's routine left it: what the routine changed
  // is judged as if the one who acts had typed it.
  const Judgement routined = judgeInput(H, rec, after(), false);
  if (!taken(H, routined)) return;
  waits = waits || routined.verdict == Verdict::Wait;
  stampInput(H, kStatusInau, liveOnFile(rec), true);
  if (authoriseNow()) return commitAuthorised(H);
  const mv::Var record = H.R_NEW.build();
  if (!validate && !written(H, rec.nau.write(id, record), "UNAUTHORISED")) return;
  finish(H, RecordEvent::Kind::Unauthorised, record);
}

void authWrite(Commons& H) {
  Stay& st = stay();
  const std::string fn = H.V_FUNCTION.str();
  if (!readyToWrite(H)) return;
  OpenRecord& rec = st.record;
  // Written straight after input, with no unauthorised stage: judged as an
  // input that may not wait. Judged again on the record as the version's
  // routine left it.
  const bool authorising = fn == "A";
  const auto judged = [&] {
    return authorising ? judgeAuthorisation(H, rec) : judgeInput(H, rec, H.R_NEW.build(), true);
  };
  if (!taken(H, judged())) return;
  H.E = mv::Var("");
  if (!runStage(H, authorising ? Stage::Authorise : Stage::Input)) return refuseByStage(H);
  if (!taken(H, judged())) return;
  if (!authorising) stampInput(H, "", liveOnFile(rec), true);
  commitAuthorised(H);
}

}  // namespace

namespace {

// The reopening's changes from the first not yet made: the live record's
// image into history, the held record into $NAU, the live record gone. Each
// is safe to make again, so a stopped move is finished by running it again
// while the live record is there. false, with `failed` naming the change,
// at the first that fails.
bool reopenChanges(OpenRecord& rec, const mv::Var& historyId, const mv::Var& held, mv::Result& result,
                   std::string& failed) {
  const mv::Var id(rec.id);
  const mv::Var live = liveOnFile(rec);
  if (live.empty()) return true;  // the last change is made
  if (rec.files.hasHis) {
    if (result = rec.his.write(historyId, live); !result) return failed = "HISTORY", false;
    writeFault("HISTORY");
  }
  if (result = rec.nau.write(id, held); !result) return failed = "UNAUTHORISED", false;
  writeFault("UNAUTHORISED");
  if (result = rec.live.remove(id); !result) return failed = "LIVE", false;
  writeFault("LIVE");
  return true;
}

// Whether the "$NAU" record on file is the one the note's write was to
// remove: the one of the note's digest. A note written before notes named
// it tells only what was done: the record is taken for the leftover of an
// authorisation only when its data fields are those of the live record, and
// of a reversal only when it is a reversal waiting, so that a later change
// (a restored one) is never taken for the leftover.
bool leftoverOfNote(const mv::Var& note, const mv::Var& waiting, const mv::Var& live, long currNoField,
                    long dataFields) {
  const std::string digest = note.extract(kNoteNauRecord).str();
  if (!digest.empty()) return digest == recordDigest(waiting);
  if (note.extract(1).str() == kPendingReverse)
    return currNoField > 1 && waiting.extract(currNoField - 1).str() == kStatusRnau;
  if (dataFields < 1) return false;
  for (long f = 1; f <= dataFields; ++f)
    if (waiting.extract(f).str() != live.extract(f).str()) return false;
  return true;
}

}  // namespace

mv::Result settleHalfDone(OpenRecord& rec, long currNoField, long dataFields) {
  mv::Var note;
  if (mv::Result r = readPending(rec, note); !r) return r;
  const mv::Var id(rec.id);
  const mv::Var historyId = note.extract(2);
  if (note.extract(1).str() == kPendingReopen) {
    // A reopening rolls forward: it is under way once noted.
    mv::Result result;
    std::string failed;
    if (reopenChanges(rec, historyId, noteRecord(note), result, failed)) (void)removePending(rec);
    return mv::Result::success();
  }
  const mv::Var live = liveOnFile(rec);
  const bool reversal = note.extract(1).str() == kPendingReverse;
  const bool liveWritten = reversal ? live.empty()
                                    : !live.empty() && currNoField &&
                                          live.extract(currNoField).str() == note.extract(3).str();
  if (liveWritten) {
    // Finished: only the $NAU record the write was to remove may be left;
    // another record there is a later change, and stays.
    mv::Var waiting;
    const mv::Result read = rec.files.hasNau ? rec.nau.read(id, waiting) : mv::Result::notFound();
    if (!read && read.outcome != mv::Outcome::NotFound) return mv::Result::success();
    if (read && leftoverOfNote(note, waiting, live, currNoField, dataFields) && !rec.nau.remove(id))
      return mv::Result::success();
  } else if (!historyId.empty() && rec.files.hasHis) {
    // Undone: the live record is as it was, and a copy of it in $HIS under
    // the number it still carries goes (a redo writes it again).
    mv::Var copy;
    if (rec.his.read(historyId, copy) && copy.str() == live.str() && !rec.his.remove(historyId))
      return mv::Result::success();
  }
  (void)removePending(rec);
  return mv::Result::success();
}

mv::Result finishHalfDone(Commons& H, OpenRecord& rec) {
  return settleHalfDone(rec, field(H, Audit::CurrNo), dataFieldCount(H));
}

}  // namespace host::tpl

namespace host {
namespace {
WriteFaultHook& faultHook() {
  static WriteFaultHook hook = nullptr;
  return hook;
}
}  // namespace

void setWriteFaultHook(WriteFaultHook hook) { faultHook() = hook; }

namespace tpl {
void writeFault(std::string_view change) {
  if (WriteFaultHook hook = faultHook()) hook(change);
}
}  // namespace tpl
}  // namespace host

namespace host {

SettledRecord::SettledRecord(std::string_view application, const mv::Var& id) : mark_(mv::lockMark()) {
  const std::string app(application);
  tpl::OpenRecord rec;
  rec.id = id.str();
  if (Status s = tpl::openRecordFiles(app, rec); !s) {
    status_ = s;
    return;
  }
  // Taken again after a settling, which may have released one.
  const auto lock = [&]() -> bool {
    for (const mv::File* f : {&rec.live, rec.files.hasNau ? &rec.nau : nullptr}) {
      if (!f) continue;
      mv::Var unused;
      const mv::Result r = f->readU(id, unused, mv::File::LockWait::NoWait);
      if (r.outcome == mv::Outcome::Locked) return status_ = Status::failure("RECORD LOCKED BY ANOTHER PROCESS"), false;
      if (!r && r.outcome != mv::Outcome::NotFound) return status_ = Status::failure(failureCause(r)), false;
    }
    return true;
  };
  if (!lock()) return;
  mv::Var note;
  const mv::Result noted = tpl::readPending(rec, note);
  if (noted.outcome == mv::Outcome::NotFound) return;
  // The layout is read only for a record with a note: most have none.
  Layout l;
  const bool known = noted && layoutOf(application, l);
  const long currNo = known ? auditField(l.V, Audit::CurrNo) : 0;
  const long data = known ? std::max(0L, static_cast<long>(l.V.toInt()) - 9) : 0;
  const mv::Result settled = noted ? tpl::settleHalfDone(rec, currNo, data) : noted;
  if (settled.outcome == mv::Outcome::Error) {
    status_ = Status::failure("UNABLE TO READ THE PENDING NOTE OF " + rec.live.name() + " " + rec.id + ": " +
                              settled.text);
    return;
  }
  (void)lock();
}

SettledRecord::SettledRecord(std::string_view application, const mv::File& live, const mv::Var& id)
    : mark_(mv::lockMark()) {
  // The live record's lock is the one every holder of the record takes first.
  const mv::Result locked = live.lockU(id, mv::File::LockWait::NoWait);
  if (locked.outcome == mv::Outcome::Locked) {
    status_ = Status::failure("RECORD LOCKED BY ANOTHER PROCESS");
    return;
  }
  if (!locked && locked.outcome != mv::Outcome::NotFound) {
    status_ = Status::failure(failureCause(locked));
    return;
  }
  if (!tpl::mayHavePending(live.path(), id.str())) return;
  // A note may be there: the record is held whole and settled as any hold
  // settles it; the live record's lock, taken before, stays with this hold.
  const SettledRecord settled(application, id);
  if (!settled.status()) status_ = settled.status();
}

SettledRecord::~SettledRecord() { mv::releaseLocksSince(mark_); }

ReopenResult reopenForChange(const std::string& application, const mv::Var& id, const mv::Var& historyId,
                             const mv::Var& held) {
  ReopenResult out;
  tpl::OpenRecord rec;
  rec.id = id.str();
  rec.files = applicationFiles(application);
  if (!rec.files.hasNau) {
    out.failed = "UNAUTHORISED";
    out.error = "NO UNAUTHORISED FILE";
    return out;
  }
  if (const Status s = tpl::openListedFiles(application, rec); !s) {
    out.failed = "OPEN";
    out.error = s.error;
    return out;
  }
  // An authorisation of the record left half done is settled first: the
  // note written below would take its place.
  const SettledRecord settled(application, id);
  if (!settled.status()) {
    out.failed = "PENDING";
    out.error = settled.status().error;
    return out;
  }
  const mv::Var live = tpl::liveOnFile(rec);
  if (live.empty()) {
    out.failed = "LIVE";
    out.error = "RECORD NOT FOUND";
    return out;
  }
  // What the files held before, for taking the move back after a failure.
  mv::Var hisBefore, nauBefore;
  const bool hadHis = rec.files.hasHis && rec.his.read(historyId, hisBefore).ok();
  const bool hadNau = rec.nau.read(id, nauBefore).ok();

  mv::Var note(tpl::kPendingReopen);
  note.replace(2, historyId);
  if (mv::Result r = tpl::writePending(rec, note, &held); !r) {
    out.failed = "PENDING";
    out.error = r.text;
    return out;
  }
  tpl::writeFault("PENDING");
  mv::Result result;
  if (tpl::reopenChanges(rec, historyId, held, result, out.failed)) {
    // Every change is made: a note left behind only has the next read find
    // the move finished.
    (void)tpl::removePending(rec);
    return out;
  }
  out.error = result.text;
  // Taken back newest first; the note goes only once all is back, so a
  // take-back that fails leaves the move for the next read to finish.
  const auto back = [](const mv::File& f, const mv::Var& key, bool had, const mv::Var& before) {
    return had ? f.write(key, before) : f.remove(key);
  };
  mv::Result undo = mv::Result::success();
  if (out.failed == "LIVE") undo = back(rec.nau, id, hadNau, nauBefore);
  if (undo && rec.files.hasHis && out.failed != "HISTORY") undo = back(rec.his, historyId, hadHis, hisBefore);
  if (undo) undo = tpl::removePending(rec);
  if (!undo) out.undoError = undo.text.empty() ? "NOT TAKEN BACK" : undo.text;
  return out;
}

bool writesOnlyValidate() { return tpl::validating(); }

void noteRecordWritten(const mv::Var& id, const mv::Var& record) {
  const RecordEvent::Kind kind =
      tpl::validating() ? RecordEvent::Kind::Validated : RecordEvent::Kind::Authorised;
  tpl::stay().report.records.push_back({kind, id.str(), record});
}

}  // namespace host

// UNAUTH.RECORD.WRITE: I/C (and V) to $NAU as "INAU", R stages "RNAU", D
// deletes the $NAU record; with no authoriser needed it goes on as
// AUTH.RECORD.WRITE. MESSAGE "ERROR" when the write is refused.
MV_ROUTINE("UNAUTH.RECORD.WRITE", VRK_UNAUTH_2ERECORD_2EWRITE, 0) {
  host::Commons& H = host::prologue();
  host::tpl::StepLog log("UNAUTH.RECORD.WRITE");
  host::tpl::unauthWrite(H);
}

// AUTH.RECORD.WRITE: the record becomes the authorised one; the old live
// record goes to $HIS; an "RNAU" record completes its reversal.
MV_ROUTINE("AUTH.RECORD.WRITE", VRK_AUTH_2ERECORD_2EWRITE, 0) {
  host::Commons& H = host::prologue();
  host::tpl::StepLog log("AUTH.RECORD.WRITE");
  host::tpl::authWrite(H);
}

// TRANSACTION.ABORT: the record's changes are discarded and its locks end.
MV_ROUTINE("TRANSACTION.ABORT", VRK_TRANSACTION_2EABORT, 0) {
  host::Commons& H = host::prologue();
  host::tpl::StepLog log("TRANSACTION.ABORT");
  host::tpl::Stay& st = host::tpl::stay();
  if (st.record.open) H.R_NEW.parse(st.record.image);
  host::tpl::abandonRecord(H);
}
