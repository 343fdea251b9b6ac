// A request's work follows its size: a request whose field holds 99,999
// values costs about ten times one whose field holds 10,000, never the
// hundred times a walk that reads each position from the start of the field
// costs. Told by a ratio of the CPU time of the requests, not by a clock.
//
// The bound is 30: a linear request gives about 10 (less, with what every
// request costs whatever its size), a quadratic one about 100. Each request
// runs in a child of its own, limited to the CPU the bound allows, so a
// quadratic walk fails in seconds instead of running for minutes; the best
// of a few runs of each size is taken, so a loaded machine slows no ratio.
//
// A request sent again to the record it made is measured the same way: the
// record's labels then stand field by field, and a request whose tokens
// alternate between two fields stores into two places far apart each time.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "../host/signed_on_fixture.h"
#include "host/ofs.h"

namespace {

constexpr double kBound = 30;
constexpr long kSmall = 10000, kLarge = 99999;

class RequestSize : public testsupport::HostTest {
 protected:
  struct Run {
    double cpu = std::numeric_limits<double>::infinity();  // seconds; infinite when the limit ended it
    std::string reply;
  };

  // The request run in a child of the test, with at most `limit` seconds of
  // CPU: what it cost, and the start of its reply.
  static Run inChild(const std::string& request, double limit) {
    Run out;
    int fds[2];
    if (::pipe(fds) != 0) return out;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      const rlim_t seconds = static_cast<rlim_t>(std::ceil(limit));
      const rlimit cpu{seconds, seconds + 1};
      ::setrlimit(RLIMIT_CPU, &cpu);
      timespec from{}, to{};
      ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &from);
      const std::string reply = host::processOfsRequest("BCON", request, host::OfsOrigin::Inside);
      ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &to);
      const double spent = static_cast<double>(to.tv_sec - from.tv_sec) + (to.tv_nsec - from.tv_nsec) / 1e9;
      const std::string shown = reply.substr(0, 200);
      (void)!::write(fds[1], &spent, sizeof spent);
      (void)!::write(fds[1], shown.data(), shown.size());
      ::_exit(0);
    }
    ::close(fds[1]);
    double spent = 0;
    const bool got = ::read(fds[0], &spent, sizeof spent) == static_cast<ssize_t>(sizeof spent);
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.reply.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got && WIFEXITED(status) && WEXITSTATUS(status) == 0) out.cpu = spent;
    return out;
  }

  // The best of up to `runs` runs of the request `make(n, run)` builds; no
  // more once one costs no more than `enough`. `again`: each request is
  // sent once before, unmeasured, so the measured one finds its record.
  static Run best(const std::function<std::string(long, int)>& make, long n, int runs, double limit, bool again,
                  double enough = 0) {
    Run out;
    for (int k = 0; k < runs && !(out.cpu <= enough); ++k) {
      const std::string request = make(n, k);
      if (again) {
        const Run first = inChild(request, 600);
        if (!accepted(first)) return first;
      }
      Run r = inChild(request, limit);
      if (r.cpu < out.cpu || out.reply.empty()) out = std::move(r);
    }
    return out;
  }

  static bool accepted(const Run& r) { return r.reply.find("/1,") != std::string::npos; }

  // The ratio of the large request's cost to the small one's. A request
  // measured on its second send must have been accepted both times.
  static void expectLinear(const std::function<std::string(long, int)>& make, bool again = false) {
    const Run small = best(make, kSmall, 3, 60, again);
    ASSERT_TRUE(std::isfinite(small.cpu)) << small.reply;
    if (again) {
      ASSERT_TRUE(accepted(small)) << small.reply;
    }
    // Enough for the bound, and at least a second: the limit is counted in
    // whole seconds.
    const double limit = std::max(1.0, kBound * small.cpu) + 1;
    const Run large = best(make, kLarge, 2, limit, again, kBound * small.cpu / 2);

    EXPECT_LT(large.cpu / small.cpu, kBound)
        << "small " << small.cpu << "s, large " << large.cpu << "s (limit " << limit << "s)\n"
        << small.reply << "\n"
        << large.reply;
    if (again && std::isfinite(large.cpu)) {
      EXPECT_TRUE(accepted(large)) << large.reply;
    }
  }
};

TEST_F(RequestSize, ManySubValuesOfOnePackageFieldCostTheirNumber) {
  expectLinear([](long n, int) {
    return "BUILD.CONTROL/I/VALIDATE,//,HG,LL.DESC:1:" + std::to_string(n) + "=x,";
  });
}

TEST_F(RequestSize, ManyValuesTypedIntoOneFieldCostTheirNumber) {
  expectLinear([](long n, int run) {
    std::string request = "HOST.TEST/I/PROCESS//0,//,BIG" + std::to_string(n) + "." + std::to_string(run) + ",NAME=BIG,";
    for (long v = 1; v <= n; ++v) request += "ITEM:" + std::to_string(v) + "=I" + std::to_string(v % 1000) + ",";
    return request;
  });
}

TEST_F(RequestSize, AFarValueAndSubValueOfABatchRecordCostTheirPosition) {
  expectLinear([](long n, int run) {
    const std::string at = std::to_string(n);
    return "BATCH/I/PROCESS,AUTHORISER/,NB" + at + "R" + std::to_string(run) + ",JOB.NAME:" + at + "=X,DATA:" + at +
           ":" + at + "=y,";
  });
}

// Sent again, as a user sends a correction: ITEM and LINE.KEY typed value
// by value, one field and then the other.
TEST_F(RequestSize, TwoAlternatingFieldsSentAgainCostTheirNumber) {
  expectLinear(
      [](long n, int run) {
        std::string request = "HOST.TEST/I/PROCESS//0,//,ALT" + std::to_string(n) + "." + std::to_string(run) +
                              ",NAME=ALTERNATING,";
        for (long v = 1; v <= n; ++v) {
          const std::string at = std::to_string(v), text = std::to_string(v % 1000);
          request += "ITEM:" + at + "=I" + text + ",LINE.KEY:" + at + "=K" + text + ",";
        }
        return request;
      },
      true);
}

// A BATCH of as many jobs, each with its DATA, sent again.
TEST_F(RequestSize, ABatchOfManyJobsSentAgainCostsTheirNumber) {
  expectLinear(
      [](long n, int run) {
        std::string request = "BATCH/I/PROCESS,//,JOBS" + std::to_string(n) + "R" + std::to_string(run) + ",";
        for (long v = 1; v <= n; ++v) {
          const std::string at = std::to_string(v), text = std::to_string(v % 1000);
          request += "JOB.NAME:" + at + "=J" + text + ",DATA:" + at + ":1=D" + text + ",";
        }
        return request;
      },
      true);
}

}  // namespace
