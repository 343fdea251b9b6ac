// Dynamic-array walks that routines run over long lists: each must cost a
// constant time per element, whatever the length of the list.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "mv/var.h"

namespace {

using mv::Var;

// A session process keeps its heap. By default the allocator hands every
// freed multi-megabyte buffer back to the kernel, and the next iteration
// pays a page fault per 4 KiB to get it again; at 10^6 fields that, not the
// array code, would triple the time per element. Keep freed memory instead,
// as a long-running process effectively does.
const bool kHeapKept = [] {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  return true;
}();

Var fields(long n) {
  Var a;
  for (long i = 1; i <= n; ++i) a.replace(-1, Var("FIELD." + std::to_string(i)));
  return a;
}

// Seconds per element, next to the usual time per iteration.
void perElement(benchmark::State& state, long n) {
  state.counters["per_element"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                  benchmark::Counter::kInvert);
}

void BM_ExtractFieldsInOrder(benchmark::State& state) {
  const long n = state.range(0);
  const Var a = fields(n);
  for (auto _ : state) {
    for (long i = 1; i <= n; ++i) benchmark::DoNotOptimize(a.extract(i));
  }
  perElement(state, n);
}

void BM_AppendFields(benchmark::State& state) {
  const long n = state.range(0);
  const Var value("FIELD.123456");
  for (auto _ : state) {
    Var a;
    for (long i = 1; i <= n; ++i) a.replace(-1, value);
    benchmark::DoNotOptimize(a.str().data());
  }
  perElement(state, n);
}

// One LOCATE of the last value of an n-value list: linear in n by nature.
void BM_LocateLastValue(benchmark::State& state) {
  const long n = state.range(0);
  std::string text;
  for (long i = 1; i <= n; ++i) {
    if (i > 1) text += mv::kValueMark;
    text += "V" + std::to_string(i);
  }
  const Var list(text);
  const Var last("V" + std::to_string(n));
  for (auto _ : state) {
    long pos = 0;
    benchmark::DoNotOptimize(list.locate(last, pos, 1));
    if (pos != n) state.SkipWithError("LOCATE missed the last value");
  }
  perElement(state, n);
}

void BM_RemoveWalk(benchmark::State& state) {
  const long n = state.range(0);
  Var a = fields(n);
  for (auto _ : state) {
    a.resetRemove();
    int code = 1;
    while (code) benchmark::DoNotOptimize(a.removeNext(code));
  }
  perElement(state, n);
}

// Storing a field's values one after another, then reading them back in
// order: the walk a routine runs over a multi-valued field.
void BM_ValuesOfOneFieldInOrder(benchmark::State& state) {
  const long n = state.range(0);
  const Var value("VALUE.1234");
  for (auto _ : state) {
    Var a("HEAD");
    for (long i = 1; i <= n; ++i) a.replace(2, i, value);
    for (long i = 1; i <= n; ++i) benchmark::DoNotOptimize(a.extract(2, i));
  }
  perElement(state, n);
}

// The same for the sub-values of one value.
void BM_SubValuesOfOneValueInOrder(benchmark::State& state) {
  const long n = state.range(0);
  const Var value("SUB.1234");
  for (auto _ : state) {
    Var a("HEAD");
    for (long i = 1; i <= n; ++i) a.replace(2, 3, i, value);
    for (long i = 1; i <= n; ++i) benchmark::DoNotOptimize(a.extract(2, 3, i));
  }
  perElement(state, n);
}

// A short record, as read from a file, copied and its fields read in order:
// the case where keeping walk positions costs more than it saves.
void BM_ShortRecordFieldsInOrder(benchmark::State& state) {
  const long n = state.range(0);
  Var record;
  for (long i = 1; i <= n; ++i) record.replace(-1, Var("F" + std::to_string(i)));
  for (auto _ : state) {
    Var r = record;
    for (long i = 1; i <= n; ++i) benchmark::DoNotOptimize(r.extract(i));
  }
  perElement(state, n);
}

BENCHMARK(BM_ExtractFieldsInOrder)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendFields)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateLastValue)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveWalk)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ValuesOfOneFieldInOrder)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubValuesOfOneValueInOrder)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortRecordFieldsInOrder)->Arg(4)->Arg(12)->Arg(40);

}  // namespace
