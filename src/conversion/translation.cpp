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

#include <optional>
#include <string>

#include "host/commons.h"
#include "host/company.h"
#include "host/control_fields.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/terminal.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"

namespace nuv::conversion {
namespace {

using Memo = MappingRunScope::Memo;

// What decides whether a line may use what an earlier line of the run
// opened and read: the process's account, company and read cache.
struct Standing {
  std::string account, company;
  std::uint64_t generation;
};

Standing standingNow(host::Commons& H) {
  return {mv::accountDir(), H.R_COMPANY(host::kCompanyMnemonic).str(), host::readCacheGeneration()};
}

bool stillStands(const Memo& m, const Translation& t, const Standing& now) {
  return m.filled && m.generation == now.generation && m.id == t.ID_NCON_L.str() && m.app == t.APP.str() &&
         m.account == now.account && m.company == now.company;
}

// `remembered`: the mapping an earlier line of the run read, still standing.
// `memo`: the run's, filled when this line reads the mapping without error.
void SET_UP(Translation& t, const std::shared_ptr<const ParsedMapping>* remembered, Memo* memo,
            Standing* standing) {
  if (!t.goAhead) return;
  if (t.ID_NCON_L.empty()) {
    t.goAhead = false;
    return;
  }
  if (remembered) {
    t.map = *remembered;
  } else {
    mv::Var err(""), record("");
    hostcall::cacheRead(kMappingFile, t.ID_NCON_L, record, err);
    if (err.truth()) {
      t.ERR_MSG = errorValue("& - RECORD MISSING FROM FILE & ", mv::cat(t.ID_NCON_L, mv::VM, kMappingFile));
      t.goAhead = false;
      return;
    }
    // The mapping read here is what runs, as the signed-on user.
    const host::RunApproval approval =
        host::approvedToRunAs("NUV.CONDUIT.LINEAR", t.ID_NCON_L, record, t.H.OPERATOR);
    if (!approval.approved) {
      t.ERR_MSG = mv::Var(approval.text);
      t.goAhead = false;
      return;
    }
    t.map = parsedMapping(t.ID_NCON_L, record);
    if (memo) {
      memo->filled = true;
      memo->id = t.ID_NCON_L.str();
      memo->app = t.APP.str();
      memo->account = std::move(standing->account);
      memo->company = std::move(standing->company);
      memo->generation = standing->generation;
      memo->map = t.map;
    }
  }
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
  mv::Var dictionary = mv::Var(t.map->text).extract(ncl::kOfsDictionary), info("");
  if (kind == "DYN.TO.OFS") {
    static mv::CallCell toOfs;
    t.R_RETURN_MSG = mv::callFunction(toOfs, "DYN.TO.OFS", {&t.R_APP, &dictionary, &info});
  } else if (kind == "OFS.TO.DYN") {
    static mv::CallCell toDyn;
    t.R_RETURN_MSG = mv::callFunction(toDyn, "OFS.TO.DYN", {&t.R_APP, &dictionary, &info});
  }
  // The XML translations, and any other kind, leave the output as passed.
}

MappingRunScope* g_innermostRun = nullptr;

}  // namespace

MappingRunScope::MappingRunScope() : outer_(g_innermostRun) { g_innermostRun = this; }
MappingRunScope::~MappingRunScope() { g_innermostRun = outer_; }
MappingRunScope::Memo* MappingRunScope::current() { return g_innermostRun ? &g_innermostRun->memo_ : nullptr; }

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
  // A line of a run whose earlier line opened them and read the mapping
  // without error, with nothing changed since, finds them as that line did.
  MappingRunScope::Memo* memo = MappingRunScope::current();
  std::optional<Standing> standing;
  if (memo) standing = standingNow(H);
  const bool remembered = memo && stillStands(*memo, t, *standing);
  if (!remembered) {
    const bool clean = H.ETEXT.empty();
    nuv::hostcall::opf(kMappingFile);
    if (!t.APP.empty()) nuv::hostcall::opf(t.APP);
    // Only an opening that left no error text may stand for later lines.
    if (memo && !(clean && H.ETEXT.empty())) memo = nullptr;
    if (memo) memo->filled = false;
  }
  SET_UP(t, remembered ? &memo->map : nullptr, remembered ? nullptr : memo, standing ? &*standing : nullptr);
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
