// The batch runner: jobs of a BATCH record, each in a batch session.
#include <gtest/gtest.h>

#include "host/batch.h"
#include "host/commons.h"
#include "routine_override.h"
#include "signed_on_fixture.h"
#include "test_helpers.h"

namespace {

using testsupport::marks;
using testsupport::readable;
using testsupport::RoutineOverride;

// The fixture replaces named routines with recorders, so a test can see what each job found in its
// session.
class BatchRunner : public testsupport::HostTest {
 protected:
  // What a job saw of its session.
  struct Seen {
    std::string details, underBatch, operatorId;
  };
  // When the returned override is called, it records BATCH_DETAILS, RUNNING_UNDER_BATCH and
  // OPERATOR. With `fail` it also calls host::fatalError, which the runner reports as a Fatal
  // outcome whose text is "DISK FULL". The tests keep the returned object in a local variable for
  // as long as the routine must answer.
  RoutineOverride job(const std::string& name, std::vector<Seen>& seen, bool fail = false) {
    return RoutineOverride(name, [this, &seen, fail](mv::Var**, int) {
      seen.push_back({readable(H().BATCH_DETAILS), H().RUNNING_UNDER_BATCH.str(), H().OPERATOR.str()});
      if (fail) host::fatalError("TEST.JOB", "DISK FULL");
    });
  }
};

// In the BATCH record, field 2 lists the jobs as values, and field 3 holds each job's items at the
// same value position.
TEST_F(BatchRunner, RunsEachJobInOrderWithItsOwnDetails) {
  write("F.BATCH", "BNK/CLEAR", marks("^TEST.JOB.A]TEST.JOB.B^F.ONE\\F.TWO\\F.THREE]"));
  std::vector<Seen> seen;
  auto a = job("TEST.JOB.A", seen);
  auto b = job("TEST.JOB.B", seen);

  std::vector<host::BatchJobOutcome> ran;
  host::Status s = host::runBatch("BNK/CLEAR", "AUTHORISER", ran);
  ASSERT_TRUE(s.ok()) << s.error;
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0].job, "TEST.JOB.A");
  EXPECT_TRUE(ran[0].outcome.completed());
  EXPECT_TRUE(ran[1].outcome.completed());
  ASSERT_EQ(seen.size(), 2u);
  // The job's items are the sub-values of value 1 of field 3.
  EXPECT_EQ(seen[0].details, "BNK/CLEAR^TEST.JOB.A^F.ONE\\F.TWO\\F.THREE");
  // TEST.JOB.B has no items, so its details end with a bare mark after the job name.
  EXPECT_EQ(seen[1].details, "BNK/CLEAR^TEST.JOB.B^");
  for (const Seen& s : seen) {
    EXPECT_EQ(s.underBatch, "1");
    EXPECT_EQ(s.operatorId, "AUTHORISER");
  }
}

// The unknown NO.SUCH.JOB gives a Fatal outcome and stops the run, so TEST.JOB.B never runs.
// runBatch still returns ok because the failure is carried in `ran`.
TEST_F(BatchRunner, AFailedJobStopsTheRun) {
  write("F.BATCH", "NIGHTLY", marks("^TEST.JOB.A]NO.SUCH.JOB]TEST.JOB.B"));
  std::vector<Seen> seen;
  auto a = job("TEST.JOB.A", seen);
  auto b = job("TEST.JOB.B", seen);
  std::vector<host::BatchJobOutcome> ran;
  ASSERT_TRUE(host::runBatch("NIGHTLY", "", ran).ok());
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[1].outcome.kind, host::Outcome::Kind::Fatal);
  EXPECT_NE(ran[1].outcome.text.find("NO.SUCH.JOB"), std::string::npos) << ran[1].outcome.text;
  EXPECT_EQ(seen.size(), 1u);

  write("F.BATCH", "NIGHTLY", marks("^TEST.JOB.A]TEST.JOB.B"));
  seen.clear();
  auto failing = job("TEST.JOB.A", seen, true);
  // `ran` still holds two outcomes from the first run, so a size of 1 shows that runBatch replaces
  // what it is given. The later override of TEST.JOB.A answers here, since the outcome is "DISK
  // FULL".
  ASSERT_TRUE(host::runBatch("NIGHTLY", "", ran).ok());
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].outcome.kind, host::Outcome::Kind::Fatal);
  EXPECT_EQ(ran[0].outcome.text, "DISK FULL");
  EXPECT_EQ(seen.size(), 1u);
}

// Each id fails before any job runs: `ran` stays empty and no recorder is called. WAITING exists
// only in "$NAU", and the second job of ODD holds a space.
TEST_F(BatchRunner, RecordsThatRunNothing) {
  write("F.BATCH$NAU", "WAITING", marks("^TEST.JOB.A"));
  write("F.BATCH", "EMPTY", marks("DAILY"));
  write("F.BATCH", "ODD", marks("^TEST.JOB.A]CLEAR.FILE F.X"));
  std::vector<Seen> seen;
  auto a = job("TEST.JOB.A", seen);
  const struct {
    std::string id, error;
  } cases[] = {
      {"WAITING", "BATCH WAITING NOT FOUND"},  // not authorised yet
      {"EMPTY", "BATCH EMPTY HAS NO JOBS"},
      {"ODD", "BATCH ODD JOB 2 - NOT A ROUTINE NAME"},
      {"", "BATCH ID MISSING"},
      {"A\xFE" "B", "BATCH ID HOLDS A MARK OR CONTROL CHARACTER"},
  };
  for (const auto& c : cases) {
    std::vector<host::BatchJobOutcome> ran;
    EXPECT_EQ(host::runBatch(c.id, "", ran).error, c.error) << c.id;
    EXPECT_TRUE(ran.empty());
  }
  EXPECT_TRUE(seen.empty());
}

}  // namespace
