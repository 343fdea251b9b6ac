// OPFF: a hit in a full ring of 500 keys (the key found last in the linear
// search) against the open the cache spares, and against a host file, which
// goes through OPF on every call.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/commons.h"
#include "mv/files.h"
#include "mv/seqfile.h"

using benchsupport::must;

namespace {

class BenchAccount : benchsupport::TempAccountDir {
 public:
  BenchAccount() {
    mv::resetAllCommons();
    must(mv::createHashedFile("VOC", false));
    must(mv::createHashedFile("F.FILE.CONTROL", false));
    must(mv::createHashedFile("F.PARAM", false));
    must(mv::createDirectoryFile("RING"));
  }
  ~BenchAccount() {
    mv::resetAllCommons();
    host::clearReadCache();
  }
};

mv::Var sequential(const std::string& id) {
  return mv::cat(mv::Var("./RING"), mv::FM, "", mv::FM, "SEQUENTIAL", mv::FM, id);
}

void BM_OpffHitLastOfFiveHundred(benchmark::State& state) {
  BenchAccount account;
  mv::Var out;
  for (int i = 1; i <= 500; ++i) {
    mv::Var in = sequential("R" + std::to_string(i));
    mv::call("OPFF", {&in, &out});
  }
  mv::Var in = sequential("R500");
  for (auto _ : state) {
    mv::call("OPFF", {&in, &out});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_OpffHitLastOfFiveHundred);

// What a miss costs beside the search: the VOC open and the record's open.
void BM_OpenSpared(benchmark::State& state) {
  BenchAccount account;
  mv::SeqFile seq;
  // The item is not there yet: the open says so, and create() makes it.
  if (const mv::Result r = mv::SeqFile::open("./RING", mv::Var("R1"), seq); !r && r.outcome != mv::Outcome::NotFound)
    must(r);
  must(seq.create());
  for (auto _ : state) {
    mv::File voc;
    must(mv::openFile("VOC", voc));
    mv::SeqFile s;
    benchmark::DoNotOptimize(mv::SeqFile::open("./RING", mv::Var("R1"), s));
  }
}
BENCHMARK(BM_OpenSpared);

void BM_OpffHostFileThroughOpf(benchmark::State& state) {
  BenchAccount account;
  mv::Var in("F.PARAM"), out;
  for (auto _ : state) {
    mv::call("OPFF", {&in, &out});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_OpffHostFileThroughOpf);

}  // namespace
