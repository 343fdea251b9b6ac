// OCONV "D" and FMT over a million values each, the volumes of a large
// mapping or report run.
#include <benchmark/benchmark.h>

#include <vector>

#include "mv/conv.h"
#include "mv/fmt.h"

namespace {

constexpr long kValues = 1000000;

// Values cycle through 0 to 39999 (i = 40000 gives 0 again), so both the date and zero-fill
// benchmarks convert the same spread of numbers.
std::vector<mv::Var> dayNumbers() {
  std::vector<mv::Var> v;
  v.reserve(kValues);
  for (long i = 0; i < kValues; ++i) v.emplace_back(i % 40000);
  return v;
}

void BM_OconvDate(benchmark::State& state) {
  const auto values = dayNumbers();
  const mv::Var code = "D";
  for (auto _ : state) {
    // Each iteration converts all kValues values, and SetItemsProcessed below counts values, so
    // the reported rate is per conversion, not per iteration.
    for (const auto& v : values) benchmark::DoNotOptimize(mv::oconv(v, code));
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_OconvDate)->Unit(benchmark::kMillisecond);

void BM_FmtZeroFill(benchmark::State& state) {
  const auto values = dayNumbers();
  const mv::Var mask = "8'0'R";
  for (auto _ : state) {
    for (const auto& v : values) benchmark::DoNotOptimize(mv::fmt(v, mask));
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_FmtZeroFill)->Unit(benchmark::kMillisecond);

void BM_FmtRoundTwoDecimals(benchmark::State& state) {
  std::vector<mv::Var> values;
  values.reserve(kValues);
  // Every value ends in ".125", a third decimal place, so a mask keeping two decimals must round
  // each one instead of just padding it.
  for (long i = 0; i < kValues; ++i) values.emplace_back(std::to_string(i) + ".125");
  const mv::Var mask = "12R2";
  for (auto _ : state) {
    for (const auto& v : values) benchmark::DoNotOptimize(mv::fmt(v, mask));
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_FmtRoundTwoDecimals)->Unit(benchmark::kMillisecond);

}  // namespace
