// The stand-alone programs as they run from the command line, each a child
// process signed on to a seeded root.
//
// LEGACY.XREF over 10,000 and 100,000 customers with two accounts each, four
// in five records carrying a legacy key: the time per record (customers and
// accounts) should stay flat between the two sizes.
//
// SOURCE.SWEEP over 5,000 records of 1,000 lines, one record in 100 holding
// the string, beside `sed -i` over the same records laid out as plain files,
// in the same run. Each iteration swaps the string back and forth, so every
// iteration has the same work to do.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "child_process.h"
#include "host/fileio.h"
#include "mv/files.h"

namespace {

using benchsupport::SignedOnRoot;
using benchsupport::bulkLoad;

// Runs argv with stdin from `in` ("" for /dev/null) and stdout and stderr
// to `out`; true when it exited 0.
bool run(const std::vector<std::string>& argv, const std::string& in, const std::string& out) {
  return benchsupport::runChild({.argv = argv, .in = in, .out = out, .err = benchsupport::Child::Err::ToOut}).ok();
}

std::string passwordFile(const SignedOnRoot& root) {
  const std::string path = root.root() + "/../password";
  std::ofstream(path) << root.password() << "\n";
  ::chmod(path.c_str(), 0600);
  return path;
}

// A record whose field `keyField` holds `key` (none when empty).
std::string recordWith(const std::string& head, long keyField, const std::string& key) {
  std::string rec = head;
  for (long f = 2; f <= keyField; ++f) rec += mv::kFieldMark;
  return rec + key;
}

void BM_LegacyXref(benchmark::State& state) {
  const long customers = state.range(0);
  SignedOnRoot root("nuvxrefbench");
  const bool loaded =
      root.ok() &&
      bulkLoad("F.CUSTOMER", customers,
               [](long n, std::string& id, std::string& rec) {
                 id = "C" + std::to_string(n);
                 rec = recordWith("CUSTOMER " + std::to_string(n), 178, n % 5 ? "M" + std::to_string(n) : "");
               }) &&
      bulkLoad("F.ACCOUNT", 2 * customers, [](long n, std::string& id, std::string& rec) {
        id = "A" + std::to_string(n);
        rec = recordWith("C" + std::to_string(n / 2), 20, n % 5 ? "MA" + std::to_string(n) : "");
      });
  if (!loaded) {
    state.SkipWithError("no seeded root");
    return;
  }
  const std::string password = passwordFile(root);
  const std::string out = root.root() + "/../xref.out";
  for (auto _ : state) {
    if (!run({NUV_BIN_DIR "/LEGACY.XREF", "--account", root.root(), "--password-file", password}, "", out)) {
      state.SkipWithError("LEGACY.XREF failed");
      return;
    }
  }
  const long records = 3 * customers;
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["us_per_record"] =
      benchmark::Counter(static_cast<double>(records) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

constexpr long kSweepRecords = 5000;
constexpr int kSweepLines = 1000;
const char* kStrings[] = {"OLDCALLA", "OLDCALLB"};

// The source records: one in 100 holds the first string on line 500.
void writeSources(const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (long n = 0; n < kSweepRecords; ++n) {
    std::ofstream f(folder + "/PRG" + std::to_string(n));
    for (int line = 1; line <= kSweepLines; ++line) {
      if (n % 100 == 0 && line == 500)
        f << "      CALL " << kStrings[0] << "(X)\n";
      else
        f << "      Y" << line << " = Y" << line << " + " << n << " ; * STEP\n";
    }
  }
}

// Made once and kept for both benchmarks; only its folder is removed at
// exit (the process state it touched is torn down before that).
struct SweepData {
  SignedOnRoot* root = nullptr;
  std::string password, plain;
  bool ok = false;
};

std::string sweepFolder;
void removeSweepFolder() { benchsupport::removeDir(sweepFolder); }

SweepData& sweepData() {
  static SweepData d;
  if (d.root) {
    mv::setAccountDir(d.root->root() + "/acct");
    return d;
  }
  d.root = new SignedOnRoot("nuvsweepbench");
  sweepFolder = std::filesystem::path(d.root->root()).parent_path().string();
  std::atexit(removeSweepFolder);
  if (!d.root->ok()) return d;
  d.password = passwordFile(*d.root);
  d.plain = d.root->root() + "/../PLAIN";
  writeSources(d.root->root() + "/acct/SWEEP.BP");
  writeSources(d.plain);
  std::error_code ec;
  std::filesystem::create_symlink(NUV_BIN_DIR "/../lib/libSOURCE.SWEEP.so", d.root->root() + "/lib/libSOURCE.SWEEP.so",
                                  ec);
  d.ok = !ec;
  return d;
}

void BM_SourceSweep(benchmark::State& state) {
  SweepData& d = sweepData();
  if (!d.ok) {
    state.SkipWithError("no data");
    return;
  }
  const std::string answers = d.root->root() + "/../answers";
  const std::string out = d.root->root() + "/../sweep.out";
  static int turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(answers) << "SWEEP.BP\n" << kStrings[turn % 2] << "\n" << kStrings[(turn + 1) % 2] << "\n";
    ++turn;
    state.ResumeTiming();
    if (!run({NUV_BIN_DIR "/kesh", "--account", d.root->root(), "--password-file", d.password, "SOURCE.SWEEP"},
             answers, out)) {
      state.SkipWithError("SOURCE.SWEEP failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kSweepRecords);
}

void BM_SedInPlace(benchmark::State& state) {
  SweepData& d = sweepData();
  if (!d.ok) {
    state.SkipWithError("no data");
    return;
  }
  std::vector<std::string> files;
  for (long n = 0; n < kSweepRecords; ++n) files.push_back(d.plain + "/PRG" + std::to_string(n));
  const std::string out = d.root->root() + "/../sed.out";
  static int turn = 0;
  for (auto _ : state) {
    std::vector<std::string> argv{"sed", "-i",
                                  std::string("s/") + kStrings[turn % 2] + "/" + kStrings[(turn + 1) % 2] + "/g"};
    ++turn;
    argv.insert(argv.end(), files.begin(), files.end());
    if (!run(argv, "", out)) {
      state.SkipWithError("sed failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kSweepRecords);
}

}  // namespace

BENCHMARK(BM_LegacyXref)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SourceSweep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SedInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();
