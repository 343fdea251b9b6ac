// Translating flat files with a mapping, through the path `nuv translate`
// uses (translateLines), beside the same job done by gawk and by Miller on
// the same data in the same run. Lines per second are the counters to
// compare; peak memory is reported per benchmark (self, or the child for
// gawk and Miller); rates are by wall-clock time, as the tools run apart.
// NUV_BENCH_LINES sets the line count (default 1000000).
//
// BM_TranslateCommandVsGawk runs the whole `nuv translate` command beside
// gawk on the same file, in pairs, and reports the ratio of their CPU
// seconds (user + system of each child, both single-threaded): the
// command's start, sign-on and I/O count, as they do for a user.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "child_process.h"
#include "conversion/conversion.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "mv/files.h"

namespace {

long lineCount() {
  const char* n = std::getenv("NUV_BENCH_LINES");
  return n && std::atol(n) > 0 ? std::atol(n) : 1000000;
}

// 12 columns, about 120 bytes a line. AMT * QTY stays within the ten
// columns of VALUE.
std::string delimitedData(long lines) {
  std::string out;
  out.reserve(static_cast<std::size_t>(lines) * 124);
  char buf[256];
  for (long i = 1; i <= lines; ++i) {
    std::snprintf(buf, sizeof buf,
                  "ID%08ld,CUSTOMER NAME %ld,%ld.%02ld,%ld,EUR,2026-01-%02ld,BR%04ld,REF%010ld,CODE%03ld,"
                  "SOME FREE TEXT %ld,%ld,Y\n",
                  i, i % 9973, (i * 37) % 100000, i % 100, i % 50, 1 + i % 28, i % 9999, i * 7, i % 1000,
                  i % 77, i % 12345);
    out += buf;
  }
  return out;
}

struct Line {
  const char *id, *in, *out, *func, *param, *format;
};

// Delimited to fixed width: FIELD fetches, "10R" and "8'0'R" masks, one CONV,
// one EXTRACT, one COMMON "!TODAY" and one CALC. CALC multiplies the values
// as formatted, so AMT is zero-filled: blanks would make it no number.
const Line kToFixed[] = {
    {"ID", "1,1", "1,10", "", "", "10R"},
    {"NAME", "2,1", "11,10", "", "", "10R"},
    {"AMT", "3,1", "21,10", "", "", "10'0'R"},
    {"QTY", "4,1", "31,8", "", "", "8'0'R"},
    {"CCY", "5,1", "39,10", "", "", "10R"},
    {"DATE", "6,1", "49,8", "CONV", "-,<NULL>", "8'0'R"},
    {"BRANCH", "7,1", "57,10", "EXTRACT", "1,4", "10R"},
    {"REF", "8,1", "67,10", "", "", "10R"},
    {"CODE", "9,1", "77,10", "", "", "10R"},
    {"TODAY", "<TODAY>", "87,8", "COMMON", "!TODAY", "8'0'R"},
    {"VALUE", "<VALUE>", "95,10", "CALC", "AMT * QTY", "10R"},
    {"FLAG", "12,1", "105,10", "", "", "10R"},
};

// Fixed width back to delimited, the twelve slots of the line above.
const Line kToDelimited[] = {
    {"ID", "1,10", "1,1", "", "", ""},        {"NAME", "11,10", "2,1", "", "", ""},
    {"AMT", "21,10", "3,1", "", "", ""},      {"QTY", "31,8", "4,1", "", "", ""},
    {"CCY", "39,10", "5,1", "", "", ""},      {"DATE", "49,8", "6,1", "", "", ""},
    {"BRANCH", "57,10", "7,1", "", "", ""},   {"REF", "67,10", "8,1", "", "", ""},
    {"CODE", "77,10", "9,1", "", "", ""},     {"TODAY", "87,8", "10,1", "", "", ""},
    {"VALUE", "95,10", "11,1", "", "", ""},   {"FLAG", "105,10", "12,1", "", "", ""},
};

template <std::size_t N>
void writeMapping(const char* id, const Line (&lines)[N], const char* inDelim, const char* outDelim) {
  mv::Var rec("");
  rec.replace(1, mv::Var("BENCHMARK"));
  rec.replace(2, mv::Var("CUSTOM"));
  rec.replace(20, mv::Var(inDelim));
  rec.replace(23, mv::Var(outDelim));
  long n = 0;
  for (const Line& l : lines) {
    ++n;
    rec.replace(28, n, mv::Var(l.id));
    rec.replace(29, n, mv::Var("REPORT"));
    rec.replace(30, n, mv::Var(l.in));
    rec.replace(31, n, mv::Var(l.out));
    rec.replace(32, n, mv::Var(l.func));
    rec.replace(33, n, mv::Var(l.param));
    rec.replace(34, n, mv::Var(l.format));
  }
  mv::File f;
  if (host::openHostFile("F.NUV.CONDUIT.LINEAR", f).ok()) (void)f.write(mv::Var(id), rec);
}

// Runs the engine over `data`; returns the output bytes.
std::size_t translate(const char* mapping, const std::string& data, long& failed) {
  std::istringstream in(data);
  std::size_t bytes = 0;
  nuv::conversion::LineSink sink;
  sink.output = [&](long, const mv::Var& out) { bytes += out.len() + 1; };
  const nuv::conversion::LineRun run = nuv::conversion::translateLines(mapping, in, sink);
  failed = run.failed;
  return bytes;
}

long peakKb(int who) {
  rusage u{};
  ::getrusage(who, &u);
  return u.ru_maxrss;
}

struct Data {
  benchsupport::SignedOnRoot root{"nuvtranslate"};
  std::string dir = benchsupport::makeTempDir("nuvtranslatedata");
  long lines = lineCount();
  std::string delimited = delimitedData(lines);
  std::string fixed;
  Data() {
    writeMapping("BENCH.TO.FIXED", kToFixed, ",", "");
    writeMapping("BENCH.TO.DELIMITED", kToDelimited, "", ",");
    std::ofstream(dir + "/in.csv") << delimited;
    std::ostringstream out;
    std::istringstream in(delimited);
    nuv::conversion::LineSink sink;
    sink.output = [&](long, const mv::Var& o) { out << o.str() << '\n'; };
    sink.error = [](long n, const std::string& e) {
      if (n == 1) std::fprintf(stderr, "BENCH.TO.FIXED line 1: %s\n", e.c_str());
    };
    nuv::conversion::translateLines("BENCH.TO.FIXED", in, sink);
    fixed = out.str();
    std::ofstream(dir + "/in.fixed") << fixed;
  }
  ~Data() { benchsupport::removeDir(dir); }
};

Data& data() {
  static Data d;
  return d;
}

void report(benchmark::State& state, long lines, long peak) {
  state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines) * state.iterations(),
                                                     benchmark::Counter::kIsRate);
  state.counters["peak_kb"] = static_cast<double>(peak);
}

void BM_TranslateDelimitedToFixed(benchmark::State& state) {
  Data& d = data();
  long failed = 0;
  for (auto _ : state) benchmark::DoNotOptimize(translate("BENCH.TO.FIXED", d.delimited, failed));
  if (failed) state.SkipWithError("lines failed");
  report(state, d.lines, peakKb(RUSAGE_SELF));
}

void BM_TranslateFixedToDelimited(benchmark::State& state) {
  Data& d = data();
  long failed = 0;
  for (auto _ : state) benchmark::DoNotOptimize(translate("BENCH.TO.DELIMITED", d.fixed, failed));
  if (failed) state.SkipWithError("lines failed");
  report(state, d.lines, peakKb(RUSAGE_SELF));
}

// The same jobs by other tools, run as child processes on the same files.
// A child started from this process carries this process's peak memory
// into its own count, so /usr/bin/time (a small process of its own)
// measures the tool.
void runTool(benchmark::State& state, const std::string& command) {
  Data& d = data();
  const std::string peakFile = d.dir + "/peak";
  const std::string line = command + " > /dev/null";
  long peak = 0;
  for (auto _ : state) {
    if (!benchsupport::runChild({.argv = {"/usr/bin/time", "-f", "%M", "-o", peakFile, "sh", "-c", line},
                                 .err = benchsupport::Child::Err::Inherit})
             .ok()) {
      state.SkipWithError(("not available or failed: " + command).c_str());
      return;
    }
    long kb = 0;
    std::ifstream(peakFile) >> kb;
    peak = std::max(peak, kb);
  }
  report(state, d.lines, peak);
}

// The gawk programs do what the mappings do: fields cut or padded to their
// columns, and VALUE the product of the two amounts written as a decimal
// number is (no trailing zeros).
const char* kAwkToFixedProgram =
    "{d=$6; gsub(/-/,\"\",d); v=sprintf(\"%.2f\", $3*$4); sub(/\\.?0+$/, \"\", v); "
    "printf \"%10.10s%10.10s%010.2f%08d%10.10s%08d%10.10s%10.10s%10.10s%08d%10.10s%10.10s\\n\", "
    "$1,$2,$3,$4,$5,d,substr($7,1,4),$8,$9,today,v,$12}";
const char* kAwkToDelimitedProgram =
    "BEGIN{FIELDWIDTHS=\"10 10 10 8 10 8 10 10 10 8 10 10\"; OFS=\",\"} {$1=$1; print}";

// The business date the mapping's "!TODAY" gives: the host's, not the clock's.
std::string today() {
  data();
  return host::commons().TODAY.str();
}

std::string awkToFixed(const std::string& file) {
  return "gawk -F, -v today=" + today() + " '" + kAwkToFixedProgram + "' " + file;
}
std::string awkToDelimited(const std::string& file) {
  return std::string("gawk '") + kAwkToDelimitedProgram + "' " + file;
}

const char* kMillerToFixed =
    "mlr --inidx --ifs , --onidx --ofs '' put '"
    "func rj(s, n) { p = \"          \" . s; return substr1(p, strlen(p) - n + 1, strlen(p)) } "
    "$6 = gsub($6, \"-\", \"\"); $7 = substr1($7, 1, 4); $10 = strftime(systime(), \"%Y%m%d\"); "
    "$11 = fmtnum(float($3) * float($4), \"%10.2f\"); "
    "$1 = rj($1, 10); $2 = rj($2, 10); $3 = rj($3, 10); $4 = fmtnum(int($4), \"%08d\"); $5 = rj($5, 10); "
    "$8 = rj($8, 10); $9 = rj($9, 10); $12 = rj($12, 10)'";

void BM_GawkDelimitedToFixed(benchmark::State& state) {
  runTool(state, awkToFixed(data().dir + "/in.csv"));
}
void BM_MillerDelimitedToFixed(benchmark::State& state) {
  runTool(state, std::string(kMillerToFixed) + " " + data().dir + "/in.csv");
}
void BM_GawkFixedToDelimited(benchmark::State& state) {
  runTool(state, awkToDelimited(data().dir + "/in.fixed"));
}
void BM_MillerFixedToDelimited(benchmark::State& state) {
  // The whole line is field 1 (it holds no tab) and is cut by position.
  runTool(state,
          "mlr --inidx --ifs tab --onidx --ofs , put 's = $1; $* = {"
          "\"1\": substr1(s, 1, 10), \"2\": substr1(s, 11, 20), \"3\": substr1(s, 21, 30), "
          "\"4\": substr1(s, 31, 38), \"5\": substr1(s, 39, 48), \"6\": substr1(s, 49, 56), "
          "\"7\": substr1(s, 57, 66), \"8\": substr1(s, 67, 76), \"9\": substr1(s, 77, 86), "
          "\"10\": substr1(s, 87, 94), \"11\": substr1(s, 95, 104), \"12\": substr1(s, 105, 114)}' " +
              data().dir + "/in.fixed");
}

// The first `lines` lines of `text`, written to `path` once.
std::string prefixFile(const std::string& text, long lines, const std::string& path) {
  std::size_t end = 0;
  for (long n = 0; n < lines && end < text.size(); ++n) {
    const std::size_t nl = text.find('\n', end);
    end = nl == std::string::npos ? text.size() : nl + 1;
  }
  if (!std::filesystem::exists(path)) std::ofstream(path) << std::string_view(text).substr(0, end);
  return path;
}

// Runs argv (output to `out`) and returns its CPU seconds, user and
// system; -1 when it did not start or failed.
double cpuSeconds(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                  const char* out = "/dev/null") {
  const benchsupport::ChildRun run = benchsupport::runChild({.argv = args, .out = out, .env = extraEnv});
  return run.ok() ? run.cpuSeconds : -1;
}

// Arguments: direction (0 delimited to fixed, 1 fixed to delimited), lines
// (NUV_BENCH_LINES caps them). Five interleaved pairs; the ratio is nuv's
// CPU seconds over gawk's, min and median over the pairs.
void BM_TranslateCommandVsGawk(benchmark::State& state) {
  Data& d = data();
  const bool toFixed = state.range(0) == 0;
  const long lines = std::min<long>(state.range(1), d.lines);
  const std::string file =
      toFixed ? prefixFile(d.delimited, lines, d.dir + "/in." + std::to_string(lines) + ".csv")
              : prefixFile(d.fixed, lines, d.dir + "/in." + std::to_string(lines) + ".fixed");
  const std::vector<std::string> nuv{std::string(NUV_BIN_DIR) + "/nuv", "translate", "--account", d.root.root(),
                                     toFixed ? "BENCH.TO.FIXED" : "BENCH.TO.DELIMITED", file};
  const std::vector<std::string> awk =
      toFixed ? std::vector<std::string>{"gawk", "-F,", "-v", "today=" + today(), kAwkToFixedProgram, file}
              : std::vector<std::string>{"gawk", kAwkToDelimitedProgram, file};
  const std::vector<std::string> env{"NUV_PASSWORD=" + d.root.password()};
  // Both do the same job: on the first thousand lines they write the same.
  {
    const std::string sample = toFixed ? prefixFile(d.delimited, 1000, d.dir + "/sample.csv")
                                       : prefixFile(d.fixed, 1000, d.dir + "/sample.fixed");
    std::vector<std::string> nuvSample(nuv), awkSample(awk);
    nuvSample.back() = awkSample.back() = sample;
    const std::string nuvOut = d.dir + "/sample.nuv", awkOut = d.dir + "/sample.awk";
    std::stringstream a, b;
    if (cpuSeconds(nuvSample, env, nuvOut.c_str()) >= 0 && cpuSeconds(awkSample, {}, awkOut.c_str()) >= 0) {
      a << std::ifstream(nuvOut).rdbuf();
      b << std::ifstream(awkOut).rdbuf();
    }
    if (a.str().empty() || a.str() != b.str()) {
      std::fprintf(stderr, "nuv:\n%.400s\ngawk:\n%.400s\n", a.str().c_str(), b.str().c_str());
      state.SkipWithError("nuv translate and gawk do not write the same");
      return;
    }
  }
  constexpr int kPairs = 5;
  std::vector<double> ratios, nuvCpu, awkCpu;
  for (auto _ : state) {
    for (int p = 0; p < kPairs; ++p) {
      const double n = cpuSeconds(nuv, env), a = cpuSeconds(awk, {});
      if (n < 0 || a <= 0) {
        state.SkipWithError(n < 0 ? "nuv translate failed" : "gawk not available or failed");
        return;
      }
      nuvCpu.push_back(n);
      awkCpu.push_back(a);
      ratios.push_back(n / a);
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_median"] = median(ratios);
  state.counters["nuv_cpu_s"] = median(nuvCpu);
  state.counters["gawk_cpu_s"] = median(awkCpu);
  state.counters["lines"] = static_cast<double>(lines);
}

}  // namespace

BENCHMARK(BM_TranslateDelimitedToFixed)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_GawkDelimitedToFixed)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MillerDelimitedToFixed)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TranslateFixedToDelimited)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_GawkFixedToDelimited)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MillerFixedToDelimited)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TranslateCommandVsGawk)
    ->ArgsProduct({{0, 1}, {200000, 1000000}})
    ->ArgNames({"to_delimited", "lines"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
