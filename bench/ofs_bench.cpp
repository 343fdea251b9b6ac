// OFS requests through the manager, in the process, as the engines send
// them: an input and its authorisation of the example application HOST.TEST
// per iteration (two requests), through the seeded in-process source "BCON"
// with the signed-on operator; and the request reader alone.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "host/fileio.h"
#include "host/ofs.h"
#include "host/users.h"
#include "mv/files.h"

namespace {

using benchsupport::SignedOnRoot;

bool accepted(const std::string& reply, const std::string& id) {
  return reply.rfind(id + "/", 0) == 0 && reply.find("/1,") != std::string::npos;
}

// 5000 iterations of two requests: 10^4 requests; items/s is requests per second.
void BM_OfsInputAndAuthorise(benchmark::State& state) {
  SignedOnRoot root("nuvofsbench");
  if (!root.ok()) {
    state.SkipWithError("no seeded root");
    return;
  }
  long n = 0;
  for (auto _ : state) {
    const std::string id = "B" + std::to_string(++n);
    const std::string input = host::processOfsRequest(
        "BCON", "HOST.TEST/I/PROCESS,,"  + id + ",NAME=NAME " + id + ",CATEGORY=B,COMPANY=GB0010001,",
        host::OfsOrigin::Inside);
    const std::string authorise =
        host::processOfsRequest("BCON", "HOST.TEST/A/PROCESS,," + id + ",", host::OfsOrigin::Inside);
    if (!accepted(input, id) || !accepted(authorise, id)) {
      state.SkipWithError(("refused: " + input + " | " + authorise).c_str());
      return;
    }
  }
  mv::File live;
  mv::Var rec;
  if (!host::openHostFile("F.HOST.TEST", live).ok() || !live.read(mv::Var("B" + std::to_string(n)), rec).ok())
    state.SkipWithError("the last record was not authorised");
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_OfsInputAndAuthorise)->Iterations(5000)->Unit(benchmark::kMicrosecond);

// Authorisations from outside that name the authoriser with a password at
// the cost real accounts use, as a `nuv ofs -` stream sends them: the slow
// hash is paid once for the stream, not once per request. Each iteration
// inputs a record (unnamed) and authorises it (named); items/s is requests.
void BM_OfsNamedAuthorisationFromOutside(benchmark::State& state) {
  SignedOnRoot root("nuvofsnamed");
  const std::string password = "bench-authoriser-password";
  if (!root.ok() || !host::setPassword("AUTHORISER", password, host::HashCost::Interactive).ok()) {
    state.SkipWithError("no seeded root");
    return;
  }
  long n = 0;
  for (auto _ : state) {
    const std::string id = "N" + std::to_string(++n);
    const std::string input = host::processOfsRequest(
        host::kOutsideSource, "HOST.TEST/I/PROCESS,//," + id + ",NAME=x,CATEGORY=B,",
        host::OfsOrigin::Outside);
    const std::string authorise = host::processOfsRequest(
        host::kOutsideSource, "HOST.TEST/A/PROCESS,AUTHORISER/" + password + "/," + id + ",",
        host::OfsOrigin::Outside);
    if (!accepted(input, id) || !accepted(authorise, id)) {
      state.SkipWithError(("refused: " + input + " | " + authorise).c_str());
      return;
    }
  }
  state.SetItemsProcessed(2 * state.iterations());
  state.counters["full_checks"] = static_cast<double>(host::fullPasswordChecks());
}
BENCHMARK(BM_OfsNamedAuthorisationFromOutside)->Iterations(500)->Unit(benchmark::kMicrosecond);

// The reader alone, on a request of the size the engines send.
void BM_OfsParseRequest(benchmark::State& state) {
  std::string request = "VERSION,NUV/I/PROCESS,//,BATCH?NUV,";
  for (int i = 1; i <= 20; ++i)
    request += "FIELD" + std::to_string(i) + ":1:1=\"value, number " + std::to_string(i) + "\",";
  for (auto _ : state) {
    host::OfsRequest r;
    benchmark::DoNotOptimize(host::parseOfsRequest(request, r));
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OfsParseRequest);

}  // namespace
