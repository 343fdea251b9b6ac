// One `nuv ofs -` stream as a user runs it, against what the disk allows:
// each pair times a stream of inputs from outside and a loop of 1 KB
// appends each followed by fsync, in the same folder, the side that goes
// first alternating. A request makes kSyncsPerRequest syncs (counted with
// strace -f -c over a stream of these requests), so the disk allows
// syncs_per_s / kSyncsPerRequest requests a second; the counters give the
// stream's rate as a share of that (min and median over the pairs), and
// the CPU time (user + system) the stream's process spent per request, the
// part of a request that is not waiting on the disk.
//
//   nuv_bench --benchmark_filter=OfsStream
//
// A second pair compares what the control-field judgement costs: a stream
// of BATCH inputs (an application with control fields, judged at every
// write) against one of HOST.TEST inputs (none), by CPU per request.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "pair_ratio.h"

namespace {

using benchsupport::SignedOnRoot;

constexpr long kRequests = 400;
constexpr long kSyncs = 600;
constexpr double kSyncsPerRequest = 1;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Syncs a second: kSyncs appends of 1 KB, each synced before the next.
double syncRate(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  if (fd < 0) return 0;
  const std::string block(1024, 'x');
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < kSyncs; ++i)
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()) || ::fsync(fd) != 0) {
      ::close(fd);
      return 0;
    }
  const double seconds = secondsSince(start);
  ::close(fd);
  ::unlink(path.c_str());
  return kSyncs / seconds;
}

double childCpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Requests a second of one stream inputting kRequests new records; 0 when
// any was refused. `cpu` gets the CPU seconds the stream's processes used.
double streamRate(const SignedOnRoot& root, int pair, double& cpu) {
  const std::string file = root.root() + "/stream.txt";
  {
    std::ofstream out(file);
    for (long n = 0; n < kRequests; ++n)
      out << "HOST.TEST/I/PROCESS,//,S" << pair << "N" << n << ",NAME=Stream,CATEGORY=B,\n";
  }
  const std::string command = "NUV_PASSWORD=" + root.password() + " " + NUV_BIN_DIR + "/nuv ofs --account " +
                              root.root() + " - < " + file + " > /dev/null";
  const double cpuBefore = childCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const double seconds = secondsSince(start);
  cpu = childCpuSeconds() - cpuBefore;
  return rc == 0 ? kRequests / seconds : 0;
}

void BM_OfsStreamAgainstSyncs(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  SignedOnRoot root("nuvofsstream");
  if (!root.ok()) {
    state.SkipWithError("no seeded root");
    return;
  }
  const std::string syncFile = root.root() + "/sync.bin";
  std::vector<double> ratios, requestRates, syncRates, cpuPerRequest;
  for (auto _ : state) {
    for (int p = 0; p < pairs; ++p) {
      double requests = 0, syncs = 0, cpu = 0;
      if (p % 2 == 0) {
        requests = streamRate(root, p, cpu);
        syncs = syncRate(syncFile);
      } else {
        syncs = syncRate(syncFile);
        requests = streamRate(root, p, cpu);
      }
      if (requests == 0 || syncs == 0) {
        state.SkipWithError("a request was refused or the sync loop failed");
        return;
      }
      ratios.push_back(requests / (syncs / kSyncsPerRequest));
      requestRates.push_back(requests);
      syncRates.push_back(syncs);
      cpuPerRequest.push_back(cpu / kRequests);
    }
  }
  benchsupport::reportPairs(state, ratios);
  state.counters["requests_per_s"] = benchsupport::median(requestRates);
  state.counters["syncs_per_s"] = benchsupport::median(syncRates);
  state.counters["cpu_ms_per_request"] = 1000 * benchsupport::median(cpuPerRequest);
}
BENCHMARK(BM_OfsStreamAgainstSyncs)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

constexpr long kPairRequests = 2000;

// The CPU seconds per request of one stream of kPairRequests inputs, each
// line made by `line(n)`; 0 when the stream failed.
template <typename Line>
double streamCpu(const SignedOnRoot& root, Line line) {
  const std::string file = root.root() + "/pair.txt";
  {
    std::ofstream out(file);
    for (long n = 0; n < kPairRequests; ++n) out << line(n) << "\n";
  }
  const std::string command = "NUV_PASSWORD=" + root.password() + " " + NUV_BIN_DIR + "/nuv ofs --account " +
                              root.root() + " - < " + file + " > /dev/null";
  const double before = childCpuSeconds();
  const int rc = std::system(command.c_str());
  const double cpu = childCpuSeconds() - before;
  return rc == 0 ? cpu / kPairRequests : 0;
}

void BM_OfsStreamBatchAgainstHostTest(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  SignedOnRoot root("nuvofspair");
  if (!root.ok()) {
    state.SkipWithError("no seeded root");
    return;
  }
  std::vector<double> ratios, batchCpu, hostCpu;
  for (auto _ : state) {
    for (int p = 0; p < pairs; ++p) {
      const auto batch = [&] {
        return streamCpu(root, [&](long n) {
          return "BATCH/I/PROCESS,//,PB" + std::to_string(p) + "N" + std::to_string(n) +
                 ",JOB.NAME:1=WQ.CLEAR.FILE,DATA:1:1=F.OFS.CLEARING.LOG,";
        });
      };
      const auto host = [&] {
        return streamCpu(root, [&](long n) {
          return "HOST.TEST/I/PROCESS,//,PH" + std::to_string(p) + "N" + std::to_string(n) + ",NAME=Stream,CATEGORY=B,";
        });
      };
      double b = 0, h = 0;
      if (p % 2 == 0) {
        b = batch();
        h = host();
      } else {
        h = host();
        b = batch();
      }
      if (b == 0 || h == 0) {
        state.SkipWithError("a stream failed");
        return;
      }
      ratios.push_back(b / h);
      batchCpu.push_back(b);
      hostCpu.push_back(h);
    }
  }
  benchsupport::reportPairs(state, ratios);
  state.counters["batch_cpu_ms_per_request"] = 1000 * benchsupport::median(batchCpu);
  state.counters["host_test_cpu_ms_per_request"] = 1000 * benchsupport::median(hostCpu);
}
BENCHMARK(BM_OfsStreamBatchAgainstHostTest)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
