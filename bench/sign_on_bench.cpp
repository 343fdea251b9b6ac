// A refused sign-on, for a name that does not exist and for a known name
// with a wrong password, with the users' hashes at the cost real accounts
// use: the two times should be alike, so that the time of a refusal does not
// tell whether the name exists.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "host/users.h"

namespace {

using benchsupport::SignedOnRoot;

void refusals(benchmark::State& state, const char* name) {
  SignedOnRoot root("nuvsignon");
  bool ok = root.ok();
  for (const char* user : {"INPUTTER", "AUTHORISER", "NORIGHTS"})
    ok = ok && host::setPassword(user, root.password(), host::HashCost::Interactive).ok();
  if (!ok) {
    state.SkipWithError("no seeded root");
    return;
  }
  const std::uint64_t before = host::fullPasswordChecks();
  for (auto _ : state) {
    if (host::checkPassword(name, "not-the-password").ok()) {
      state.SkipWithError("a wrong password was accepted");
      return;
    }
  }
  state.counters["hash_runs_per_refusal"] =
      static_cast<double>(host::fullPasswordChecks() - before) / static_cast<double>(state.iterations());
}

void BM_SignOnRefusedUnknownUser(benchmark::State& state) { refusals(state, "NOBODY"); }
BENCHMARK(BM_SignOnRefusedUnknownUser)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_SignOnRefusedWrongPassword(benchmark::State& state) { refusals(state, "AUTHORISER"); }
BENCHMARK(BM_SignOnRefusedWrongPassword)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
