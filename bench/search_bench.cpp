// The developer search tool's report builder beside `grep -rnF` over the
// same data, in the same run: records of 200 lines, one record in a hundred
// holding the string on one line. The builder selects the ids (ids beginning
// "$" left out, as the tool selects them), reads each record of a hashed
// file and builds the report; grep walks the same records laid out as one
// file each, its output written to a file (grep stops at the first match
// when its output is /dev/null). Both run on a warm page cache.
//
// Counters: records per second, and peak resident memory in MiB (the
// builder's peak is measured from a reset of the process's high-water mark;
// grep's is the child's own).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "child_process.h"
#include "local/search_report.h"
#include "mv/files.h"
#include "mv/query.h"
#include "search_data.h"

namespace {

using benchsupport::Child;

// One data set per size, made once: a hashed file in an account and a folder
// of plain files.
struct DataSet {
  std::unique_ptr<benchsupport::TempAccountDir> account;
  std::string folder;
  bool ok = false;
};

std::vector<std::string> dataFolders;
void removeDataFolders() {
  for (const std::string& dir : dataFolders) benchsupport::removeDir(dir);
}

// Kept to the end of the process; only the folders are removed at exit.
DataSet& dataSet(long records) {
  static auto& sets = *new std::map<long, DataSet>;
  DataSet& d = sets[records];
  if (d.account) {
    mv::setAccountDir(d.account->path());
    return d;
  }
  d.account = std::make_unique<benchsupport::TempAccountDir>("nuvsearchbench");
  if (dataFolders.empty()) std::atexit(removeDataFolders);
  dataFolders.push_back(d.account->path());
  d.folder = d.account->path() + "/PLAIN.BP";
  d.ok = benchsupport::makeSearchData(d.folder, records);
  return d;
}

// Peak resident memory of this process since the last reset, in MiB.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMemoryMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  return 0;
}

void BM_SearchReportBuilder(benchmark::State& state) {
  const long records = state.range(0);
  DataSet& d = dataSet(records);
  if (!d.ok) {
    state.SkipWithError("no data set");
    return;
  }
  mv::File f;
  if (!mv::openFile("SEARCH.BP", f).ok()) {
    state.SkipWithError("no file");
    return;
  }
  long found = 0;
  resetPeakMemory();
  for (auto _ : state) {
    mv::QueryResult selected = mv::runQuery("SELECT SEARCH.BP WITH @ID UNLIKE $...");
    std::string ids;
    for (const std::string& id : selected.ids) {
      if (!ids.empty()) ids += mv::kFieldMark;
      ids += id;
    }
    nuv::search::Report report(mv::Var("SEARCH.BP"), mv::Var(benchsupport::kSearchNeedle), mv::Var(15380L));
    nuv::search::scan(f, mv::Var(std::move(ids)), static_cast<long>(selected.ids.size()), report, nullptr);
    found = report.recordsFound();
    benchmark::DoNotOptimize(std::move(report).finish());
  }
  if (found != records / 100) state.SkipWithError("wrong number of records found");
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["peak_MiB"] = peakMemoryMiB();
}

void BM_GrepRnF(benchmark::State& state) {
  const long records = state.range(0);
  DataSet& d = dataSet(records);
  if (!d.ok) {
    state.SkipWithError("no data set");
    return;
  }
  const std::string out = d.account->path() + "/grep.out";
  double peak = 0;
  for (auto _ : state) {
    const benchsupport::ChildRun grep = benchsupport::runChild(
        {.argv = {"grep", "-rnF", benchsupport::kSearchNeedle, d.folder}, .out = out, .err = Child::Err::Inherit});
    if (!grep.started) {
      state.SkipWithError("grep did not start");
      return;
    }
    if (!grep.ok()) {
      state.SkipWithError("grep failed");
      return;
    }
    peak = std::max(peak, grep.peakKb / 1024.0);
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["peak_MiB"] = peak;
}

}  // namespace

BENCHMARK(BM_SearchReportBuilder)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepRnF)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
