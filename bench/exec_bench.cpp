// COPY of 10^4 items between directory files, through EXECUTE as the
// toolkit runs it, beside a plain file-copy loop over the same items.
//
//   nuv_bench --benchmark_filter='Copy'
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/terminal.h"

using benchsupport::must;

namespace {

constexpr int kItems = 10000;

class CopyFixture : public benchsupport::TempAccountDir {
 public:
  CopyFixture() : TempAccountDir("nuvcopy") {
    must(mv::createDirectoryFile("VOC"));
    must(mv::createDirectoryFile("FROM.BP"));
    must(mv::createDirectoryFile("TO.BP"));
    for (int i = 0; i < kItems; ++i)
      std::ofstream(dir() + "/FROM.BP/ITEM" + std::to_string(i))
          << "* item " << i << "\n" << std::string(180, 'x') << "\n";
  }
  const std::string& dir() const { return path(); }
};

void BM_CopyAllOverwriting(benchmark::State& state) {
  CopyFixture fx;
  mv::Var out;
  for (auto _ : state) {
    if (mv::execute("COPY FROM FROM.BP TO TO.BP ALL OVERWRITING", out) != mv::kCommandOk)
      state.SkipWithError("COPY failed");
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CopyAllOverwriting)->Unit(benchmark::kMillisecond);

// Into an empty target: the no-overwrite path (link into place).
void BM_CopyAllIntoEmpty(benchmark::State& state) {
  CopyFixture fx;
  mv::Var out;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(fx.dir() + "/TO.BP");
    must(mv::createDirectoryFile("TO.BP"));
    state.ResumeTiming();
    if (mv::execute("COPY FROM FROM.BP TO TO.BP ALL", out) != mv::kCommandOk)
      state.SkipWithError("COPY failed");
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CopyAllIntoEmpty)->Unit(benchmark::kMillisecond);

// The floor: the same files copied with std::filesystem, overwriting.
void BM_CopyFloorFilesystem(benchmark::State& state) {
  CopyFixture fx;
  const std::string from = fx.dir() + "/FROM.BP/", to = fx.dir() + "/TO.BP/";
  for (auto _ : state) {
    for (int i = 0; i < kItems; ++i) {
      const std::string name = "ITEM" + std::to_string(i);
      std::filesystem::copy_file(from + name, to + name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(BM_CopyFloorFilesystem)->Unit(benchmark::kMillisecond);

}  // namespace
