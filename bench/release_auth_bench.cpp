// AUTH.DL.RESTORE in records per second: one release call authorising the
// 1,000 records a data-library definition restored into "$NAU", each through
// the application's ",NUV" version and the host's OFS manager in the same
// process. The counter "outside_per_s" is `nuv ofs -` authorising as many
// other waiting records from outside, in the same root and the same run.
//
// The authorisation makes live only what the package's own restore wrote,
// so the R records are restored for real, untimed, from a pack in the
// restore area under the package the timed call releases; the S records are
// plain "$NAU" inputs and are bulk-loaded straight into the hashed file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "host/commons.h"
#include "host/data_library.h"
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

// A HOST.TEST record waiting as an input leaves it: complete, status INAU.
std::string waitingRecord() {
  mv::Var r("");
  r.replace(1, mv::Var("RESTORED"));
  r.replace(2, mv::Var("B"));
  r.replace(6, mv::Var("GB0010001"));
  r.replace(fieldNumber("HOST.TEST", "RECORD.STATUS"), mv::Var("INAU"));
  return r.str();
}

constexpr char kPackage[] = "BENCH";
constexpr char kUnit[] = "BENCH.1";

// The pack of unit kUnit in the restore area (F.DL.FROM.DATA leading there)
// and its definition, restored into "$NAU" under the package the timed call
// releases, so the restore's note vouches for each record; false with
// `why` set when any step fails.
bool restoreThePack(long records, std::string& why) {
  const std::filesystem::path pack =
      std::filesystem::path(mv::accountDir()) / ".." / "F.DL.DATA" / "DL.RESTORE" / kUnit;
  std::error_code ec;
  std::filesystem::create_directories(pack, ec);
  mv::Var definition("");
  definition.replace(host::kDlDefineMode, mv::Var("R"));
  definition.replace(host::kDlDefineFileNames, mv::Var("HOST.TEST"));
  for (long n = 0; n < records; ++n) {
    const std::string id = "R" + std::to_string(n);
    definition.replace(host::kDlDefineRecordNames, 1, n + 1, mv::Var(id));
    // Complete as HOST.TEST wants it: fields 1, 2 and 6.
    std::ofstream(pack / host::packItemName("HOST.TEST", id)) << "RESTORED\nB\n\n\n\nGB0010001\n";
  }
  mv::File voc, definitions;
  if (ec || !mv::openFile("VOC", voc).ok() ||
      !voc.write(mv::Var(host::kDlFromDataPointer), mv::cat(mv::Var("F"), mv::FM, mv::Var("../F.DL.DATA/DL.RESTORE")))
           .ok() ||
      !host::openHostFile("F.DL.DEFINE", definitions).ok() || !definitions.write(mv::Var(kUnit), definition).ok()) {
    why = "no restore area";
    return false;
  }
  const host::RestoreForPackage releasing(kPackage, mv::Var(kUnit));
  if (const host::Status restored = host::restoreDataLibraryPack(kUnit, definition); !restored) {
    why = "the restore failed: " + restored.error;
    return false;
  }
  return true;
}

// What went wrong after the timed call ("" when nothing did): the release's
// leftovers, then `nuv ofs -` authorising the S records from outside (its
// rate in `outsidePerSecond`), then both kinds of record live.
std::string authoriseOutside(const SignedOnRoot& root, long records, double& outsidePerSecond) {
  if (!nuv::nuvantisEquate().NUV_BCON_DL_FILES_RETRY_LIST.empty()) return "some records were not authorised";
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
  if (rc != 0) return "nuv ofs failed";
  outsidePerSecond = records / seconds;
  mv::File live;
  mv::Var rec;
  if (!host::openHostFile("F.HOST.TEST", live).ok() || !live.read(mv::Var("R0"), rec).ok() ||
      !live.read(mv::Var("R" + std::to_string(records - 1)), rec).ok() ||
      !live.read(mv::Var("S" + std::to_string(records - 1)), rec).ok())
    return "the records were not authorised";
  return "";
}

void BM_AuthDlRestoreRecordsPerSecond(benchmark::State& state) {
  const long records = 1000;
  SignedOnRoot root("nuvauthbench");
  mv::Var version("");
  version.replace(3, mv::Var("0"));
  mv::File versions;
  std::string why = "no seeded root";
  if (!root.ok() || !host::openHostFile("F.VERSION", versions).ok() ||
      !versions.write(mv::Var("HOST.TEST,NUV"), version).ok() ||
      !bulkLoad("F.HOST.TEST$NAU", "S", records, waitingRecord()) || !restoreThePack(records, why)) {
    state.SkipWithError(why.c_str());
    return;
  }

  host::Commons& H = host::commons();
  nuv::NuvantisCommon& C = nuv::nuvantisEquate();
  double outsidePerSecond = 0;
  for (auto _ : state) {
    H.APPLICATION = mv::Var("BUILD.CONTROL");
    H.ID_NEW = mv::Var(kPackage);
    H.R_NEW.parse(mv::Var(""));
    H.R_NEW(3) = mv::Var("DL.AUTH");
    H.R_NEW(19) = mv::Var(kUnit);
    C.NUV_BCON_UPDATE_PROCESS_INFO = mv::Var(0);
    C.NUV_BCON_OFSS_ID = mv::Var("BCON");
    C.NUV_BCON_IF_LIVE_EXISTS = mv::Var("OVERWRITE");
    C.NUV_BCON_FUNCTIONALITY = mv::Var("OLD");
    C.NUV_BCON_REL_PGM_LIST = mv::Var("");
    C.NUV_BCON_REL_ACTIVITY = mv::Var("AUTH.DL.RESTORE");
    mv::call("BUILD.CONTROL.RELEASE", {});

    state.PauseTiming();
    // After an error the timer may not be touched again: the loop is left.
    if (const std::string error = authoriseOutside(root, records, outsidePerSecond); !error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.counters["outside_per_s"] = outsidePerSecond;
}
BENCHMARK(BM_AuthDlRestoreRecordsPerSecond)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
