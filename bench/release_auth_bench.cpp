// AUTH.DL.RESTORE in records per second: one release call authorising the
// 1,000 records a data-library definition restored into "$NAU", each through
// the application's ",NUV" version and the host's OFS manager in the same
// process. The counter "outside_per_s" is `nuv ofs -` authorising as many
// other restored records from outside, in the same root and the same run.
//
// Fixtures are bulk-loaded straight into the hashed files.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "shared/nuvantis_common.h"

namespace {

using benchsupport::SignedOnRoot;
using benchsupport::bulkLoad;

long fieldNumber(const char* app, const char* name) {
  mv::Var a(app), n(name);
  mv::call("EB.FIND.FIELD.NO", {&a, &n});
  return n.toInt();
}

// A HOST.TEST record as the restore leaves it: complete, status INAU.
std::string restoredRecord() {
  mv::Var r("");
  r.replace(1, mv::Var("RESTORED"));
  r.replace(2, mv::Var("B"));
  r.replace(6, mv::Var("GB0010001"));
  r.replace(fieldNumber("HOST.TEST", "RECORD.STATUS"), mv::Var("INAU"));
  return r.str();
}

void BM_AuthDlRestoreRecordsPerSecond(benchmark::State& state) {
  const long records = 1000;
  SignedOnRoot root("nuvauthbench");
  mv::Var version("");
  version.replace(3, mv::Var("0"));
  mv::Var definition("");
  definition.replace(9, mv::Var("HOST.TEST"));
  for (long n = 0; n < records; ++n) definition.replace(10, 1, n + 1, mv::Var("R" + std::to_string(n)));
  mv::File versions, definitions;
  if (!root.ok() || !host::openHostFile("F.VERSION", versions).ok() ||
      !versions.write(mv::Var("HOST.TEST,NUV"), version).ok() ||
      !host::openHostFile("F.DL.DEFINE", definitions).ok() ||
      !definitions.write(mv::Var("BENCH.1"), definition).ok() ||
      !bulkLoad("F.HOST.TEST$NAU", "R", records, restoredRecord()) ||
      !bulkLoad("F.HOST.TEST$NAU", "S", records, restoredRecord())) {
    state.SkipWithError("no seeded root");
    return;
  }
  mv::Var rec;

  host::Commons& H = host::commons();
  nuv::NuvantisCommon& C = nuv::nuvantisEquate();
  double outsidePerSecond = 0;
  for (auto _ : state) {
    H.APPLICATION = mv::Var("BUILD.CONTROL");
    H.ID_NEW = mv::Var("BENCH");
    H.R_NEW.parse(mv::Var(""));
    H.R_NEW(3) = mv::Var("DL.AUTH");
    H.R_NEW(19) = mv::Var("BENCH.1");
    C.NUV_BCON_UPDATE_PROCESS_INFO = mv::Var(0);
    C.NUV_BCON_OFSS_ID = mv::Var("BCON");
    C.NUV_BCON_IF_LIVE_EXISTS = mv::Var("OVERWRITE");
    C.NUV_BCON_FUNCTIONALITY = mv::Var("OLD");
    C.NUV_BCON_REL_PGM_LIST = mv::Var("");
    C.NUV_BCON_REL_ACTIVITY = mv::Var("AUTH.DL.RESTORE");
    mv::call("BUILD.CONTROL.RELEASE", {});

    state.PauseTiming();
    if (!C.NUV_BCON_DL_FILES_RETRY_LIST.empty()) state.SkipWithError("some records were not authorised");
    const std::string file = root.root() + "/requests.txt";
    {
      std::ofstream out(file);
      for (long n = 0; n < records; ++n) out << "HOST.TEST,NUV/A/PROCESS,//GB0010001,S" << n << ",\n";
    }
    const std::string command = "NUV_PASSWORD=" + root.password() + " " + NUV_BIN_DIR + "/nuv ofs --account " +
                                root.root() + " - < " + file + " > /dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) state.SkipWithError("nuv ofs failed");
    outsidePerSecond = records / seconds;
    mv::File live;
    if (!host::openHostFile("F.HOST.TEST", live).ok() || !live.read(mv::Var("R0"), rec).ok() ||
        !live.read(mv::Var("S" + std::to_string(records - 1)), rec).ok())
      state.SkipWithError("the records were not authorised");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["outside_per_s"] = outsidePerSecond;
}
BENCHMARK(BM_AuthDlRestoreRecordsPerSecond)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
