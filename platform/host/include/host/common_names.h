// Host common variables by their dotted names ("COMI", "ID.NEW",
// "V$FUNCTION", "R.NEW", "OFS$SOURCE.REC"), for tools that set and show
// them by name. "." and "$" are both written "_" in the slot map, so either
// spelling finds a variable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mv/dim.h"
#include "mv/var.h"

namespace host {

struct CommonVariable {
  mv::Var* var = nullptr;  // a single value
  mv::Dim* dim = nullptr;  // a dimensioned array (a whole record)
  bool found() const { return var || dim; }
};

// Attaches the host commons and finds the variable; neither pointer set
// when the name is not a host common variable.
CommonVariable findHostCommon(std::string_view name);
// Every name, in slot-map spelling (tools list them in help texts).
std::vector<std::string> hostCommonNames();

}  // namespace host
