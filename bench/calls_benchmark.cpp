// Costs paid on every routine call: re-attaching commons in the prologue and
// the call itself, through a call-site cell or by a name held in a variable.
#include <benchmark/benchmark.h>

#include "mv/calls.h"
#include "mv/commons.h"

MV_ROUTINE("BENCH.NOOP", VRK_BENCH_2ENOOP, 1) { benchmark::DoNotOptimize(args[0]); }

static void BM_ReattachCommon(benchmark::State& state) {
  mv::attachCommon("THE_ORVANE_COMMON", 154);
  for (auto _ : state) benchmark::DoNotOptimize(&mv::attachCommon("THE_ORVANE_COMMON", 154).slot(3));
}
BENCHMARK(BM_ReattachCommon);

static void BM_CallThroughCell(benchmark::State& state) {
  static mv::CallCell cell;
  mv::Var a;
  for (auto _ : state) mv::call(cell, "BENCH.NOOP", {&a});
}
BENCHMARK(BM_CallThroughCell);

static void BM_CallByVariableName(benchmark::State& state) {
  const mv::Var name("BENCH.NOOP");
  mv::Var a;
  for (auto _ : state) mv::call(name.str(), {&a});
}
BENCHMARK(BM_CallByVariableName);
