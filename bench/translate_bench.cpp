// Translating flat files with a mapping, through the path `nuv translate`
// uses (translateLines), beside the same job done by gawk and by Miller on
// the same data in the same run. Lines per second are the counters to
// compare; peak memory is reported per benchmark (self, or the child for
// gawk and Miller); rates are by wall-clock time, as the tools run apart.
// NUV_BENCH_LINES sets the line count (default 1000000).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_support.h"

extern char** environ;
#include "conversion/conversion.h"
#include "host/fileio.h"
#include "mv/files.h"

namespace {

long lineCount() {
  const char* n = std::getenv("NUV_BENCH_LINES");
  return n && std::atol(n) > 0 ? std::atol(n) : 1000000;
}

// 12 columns, about 120 bytes a line.
std::string delimitedData(long lines) {
  std::string out;
  out.reserve(static_cast<std::size_t>(lines) * 124);
  char buf[256];
  for (long i = 1; i <= lines; ++i) {
    std::snprintf(buf, sizeof buf,
                  "ID%08ld,CUSTOMER NAME %ld,%ld.%02ld,%ld,EUR,2026-01-%02ld,BR%04ld,REF%010ld,CODE%03ld,"
                  "SOME FREE TEXT %ld,%ld,Y\n",
                  i, i % 9973, (i * 37) % 100000, i % 100, i % 500, 1 + i % 28, i % 9999, i * 7, i % 1000,
                  i % 77, i % 12345);
    out += buf;
  }
  return out;
}

struct Line {
  const char *id, *in, *out, *func, *param, *format;
};

// Delimited to fixed width: FIELD fetches, "10R" and "8'0'R" masks, one CONV,
// one EXTRACT, one COMMON "!TODAY" and one CALC.
const Line kToFixed[] = {
    {"ID", "1,1", "1,10", "", "", "10R"},
    {"NAME", "2,1", "11,10", "", "", "10R"},
    {"AMT", "3,1", "21,10", "", "", "10R"},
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
    const char* argv[] = {"time", "-f", "%M", "-o", peakFile.c_str(), "sh", "-c", line.c_str(), nullptr};
    pid_t pid = 0;
    int status = 0;
    if (::posix_spawn(&pid, "/usr/bin/time", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError(("not available or failed: " + command).c_str());
      return;
    }
    long kb = 0;
    std::ifstream(peakFile) >> kb;
    peak = std::max(peak, kb);
  }
  report(state, d.lines, peak);
}

const char* kAwkToFixed =
    "gawk -F, -v today=\"$(date +%Y%m%d)\" '{d=$6; gsub(/-/,\"\",d); "
    "printf \"%10s%10s%10s%08d%10s%08d%10s%10s%10s%08d%10s%10s\\n\", $1,$2,$3,$4,$5,d,substr($7,1,4),$8,$9,"
    "today,$3*$4,$12}'";
const char* kMillerToFixed =
    "mlr --inidx --ifs , --onidx --ofs '' put '"
    "func rj(s, n) { p = \"          \" . s; return substr1(p, strlen(p) - n + 1, strlen(p)) } "
    "$6 = gsub($6, \"-\", \"\"); $7 = substr1($7, 1, 4); $10 = strftime(systime(), \"%Y%m%d\"); "
    "$11 = fmtnum(float($3) * float($4), \"%10.2f\"); "
    "$1 = rj($1, 10); $2 = rj($2, 10); $3 = rj($3, 10); $4 = fmtnum(int($4), \"%08d\"); $5 = rj($5, 10); "
    "$8 = rj($8, 10); $9 = rj($9, 10); $12 = rj($12, 10)'";

void BM_GawkDelimitedToFixed(benchmark::State& state) {
  runTool(state, std::string(kAwkToFixed) + " " + data().dir + "/in.csv");
}
void BM_MillerDelimitedToFixed(benchmark::State& state) {
  runTool(state, std::string(kMillerToFixed) + " " + data().dir + "/in.csv");
}
void BM_GawkFixedToDelimited(benchmark::State& state) {
  runTool(state,
          "gawk 'BEGIN{FIELDWIDTHS=\"10 10 10 8 10 8 10 10 10 8 10 10\"; OFS=\",\"} {$1=$1; print}' " +
              data().dir + "/in.fixed");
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

}  // namespace

BENCHMARK(BM_TranslateDelimitedToFixed)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_GawkDelimitedToFixed)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MillerDelimitedToFixed)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_TranslateFixedToDelimited)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_GawkFixedToDelimited)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MillerFixedToDelimited)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
