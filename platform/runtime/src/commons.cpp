/*
 * Keeps named common blocks that routines share by name. attachCommon creates a block on first use
 * with a fixed slot count, and a later attach must give the same count. Each slot becomes a plain
 * Var or a Dim array on first use and cannot switch. resetAllCommons moves every block to a
 * retired list rather than freeing it, so references already handed out stay valid while later
 * attaches get fresh blocks; the generation counter lets callers notice the reset.
 */
#include "mv/commons.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "mv/calls.h"
#include "mv/unwind.h"

namespace mv {
namespace {

[[noreturn]] void fatal(std::string text) {
  throw Unwind(UnwindKind::Fatal, std::move(text), currentRoutine());
}

class CommonBlock final : public Common {
 public:
  CommonBlock(std::string name, std::size_t n)
      : name_(std::move(name)), vars_(n), dims_(n) {}

  const std::string& name() const override { return name_; }
  std::size_t slots() const override { return vars_.size(); }

  // Slots are numbered from 0; a slot already made an array is fatal here.
  Var& slot(std::size_t n) override {
    check(n);
    if (dims_[n]) fatal("COMMON /" + name_ + "/ SLOT " + std::to_string(n) + " IS AN ARRAY");
    return vars_[n];
  }

  // A slot holding a value cannot become an array. An existing array is redimensioned when the
  // size differs, and the same Dim object is returned either way.
  Dim& dim(std::size_t n, std::size_t size) override {
    check(n);
    auto& d = dims_[n];
    if (!d) {
      if (vars_[n].assigned())
        fatal("COMMON /" + name_ + "/ SLOT " + std::to_string(n) +
              " HOLDS A VALUE AND CANNOT BECOME AN ARRAY");
      d = std::make_unique<Dim>(size);
    } else if (d->size() != size) {
      d->redim(size);
    }
    return *d;
  }

  // Out of range answers false rather than failing.
  bool isDim(std::size_t n) const override { return n < dims_.size() && dims_[n] != nullptr; }

 private:
  void check(std::size_t n) const {
    if (n >= vars_.size())
      fatal("COMMON /" + name_ + "/ HAS " + std::to_string(vars_.size()) + " SLOTS, SLOT " +
            std::to_string(n) + " DOES NOT EXIST");
  }

  std::string name_;
  // Sized once and never resized: references into them stay valid.
  std::vector<Var> vars_;
  std::vector<std::unique_ptr<Dim>> dims_;
};

// Transparent hashing lets find take a string_view without building a std::string.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Registry {
  std::unordered_map<std::string, std::unique_ptr<CommonBlock>, NameHash, std::equal_to<>> byName;
  // Never emptied, so blocks dropped by a reset live for the rest of the process.
  std::vector<std::unique_ptr<CommonBlock>> retired;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

Common& attachCommon(std::string_view name, std::size_t slots) {
  auto& map = registry().byName;
  auto it = map.find(name);
  if (it == map.end()) {
    auto block = std::make_unique<CommonBlock>(std::string(name), slots);
    it = map.emplace(std::string(name), std::move(block)).first;
  } else if (it->second->slots() != slots) {
    fatal("COMMON /" + std::string(name) + "/ ATTACHED WITH " + std::to_string(slots) +
          " SLOTS, DECLARED ELSEWHERE WITH " + std::to_string(it->second->slots()));
  }
  return *it->second;
}

Common* findCommon(std::string_view name) {
  auto& map = registry().byName;
  auto it = map.find(name);
  return it == map.end() ? nullptr : it->second.get();
}

namespace {
std::uint64_t g_generation = 0;
}  // namespace

std::uint64_t commonsGeneration() { return g_generation; }

void resetAllCommons() {
  // Bumped before the blocks are dropped, so any later check sees the reset.
  ++g_generation;
  auto& r = registry();
  for (auto& [name, block] : r.byName) r.retired.push_back(std::move(block));
  r.byName.clear();
}

}  // namespace mv
