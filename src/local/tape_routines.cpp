// Routines of the funds-transfer tape interface. A tape is the FT.IN.TAPE
// record "<tape>.<seq>"; LOCKING record "FT.TAPE.SEQ" lists the tapes (field
// 1) and their next sequence numbers (field 2). Nothing here writes a file.
//
// WQ.FTT.CONV.AC is a test conversion: it replaces the account in COMI by
// one of five fixed test accounts. It must never be attached to a live hook.
#include <string>

#include "host/commons.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/var.h"
#include "host/fileio.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"

namespace {

// The LOCKING record whose field 1 lists the tapes and whose field 2 holds, value for value, their
// numbers; 102 is read as a field of a funds transfer and 2 as a field of R.NEW.
constexpr char kSequenceRecord[] = "FT.TAPE.SEQ";
constexpr long kSeqTapes = 1;
constexpr long kSeqNumbers = 2;
constexpr long kFtInReasonOve = 102;
constexpr long kTapeSeqNo = 2;

// The sequence number listed for the tape, or "" when it is not listed.
mv::Var listedNumber(const mv::Var& sequence, const mv::Var& tape) {
  long k = 0;
  // locate gives the tape's value position in field 1, and the number sits at that same position
  // in field 2, so tapes A]B with numbers 7]3 give 3 for B.
  if (!sequence.extract(kSeqTapes).locate(tape, k, 1)) return mv::Var("");
  return sequence.extract(kSeqNumbers, k);
}

}  // namespace

MV_ROUTINE("WQ.FTT.CONV.AC", VRK_WQ_2EFTT_2ECONV_2EAC, 0) {
  host::Commons& H = host::prologue();
  mv::Var& count = nuv::WQ_FTT_ENTRY_COUNT();
  // The counter is shared between calls; it starts at 0 on the first call and goes up by one after
  // each pick, so successive calls walk through the accounts.
  if (!count.assigned()) count = mv::Var("0");
  const mv::Var accounts("10103 90239 10537 10111 10127");
  const long c = count.toInt();
  // The first test that holds picks the account, so the order matters: a count of 20 takes the
  // fifth, 12 the fourth, 6 the third, and 7, divisible by none of 2 to 5, keeps the first.
  long which = 1;
  if (c == 0)
    which = 1;
  else if (c % 5 == 0)
    which = 5;
  else if (c % 4 == 0)
    which = 4;
  else if (c % 3 == 0)
    which = 3;
  else if (c % 2 == 0)
    which = 2;
  H.COMI = accounts.field(" ", which);
  count = count + mv::Var("1");
}

// Takes no arguments and does nothing, not even the prologue.
MV_ROUTINE("WQ.FTT.DUMMY.FIELD.API", VRK_WQ_2EFTT_2EDUMMY_2EFIELD_2EAPI, 0) {}

MV_ROUTINE("WQ.FTT.GET.NEXT.TAPE.NO", VRK_WQ_2EFTT_2EGET_2ENEXT_2ETAPE_2ENO, 2) {
  host::Commons& H = host::prologue();
  const mv::Var& TAPE_NAME = *args[0];
  mv::Var& TAPE_SEQ_NO = *args[1];
  // Cleared first, so each early return leaves the caller an empty number.
  TAPE_SEQ_NO = mv::Var("");
  nuv::hostcall::opf("F.FT.TAPE.PARAMS");
  H.F_LOCKING = mv::Var("");
  mv::Var locking("F.LOCKING");
  nuv::hostcall::opf(locking, H.F_LOCKING);
  mv::Var rec, err;
  nuv::hostcall::cacheRead("F.FT.TAPE.PARAMS", TAPE_NAME, rec, err);
  // A tape without a FT.TAPE.PARAMS record gets no number; the record itself is not used further.
  if (!err.empty()) return;
  static mv::CallCell fRead;
  mv::Var lockFile("F.LOCKING"), id(kSequenceRecord), sequence, handle = H.F_LOCKING, err2;
  mv::call(fRead, "F.READ", {&lockFile, &id, &sequence, &handle, &err2});
  if (!err2.empty()) return;
  // The number is returned as listed, not advanced; a tape that is not listed gives "".
  TAPE_SEQ_NO = listedNumber(sequence, TAPE_NAME);
}

MV_ROUTINE("WQ.FTT.VOQ.GET.ORIG.AC", VRK_WQ_2EFTT_2EVOQ_2EGET_2EORIG_2EAC, 1) {
  host::prologue();
  mv::Var& FIELD_DATA = *args[0];
  mv::Var handle = nuv::hostcall::opf("F.FUNDS.TRANSFER$NAU");
  // Only ids starting with FT are looked up; anything else goes back unchanged.
  if (FIELD_DATA.substr(1, 2).str() != "FT") return;
  mv::Var id = FIELD_DATA;
  // Cleared before the read, so an FT id with no unauthorised record comes back empty.
  FIELD_DATA = mv::Var("");
  static mv::CallCell fRead;
  mv::Var file("F.FUNDS.TRANSFER$NAU"), rec, err;
  mv::call(fRead, "F.READ", {&file, &id, &rec, &handle, &err});
  if (rec.empty()) return;
  // The third blank-separated word of the first value of field 102.
  FIELD_DATA = rec.extract(kFtInReasonOve, 1).field(" ", 3);
}

MV_ROUTINE("WQ.VOQ.SUPPRESS.SYS.DELIM", VRK_WQ_2EVOQ_2ESUPPRESS_2ESYS_2EDELIM, 1) {
  host::prologue();
  mv::Var& RAW_MSG = *args[0];
  const std::string marks{mv::kFieldMark, mv::kValueMark, mv::kSubValueMark};
  // Each of the three marks becomes one blank, so the length and the positions of the text stay as
  // they were.
  RAW_MSG = RAW_MSG.convert(marks, "   ");
}

MV_ROUTINE("V.WQ.FTT.DEFAULT.TAPE.NO", VRK_V_2EWQ_2EFTT_2EDEFAULT_2ETAPE_2ENO, 0) {
  host::Commons& H = host::prologue();
  // ID.NEW is read as <tape>-<action>, for example T1-UPDATE.
  const mv::Var tape = H.ID_NEW.field("-", 1);
  const mv::Var action = H.ID_NEW.field("-", 2);
  const mv::Var locking = nuv::hostcall::opf("F.LOCKING");
  const mv::Var tapes = nuv::hostcall::opf("F.FT.TAPES");
  mv::File inTape;
  // The open and its fatal error come before the function test, so they happen in every function.
  if (!mv::openFile("FT.IN.TAPE", inTape)) {
    H.TEXT = mv::Var("FILE OPEN ERROR. FILE=FT.IN.TAPE");
    static mv::CallCell fatal;
    mv::Var program(mv::currentRoutine());
    mv::call(fatal, "FATAL.ERROR", {&program});
    return;
  }
  if (H.V_FUNCTION.str() != "V") return;
  if (action.str() != "UPDATE" && action.str() != "VERIFY") return;
  mv::Var scratch;
  // A tape record that already exists for the sequence number in R.NEW leaves it as it is.
  if (inTape.read(mv::cat(tape, ".", H.R_NEW(kTapeSeqNo)), scratch)) return;
  mv::Var sequence;
  const mv::File* lockingFile = host::fileOf(locking);
  if (!lockingFile || !lockingFile->read(mv::Var(kSequenceRecord), sequence)) return;
  mv::Var number = listedNumber(sequence, tape);
  // The listed number less one: 15 gives 14, and R.NEW takes 14 only when record T1.14 exists in
  // FT.IN.TAPE.
  if (!number.empty()) number = number - mv::Var("1");
  if (inTape.read(mv::cat(tape, ".", number), scratch)) H.R_NEW(kTapeSeqNo) = number;
}
