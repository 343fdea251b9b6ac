/*
 * Saves chosen slots of the shared commons when a ContextGuard is built and writes them back when
 * it is destroyed. Plain variables are copied whole. Each array keeps its size, its element 0 and
 * its elements up to a trailing run of blanks, and stores that run as a single flag. saved and
 * savedDim read the kept values, and savedDim builds its array once, on its first call.
 */
#include "host/context_guard.h"

#include <algorithm>

namespace host {
namespace {

// Both lists follow the order of the HOST_CONTEXT_ macros, so slot i names variable i and slot
// kContextVarSlots + i names array i.
std::array<mv::Var*, kContextVarSlots> contextVars(Commons& H) {
#define HOST_PTR(n) &H.n,
  return {HOST_CONTEXT_VARS(HOST_PTR)};
}
std::array<mv::Dim*, kContextSlots - kContextVarSlots> contextDims(Commons& H) {
  return {HOST_CONTEXT_DIMS(HOST_PTR)};
#undef HOST_PTR
}

ContextSlot slotAt(unsigned i) { return static_cast<ContextSlot>(i); }

bool isBlank(const mv::Var& v, bool assigned) { return v.str().empty() && v.assigned() == assigned; }

}  // namespace

ContextGuard::ContextGuard(ContextSlots slots) : slots_(slots) {
  Commons& H = commons();
  const auto vars = contextVars(H);
  const auto dims = contextDims(H);
  for (unsigned i = 0; i < vars.size(); ++i)
    if (slots_.has(slotAt(i))) vars_[i] = *vars[i];
  for (unsigned i = 0; i < dims.size(); ++i) {
    if (!slots_.has(slotAt(kContextVarSlots + i))) continue;
    const mv::Dim& from = *dims[i];
    const std::span<const mv::Var> elements = from.elements();
    KeptDim& kept = dims_[i];
    kept.size = elements.size();
    kept.zero = from(0);
    std::size_t last = kept.size;
    // The last element decides which kind of blank is trimmed. For size 5 holding a, b and three
    // assigned empty strings, head keeps a and b and blankAssigned is true.
    if (last > 0) {
      kept.blankAssigned = elements[last - 1].assigned();
      while (last > 0 && isBlank(elements[last - 1], kept.blankAssigned)) --last;
    }
    kept.head.assign(elements.begin(), elements.begin() + static_cast<std::ptrdiff_t>(last));
  }
}

ContextGuard::~ContextGuard() {
  Commons& H = commons();
  const auto vars = contextVars(H);
  const auto dims = contextDims(H);
  for (unsigned i = 0; i < vars.size(); ++i)
    if (slots_.has(slotAt(i))) *vars[i] = vars_[i];
  for (unsigned i = 0; i < dims.size(); ++i) {
    if (!slots_.has(slotAt(kContextVarSlots + i))) continue;
    mv::Dim& to = *dims[i];
    const std::span<mv::Var> elements = to.elements();
    KeptDim& kept = dims_[i];
    // As far as both reach; elements past the kept size keep their values.
    const std::size_t n = std::min(elements.size(), kept.size);
    to(0) = std::move(kept.zero);
    std::size_t e = 0;
    for (; e < n && e < kept.head.size(); ++e) elements[e] = std::move(kept.head[e]);
    // Positions past the kept head get the kept blank back; an element that is already blank is
    // only touched, so its value stays.
    for (; e < n; ++e) {
      mv::Var& v = elements[e];
      if (isBlank(v, kept.blankAssigned)) v.touched();  // as an assignment would leave it
      else v = kept.blankAssigned ? mv::Var("") : mv::Var();
    }
  }
}

const mv::Var& ContextGuard::saved(ContextSlot slot) const {
  static const mv::Var empty("");
  const unsigned i = static_cast<unsigned>(slot);
  return i < kContextVarSlots && slots_.has(slot) ? vars_[i] : empty;
}

const mv::Dim& ContextGuard::savedDim(ContextSlot slot) const {
  static const mv::Dim empty;
  const unsigned i = static_cast<unsigned>(slot);
  if (i < kContextVarSlots || !slots_.has(slot)) return empty;
  const KeptDim& kept = dims_[i - kContextVarSlots];
  std::unique_ptr<mv::Dim>& shown = shown_[i - kContextVarSlots];
  // Built on the first call and reused after, so the returned reference stays valid while the
  // guard lives.
  if (!shown) {
    shown = std::make_unique<mv::Dim>(kept.size);
    (*shown)(0) = kept.zero;
    for (std::size_t e = 1; e <= kept.size; ++e)
      (*shown)(e) = e <= kept.head.size() ? kept.head[e - 1] : kept.blankAssigned ? mv::Var("") : mv::Var();
  }
  return *shown;
}

}  // namespace host
