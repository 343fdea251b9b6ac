// The plain-name rule (mv/plain_name.h).
#include "mv/plain_name.h"

namespace mv {

// A name passes only when it is non-empty, is not "." or "..", and every byte is an ASCII letter,
// a digit, '.', '_' or '-'.
bool plainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

}  // namespace mv
