// BCON.GENERATE.DOC: the installation document <id>.html in
// ../interfaces/bcon/doc, made from the record in R.NEW through two
// transforms: the record to XML by the application's dictionary item
// "@READXML", that XML to HTML by "bcon.xsl" of the document folder. A site
// may add to the record first through BCON.ADD.ADDNL.INFO. Nothing here
// stops a save: failures are printed, the statuses of the transforms are not
// looked at.
#include <string>

#include "host/commons.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/terminal.h"
#include "mv/xsl.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"

namespace {

constexpr char kDocFolder[] = "../interfaces/bcon/doc";

// A stylesheet kept as a record: its fields are the lines of the text.
mv::Var asText(const mv::Var& record) {
  return record.convert(std::string(1, mv::kFieldMark), "\n");
}

}  // namespace

MV_ROUTINE("BCON.GENERATE.DOC", VRK_BCON_2EGENERATE_2EDOC, 0) {
  host::Commons& H = host::prologue();
  nuv::nuvantisEquate();
  static mv::CallCell exists, exit;
  nuv::hostcall::opf(mv::cat(mv::Var("F."), H.APPLICATION, mv::FM, "NO.FATAL.ERROR"));
  mv::File dict, in, out;
  (void)mv::openDict("F." + H.APPLICATION.str(), dict);
  mv::Var docXsl;
  if (!mv::openFile(kDocFolder, in).ok()) mv::print(mv::Var("Unable to locate file!!"));
  if (!in.read(mv::Var("bcon.xsl"), docXsl).ok()) mv::print(mv::Var("Unable to read Doc xsl"));
  const bool canWrite = mv::openFile(kDocFolder, out).ok();
  if (!canWrite) mv::print(mv::Var("Unable to open!"));
  mv::Var recordXsl;
  if (!dict.read(mv::Var("@READXML"), recordXsl).ok()) recordXsl = mv::Var("");
  mv::Var image = H.R_NEW.build();
  mv::Var routine("BCON.ADD.ADDNL.INFO"), found, info;
  mv::call(exists, "CHECK.ROUTINE.EXIST", {&routine, &found, &info});
  if (found.truth()) mv::call(exit, "BCON.ADD.ADDNL.INFO", {&image});
  mv::Var recXml, htmlDoc, status;
  mv::XSLT(recXml, image, asText(recordXsl), status, mv::Var(1));
  mv::print(recXml);
  mv::print(docXsl);
  mv::XSLT(htmlDoc, recXml, asText(docXsl), status, mv::Var(3));
  if (canWrite) (void)out.write(mv::cat(H.ID_NEW, ".html"), htmlDoc);
}
