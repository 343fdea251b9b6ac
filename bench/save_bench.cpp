// ACTION SAVE of a package with 1,000 program items of about 5 KB in two
// program files and one data-library definition of 10,000 customer records,
// against `cp -r` of the package folder it writes (the same bytes), both in
// the same run. The fixtures are loaded once, the customers in one
// transaction; only the five save activities are measured.
//
// BM_SavePackage saves into an area where the package was never saved, as
// the copy goes into a folder that does not exist; BM_SavePackageAgain saves
// over the previous save, which SAVE removes first. A save's files are on
// disk when it returns; BM_CopySameBytesDurably is the copy made as durable.
//
// BM_SaveCommandVsCopy runs the save as a user does, the package input and
// then verified through `nuv ofs` (two processes, wall time from the first
// start to the second's exit), in interleaved rounds of `cp -r` of the
// folder, a fresh save and a save over that one; it reports the ratios
// save/copy and again/fresh, min and median over the rounds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "buildcontrol/package/package.h"
#include "buildcontrol/save/save.h"
#include "child_process.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "shared/nuvantis_common.h"

namespace {

namespace fs = std::filesystem;
namespace pkgfield = nuv::package::pkgfield;

constexpr int kItemsPerFile = 500;
constexpr int kCustomers = 10000;
constexpr char kPackage[] = "BENCHPKG";
constexpr char kDefinition[] = "BENCH.DL";

std::string customerId(long i) { return "BC" + std::to_string(100000 + i); }

struct Fixture {
  benchsupport::SignedOnRoot root{"nuvsavebench"};
  bool ok = false;

  Fixture() {
    if (!root.ok()) return;
    const std::string acct = root.root() + "/acct";
    const std::string line(79, 'X');
    for (const char* file : {"P1.BP", "P2.BP"}) {
      fs::create_directories(acct + "/" + file);
      for (int i = 0; i < kItemsPerFile; ++i) {
        std::ofstream out(acct + "/" + file + "/ITEM" + std::to_string(i));
        for (int l = 0; l < 64; ++l) out << line << "\n";  // 5 KB
      }
    }
    const std::string customer = std::string("BENCH CUSTOMER") + mv::kFieldMark + "SECTOR 1000" + mv::kFieldMark + "GB";
    if (!benchsupport::bulkLoad("F.CUSTOMER", kCustomers, [&](long n, std::string& id, std::string& rec) {
          id = customerId(n);
          rec = customer;
        }))
      return;
    mv::Var definition("BENCH PACK");
    definition.replace(9, mv::Var("CUSTOMER"));
    std::string all;
    for (long i = 0; i < kCustomers; ++i) all += (i ? std::string(1, mv::kSubValueMark) : "") + customerId(i);
    definition.replace(10, mv::Var(all));
    mv::File defines;
    ok = host::openHostFile("F.DL.DEFINE", defines).ok() && defines.write(mv::Var(kDefinition), definition).ok();
  }

  void package() {
    host::Commons& H = host::commons();
    nuv::NuvantisCommon& C = nuv::nuvantisCommon();
    mv::call("BCON.FIELD.DEFINITIONS", {});
    H.APPLICATION = mv::Var("BUILD.CONTROL");
    H.V_FUNCTION = mv::Var("B");
    H.ID_NEW = mv::Var(kPackage);
    H.R_NEW.clear();
    H.R_NEW(pkgfield::kDesc) = mv::Var("BENCH");
    H.R_NEW(pkgfield::kAction) = mv::Var("SAVE");
    H.R_NEW(pkgfield::kProgramBp) = mv::cat(mv::Var("P1.BP"), std::string(1, mv::kValueMark), "P2.BP");
    H.R_NEW(pkgfield::kDlDefine) = mv::Var(kDefinition);
    H.ZEHACTIVE = mv::Var(1);
    C.NUV_BCON_MESSAGE = mv::Var("VER");
    C.NUV_BCON_UPDATE_PROCESS_INFO = mv::Var(1);
    C.FN_BCON_SAVE = mv::Var("../F.BCON.DATA/SAVE");
    C.FN_DL_DATA = mv::Var("../F.DL.DATA");
  }

  void save() {
    package();
    for (const char* a : {"SAVE.DL.DEFINE", "SAVE.DICT", "CONSOLIDATE", "PROGRAM", "BUILD.INDEX"}) {
      nuv::nuvantisCommon().NUV_BCON_SAVE_ACTIVITY = mv::Var(a);
      mv::call("BUILD.CONTROL.SAVE", {});
    }
  }

  // What a save leaves behind, the package folder and the definition's
  // pack, moved aside. Removed only when the benchmark ends: the file
  // system makes creating files slow for a while after many were removed,
  // which would land on the next measured run.
  void forgetSave() {
    setAside(folder());
    setAside(root.root() + "/F.DL.DATA/" + kDefinition);
  }
  void setAside(const std::string& path) {
    std::error_code ec;
    fs::create_directories(root.root() + "/aside", ec);
    fs::rename(path, root.root() + "/aside/" + std::to_string(aside++), ec);
  }
  void removeAside() {
    benchsupport::removeDir(root.root() + "/aside");
    ::sync();
  }
  int aside = 0;

  std::string folder() const { return root.root() + "/F.BCON.DATA/SAVE/" + kPackage; }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The save must have written the whole folder, or its time means nothing.
bool saved(const Fixture& f) {
  std::error_code ec;
  return fs::exists(f.folder() + "/BCON_" + kPackage + ".DIGEST", ec);
}

void BM_SavePackage(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("fixture not made");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    f.forgetSave();
    ::sync();  // what was written before is not the save's to flush
    state.ResumeTiming();
    f.save();
  }
  f.removeAside();
  if (!saved(f)) state.SkipWithError("the save did not finish");
  state.counters["items"] = 2 * kItemsPerFile + kCustomers;
}
BENCHMARK(BM_SavePackage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The old folder goes after the save (by a process of its own, waited for
// outside the timing so that it does not land on the next run), or by the
// next save (range 1), which then removes it within its own time.
void BM_SavePackageAgain(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("fixture not made");
    return;
  }
  const bool byNextSave = state.range(0) == 1;
  nuv::save::setOldFolderRemoval(byNextSave ? nuv::save::OldFolderRemoval::ByNextSave
                                            : nuv::save::OldFolderRemoval::InBackground);
  if (!saved(f)) f.save();
  f.save();  // an old folder left for the first measured save, as every later one finds
  for (auto _ : state) {
    state.PauseTiming();
    nuv::save::waitForOldFolders();
    ::sync();
    state.ResumeTiming();
    f.save();
  }
  nuv::save::setOldFolderRemoval(nuv::save::OldFolderRemoval::InBackground);
  f.save();  // the old folder the last one left, gone with this one
  nuv::save::waitForOldFolders();
  if (!saved(f)) state.SkipWithError("the save did not finish");
  state.counters["items"] = 2 * kItemsPerFile + kCustomers;
}
BENCHMARK(BM_SavePackageAgain)->ArgName("by_next_save")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// `cp -r from to`; true when it copied.
bool cpR(const std::string& from, const std::string& to) {
  return benchsupport::runChild({.argv = {"/bin/cp", "-r", from, to}, .err = benchsupport::Child::Err::Inherit}).ok();
}

// The same bytes copied by the shell's tool, run as a process as users
// would; with `durable`, flushed to disk afterwards as a save's are (cp
// itself syncs nothing).
void copySameBytes(benchmark::State& state, bool durable) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("fixture not made");
    return;
  }
  if (!saved(f)) f.save();
  const std::string target = f.root.root() + "/F.BCON.DATA/COPY";
  for (auto _ : state) {
    state.PauseTiming();
    f.setAside(target);
    ::sync();
    state.ResumeTiming();
    if (!cpR(f.folder(), target)) state.SkipWithError("cp failed");
    if (durable) {
      const int fd = ::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0 || ::syncfs(fd) != 0) state.SkipWithError("sync failed");
      if (fd >= 0) ::close(fd);
    }
  }
  f.removeAside();
}
void BM_CopySameBytes(benchmark::State& state) { copySameBytes(state, false); }
void BM_CopySameBytesDurably(benchmark::State& state) { copySameBytes(state, true); }
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CopySameBytesDurably)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `nuv ofs` on one request as `user`, as a user runs it; its output, or ""
// when it did not run.
std::string ofsCommand(const Fixture& f, const std::string& request, const std::string& user) {
  const std::string outFile = f.root.root() + "/ofs.out";
  const benchsupport::ChildRun ofs = benchsupport::runChild(
      {.argv = {std::string(NUV_BIN_DIR) + "/nuv", "ofs", "--account", f.root.root(), "--user", user, request},
       .out = outFile,
       .env = {"NUV_PASSWORD=" + f.root.password()}});
  if (ofs.exitCode < 0) return "";
  std::stringstream out;
  out << std::ifstream(outFile).rdbuf();
  return out.str();
}

// Input and verification of the package; the verified package's id, "" when
// either was refused.
std::string saveByCommand(const Fixture& f) {
  const std::string input = ofsCommand(
      f,
      "BUILD.CONTROL/I/PROCESS,//,BENCHCMD,LL.DESC=Bench,MNEMONIC=BENCHCMD,ACTION=SAVE,CLR.PROCESS.LOG=Y,"
      "PROGRAM.BP:1:1=P1.BP,SELECT.CMD:1:1=WITH @ID LIKE ITEM...,PROGRAM.BP:2:1=P2.BP,"
      "SELECT.CMD:2:1=WITH @ID LIKE ITEM...,DL.DEFINE:1:1=" +
          std::string(kDefinition) + ",",
      "INPUTTER");
  const std::size_t slash = input.find('/');
  if (slash == std::string::npos || input.find("/-1/") != std::string::npos) {
    std::fprintf(stderr, "input refused: %s\n", input.c_str());
    return "";
  }
  const std::string id = input.substr(0, slash);
  const std::string verified = ofsCommand(f, "BUILD.CONTROL/V/PROCESS,//," + id + ",", "AUTHORISER");
  if (verified.rfind(id + "/", 0) != 0 || verified.find("/-1/") != std::string::npos) {
    std::fprintf(stderr, "verification refused: %s\n", verified.c_str());
    return "";
  }
  return id;
}

double timedCpR(const std::string& from, const std::string& to) {
  const auto start = std::chrono::steady_clock::now();
  return cpR(from, to) ? secondsSince(start) : -1;
}

// The removal a save leaves running after it replies, over before anything
// else is timed.
void waitForNoOldFolder(const Fixture& f) {
  for (;;) {
    bool any = false;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(f.root.root() + "/F.BCON.DATA/SAVE", ec))
      any = any || e.path().filename().string().starts_with("NUVDEV1-BENCHCMD~OLD.");
    for (const auto& e : fs::directory_iterator(f.root.root() + "/F.DL.DATA", ec))
      any = any || e.path().filename().string().starts_with(std::string(kDefinition) + "~OLD.");
    if (!any) return;
    ::usleep(20000);
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_SaveCommandVsCopy(benchmark::State& state) {
  Fixture& f = fixture();
  if (!f.ok) {
    state.SkipWithError("fixture not made");
    return;
  }
  constexpr int kRounds = 3;
  std::vector<double> saveOverCopy, againOverFresh, copies, fresh, again;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      // A fresh save: the folder and the pack of the last one set aside.
      f.setAside(f.root.root() + "/F.BCON.DATA/SAVE/NUVDEV1-BENCHCMD");
      f.setAside(f.root.root() + "/F.DL.DATA/" + kDefinition);
      ::sync();
      auto start = std::chrono::steady_clock::now();
      const std::string id = saveByCommand(f);
      const double freshSeconds = secondsSince(start);
      if (id.empty()) {
        state.SkipWithError("the save was refused");
        return;
      }
      const std::string folder = f.root.root() + "/F.BCON.DATA/SAVE/" + id;
      const std::string copy = f.root.root() + "/F.BCON.DATA/COPY";
      f.setAside(copy);
      ::sync();
      const double copySeconds = timedCpR(folder, copy);
      ::sync();
      start = std::chrono::steady_clock::now();
      if (saveByCommand(f).empty()) {
        state.SkipWithError("the save over the last one was refused");
        return;
      }
      const double againSeconds = secondsSince(start);
      waitForNoOldFolder(f);
      if (copySeconds <= 0) {
        state.SkipWithError("cp failed");
        return;
      }
      copies.push_back(copySeconds);
      fresh.push_back(freshSeconds);
      again.push_back(againSeconds);
      saveOverCopy.push_back(freshSeconds / copySeconds);
      againOverFresh.push_back(againSeconds / freshSeconds);
    }
  }
  f.removeAside();
  state.counters["save_over_cp_min"] = *std::min_element(saveOverCopy.begin(), saveOverCopy.end());
  state.counters["save_over_cp_median"] = median(saveOverCopy);
  state.counters["again_over_fresh_min"] = *std::min_element(againOverFresh.begin(), againOverFresh.end());
  state.counters["again_over_fresh_median"] = median(againOverFresh);
  state.counters["cp_s"] = median(copies);
  state.counters["fresh_s"] = median(fresh);
  state.counters["again_s"] = median(again);
}
BENCHMARK(BM_SaveCommandVsCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
