// Whole commands as a user times them, each beside a reference run in the
// same benchmark, pair after pair:
//
// - a signed-on command (nuv call, nuv ofs, nuv translate of an empty file,
//   kesh -c) beside `nuv oconv`, which signs on to nothing, once the first
//   sign-on is done; the password comes from a file, as in a script, and the
//   users' hashes have the cost real accounts use;
// - `nuv call GSEARCH` over 10,000 records of a hashed file, answered from
//   standard input as a user would type, beside `grep -rnF` over the same
//   records laid out as one file each.
//
// Each pair runs a few commands of each side back to back, the order of the
// sides alternating; the counters give the ratio of the two sides' wall
// times, min and median over the pairs, and each side's milliseconds per
// command (median). The machine may be busy: read the median.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "child_process.h"
#include "host/fileio.h"
#include "host/users.h"
#include "search_data.h"
#include "mv/files.h"

namespace {

using benchsupport::SignedOnRoot;
using Argv = std::vector<std::string>;

constexpr int kPairs = 5;

// Runs argv with stdin from `in` ("" for /dev/null), stdout to `out` and
// stderr to /dev/null; true when it exited 0.
bool run(const Argv& argv, const std::string& in, const std::string& out) {
  return benchsupport::runChild({.argv = argv, .in = in, .out = out}).ok();
}

struct Side {
  Argv argv;
  std::string in;
};

// Seconds for `runs` runs of the side; negative when one failed.
double timed(const Side& side, int runs, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i)
    if (!run(side.argv, side.in, out)) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The interleaved pairs of `measured` against `reference`, `runs` commands
// a side each; the counters as the file's head says.
void pairs(benchmark::State& state, const Side& measured, const Side& reference, int runs,
           const std::string& out) {
  // Both once first: the measured side's first sign-on, and warm caches.
  if (!run(measured.argv, measured.in, out) || !run(reference.argv, reference.in, out)) {
    state.SkipWithError("a command failed");
    return;
  }
  std::vector<double> ratios, measuredMs, referenceMs;
  for (auto _ : state) {
    for (int p = 0; p < kPairs; ++p) {
      double m, r;
      if (p % 2 == 0) {
        m = timed(measured, runs, out);
        r = timed(reference, runs, out);
      } else {
        r = timed(reference, runs, out);
        m = timed(measured, runs, out);
      }
      if (m < 0 || r < 0) {
        state.SkipWithError("a command failed");
        return;
      }
      ratios.push_back(m / r);
      measuredMs.push_back(m * 1000 / runs);
      referenceMs.push_back(r * 1000 / runs);
    }
  }
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_median"] = median(ratios);
  state.counters["ms_measured"] = median(measuredMs);
  state.counters["ms_reference"] = median(referenceMs);
}

// A seeded root whose users' hashes have the cost of real accounts, a
// password file for it and an empty-input mapping for nuv translate. Made
// once, removed at exit.
struct Root {
  std::unique_ptr<SignedOnRoot> root;
  std::string password, out, empty;
  bool ok = false;
};

Root& root() {
  static Root* made = [] {
    auto* r = new Root;
    r->root = std::make_unique<SignedOnRoot>("nuvstartbench");
    bool ok = r->root->ok();
    for (const char* user : {"INPUTTER", "AUTHORISER"})
      ok = ok && host::setPassword(user, r->root->password(), host::HashCost::Interactive).ok();
    const std::string base = r->root->root() + "/..";
    r->password = base + "/password";
    std::ofstream(r->password) << r->root->password() << "\n";
    ::chmod(r->password.c_str(), 0600);
    r->out = base + "/out";
    r->empty = base + "/empty";
    std::ofstream{r->empty};
    // One line copying the input line through.
    mv::Var mapping("");
    mapping.replace(1, mv::Var("BENCHMARK"));
    mapping.replace(2, mv::Var("CUSTOM"));
    mapping.replace(20, mv::Var(","));
    mapping.replace(23, mv::Var(","));
    for (const auto& [field, value] : {std::pair{28, "LINE"}, {29, "REPORT"}, {30, "1,1"}, {31, "1,1"}})
      mapping.replace(field, 1, mv::Var(value));
    mv::File f;
    ok = ok && host::openHostFile("F.NUV.CONDUIT.LINEAR", f).ok() && f.write(mv::Var("COPY"), mapping).ok();
    r->ok = ok;
    // Only the folder goes at exit: the runtime's state may be gone by then.
    std::atexit([] { benchsupport::removeDir(std::filesystem::path(made->root->root()).parent_path()); });
    return r;
  }();
  return *made;
}

// `tool [sub] --account ROOT --password-file FILE args...`
Argv signedOn(Argv tool, const Argv& args) {
  const Root& r = root();
  tool.insert(tool.end(), {"--account", r.root->root(), "--password-file", r.password});
  tool.insert(tool.end(), args.begin(), args.end());
  return tool;
}

const Side kOconv{{NUV_BIN_DIR "/nuv", "oconv", "19000", "D4"}, ""};

void startPair(benchmark::State& state, Argv measured) {
  if (!root().ok) {
    state.SkipWithError("no seeded root");
    return;
  }
  pairs(state, Side{std::move(measured), ""}, kOconv, 5, root().out);
}

void BM_StartCall(benchmark::State& state) {
  startPair(state, signedOn({NUV_BIN_DIR "/nuv", "call"}, {"DBR", "COMPANY^3", "GB0010002"}));
}
void BM_StartOfs(benchmark::State& state) {
  startPair(state, signedOn({NUV_BIN_DIR "/nuv", "ofs"}, {"COMPANY/S/PROCESS,//,GB0010001,"}));
}
void BM_StartTranslateEmpty(benchmark::State& state) {
  startPair(state, signedOn({NUV_BIN_DIR "/nuv", "translate"}, {"COPY", root().empty}));
}
void BM_StartKesh(benchmark::State& state) {
  startPair(state, signedOn({NUV_BIN_DIR "/kesh"}, {"-c", "SELECT VOC"}));
}
BENCHMARK(BM_StartCall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartOfs)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartTranslateEmpty)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartKesh)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- GSEARCH as a user runs it ---------------------------------------------------

constexpr long kRecords = 10000;

// SEARCH.BP in the root's account and PLAIN.BP beside the root, the same
// records in each.
bool searchData(const Root& r, std::string& folder) {
  folder = r.root->root() + "/../PLAIN.BP";
  if (std::filesystem::exists(folder)) return true;
  return benchsupport::makeSearchData(folder, kRecords);
}

void BM_GsearchCommandVsGrep(benchmark::State& state) {
  Root& r = root();
  std::string folder;
  if (!r.ok || !searchData(r, folder)) {
    state.SkipWithError("no data set");
    return;
  }
  // The file, the string, then the quit key at the report and at the file prompt.
  const std::string answers = r.root->root() + "/../gsearch-answers";
  std::ofstream(answers) << "SEARCH.BP\n" << benchsupport::kSearchNeedle << "\n\x1B" "C.U\n\x1B" "C.U\n";
  const Side gsearch{signedOn({NUV_BIN_DIR "/nuv", "call"}, {"GSEARCH"}), answers};
  const Side grep{{"grep", "-rnF", benchsupport::kSearchNeedle, folder}, ""};
  pairs(state, gsearch, grep, 3, r.out);
}
BENCHMARK(BM_GsearchCommandVsGrep)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
