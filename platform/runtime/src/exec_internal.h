// What the runtime's verbs share: their registration and the COMO switch the
// program runner needs at the end of a run.
#pragma once

#include <string>

#include "mv/exec.h"
#include "mv/files.h"

namespace mv::detail {

// Each verb file defines one of these; exec.cpp registers them all before
// the first command runs.
int verbSelect(const Command& c);
int verbClearSelect(const Command& c);
int verbCopy(const Command& c);
int verbCreateFile(const Command& c);
int verbClearFile(const Command& c);
int verbDelete(const Command& c);
int verbCt(const Command& c);
int verbComo(const Command& c);
int verbSh(const Command& c);
int verbCatalog(const Command& c);
int verbSleep(const Command& c);
int verbDebug(const Command& c);

// Ends a COMO that is on, writing out what it holds.
Result comoOff();

// Prints "VERB: message" and returns kCommandFailed.
int verbFailure(const Command& c, const std::string& message);

}  // namespace mv::detail
