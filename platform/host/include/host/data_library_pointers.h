// The VOC pointers the data library keeps for itself: where its packs are
// saved, and where a release's restore reads them from. The package areas'
// judgement names them too, apart from every other file of the account.
#pragma once

namespace host {

inline constexpr char kDlFromDataPointer[] = "F.DL.FROM.DATA";
inline constexpr char kDlDataPointer[] = "F.DL.DATA";

}  // namespace host
