// V.ETD.ENABLE.MODIFICATION: reopening an authorised table definition.
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "fault_walk.h"
#include "host/ofs.h"
#include "host/template.h"
#include "local_fixture.h"
#include "mv/clock.h"
#include "mv/files.h"
#include "mv/io.h"

namespace {

using localtest::marks;

const char kDefs[] = "F.EB.TABLE.DEFINITION";
const std::string kModify = "ARE YOU TRYING TO MODIFY THE DEFINITIONS?";

class TableReopeningTest : public localtest::LocalTest {
 protected:
  void SetUp() override {
    LocalTest::SetUp();
    mv::useFixedClock(15380, 3723);  // 08 FEB 2010 01:02:03
    for (const char* f : {"F.XX.MYTAB", "F.XX.MYTAB$NAU", "F.XX.MYTAB$HIS"})
      ASSERT_TRUE(mv::createHashedFile(f).ok()) << f;
    write(kDefs, "MYTAB", definition());
    H().APPLICATION = mv::Var("EB.TABLE.DEFINITION");
    H().V_FUNCTION = mv::Var("I");
    H().COMI = mv::Var("MYTAB");
    H().INPUT_BUFFER = mv::Var("-A");
    H().MESSAGE = mv::Var("");
  }
  static mv::Var definition() {
    mv::Var d("");
    d.replace(1, mv::Var("MY TABLE"));
    d.replace(2, mv::Var("XX"));
    d.replace(38, mv::Var(""));
    d.replace(39, mv::Var("3"));
    d.replace(40, mv::Var("9_OLD"));
    d.replace(41, mv::Var("0901010000"));
    d.replace(42, mv::Var("9_AUTH"));
    d.replace(44, mv::Var("1"));
    return d;
  }
  std::string run() {
    terminal_->clearTranscript();
    call("V.ETD.ENABLE.MODIFICATION");
    EXPECT_EQ(terminal_->pendingAnswers(), 0u);
    return terminal_->transcript();
  }
  static std::string nau() { return std::string(kDefs) + "$NAU"; }
  static std::string his() { return std::string(kDefs) + "$HIS"; }
  void expectUnchanged() {
    EXPECT_EQ(read(kDefs, "MYTAB"), definition());
    EXPECT_FALSE(exists(nau(), "MYTAB"));
    EXPECT_FALSE(exists(his(), "MYTAB;3"));
  }
  // A file replaced by a folder in which the record's place is a folder: a
  // write there fails whoever runs the test.
  static void blockWrites(const std::string& file, const std::string& id) {
    mv::FileLocation loc;
    ASSERT_TRUE(mv::locateFile(file, loc).ok());
    std::filesystem::remove_all(loc.dataPath);
    std::filesystem::create_directories(loc.dataPath + "/" + id);
  }
};

TEST_F(TableReopeningTest, MovesTheDefinitionOnHoldWithItsHistory) {
  const struct {
    const char* keepInputters;
    const char* inputters;
  } cases[] = {{"NO", "7_INPUTTER"}, {"", "7_INPUTTER]9_OLD"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keepInputters);
    write(kDefs, "MYTAB", definition());
    write(nau(), "MYTAB", mv::Var(""));  // an empty record is no open change
    H().INPUT_BUFFER = mv::Var("-A");
    H().R_SPF_SYSTEM.replace(52, mv::Var(c.keepInputters));
    terminal_->answers({"Y"});
    const std::string out = run();
    EXPECT_NE(out.find(kModify), std::string::npos) << out;
    EXPECT_EQ(out.find("RECORDS EXIST"), std::string::npos) << "an empty table asks once";
    EXPECT_EQ(H().COMI.str(), "MYTAB");

    EXPECT_FALSE(exists(kDefs, "MYTAB"));
    EXPECT_EQ(read(his(), "MYTAB;3"), definition());
    const mv::Var held = read(nau(), "MYTAB");
    mv::Var expected = definition();
    expected.replace(37, 1, mv::Var(kModify));
    expected.replace(38, mv::Var("IHLD"));
    expected.replace(39, mv::Var(""));
    expected.replace(40, marks(c.inputters));
    expected.replace(41, mv::Var("1002080102"));
    expected.replace(42, mv::Var(""));
    expected.replace(44, mv::Var(""));
    EXPECT_EQ(held, expected);
    EXPECT_EQ(H().MESSAGE.str(), "");
  }
}

TEST_F(TableReopeningTest, AsksOnlyWhenAskedAndStopsAtAnyNo) {
  // no "-A": no question, nothing changes
  H().INPUT_BUFFER = mv::Var("");
  EXPECT_EQ(run().find(kModify), std::string::npos);
  expectUnchanged();

  // "N" to the first question
  H().INPUT_BUFFER = mv::Var("-A");
  terminal_->answers({"N"});
  run();
  expectUnchanged();

  // records only in the table's history file: the second question names it
  write("F.XX.MYTAB$HIS", "R1;1", mv::Var("x"));
  H().INPUT_BUFFER = mv::Var("-A");
  terminal_->answers({"Y", "NO"});
  const std::string out = run();
  EXPECT_NE(out.find("RECORDS EXIST IN F.XX.MYTAB$HIS CONTINUE WITH MODIFICATION ?"), std::string::npos) << out;
  expectUnchanged();

  // other functions and applications, and a definition already open for change
  H().INPUT_BUFFER = mv::Var("-A");
  H().V_FUNCTION = mv::Var("A");
  run();
  H().V_FUNCTION = mv::Var("I");
  H().APPLICATION = mv::Var("VERSION");
  run();
  H().APPLICATION = mv::Var("EB.TABLE.DEFINITION");
  write(nau(), "MYTAB", mv::Var("OPEN"));
  run();
  EXPECT_EQ(read(kDefs, "MYTAB"), definition());
  EXPECT_EQ(read(nau(), "MYTAB"), mv::Var("OPEN"));
}

TEST_F(TableReopeningTest, UnderTheTransactionServerTheWordIsDroppedAndBothQuestionsAreKept) {
  write("F.XX.MYTAB", "R1", mv::Var("x"));
  H().ZEHACTIVE = mv::Var("1");
  H().INPUT_BUFFER = mv::Var("-A NEXT WORDS");
  run();  // nobody to ask: the override is taken as confirmed
  EXPECT_EQ(H().INPUT_BUFFER.str(), "NEXT WORDS");
  EXPECT_FALSE(exists(kDefs, "MYTAB"));
  EXPECT_EQ(read(nau(), "MYTAB").extract(37, 1),
            mv::cat(mv::Var(kModify), mv::SM, "RECORDS EXIST IN F.XX.MYTAB CONTINUE WITH MODIFICATION ?"));
}

TEST_F(TableReopeningTest, AMissingAuditFieldIsReported) {
  mv::Var ss = read("F.STANDARD.SELECTION", "EB.TABLE.DEFINITION");
  ss.replace(15, mv::Var("OTHER.FIELD"));
  write("F.STANDARD.SELECTION", "EB.TABLE.DEFINITION", ss);
  const std::string out = run();
  EXPECT_NE(out.find("DEFN.MOD.AUDIT - LOCAL REF FIELD MISSING"), std::string::npos) << out;
  EXPECT_EQ(H().MESSAGE.str(), "REPEAT");
  expectUnchanged();
}

TEST_F(TableReopeningTest, AFailedWriteIsReportedAndTakenBack) {
  // the history copy cannot be written: nothing else is touched
  blockWrites(his(), "MYTAB;3");
  terminal_->answers({"Y"});
  std::string out = run();
  EXPECT_NE(out.find("DEFINITION MYTAB NOT REOPENED: CANNOT WRITE TO F.EB.TABLE.DEFINITION$HIS"), std::string::npos)
      << out;
  EXPECT_EQ(H().MESSAGE.str(), "REPEAT");
  EXPECT_EQ(read(kDefs, "MYTAB"), definition());
  EXPECT_FALSE(exists(nau(), "MYTAB"));
}

TEST_F(TableReopeningTest, AFailedUnauthorisedWriteTakesTheHistoryCopyBack) {
  blockWrites(nau(), "MYTAB");
  terminal_->answers({"Y"});
  const std::string out = run();
  EXPECT_NE(out.find("DEFINITION MYTAB NOT REOPENED: CANNOT WRITE TO F.EB.TABLE.DEFINITION$NAU"), std::string::npos)
      << out;
  EXPECT_EQ(H().MESSAGE.str(), "REPEAT");
  EXPECT_EQ(read(kDefs, "MYTAB"), definition());
  EXPECT_FALSE(exists(his(), "MYTAB;3"));
}

// The move fails at its unauthorised copy and taking the history copy back
// fails too (the history file is a folder holding an older copy under that
// id, and the write that would put it back is made to fail): the failure of
// both is reported, and once the unauthorised file takes writes again the
// next read finishes the move as an unbroken run would have.
TEST_F(TableReopeningTest, AFailedTakeBackIsReportedAndTheNextReadFinishesTheMove) {
  mv::FileLocation hisAt, nauAt;
  ASSERT_TRUE(mv::locateFile(his(), hisAt).ok());
  ASSERT_TRUE(mv::locateFile(nau(), nauAt).ok());
  const auto setUpMove = [&] {
    write(kDefs, "MYTAB", definition());
    std::filesystem::remove_all(hisAt.dataPath);
    std::filesystem::create_directories(hisAt.dataPath);
    std::ofstream(hisAt.dataPath + "/MYTAB;3", std::ios::binary) << "OLDER COPY\n";
    blockWrites(nau(), "MYTAB");
    H().APPLICATION = mv::Var("EB.TABLE.DEFINITION");
    H().V_FUNCTION = mv::Var("I");
    H().COMI = mv::Var("MYTAB");
    H().INPUT_BUFFER = mv::Var("-A");
    H().E = mv::Var("");
    H().MESSAGE = mv::Var("");
    terminal_->answers({"Y"});
  };
  // The take-back's write of the older copy is the run's last write.
  setUpMove();
  const long writes = testsupport::countCalls(mv::io::Call::Write, [&] { run(); });
  ASSERT_EQ(read(his(), "MYTAB;3"), mv::Var("OLDER COPY")) << "a take-back that works puts the older copy back";
  ASSERT_GT(writes, 0);

  setUpMove();
  std::string out;
  testsupport::runFailing(mv::io::Call::Write, writes, EIO, [&] { out = run(); });
  if (HasFatalFailure()) return;
  EXPECT_NE(out.find("DEFINITION MYTAB NOT REOPENED: CANNOT WRITE TO F.EB.TABLE.DEFINITION$NAU; TAKING THE MOVE BACK "
                     "FAILED"),
            std::string::npos)
      << out;
  EXPECT_EQ(read(his(), "MYTAB;3"), definition());
  EXPECT_EQ(read(kDefs, "MYTAB"), definition());

  std::filesystem::remove_all(nauAt.dataPath + "/MYTAB");
  H().INPUT_BUFFER = mv::Var("");
  host::processOfsRequest("BCON", "EB.TABLE.DEFINITION/I/VALIDATE,,MYTAB,", host::OfsOrigin::Inside);
  EXPECT_FALSE(exists(kDefs, "MYTAB"));
  const mv::Var held = read(nau(), "MYTAB");
  EXPECT_EQ(held.extract(1).str(), "MY TABLE");
  EXPECT_EQ(held.extract(38).str(), "IHLD");
  EXPECT_EQ(read(his(), "MYTAB;3"), definition());
}

std::string g_stopAt;
void stopAt(std::string_view change) {
  if (change == g_stopAt) ::_exit(0);
}

// The process is stopped after each change of the move in turn; the next
// read of the definition leaves the outcome of an unbroken reopening.
TEST_F(TableReopeningTest, AStoppedMoveIsFinishedByTheNextRead) {
  terminal_->answers({"Y"});
  run();
  const mv::Var held = read(nau(), "MYTAB");
  ASSERT_EQ(held.extract(38).str(), "IHLD");

  for (const char* change : {"PENDING", "HISTORY", "UNAUTHORISED", "LIVE"}) {
    SCOPED_TRACE(change);
    for (const auto& [file, id] : {std::pair{nau(), "MYTAB"}, std::pair{his(), "MYTAB;3"}}) {
      mv::File f;
      ASSERT_TRUE(host::openHostFile(file, f).ok());
      ASSERT_TRUE(f.remove(mv::Var(id)).ok());
    }
    write(kDefs, "MYTAB", definition());
    H().APPLICATION = mv::Var("EB.TABLE.DEFINITION");
    H().V_FUNCTION = mv::Var("I");
    H().COMI = mv::Var("MYTAB");
    g_stopAt = change;
    ASSERT_EQ(testsupport::inChild([&] {
                host::setWriteFaultHook(&stopAt);
                H().INPUT_BUFFER = mv::Var("-A");
                terminal_->answers({"Y"});
                call("V.ETD.ENABLE.MODIFICATION");
                return 1;  // not stopped
              }),
              0);
    H().INPUT_BUFFER = mv::Var("");
    host::processOfsRequest("BCON", "EB.TABLE.DEFINITION/I/VALIDATE,,MYTAB,", host::OfsOrigin::Inside);

    EXPECT_FALSE(exists(kDefs, "MYTAB"));
    EXPECT_EQ(read(nau(), "MYTAB"), held);
    EXPECT_EQ(read(his(), "MYTAB;3"), definition());
  }
}

}  // namespace
