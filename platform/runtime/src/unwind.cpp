/*
 * Builds the text reported when a called routine cannot be found.
 */
#include "mv/unwind.h"

namespace mv {

std::string routineNotFoundText(const std::string& name) { return "ROUTINE NOT FOUND: " + name; }

}  // namespace mv
