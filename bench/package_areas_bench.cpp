// The package areas as a run meets them. Every company's areas are judged
// once per run (the judgement walks every file the account names through
// the resolver) and handed on to each placing of a package folder, which
// keeps only its own look at the place.
//
// BM_AreaWalksPerSave saves a package of 1 and of 16 data-library units
// (each unit places its pack, its work folder and the package's unit folder)
// after the judgement is dropped, as BUILD.CONTROL.LOAD drops it, and counts
// the walks the save made: "walks_per_save" must be 1 whatever the units,
// else the benchmark fails. BM_FolderPlace times one placing with the
// judgement handed on (range 0) against one that judges anew (range 1), as
// every placing did before.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "buildcontrol/package/package.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "host/package_areas.h"
#include "mv/calls.h"
#include "shared/nuvantis_common.h"

namespace {

namespace fs = std::filesystem;
namespace pkgfield = nuv::package::pkgfield;

constexpr char kPackage[] = "AREAPKG";

std::string unitName(int n) { return "AREA.U" + std::to_string(n); }

struct Fixture {
  benchsupport::SignedOnRoot root{"nuvareasbench"};
  bool ok = false;

  Fixture() {
    if (!root.ok()) return;
    mv::File customers, defines;
    if (!host::openHostFile("F.CUSTOMER", customers).ok() || !host::openHostFile("F.DL.DEFINE", defines).ok()) return;
    mv::Var definition("AREA UNIT");
    definition.replace(9, mv::Var("CUSTOMER"));
    for (int n = 1; n <= 16; ++n) {
      const std::string id = "AC" + std::to_string(n);
      definition.replace(10, mv::Var(id));
      if (!customers.write(mv::Var(id), mv::Var("AREA CUSTOMER")).ok() ||
          !defines.write(mv::Var(unitName(n)), definition).ok())
        return;
    }
    ok = true;
  }

  void save(int units) {
    host::Commons& H = host::commons();
    nuv::NuvantisCommon& C = nuv::nuvantisCommon();
    mv::call("BCON.FIELD.DEFINITIONS", {});
    H.APPLICATION = mv::Var("BUILD.CONTROL");
    H.V_FUNCTION = mv::Var("B");
    H.ID_NEW = mv::Var(kPackage);
    H.R_NEW.clear();
    H.R_NEW(pkgfield::kDesc) = mv::Var("AREAS");
    H.R_NEW(pkgfield::kAction) = mv::Var("SAVE");
    mv::Var list("");
    for (int n = 1; n <= units; ++n) list.replace(1, n, mv::Var(unitName(n)));
    H.R_NEW(pkgfield::kDlDefine) = list;
    H.ZEHACTIVE = mv::Var(1);
    C.NUV_BCON_MESSAGE = mv::Var("VER");
    C.NUV_BCON_UPDATE_PROCESS_INFO = mv::Var(1);
    C.FN_BCON_SAVE = mv::Var("../F.BCON.DATA/SAVE");
    C.FN_DL_DATA = mv::Var("../F.DL.DATA");
    for (const char* a : {"SAVE.DL.DEFINE", "SAVE.DICT", "CONSOLIDATE", "PROGRAM", "BUILD.INDEX"}) {
      C.NUV_BCON_SAVE_ACTIVITY = mv::Var(a);
      mv::call("BUILD.CONTROL.SAVE", {});
    }
  }

  bool saved(int units) const {
    std::error_code ec;
    const std::string folder = root.root() + "/F.BCON.DATA/SAVE/" + kPackage;
    return fs::exists(folder + "/BCON_" + kPackage + ".DIGEST", ec) && fs::exists(folder + "/" + unitName(units), ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_AreaWalksPerSave(benchmark::State& state) {
  Fixture& f = fixture();
  const int units = static_cast<int>(state.range(0));
  if (!f.ok) {
    state.SkipWithError("fixture not made");
    return;
  }
  std::uint64_t walks = 0;
  for (auto _ : state) {
    host::judgePackageAreasAfresh();
    const std::uint64_t before = host::packageAreaWalks();
    f.save(units);
    walks = host::packageAreaWalks() - before;
    if (!f.saved(units)) {
      state.SkipWithError("the save did not finish");
      return;
    }
    if (walks != 1) {
      state.SkipWithError(("a save walked the account's files " + std::to_string(walks) + " times").c_str());
      return;
    }
  }
  state.counters["units"] = units;
  state.counters["walks_per_save"] = static_cast<double>(walks);
}
BENCHMARK(BM_AreaWalksPerSave)->ArgName("units")->Arg(1)->Arg(16)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FolderPlace(benchmark::State& state) {
  Fixture& f = fixture();
  const bool afresh = state.range(0) == 1;
  if (!f.ok) {
    state.SkipWithError("fixture not made");
    return;
  }
  std::string place;
  for (auto _ : state) {
    if (afresh) host::judgePackageAreasAfresh();
    if (!host::packageFolderPlace("../F.DL.DATA", unitName(1), place).ok()) {
      state.SkipWithError("no place");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FolderPlace)->ArgName("judged_afresh")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
