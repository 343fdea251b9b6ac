// A drain of an OFS source's folder in this process, its reads of a request
// file failed through the I/O seam.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fault_walk.h"
#include "host/ofs.h"
#include "mv/io.h"
#include "template_fixture.h"
#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;
namespace tt = templatetest;

class OfsDrainTest : public tt::TemplateTest {
 protected:
  void SetUp() override {
    tt::TemplateTest::SetUp();
    // The source sends for the inputter as the listener would.
    mv::Var source = read("F.OFS.SOURCE", "NUV.BATCH");
    source.replace(host::kOfsSourceActsFor, mv::Var("INPUTTER"));
    write("F.OFS.SOURCE", "NUV.BATCH", source);
  }
  std::string in() const { return root_.acct() + "/NUV.OFS.IN"; }
  std::string out() const { return root_.acct() + "/NUV.OFS.OUT"; }
  static std::string request(const std::string& id) {
    return "HOST.TEST/I/PROCESS,INPUTTER//," + id + ",NAME=Drained " + id + ",";
  }
};

// A three-line request file whose read fails at each read in turn (its
// lines lie further apart than a read takes, so a read can fail between
// any two): the pass ends naming the failure, the file waits for the next
// pass with the lines sent before the failure answered, and the next pass
// sends the rest: each request applied once, the file answered whole, in
// order, and no claim left.
TEST_F(OfsDrainTest, AFailedReadOfARequestFileLeavesItForTheNextPass) {
  const std::string apart(std::size_t{3} << 19, '\n');  // more than a read's block
  const std::string file = in() + "/THREE";
  long round = 0;
  std::vector<std::string> ids;
  host::DrainResult first;
  testsupport::FaultWalk walk;
  walk.prepare = [&] {
    for (const auto& e : fs::directory_iterator(out())) fs::remove_all(e.path());
    for (const auto& e : fs::directory_iterator(in())) fs::remove_all(e.path());
    const std::string tag = "L" + std::to_string(++round);
    ids = {tag + ".1", tag + ".2", tag + ".3"};
    std::ofstream(file, std::ios::binary) << request(ids[0]) << "\n"
                                          << apart << request(ids[1]) << "\n"
                                          << apart << request(ids[2]) << "\n";
  };
  // Only the reads of the request file count and fail.
  walk.make = testsupport::callsOfFile(file);
  walk.run = [&] { first = host::drainOfsSource("NUV.BATCH", false); };
  walk.counted = [&](long calls) {
    EXPECT_TRUE(first.error.empty()) << first.error;
    EXPECT_EQ(first.sent, 3);
    EXPECT_GE(calls, 4) << "a read before each line and one after the last";
  };
  walk.check = [&](long) {
    EXPECT_EQ(first.error.rfind("UNABLE TO READ ", 0), 0u) << first.error;
    EXPECT_NE(first.error.find("Input/output error"), std::string::npos) << first.error;
    EXPECT_FALSE(fs::exists(out() + "/THREE")) << "answered before all its lines were";

    const host::DrainResult next = host::drainOfsSource("NUV.BATCH", false);
    EXPECT_TRUE(next.error.empty()) << next.error;
    EXPECT_TRUE(next.allAccepted());
    EXPECT_EQ(first.sent + next.sent, 3);
    std::vector<std::string> replies;
    std::ifstream s(out() + "/THREE");
    for (std::string line; std::getline(s, line);) replies.push_back(line);
    ASSERT_EQ(replies.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(replies[i].rfind(ids[i] + "/", 0), 0u) << replies[i];
      EXPECT_NE(replies[i].find("/1,"), std::string::npos) << replies[i];
      const mv::Var rec = read("F.HOST.TEST$NAU", ids[i]);
      EXPECT_EQ(rec.extract(tt::kInputter).dcount(std::string(1, mv::kValueMark)), 1) << ids[i];
    }
    EXPECT_TRUE(fs::is_empty(in())) << "no request file and no claim is left";
  };
  testsupport::walkFaults(mv::io::Call::Read, "read of the request file", walk);
}

// Each call of the seam a drain makes, failed in turn: the making, listing
// and removal of its claim folders, its claims and returns (renames), the
// reads of request files and the writes of replies. The failed pass ends
// naming the failure or goes on; a clean pass after it leaves each file
// answered a reply per request, no request applied twice (and one answered
// as accepted applied once), and no claim behind.
TEST_F(OfsDrainTest, AFailedCallOfADrainIsSettledByTheNextPass) {
  using mv::io::Call;
  long walked = 0;
  for (const testsupport::CallKind& k :
       std::vector<testsupport::CallKind>{{Call::MakeFolder, "mkdir"}, {Call::ListFolder, "folder listing"},
                                          {Call::Rename, "rename"},    {Call::Unlink, "unlink"},
                                          {Call::Read, "read"},        {Call::Write, "write"},
                                          {Call::Sync, "sync"},        {Call::Open, "open"}}) {
    long round = 0;
    std::vector<std::vector<std::string>> files;
    testsupport::FaultWalk walk;
    walk.prepare = [&] {
      for (const auto& e : fs::directory_iterator(out())) fs::remove_all(e.path());
      for (const auto& e : fs::directory_iterator(in())) fs::remove_all(e.path());
      const std::string tag = std::string(k.name) + "." + std::to_string(++round);
      files = {{"A" + tag}, {"B" + tag, "C" + tag}};
      for (const auto& ids : files) {
        std::ofstream f(in() + "/" + ids[0].substr(0, 1));
        for (const std::string& id : ids) f << request(id) << "\n";
      }
    };
    walk.run = [&] { (void)host::drainOfsSource("NUV.BATCH", false); };
    walk.check = [&](long) {
      const host::DrainResult next = host::drainOfsSource("NUV.BATCH", false);
      EXPECT_TRUE(next.error.empty()) << next.error;
      EXPECT_TRUE(fs::is_empty(in())) << "no request file and no claim is left";
      for (const auto& ids : files) {
        std::vector<std::string> replies;
        std::ifstream r(out() + "/" + ids[0].substr(0, 1));
        for (std::string line; std::getline(r, line);) replies.push_back(line);
        ASSERT_EQ(replies.size(), ids.size()) << ids[0];
        for (std::size_t i = 0; i < ids.size(); ++i) {
          const long applied =
              read("F.HOST.TEST$NAU", ids[i]).extract(tt::kInputter).dcount(std::string(1, mv::kValueMark));
          EXPECT_LE(applied, 1) << ids[i];
          if (replies[i].rfind(ids[i] + "/", 0) == 0 && replies[i].find("/1,") != std::string::npos) {
            EXPECT_EQ(applied, 1) << replies[i];
          }
        }
      }
    };
    walked += testsupport::walkFaults(k.kind, k.name, walk);
  }
  EXPECT_GT(walked, 0);
}

}  // namespace
