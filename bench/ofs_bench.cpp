// OFS requests through the manager, in the process, as the engines send
// them: an input and its authorisation of the example application HOST.TEST
// per iteration (two requests), through the seeded in-process source "BCON"
// with the signed-on operator; and the request reader alone.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "host/fileio.h"
#include "host/ofs.h"
#include "host/seed.h"
#include "host/session.h"
#include "mv/commons.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "mv/terminal.h"

namespace {

class SignedOnRoot {
 public:
  SignedOnRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuvofsbench.XXXXXX").string();
    base_ = ::mkdtemp(pattern.data());
    std::random_device random;
    host::RootOptions options;
    options.seedDir = (std::filesystem::path(__FILE__).parent_path().parent_path() / "seed").string();
    for (int i = 0; i < 24; ++i) options.password += "0123456789abcdef"[random() & 15];
    options.cost = host::HashCost::Minimum;
    ok_ = host::createRoot(base_ + "/root", options).ok();
    mv::setAccountDir(base_ + "/root/acct");
    mv::resetAllCommons();
    mv::useHeadlessTerminal();
    host::setDefaultUser("INPUTTER");
    ok_ = ok_ && host::signOn(host::SignOnRequest{}).ok();
  }
  ~SignedOnRoot() {
    mv::releaseAllLocks();
    mv::setAccountDir("");
    host::clearReadCache();
    mv::resetAllCommons();
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  bool ok() const { return ok_; }

 private:
  std::string base_;
  bool ok_ = false;
};

bool accepted(const std::string& reply, const std::string& id) {
  return reply.rfind(id + "/", 0) == 0 && reply.find("/1,") != std::string::npos;
}

// 5000 iterations of two requests: 10^4 requests; items/s is requests per second.
void BM_OfsInputAndAuthorise(benchmark::State& state) {
  SignedOnRoot root;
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
