// The id-length version routine.
#include "local_fixture.h"
#include "routine_override.h"

namespace {

class IdLengthTest : public localtest::LocalTest {};

TEST_F(IdLengthTest, TheIdSpecFollowsTheObjectLength) {
  struct Case {
    const char* length;
    const char* idN;
  };
  // A length of 20 gives "20.1.C"; an empty or zero length leaves the 35.1 that each pass sets
  // again before the call.
  const Case cases[] = {{"20", "20.1.C"}, {"", "35.1"}, {"0", "35.1"}};
  for (const Case& c : cases) {
    std::string askedFor;
    testsupport::RoutineOverride stand("EB.GET.OBJECT.LENGTH", [&](mv::Var** args, int) {
      askedFor = args[0]->str();
      *args[1] = mv::Var(c.length);
    });
    H().APPLICATION = mv::Var("CUSTOMER");
    H().ID_N = mv::Var("35.1");
    call("V.NUV.SET.ID.LENGTH");
    EXPECT_EQ(H().ID_N.str(), c.idN) << c.length;
    EXPECT_EQ(askedFor, "CUSTOMER");
  }
}

}  // namespace
