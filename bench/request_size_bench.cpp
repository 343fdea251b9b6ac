// A request's cost against its size: one OFS input of HOST.TEST typing 1 or
// 99,999 values into one multi-valued field (ITEM), a validation of a
// package whose LL.DESC holds 1 or 99,999 sub-values, and two requests sent
// again to the record they made, their tokens alternating between two
// fields: HOST.TEST's ITEM and LINE.KEY, and a BATCH's JOB.NAME and DATA.
// "per_1000_values" is
// the time per 1,000 values: about the same for both sizes while the work
// follows the size, and a hundred times more for the large one where a walk
// reads each position from the start of the field.
//
//   nuv_bench --benchmark_filter=RequestOf
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "host/ofs.h"

namespace {

using benchsupport::SignedOnRoot;

void perThousandValues(benchmark::State& state, long values) {
  state.counters["per_1000_values"] = benchmark::Counter(
      static_cast<double>(values) / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_RequestOfManyTypedValues(benchmark::State& state) {
  SignedOnRoot root;
  if (!root.ok()) {
    state.SkipWithError("no seeded root");
    return;
  }
  const long n = state.range(0);
  std::string items;
  for (long v = 1; v <= n; ++v) items += "ITEM:" + std::to_string(v) + "=I" + std::to_string(v % 1000) + ",";
  long k = 0;
  for (auto _ : state) {
    const std::string reply = host::processOfsRequest(
        "BCON", "HOST.TEST/I/PROCESS//0,//,V" + std::to_string(++k) + ",NAME=MANY," + items, host::OfsOrigin::Inside);
    if (reply.find("/1,") == std::string::npos) {
      state.SkipWithError(("the input was refused: " + reply.substr(0, 200)).c_str());
      return;
    }
  }
  perThousandValues(state, n);
}
BENCHMARK(BM_RequestOfManyTypedValues)->Arg(1)->Arg(99999)->Unit(benchmark::kMillisecond);

void BM_RequestOfManySubValuesValidated(benchmark::State& state) {
  SignedOnRoot root;
  if (!root.ok()) {
    state.SkipWithError("no seeded root");
    return;
  }
  const long n = state.range(0);
  const std::string request = "BUILD.CONTROL/I/VALIDATE,//,HG,LL.DESC:1:" + std::to_string(n) + "=x,";
  for (auto _ : state) benchmark::DoNotOptimize(host::processOfsRequest("BCON", request, host::OfsOrigin::Inside));
  perThousandValues(state, n);
}
BENCHMARK(BM_RequestOfManySubValuesValidated)->Arg(1)->Arg(99999)->Unit(benchmark::kMillisecond);

// The request sent once before the clock runs, then again each iteration to
// the record it made.
void sentAgain(benchmark::State& state, const std::string& request) {
  SignedOnRoot root;
  if (!root.ok()) {
    state.SkipWithError("no seeded root");
    return;
  }
  std::string reply = host::processOfsRequest("BCON", request, host::OfsOrigin::Inside);
  for (auto _ : state) reply = host::processOfsRequest("BCON", request, host::OfsOrigin::Inside);
  if (reply.find("/1,") == std::string::npos) {
    state.SkipWithError(("the input was refused: " + reply.substr(0, 200)).c_str());
    return;
  }
  perThousandValues(state, state.range(0));
}

void BM_RequestOfTwoAlternatingFieldsSentAgain(benchmark::State& state) {
  std::string request = "HOST.TEST/I/PROCESS//0,//,ALT,NAME=ALTERNATING,";
  for (long v = 1; v <= state.range(0); ++v) {
    const std::string at = std::to_string(v), text = std::to_string(v % 1000);
    request += "ITEM:" + at + "=I" + text + ",LINE.KEY:" + at + "=K" + text + ",";
  }
  sentAgain(state, request);
}
BENCHMARK(BM_RequestOfTwoAlternatingFieldsSentAgain)->Arg(1)->Arg(99999)->Unit(benchmark::kMillisecond);

void BM_RequestOfManyJobsSentAgain(benchmark::State& state) {
  std::string request = "BATCH/I/PROCESS,//,JOBS,";
  for (long v = 1; v <= state.range(0); ++v) {
    const std::string at = std::to_string(v), text = std::to_string(v % 1000);
    request += "JOB.NAME:" + at + "=J" + text + ",DATA:" + at + ":1=D" + text + ",";
  }
  sentAgain(state, request);
}
BENCHMARK(BM_RequestOfManyJobsSentAgain)->Arg(1)->Arg(99999)->Unit(benchmark::kMillisecond);

}  // namespace
