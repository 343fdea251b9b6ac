// RECORD.READ and MATRIX.ALTER: the record to work on, its images and locks,
// and the screen tables for it.
#include "host/fileio.h"
#include "host/template.h"
#include "mark_parts.h"
#include "mv/calls.h"
#include "template_checks.h"
#include "template_state.h"

namespace host::tpl {
namespace {

bool isInputFunction(const std::string& fn) {
  return fn == "I" || fn == "C" || fn == "V" || fn == "B";
}

struct Image {
  bool found = false;
  mv::Var record;
};

// Reads one image, locked when asked. Locked: another process has it.
mv::Result readImage(const mv::File& f, const std::string& id, bool lock, Image& out) {
  mv::Var rec;
  mv::Result r = lock ? f.readU(mv::Var(id), rec, mv::File::LockWait::NoWait)
                      : f.read(mv::Var(id), rec);
  out.found = r.ok();
  out.record = out.found ? rec : mv::Var("");
  if (r.outcome == mv::Outcome::NotFound) return mv::Result::success();
  return r;
}

void refuse(Commons& H, const mv::Var& message) {
  Stay& st = stay();
  const std::string id = H.ID_NEW.str();
  reportError(H, message);
  closeRecord();
  st.report.records.push_back({RecordEvent::Kind::Refused, id, mv::Var("")});
  H.MESSAGE = mv::Var("REPEAT");
}

mv::Var readFailure(const mv::Result& r, const std::string& id) {
  if (r.outcome == mv::Outcome::Locked) return mv::Var(id + " - " + kRecordLocked);
  return mv::Var(id + " - " + (r.text.empty() ? std::string("READ ERROR") : r.text));
}

void readRecord(Commons& H) {
  Stay& st = stay();
  abandonRecord(H);
  H.MESSAGE = mv::Var("");
  const std::string app = H.APPLICATION.str();
  const std::string fn = H.V_FUNCTION.str();
  const std::string id = H.ID_NEW.str();

  OpenRecord& rec = st.record;
  rec.id = id;
  rec.files = applicationFiles(app);
  if (!rec.files.readable) return refuse(H, mv::Var("FILE.CONTROL RECORD " + app + " UNREADABLE"));
  if (Status s = openHostFile("F." + app, rec.live); !s) return refuse(H, mv::Var(s.error));
  if (rec.files.hasNau)
    if (Status s = openHostFile("F." + app + "$NAU", rec.nau); !s) return refuse(H, mv::Var(s.error));
  if (rec.files.hasHis)
    if (Status s = openHostFile("F." + app + "$HIS", rec.his); !s) return refuse(H, mv::Var(s.error));

  const bool lock = fn != "S" && fn != "L" && fn != "E";
  Image live, nau;
  // Locks count as taken as soon as they are: a refusal below releases them.
  rec.open = true;
  const auto readImages = [&]() -> bool {
    if (mv::Result r = readImage(rec.live, id, lock, live); !r) return refuse(H, readFailure(r, id)), false;
    rec.lockedLive = lock;
    if (rec.files.hasNau) {
      if (mv::Result r = readImage(rec.nau, id, lock, nau); !r) return refuse(H, readFailure(r, id)), false;
      rec.lockedNau = lock;
    }
    return true;
  };
  if (!readImages()) return;
  // With the record's locks, no authorisation of it is under way: one that
  // was stopped half done is finished or undone before the record is used
  // (which may have released a lock: the images are read again).
  // A note that cannot be read leaves the record as it is and the request
  // refused: taken for "no note", a half-done authorisation would stay
  // half done under a new change.
  if (lock) {
    const mv::Result halfDone = finishHalfDone(H, rec);
    if (halfDone.outcome == mv::Outcome::Error)
      return refuse(H, mv::Var("UNABLE TO READ THE PENDING NOTE OF " + rec.live.name() + " " + id + ": " +
                               halfDone.text));
    if (halfDone && !readImages()) return;
  }

  mv::Var work;
  if (isInputFunction(fn)) {
    work = nau.found ? nau.record : live.record;
    rec.inNau = nau.found;
    H.FILE_TYPE = mv::Var("I");
  } else if (fn == "A" || fn == "D") {
    if (!nau.found) return refuse(H, mv::Var(id + " - RECORD NOT FOUND IN UNAUTHORISED FILE"));
    work = nau.record;
    rec.inNau = true;
    H.FILE_TYPE = mv::Var("");
  } else if (fn == "R") {
    if (!live.found) return refuse(H, mv::Var(id + " - " + kRecordNotFound));
    if (nau.found) return refuse(H, mv::Var(id + " - RECORD HAS UNAUTHORISED CHANGES"));
    work = live.record;
    H.FILE_TYPE = mv::Var("");
  } else {
    if (!live.found && !nau.found) return refuse(H, mv::Var(id + " - " + kRecordNotFound));
    work = live.found ? live.record : nau.record;
    rec.inNau = !live.found;
    H.FILE_TYPE = mv::Var("");
  }
  rec.existsLive = live.found;
  rec.image = work;
  rec.nauAsRead = lock && rec.files.hasNau;
  rec.nauFound = nau.found;
  rec.nauRecord = nau.record;
  H.R_OLD.parse(live.record);
  H.R_NEW.parse(work);
  H.R_NEW_LAST.parse(nau.record);
  H.SCREEN_MODE = mv::Var("MULTI");
  st.report.records.push_back({RecordEvent::Kind::Read, id, work});

  if (!runStage(H, Stage::Record)) {
    const mv::Var e = H.E;
    H.E = mv::Var("");
    refuse(H, e.empty() ? mv::Var(id + " - REFUSED BY THE VERSION") : e);
  }
}

}  // namespace
}  // namespace host::tpl

// RECORD.READ: by V$FUNCTION; MESSAGE "REPEAT" when the record cannot be
// worked on (see host/template.h).
MV_ROUTINE("RECORD.READ", VRK_RECORD_2EREAD, 0) {
  host::Commons& H = host::prologue();
  host::tpl::StepLog log("RECORD.READ");
  host::tpl::readRecord(H);
}

// MATRIX.ALTER: T.FIELDNO lists a label for every field of the record and
// every value and sub-value it holds; T.ENRI holds their enrichments.
MV_ROUTINE("MATRIX.ALTER", VRK_MATRIX_2EALTER, 0) {
  host::Commons& H = host::prologue();
  host::tpl::StepLog log("MATRIX.ALTER");
  using host::FieldPosition;
  mv::Var labels(""), enrichments("");
  long n = 0;
  const auto add = [&](const FieldPosition& p, std::string_view value) {
    ++n;
    labels.replace(n, mv::Var(p.label()));
    enrichments.replace(n, host::tpl::enrichment(H.CHECKFILE(p.af), mv::Var(value)));
  };
  // Each field's values and sub-values are walked once: reading each by its
  // number would cost the square of a field of many.
  const long data = host::tpl::dataFieldCount(H);
  for (long af = 1; af <= data; ++af) {
    const mv::Var& name = H.F(af);
    const std::string& field = H.R_NEW(af).str();
    FieldPosition p;
    p.af = af;
    if (!host::isMultiValued(name)) {
      add(p, field);
      continue;
    }
    host::eachPart(field, mv::kValueMark, [&](long av, std::string_view value) {
      p.av = av;
      p.as = 0;
      if (!host::isSubValued(name)) return add(p, value);
      host::eachPart(value, mv::kSubValueMark, [&](long as, std::string_view sub) {
        p.as = as;
        add(p, sub);
      });
    });
  }
  H.T_FIELDNO = labels;
  H.T_ENRI = enrichments;
  H.T_ETEXT = mv::Var("");
  H.END_ERROR = mv::Var("");
  // A new screen: field input starts afresh on it.
  host::tpl::Stay& st = host::tpl::stay();
  st.labelsIndexed = false;
  st.enrichmentPlaces = {};
  st.fieldHandedOut = st.commitHandedOut = false;
  st.cursor = host::tpl::firstInputPosition(H);
  st.atCommit = st.cursor.af == 0;
}
