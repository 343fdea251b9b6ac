// The time a release takes to compile and catalogue one site routine: the
// release's "EB.COMPILE <file>" on a one-item list, which compiles the
// source with the system compiler and links the site library again. The
// counter "catalog_s" is a CATALOG of the routine's object alone (the link
// without the compile), from the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bench_support.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/select.h"

namespace {

namespace fs = std::filesystem;
using benchsupport::SignedOnRoot;

// The public headers a site routine compiles against, as `nuv init` puts
// them under the root.
void copyHeaders(const fs::path& include) {
  const fs::path source = fs::path(__FILE__).parent_path().parent_path();
  const std::pair<const char*, const char*> dirs[] = {
      {"platform/runtime/include/mv", "mv"}, {"platform/host/include/host", "host"}, {"src/shared", "shared"}};
  for (const auto& [from, to] : dirs) {
    fs::create_directories(include / to);
    for (const auto& e : fs::directory_iterator(source / from))
      if (e.path().extension() == ".h") fs::copy_file(e.path(), include / to / e.path().filename());
  }
}

std::string routineSource(long serial) {
  return "#include \"host/commons.h\"\n#include \"mv/calls.h\"\n\n"
         "MV_ROUTINE(\"V.BENCH.STAMP\", VRK_V_2EBENCH_2ESTAMP, 0) {\n"
         "  host::Commons& H = host::prologue();\n"
         "  H.R_NEW(8) = mv::cat(mv::Var(\"STAMPED " + std::to_string(serial) + " FOR \"), H.ID_NEW);\n}\n";
}

class EnvSetting {
 public:
  EnvSetting(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvSetting() { old_ ? (void)::setenv(name_, old_->c_str(), 1) : (void)::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

void BM_CompileAndCatalogueOneSiteRoutine(benchmark::State& state) {
  SignedOnRoot root("nuvcompilebench");
  if (!root.ok()) {
    state.SkipWithError("no seeded root");
    return;
  }
  const fs::path top(root.root());
  copyHeaders(top / "include");
  fs::create_directories(top / "lib");
  EnvSetting lib("VRKDEV_LIB", (top / "lib").string());
  if (!mv::createDirectoryFile("SITE.BP").ok()) {
    state.SkipWithError("no program file");
    return;
  }
  mv::File bp;
  if (!mv::openFile("SITE.BP", bp).ok()) {
    state.SkipWithError("no program file");
    return;
  }
  double catalogSeconds = 0;
  long serial = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new text each time, so nothing can reuse an earlier compile.
    if (!bp.write(mv::Var("V.BENCH.STAMP"), mv::Var(routineSource(++serial))).ok()) {
      state.SkipWithError("source not written");
      return;
    }
    mv::writeList(mv::Var("V.BENCH.STAMP"));
    state.ResumeTiming();
    mv::Var output;
    const int rc = mv::execute("EB.COMPILE SITE.BP", output);

    state.PauseTiming();
    if (rc != mv::kCommandOk || output.str().find("catalogued into") == std::string::npos) {
      state.SkipWithError(("not compiled and catalogued: " + output.str()).c_str());
      return;
    }
    mv::writeList(mv::Var("$V.BENCH.STAMP"));
    const auto start = std::chrono::steady_clock::now();
    mv::execute("CATALOG SITE.BP", output);
    catalogSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  state.counters["catalog_s"] = catalogSeconds;
}
BENCHMARK(BM_CompileAndCatalogueOneSiteRoutine)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
