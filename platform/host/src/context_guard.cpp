#include "host/context_guard.h"

namespace host {
namespace {

std::array<mv::Var*, kContextVarSlots> contextVars(Commons& H) {
#define HOST_PTR(n) &H.n,
  return {HOST_CONTEXT_VARS(HOST_PTR)};
}
std::array<mv::Dim*, kContextSlots - kContextVarSlots> contextDims(Commons& H) {
  return {HOST_CONTEXT_DIMS(HOST_PTR)};
#undef HOST_PTR
}

ContextSlot slotAt(unsigned i) { return static_cast<ContextSlot>(i); }

}  // namespace

ContextGuard::ContextGuard(ContextSlots slots) : slots_(slots) {
  Commons& H = commons();
  const auto vars = contextVars(H);
  const auto dims = contextDims(H);
  for (unsigned i = 0; i < vars.size(); ++i)
    if (slots_.has(slotAt(i))) vars_[i] = *vars[i];
  for (unsigned i = 0; i < dims.size(); ++i)
    if (slots_.has(slotAt(kContextVarSlots + i))) dims_[i] = *dims[i];
}

ContextGuard::~ContextGuard() {
  Commons& H = commons();
  const auto vars = contextVars(H);
  const auto dims = contextDims(H);
  for (unsigned i = 0; i < vars.size(); ++i)
    if (slots_.has(slotAt(i))) *vars[i] = vars_[i];
  for (unsigned i = 0; i < dims.size(); ++i)
    if (slots_.has(slotAt(kContextVarSlots + i))) dims[i]->assignFrom(dims_[i]);
}

const mv::Var& ContextGuard::saved(ContextSlot slot) const {
  static const mv::Var empty("");
  const unsigned i = static_cast<unsigned>(slot);
  return i < kContextVarSlots && slots_.has(slot) ? vars_[i] : empty;
}

const mv::Dim& ContextGuard::savedDim(ContextSlot slot) const {
  static const mv::Dim empty;
  const unsigned i = static_cast<unsigned>(slot);
  return i >= kContextVarSlots && slots_.has(slot) ? dims_[i - kContextVarSlots] : empty;
}

}  // namespace host
