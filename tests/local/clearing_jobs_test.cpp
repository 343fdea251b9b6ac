// The clearing batch jobs and the clearing driver.
#include <filesystem>
#include <fstream>
#include <string>

#include "host/batch.h"
#include "local_fixture.h"
#include "mv/exec.h"
#include "mv/files.h"

namespace mv::detail {
// Declared so that TearDown can register it again as CLEAR.FILE after a test has put its own verb
// under that name.
int verbClearFile(const Command& c);  // the runtime's own CLEAR.FILE
}

namespace {

using localtest::marks;

// Each test fills files through the host, runs one clearing job from a BATCH_DETAILS it builds,
// and compares the whole transcript and the record counts left.
class ClearingJobsTest : public localtest::LocalTest {
 protected:
  void TearDown() override {
    mv::registerVerb("CLEAR.FILE", mv::detail::verbClearFile);
    LocalTest::TearDown();
  }
  // Writes records with the ids 1 to n, each holding "x"; fill(file, 3) writes ids "1", "2" and
  // "3".
  static void fill(const std::string& file, int n) {
    for (int i = 1; i <= n; ++i) write(file, std::to_string(i), mv::Var("x"));
  }
  // Opens the file through the host, so a name such as F.CUSTOMER reaches the company's file, the
  // FBNK.CUSTOMER of the transcripts. A failed open or select is counted as a test failure, but
  // the size of whatever ids holds is still returned.
  static long records(const std::string& file) {
    mv::File f;
    std::vector<std::string> ids;
    EXPECT_TRUE(host::openHostFile(file, f).ok()) << file;
    EXPECT_TRUE(f.selectIds(ids).ok());
    return static_cast<long>(ids.size());
  }
  // The transcript is cleared first, so only this job's output comes back. In names, a backslash
  // becomes the mark between two names and ']' starts a second value, and BATCH_DETAILS becomes
  // B1, the job and those names in three fields.
  std::string runJob(const char* job, const char* names) {
    terminal_->clearTranscript();
    H().BATCH_DETAILS = mv::cat(mv::Var("B1"), mv::FM, job, mv::FM, marks(names));
    call(job);
    return terminal_->transcript();
  }
  // Ends every line with a newline, as the transcript does: {"a", "b"} gives "a\nb\n".
  static std::string lines(std::initializer_list<std::string> ls) {
    std::string out;
    for (const std::string& l : ls) out += l + "\n";
    return out;
  }
};

// A name given twice is cleared twice and counted twice (3). Host files are reported under their
// company name, FBNK.CUSTOMER, while F.OFS.CLEARING.LOG keeps its own.
TEST_F(ClearingJobsTest, HostFilesAreOpenedThenClearedInOrder) {
  fill("F.CUSTOMER", 3);
  fill("F.OFS.CLEARING.LOG", 2);
  const std::string out = runJob("WQ.CLEAR.FILE", "F.CUSTOMER\\F.OFS.CLEARING.LOG\\F.CUSTOMER");
  EXPECT_EQ(out, lines({"Files to be Cleared in BNK:3", "File FBNK.CUSTOMER cleared", "F.CUSTOMER Cleared",
                        "File F.OFS.CLEARING.LOG cleared", "F.OFS.CLEARING.LOG Cleared",
                        "File FBNK.CUSTOMER cleared", "F.CUSTOMER Cleared"}));
  EXPECT_EQ(records("F.CUSTOMER"), 0);
  EXPECT_EQ(records("F.OFS.CLEARING.LOG"), 0);
}

// For the flat-file job, "0" reads as no names at all, like the empty list given to the other job.
TEST_F(ClearingJobsTest, NoNamesGivesTheMembersMessageOnly) {
  fill("F.CUSTOMER", 1);
  const long before = records("F.CUSTOMER");  // the seed holds customers too
  EXPECT_EQ(runJob("WQ.CLEAR.FILE", ""), lines({"WQ.CLEAR.FILE : No File Name defined."}));
  EXPECT_EQ(runJob("WQ.CLEAR.FLAT.FILE", "0"), lines({"WQ.CLEAR.FLAT.FILE : No File Name defined."}));
  EXPECT_EQ(records("F.CUSTOMER"), before);
}

// The first value holds four names and the second value adds one to the count of 5. The fifth pass
// finds an empty name, so F.OFS.CLEARING.LOG keeps both its records.
TEST_F(ClearingJobsTest, UnusableNamesAreSkippedAndLaterValuesOnlyCounted) {
  fill("F.CUSTOMER", 2);
  fill("F.OFS.CLEARING.LOG", 2);
  // an empty name, a name with a blank (a second word for the command), a
  // quote, then a name in a second value: counted, never reached
  const std::string out =
      runJob("WQ.CLEAR.FLAT.FILE", "\\FBNK.CUSTOMER DICT\\F\"X\\FBNK.CUSTOMER]F.OFS.CLEARING.LOG\\F.X");
  // The quote is shown as '?' in the message.
  EXPECT_EQ(out, lines({"Files to be Cleared in BNK:5", "'' Not cleared: not a usable file name",
                        "'FBNK.CUSTOMER DICT' Not cleared: not a usable file name",
                        "'F?X' Not cleared: not a usable file name", "File FBNK.CUSTOMER cleared",
                        "FBNK.CUSTOMER Cleared", "'' Not cleared: not a usable file name"}));
  EXPECT_EQ(records("F.CUSTOMER"), 0);
  EXPECT_EQ(records("F.OFS.CLEARING.LOG"), 2);
}

// OUTBOX is a directory file opened without the host; one file that cannot be opened is reported
// and the job goes on.
TEST_F(ClearingJobsTest, FlatFilesAreClearedWithoutTheHost) {
  ASSERT_TRUE(mv::createDirectoryFile("OUTBOX").ok());
  mv::File box;
  ASSERT_TRUE(mv::openFile("OUTBOX", box).ok());
  ASSERT_TRUE(box.write(mv::Var("a.txt"), mv::Var("line")).ok());
  const std::string out = runJob("WQ.CLEAR.FLAT.FILE", "OUTBOX\\NO.SUCH.FILE");
  EXPECT_EQ(out, lines({"Files to be Cleared in BNK:2", "File OUTBOX cleared", "OUTBOX Cleared",
                        "NO.SUCH.FILE Not cleared: the file cannot be opened"}));
  std::vector<std::string> ids;
  ASSERT_TRUE(box.selectIds(ids).ok());
  EXPECT_TRUE(ids.empty());
}

// A job's names come from a BATCH record that anyone with rights to it may
// input: whoever runs the job, a folder outside the installation (by path or
// through a link) and the files the host needs to sign on and run are never
// emptied, and the job goes on after each.
TEST_F(ClearingJobsTest, OnlyFilesInsideTheInstallationThatTheHostCanSpareAreCleared) {
  namespace fs = std::filesystem;
  // The folders are made beside the root, so they lie outside the installation.
  const fs::path base = fs::path(root_.root()).parent_path();
  for (const char* dir : {"outside/flat", "area/flat"}) {
    fs::create_directories(base / dir);
    std::ofstream(base / dir / "kept") << "x\n";
  }
  // The link lies inside the root but points outside, so "../linked" has to be refused like the
  // outside path itself.
  fs::create_directory_symlink(base / "outside/flat", fs::path(root_.root()) / "linked");
  // Once the settings name ../../area, ../../area/flat is cleared, while ../../outside/flat,
  // reached the same way, is refused.
  std::ofstream(root_.acct() + "/NUV.SETTINGS", std::ios::app) << "AREA=../../area\n";
  // Counts taken before the jobs, so the checks show the host's files untouched, not empty.
  const long users = records("F.USER"), names = records("F.USER.SIGN.ON.NAME"), companies = records("F.COMPANY");
  const std::string outside = (base / "outside/flat").string();
  const std::string host = " Not cleared: the host needs the file to sign on and run";
  const std::string away = " Not cleared: the file is outside the installation";

  // Seven names: the absolute outside path, the same folder by a relative path, the link, the
  // account itself, two host files and the configured area.
  const std::string flatNames = outside + "\\../../outside/flat\\../linked\\.\\F.USER\\VOC\\../../area/flat";
  EXPECT_EQ(runJob("WQ.CLEAR.FLAT.FILE", flatNames.c_str()),
            lines({"Files to be Cleared in BNK:7", outside + away, "../../outside/flat" + away, "../linked" + away,
                   "." + host, "F.USER" + host, "VOC" + host, "File ../../area/flat cleared",
                   "../../area/flat Cleared"}));
  EXPECT_TRUE(fs::exists(base / "outside/flat/kept"));
  EXPECT_FALSE(fs::exists(base / "area/flat/kept"));

  fill("F.CUSTOMER", 1);
  EXPECT_EQ(runJob("WQ.CLEAR.FILE", "F.USER\\F.USER.SIGN.ON.NAME\\F.COMPANY\\F.CUSTOMER"),
            lines({"Files to be Cleared in BNK:4", "F.USER" + host, "F.USER.SIGN.ON.NAME" + host, "F.COMPANY" + host,
                   "File FBNK.CUSTOMER cleared", "F.CUSTOMER Cleared"}));
  EXPECT_EQ(records("F.USER"), users);
  EXPECT_EQ(records("F.USER.SIGN.ON.NAME"), names);
  EXPECT_EQ(records("F.COMPANY"), companies);
  EXPECT_EQ(records("F.CUSTOMER"), 0);
}

TEST_F(ClearingJobsTest, AFailingClearIsReportedAsAFailure) {
  mv::registerVerb("CLEAR.FILE", [](const mv::Command&) { return mv::kCommandFailed; });
  EXPECT_EQ(runJob("WQ.CLEAR.FILE", "F.CUSTOMER"),
            lines({"Files to be Cleared in BNK:1", "F.CUSTOMER Not cleared: CLEAR.FILE failed"}));
}

// Unlike the flat-file job, a host file that cannot be opened unwinds the whole job, so
// F.CUSTOMER, named after it, keeps every record.
TEST_F(ClearingJobsTest, AHostFileThatCannotBeOpenedEndsTheJob) {
  fill("F.CUSTOMER", 1);
  const long before = records("F.CUSTOMER");  // the seed holds customers too
  terminal_->clearTranscript();
  H().BATCH_DETAILS = marks("B1^WQ.CLEAR.FILE^F.NO.SUCH\\F.CUSTOMER");
  // Returns the unwind instead of letting it escape the test; OPF is the routine it names.
  const auto unwound = callUnwinding("WQ.CLEAR.FILE");
  ASSERT_TRUE(unwound.has_value());
  EXPECT_EQ(unwound->routine(), "OPF");
  EXPECT_EQ(records("F.CUSTOMER"), before);
}

// The answer "17" picks the tape record CHIPS.17.
TEST_F(ClearingJobsTest, TheDriverHandsOneTapeRecordToTheClearingManager) {
  mv::File tape;
  ASSERT_TRUE(mv::openFile("FT.IN.TAPE", tape).ok());
  ASSERT_TRUE(tape.write(mv::Var("CHIPS.17"), marks("a^b^c")).ok());
  terminal_->answer("17");
  call("B.WQ.CALL.OCLM");
  // Log record 1 holds the part of the id before the dot, the tape record's fields joined by "_",
  // and TODAY.
  EXPECT_EQ(read("F.OFS.CLEARING.LOG", "1"), mv::cat(mv::Var("CHIPS"), mv::FM, "a_b_c", mv::FM, H().TODAY));

  terminal_->answer("18");
  terminal_->clearTranscript();
  call("B.WQ.CALL.OCLM");
  // With no tape record CHIPS.18, the driver writes nothing to the log.
  EXPECT_NE(terminal_->transcript().find("RECORD CHIPS.18 MISSING FROM FT.IN.TAPE"), std::string::npos);
  EXPECT_FALSE(exists("F.OFS.CLEARING.LOG", "2"));
}

}  // namespace
