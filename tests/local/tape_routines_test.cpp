// The funds-transfer tape routines over the seeded sequence record
// (CHIPS 8, SWIFT 12, FEDWIRE 3; SWIFT has no FT.TAPE.PARAMS record).
#include <filesystem>

#include "local_fixture.h"
#include "mv/files.h"

namespace {

using localtest::marks;

// The fixture adds one helper: tape() stands for a loaded tape by writing a record with that id
// into FT.IN.TAPE, which is where the verify routine looks for tapes.
class TapeRoutinesTest : public localtest::LocalTest {
 protected:
  // The helper is static and returns void, which the gtest ASSERT macros need. A failed open or
  // write ends the test at once.
  static void tape(const std::string& id) {
    mv::File f;
    ASSERT_TRUE(mv::openFile("FT.IN.TAPE", f).ok());
    ASSERT_TRUE(f.write(mv::Var(id), mv::Var("data")).ok());
  }
};

// Each call starts from the same COMI of 99999 and is expected to return the next account in this
// fixed list of 16. Because the answer depends only on how many calls came before, the loop must
// run in order.
TEST_F(TapeRoutinesTest, TheTestConversionCyclesThroughTheFixedAccounts) {
  const char* const expected[] = {"10103", "10103", "90239", "10537", "10111", "10127", "10537", "10103",
                                  "10111", "10537", "10127", "10103", "10111", "10103", "90239", "10127"};
  for (const char* account : expected) {
    H().COMI = mv::Var("99999");
    call("WQ.FTT.CONV.AC");
    EXPECT_EQ(H().COMI.str(), account);
  }
}

TEST_F(TapeRoutinesTest, NextTapeNumberComesFromTheSequenceRecordUnchanged) {
  struct Case {
    const char* tape;
    const char* seq;
  };
  // FEDWIRE and CHIPS are expected to return their seeded numbers 3 and 8 as they stand. SWIFT has
  // no FT.TAPE.PARAMS record and NONE is unknown, so both are expected to return empty. Starting
  // seq as "stale" proves the routine overwrites it even when it finds nothing.
  const Case cases[] = {{"FEDWIRE", "3"}, {"CHIPS", "8"}, {"SWIFT", ""}, {"NONE", ""}};
  for (const Case& c : cases) {
    mv::Var name(c.tape), seq("stale");
    call("WQ.FTT.GET.NEXT.TAPE.NO", {&name, &seq});
    EXPECT_EQ(seq.str(), c.seq) << c.tape;
  }
  // After the calls, the shared F_LOCKING variable is expected to be set.
  EXPECT_FALSE(H().F_LOCKING.empty());
}

TEST_F(TapeRoutinesTest, OriginatingAccountAndDelimiterSuppression) {
  mv::Var transfer;
  // The account number is taken from the text of value 1 of field 102: "FROM ACCOUNT 12345 TODAY"
  // gives 12345. The second value must not affect the result.
  transfer.replace(102, marks("FROM ACCOUNT 12345 TODAY]second value"));
  write("F.FUNDS.TRANSFER$NAU", "FT0001", transfer);
  struct Case {
    const char* in;
    const char* out;
  };
  // An FT id that is not on file gives empty. An id without the FT prefix comes back unchanged,
  // and so does an empty id.
  const Case cases[] = {{"FT0001", "12345"}, {"FT9999", ""}, {"TT0001", "TT0001"}, {"", ""}};
  for (const Case& c : cases) {
    mv::Var data(c.in);
    call("WQ.FTT.VOQ.GET.ORIG.AC", {&data});
    EXPECT_EQ(data.str(), c.out) << c.in;
  }

  mv::Var msg = marks("a^b]c\\d");
  call("WQ.VOQ.SUPPRESS.SYS.DELIM", {&msg});
  EXPECT_EQ(msg.str(), "a b c d");
}

TEST_F(TapeRoutinesTest, VerifyDefaultsTheTapeNumberToTheLastLoadedTape) {
  // The default is the sequence number minus one. CHIPS is at 8, so the default is tape 7. CHIPS.7
  // is written before CHIPS.5, yet 7 is still chosen, so the order of writes does not decide it.
  tape("CHIPS.7");
  tape("CHIPS.5");
  struct Case {
    const char* function;
    const char* id;
    const char* before;
    const char* after;
  };
  // Only function V with an UPDATE or VERIFY id fills in the default. SWIFT's sequence of 12
  // points to SWIFT.11, which is not loaded, so it stays empty.
  const Case cases[] = {
      {"V", "CHIPS-UPDATE", "", "7"},
      {"V", "CHIPS-VERIFY", "", "7"},
      {"V", "CHIPS-UPDATE", "5", "5"},   // names an existing tape already
      {"V", "CHIPS-UPDATE", "6", "7"},   // no tape 6: defaulted
      {"V", "CHIPS-DELETE", "", ""},
      {"I", "CHIPS-UPDATE", "", ""},
      {"V", "SWIFT-UPDATE", "", ""},     // no SWIFT.11 loaded
      {"V", "NONE-UPDATE", "", ""},
  };
  for (const Case& c : cases) {
    H().V_FUNCTION = mv::Var(c.function);
    H().ID_NEW = mv::Var(c.id);
    // The tape number sits in field 2 of R_NEW. It is reset for every case so that no case
    // inherits the one before.
    H().R_NEW(2) = mv::Var(c.before);
    call("V.WQ.FTT.DEFAULT.TAPE.NO");
    EXPECT_EQ(H().R_NEW(2).str(), c.after) << c.function << " " << c.id << " " << c.before;
  }
}

TEST_F(TapeRoutinesTest, WithoutTheTapeFileTheVersionRoutineEndsTheRun) {
  // Renaming the folder makes FT.IN.TAPE impossible to open, while leaving its data on disk.
  std::filesystem::rename(root_.acct() + "/FT.IN.TAPE", root_.acct() + "/FT.IN.TAPE.away");
  H().V_FUNCTION = mv::Var("V");
  H().ID_NEW = mv::Var("CHIPS-UPDATE");
  // callUnwinding captures the unwind, so the fatal stop can be checked here instead of ending the
  // test.
  const auto unwound = callUnwinding("V.WQ.FTT.DEFAULT.TAPE.NO");
  ASSERT_TRUE(unwound.has_value());
  EXPECT_EQ(unwound->kind(), mv::UnwindKind::Fatal);
  EXPECT_NE(unwound->text().find("FILE OPEN ERROR. FILE=FT.IN.TAPE"), std::string::npos)
      << unwound->text();
}

}  // namespace
