// BCON.CHECK.ID: what a typed package id finally is. "/?" offers the
// packages waiting in the release area, the company's keyword draws a new id
// from the day's counter, and every other id gets the site code as prefix.
//
// Two rules look odd and are meant: only the length of a typed prefix is
// compared with the site code, and whatever follows a second "-" is dropped.
//
// The final id becomes a folder name and part of paths the engines remove,
// so it must be one plain name (package.h) and no longer than the layout
// allows, however it was formed.
#include "buildcontrol/package/package.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "host/package_areas.h"
#include "host/prompts.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/fmt.h"
#include "mv/locks.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"

namespace nuv::package {
namespace {

struct IdCheck {
  host::Commons& H;
  NuvantisCommon& C;
  bool goAhead = true;
  mv::Var FN_PARAM = mv::cat(mv::Var("F.BUILD.CONTROL.PARAMETER"), mv::FM, "NO.FATAL.ERROR");
  mv::Var F_PARAM{};
  mv::Var FN_LOCKING = mv::Var(kIdCounterFile);
  mv::Var F_LOCKING{};
  mv::Var R_PARAM{};
};

void etxt(mv::Var& value) {
  static mv::CallCell cell;
  mv::call(cell, "NUV.ETXT", {&value});
}

mv::Var recordMissing(const mv::Var& id, const mv::Var& file) {
  mv::Var e = mv::cat(mv::Var("EB-BCON.REC.MISS.FILE"), mv::FM, id, mv::VM, file);
  etxt(e);
  return e;
}

void refuse(IdCheck& c, mv::Var value) {
  etxt(value);
  c.H.E = value;
}

mv::Var ask(host::Commons& H, const char* question) {
  H.TEXT = mv::Var(question);
  static mv::CallCell ove;
  mv::call(ove, "OVE", {});
  return H.TEXT;
}

mv::Var threeDigits(const mv::Var& n) { return mv::fmt(n, mv::Var("3'0'R")); }

void OPEN_FILES(IdCheck& c) {
  hostcall::opf(c.FN_PARAM, c.F_PARAM);
  hostcall::opf(c.FN_LOCKING, c.F_LOCKING);
}

// The company's parameter record, or none (then the built-in defaults).
void LOAD_PARAMETERS(IdCheck& c) {
  host::Commons& H = c.H;
  if (!H.V_FUNCTION.matches(mv::cat(mv::Var("I"), mv::VM, "C", mv::VM, "V"))) {
    c.R_PARAM = mv::Var("");
    c.C.NUV_BCON_PARAM = mv::Var("");
    return;
  }
  mv::Var error;
  hostcall::cacheRead(c.FN_PARAM, H.ID_COMPANY, c.R_PARAM, error);
  if (!error.truth()) {
    c.C.NUV_BCON_PARAM = c.R_PARAM;
    return;
  }
  c.R_PARAM = mv::Var("");
  H.TEXT = mv::Var("BUILD.CONTROL.PARAMETER not set! Default Parameterisation will be used");
  static mv::CallCell ove;
  mv::call(ove, "OVE", {});
  // "NO" is reported, yet the id step still runs (a later refusal replaces
  // the text); the parameter slot then keeps what it held.
  if (H.TEXT.str() == "NO") H.E = recordMissing(H.ID_COMPANY, c.FN_PARAM.extract(1));
  else c.C.NUV_BCON_PARAM = mv::Var("");
}

// The counter must be there for every function; it is only read here.
void CHECK_COUNTER(IdCheck& c) {
  mv::Var rec, error;
  mv::Var id(kIdCounterId);
  static mv::CallCell read;
  mv::call(read, "F.READ", {&c.FN_LOCKING, &id, &rec, &c.F_LOCKING, &error});
  if (rec.empty()) {
    c.goAhead = false;
    c.H.E = recordMissing(id, c.FN_LOCKING);
  }
}

void PRELIMINARY_CHECKS(IdCheck& c) {
  host::Commons& H = c.H;
  if (H.ETEXT.truth()) {
    H.E = H.ETEXT;
    c.goAhead = false;
    return;
  }
  if (H.ID_NEW.empty()) {
    H.E = mv::Var("EB-ID.MISSING");
    c.goAhead = false;
    return;
  }
  LOAD_PARAMETERS(c);
  CHECK_COUNTER(c);
}

// "/?": a package folder of the release area picked from a list. Leaving
// the list (an empty answer, the cancel entry or a control word) keeps "/?",
// which the name rule then refuses.
void PICK_PACKAGE(IdCheck& c) {
  host::Commons& H = c.H;
  if (H.ZEHACTIVE.truth() || H.ID_NEW.str() != "/?") return;
  if (!ask(H, "ENTER Y TO LIST ALL PACKAGES AVAILABLE FOR RELEASE").str().starts_with("Y")) return;
  H.INPUT_BUFFER = mv::cat(mv::Var(kReleaseArea), "  ");
  static mv::CallCell viewer;
  mv::call(viewer, "BCON.OPEN.FLAT.FILE", {});
  if (!H.COMI.empty() && !host::isControlWord(H, H.COMI)) H.ID_NEW = H.COMI;
}

// The id must be one name that fits the layout. True when it passes.
bool CHECK_NAME(IdCheck& c, const mv::Var& id) {
  host::Commons& H = c.H;
  if (id.len() > static_cast<std::size_t>(H.ID_N.field(".", 1).toInt())) {
    H.E = mv::Var("EB-TOO.MANY.CHARACTERS");
    return false;
  }
  if (mv::Var refused = nameRefusal(id, "PACKAGE.NAME"); !refused.empty()) {
    refuse(c, refused);
    return false;
  }
  // The package's folder in the package areas: never a hidden name.
  if (const host::Status s = host::packageNameCheck(id.str()); !s) {
    H.E = mv::Var(s.error);
    return false;
  }
  return true;
}

// The counter is read again under its lock and written back before the
// lock goes, so two processes never draw one number; a number that cannot
// be stored is never handed out.
void GENERATE_ID(IdCheck& c, const mv::Var& siteInitial) {
  host::Commons& H = c.H;
  const mv::File* locking = host::fileOf(c.F_LOCKING);
  const mv::Var counterId(kIdCounterId);
  mv::Var rec;
  mv::RecordLock lock;
  const auto failed = [&](const std::string& why) {
    lock.release();
    refuse(c, mv::cat(mv::Var("EB-BCON.ID.COUNTER.FAILED"), mv::FM, c.FN_LOCKING, mv::VM, mv::Var(why)));
  };
  if (!locking) return failed(host::kUnableToOpen + c.FN_LOCKING.str());
  lock = mv::readLocked(*locking, counterId, rec, mv::File::LockWait::Wait);
  const mv::Result& r = lock.result();
  if (r.outcome == mv::Outcome::Locked) return failed(host::kRecordLocked);
  if (r.outcome == mv::Outcome::Error) return failed(r.text);
  if (rec.empty()) {
    lock.release();
    H.E = recordMissing(counterId, c.FN_LOCKING);
    return;
  }
  mv::Var number("001");
  if (rec.extract(1) == H.TODAY) number = threeDigits(rec.extract(2));
  else rec.replace(1, H.TODAY);
  if (!number.isNumeric() || number.toInt() > 999) return failed("NO NUMBER LEFT FOR " + H.TODAY.str());
  const mv::Var id = mv::cat(siteInitial, ".", H.TODAY.substr(3, 6), number);
  if (!CHECK_NAME(c, id)) return;
  rec.replace(2, threeDigits(number + mv::Var(1)));
  if (mv::Result w = lock.write(rec); !w) return failed(w.text);
  H.ID_NEW = id;
}

void TYPED_ID(IdCheck& c, const mv::Var& siteCode, const mv::Var& siteInitial) {
  host::Commons& H = c.H;
  const mv::Var typed = H.ID_NEW;
  const bool hasDash = typed.index("-", 1) > 0;
  mv::Var prefix = hasDash ? typed.field("-", 1) : mv::Var("");
  const mv::Var body = hasDash ? typed.field("-", 2) : typed;
  if (prefix.empty()) prefix = siteCode;
  if (prefix.len() != siteCode.len()) {
    H.E = mv::Var("EB-BANK.ID.DOES.NOT.MATCH.SPF");
    return;
  }
  // An id of the generated form keeps its form and gets no prefix.
  mv::Var id = typed.field(".", 1) == siteInitial ? body : mv::cat(prefix, "-", body);
  H.ID_NEW = id;
  CHECK_NAME(c, id);
}

void ID_STEP(IdCheck& c) {
  host::Commons& H = c.H;
  c.C.NUV_BCON_MESSAGE = mv::Var("");
  PICK_PACKAGE(c);
  const mv::Var siteCode = H.R_SPF_SYSTEM.extract(36).substr(6, 7);
  const mv::Var keyword = c.R_PARAM.extract(bparam::kAutoIdKeyword);
  const mv::Var siteInitial = c.R_PARAM.extract(bparam::kSiteInitial);
  if (!keyword.empty() && H.ID_NEW == keyword) return GENERATE_ID(c, siteInitial);
  if (!H.ID_NEW.empty()) TYPED_ID(c, siteCode, siteInitial);
}

}  // namespace
}  // namespace nuv::package

MV_ROUTINE("BCON.CHECK.ID", VRK_BCON_2ECHECK_2EID, 0) {
  nuv::package::IdCheck check{host::prologue(), nuv::nuvantisEquate()};
  nuv::package::OPEN_FILES(check);
  nuv::package::PRELIMINARY_CHECKS(check);
  if (check.goAhead) nuv::package::ID_STEP(check);
}
