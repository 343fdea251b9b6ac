// The data-conversion tests: a signed-on root with the toolkit application
// fixture, and mapping records written in a readable notation.
#pragma once

#include <string>

#include "../shared/toolkit_app_fixture.h"
#include "host/commons.h"
#include "mv/var.h"
#include "shared/nuvantis_common.h"

namespace convtest {

using testsupport::marks;
using testsupport::readable;

// Field numbers of a mapping record the tests fill.
enum MapField : long {
  kDesc = 1, kTranslation = 2, kOfsDictionary = 9, kInType = 18, kInDictionary = 19, kInDelim = 20,
  kOutType = 21, kOutDictionary = 22, kOutDelim = 23, kDefaultFormat = 25, kFieldId = 28,
  kFieldType = 29, kInPosition = 30, kOutPosition = 31, kConvFunc = 32, kConvParam = 33,
  kFormat = 34, kProcessNull = 35, kFieldApi = 47, kMode = 59
};

class ConversionTest : public toolkittest::ConfigTest {
 protected:
  nuv::NuvantisCommon& C() { return nuv::nuvantisCommon(); }

  // A mapping record from {field, readable value} pairs.
  static mv::Var mapping(std::initializer_list<std::pair<long, const char*>> fields) {
    mv::Var rec("");
    for (const auto& [f, v] : fields) rec.replace(f, marks(v));
    return rec;
  }
  void writeMapping(const std::string& id, const mv::Var& rec) { write("F.NUV.CONDUIT.LINEAR", id, rec); }

  struct Result {
    mv::Var out, err, rApp;
  };
  // NUV.CONDUIT.LINEAR.TRANSLATION with the usual arguments.
  static Result translate(const std::string& mappingId, const mv::Var& input, const std::string& app = "",
                          const std::string& appId = "", const mv::Var& outIn = mv::Var(""),
                          const mv::Var& errIn = mv::Var("")) {
    mv::Var fmt(""), id(mappingId), a(app), ida(appId), rApp = input, out = outIn, err = errIn;
    call("NUV.CONDUIT.LINEAR.TRANSLATION", {&fmt, &id, &a, &ida, &rApp, &out, &err});
    return {out, err, rApp};
  }
};

}  // namespace convtest
