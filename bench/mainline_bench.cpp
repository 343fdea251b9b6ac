// The mainline runner's collection of a capture: a 50 MB "&COMO&" record
// with CR LF line ends read back and turned into OUTPUT sub-values, beside
// `tr -d '\r'` over the same file as the floor of one pass over the bytes.
//
// Counters: bytes per second, and peak resident memory in MiB (for the
// collection the process's high-water mark over the run, beside base_MiB,
// what the process held when the run began; for tr, its own rusage).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "automation/mainline.h"
#include "bench_support.h"
#include "child_process.h"
#include "host/commons.h"

namespace {

constexpr long kCaptureBytes = 50L * 1024 * 1024;

// One capture for the run: lines of 78 characters and CR LF.
struct Capture {
  Capture() {
    const std::string folder = account.path() + "/&COMO&";
    std::filesystem::create_directory(folder);
    path = folder + "/JOB-1-20221003-130405";
    std::ofstream out(path, std::ios::binary);
    const std::string line = std::string(78, 'x') + "\r\n";
    for (long written = 0; written < kCaptureBytes; written += static_cast<long>(line.size())) out << line;
    ok = static_cast<bool>(out);
  }
  benchsupport::TempAccountDir account{"nuvmainline"};
  std::string path;
  bool ok = false;
};

Capture& capture() {
  static Capture c;
  return c;
}

void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
// A line of /proc/self/status ("VmHWM:", "VmRSS:") in MiB.
double statusMiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::char_traits<char>::length(key);
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + n, nullptr) / 1024.0;
  return 0;
}

void BM_CollectOutput(benchmark::State& state) {
  Capture& c = capture();
  if (!c.ok) {
    state.SkipWithError("no capture");
    return;
  }
  host::Commons& H = host::commons();
  nuv::mainline::RunState run;
  run.runDate = mv::Var("20221003");
  run.runTime = mv::Var("13:04:05");
  run.logFile = mv::Var("&COMO&");
  run.logId = mv::Var("JOB-1-20221003-130405");
  resetPeakMemory();
  const double base = statusMiB("VmRSS:");
  for (auto _ : state) {
    for (long f : {nuv::mainline::kRunDate, nuv::mainline::kRunTime, nuv::mainline::kOutput})
      H.R_NEW(f) = mv::Var("");
    run.outputValues = 0;
    nuv::mainline::COLLECT_OUTPUT(H, run);
    benchmark::DoNotOptimize(H.R_NEW(nuv::mainline::kOutput).len());
  }
  if (H.R_NEW(nuv::mainline::kOutput).index("\r", 1)) state.SkipWithError("a CR was left");
  state.SetBytesProcessed(state.iterations() * kCaptureBytes);
  state.counters["peak_MiB"] = statusMiB("VmHWM:");
  state.counters["base_MiB"] = base;
  H.R_NEW(nuv::mainline::kOutput) = mv::Var("");
}

void BM_TrDeleteCR(benchmark::State& state) {
  Capture& c = capture();
  if (!c.ok) {
    state.SkipWithError("no capture");
    return;
  }
  double peak = 0;
  for (auto _ : state) {
    const benchsupport::ChildRun tr = benchsupport::runChild(
        {.argv = {"tr", "-d", "\r"}, .in = c.path, .err = benchsupport::Child::Err::Inherit});
    if (!tr.started) {
      state.SkipWithError("tr did not start");
      return;
    }
    if (!tr.ok()) {
      state.SkipWithError("tr failed");
      return;
    }
    peak = std::max(peak, tr.peakKb / 1024.0);
  }
  state.SetBytesProcessed(state.iterations() * kCaptureBytes);
  state.counters["peak_MiB"] = peak;
}

}  // namespace

// tr first: a child started by posix_spawn shares this process's memory until
// it execs, and its peak keeps that size, so tr is measured while this
// process is still small.
BENCHMARK(BM_TrDeleteCR)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CollectOutput)->Unit(benchmark::kMillisecond)->UseRealTime();
