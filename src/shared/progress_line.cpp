/*
 * Copies the text and passes it with mode "6" to DISPLAY.MESSAGE.
 */
#include "shared/progress_line.h"

#include "mv/calls.h"

namespace nuv {

void showProgress(const mv::Var& text) {
  static mv::CallCell cell;
  mv::Var t = text, mode("6");
  mv::call(cell, "DISPLAY.MESSAGE", {&t, &mode});
}

}  // namespace nuv
