// Records through the application template: an input and its authorisation
// of the example application HOST.TEST per iteration, on a seeded root, the
// template's own steps and the host's generic main doing all the work.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <random>
#include <string>

#include "host/fileio.h"
#include "host/input_source.h"
#include "host/seed.h"
#include "host/session.h"
#include "host/template.h"
#include "mv/commons.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "mv/terminal.h"

namespace {

class Events : public host::InputSource {
 public:
  explicit Events(std::deque<host::InputEvent> e) : events_(std::move(e)) {}
  bool ofsMode() const override { return true; }
  std::optional<host::InputEvent> next() override {
    if (events_.empty()) return std::nullopt;
    host::InputEvent e = std::move(events_.front());
    events_.pop_front();
    return e;
  }

 private:
  std::deque<host::InputEvent> events_;
};

host::InputEvent event(host::InputEvent::Kind kind, std::string value, std::string field = "") {
  host::InputEvent e;
  e.kind = kind;
  e.value = mv::Var(std::move(value));
  e.field = std::move(field);
  return e;
}

class SignedOnRoot {
 public:
  SignedOnRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuvbench.XXXXXX").string();
    base_ = ::mkdtemp(pattern.data());
    std::random_device random;
    host::RootOptions options;
    options.seedDir = (std::filesystem::path(__FILE__).parent_path().parent_path() / "seed").string();
    for (int i = 0; i < 24; ++i) options.password += "0123456789abcdef"[random() & 15];
    options.cost = host::HashCost::Minimum;
    ok_ = host::createRoot(base_ + "/root", options).ok();
    mv::setAccountDir(base_ + "/root/acct");
    mv::resetAllCommons();
    mv::useHeadlessTerminal();
    host::setDefaultUser("INPUTTER");
    ok_ = ok_ && host::signOn(host::SignOnRequest{}).ok();
  }
  ~SignedOnRoot() {
    mv::releaseAllLocks();
    mv::setAccountDir("");
    host::clearReadCache();
    mv::resetAllCommons();
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  bool ok() const { return ok_; }

 private:
  std::string base_;
  bool ok_ = false;
};

void run(std::deque<host::InputEvent> events) {
  Events source(std::move(events));
  host::InputSourceScope scope(&source);
  host::runApplication("HOST.TEST", host::RunOptions{});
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
    const std::string id = "B" + std::to_string(++n);
    run({event(K::Function, "I"), event(K::Id, id), event(K::Field, "NAME " + id, "NAME"),
         event(K::Field, "B", "CATEGORY"), event(K::Field, "GB0010001", "COMPANY")});
    run({event(K::Function, "A"), event(K::Id, id)});
  }
  mv::File live;
  mv::Var rec;
  if (!host::openHostFile("F.HOST.TEST", live).ok() || !live.read(mv::Var("B" + std::to_string(n)), rec).ok())
    state.SkipWithError("the last record was not authorised");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TemplateInputAndAuthorise)->Unit(benchmark::kMicrosecond);

}  // namespace
