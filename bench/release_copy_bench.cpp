// The runtime's COPY verb on a package's folders, without compilation: a
// program folder copied item by item into a program file ("COPY FROM path
// TO bp id OVERWRITING", one command per item) and a data-library pack
// copied whole ("COPY FROM pack TO area ALL", as the save integrates its
// packs), against `cp -r` of the same two folders in the same run. (A
// release now copies both through folder descriptors instead, never
// following a link; this measures the verb the save still uses.) The counter "x_cp" is the copy's time over cp's; the
// goal is within 3. The copy makes its items durable (one flush for the
// program items, one for the pack) and cp does not, so "x_cp_sync" also
// compares with cp followed by a sync of the target's file system.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "shared/command_text.h"

namespace {

namespace fs = std::filesystem;
using benchsupport::SignedOnRoot;

// `count` items of about `bytes` bytes, lines of source text.
void fillFolder(const fs::path& dir, const std::string& prefix, long count, long bytes) {
  fs::create_directories(dir);
  std::string body;
  while (static_cast<long>(body.size()) < bytes) body += "      CALL SOME.ROUTINE(ARG1, ARG2) ;* a line of a source\n";
  for (long n = 0; n < count; ++n) std::ofstream(dir / (prefix + std::to_string(n))) << body;
}

void BM_ReleaseCopyBesideCp(benchmark::State& state) {
  const long programs = 500, packRecords = 2000;
  SignedOnRoot root("nuvcopybench");
  if (!root.ok()) {
    state.SkipWithError("no seeded root");
    return;
  }
  const fs::path acct = fs::path(root.root()) / "acct";
  const fs::path package = fs::path(root.root()) / "F.BCON.DATA" / "RELEASE" / "PKG1";
  fillFolder(package / "DEV.BP", "PROG.", programs, 4000);
  fillFolder(package / "PKG1.1", "VERSION>REC.", packRecords, 600);
  const std::string programFolder = "../F.BCON.DATA/RELEASE/PKG1/DEV.BP";
  const std::string pack = "../F.BCON.DATA/RELEASE/PKG1/PKG1.1";
  const std::string restored = "../F.DL.DATA/DL.RESTORE/PKG1.1";
  std::vector<std::string> ids;
  for (long n = 0; n < programs; ++n) ids.push_back("PROG." + std::to_string(n));

  double cpSeconds = 0, cpSyncSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(acct / "REL.BP");
    fs::remove_all(acct / restored);
    fs::create_directories(acct / restored);
    if (!mv::createDirectoryFile((acct / "REL.BP").string()).ok()) {
      state.SkipWithError("no release program file");
      return;
    }
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    mv::Var output;
    {
      mv::CopyBatch copies;  // as the program copy names a row's items
      for (const std::string& id : ids)
        mv::execute("COPY FROM " + nuv::quotedItem(programFolder) + " TO \"REL.BP\" " + nuv::quotedItem(id) +
                        " OVERWRITING",
                    output);
      copies.finish();
    }
    mv::execute("COPY FROM " + nuv::quotedItem(pack) + " TO " + nuv::quotedItem(restored) + " ALL", output);
    copySeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    state.PauseTiming();
    const fs::path cpTarget = fs::path(root.root()) / "cp-target";
    fs::remove_all(cpTarget);
    fs::create_directories(cpTarget);
    const std::string command = "cp -r '" + (package / "DEV.BP").string() + "' '" + (package / "PKG1.1").string() +
                                "' '" + cpTarget.string() + "'";
    const auto cpStart = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    cpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - cpStart).count();
    fs::remove_all(cpTarget);
    fs::create_directories(cpTarget);
    const auto cpSyncStart = std::chrono::steady_clock::now();
    if (std::system((command + " && sync -f '" + cpTarget.string() + "'").c_str()) != 0)
      state.SkipWithError("cp failed");
    cpSyncSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - cpSyncStart).count();
    if (!fs::exists(acct / "REL.BP" / ids.back()) ||
        !fs::exists(acct / restored / ("VERSION>REC." + std::to_string(packRecords - 1))))
      state.SkipWithError("the copy is incomplete");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * (programs + packRecords));
  state.counters["cp_s"] = cpSeconds;
  state.counters["x_cp"] = cpSeconds > 0 ? copySeconds / cpSeconds : 0;
  state.counters["x_cp_sync"] = cpSyncSeconds > 0 ? copySeconds / cpSyncSeconds : 0;
}
BENCHMARK(BM_ReleaseCopyBesideCp)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
