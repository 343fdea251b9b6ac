// A release whose AUTH.SPL.INSTR keeps restored records from going live
// marks them in its unit's restore note in one write, whatever their count,
// before the stage is listed; a run that dies before that write leaves them
// for the next run to judge again.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "release_end_to_end_fixture.h"

namespace releasee2e {
namespace {

constexpr char kAllStages[] =
    "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]REL.GEN.TABLE]AUTH.DL.RESTORE";

// Each write of a restore note (its rename into place) noted in a file, so
// the parent can count what its child wrote.
// With `failAt`, that write (counted from 1) fails as a full disk would.
class NoteWrites : public mv::io::Calls {
 public:
  explicit NoteWrites(std::string log, int failAt = 0) : log_(std::move(log)), failAt_(failAt) {}
  int rename(const char* from, const char* to, unsigned flags) override {
    if (std::string_view(to).find("/.nuv/restores/") != std::string_view::npos) {
      std::ofstream(log_, std::ios::app) << "W\n";
      if (++writes_ == failAt_) {
        errno = ENOSPC;
        return -1;
      }
    }
    return Calls::rename(from, to, flags);
  }

 private:
  std::string log_;
  int failAt_, writes_ = 0;
};

// The release stopped at its n-th authorised record: before the run's marks
// are on disk.
int g_stopAtRecord = 0;
void stopAtRecord(std::string_view point) {
  if (point == "AUTH.DL.RESTORE RECORD" && --g_stopAtRecord == 0) ::_exit(0);
}

class PolicyWait : public ReleaseEndToEnd {
 protected:
  static std::string id(int k) { return "CUSTOMER,KEPT" + std::to_string(k); }
  static Var version(const char* text) {
    return marks(std::string("^^0") + std::string(64, '^') + text);
  }

  // A package of `kept` more versions besides the fixture's own, each live
  // in the target before the release, under RETAIN: every version is kept.
  void prepare(int kept) {
    extraRecords_.clear();
    enter(source_);
    for (int k = 1; k <= kept; ++k) {
      write("F.VERSION", id(k), version("FROM THE PACKAGE"));
      extraRecords_.emplace_back("VERSION", id(k));
    }
    save();
    transport();
    packageRecordUnder("RETAIN");
    write("F.VERSION", "CUSTOMER,NUV.TEST", version("KEPT LIVE"));
    for (int k = 1; k <= kept; ++k) write("F.VERSION", id(k), version("KEPT LIVE"));
  }
  std::string log() { return readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessInfo)); }
  static long count(const std::string& text, const std::string& part) {
    long n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

// One write of the note by the restore, one for the marks: the same for one
// kept record as for many (the row: the kept records besides the first).
class NoteWritesOfAPolicyWait : public PolicyWait, public ::testing::WithParamInterface<int> {};

TEST_P(NoteWritesOfAPolicyWait, AreOneForTheRestoreAndOneForTheMarks) {
  {
    const int kept = GetParam();
    prepare(kept);
    const std::string writes = target_.base + "/note-writes";
    std::filesystem::remove(writes);
    NoteWrites calls(writes);
    const std::string reply = verifyWithCalls(calls);
    EXPECT_EQ(reply.find("/-1/"), std::string::npos) << reply;
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr)), "");
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kRelStage)), kAllStages);
    EXPECT_EQ(count(log(), "AUTH.SPL.INSTR IS RETAIN; KEPT WAITING IN $NAU, LEFT TO THE USER"), kept + 1) << log();
    EXPECT_EQ(count(testsupport::slurp(writes), "W"), 2) << "the restore's note, and the marks";
  }
}

INSTANTIATE_TEST_SUITE_P(KeptRecords, NoteWritesOfAPolicyWait, ::testing::Values(0, 24));

// The write of the marks fails: the verification is a refusal naming the
// unit, the stage is not listed, and the next run judges the records again
// and finishes.
TEST_F(PolicyWait, MarksThatCannotBeWrittenAreARefusal) {
  prepare(2);
  const std::string writes = target_.base + "/note-writes";
  NoteWrites failing(writes, 2);
  const std::string reply = verifyWithCalls(failing);
  EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
  const std::string err = readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr));
  EXPECT_NE(err.find("UNIT PKG1.1 - ITS RESTORE NOTE CANNOT BE WRITTEN"), std::string::npos) << err;
  EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kRelStage)).find("AUTH.DL.RESTORE"),
            std::string::npos);
  const std::string again = verify("INPUTTER");
  EXPECT_EQ(again.find("/-1/"), std::string::npos) << again;
  EXPECT_EQ(count(log(), "LEFT TO THE USER BY AUTH.SPL.INSTR"), 0) << log();
  for (int k = 1; k <= 2; ++k) EXPECT_TRUE(exists("F.VERSION$NAU", id(k))) << id(k);
}

// A run that dies after judging every record but before its marks are
// written: the next run judges them again, keeps them again and finishes,
// every record kept still waiting and the live ones as they were. A copy
// the user deleted in that window (the row) is named as any record not live.
class PolicyWaitStopped : public PolicyWait, public ::testing::WithParamInterface<bool> {};

TEST_P(PolicyWaitStopped, BeforeItsMarksAreWrittenLeavesThemToTheNextRunToJudge) {
  {
    const bool deleted = GetParam();
    constexpr int kKept = 3;
    prepare(kKept);
    // The fixture's version, the kept ones and the local table.
    g_stopAtRecord = kKept + 2;
    ASSERT_EQ(verifyInChild(&stopAtRecord), 0) << "the release never reached its last record";
    enter(target_);
    EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kRelStage)).find("AUTH.DL.RESTORE"),
              std::string::npos);
    if (deleted) {
      mv::File nau;
      ASSERT_TRUE(host::openHostFile("F.VERSION$NAU", nau).ok());
      ASSERT_TRUE(nau.remove(Var(id(1))).ok());
    }
    const std::string reply = verify("INPUTTER");
    const std::string err = readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kProcessErr));
    if (deleted) {
      EXPECT_NE(reply.find("/-1/"), std::string::npos) << reply;
      EXPECT_NE(err.find("VERSION>" + id(1) + " - NOT LIVE"), std::string::npos) << err;
    } else {
      EXPECT_EQ(reply.find("/-1/"), std::string::npos) << reply;
      EXPECT_EQ(err, "");
      EXPECT_EQ(readable(read("F.BUILD.CONTROL", kId).extract(pkgfield::kRelStage)), kAllStages);
    }
    // Judged again, not passed over as marked.
    EXPECT_GE(count(log(), "AUTH.SPL.INSTR IS RETAIN; KEPT WAITING IN $NAU, LEFT TO THE USER"), kKept + 1 - deleted)
        << log();
    EXPECT_EQ(count(log(), "LEFT TO THE USER BY AUTH.SPL.INSTR"), 0) << log();
    for (int k = deleted ? 2 : 1; k <= kKept; ++k) EXPECT_TRUE(exists("F.VERSION$NAU", id(k))) << id(k);
    for (int k = 1; k <= kKept; ++k) EXPECT_NE(readable(read("F.VERSION", id(k))).find("KEPT LIVE"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(UserDeletedACopy, PolicyWaitStopped, ::testing::Bool());

}  // namespace
}  // namespace releasee2e
