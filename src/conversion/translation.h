// The inside of NUV.CONDUIT.LINEAR.TRANSLATION, shared by its set-up and
// its line loop; not used elsewhere.
#pragma once

#include <memory>

#include "conversion/parsed_mapping.h"
#include "host/commons.h"
#include "mv/var.h"
#include "shared/nuvantis_common.h"

namespace nuv::conversion {

struct Translation {
  host::Commons& H;
  NuvantisCommon& C;
  mv::Var& ID_NCON_L;
  mv::Var& APP;
  mv::Var& ID_APP;
  mv::Var& R_APP;
  mv::Var& R_RETURN_MSG;
  mv::Var& ERR_MSG;
  mv::Var R_MAP{};
  std::shared_ptr<const ParsedMapping> map{};  // R_MAP as read
  // PROCESS.GOAHEAD: once cleared, never set again within the call.
  bool goAhead = true;
  bool tracing = false;  // MODE "DEBUG"
};

// A trace message (an error value or plain text) through NUV.ETXT and TXT,
// printed on a line of its own; nothing unless the mapping's MODE is DEBUG.
void trace(Translation& t, mv::Var message);

// The CUSTOM translation: every mapping line fetched, converted, formatted,
// handed to its user routine and placed.
void CUSTOM_TRANSLATION(Translation& t);

}  // namespace nuv::conversion
