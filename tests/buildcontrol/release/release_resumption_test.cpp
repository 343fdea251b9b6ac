// A release stopped at each point it passes and verified again ends as an
// unbroken release, and the list of points is the release's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "release_end_to_end_fixture.h"

namespace releasee2e {
namespace {

std::string g_stopAt;
void stopAt(std::string_view point) {
  if (point == g_stopAt) ::_exit(0);
}

constexpr char kResumedRoutine[] = "V.E2E.RESUME";

// A release stopped at a point (its process dies there) and then verified
// again, as often as the operator is asked to, ends as the unbroken release
// of the same package ends: the same package record (its log lines aside),
// the same restored records live, waiting and in history, the same routine
// in the release file and in the site library, and nothing done twice.
class ReleaseResumption : public ReleaseEndToEnd, public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
    ReleaseEndToEnd::TearDown();
    std::error_code ec;
    fs::remove_all(other_.base, ec);
  }

  // Verifications by the inputter, each a new process as after a sign-off,
  // until one accepts the package: what the operator does to finish a release.
  void verifyUntilReleased() {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      const std::string reply = verify("INPUTTER");
      if (Var(reply).field("/", 3).str().substr(0, 1) == "1") return;
      ASSERT_NE(reply.find("NEED TO SIGN OUT AND SIGN IN AGAIN"), std::string::npos) << reply;
    }
    FAIL() << "the release did not finish in three verifications";
  }

  // The verifications of the release, each in its own process, the point's
  // hook set, until one of them stops there. False if none did.
  bool verifyUntilStopped(const std::string& point) {
    g_stopAt = point;
    for (int attempt = 1; attempt <= 3; ++attempt) {
      const int rc = verifyInChild(&stopAt);
      if (rc == 0) return true;
      if (rc != 1) return false;  // released without stopping, or the run failed
    }
    return false;
  }

  // Times, and the terminal numbers (a tool run's is its process id) in
  // inputter and authoriser stamps, differ from run to run.
  static std::string masked(const std::string& text) {
    static const std::regex stamp("[0-9]{10}"), timeLine("AT [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{2} [A-Z]{3} [0-9]{4}"),
        terminal("\\b[0-9]+_(?=[A-Z])");
    std::string out = std::regex_replace(text, timeLine, "AT <time>");
    out = std::regex_replace(out, stamp, "<stamp>");
    return std::regex_replace(out, terminal, "<tno>_");
  }

  // What the release leaves, time stamps masked.
  std::map<std::string, std::string> releaseState() {
    std::map<std::string, std::string> state;
    // The package record but its log lines and its audit block: each
    // verification is an input of the package record of its own, which the
    // host stamps, and a stopped release takes one more of them.
    Var package = read("F.BUILD.CONTROL", kId);
    package.replace(pkgfield::kProcessInfo, Var(""));
    for (long f = pkgfield::kDataFields + 1; f <= pkgfield::kFields; ++f) package.replace(f, Var(""));
    state[std::string("F.BUILD.CONTROL>") + kId] = masked(readable(package));
    for (const std::string file :
         {"F.VERSION", "F.LOCAL.TABLE", "F.STANDARD.SELECTION", "F.LOCAL.REF.TABLE", "F.PGM.FILE"})
      for (const std::string suffix : {"", "$NAU", "$HIS"}) {
        mv::File f;
        std::vector<std::string> ids;
        if (!host::openHostFile(file + suffix, f).ok()) continue;
        EXPECT_TRUE(f.selectIds(ids).ok()) << file << suffix;
        for (const std::string& id : ids) state[file + suffix + ">" + id] = masked(readable(read(file + suffix, id)));
      }
    for (const std::string file : {"SITE.BP", "&SAVEDLISTS&"}) {
      mv::File f;
      std::vector<std::string> ids;
      if (!mv::openFile(file, f).ok()) continue;
      EXPECT_TRUE(f.selectIds(ids).ok()) << file;
      for (const std::string& id : ids) {
        Var rec;
        EXPECT_TRUE(f.read(Var(id), rec).ok()) << file << " " << id;
        // An object item's bytes are the compiler's.
        state[file + ">" + id] = id[0] == '$' ? std::string("(object)") : readable(rec);
      }
    }
    // The site library: which libraries and objects there are, and the
    // routines each library holds.
    for (const char* folder : {"lib", "bin"}) {
      const fs::path top = fs::path(target_.root) / folder;
      if (!fs::exists(top)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(top)) {
        const std::string name = fs::relative(entry.path(), target_.root).string();
        state[name] = entry.path().extension() == ".members" ? testsupport::slurp(entry.path().string()) : "";
      }
    }
    state["VOC>NEW.FILE"] = readable(read("VOC", "NEW.FILE"));
    state["data/NEW.FILE"] = fs::is_directory(fs::path(target_.root) / "data" / "NEW.FILE") ? "folder" : "";
    return state;
  }

  // A third root for the stopped release.
  testsupport::InitRoot other_ = testsupport::initRoot("nuvresume");
};

TEST_P(ReleaseResumption, AReleaseStoppedAtAPointAndVerifiedAgainEndsAsAnUnbrokenOne) {
  ASSERT_EQ(other_.init.exitCode, 0) << other_.init.err;
  save(kResumedRoutine);

  // The unbroken release; the helpers work in target_.
  transport();
  programRecord();
  verifyUntilReleased();
  const auto unbroken = releaseState();
  const Var released = read("F.BUILD.CONTROL", kId);
  ASSERT_EQ(readable(released.extract(pkgfield::kRelStage)),
            "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]REL.GEN.TABLE]"
            "AUTH.DL.RESTORE");
  ASSERT_EQ(readable(released.extract(pkgfield::kProcessErr)), "");

  std::swap(target_, other_);
  transport();
  programRecord();
  ASSERT_TRUE(verifyUntilStopped(GetParam())) << "the release never reached " << GetParam();
  enter(target_);
  verifyUntilReleased();
  const auto resumed = releaseState();

  std::set<std::string> keys;
  for (const auto* state : {&unbroken, &resumed})
    for (const auto& [key, value] : *state) keys.insert(key);
  for (const std::string& key : keys) {
    const auto u = unbroken.find(key), r = resumed.find(key);
    EXPECT_EQ(r == resumed.end() ? "(none)" : r->second, u == unbroken.end() ? "(none)" : u->second) << key;
  }
}

std::string pointName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The points the release passes, in the order it passes them; the test
// below holds this list to the release itself.
const char* const kStopPoints[] = {
    "REL.FILES.TO.CREATE WORKED", "REL.FILES.TO.CREATE LOGGED", "REL.DL.DEFINE WORKED",  "REL.DL.DEFINE LOGGED",
    "REL.PROGRAM COPIED",         "REL.PROGRAM COMPILED",       "REL.PROGRAM WORKED",    "REL.PROGRAM LOGGED",
    "BUILD.NEW.DICT WORKED",      "BUILD.NEW.DICT LOGGED",      "REL.DICT WORKED",       "REL.DICT LOGGED",
    "REL.LOCAL.TABLE WORKED",     "REL.LOCAL.TABLE LOGGED",     "REL.GEN.TABLE WORKED",  "REL.GEN.TABLE LOGGED",
    "AUTH.DL.RESTORE RECORD",     "AUTH.DL.RESTORE WORKED",     "AUTH.DL.RESTORE LOGGED"};

INSTANTIATE_TEST_SUITE_P(Points, ReleaseResumption, ::testing::ValuesIn(kStopPoints), pointName);

// Where the unbroken release's processes passed, one line per point.
std::string g_passedFile;
void notePassed(std::string_view point) { std::ofstream(g_passedFile, std::ios::app) << point << '\n'; }

// The release stops only where the resumption test stops it: every point
// it passes (each activity's end of work and log write, and the points
// inside an activity) is one of the list above, in the list's order, and
// the list names no point the release never reaches. A new activity or a
// new point in one thus comes with its resumption case.
TEST_F(ReleaseEndToEnd, TheResumptionCasesAreEveryPointAReleasePasses) {
  save(kResumedRoutine);
  transport();
  programRecord();
  g_passedFile = (fs::path(target_.base) / "points-passed").string();
  int rc = 1;
  for (int attempt = 1; attempt <= 3 && rc == 1; ++attempt) rc = verifyInChild(&notePassed);
  ASSERT_EQ(rc, 2) << "the release did not finish in three verifications";

  // A point passed again (a record authorised after another) stops a
  // release at its first pass.
  std::vector<std::string> passed;
  std::ifstream in(g_passedFile);
  for (std::string point; std::getline(in, point);)
    if (std::find(passed.begin(), passed.end(), point) == passed.end()) passed.push_back(point);
  EXPECT_EQ(passed, std::vector<std::string>(std::begin(kStopPoints), std::end(kStopPoints)));
}

}  // namespace
}  // namespace releasee2e
