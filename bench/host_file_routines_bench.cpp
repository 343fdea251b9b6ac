// The host's record cache against a plain read, called by name as the
// toolkit calls them.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/files.h"

using benchsupport::must;

namespace {

// A bare account: VOC, FILE.CONTROL and one parameter file of 1000 records.
class BenchAccount : benchsupport::TempAccountDir {
 public:
  BenchAccount() {
    must(mv::createHashedFile("VOC", false));
    must(mv::createHashedFile("F.FILE.CONTROL", false));
    must(mv::createHashedFile("F.PARAM", false));
    mv::File f;
    must(mv::openFile("F.PARAM", f));
    for (int i = 0; i < 1000; ++i)
      must(f.write(mv::Var(std::to_string(i)), mv::Var("FIELD ONE\xFE" "FIELD TWO\xFE" + std::to_string(i))));
  }
  ~BenchAccount() { host::clearReadCache(); }
};

void BM_HostCacheRead(benchmark::State& state) {
  BenchAccount account;
  mv::Var name("F.PARAM"), rec, err;
  int i = 0;
  for (auto _ : state) {
    mv::Var id(std::to_string(i++ % 1000));
    mv::call("CACHE.READ", {&name, &id, &rec, &err});
    benchmark::DoNotOptimize(rec);
  }
}
BENCHMARK(BM_HostCacheRead);

void BM_HostFRead(benchmark::State& state) {
  BenchAccount account;
  mv::Var name("F.PARAM"), rec, handle, err;
  int i = 0;
  for (auto _ : state) {
    mv::Var id(std::to_string(i++ % 1000));
    mv::call("F.READ", {&name, &id, &rec, &handle, &err});
    benchmark::DoNotOptimize(rec);
  }
}
BENCHMARK(BM_HostFRead);

}  // namespace
