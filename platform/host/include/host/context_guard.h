// The host's input context, kept aside and put back around work that drives
// another application or record: the OFS manager and the runners keep all of
// it, the layout lookup keeps the layout, and the toolkit's engines keep the
// slots their nested runs change. One guard serves them all; each says which
// slots it keeps, by name, and gets exactly those back.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "host/commons.h"
#include "mv/dim.h"
#include "mv/var.h"

namespace host {

// Everything an application run changes, and so what a driver puts back.
#define HOST_CONTEXT_VARS(X)                                                              \
  X(APPLICATION) X(V_FUNCTION) X(ID_NEW) X(ID_OLD) X(ID_ALL) X(ID_F) X(ID_N) X(ID_T)       \
  X(ID_CHECKFILE) X(ID_CONCATFILE) X(V) X(E) X(ETEXT) X(END_ERROR) X(T_ETEXT) X(AF) X(AV)  \
  X(AS) X(A) X(L) X(P) X(LASTA) X(LASTP) X(COMI) X(COMI_ENRI) X(V_DISPLAY) X(MESSAGE)     \
  X(VAL_TEXT) X(TEXT) X(T_SEQU) X(T_FIELDNO) X(T_ENRI) X(T_CONTROLWORD) X(F_FILE)         \
  X(FILE_TYPE) X(SCREEN_MODE) X(INPUT_BUFFER) X(PGM_TYPE) X(PGM_VERSION) X(ZEHACTIVE)     \
  X(OFS_SOURCE_REC) X(OFS_MESSAGE) X(OFS_SOURCE_ID) X(ID_COMPANY) X(TODAY) X(LCCY)
#define HOST_CONTEXT_DIMS(X) \
  X(R_NEW) X(R_OLD) X(R_NEW_LAST) X(F) X(N) X(T) X(CHECKFILE) X(CONCATFILE) X(R_VERSION) \
  X(T_REMTEXT) X(R_COMPANY) X(R_DATES)

// One slot of the context, named as in the commons. The single values come
// first, then the arrays.
enum class ContextSlot : unsigned {
#define HOST_CONTEXT_ENUM(name) name,
  HOST_CONTEXT_VARS(HOST_CONTEXT_ENUM) HOST_CONTEXT_DIMS(HOST_CONTEXT_ENUM)
#undef HOST_CONTEXT_ENUM
};
inline constexpr unsigned kContextVarSlots = static_cast<unsigned>(ContextSlot::R_NEW);
inline constexpr unsigned kContextSlots = static_cast<unsigned>(ContextSlot::R_DATES) + 1;
static_assert(kContextSlots <= 64, "a set of slots is one 64-bit mask");

// A set of context slots.
class ContextSlots {
 public:
  constexpr ContextSlots() = default;
  constexpr ContextSlots(std::initializer_list<ContextSlot> slots) {
    for (ContextSlot s : slots) bits_ |= bit(s);
  }
  constexpr ContextSlots operator|(ContextSlots o) const { return fromBits(bits_ | o.bits_); }
  constexpr bool has(ContextSlot s) const { return (bits_ & bit(s)) != 0; }
  constexpr bool operator==(const ContextSlots&) const = default;
  static constexpr ContextSlots all() {
    return fromBits(kContextSlots == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << kContextSlots) - 1);
  }

 private:
  static constexpr std::uint64_t bit(ContextSlot s) { return std::uint64_t{1} << static_cast<unsigned>(s); }
  static constexpr ContextSlots fromBits(std::uint64_t b) {
    ContextSlots s;
    s.bits_ = b;
    return s;
  }
  std::uint64_t bits_ = 0;
};

// The named groups the host's own drivers keep.
namespace context {
// The whole context: what an OFS request or a runner may change under its
// caller.
inline constexpr ContextSlots kWhole = ContextSlots::all();
// An application's field layout, as its main defines it.
inline constexpr ContextSlots kLayout{ContextSlot::F,     ContextSlot::N,         ContextSlot::T,
                                      ContextSlot::CHECKFILE, ContextSlot::CONCATFILE, ContextSlot::ID_F,
                                      ContextSlot::ID_N,  ContextSlot::ID_T,      ContextSlot::ID_CHECKFILE,
                                      ContextSlot::ID_CONCATFILE, ContextSlot::V};
// Which application runs, and in what function.
inline constexpr ContextSlots kApplication{ContextSlot::APPLICATION, ContextSlot::V_FUNCTION};
}  // namespace context

// Copies the chosen slots of the commons when made and puts them back when
// it ends, however the scope is left. Arrays come back element by element,
// so a reference to a common's array stays good. An array is kept as its
// elements up to the last one that is not blank, and how many blank ones
// of which kind (unassigned, or empty) follow: most of the commons' arrays
// are mostly blank, and a guard is made around every request.
class ContextGuard {
 public:
  explicit ContextGuard(ContextSlots slots);
  ~ContextGuard();
  ContextGuard(const ContextGuard&) = delete;
  ContextGuard& operator=(const ContextGuard&) = delete;

  // The value a kept slot had when the guard was made (an empty value for a
  // slot it does not keep).
  const mv::Var& saved(ContextSlot slot) const;
  const mv::Dim& savedDim(ContextSlot slot) const;

 private:
  struct KeptDim {
    std::vector<mv::Var> head;  // elements 1 .. head.size()
    std::size_t size = 0;       // elements in all; the rest are blank
    bool blankAssigned = false;  // the blank ones are "" (else unassigned)
    mv::Var zero;               // element 0
  };
  static constexpr unsigned kDims = kContextSlots - kContextVarSlots;

  ContextSlots slots_;
  std::array<mv::Var, kContextVarSlots> vars_;
  std::array<KeptDim, kDims> dims_;
  // savedDim's answers, made when first asked for.
  mutable std::array<std::unique_ptr<mv::Dim>, kDims> shown_;
};

}  // namespace host
