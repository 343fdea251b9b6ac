// A mapping, and the library function it names, run as the signed-on user
// (INPUTTER, who holds the shell) only when its last change was approved by
// that user, a shell user or two users.
#include <gtest/gtest.h>

#include <string>

#include "conversion_fixture.h"
#include "host/apps.h"
#include "host/template.h"
#include "routine_override.h"

namespace {

using mv::Var;
using testsupport::marks;
using testsupport::readable;

// stamped() sets the inputter and authoriser audit fields of a record, using the field numbers
// from the layout of the named application.
class ConversionRunApproval : public convtest::ConversionTest {
 protected:
  // `rec` stamped as input by `inputter` and authorised by `authoriser`.
  static Var stamped(const std::string& application, Var rec, const std::string& inputter,
                     const std::string& authoriser) {
    host::Layout l;
    EXPECT_TRUE(host::layoutOf(application, l)) << application;
    // The audit field number depends on the application's layout, so the mapping and the library
    // record are each stamped through their own application.
    rec.replace(host::auditField(l.V, host::Audit::Inputter), Var("7_" + inputter));
    rec.replace(host::auditField(l.V, host::Audit::Authoriser), Var("7_" + authoriser));
    return rec;
  }
};

TEST_F(ConversionRunApproval, AMappingAndItsLibraryFunctionRunOnlyOnContentTheUserCouldTrust) {
  // The mapping has one line whose conversion function U-UPPER names the library entry written in
  // each row, and that entry names the routine TEST.UPPER.
  const Var pass = mapping({{convtest::kTranslation, "CUSTOM"}, {convtest::kInType, "FLAT"},
                            {convtest::kInDelim, ","}, {convtest::kOutType, "FLAT"}, {convtest::kOutDelim, ","},
                            {convtest::kInPosition, "1,1"}, {convtest::kOutPosition, "1,1"},
                            {convtest::kFieldId, "A"}, {convtest::kConvFunc, "U-UPPER"}});
  int ran = 0;
  // The override counts how often the library routine actually runs, so a refusal can be checked
  // as no call at all.
  testsupport::RoutineOverride upper("TEST.UPPER", [&](Var**, int) { ++ran; }, 3);
  const struct {
    const char* name;
    const char* mappingBy;  // inputter and authoriser
    const char* mappingAuth;
    const char* libraryBy;
    const char* libraryAuth;
    const char* refusal;  // "" when it runs
  } rows[] = {
      {"both AUTHORISER's alone", "AUTHORISER", "AUTHORISER", "INPUTTER", "INPUTTER",
       "NUV.CONDUIT.LINEAR PASS - CHANGED BY AUTHORISER WITHOUT A SECOND USER"},
      {"the mapping approved by two users", "AUTHORISER", "NORIGHTS", "INPUTTER", "INPUTTER", ""},
      {"its library function AUTHORISER's alone", "AUTHORISER", "NORIGHTS", "AUTHORISER", "AUTHORISER",
       "NUV.CONVERSION.LIBRARY U-UPPER - CHANGED BY AUTHORISER WITHOUT A SECOND USER"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Both records are rewritten on each row, so each row's stamps replace those of the row
    // before.
    writeMapping("PASS", stamped("NUV.CONDUIT.LINEAR", pass, row.mappingBy, row.mappingAuth));
    write("F.NUV.CONVERSION.LIBRARY", "U-UPPER",
          stamped("NUV.CONVERSION.LIBRARY", marks("UPPER CASE^^^TEST.UPPER"), row.libraryBy, row.libraryAuth));
    // The counter is reset for each row, so the call count belongs to this translation alone.
    ran = 0;
    const Result r = translate("PASS", Var("x"));
    if (*row.refusal) {
      // A refusal must name the record refused and its inputter, and must stop the run before the
      // library routine is called.
      EXPECT_NE(r.err.str().find(row.refusal), std::string::npos) << readable(r.err);
      EXPECT_EQ(ran, 0);
    } else {
      EXPECT_EQ(r.err, Var("")) << readable(r.err);
      EXPECT_EQ(ran, 1);
    }
  }
}

}  // namespace
