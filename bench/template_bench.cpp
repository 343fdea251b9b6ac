// Records through the application template: an input and its authorisation
// of the example application HOST.TEST per iteration, on a seeded root, the
// template's own steps and the host's generic main doing all the work.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>

#include "bench_support.h"
#include "host/fileio.h"
#include "host/input_source.h"
#include "host/template.h"
#include "mv/files.h"

using benchsupport::must;

namespace {

// Benchmarks one input and one authorisation of a HOST.TEST record per iteration, with scripted
// events in place of a user. Events hands its queued InputEvents to the host one at a time, in OFS
// mode, until the queue is empty. run installs a queue as the input source for a single
// runApplication call and passes the result to must. After the loop, the last id is read back from
// F.HOST.TEST.
class Events : public host::InputSource {
 public:
  explicit Events(std::deque<host::InputEvent> e) : events_(std::move(e)) {}
  bool ofsMode() const override { return true; }
  std::optional<host::InputEvent> next() override {
    // An empty queue answers nullopt, which ends the scripted session.
    if (events_.empty()) return std::nullopt;
    host::InputEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

 private:
  std::deque<host::InputEvent> events_;
};

// The field name is left empty for events such as Function and Id, which name no field.
host::InputEvent event(host::InputEvent::Kind kind, std::string value, std::string field = "") {
  host::InputEvent e;
  e.kind = kind;
  e.value = mv::Var(std::move(value));
  e.field = std::move(field);
  return e;
}

using benchsupport::SignedOnRoot;

void run(std::deque<host::InputEvent> events) {
  Events source(std::move(events));
  // The scope is given the address of a local, so it ends with this function before source is
  // destroyed.
  host::InputSourceScope scope(&source);
  must(host::runApplication("HOST.TEST", host::RunOptions{}));
}

void BM_TemplateInputAndAuthorise(benchmark::State& state) {
  SignedOnRoot root;
  if (!root.ok()) {
    state.SkipWithError("no seeded root");
    return;
  }
  using K = host::InputEvent::Kind;
  long n = 0;
  for (auto _ : state) {
    // Each iteration uses a fresh id, B1, then B2 and so on, so no input meets a record made
    // earlier.
    const std::string id = "B" + std::to_string(++n);
    run({event(K::Function, "I"), event(K::Id, id), event(K::Field, "NAME " + id, "NAME"),
         event(K::Field, "B", "CATEGORY"), event(K::Field, "GB0010001", "COMPANY")});
    run({event(K::Function, "A"), event(K::Id, id)});
  }
  // Only the last id, B<n>, is checked; finding it on F.HOST.TEST shows that the final
  // authorisation wrote it.
  mv::File live;
  mv::Var rec;
  if (!host::openHostFile("F.HOST.TEST", live).ok() || !live.read(mv::Var("B" + std::to_string(n)), rec).ok())
    state.SkipWithError("the last record was not authorised");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TemplateInputAndAuthorise)->Unit(benchmark::kMicrosecond);

}  // namespace
