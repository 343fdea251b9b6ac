// The field states by ACTION as one table: action x field -> enterable,
// no-input with the value kept, or no-input and cleared; and the length
// definitions that make fields 5, 6 and 18 mandatory.
#include <gtest/gtest.h>

#include <string>

#include "host/prompts.h"
#include "package_fixture.h"

using packagetest::readable;
using mv::Var;

namespace {

class FieldStates : public packagetest::PackageTest {
 protected:
  // 'I' enterable, 'N' no-input with the value kept, 'C' no-input cleared.
  char state(long f, const std::string& before) {
    const bool locked = noInput(f);
    if (!locked) return 'I';
    return field(f) == before ? 'N' : 'C';
  }
  // Every field of interest holds a value, then ACTION is entered.
  void enter(const std::string& action, const std::string& previous = "") {
    record("");
    call("BCON.FIELD.DEFINITIONS");
    if (!previous.empty()) {
      set(3, previous);
      check(3, previous);
    }
    for (long f : {4, 5, 6, 7, 8, 10, 18, 44, 45, 72, 74, 79}) set(f, "V" + std::to_string(f));
    set(3, "");
    EXPECT_EQ(check(3, action), "");
  }
};

TEST_F(FieldStates, StateMatrix) {
  const struct {
    const char* action;
    const char *save, *release6, *release18_72, *pgm, *ws;  // 'I' 'N' 'C' or '-' (as before)
    const char *n5, *n6, *n18;                               // nullptr: as before
  } rows[] = {
      {"SAVE", "I", "C", "C", "I", "N", "50.1.C", "50..C", "20..C"},
      {"RELEASE", "N", "I", "I", "I", "N", "50..C", "50.1.C", "20.1.C"},
      {"DL.AUTH", "I", "C", "I", "I", "N", "50..C", "50..C", "20.1.C"},
      {"DL.RESTORE", "I", "C", "I", "I", "N", "50..C", "50..C", nullptr},
      {"PGM.RELEASE", "I", "C", "C", "I", "N", nullptr, nullptr, "20..C"},
      {"OPEN", "I", "I", "I", "I", "-", nullptr, nullptr, nullptr},
      {"CLOSE", "I", "I", "I", "I", "-", nullptr, nullptr, nullptr},
  };
  // From the definitions, and after RELEASE (whose lengths and work-set
  // states the dashes keep).
  for (const char* previous : {"", "RELEASE"}) {
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(previous) + " -> " + r.action);
      enter(r.action, previous);
      // Field 5 under SAVE keeps its value ("V5" is not empty).
      EXPECT_EQ(std::string(1, state(7, "V7")) + state(4, "V4") + state(5, "V5"), std::string(3, r.save[0]));
      EXPECT_EQ(state(6, "V6"), r.release6[0]);
      if (std::string(r.release18_72) == "I") {
        const bool keeps = std::string(r.action).starts_with("DL.") || std::string(r.action) == "RELEASE" ||
                           std::string(r.action) == "OPEN" || std::string(r.action) == "CLOSE";
        EXPECT_TRUE(keeps);
        EXPECT_EQ(field(18) + field(72), "V18V72");
      }
      EXPECT_EQ(std::string(1, state(18, "V18")) + state(72, "V72"), std::string(2, r.release18_72[0]));
      EXPECT_EQ(std::string(1, state(10, "V10")) + state(74, "V74") + state(79, "V79"), std::string(3, r.pgm[0]));
      const char ws = r.ws[0] == '-' ? (std::string(previous).empty() ? 'I' : 'N') : r.ws[0];
      EXPECT_EQ(std::string(1, state(44, "V44")) + state(45, "V45"), std::string(2, ws));
      const char* n5 = r.n5 ? r.n5 : (std::string(previous).empty() ? "50..C" : "50..C");
      const char* n6 = r.n6 ? r.n6 : (std::string(previous).empty() ? "50..C" : "50.1.C");
      const char* n18 = r.n18 ? r.n18 : (std::string(previous).empty() ? "20..C" : "20.1.C");
      EXPECT_EQ(H().N(5).str() + " " + H().N(6).str() + " " + H().N(18).str(),
                std::string(n5) + " " + n6 + " " + n18);
    }
  }
}

TEST_F(FieldStates, SaveDefaultsItsPathAndClearsTheReleasePath) {
  enter("RELEASE");
  set(5, "");
  set(6, "../R");
  EXPECT_EQ(check(3, "SAVE"), "");
  EXPECT_EQ(field(5), "../F.BCON.DATA/SAVE");
  EXPECT_EQ(field(6) + field(18) + field(72), "");
}

// One refresh at the end lists every field handled, duplicates included.
TEST_F(FieldStates, OneRefreshListsEveryFieldHandled) {
  host::clearUiEvents();
  enter("SAVE");
  const auto events = host::uiEvents("REFRESH.FIELD");
  ASSERT_FALSE(events.empty());
  const Var list = events.back().args.at(0);
  // Four groups enabled (20 + 3 + 22 + 5), then SAVE's four steps (3 + 20 + 2).
  EXPECT_EQ(list.dcount(std::string(1, mv::kFieldMark)), 50 + 25);
  EXPECT_EQ(list.extract(1), Var(5));
  // Not under the transaction server.
  host::clearUiEvents();
  H().ZEHACTIVE = Var(1);
  enter("SAVE");
  EXPECT_TRUE(host::uiEvents("REFRESH.FIELD").empty());
}

}  // namespace
