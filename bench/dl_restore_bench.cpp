// A data-library restore of 1,000 HOST.TEST records into "$NAU" against the
// same restore's record writes alone, as a same-run pair: each pair runs the
// whole restore (the pack read and judged, the unit's restore note written,
// each record held and written) and then writes the very images it wrote
// straight into the file, the side that goes first alternating. The counters
// give the restore/writes time ratio (min and median over the pairs) and the
// syncs each side makes through the I/O seam (the records' own database
// syncs are SQLite's, on both sides alike, and not counted).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "host/data_library.h"
#include "host/fileio.h"
#include "mv/files.h"
#include "mv/io.h"
#include "pair_ratio.h"

namespace {

using benchsupport::SignedOnRoot;

constexpr long kRecords = 1000;
constexpr char kUnit[] = "BENCH.1";

// The seam's calls, the syncs counted.
class CountSyncs : public mv::io::Calls {
 public:
  int fsync(int fd) override {
    ++syncs;
    return Calls::fsync(fd);
  }
  long syncs = 0;
};

double secondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_DlRestoreAgainstItsRecordWrites(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  SignedOnRoot root("nuvdlrestorebench");
  // The unit in the restore area, F.DL.FROM.DATA leading there.
  const std::filesystem::path area = std::filesystem::path(mv::accountDir()) / ".." / "F.DL.DATA" / "DL.RESTORE";
  const std::filesystem::path pack = area / kUnit;
  std::error_code ec;
  std::filesystem::create_directories(pack, ec);
  mv::Var definition("");
  definition.replace(host::kDlDefineMode, mv::Var("R"));
  definition.replace(host::kDlDefineFileNames, mv::Var("HOST.TEST"));
  for (long n = 0; n < kRecords; ++n) {
    const std::string id = "R" + std::to_string(n);
    definition.replace(host::kDlDefineRecordNames, 1, n + 1, mv::Var(id));
    std::ofstream(pack / host::packItemName("HOST.TEST", id)) << "RESTORED " << n << "\nB\n";
  }
  mv::File voc, nau;
  if (!root.ok() || ec || !mv::openFile("VOC", voc).ok() ||
      !voc.write(mv::Var("F.DL.FROM.DATA"), mv::cat(mv::Var("F"), mv::FM, mv::Var("../F.DL.DATA/DL.RESTORE"))).ok() ||
      !host::openHostFile("F.HOST.TEST$NAU", nau).ok()) {
    state.SkipWithError("no seeded root");
    return;
  }
  const host::RestoreForPackage releasing("NUVDEV1-BENCH", mv::Var(kUnit));
  // The images the restore writes, read back once after a first restore.
  if (!host::restoreDataLibraryPack(kUnit, definition).ok()) {
    state.SkipWithError("the restore failed");
    return;
  }
  std::vector<std::pair<std::string, mv::Var>> images;
  for (long n = 0; n < kRecords; ++n) {
    const std::string id = "R" + std::to_string(n);
    mv::Var rec;
    (void)nau.read(mv::Var(id), rec);
    images.emplace_back(id, rec);
  }
  // Each restore writes every record anew: the one before is cleared.
  const auto clear = [&] {
    for (const auto& [id, rec] : images) (void)nau.remove(mv::Var(id));
  };

  std::vector<double> ratios;
  long restoreSyncs = 0, writeSyncs = 0;
  for (auto _ : state) {
    ratios.clear();
    for (int p = 0; p < pairs; ++p) {
      double restore = 0, writes = 0;
      auto restoreSide = [&] {
        clear();
        CountSyncs counting;
        const mv::io::ScopedCalls scoped(counting);
        restore = secondsOf([&] { (void)host::restoreDataLibraryPack(kUnit, definition); });
        restoreSyncs = counting.syncs;
      };
      auto writeSide = [&] {
        clear();
        CountSyncs counting;
        const mv::io::ScopedCalls scoped(counting);
        writes = secondsOf([&] {
          for (const auto& [id, rec] : images) (void)nau.write(mv::Var(id), rec);
        });
        writeSyncs = counting.syncs;
      };
      if (p % 2 == 0) {
        restoreSide();
        writeSide();
      } else {
        writeSide();
        restoreSide();
      }
      ratios.push_back(restore / writes);
    }
  }
  benchsupport::reportPairs(state, ratios);
  state.counters["restore_syncs"] = static_cast<double>(restoreSyncs);
  state.counters["writes_syncs"] = static_cast<double>(writeSyncs);
}
BENCHMARK(BM_DlRestoreAgainstItsRecordWrites)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
