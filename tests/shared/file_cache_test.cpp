// OPFF: cached opening of directory files and sequential records, host
// files through OPF, and the creation of a directory file with its VOC
// pointer.
#include <filesystem>

#include "shared/file_cache.h"
#include "shared/nuvantis_common.h"
#include "shared_fixture.h"

namespace fs = std::filesystem;

namespace {

using sharedtest::marks;

class FileCacheTest : public sharedtest::RoutineTest {
 protected:
  void SetUp() override {
    RoutineTest::SetUp();
    fs::create_directory(inRoot("x"));
    H->ETEXT = mv::Var("");
  }
  // OPFF(yin, yout); returns yout.
  mv::Var opff(const mv::Var& yin) {
    mv::Var in = yin, out("junk");
    call("OPFF", {&in, &out});
    return out;
  }
  std::optional<mv::Unwind> opffFatal(const mv::Var& yin) {
    mv::Var in = yin, out;
    return callUnwinding("OPFF", {&in, &out});
  }
  static mv::Var seq(const std::string& file, const std::string& id) {
    return mv::cat(mv::Var(file), mv::FM, "", mv::FM, "SEQUENTIAL", mv::FM, id);
  }
  nuv::NuvantisCommon& C() { return nuv::nuvantisCommon(); }
};

TEST_F(FileCacheTest, HostFilesGoThroughTheHostEveryTimeAndAreNeverCached) {
  for (int i = 0; i < 2; ++i) {
    const mv::Var handle = opff(mv::Var("F.EB.ERROR"));
    ASSERT_NE(host::fileOf(handle), nullptr);
    EXPECT_EQ(host::fileOf(handle)->kind(), mv::FileKind::Hashed);
  }
  EXPECT_EQ(C().OPFF_T_OPFF.str(), "");
}

TEST_F(FileCacheTest, CreateMakesTheDirectoryFileItsVocPointerAndACacheEntry) {
  const mv::Var handle = opff(marks("../x/y]Y1^CREATE"));
  EXPECT_TRUE(fs::is_directory(inRoot("x/y")));
  EXPECT_EQ(vocRecord("Y1"), sharedtest::vocPointer("../x/y"));
  ASSERT_NE(host::fileOf(handle), nullptr);
  EXPECT_EQ(C().OPFF_T_OPFF.str(), "../x/y");
  EXPECT_EQ(C().OPFF_R_OPFF(1), handle);
  EXPECT_EQ(C().OPFF_OPFF_NO.str(), "1");
  // The file now opens by its VOC name too.
  mv::File byName;
  EXPECT_TRUE(mv::openFile("Y1", byName).ok());

  // Asked again, the cached handle comes back without any open: even a
  // directory removed meanwhile keeps its handle.
  fs::remove(inRoot("x/y"));
  EXPECT_EQ(opff(mv::Var("../x/y")), handle);
}

TEST_F(FileCacheTest, SequentialRecordsAreCachedByFileAndRecordId) {
  const mv::Var a = opff(seq("../x", "A"));
  ASSERT_NE(nuv::seqFileOf(a), nullptr);
  EXPECT_TRUE(fs::exists(inRoot("x/A")));  // made empty when missing
  EXPECT_EQ(opff(seq("../x", "A")), a);
  const mv::Var b = opff(seq("../x", "B"));
  EXPECT_NE(b, a);
  EXPECT_EQ(C().OPFF_T_OPFF, marks("../x.A^../x.B"));

  // The file "../x.B" and the record B of "../x" share one key: the cached
  // sequential handle answers for the file.
  fs::create_directory(inRoot("x.B"));
  EXPECT_EQ(opff(mv::Var("../x.B")), b);
}

TEST_F(FileCacheTest, AProcessResetEmptiesTheRingAndClosesItsSequentialRecords) {
  const mv::Var a = opff(seq("../x", "A"));
  ASSERT_NE(nuv::seqFileOf(a), nullptr);
  mv::resetProcessState();
  EXPECT_EQ(nuv::seqFileOf(a), nullptr);
  EXPECT_EQ(C().OPFF_T_OPFF.str(), "");
}

TEST_F(FileCacheTest, TheRingTakesSlotOneAgainAfterFiveHundredKeys) {
  fs::create_directory(inRoot("ring"));
  EXPECT_FALSE(C().OPFF_OPFF_NO.assigned());
  for (int i = 1; i <= 500; ++i) opff(seq("../ring", "R" + std::to_string(i)));
  EXPECT_EQ(C().OPFF_OPFF_NO.str(), "500");
  const mv::Var first = C().OPFF_R_OPFF(1);

  const mv::Var newest = opff(seq("../ring", "R501"));
  EXPECT_EQ(C().OPFF_OPFF_NO.str(), "1");
  EXPECT_EQ(C().OPFF_T_OPFF.extract(1).str(), "../ring.R501");
  EXPECT_EQ(C().OPFF_R_OPFF(1), newest);
  // The key that held slot 1 is opened afresh and takes the next slot.
  const mv::Var again = opff(seq("../ring", "R1"));
  EXPECT_NE(again, first);
  EXPECT_EQ(C().OPFF_T_OPFF.extract(2).str(), "../ring.R1");
  EXPECT_EQ(C().OPFF_OPFF_NO.str(), "2");
}

// A run that opens more records than the process may hold descriptors
// keeps only what the ring holds: an evicted record is closed, and one item
// reached by two keys is one handle.
TEST_F(FileCacheTest, EvictedSequentialRecordsAreClosed) {
  const auto descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  fs::create_directory(inRoot("many"));
  const auto before = descriptors();
  for (int i = 1; i <= 1100; ++i) {
    const mv::Var h = opff(seq("../many", "R" + std::to_string(i)));  // each made, so each open
    ASSERT_NE(nuv::seqFileOf(h), nullptr) << i;
  }
  // One per slot at most, and a few the account's own files may open meanwhile.
  EXPECT_LE(descriptors() - before, static_cast<long>(nuv::kOpffCacheSize) + 16);
  // The first records went with their slots; the newest still write.
  const mv::Var newest = C().OPFF_R_OPFF(static_cast<std::size_t>(C().OPFF_OPFF_NO.toInt()));
  ASSERT_NE(nuv::seqFileOf(newest), nullptr);
  EXPECT_TRUE(nuv::seqFileOf(newest)->writeSeq(mv::Var("line")).ok());

  // The same item by another key: one handle, kept open while either key holds it.
  const mv::Var a = opff(seq("../x", "SAME"));
  EXPECT_EQ(opff(seq("./../x", "SAME")), a);
}

TEST_F(FileCacheTest, ACacheNeverFilledStartsOver) {
  C().OPFF_OPFF_NO = mv::Var("0");
  C().OPFF_T_OPFF = mv::Var("../x.STALE");
  C().OPFF_R_OPFF(1) = mv::Var("stale handle");
  const mv::Var h = opff(seq("../x", "STALE"));
  EXPECT_NE(h.str(), "stale handle");
  EXPECT_EQ(C().OPFF_T_OPFF.str(), "../x.STALE");
  EXPECT_EQ(C().OPFF_R_OPFF(1), h);
}

TEST_F(FileCacheTest, FailuresWithoutFatalInstruction) {
  H->ETEXT = mv::Var("KEPT");
  EXPECT_EQ(opff(mv::Var("F.EB.ERROR")).empty(), false);
  EXPECT_EQ(H->ETEXT.str(), "KEPT");  // across the host's open

  EXPECT_EQ(opff(marks("../missing^NO.FATAL.ERROR")).str(), "");
  EXPECT_EQ(H->ETEXT.str(), "UNABLE TO OPEN ../missing");

  H->ETEXT = mv::Var("");
  EXPECT_EQ(opff(mv::Var("../missing")).str(), "");  // no instruction: silent
  EXPECT_EQ(H->ETEXT.str(), "");
  // CREATE of a sequential record in a missing file does nothing, silently.
  EXPECT_EQ(opff(marks("../missing]S1^CREATE^SEQUENTIAL^R")).str(), "");
  EXPECT_EQ(vocRecord("S1").str(), "");
  EXPECT_EQ(C().OPFF_T_OPFF.str(), "");
}

TEST_F(FileCacheTest, FatalConditionsEndTheRunWithTheirMessage) {
  mv::File voc;
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  ASSERT_TRUE(voc.write(mv::Var("Y2"), sharedtest::vocPointer("../elsewhere")).ok());
  struct Case {
    const char* yin;
    const char* text;
  };
  const Case cases[] = {
      {"", "** FLAT FILE NAME - NOT SUPPLIED **"},
      {"../x^^SEQUENTIAL", "** RECORD ID FOR SEQUENTIAL FILE ../x - MISSING **"},
      {"../x/q^CREATE", "** VOC ID FOR ../x/q - NOT SUPPLIED **"},
      {"../x/z]Y2^CREATE", "** VOC Y2 EXISTS FOR ../elsewhere. PASSED FILE NAME - ../x/z **"},
      {"../nope/deeper]N1^CREATE", "** UNABLE TO CREATE ../nope/deeper **"},
  };
  for (const Case& c : cases) {
    const auto before = disk();
    const auto u = opffFatal(marks(c.yin));
    ASSERT_TRUE(u.has_value()) << c.yin;
    EXPECT_EQ(u->kind(), mv::UnwindKind::Fatal);
    EXPECT_EQ(u->text(), c.text);
    EXPECT_EQ(u->routine(), "OPFF");
    EXPECT_EQ(H->TEXT.str(), c.text);
    EXPECT_EQ(disk(), before) << c.yin;
  }
  EXPECT_EQ(C().OPFF_T_OPFF.str(), "");
}

// A VOC that does not open ends the run, and what was opened directly is
// not cached.
TEST_F(FileCacheTest, AnUnopenableVocIsFatalAndNothingIsCached) {
  fs::rename(acct() + "/VOC", acct() + "/VOC.away");
  const auto u = opffFatal(seq("../x", "R"));
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->text(), "** UNABLE TO OPEN VOC **");
  EXPECT_EQ(C().OPFF_T_OPFF.str(), "");
}

// Names a package or a caller might carry to reach the command line: a
// quote to end the item and add words, a mark, a control character. The
// run ends with a clear text before the command runs.
TEST_F(FileCacheTest, ANameThatCouldBreakTheCreateCommandTouchesNothing) {
  const std::string tries[] = {
      "../x/a\" TYPE=UD \"../x/b",
      "../x/a' '../x/b",
      "../x/a\tb",
      std::string("../x/a") + mv::kSubValueMark + "b",
  };
  const auto before = disk();
  for (const std::string& name : tries) {
    mv::Var yin = mv::cat(mv::Var(name), mv::VM, "NEWVOC", mv::FM, "CREATE");
    const auto u = opffFatal(yin);
    ASSERT_TRUE(u.has_value()) << name;
    EXPECT_NE(u->text().find("A FILE NAME MAY NOT HOLD QUOTES, MARKS OR CONTROL CHARACTERS"),
              std::string::npos)
        << u->text();
  }
  EXPECT_EQ(disk(), before);
  EXPECT_EQ(vocRecord("NEWVOC").str(), "");
}

}  // namespace
