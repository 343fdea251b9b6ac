// The host's common blocks and their slot map, shared by the host layer and
// the toolkit. Routines reach them by name through host::commons():
//
//     host::Commons& H = host::prologue();
//     H.COMI = "X";  H.R_NEW(3) = H.ID_NEW;
//
// Slot numbers are fixed here once; the toolkit never uses a slot number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mv/commons.h"
#include "mv/dim.h"
#include "mv/var.h"

namespace host {

inline constexpr std::size_t kOrvaneSlots = 154;     // THE_ORVANE_COMMON
inline constexpr std::size_t kOrvane1Slots = 51;     // ORVANE1
inline constexpr std::size_t kZehSlots = 8;          // V_dZEH
inline constexpr std::size_t kFnKeysSlots = 16;      // FNKEYS
inline constexpr std::size_t kScreenSlots = 8;       // SCREEN
inline constexpr std::size_t kEnqSlots = 8;          // ENQ
inline constexpr std::size_t kAsciiSlots = 1;        // ASCIIEBCIDIC
inline constexpr std::size_t kObjectSlots = 4;       // OBJECT
inline constexpr std::size_t kGuiParsSlots = 4;      // GUI_PARS
inline constexpr std::size_t kRecordDim = 500;       // the 500-element arrays
inline constexpr std::size_t kCharxDim = 255;        // C$CHARX

// THE_ORVANE_COMMON, slots 0-14: the dimensioned arrays, in this order.
#define HOST_ORVANE_DIMS(X) \
  X(CHECKFILE) X(R_COMPANY) X(CONCATFILE) X(R_DATES) X(F) X(N) X(R_NEW) X(R_NEW_LAST) \
  X(R_OLD) X(R_OPF) X(R) X(T) X(T_REMTEXT) X(C_SPARE) X(R_VERSION)

// THE_ORVANE_COMMON, slots 15 onwards: single values.
#define HOST_ORVANE_VARS(X)                                                              \
  X(ID_F) X(ID_N) X(ID_T) X(ID_CHECKFILE) X(ID_CONCATFILE) X(V) X(ID_NEW) X(ID_OLD)     \
  X(ID_ALL) X(COMI) X(COMI_ENRI) X(V_DISPLAY) X(E) X(ETEXT) X(TEXT) X(END_ERROR)        \
  X(T_ETEXT) X(AF) X(AV) X(AS) X(A) X(L) X(P) X(LASTA) X(LASTP) X(V_FUNCTION) X(MESSAGE) \
  X(VAL_TEXT) X(FILE_TYPE) X(SCREEN_MODE) X(T_SEQU) X(T_FIELDNO) X(T_ENRI)              \
  X(T_CONTROLWORD) X(INPUT_BUFFER) X(APPLICATION) X(PGM_TYPE) X(F_FILE) X(ID_COMPANY)   \
  X(TODAY) X(LCCY) X(OPERATOR) X(TNO) X(TTYPE) X(PHNO) X(RUNNING_UNDER_BATCH)           \
  X(BATCH_DETAILS) X(R_SPF_SYSTEM) X(F_LOCKING) X(PGM_VERSION) X(V_ERROR) X(T_REMARK)   \
  X(T_OVERRIDE) X(OVERRIDE_LIST) X(R_NEW_ID) X(FULL_FNAME) X(LANGUAGE) X(USER_DEPT)

// ORVANE1
#define HOST_ORVANE1_VARS(X) X(R_USER) X(RUNNING_IN_KESTA)
// V_dZEH: slot 0 is ZEHACTIVE.
#define HOST_ZEH_VARS(X) X(ZEHACTIVE) X(OFS_SOURCE_REC) X(OFS_MESSAGE) X(OFS_SOURCE_ID)
// FNKEYS: the control words.
#define HOST_FNKEYS_VARS(X) X(C_U) X(C_B) X(C_F) X(C_E) X(C_V)
// SCREEN: terminal strings.
#define HOST_SCREEN_VARS(X) X(S_CLEAR_EOL) X(S_REVERSE_VIDEO_ON) X(S_REVERSE_VIDEO_OFF)
// ENQ: the enquiry column value.
#define HOST_ENQ_VARS(X) X(O_DATA)

// Slot numbers, for the registry and for code that must copy whole slots.
namespace slot {
#define HOST_ENUM(name) name,
enum Orvane : std::size_t { HOST_ORVANE_DIMS(HOST_ENUM) HOST_ORVANE_VARS(HOST_ENUM) kOrvaneUsed };
enum Orvane1 : std::size_t { HOST_ORVANE1_VARS(HOST_ENUM) kOrvane1Used };
enum Zeh : std::size_t { HOST_ZEH_VARS(HOST_ENUM) kZehUsed };
enum FnKeys : std::size_t { HOST_FNKEYS_VARS(HOST_ENUM) kFnKeysUsed };
enum Screen : std::size_t { HOST_SCREEN_VARS(HOST_ENUM) kScreenUsed };
enum Enq : std::size_t { HOST_ENQ_VARS(HOST_ENUM) kEnqUsed };
#undef HOST_ENUM
static_assert(kOrvaneUsed <= kOrvaneSlots);
static_assert(kOrvane1Used <= kOrvane1Slots);
static_assert(kZehUsed <= kZehSlots);
static_assert(kFnKeysUsed <= kFnKeysSlots);
static_assert(kScreenUsed <= kScreenSlots);
static_assert(kEnqUsed <= kEnqSlots);
}  // namespace slot

// Named references into the host's commons. Bound once per attach; the
// references stay valid as long as the commons do (the life of the process,
// or until a test resets all commons).
struct Commons {
#define HOST_DIM_MEMBER(name) mv::Dim& name;
#define HOST_VAR_MEMBER(name) mv::Var& name;
  HOST_ORVANE_DIMS(HOST_DIM_MEMBER)
  HOST_ORVANE_VARS(HOST_VAR_MEMBER)
  HOST_ORVANE1_VARS(HOST_VAR_MEMBER)
  HOST_ZEH_VARS(HOST_VAR_MEMBER)
  HOST_FNKEYS_VARS(HOST_VAR_MEMBER)
  HOST_SCREEN_VARS(HOST_VAR_MEMBER)
  HOST_ENQ_VARS(HOST_VAR_MEMBER)
  mv::Dim& C_CHARX;
#undef HOST_DIM_MEMBER
#undef HOST_VAR_MEMBER
};

// Attaches every host common (creating them unassigned on first use), with
// the arrays dimensioned, and returns the named references.
Commons& commons();

// The routine prologue: attaches the host commons and sets PRECISION 6 unless
// RUNNING.IN.KESTA is set. Every routine calls it on entry.
Commons& prologue();

}  // namespace host
