/*
 * Keeps a process-wide stack of input sources: the latest pushed is current (null when none), and
 * popping an empty stack does nothing.
 */
#include "host/input_source.h"

#include "host/prompts.h"

namespace host {
namespace {

std::vector<InputSource*>& stack() {
  static std::vector<InputSource*> s;
  return s;
}

}  // namespace

// startAnswerRun is called while the previous source is still current.
void pushInputSource(InputSource* source) {
  startAnswerRun();
  stack().push_back(source);
}

void popInputSource() {
  if (!stack().empty()) stack().pop_back();
}

InputSource* currentInputSource() { return stack().empty() ? nullptr : stack().back(); }

}  // namespace host
