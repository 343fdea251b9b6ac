// NUV.CONDUIT.LINEAR.TRANSLATION(MAP.FMT, ID.NCON.L, APP, ID.APP, R.APP,
// R.RETURN.MSG, ERR.MSG): one input (a host record, a flat line or an OFS
// message) becomes one output by the mapping ID.NCON.L.
//
// DYN.TO.OFS and OFS.TO.DYN hand the whole input to the shared services; a
// CUSTOM mapping builds the output line by line (translation_lines.cpp).
// Errors come back as error values in ERR.MSG; whatever stands in ETEXT at
// the end, a caller's stale text included, becomes the error and empties
// the output.
#include "conversion/conversion.h"
#include "conversion/translation.h"
#include "host/commons.h"
#include "mv/calls.h"
#include "mv/terminal.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"

namespace nuv::conversion {
namespace {

void SET_UP(Translation& t) {
  if (!t.goAhead) return;
  if (t.ID_NCON_L.empty()) {
    t.goAhead = false;
    return;
  }
  mv::Var err("");
  t.R_MAP = mv::Var("");
  hostcall::cacheRead(kMappingFile, t.ID_NCON_L, t.R_MAP, err);
  if (err.truth()) {
    t.ERR_MSG = errorValue("& - RECORD MISSING FROM FILE & ", mv::cat(t.ID_NCON_L, mv::VM, kMappingFile));
    t.goAhead = false;
    return;
  }
  t.map = parsedMapping(t.ID_NCON_L, t.R_MAP);
  t.tracing = t.map->mode == "DEBUG";
  t.C.NUV_NUV_CONVERSION_FIELD_NAMES = mv::Var("");
  t.C.NUV_NUV_CONVERSION_FIELD_TYPES = mv::Var("");
  t.C.NUV_NUV_CONVERSION_FIELD_VALUES = mv::Var("");

  if (t.R_APP.empty()) {
    static mv::CallCell read;
    mv::Var app = t.APP, key = t.ID_APP, handle, readErr("");
    mv::call(read, "F.READ", {&app, &key, &t.R_APP, &handle, &readErr});
  }
  if (t.R_APP.empty()) {
    t.ERR_MSG = errorValue("& - RECORD MISSING FROM FILE &", mv::cat(t.ID_APP, mv::VM, t.APP));
    t.goAhead = false;
  }
}

void STANDARD_TRANSLATION(Translation& t, const std::string& kind) {
  mv::Var dictionary = t.R_MAP.extract(ncl::kOfsDictionary), info("");
  if (kind == "DYN.TO.OFS") {
    static mv::CallCell toOfs;
    t.R_RETURN_MSG = mv::callFunction(toOfs, "DYN.TO.OFS", {&t.R_APP, &dictionary, &info});
  } else if (kind == "OFS.TO.DYN") {
    static mv::CallCell toDyn;
    t.R_RETURN_MSG = mv::callFunction(toDyn, "OFS.TO.DYN", {&t.R_APP, &dictionary, &info});
  }
  // The XML translations, and any other kind, leave the output as passed.
}

}  // namespace

void trace(Translation& t, mv::Var message) {
  if (!t.tracing) return;
  static mv::CallCell etxt, txt;
  mv::call(etxt, "NUV.ETXT", {&message});
  mv::call(txt, "TXT", {&message});
  mv::crt(message);
}

}  // namespace nuv::conversion

MV_ROUTINE("NUV.CONDUIT.LINEAR.TRANSLATION", VRK_NUV_2ECONDUIT_2ELINEAR_2ETRANSLATION, 7) {
  using namespace nuv::conversion;
  host::Commons& H = host::prologue();
  Translation t{H, nuv::nuvantisEquate(), *args[1], *args[2], *args[3], *args[4], *args[5], *args[6]};
  if (!t.R_RETURN_MSG.assigned()) t.R_RETURN_MSG = mv::Var("");
  if (!t.ERR_MSG.assigned()) t.ERR_MSG = mv::Var("");
  if (!t.ERR_MSG.empty()) t.goAhead = false;

  // The files are opened whatever happens next; a failure is OPF's to end.
  nuv::hostcall::opf(kMappingFile);
  if (!t.APP.empty()) nuv::hostcall::opf(t.APP);

  SET_UP(t);
  if (t.goAhead) {
    const std::string& kind = t.map->translation;
    if (kind == "CUSTOM")
      CUSTOM_TRANSLATION(t);
    else
      STANDARD_TRANSLATION(t, kind);
  }
  if (!H.ETEXT.empty()) {
    t.ERR_MSG = H.ETEXT;
    H.ETEXT = mv::Var("");
    t.R_RETURN_MSG = mv::Var("");
  }
}
