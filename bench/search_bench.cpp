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
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "local/search_report.h"
#include "mv/files.h"
#include "mv/query.h"

extern char** environ;

namespace {

constexpr int kLines = 200;
constexpr char kNeedle[] = "NEEDLE.XYZ";

std::string recordText(long n, char sep) {
  std::string rec;
  rec.reserve(kLines * 36);
  for (int line = 1; line <= kLines; ++line) {
    if (line > 1) rec += sep;
    if (n % 100 == 0 && line == 100) {
      rec += "      CALL " + std::string(kNeedle) + "(REC)";
      continue;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "      CALL STEP.%03d(REC.%06ld, AMT)", line, n);
    rec += buf;
  }
  return rec;
}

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
  std::filesystem::create_directory(d.folder);
  if (!mv::createHashedFile("SEARCH.BP").ok()) return d;
  mv::File f;
  if (!mv::openFile("SEARCH.BP", f).ok()) return d;
  sqlite3* db = nullptr;
  if (sqlite3_open(f.path().c_str(), &db) != SQLITE_OK) return d;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO records(id, record) VALUES(?1, ?2)", -1, &st, nullptr);
  for (long n = 1; n <= records; ++n) {
    const std::string id = "PRG" + std::to_string(n);
    const std::string rec = recordText(n, mv::kFieldMark);
    sqlite3_bind_blob(st, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 2, rec.data(), static_cast<int>(rec.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
    std::ofstream(d.folder + "/" + id) << recordText(n, '\n') << '\n';
  }
  sqlite3_finalize(st);
  d.ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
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
    nuv::search::Report report(mv::Var("SEARCH.BP"), mv::Var(kNeedle), mv::Var(15380L));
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string grep = "grep", rnf = "-rnF", needle = kNeedle, folder = d.folder;
    char* argv[] = {grep.data(), rnf.data(), needle.data(), folder.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "grep", &actions, nullptr, argv, environ) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      state.SkipWithError("grep did not start");
      return;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("grep failed");
      return;
    }
    peak = std::max(peak, usage.ru_maxrss / 1024.0);
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["peak_MiB"] = peak;
}

}  // namespace

BENCHMARK(BM_SearchReportBuilder)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepRnF)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
