// Directory-file writes are durable on return, as hashed-file writes are:
// the record's bytes are synced before the rename puts its name on them, and
// the directory after it. A power cut cannot be staged in a test, so the
// order of the calls is what is checked: this binary stands in for fsync and
// rename (the runtime calls them through the dynamic linker, which finds the
// executable's definitions first) and notes each call while a test listens.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "mv/exec.h"
#include "mv/files.h"
#include "temp_account.h"

namespace {

std::vector<std::string>* g_calls = nullptr;

std::string pathOf(int fd) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "?";
}

}  // namespace

extern "C" int fsync(int fd) {
  if (g_calls) g_calls->push_back("fsync " + pathOf(fd));
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int syncfs(int fd) {
  if (g_calls) g_calls->push_back("syncfs " + pathOf(fd));
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}

extern "C" int rename(const char* from, const char* to) {
  if (g_calls) g_calls->push_back(std::string("rename ") + to);
  return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

class Listening {
 public:
  Listening() { g_calls = &calls; }
  ~Listening() { g_calls = nullptr; }
  std::vector<std::string> calls;
};

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

TEST(DirectoryFileDurability, WriteSyncsTheRecordBeforeItsRenameAndTheDirectoryAfter) {
  testsupport::TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("DF").ok());
  mv::File f;
  ASSERT_TRUE(mv::openFile("DF", f).ok());
  const std::string dir = f.path();
  {
    Listening l;
    ASSERT_TRUE(f.write(mv::Var("R"), mv::Var("a")).ok());
    ASSERT_EQ(l.calls.size(), 3u) << ::testing::PrintToString(l.calls);
    EXPECT_TRUE(startsWith(l.calls[0], "fsync " + dir + "/.~nuvtmp.")) << l.calls[0];
    EXPECT_EQ(l.calls[1], "rename " + dir + "/R");
    EXPECT_EQ(l.calls[2], "fsync " + dir);
  }
  {
    Listening l;
    ASSERT_TRUE(f.remove(mv::Var("R")).ok());
    EXPECT_EQ(l.calls, std::vector<std::string>{"fsync " + dir});
  }
}

TEST(DirectoryFileDurability, WriteManyFlushesEveryRecordBeforeTheFirstName) {
  testsupport::TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("DF").ok());
  mv::File f;
  ASSERT_TRUE(mv::openFile("DF", f).ok());
  const std::string dir = f.path();
  {
    Listening l;
    ASSERT_TRUE(f.writeMany({{"R1", "a"}, {"R2", "b"}, {"R3", "c"}}).ok());
    EXPECT_EQ(l.calls, (std::vector<std::string>{"syncfs " + dir, "rename " + dir + "/R1", "rename " + dir + "/R2",
                                                 "rename " + dir + "/R3", "fsync " + dir}));
  }
  // Into a folder nobody reads yet the records take their names at once.
  ASSERT_TRUE(mv::createDirectoryFile("NF").ok());
  mv::File nf;
  ASSERT_TRUE(mv::openFile("NF", nf).ok());
  Listening l;
  ASSERT_TRUE(nf.writeManyIntoNewFolder({{"R1", "a"}, {"R2", "b"}}).ok());
  EXPECT_EQ(l.calls, (std::vector<std::string>{"syncfs " + nf.path(), "fsync " + nf.path()}));
}

TEST(DirectoryFileDurability, CopiedItemsAreSyncedAsWrittenOnesAre) {
  testsupport::TempAccount acct;
  mv::File from, to;
  ASSERT_NO_FATAL_FAILURE(acct.copyEnds(from, to));
  ASSERT_TRUE(from.write(mv::Var("R"), mv::Var("a")).ok());
  Listening l;
  mv::Var out;
  ASSERT_EQ(mv::execute("COPY FROM FROM TO TO R OVERWRITING", out), mv::kCommandOk) << out.str();
  ASSERT_EQ(l.calls.size(), 3u) << ::testing::PrintToString(l.calls);
  EXPECT_TRUE(startsWith(l.calls[0], "fsync " + to.path() + "/.~nuvtmp.")) << l.calls[0];
  EXPECT_EQ(l.calls[1], "rename " + to.path() + "/R");
  EXPECT_EQ(l.calls[2], "fsync " + to.path());
}

TEST(DirectoryFileDurability, ABatchOfCopiesFlushesOnceBeforeAnyName) {
  testsupport::TempAccount acct;
  mv::File from, to;
  ASSERT_NO_FATAL_FAILURE(acct.copyEnds(from, to));
  ASSERT_TRUE(from.write(mv::Var("R1"), mv::Var("a")).ok());
  ASSERT_TRUE(from.write(mv::Var("R2"), mv::Var("b")).ok());
  Listening l;
  mv::CopyBatch batch;
  mv::Var out;
  ASSERT_EQ(mv::execute("COPY FROM FROM TO TO R1 OVERWRITING", out), mv::kCommandOk) << out.str();
  ASSERT_EQ(mv::execute("COPY FROM FROM TO TO R2 OVERWRITING", out), mv::kCommandOk) << out.str();
  EXPECT_TRUE(l.calls.empty()) << ::testing::PrintToString(l.calls);
  EXPECT_TRUE(batch.finish().empty());
  EXPECT_EQ(l.calls, (std::vector<std::string>{"syncfs " + to.path(), "rename " + to.path() + "/R1",
                                               "rename " + to.path() + "/R2", "fsync " + to.path()}));
}

// A folder its maker declares new is read by nobody before the batch ends,
// so its items are written under their names at once: nothing is synced
// or renamed until the batch's one flush and the folder's sync. The mode
// of the source comes along, and an item already copied there is kept.
TEST(DirectoryFileDurability, CopiesIntoANewFolderAreFlushedOnceAndNeverRenamed) {
  testsupport::TempAccount acct;
  mv::File from, to;
  ASSERT_NO_FATAL_FAILURE(acct.copyEnds(from, to));
  ASSERT_TRUE(from.write(mv::Var("R1"), mv::Var("a")).ok());
  ASSERT_TRUE(from.write(mv::Var("R2"), mv::Var("b")).ok());
  std::filesystem::permissions(from.path() + "/R2", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  Listening l;
  mv::CopyBatch batch;
  batch.intoNewFolder("TO");
  mv::Var out;
  ASSERT_EQ(mv::execute("COPY FROM FROM TO TO R1 R2", out), mv::kCommandOk) << out.str();
  ASSERT_EQ(mv::execute("COPY FROM FROM TO TO R1", out), mv::kCommandOk) << out.str();
  EXPECT_NE(out.str().find("\"R1\" exists in TO; kept"), std::string::npos) << out.str();
  EXPECT_TRUE(l.calls.empty()) << ::testing::PrintToString(l.calls);
  EXPECT_TRUE(batch.finish().empty());
  EXPECT_FALSE(batch.failed());
  EXPECT_EQ(l.calls, (std::vector<std::string>{"syncfs " + to.path(), "fsync " + to.path()}));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(to.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"R1", "R2"}));
  mv::Var rec;
  ASSERT_TRUE(to.read(mv::Var("R2"), rec).ok());
  EXPECT_EQ(rec.str(), "b");
  EXPECT_EQ(std::filesystem::status(to.path() + "/R2").permissions(),
            std::filesystem::status(from.path() + "/R2").permissions());
}

}  // namespace
