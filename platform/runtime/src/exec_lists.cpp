// The verbs that make or empty the active list: SELECT, SSELECT and
// CLEARSELECT.
#include "exec_internal.h"
#include "mv/files.h"
#include "mv/query.h"
#include "mv/select.h"
#include "mv/system.h"
#include "mv/terminal.h"

namespace mv::detail {

int verbSelect(const Command& c) {
  const QueryResult r = selectToActiveList(c.verb + " " + c.arguments);
  if (!r.ok) return verbFailure(c, r.error);
  crt(Var(std::to_string(r.ids.size()) + " Records selected"));
  return kCommandOk;
}

int verbClearSelect(const Command& c) {
  if (!c.arguments.empty()) return verbFailure(c, "takes no arguments");
  clearSelect();
  return kCommandOk;
}

}  // namespace mv::detail
