// Local-reference positions: the per-process cache of GET.LOC.REF.CACHE (a
// STANDARD.SELECTION record changed behind its back shows what was read and
// what came from the cache), its errors, the ring of 500 slots, and
// MULTI.GET.LOC.REF.
#include <gtest/gtest.h>

#include <string>

#include "shared/nuvantis_common.h"
#include "application_fixture.h"

using mv::Var;
using apptest::d;
using apptest::show;

namespace {

// Error keys that are followed by the name and the application, as error() builds them. kInvalid
// is for a name missing from the field list or with an unreadable place; kNotLocal is for a user
// field placed outside LOCAL.REF.
constexpr const char* kInvalid = "EB-GET.LOC.REF.INVALID.FIELD.NAME";
constexpr const char* kNotLocal = "EB-GET.LOC.REF.NOT.A.LOCAL.REF";

class LocalRefs : public apptest::SignedOn {
 protected:
  struct Result {
    std::string pos, err;
  };
  static Result positions(const char* app, const Var& names,
                          const char* routine = "GET.LOC.REF.CACHE") {
    // Both outputs start as "STALE", so an expected empty result shows that the routine cleared
    // them rather than leaving them.
    Var a(app), n = names, pos("STALE"), err("STALE");
    call(routine, {&a, &n, &pos, &err});
    return {show(pos), show(err)};
  }
  // Builds the expected error text in show()'s notation. For example, error(kInvalid, "NOSUCH",
  // "WIDGET") gives the key, then "]NOSUCH", then "\WIDGET".
  static std::string error(const char* key, const char* name, const char* app) {
    return std::string(key) + "]" + name + "\\" + app;
  }
  // WIDGET's field list with other places for two user fields.
  void movePlaces(const char* colour, const char* grey) {
    // Starts from kWidget and changes only the first two user places. Writing the record after a
    // lookup lets a later result tell a fresh read (the new place) from a cached one (the old
    // place).
    apptest::SsFields s = apptest::kWidget;
    const std::string places = std::string(colour) + "]" + grey + "]3]@ID:\"!\"]LOCAL.REF<1,X>";
    s.userPlaces = places.c_str();
    writeRecord("F.STANDARD.SELECTION", "WIDGET", apptest::ssRecord(s));
  }
};

// The first call reads the record: COLOUR.CODE is at 1 and SHADE OF GREY at 2. After both move to
// 7 and 8, they still answer 2^1 in the order asked. SHADE.OF.GREY was never asked before, so it
// is read fresh and gets 8. The slot's name list keeps the order in which names joined.
TEST_F(LocalRefs, FoundNamesAreCachedInTheCallersSpelling) {
  Result r = positions("WIDGET", d("COLOUR.CODE^SHADE OF GREY"));
  EXPECT_EQ(r.pos, "1^2");
  EXPECT_EQ(r.err, "");

  movePlaces("LOCAL.REF<1,7>", "LOCAL.REF<1,8>");
  r = positions("WIDGET", d("SHADE OF GREY^COLOUR.CODE"));
  EXPECT_EQ(r.pos, "2^1") << "both came from the cache";
  r = positions("WIDGET", d("SHADE.OF.GREY"));
  EXPECT_EQ(r.pos, "8") << "the dotted spelling is an entry of its own";
  EXPECT_EQ(show(nuv::lrefCommon().T_LREF_FIELD), "COLOUR.CODE]SHADE OF GREY]SHADE.OF.GREY");

  // The site's name for the same service answers from the same cache.
  r = positions("WIDGET", d("COLOUR.CODE"), "WQ.GET.LOCAL.REF.POS.ARRAY");
  // The answer is 1, the cached place, not the 7 now written, so WQ.GET.LOCAL.REF.POS.ARRAY reads
  // the same cache.
  EXPECT_EQ(r.pos, "1");
}

// NOSUCH gets an empty position and is named in the error, while COLOUR.CODE still gets 1. Only
// COLOUR.CODE enters slot 1.
TEST_F(LocalRefs, AFailedNameOpensNoSlotAndIsLookedUpAgain) {
  Result r = positions("WIDGET", d("NOSUCH^COLOUR.CODE"));
  EXPECT_EQ(r.pos, "^1");
  EXPECT_EQ(r.err, error(kInvalid, "NOSUCH", "WIDGET"));
  nuv::LrefCommon& c = nuv::lrefCommon();
  EXPECT_EQ(c.APP_NO.str(), "1");
  EXPECT_EQ(show(c.T_LREF_FILE), "WIDGET");
  EXPECT_EQ(show(c.T_LREF_FIELD), "COLOUR.CODE");
  EXPECT_EQ(show(c.R_LREF_POS(1)), "1");

  apptest::SsFields s = apptest::kWidget;
  s.userNames = "COLOUR.CODE]SHADE.OF.GREY]PLAIN.NO]TAG]BAD.POS]NOSUCH";
  s.userTypes = "D]D]D]I]D]D";
  s.userPlaces = "LOCAL.REF<1,7>]LOCAL.REF<1,2>]3]@ID:\"!\"]LOCAL.REF<1,X>]LOCAL.REF<1,9>";
  writeRecord("F.STANDARD.SELECTION", "WIDGET", apptest::ssRecord(s));
  // COLOUR.CODE is now at 7 and NOSUCH at 9. The result 9^1 shows that only NOSUCH was read, and
  // its 9 is appended after the cached 1.
  r = positions("WIDGET", d("NOSUCH^COLOUR.CODE"));
  EXPECT_EQ(r.pos, "9^1") << "only the failed name was read again";
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(show(c.R_LREF_POS(1)), "1^9");
}

// Each name goes through both routines. For MULTI.GET.LOC.REF, pos starts as KEEP, so the multi
// column shows whether the value was cleared, replaced or kept. For BAD.POS it gives X, where
// GET.LOC.REF.CACHE reports an error.
TEST_F(LocalRefs, PlacesOfUserFields) {
  struct Case { const char* name; const char* pos; const char* key; const char* multi; };
  const Case cases[] = {
      {"COLOUR.CODE", "1", "", "1"},
      {"PLAIN.NO", "", kNotLocal, ""},   // a plain field number
      {"TAG", "", kNotLocal, ""},        // a computed field
      {"BAD.POS", "", kInvalid, "X"},
      {"NOSUCH", "", kInvalid, "KEEP"},  // MULTI leaves it as passed
  };
  for (const Case& c : cases) {
    const Result r = positions("WIDGET", Var(c.name));
    EXPECT_EQ(r.pos, c.pos) << c.name;
    EXPECT_EQ(r.err, *c.key ? error(c.key, c.name, "WIDGET") : "") << c.name;

    Var apps("WIDGET"), names(c.name), pos = d("KEEP");
    call("MULTI.GET.LOC.REF", {&apps, &names, &pos});
    EXPECT_EQ(show(pos), c.multi) << c.name;
  }
}

TEST_F(LocalRefs, MultiTakesSeveralApplicationsUnchanged) {
  // Application i pairs with field i of names and of pos, and each value within a field is one
  // name. The found names overwrite their values with 2 and 1. SHADE OF GREY and the names under
  // NO.SUCH.APP leave OLD and KEPT in place.
  Var apps = d("WIDGET^OFS.SOURCE^NO.SUCH.APP"), names = d("SHADE.OF.GREY]SHADE OF GREY^OFS.AUTO.FUNC^X");
  Var pos = d("]OLD^^KEPT");
  call("MULTI.GET.LOC.REF", {&apps, &names, &pos});
  EXPECT_EQ(show(pos), "2]OLD^1^KEPT");  // blanks are not read as points
}

// An application with no F.STANDARD.SELECTION record gets neither positions nor an error.
// T_LREF_FILE stays empty, so no slot is taken.
TEST_F(LocalRefs, WithoutFieldListNothingIsFoundOrCached) {
  const Result r = positions("NO.SUCH.APP", d("A^B"));
  EXPECT_EQ(r.pos, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(nuv::lrefCommon().T_LREF_FILE.str(), "");
}

// An empty name list raises an error only while WIDGET is uncached. Once COLOUR.CODE has filled
// WIDGET's slot, the same call returns no error.
TEST_F(LocalRefs, EmptyNameList) {
  Result r = positions("WIDGET", Var(""));
  EXPECT_EQ(r.pos, "");
  EXPECT_EQ(r.err, error(kInvalid, "", "WIDGET"));
  positions("WIDGET", Var("COLOUR.CODE"));
  r = positions("WIDGET", Var(""));
  EXPECT_EQ(r.pos, "");
  EXPECT_EQ(r.err, "");
}

// APP1 to APP501 each have one user field, CODE, at LOCAL.REF<1,1>. The 501st lookup wraps APP_NO
// back to 1 and puts APP501 over APP1 in slot 1, while APP2 keeps slot 2.
TEST_F(LocalRefs, TheRingGivesSlotOneToThe501stApplication) {
  apptest::SsFields s = {"LOCAL.REF", "D", "9", "CODE", "D", "LOCAL.REF<1,1>"};
  const Var ss = apptest::ssRecord(s);
  mv::File f;
  ASSERT_TRUE(mv::openFile("F.STANDARD.SELECTION", f).ok());
  for (int i = 1; i <= 501; ++i) ASSERT_TRUE(f.write(Var("APP" + std::to_string(i)), ss).ok());
  for (int i = 1; i <= 501; ++i)
    ASSERT_EQ(positions(("APP" + std::to_string(i)).c_str(), Var("CODE")).pos, "1") << i;
  nuv::LrefCommon& c = nuv::lrefCommon();
  EXPECT_EQ(c.APP_NO.str(), "1");
  EXPECT_EQ(c.T_LREF_FILE.extract(1).str(), "APP501");
  EXPECT_EQ(c.T_LREF_FILE.extract(2).str(), "APP2");

  // With the place changed to 5, the evicted APP1 is read again and takes the next slot, 2,
  // displacing APP2. APP3 still answers its cached 1.
  s.userPlaces = "LOCAL.REF<1,5>";
  for (const char* app : {"APP1", "APP3"}) ASSERT_TRUE(f.write(Var(app), apptest::ssRecord(s)).ok());
  EXPECT_EQ(positions("APP1", Var("CODE")).pos, "5") << "evicted, so read again";
  EXPECT_EQ(positions("APP3", Var("CODE")).pos, "1") << "still cached";
  EXPECT_EQ(c.T_LREF_FILE.extract(2).str(), "APP1");
}

}  // namespace
