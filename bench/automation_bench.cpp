// Host automation at scale: the auto-function manager in batch mode over many
// selected records (time per record should stay flat as the selection
// grows); the queue service draining requests beside many stored replies
// (time per request should not grow with the replies); and online mode's
// requests per second through the host's OFS manager, beside `nuv ofs -`
// sending the same requests from outside in the same run.
//
// Fixtures are bulk-loaded straight into the hashed files in one transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "automation/queue_service.h"
#include "bench_support.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "shared/nuvantis_common.h"

namespace {

using benchsupport::SignedOnRoot;
using benchsupport::bulkLoad;

mv::Var definition(const std::string& function) {
  mv::Var d("");
  d.replace(2, 1, mv::Var("HOST.TEST"));
  d.replace(7, 1, mv::Var("PROCESS"));
  d.replace(8, 1, mv::Var(function));
  d.replace(9, 1, mv::Var("NAME"));
  d.replace(14, 1, mv::Var("Renamed"));
  d.replace(20, mv::Var("INPUTTER"));
  d.replace(22, mv::Var("OFS.AUTO.FUNCTION"));
  return d;
}

// (a) Batch mode: one definition line selecting every record of F.HOST.TEST,
// one request file per record. Items are records.
void BM_BatchModePerRecord(benchmark::State& state) {
  const long records = state.range(0);
  SignedOnRoot root("nuvautobench");
  if (!root.ok() || !bulkLoad("F.HOST.TEST", "R", records, "NAME")) {
    state.SkipWithError("no seeded root");
    return;
  }
  mv::File defs;
  if (!host::openHostFile("F.EB.OFS.AUTO.FUNCTION", defs).ok() ||
      !defs.write(mv::Var("BULK"), definition("I")).ok()) {
    state.SkipWithError("no definition");
    return;
  }
  host::Commons& H = host::commons();
  nuv::OAF_PROCESS_MODE() = mv::Var("");
  for (auto _ : state) {
    state.PauseTiming();
    // The batch stage writes only into a folder the settings set aside for OFS.
    const std::string folder = root.root() + "/acct/NUV.OFS.IN";
    benchsupport::removeDir(folder);
    (void)mv::createDirectoryFile(folder);
    H.OFS_SOURCE_REC = mv::Var("");
    H.OFS_SOURCE_REC.replace(18, mv::Var(folder));
    H.OFS_SOURCE_REC.replace(25, 1, mv::Var("BULK"));
    H.PHNO = mv::Var("");
    state.ResumeTiming();
    mv::call("OFS.AUTO.FUNCTION.MANAGER", {});
  }
  state.SetItemsProcessed(state.iterations() * records);
}
BENCHMARK(BM_BatchModePerRecord)->Arg(10000)->Arg(50000)->Arg(200000)->Iterations(1)->Unit(benchmark::kSecond);

// (b) One pass of the queue service over 10,000 pending requests (shows of an
// existing record), with 0 or 100,000 replies already in the file. Items are
// requests.
void BM_QueueDrainPerRequest(benchmark::State& state) {
  const long pending = 10000, replies = state.range(0);
  SignedOnRoot root("nuvqueuebench");
  mv::File live, phantoms;
  mv::Var request("NUV.QREALTIME.UPDATE");
  request.replace(2, mv::Var("HOST.TEST/S/PROCESS,//,SHOWN,"));
  request.replace(3, mv::Var("INPUTTER"));
  mv::Var phantom("");
  phantom.replace(5, mv::Var("0"));
  if (!root.ok() || !host::openHostFile("F.HOST.TEST", live).ok() ||
      !live.write(mv::Var("SHOWN"), mv::Var("NAME")).ok() ||
      !host::openHostFile("F.EB.PHANTOM", phantoms).ok() || !phantoms.write(mv::Var("Q"), phantom).ok() ||
      !bulkLoad(nuv::automation::kQueueFile, "RQ", replies, "OLD/REPLY/1,")) {
    state.SkipWithError("no seeded root");
    return;
  }
  host::Commons& H = host::commons();
  H.ID_NEW = mv::Var("Q");
  for (auto _ : state) {
    state.PauseTiming();
    bulkLoad(nuv::automation::kQueueFile, "Q", pending, request.str());
    nuv::automation::QueueService service(H);
    service.START();
    state.ResumeTiming();
    service.PROCESS_QUEUE();
  }
  state.SetItemsProcessed(state.iterations() * pending);
}
BENCHMARK(BM_QueueDrainPerRequest)->Arg(0)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

// (c) Online mode: the after-authorisation run of a definition over 1,000
// records, each request through OFS.ORVANE.MANAGER; the counter
// "outside_per_s" is `nuv ofs -` sending the same requests in the same root.
void BM_OnlineRequestsPerSecond(benchmark::State& state) {
  const long records = 1000;
  SignedOnRoot root("nuvonlinebench");
  if (!root.ok() || !bulkLoad("F.HOST.TEST", "O", records, "NAME")) {
    state.SkipWithError("no seeded root");
    return;
  }
  host::Commons& H = host::commons();
  double outsidePerSecond = 0;
  for (auto _ : state) {
    H.ID_NEW = mv::Var("ONLINE");
    H.R_NEW.parse(definition("I"));
    nuv::OAF_PROCESS_MODE() = mv::Var("ONLINE");
    mv::call("OFS.AUTO.FUNCTION.MANAGER", {});
    nuv::OAF_PROCESS_MODE() = mv::Var("");

    state.PauseTiming();
    const std::string file = root.root() + "/requests.txt";
    {
      std::ofstream out(file);
      for (long n = 0; n < records; ++n)
        out << "HOST.TEST/I/PROCESS,//GB0010001,O" << n << ",NAME:1:1=Outside,\n";
    }
    const std::string command = "NUV_PASSWORD=" + root.password() + " " + NUV_BIN_DIR + "/nuv ofs --account " +
                                root.root() + " - < " + file + " > /dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) state.SkipWithError("nuv ofs failed");
    outsidePerSecond = records / seconds;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["outside_per_s"] = outsidePerSecond;
}
BENCHMARK(BM_OnlineRequestsPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
