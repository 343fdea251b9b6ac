// The package application's tests: a signed-on process on a fresh root with
// the BUILD.CONTROL layout loaded and a record being input.
#pragma once

#include <string>

#include "../../shared/toolkit_app_fixture.h"
#include "buildcontrol/package/package.h"
#include "shared/nuvantis_common.h"

namespace packagetest {

using toolkittest::marks;
using toolkittest::readable;

class PackageTest : public toolkittest::ConfigTest {
 protected:
  void SetUp() override {
    toolkittest::ConfigTest::SetUp();
    H().V_FUNCTION = mv::Var("I");
    call("BCON.FIELD.DEFINITIONS");
    H().APPLICATION = mv::Var("BUILD.CONTROL");
    H().ID_NEW = mv::Var("XYZ1234-PKG");
    C().NUV_BCON_MESSAGE = mv::Var("");
  }
  static nuv::NuvantisCommon& C() { return nuv::nuvantisCommon(); }
  // R.NEW from a readable record ("" for every field not given).
  void record(const std::string& fields) { H().R_NEW.parse(marks(fields)); }
  void set(long field, const std::string& value) { H().R_NEW(field) = marks(value); }
  std::string field(long f) { return readable(H().R_NEW(f)); }
  // Runs the field check on one position with COMI; returns E readably.
  std::string check(long af, const std::string& comi, long av = 1, long as = 0) {
    H().AF = mv::Var(af);
    H().AV = mv::Var(av);
    H().AS = as ? mv::Var(as) : mv::Var("");
    H().COMI = mv::Var(comi);
    call("BCON.CHECK.FIELDS");
    return readable(H().E);
  }
  std::string comi() { return readable(H().COMI); }
  bool noInput(long f) { return H().T(f).extract(3).str() == "NOINPUT"; }
};

}  // namespace packagetest
