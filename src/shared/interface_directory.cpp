// CFF: an operator makes the directory file of an interface,
// "../interfaces/<mnemonic in lower case>/<file name>", registered in VOC
// under the file name. Every outcome is one remark (none under the
// transaction server); a refusal changes nothing on disk.
//
// Both answers become parts of a path, so each may hold only letters,
// digits, ".", "_" and "-", and may not be "." or "..": nothing can land
// outside "../interfaces". The mnemonic's folder must exist already (the
// directory service makes one level).
#include "host/commons.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/var.h"
#include "shared/command_text.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"

namespace {

constexpr const char* kInterfaceRoot = "../interfaces";

struct Run {
  explicit Run(host::Commons& h) : H(h) {}
  host::Commons& H;
  bool stopped = false;
  mv::File voc;
  mv::Var fileName, mnemonic, path;
};

void stopWith(Run& r, const mv::Var& text) {
  r.H.TEXT = text;
  r.stopped = true;
}

mv::Var ask(host::Commons& H, const char* prompt, const char* maxLength) {
  static mv::CallCell inp;
  mv::Var p(prompt), col("8"), row("22"), n(maxLength), t("ANY");
  mv::call(inp, "INP", {&p, &col, &row, &n, &t});
  return H.COMI;
}

// The VOC pointer is the file's only way in, so without VOC nothing is
// asked.
void SET_UP(Run& r) {
  if (!mv::openFile("VOC", r.voc)) stopWith(r, mv::Var("Unable to Open VOC"));
}

// The file name and the mnemonic. False when the operator leaves or gives
// no answer: that ends the run without a remark, unless the mnemonic was
// left with the leave key.
bool ANSWERS(Run& r) {
  const mv::Var leave = r.H.T_CONTROLWORD.extract(1);
  r.fileName = ask(r.H, "ENTER THE FILE NAME", "55");
  if (!r.fileName.truth() || r.fileName == leave) return false;
  r.mnemonic = ask(r.H, "ENTER A MNEMONIC FOR THE INTERFACE ", "8");
  if (!r.mnemonic.truth()) return false;
  if (r.mnemonic == leave) {
    stopWith(r, mv::Var("SUB FOLDER - INPUT MISSING"));
    return false;
  }
  return true;
}

void PLAIN_NAMES(Run& r) {
  if (r.stopped) return;
  if (!nuv::plainName(r.fileName.str()))
    stopWith(r, mv::Var("FILE NAME MAY HOLD ONLY LETTERS, DIGITS, \".\", \"_\" AND \"-\""));
  else if (!nuv::plainName(r.mnemonic.str()))
    stopWith(r, mv::Var("MNEMONIC MAY HOLD ONLY LETTERS, DIGITS, \".\", \"_\" AND \"-\""));
}

// A name the host's own files, an open file or a VOC entry already use is
// refused: the new pointer must not hide any of them.
void CHECKS(Run& r) {
  if (r.stopped) return;
  mv::Var record, error;
  nuv::hostcall::cacheRead(mv::Var("F.FILE.CONTROL"), r.fileName, record, error);
  if (record.truth()) return stopWith(r, mv::Var("Please use CREATE.FILES to create ZORA Files"));
  mv::File existing;
  if (mv::openFile(r.fileName.str(), existing))
    return stopWith(r, mv::cat(r.fileName, " - FILE ALREADY EXISTS"));
  mv::Var vocRecord;
  if (r.voc.read(r.fileName, vocRecord).ok())
    stopWith(r, mv::cat(r.fileName, " - VOC ENTRY EXISTS"));
}

// A folder already at the path is refused; otherwise the directory service
// makes it and the VOC pointer is written only once it exists.
void CREATION(Run& r) {
  if (r.stopped) return;
  r.path = mv::cat(mv::Var(kInterfaceRoot), "/", r.mnemonic.downcase(), "/", r.fileName);
  mv::File existing;
  if (mv::openFile(r.path.str(), existing)) return stopWith(r, mv::cat(r.path, " - ALREADY EXISTS"));

  // Callers of the path service clear ETEXT first: an error left by an
  // earlier run must not stand for this one.
  static mv::CallCell filePath;
  r.H.COMI = r.path;
  r.H.ETEXT = mv::Var("");
  mv::Var n("200"), t("");
  t.replace(3, mv::Var("CREATE.AS.IS"));
  mv::call(filePath, "IN2WQ.FILEPATH", {&n, &t});
  if (!r.H.ETEXT.empty()) return stopWith(r, r.H.ETEXT);

  const mv::Var pointer = mv::cat(mv::Var("F"), mv::FM, r.path, mv::FM, "BP]D");
  if (!r.voc.write(r.fileName, pointer).ok())
    return stopWith(r, mv::cat(mv::Var("Unable to Create VOC entry "), r.fileName));
  stopWith(r, mv::cat(mv::Var("File "), r.path, " Created; VOC Entry :", r.fileName));
}

// The outcome is remarked to the operator; the transaction server has
// nobody to show it to.
void REMARK(Run& r) {
  if (!r.stopped || !r.H.TEXT.truth() || r.H.ZEHACTIVE.truth()) return;
  static mv::CallCell rem;
  mv::call(rem, "REM", {});
}

}  // namespace

MV_ROUTINE("CFF", VRK_CFF, 0) {
  host::Commons& H = host::prologue();
  nuv::nuvantisEquate();
  Run r(H);
  SET_UP(r);
  if (ANSWERS(r)) {
    PLAIN_NAMES(r);
    CHECKS(r);
    CREATION(r);
  }
  REMARK(r);
}
