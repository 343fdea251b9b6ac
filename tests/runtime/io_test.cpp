// The I/O seam: every durable write the runtime makes goes through it, so a
// call made to fail there shows whether the write reports the failure and
// leaves its file as it was or whole and new, never half-written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "mv/exec.h"
#include "mv/files.h"
#include "fault_walk.h"
#include "mv/io.h"
#include "temp_account.h"

namespace {

namespace fs = std::filesystem;
using mv::io::Call;


std::string contentOf(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return "<none>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(IoSeam, AFailedCallOfADurableWriteIsReportedAndTheFileIsOldOrWholeAndNew) {
  testsupport::TempAccount acct;
  const fs::path dir = fs::path(acct.dir()) / "AREA";
  fs::create_directory(dir);
  const std::string file = (dir / "F").string();
  // Which content each failing call leaves: the second open, sync and close
  // are the folder's, after the new file has its name.
  const struct {
    Call kind;
    long nth;
    const char* left;
  } cases[] = {
      {Call::Open, 1, "old"},  {Call::Open, 2, "new"},  {Call::Write, 1, "old"}, {Call::Sync, 1, "old"},
      {Call::Sync, 2, "new"},  {Call::Close, 1, "old"}, {Call::Close, 2, "new"}, {Call::Rename, 1, "old"},
  };
  for (const auto& [kind, name] : testsupport::writeCallKinds()) {
    const long n = testsupport::countCalls(kind, [&] { ASSERT_TRUE(mv::io::writeFileDurably(file, "new")); });
    long listed = 0;
    for (const auto& c : cases) listed += c.kind == kind;
    EXPECT_EQ(n, listed) << name << ": a call the cases do not cover";
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " #" << c.nth);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "old";
    mv::Result r;
    testsupport::runFailing(c.kind, c.nth, EIO, [&] { r = mv::io::writeFileDurably(file, "new"); });
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.sysErrno, EIO);
    EXPECT_EQ(contentOf(file), c.left);
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"F"}) << "a temporary file is left";
  }
}

// Records written one by one, several at once, and copied one by one and as
// a batch: for every call of every kind made to fail, the step reports it,
// each record is the old one or the new one, and no temporary name is left.
TEST(IoSeam, RecordWritesAndCopiesReportEveryFailedCall) {
  testsupport::TempAccount acct;
  mv::File from, to;
  ASSERT_NO_FATAL_FAILURE(acct.copyEnds(from, to));
  ASSERT_TRUE(from.write(mv::Var("R1"), mv::Var("new1")).ok());
  ASSERT_TRUE(from.write(mv::Var("R2"), mv::Var("new2")).ok());
  const auto copy = [](const std::string& ids) {
    mv::Var out;
    return mv::execute("COPY FROM FROM TO TO " + ids + " OVERWRITING", out) == mv::kCommandOk;
  };
  const struct {
    const char* what;
    std::function<bool()> run;
  } steps[] = {
      {"WRITE", [&] { return to.write(mv::Var("R1"), mv::Var("new1")).ok() && to.write(mv::Var("R2"), mv::Var("new2")).ok(); }},
      {"WRITE MANY", [&] { return to.writeMany({{"R1", "new1"}, {"R2", "new2"}}).ok(); }},
      {"COPY ONE", [&] { return copy("R1") && copy("R2"); }},
      {"COPY TWO", [&] { return copy("R1 R2"); }},
  };
  const auto reset = [&] {
    ASSERT_TRUE(to.write(mv::Var("R1"), mv::Var("old1")).ok());
    ASSERT_TRUE(to.write(mv::Var("R2"), mv::Var("old2")).ok());
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    for (const auto& [kind, name] : testsupport::writeCallKinds()) {
      bool ok = false;
      testsupport::FaultWalk walk;
      walk.prepare = reset;
      walk.run = [&] { ok = step.run(); };
      walk.counted = [&, kind = kind](long calls) {
        ASSERT_TRUE(ok);
        if (kind == Call::Write) {
          EXPECT_GT(calls, 0) << "no write went through the seam";
        }
      };
      walk.check = [&](long) {
        EXPECT_FALSE(ok) << "a failed call reported as success";
        for (const char* id : {"R1", "R2"}) {
          const std::string now = contentOf(fs::path(to.path()) / id);
          EXPECT_TRUE(now == std::string("old") + id[1] + "\n" || now == std::string("new") + id[1] + "\n") << id << ": " << now;
        }
        EXPECT_EQ(namesIn(to.path()), (std::vector<std::string>{"R1", "R2"})) << "a temporary file is left";
      };
      testsupport::walkFaults(kind, name, walk);
    }
  }
}

// Copies into a folder declared new have no temporary file to fall back on:
// for every call of every kind made to fail, the batch fails, and each item
// under its name is whole.
TEST(IoSeam, ACopyIntoANewFolderLeavesNoPartOfAnItemUnderItsName) {
  testsupport::TempAccount acct;
  mv::File from, to;
  ASSERT_NO_FATAL_FAILURE(acct.copyEnds(from, to));
  ASSERT_TRUE(from.write(mv::Var("R1"), mv::Var(std::string(100000, 'a'))).ok());
  ASSERT_TRUE(from.write(mv::Var("R2"), mv::Var("new2")).ok());
  const auto copy = [&] {
    mv::CopyBatch batch;
    batch.intoNewFolder("TO");
    mv::Var out;
    const bool ran = mv::execute("COPY FROM FROM TO TO R1 R2", out) == mv::kCommandOk;
    const bool named = batch.finish().empty();
    return ran && named && !batch.failed();
  };
  for (const auto& [kind, name] : testsupport::writeCallKinds()) {
    bool ok = false;
    testsupport::FaultWalk walk;
    walk.prepare = [&] {
      fs::remove_all(to.path());
      fs::create_directory(to.path());
    };
    walk.run = [&] { ok = copy(); };
    walk.counted = [&](long) { ASSERT_TRUE(ok); };
    walk.check = [&](long) {
      EXPECT_FALSE(ok) << "a failed call reported as success";
      for (const std::string& id : namesIn(to.path())) {
        ASSERT_TRUE(id == "R1" || id == "R2") << id;
        EXPECT_EQ(contentOf(fs::path(to.path()) / id), contentOf(fs::path(from.path()) / id)) << id;
      }
    };
    testsupport::walkFaults(kind, name, walk);
  }
}

}  // namespace
