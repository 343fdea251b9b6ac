// Each accepted save carries its whole unit. Saves of one unit from two
// processes take turns under the data-library lock, each accepted one
// holding the unit as its pack's !MANIFEST lists it; a save whose unit
// cannot be taken whole (its pack gone or unreadable, its definition
// unreadable) is refused naming the unit. Run in a root `nuv init` made,
// each verification a process of its own as `nuv ofs` starts one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../release/release_end_to_end_fixture.h"
#include "buildcontrol/save/save.h"
#include "mv/locks.h"
#include "shared/activity_table.h"

namespace {

using mv::Var;
using testsupport::marks;
using testsupport::readable;
namespace fs = std::filesystem;
namespace pkgfield = nuv::package::pkgfield;

constexpr char kUnit[] = "SHARED";
constexpr int kRecords = 300;

// What a verification answered: accepted, refused, or the process ended
// some other way.
enum Answer { kAccepted = 1, kRefused = 2, kEnded = 3 };

// The pipes between a paused verification and the test: the verification
// says it has reached its pause on one and waits on the other.
struct Pause {
  int reached[2] = {-1, -1}, goOn[2] = {-1, -1};
};

// Calls that stop the verification at the `nth` call `matches` picks, until
// the test lets it go on. Only the verification's own process stops: the
// save's background removal inherits the calls.
class PauseAt : public mv::io::Calls {
 public:
  using Match = std::function<bool(std::string_view path, int flags)>;
  PauseAt(Pause& p, long nth, Match open, Match rename)
      : pause_(p), nth_(nth), open_(std::move(open)), rename_(std::move(rename)), pid_(::getpid()) {}
  int open(const char* path, int flags, mode_t mode) override {
    if (open_ && open_(path, flags)) stop();
    return Calls::open(path, flags, mode);
  }
  int rename(const char* from, const char* to, unsigned flags) override {
    if (rename_ && rename_(to, 0)) stop();
    return Calls::rename(from, to, flags);
  }

 private:
  void stop() {
    if (::getpid() != pid_ || ++seen_ != nth_) return;
    char c = 'p';
    (void)!::write(pause_.reached[1], &c, 1);
    (void)!::read(pause_.goOn[0], &c, 1);
  }
  Pause& pause_;
  long nth_, seen_ = 0;
  Match open_, rename_;
  pid_t pid_;
};

bool inUnitsPack(std::string_view path) { return path.find(std::string("F.DL.DATA/") + kUnit + "/") != std::string_view::npos; }
bool isUnitsPack(std::string_view path) { return path.ends_with(std::string("F.DL.DATA/") + kUnit); }

class WholeUnit : public releasee2e::OneRoot {
 protected:
  WholeUnit() : OneRoot("nuvwhole") {}
  void SetUp() override {
    OneRoot::SetUp();
    std::string ids;
    for (int i = 1; i <= kRecords; ++i) {
      const std::string id = "WU" + std::to_string(i);
      write("F.CUSTOMER", id, marks("CUSTOMER " + std::to_string(i)));
      ids += (i == 1 ? "" : "\\") + id;
    }
    write("F.DL.DEFINE", kUnit, marks("ONE UNIT OF TWO PACKAGES^^^^S^^^^CUSTOMER^" + ids));
  }

  // A package listing the unit, input by INPUTTER through `nuv ofs`; its id.
  std::string package(const std::string& name) {
    const std::string reply = ofs("BUILD.CONTROL/I/PROCESS,//," + name + ",LL.DESC=" + name + ",MNEMONIC=" + name +
                                  ",ACTION=SAVE,CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=" + kUnit + ",");
    EXPECT_EQ(Var(reply).field("/", 3).str().substr(0, 1), "1") << reply;
    return Var(reply).field("/", 1).str();
  }

  // A verification of `id` by AUTHORISER in a process of its own, with
  // `prepare` run there first; the answer is its exit status.
  pid_t verifyInChild(const std::string& id, const std::function<void()>& prepare) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int rc = kEnded;
      mv::resetProcessState();
      mv::setAccountDir(root_.root + "/acct");
      (void)mv::useHeadlessTerminal();
      host::setDefaultUser("AUTHORISER");
      host::SignOnRequest request;
      request.terminal = Var("7");
      if (host::signOn(request)) {
        prepare();
        std::string reply;
        const host::Outcome o = host::runSignedOn([&] {
          reply = host::processOfsRequest(host::kOutsideSource, "BUILD.CONTROL/V/PROCESS,//," + id + ",",
                                          host::OfsOrigin::Outside);
        });
        rc = !o.completed() ? kEnded : Var(reply).field("/", 3).str().substr(0, 1) == "1" ? kAccepted : kRefused;
      }
      ::_exit(rc);
    }
    return pid;
  }
  static int answerOf(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string processErr(const std::string& id) {
    enter();
    return readable(read("F.BUILD.CONTROL", id).extract(pkgfield::kProcessErr));
  }
  fs::path packageFolder(const std::string& id) const { return fs::path(root_.root) / "F.BCON.DATA" / "SAVE" / id; }

  // "" when the package folder holds the unit whole: every record of the
  // definition listed in its !MANIFEST, every listed item there and no
  // other, and the folder matching its digest; else what is wrong.
  std::string wholeness(const std::string& id) const {
    const fs::path copy = packageFolder(id) / kUnit;
    std::ifstream manifest(copy / host::kDlManifestItem);
    if (!manifest) return "no " + std::string(host::kDlManifestItem);
    std::set<std::string> listed{host::kDlDefineItem, host::kDlManifestItem};
    long lines = 0;
    for (std::string line; std::getline(manifest, line); ++lines) {
      const std::size_t at = line.find('>');
      listed.insert(host::packItemName(line.substr(0, at), line.substr(at + 1)));
    }
    std::set<std::string> there;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(copy, ec)) there.insert(e.path().filename().string());
    if (lines != kRecords) return "the manifest lists " + std::to_string(lines) + " records";
    if (there != listed)
      return "the copy holds " + std::to_string(there.size()) + " items, the manifest " + std::to_string(listed.size());
    if (pkgdigest::checkPackageDigest(packageFolder(id).string(), id).kind != pkgdigest::DigestCheck::Ok)
      return "the folder does not match its digest";
    return "";
  }
  // An accepted save carries the unit whole; a refused one names the unit.
  void wholeOrRefused(const std::string& id, int answer) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(answer == kAccepted || answer == kRefused) << answer;
    if (answer == kAccepted) {
      EXPECT_EQ(wholeness(id), "");
      EXPECT_EQ(processErr(id), "");
    } else {
      EXPECT_NE(processErr(id).find(kUnit), std::string::npos) << processErr(id);
    }
  }
};

// The second save reaches the unit's pack while the first is half way
// through copying it. Held back by the first save's lock past its wait, it
// is refused naming the unit and writes nothing; verified again, it carries
// the unit whole, as the first did.
TEST_F(WholeUnit, ASecondSaveOfTheUnitWaitsForTheFirstsCopyOrIsRefusedNamingIt) {
  const std::string first = package("PKA"), second = package("PKB");
  Pause a, b;
  ASSERT_TRUE(::pipe(a.reached) == 0 && ::pipe(a.goOn) == 0);
  // The first stops at its tenth item read from the unit's pack, as it copies it.
  const pid_t copying = verifyInChild(first, [&] {
    ::close(a.reached[0]);
    ::close(a.goOn[1]);
    static PauseAt at(a, 10, [](std::string_view path, int flags) {
      return inUnitsPack(path) && (flags & O_ACCMODE) == O_RDONLY && !(flags & O_DIRECTORY);
    }, nullptr);
    mv::io::setCalls(&at);
  });
  ::close(a.reached[1]);
  ::close(a.goOn[0]);
  char c = 0;
  ASSERT_EQ(::read(a.reached[0], &c, 1), 1) << "the first save never copied the pack";
  // The second, waiting two seconds at most for the lock, stops as its new
  // pack is about to take the unit's place. It keeps no end of the first's
  // pipes, so that the first goes on when the test lets it.
  ASSERT_TRUE(::pipe(b.reached) == 0 && ::pipe(b.goOn) == 0);
  const pid_t writing = verifyInChild(second, [&] {
    for (const int fd : {a.reached[0], a.goOn[1], b.reached[0], b.goOn[1]}) ::close(fd);
    mv::setLockWaitTimeout(std::chrono::seconds(2));
    static PauseAt at(b, 1, nullptr, [](std::string_view to, int) { return isUnitsPack(to); });
    mv::io::setCalls(&at);
  });
  ::close(b.reached[1]);
  ::close(b.goOn[0]);
  // Either it stops there (the pack is then half gone) or it ends.
  const bool secondStopped = ::read(b.reached[0], &c, 1) == 1;
  ::close(a.goOn[1]);
  const int firstAnswer = answerOf(copying);
  ::close(b.goOn[1]);
  const int secondAnswer = answerOf(writing);
  EXPECT_FALSE(secondStopped) << "the second save wrote the unit while the first copied it";
  wholeOrRefused(first, firstAnswer);
  wholeOrRefused(second, secondAnswer);
  EXPECT_EQ(firstAnswer, kAccepted);
  EXPECT_EQ(secondAnswer, kRefused);
  EXPECT_EQ(processErr(second), std::string("F.DL.PARAMETER SYSTEM - RECORD LOCKED: NO UNIT IS SAVED (") + kUnit +
                                    ") WHILE ANOTHER PROCESS HOLDS IT; VERIFY IT AGAIN ONCE THAT RUN HAS ENDED");
  EXPECT_FALSE(fs::exists(packageFolder(second)));

  const std::string again = ofs("BUILD.CONTROL/V/PROCESS,//," + second + ",", "AUTHORISER");
  EXPECT_EQ(again.find("/-1/"), std::string::npos) << again;
  wholeOrRefused(second, kAccepted);
}

// Started side by side through `nuv ofs`, as two operators would: the
// later waits for the earlier's copy, and both carry the unit whole.
TEST_F(WholeUnit, TwoSavesOfOneUnitStartedSideBySideEachCarryItWhole) {
  const std::string ids[] = {package("PKA"), package("PKB")};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::future<std::string> replies[2];
    for (int i = 0; i < 2; ++i)
      replies[i] = std::async(std::launch::async, [&, i] {
        return testsupport::runTool({"nuv", "ofs", "--account", root_.root, "--password-file", root_.passwordFile,
                                     "--user", "AUTHORISER", "-"},
                                    "BUILD.CONTROL/V/PROCESS,//," + ids[i] + ",\n")
            .out;
      });
    for (int i = 0; i < 2; ++i) {
      const std::string reply = replies[i].get();
      wholeOrRefused(ids[i], reply.find("/-1/") == std::string::npos ? kAccepted : kRefused);
    }
  }
}

// The definition made unreadable: the table of the hashed file at
// `definitions` taken away under the process's open handle, so its next
// read fails.
std::string definitions;
void renameDefinitions(const char* from, const char* to) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(definitions.c_str(), &db), SQLITE_OK);
  const std::string sql = std::string("ALTER TABLE ") + from + " RENAME TO " + to;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Fails the opening of the unit's pack folder.
class PackUnreadable final : public mv::io::Calls {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    if (isUnitsPack(path) && (flags & O_DIRECTORY)) {
      errno = EACCES;
      return -1;
    }
    return Calls::open(path, flags, mode);
  }
};

// What happens to the unit between SAVE.DL.DEFINE and CONSOLIDATE: done as
// the step of SAVE.DICT, which runs between them, before its own work.
void (*g_between)(nuv::save::SaveCall&) = nullptr;
void betweenThenDict(nuv::save::SaveCall& s) {
  g_between(s);
  nuv::save::SAVE_DICT(s);
}

// A save whose unit cannot be taken whole is refused, the unit named in
// PROCESS.ERR, and no package folder is put in place.
TEST_F(WholeUnit, ASaveThatCannotTakeItsUnitWholeIsRefusedNamingIt) {
  static std::string packPath;
  packPath = root_.root + "/F.DL.DATA/" + kUnit;
  mv::File f;
  ASSERT_TRUE(host::openHostFile("F.DL.DEFINE", f));
  definitions = f.path();
  const struct {
    const char* package;
    void (*between)(nuv::save::SaveCall&);
    const char* why;
  } rows[] = {
      {"GONE", [](nuv::save::SaveCall&) { fs::remove_all(packPath); }, "ITS PACK IS NOT IN THE PACKAGE"},
      {"UNREAD",
       [](nuv::save::SaveCall&) {
         static PackUnreadable failing;
         mv::io::setCalls(&failing);
       },
       "CANNOT BE READ: Permission denied"},
      {"NODEF", [](nuv::save::SaveCall&) { renameDefinitions("records", "records_gone"); },
       "F.DL.DEFINE SHARED CANNOT BE READ"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.package);
    const std::string id = package(row.package);
    const pid_t verifying = verifyInChild(id, [&] {
      g_between = row.between;
      nuv::registerActivity<nuv::Engine::Save>("SAVE.DICT", betweenThenDict);
    });
    EXPECT_EQ(answerOf(verifying), kRefused);
    if (std::string_view(row.package) == "NODEF") renameDefinitions("records_gone", "records");
    const std::string err = processErr(id);
    EXPECT_NE(err.find(std::string(kUnit) + " - NOT SAVED: "), std::string::npos) << err;
    EXPECT_NE(err.find(row.why), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(packageFolder(id)));
  }
}

// The package folder's names are shared by its units, its program files and
// its saved lists. A unit named as a program file the package saves, or as
// the folder of its saved lists, has its copy taken over by that folder after
// CONSOLIDATE judged it: the save is refused naming the unit, and no package
// folder is put in place.
TEST_F(WholeUnit, AUnitNamedAsAFolderThePackageWritesIsRefusedNamingIt) {
  {
    mv::File lists;
    ASSERT_TRUE(mv::openFile("&SAVEDLISTS&", lists).ok());
    ASSERT_TRUE(lists.write(Var("UNITLIST"), Var("DEMO.GREETING")).ok());
  }
  const struct {
    const char* package;
    const char* unit;
    const char* select;
  } rows[] = {
      {"ASPROGRAM", "DEMO.BP", "WITH @ID EQ DEMO.GREETING"},
      {"ASLISTS", "SAVEDLISTS", "SL-UNITLIST"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.unit);
    write("F.DL.DEFINE", row.unit, marks("NAMED AS A FOLDER^^^^S^^^^CUSTOMER^WU1\\WU2\\WU3"));
    const std::string input = ofs(std::string("BUILD.CONTROL/I/PROCESS,//,") + row.package + ",LL.DESC=" + row.package +
                                  ",MNEMONIC=" + row.package + ",ACTION=SAVE,CLR.PROCESS.LOG=Y,DL.DEFINE:1:1=" + row.unit +
                                  ",PROGRAM.BP:1=DEMO.BP,SELECT.CMD:1:1=" + row.select + ",");
    ASSERT_FALSE(testsupport::ofsRefusal(input)) << input;
    const std::string id = Var(input).field("/", 1).str();
    const std::string reply = ofs("BUILD.CONTROL/V/PROCESS,//," + id + ",", "AUTHORISER");
    EXPECT_TRUE(testsupport::ofsRefusal(reply)) << reply;
    const std::string err = processErr(id);
    EXPECT_NE(err.find(std::string(row.unit) + " - NOT SAVED: A FOLDER OF THE PACKAGE OF THE SAME NAME TOOK ITS PLACE"),
              std::string::npos)
        << err;
    EXPECT_FALSE(fs::exists(packageFolder(id)));
  }
}

}  // namespace
