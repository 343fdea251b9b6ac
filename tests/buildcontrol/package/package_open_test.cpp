// BUILD.CONTROL.OPEN: the operator's list of open packages.
#include <gtest/gtest.h>

#include <string>

#include "package_fixture.h"

using packagetest::marks;
using packagetest::readable;
using mv::Var;

namespace {

class PackageOpen : public packagetest::PackageTest {};

TEST_F(PackageOpen, ThePackageJoinsTheOperatorsListOnce) {
  // Each row gives the operator's F.BUILD.CONTROL.USER.CONCAT record before the call, the package
  // id opened and the record expected after. The list is the sixth field: "opened again" shows an
  // id already listed is not added twice, and "an empty list" shows the list is written at field 6
  // even when the record holds only field 1.
  const struct {
    const char* name;
    const char* before;  // nullptr: no record
    const char* id;
    const char* after;
  } rows[] = {
      {"first package", nullptr, "C", "^^^^^C"},
      {"appended", "R1^^^^^A]B", "C", "R1^^^^^A]B]C"},
      {"opened again", "R1^^^^^A]B", "B", "R1^^^^^A]B"},
      {"an empty list", "R1", "C", "R1^^^^^C"},
  };
  H().OPERATOR = Var("INPUTTER");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    mv::File f;
    ASSERT_TRUE(host::openHostFile("F.BUILD.CONTROL.USER.CONCAT", f).ok());
    // The record is removed first, so each row starts with no record whatever the previous row
    // wrote.
    ASSERT_TRUE(f.remove(Var("INPUTTER")).ok());
    if (r.before) write("F.BUILD.CONTROL.USER.CONCAT", "INPUTTER", marks(r.before));
    H().ID_NEW = Var(r.id);
    call("BUILD.CONTROL.OPEN");
    EXPECT_EQ(readable(read("F.BUILD.CONTROL.USER.CONCAT", "INPUTTER")), r.after);
  }
}

}  // namespace
