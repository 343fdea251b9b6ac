// The system calls of a data release and of ACTION DL.RESTORE against those
// of the same runs on a build from before the restore notes, counted as
// `strace -f -c` counts them for the whole `nuv ofs` verification, children
// included (bench/release_pairs.sh counts: a package of one unit listing N
// HOST.TEST records, saved in one fresh root and released into another,
// then restored there again by ACTION DL.RESTORE).
//
// BM_ReleaseCallCounts runs both at 10^2 and 10^3 records and fails when
//   - the release of 10^3 records syncs (fsync, fdatasync, syncfs, sync)
//     more than the earlier build's count plus, per unit, one for each item
//     its refresh copies (the records, the definition and the manifest),
//     two for the refreshed folder and its name, and one for the restore
//     note;
//   - either run opens (openat) more than 0.1 times, takes or gives back a
//     lock (fcntl) more than twice, or moves the heap's end (brk) at all,
//     per restored record more than the earlier build: the growth from 10^2
//     to 10^3 records over the 900 records between, so what a run does once
//     whatever its size (signing on, the areas' judgement) is not counted
//     there. The two locks are the restore's hold of each record it writes
//     (a restored image is never taken for the leftover of an authorisation
//     a stopped process left half done), which the earlier build did not
//     take;
//   - either run at 10^2 records follows links (readlink, readlinkat) more
//     than 10% over the earlier build's count: those are made per run, by
//     the judgement of the areas.
// It needs strace and sqlite3 (scripts/deps.sh bench installs them).
//
// BM_RefreshSyncs copies a unit's folder of 10 and of 1,000 items into the
// restore area as a release's refresh does, counting the syncs it makes
// through the I/O seam: one for each item it wrote, one for the folder and
// one for the area holding its name, else the benchmark fails. (A flush of
// the whole file system instead would take as long as everything others
// had written there.)
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "host/package_areas.h"
#include "mv/io.h"

namespace {

// The same runs through a build of commit 181d875 (the state before the
// restore notes; RelWithDebInfo, its own build folder), counted by
// `bench/release_pairs.sh counts <that build's bin> N` on this machine (the
// verifying user signed on first): the release's syncs at 10^3 records, and
// the calls of each run at 10^2 and 10^3 records.
constexpr long kEarlierReleaseSyncs = 6071;
struct Earlier {
  long openat100, openat1000, brk100, brk1000, fcntl100, fcntl1000, readlink100;
};
constexpr Earlier kEarlierRelease{1193, 9293, 43, 53, 6770, 49994, 3047};
constexpr Earlier kEarlierDlRestore{425, 2225, 42, 48, 2148, 7556, 2762};
constexpr double kOpenatAllowance = 0.1, kFcntlAllowance = 2, kReadlinkShare = 1.1;
constexpr long kUnits = 1;

struct Counts {
  long syncs = -1, openat = -1, brk = -1, fcntl = -1, readlink = -1;
};

// What the script printed for each run ("release", "dl.restore"); empty
// with `why` set when it failed.
std::map<std::string, Counts> countRuns(long records, std::string& why) {
  const std::string script = NUV_BENCH_DIR "/release_pairs.sh";
  const std::string work = benchsupport::makeTempDir("nuvcounts");
  const std::string command =
      "WORK='" + work + "' bash '" + script + "' counts '" NUV_BIN_DIR "' " + std::to_string(records) + " 2>&1";
  std::map<std::string, Counts> out;
  std::string printed;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) printed += buf.data();
    if (::pclose(p) != 0) why = "the counted runs failed: " + printed;
  } else {
    why = "the counted runs did not start";
  }
  benchsupport::removeDir(work);
  std::istringstream lines(printed);
  std::string name, syncs, openat, brk, fcntl, readlink;
  while (why.empty() && lines >> name >> syncs >> openat >> brk >> fcntl >> readlink) {
    Counts& c = out[name];
    std::sscanf(syncs.c_str(), "syncs=%ld", &c.syncs);
    std::sscanf(openat.c_str(), "openat=%ld", &c.openat);
    std::sscanf(brk.c_str(), "brk=%ld", &c.brk);
    std::sscanf(fcntl.c_str(), "fcntl=%ld", &c.fcntl);
    std::sscanf(readlink.c_str(), "readlink=%ld", &c.readlink);
  }
  for (const char* run : {"release", "dl.restore"})
    if (why.empty() && (!out.count(run) || out[run].readlink < 0))
      why = std::string("no counts for the ") + run + ": " + printed;
  if (!why.empty()) out.clear();
  return out;
}

// Calls per record between 10^2 and 10^3 records.
double perRecord(long at100, long at1000) { return static_cast<double>(at1000 - at100) / 900.0; }

void BM_ReleaseCallCounts(benchmark::State& state) {
  std::map<std::string, Counts> small, large;
  for (auto _ : state) {
    std::string why;
    small = countRuns(100, why);
    if (why.empty()) large = countRuns(1000, why);
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      return;
    }
  }
  const long syncs = large["release"].syncs;
  state.counters["release_syncs"] = static_cast<double>(syncs);
  state.counters["release_syncs_before"] = static_cast<double>(kEarlierReleaseSyncs);
  std::string over;
  constexpr long kPerUnit = 1000 + 2 + 2 + 1;
  if (syncs > kEarlierReleaseSyncs + kUnits * kPerUnit)
    over += "a release of 10^3 records made " + std::to_string(syncs) + " syncs, more than " +
            std::to_string(kEarlierReleaseSyncs) + " + " + std::to_string(kPerUnit) + " per unit; ";
  for (const auto& [run, before] : {std::pair{"release", kEarlierRelease}, std::pair{"dl.restore", kEarlierDlRestore}}) {
    const std::string name(run);
    const double openat = perRecord(small[name].openat, large[name].openat);
    const double brk = perRecord(small[name].brk, large[name].brk);
    const double fcntl = perRecord(small[name].fcntl, large[name].fcntl);
    const double openatBefore = perRecord(before.openat100, before.openat1000);
    const double brkBefore = perRecord(before.brk100, before.brk1000);
    const double fcntlBefore = perRecord(before.fcntl100, before.fcntl1000);
    const long readlink = small[name].readlink;
    state.counters[name + "_openat_per_record"] = openat;
    state.counters[name + "_openat_per_record_before"] = openatBefore;
    state.counters[name + "_brk_per_record"] = brk;
    state.counters[name + "_brk_per_record_before"] = brkBefore;
    state.counters[name + "_fcntl_per_record"] = fcntl;
    state.counters[name + "_fcntl_per_record_before"] = fcntlBefore;
    state.counters[name + "_readlink_at_100"] = static_cast<double>(readlink);
    state.counters[name + "_readlink_at_100_before"] = static_cast<double>(before.readlink100);
    if (openat > openatBefore + kOpenatAllowance)
      over += name + " made " + std::to_string(openat) + " openat per record, more than " +
              std::to_string(openatBefore + kOpenatAllowance) + "; ";
    if (brk > brkBefore)
      over += name + " made " + std::to_string(brk) + " brk per record, more than " + std::to_string(brkBefore) + "; ";
    if (fcntl > fcntlBefore + kFcntlAllowance)
      over += name + " made " + std::to_string(fcntl) + " fcntl per record, more than " +
              std::to_string(fcntlBefore + kFcntlAllowance) + "; ";
    if (static_cast<double>(readlink) > kReadlinkShare * static_cast<double>(before.readlink100))
      over += name + " made " + std::to_string(readlink) + " readlink at 10^2 records, more than " +
              std::to_string(kReadlinkShare * static_cast<double>(before.readlink100)) + "; ";
  }
  if (!over.empty()) state.SkipWithError(("above the earlier build: " + over).c_str());
}
BENCHMARK(BM_ReleaseCallCounts)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The seam's calls, the syncs counted (a file's and a file system's).
class CountSyncs : public mv::io::Calls {
 public:
  int fsync(int fd) override {
    ++syncs;
    return Calls::fsync(fd);
  }
  int syncfs(int fd) override {
    ++syncs;
    return Calls::syncfs(fd);
  }
  long syncs = 0;
};

void BM_RefreshSyncs(benchmark::State& state) {
  const long items = state.range(0);
  benchsupport::SignedOnRoot root("nuvrefreshbench");
  const std::filesystem::path unit = std::filesystem::path(root.root()) / "F.BCON.DATA" / "RELEASE" / "PKG" / "U.1";
  std::error_code ec;
  std::filesystem::create_directories(unit, ec);
  for (long n = 0; n < items; ++n) std::ofstream(unit / ("HOST.TEST!R" + std::to_string(n))) << "RECORD " << n << "\nB\n";
  mv::io::Fd from;
  std::vector<mv::io::FolderEntry> entries;
  if (!root.ok() || ec || !host::openAreaFolder("../F.BCON.DATA/RELEASE", {"PKG", "U.1"}, "U.1", from).ok() ||
      mv::io::calls().listFolder(from.get(), entries) != 0) {
    state.SkipWithError("no unit folder to copy");
    return;
  }
  // The refresh writes the items the release read and compared before it.
  std::map<std::string, std::string> read;
  for (const mv::io::FolderEntry& e : entries) {
    bool found = false;
    if (!host::readPlainItem(from.get(), "U.1", e.name, read[e.name], found).ok() || !found) {
      state.SkipWithError("an item of the unit folder did not read");
      return;
    }
  }
  long syncs = 0;
  for (auto _ : state) {
    CountSyncs counting;
    bool made = false;
    long copied = 0;
    {
      const mv::io::ScopedCalls scoped(counting);
      if (!host::copyPlainFolderAfresh(read, "U.1", "../F.DL.DATA/DL.RESTORE", "U.1", made, copied).ok() ||
          copied != items) {
        state.SkipWithError("the refresh failed");
        return;
      }
    }
    syncs = counting.syncs;
    if (syncs > items + 2) {
      state.SkipWithError(("a refresh of " + std::to_string(items) + " items made " + std::to_string(syncs) +
                           " syncs, more than one per item and two for the folder")
                              .c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * items);
  state.counters["syncs_per_refresh"] = static_cast<double>(syncs);
}
BENCHMARK(BM_RefreshSyncs)->ArgName("items")->Arg(10)->Arg(1000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
