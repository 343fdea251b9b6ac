// The progress line: a text shown through the host's DISPLAY.MESSAGE in its
// progress mode ("6"), "" to clear it. Called by name, so the host's routine
// (or a test's stand-in for it) decides where the text goes.
#pragma once

#include "mv/var.h"

namespace nuv {

void showProgress(const mv::Var& text);

}  // namespace nuv
