// Failures as values on the host's C++ side: an empty error means success.
#pragma once

#include <string>
#include <utility>

namespace host {

struct [[nodiscard]] Status {
  std::string error;  // what went wrong, in words a user can act on

  bool ok() const { return error.empty(); }
  explicit operator bool() const { return ok(); }
  static Status success() { return {}; }
  static Status failure(std::string why) { return {std::move(why)}; }
};

}  // namespace host
