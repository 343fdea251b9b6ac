// The toolkit's own common blocks: NUVANTIS_COMMON (44 slots) and the three
// small ones (ZORA_LREF_COMMON, OFS_AUTO_FUNCTION, WQ_FTT), reached through
// named references so code reads C.NUV_BCON_ERR_MSG, never a slot number.
#pragma once

#include <cstddef>

#include "host/commons.h"
#include "mv/dim.h"
#include "mv/var.h"

namespace nuv {

inline constexpr std::size_t kNuvantisSlots = 44;
inline constexpr std::size_t kOpffCacheSize = 500;  // slot 21 and the ring of OPFF

// NUVANTIS_COMMON in slot order; slot 21 (OPFF_R_OPFF) is the one array.
#define NUV_COMMON_SLOTS_0_20(X)                                                          \
  X(NUV_BCON_ERR_MSG) X(NUV_BCON_SAVE_ACTIVITY) X(NUV_BCON_SAVE_ACTIVITIES)              \
  X(NUV_BCON_REL_ACTIVITY) X(NUV_BCON_REL_ACTIVITIES) X(NUV_BCON_UPDATE_PROCESS_INFO)    \
  X(NUV_BCON_MESSAGE) X(NUV_BCON_STD_VERSION) X(NUV_BCON_REL_PGM_LIST)                   \
  X(NUV_BCON_DL_FILES_LIST) X(NUV_BCON_DL_FILES_RETRY_LIST) X(NUV_BCON_OFSS_ID)          \
  X(NUV_BCON_RELEASE_ORDER) X(NUV_BCON_DEFAULT_RELEASE_ORDER)                            \
  X(NUV_BCON_DEFAULT_DL_DEFINE_SUFFIX) X(NUV_BCON_DEFAULT_FILE_NAMES)                    \
  X(NUV_BCON_MULTI_COMPANY) X(NUV_BCON_COMPANY_LIST) X(NUV_BCON_IF_LIVE_EXISTS)          \
  X(NUV_BCON_OFS_RET_MSG) X(OPFF_T_OPFF)
#define NUV_COMMON_SLOTS_22_43(X)                                                         \
  X(OPFF_OPFF_NO) X(NUV_ID_NUV_CONDUIT_LINEAR) X(NUV_R_NUV_CONDUIT_LINEAR)               \
  X(NUV_NUV_CONVERSION_FIELD_NAMES) X(NUV_NUV_CONVERSION_FIELD_TYPES)                    \
  X(NUV_NUV_CONVERSION_FIELD_VALUES) X(FN_DL_DATA) X(F_DL_DATA) X(FN_DL_RESTORE)         \
  X(F_DL_RESTORE) X(FN_BCON_SAVE) X(F_BCON_SAVE) X(FN_BCON_RELEASE) X(F_BCON_RELEASE)    \
  X(NUV_BCON_PARAM) X(NUV_BCON_TO_COMPANY) X(NUV_BCON_FUNCTIONALITY)                     \
  X(NUV_BCON_DEL_OTHER_COMP_RECS) X(NUV_BCON_ALL_COMPANY_IDS) X(NUV_BCON_ALL_COMPANY_MNES) \
  X(NUV_BCON_AUTH_FILE_LIST) X(NUV_BCON_DL_FILES_LIST_FOR_LT)

namespace slot {
#define NUV_ENUM(name) name,
enum Nuvantis : std::size_t {
  NUV_COMMON_SLOTS_0_20(NUV_ENUM) OPFF_R_OPFF, NUV_COMMON_SLOTS_22_43(NUV_ENUM) kNuvantisUsed
};
#undef NUV_ENUM
static_assert(OPFF_R_OPFF == 21);
static_assert(kNuvantisUsed == kNuvantisSlots);
}  // namespace slot

struct NuvantisCommon {
#define NUV_MEMBER(name) mv::Var& name;
  NUV_COMMON_SLOTS_0_20(NUV_MEMBER)
  mv::Dim& OPFF_R_OPFF;
  NUV_COMMON_SLOTS_22_43(NUV_MEMBER)
#undef NUV_MEMBER
};

// ZORA_LREF_COMMON: the local-reference position cache.
struct LrefCommon {
  mv::Var& T_LREF_FILE;
  mv::Var& T_LREF_FIELD;
  mv::Dim& R_LREF_POS;
  mv::Var& APP_NO;
};

// A routine's entry: host::prologue(), then one of these.
// I_NUVANTIS.COMMON: attaches NUVANTIS_COMMON with slot 21 dimensioned.
NuvantisCommon& nuvantisCommon();
// I_NUVANTIS.EQUATE: the same, then stores the six constant lists again, so
// no routine can change a constant for the routines it calls.
NuvantisCommon& nuvantisEquate();

LrefCommon& lrefCommon();        // ZORA_LREF_COMMON
mv::Var& OAF_PROCESS_MODE();     // OFS_AUTO_FUNCTION
mv::Var& WQ_FTT_ENTRY_COUNT();   // WQ_FTT

}  // namespace nuv
