// Named commons: COMMON /NAME/ slots. Created unassigned on first attach,
// process-wide, alive until the process ends. Slot references stay valid for
// the life of the process, so a routine may keep them across calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mv/dim.h"
#include "mv/var.h"

namespace mv {

class Common {
 public:
  virtual ~Common() = default;
  virtual const std::string& name() const = 0;
  virtual std::size_t slots() const = 0;
  // Slot n counts from 0 (as the host's slot map does). A slot out of range,
  // or one declared as an array, unwinds with Fatal.
  virtual Var& slot(std::size_t n) = 0;
  // A slot declared as a dimensioned array; declaring again with the same
  // size keeps its contents, another size keeps what fits. A slot that
  // already holds a plain value cannot become an array (Fatal).
  virtual Dim& dim(std::size_t n, std::size_t size) = 0;
  virtual bool isDim(std::size_t n) const = 0;
};

// Attaches by name and slot count: the same name gives the same storage.
// A second attach with another count is a fatal runtime error (it catches
// header drift between layers): throws Unwind(Fatal). Cheap enough to run
// after every call (one hash lookup).
Common& attachCommon(std::string_view name, std::size_t slots);
// The common of that name when some routine attached it, else nullptr.
Common* findCommon(std::string_view name);
// Forgets every common: a fresh "process" for in-process tests. Storage of
// the forgotten commons is kept alive, so a stale reference reads old data
// instead of freed memory.
void resetAllCommons();
// Counts the resets, so that a layer keeping references into commons knows
// when to bind them again.
std::uint64_t commonsGeneration();

// Process state that lives as long as the commons do, such as references
// bound into them or a per-process log: made on first use and made again
// after a test resets every common.
template <typename T>
class CommonsLifetime {
 public:
  template <typename Make>
  T& get(Make make) {
    if (!value_ || generation_ != commonsGeneration()) {
      value_ = make();
      generation_ = commonsGeneration();
    }
    return *value_;
  }
  T& get() { return get([] { return std::make_unique<T>(); }); }

 private:
  std::uint64_t generation_ = 0;
  std::unique_ptr<T> value_;
};

}  // namespace mv
