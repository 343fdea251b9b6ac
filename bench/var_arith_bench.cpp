// Arithmetic and comparison of values as routines run them: amounts of a few
// digits on the fast path, and the rare number too long for it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "mv/var.h"

namespace {

using mv::Var;

// Builds n amounts of at most five integer digits, with the fraction unpadded: i = 1 gives "37.1"
// and i = 105 gives "3885.5".
std::vector<Var> amounts(int n) {
  std::vector<Var> v;
  for (int i = 0; i < n; ++i) v.emplace_back(std::to_string(i * 37 % 100000) + "." + std::to_string(i % 100));
  return v;
}

void BM_SumAmounts(benchmark::State& state) {
  const std::vector<Var> v = amounts(1000);
  for (auto _ : state) {
    // The total starts again from "0" on each pass, so every pass sums the same 1000 values and no
    // pass works on a longer number.
    Var total("0");
    for (const Var& a : v) total += a;
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SumAmounts);

void BM_MultiplyAndDivide(benchmark::State& state) {
  const std::vector<Var> v = amounts(1000);
  const Var rate("1.0375");
  for (auto _ : state) {
    // The divisor Var("12") is built inside the loop, so its construction counts in the time of
    // each item.
    for (const Var& a : v) benchmark::DoNotOptimize(a * rate / Var("12"));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MultiplyAndDivide);

void BM_CompareNumbers(benchmark::State& state) {
  const std::vector<Var> v = amounts(1000);
  for (auto _ : state) {
    long less = 0;
    // Compares each pair of neighbours, 999 comparisons for 1000 values, which is the count
    // reported below.
    for (std::size_t i = 1; i < v.size(); ++i) less += v[i - 1] < v[i];
    benchmark::DoNotOptimize(less);
  }
  state.SetItemsProcessed(state.iterations() * 999);
}
BENCHMARK(BM_CompareNumbers);

void BM_LongNumbers(benchmark::State& state) {
  // Operands of forty integer digits, too long for the fast path; each pass counts as four items,
  // one per operation.
  const Var a("1234567890123456789012345678901234567890.123456");
  const Var b("9876543210987654321098765432109876543210.654321");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a + b);
    benchmark::DoNotOptimize(a * b);
    benchmark::DoNotOptimize(b / a);
    benchmark::DoNotOptimize(a < b);
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_LongNumbers);

}  // namespace
