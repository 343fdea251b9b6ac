// XSL transforms.
//
// Mode 1 takes a dynamic array and writes it as XML of one fixed shape,
//   <record><f n="1"><v n="1"><s n="1">text</s></v></f>...</record>
// (every field, value and sub-value, numbered from 1, text escaped), then
// applies the stylesheet when there is one; without a stylesheet the
// result is that XML. Mode 3 applies the stylesheet to XML text; without a
// stylesheet the XML comes back unchanged once it has parsed.
//
// Stylesheets read nothing but their input: no documents, imports or
// entities from files or the network, and they write no files.
// status is 0 on success, else one of the codes below, and result is "".
#pragma once

#include "mv/var.h"

namespace mv {

inline constexpr int kXslOk = 0;
inline constexpr int kXslBadMode = 1;
inline constexpr int kXslBadSource = 2;
inline constexpr int kXslBadStylesheet = 3;
inline constexpr int kXslTransformFailed = 4;

void XSLT(Var& result, const Var& source, const Var& stylesheet, Var& status, const Var& mode);

}  // namespace mv
