// NUV.DDUMP(DUMP.DATA): appends a time-stamped line to the NUV.DIAGS record
// of the operator, application and record at hand. It never stops the run
// and leaves the caller's DUMP.DATA, COMI, ETEXT and E as they were.
//
// NUV.DIAGS comes with the toolkit's seed; a site that wants no diagnostics
// removes it. The record id carries ID.NEW, which is outside data: in a
// directory file the runtime refuses ids that would leave the directory, so
// such a dump is reported as failed and nothing is written.
#include "host/commons.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/conv.h"
#include "mv/files.h"
#include "mv/system.h"
#include "mv/terminal.h"
#include "mv/var.h"

namespace {

constexpr const char* kDiagsFile = "NUV.DIAGS";

// Puts the caller's variables back however the dump ends.
struct KeepCallerValues {
  host::Commons& H;
  mv::Var& dumpData;
  const mv::Var data, comi, etext, e;
  KeepCallerValues(host::Commons& h, mv::Var& d)
      : H(h), dumpData(d), data(d), comi(h.COMI), etext(h.ETEXT), e(h.E) {}
  ~KeepCallerValues() {
    H.COMI = comi;
    H.ETEXT = etext;
    H.E = e;
    dumpData = data;
  }
};

// OPERATOR "__" APPLICATION "_" ID.NEW; OPERATOR and ID.NEW only when they
// test true, APPLICATION whenever it is not empty.
mv::Var recordId(const host::Commons& H) {
  mv::Var id("");
  if (H.OPERATOR.truth()) id.cat(H.OPERATOR);
  id.cat(std::string_view("__"));
  if (!H.APPLICATION.empty()) id.cat(H.APPLICATION);
  id.cat(std::string_view("_"));
  if (H.ID_NEW.truth()) id.cat(H.ID_NEW);
  return id;
}

mv::Var diagnosticLine(const mv::Var& text) {
  return mv::cat(mv::Var("AT "), mv::oconv(mv::DATE(), "D"), " ", mv::oconv(mv::TIME(), "MTS"),
                 " : ", mv::system(1029), " : ", text);
}

}  // namespace

MV_ROUTINE("NUV.DDUMP", VRK_NUV_2EDDUMP, 1) {
  host::Commons& H = host::prologue();
  mv::Var& DUMP_DATA = *args[0];
  KeepCallerValues keep(H, DUMP_DATA);

  mv::File diags;
  if (!mv::openFile(kDiagsFile, diags)) {
    mv::print(mv::cat(mv::Var("UNABLE TO OPEN "), kDiagsFile));
    return;
  }
  const mv::Var id = recordId(H);
  const mv::Var line = diagnosticLine(DUMP_DATA);
  mv::Var record;
  if (!diags.read(id, record)) record = mv::Var("");
  if (record.truth())
    record.cat(mv::FM).cat(line);
  else
    record = line;
  if (!diags.write(id, record))
    mv::print(mv::cat(mv::Var("UNABLE TO DUMP TO "), kDiagsFile, "/", id));
}
