// The fault walk of the I/O seam (mv/io.h): an operation is run once with
// nothing failing, to count its calls of one kind, and then once for each of
// those calls with that call failing. Every walk of the tests goes through
// here, so each states only what it runs and what a failed run must leave.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mv/io.h"

namespace testsupport {

// The calls a walk puts in force for a run: the Nth call of `kind` fails
// with `err` (nth 0: none does, the counting run). A test whose runs must
// also differ in another way (no child process forked, say) gives its own.
using FaultCalls = std::function<std::unique_ptr<mv::io::FailNth>(mv::io::Call kind, long nth, int err)>;

inline std::unique_ptr<mv::io::FailNth> plainFaultCalls(mv::io::Call kind, long nth, int err) {
  return std::make_unique<mv::io::FailNth>(kind, nth, err);
}

// The calls made on the descriptors of one file (whichever name it has by
// then), counted and failed as FailNth does; every other call goes through
// uncounted. For a walk over the reads or writes of one file among many.
class FailNthOfFile : public mv::io::FailNth {
 public:
  FailNthOfFile(const struct stat& file, mv::io::Call kind, long nth, int err)
      : FailNth(kind, nth, err), dev_(file.st_dev), ino_(file.st_ino) {}
  ssize_t read(int fd, void* data, std::size_t size) override {
    return ofFile(fd) ? FailNth::read(fd, data, size) : Calls::read(fd, data, size);
  }
  ssize_t write(int fd, const void* data, std::size_t size) override {
    return ofFile(fd) ? FailNth::write(fd, data, size) : Calls::write(fd, data, size);
  }
  int fsync(int fd) override { return ofFile(fd) ? FailNth::fsync(fd) : Calls::fsync(fd); }

 private:
  bool ofFile(int fd) const {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
  }
  const dev_t dev_;
  const ino_t ino_;
};

// The calls of the file at `path` as each run finds it there (the walk's
// prepare makes it afresh): see FailNthOfFile.
inline FaultCalls callsOfFile(std::string path) {
  return [path = std::move(path)](mv::io::Call kind, long nth, int err) -> std::unique_ptr<mv::io::FailNth> {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return std::make_unique<FailNthOfFile>(st, kind, nth, err);
  };
}

// A kind of call and the name a trace gives it.
struct CallKind {
  mv::io::Call kind;
  const char* name;
};

// The kinds a durable write is made of.
inline const std::vector<CallKind>& writeCallKinds() {
  using mv::io::Call;
  static const std::vector<CallKind> kinds{
      {Call::Open, "open"}, {Call::Write, "write"}, {Call::Sync, "sync"}, {Call::Close, "close"}, {Call::Rename, "rename"}};
  return kinds;
}

// Every kind of call the seam has.
inline const std::vector<CallKind>& allCallKinds() {
  using mv::io::Call;
  static const std::vector<CallKind> kinds{
      {Call::Open, "open"},     {Call::Write, "write"},   {Call::Sync, "sync"},
      {Call::Close, "close"},   {Call::Rename, "rename"}, {Call::Read, "read"},
      {Call::ListFolder, "folder listing"}, {Call::Unlink, "unlink"}, {Call::MakeFolder, "mkdir"},
      {Call::Spawn, "fork"}};
  return kinds;
}

// The calls of `kind` that `run` makes with nothing failing.
inline long countCalls(mv::io::Call kind, const std::function<void()>& run,
                       const FaultCalls& make = plainFaultCalls) {
  const std::unique_ptr<mv::io::FailNth> counting = make(kind, 0, 0);
  {
    mv::io::ScopedCalls scope(*counting);
    run();
  }
  return counting->count(kind);
}

// Runs `run` with the `nth` call of `kind` failing with `err`, and checks
// that the run reached that call.
inline void runFailing(mv::io::Call kind, long nth, int err, const std::function<void()>& run,
                       const FaultCalls& make = plainFaultCalls) {
  const std::unique_ptr<mv::io::FailNth> failing = make(kind, nth, err);
  {
    mv::io::ScopedCalls scope(*failing);
    run();
  }
  ASSERT_TRUE(failing->failed()) << "the run did not reach call #" << nth;
}

// One walk over the calls of one kind.
struct FaultWalk {
  // Before every run, the counting one included: the state the run starts from.
  std::function<void()> prepare = [] {};
  // The operation; it keeps what it wants to look at in the test's own variables.
  std::function<void()> run;
  // After the counting run, given the count: what a run with nothing
  // failing must leave.
  std::function<void(long calls)> counted = [](long) {};
  // After each run with a call failing.
  std::function<void(long nth)> check = [](long) {};
  int err = EIO;
  FaultCalls make = plainFaultCalls;
};

// The walk of `kind` (traced as `name`): the count, then one failing run per
// call. The number of calls counted.
inline long walkFaults(mv::io::Call kind, const char* name, const FaultWalk& w) {
  w.prepare();
  const long calls = countCalls(kind, w.run, w.make);
  {
    SCOPED_TRACE(testing::Message() << name << ", nothing failing");
    w.counted(calls);
  }
  for (long nth = 1; nth <= calls; ++nth) {
    SCOPED_TRACE(testing::Message() << name << " #" << nth << " of " << calls);
    w.prepare();
    runFailing(kind, nth, w.err, w.run, w.make);
    if (testing::Test::HasFatalFailure()) return calls;
    w.check(nth);
  }
  return calls;
}

}  // namespace testsupport
