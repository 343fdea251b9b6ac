// The inside of NUV.CONDUIT.LINEAR.TRANSLATION, shared by its set-up and
// its line loop, and the scope translateLines runs its lines in; not used
// elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
  std::shared_ptr<const ParsedMapping> map{};  // the mapping record as read
  // PROCESS.GOAHEAD: once cleared, never set again within the call.
  bool goAhead = true;
  bool tracing = false;  // MODE "DEBUG"
};

// The lines of one run of translateLines, for as long as the object lives:
// each line opens the mapping file and reads the mapping as every call
// does, until one has done so without an error; the lines after it use what
// it opened and read while nothing could have changed that: the same
// mapping and application, and no write, cache clear, change of account or
// of company since. So a routine put in place of OPF or CACHE.READ during
// the run is not called again for a mapping already read in it. Runs nest;
// calls outside any run are as before.
class MappingRunScope {
 public:
  MappingRunScope();
  ~MappingRunScope();
  MappingRunScope(const MappingRunScope&) = delete;
  MappingRunScope& operator=(const MappingRunScope&) = delete;

  // What the last line that opened and read without an error left.
  struct Memo {
    bool filled = false;
    std::string id, app, account, company;
    std::uint64_t generation = 0;
    std::shared_ptr<const ParsedMapping> map;
  };
  // The innermost run's memo; nullptr outside any run.
  static Memo* current();

 private:
  Memo memo_;
  MappingRunScope* outer_;
};

// A trace message (an error value or plain text) through NUV.ETXT and TXT,
// printed on a line of its own; nothing unless the mapping's MODE is DEBUG.
void trace(Translation& t, mv::Var message);

// The CUSTOM translation: every mapping line fetched, converted, formatted,
// handed to its user routine and placed.
void CUSTOM_TRANSLATION(Translation& t);

}  // namespace nuv::conversion
