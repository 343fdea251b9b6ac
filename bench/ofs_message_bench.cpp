// The OFS token reader over long replies: every token is read once, so the
// cost grows with the reply's length, not with its square.
#include <benchmark/benchmark.h>

#include <string>

#include "shared/ofs_message.h"

namespace {

std::string tokens(int n) {
  std::string body;
  for (int v = 1; v <= n; ++v)
    nuv::ofs::appendToken(body, "AMOUNT", v, 1, std::to_string(v * 100));
  return body;
}

void BM_ReadTokens(benchmark::State& state) {
  const std::string body = tokens(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    long sum = 0;
    nuv::ofs::forEachToken(body, [&](const nuv::ofs::Token& t) { sum += t.v; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadTokens)->Arg(100)->Arg(1000)->Arg(10000);

void BM_WriteTokens(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tokens(static_cast<int>(state.range(0))));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteTokens)->Arg(100)->Arg(1000)->Arg(10000);

}  // namespace
