// Hashed files against the physical floor: the same write and read loops on
// raw SQLite with the same schema and settings, in the same binary. Each
// write is its own durable transaction, as the toolkit writes.
//
//   nuv_bench --benchmark_filter='Hashed|RawSqlite|Select'
//
// The read pair reports hashed/raw as `ratio_median` (and `ratio_min`).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "pair_ratio.h"
#include "mv/files.h"
#include "mv/query.h"

using benchsupport::must;

namespace {

constexpr long kRecords = 100000;

using TempDir = benchsupport::TempAccountDir;

std::string idOf(long i) {
  std::string s = std::to_string(i);
  return "ID" + std::string(8 - s.size(), '0') + s;
}

// About 200 bytes in ten fields.
std::string recordOf(long i) {
  std::string r;
  for (int f = 1; f <= 10; ++f) {
    if (f > 1) r += '\xFE';
    r += "FIELD" + std::to_string(f) + "-" + std::to_string(i) + std::string(8, 'x');
  }
  r.resize(200, 'y');
  return r;
}

sqlite3* openRaw(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
               "CREATE TABLE IF NOT EXISTS records(id BLOB PRIMARY KEY NOT NULL,"
               " record BLOB NOT NULL) WITHOUT ROWID;",
               nullptr, nullptr, nullptr);
  return db;
}

void writeRaw(sqlite3* db, long n) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO records(id, record) VALUES(?1, ?2)", -1, &st,
                     nullptr);
  for (long i = 0; i < n; ++i) {
    const std::string id = idOf(i), rec = recordOf(i);
    sqlite3_bind_blob(st, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    sqlite3_bind_blob(st, 2, rec.data(), static_cast<int>(rec.size()), SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

void BM_HashedFileWrite(benchmark::State& state) {
  TempDir dir;
  must(mv::createHashedFile("F", false));
  mv::File f;
  must(mv::openFile("F", f));
  for (auto _ : state) {
    for (long i = 0; i < kRecords; ++i)
      if (!f.write(mv::Var(idOf(i)), mv::Var(recordOf(i))).ok()) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_RawSqliteWrite(benchmark::State& state) {
  TempDir dir;
  sqlite3* db = openRaw(dir.path() + "/F");
  for (auto _ : state) writeRaw(db, kRecords);
  sqlite3_close_v2(db);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The same 10^5 records in a hashed file and in a raw database beside it,
// each loaded and closed before the reading connection opens: both start
// from a checkpointed database, so both pay the same per-read work (with an
// empty write-ahead log SQLite takes the database's size at every read
// transaction; a connection that wrote the records itself would skip that).
struct ReadFixture {
  TempDir dir;
  mv::File hashed;
  sqlite3* raw = nullptr;
  sqlite3_stmt* select = nullptr;

  ReadFixture() {
    must(mv::createHashedFile("F", false));
    load(dir.path() + "/F");
    must(mv::openFile("F", hashed));
    load(dir.path() + "/RAW");
    raw = openRaw(dir.path() + "/RAW");
    sqlite3_prepare_v2(raw, "SELECT record FROM records WHERE id=?1", -1, &select, nullptr);
  }
  ~ReadFixture() {
    sqlite3_finalize(select);
    sqlite3_close_v2(raw);
  }
  ReadFixture(const ReadFixture&) = delete;
  ReadFixture& operator=(const ReadFixture&) = delete;

  static void load(const std::string& path) {
    sqlite3* db = openRaw(path);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    writeRaw(db, kRecords);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
  }

  // Each record once, by id, through the runtime; the bytes read.
  std::size_t readHashed() const {
    mv::Var rec;
    std::size_t bytes = 0;
    for (long i = 0; i < kRecords; ++i) {
      if (!hashed.read(mv::Var(idOf(i)), rec).ok()) std::abort();
      bytes += rec.len();
    }
    return bytes;
  }

  // The same reads straight on SQLite, copying each record out as the runtime does.
  std::size_t readRaw() const {
    std::string rec;
    std::size_t bytes = 0;
    for (long i = 0; i < kRecords; ++i) {
      const std::string id = idOf(i);
      sqlite3_bind_blob(select, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      if (sqlite3_step(select) != SQLITE_ROW) std::abort();
      rec.assign(static_cast<const char*>(sqlite3_column_blob(select, 0)),
                 static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
      bytes += rec.size();
      sqlite3_reset(select);
    }
    return bytes;
  }
};

double secondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Hashed-file reads against raw SQLite as a same-run pair: each pair reads
// every record both ways, the side that goes first alternating, and the
// counters give the hashed/raw time ratio (min and median over the pairs)
// and each side's median reads per second.
void BM_HashedReadVsRawSqlite(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  ReadFixture fx;
  fx.readHashed();  // warm both caches before the first pair
  fx.readRaw();
  std::vector<double> ratios, hashedRates, rawRates;
  std::size_t bytes = 0;
  for (auto _ : state) {
    ratios.clear();
    hashedRates.clear();
    rawRates.clear();
    for (int p = 0; p < pairs; ++p) {
      double hashed = 0, raw = 0;
      auto hashedSide = [&] { hashed = secondsOf([&] { bytes += fx.readHashed(); }); };
      auto rawSide = [&] { raw = secondsOf([&] { bytes += fx.readRaw(); }); };
      if (p % 2 == 0) {
        hashedSide();
        rawSide();
      } else {
        rawSide();
        hashedSide();
      }
      ratios.push_back(hashed / raw);
      hashedRates.push_back(kRecords / hashed);
      rawRates.push_back(kRecords / raw);
    }
  }
  benchmark::DoNotOptimize(bytes);
  benchsupport::reportPairs(state, ratios);
  state.counters["hashed_per_s"] = benchsupport::median(hashedRates);
  state.counters["raw_per_s"] = benchsupport::median(rawRates);
}

// SELECT with a WITH clause over 10^5 records (one in ten passes).
void BM_SelectWith(benchmark::State& state) {
  TempDir dir;
  must(mv::createHashedFile("F"));
  {
    sqlite3* db = openRaw(dir.path() + "/F");
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(id, record) VALUES(?1, ?2)", -1, &st, nullptr);
    for (long i = 0; i < kRecords; ++i) {
      const std::string id = idOf(i);
      std::string rec = recordOf(i);
      rec += std::string("\xFE") + (i % 10 == 0 ? "N" : "Y");  // field 11
      sqlite3_bind_blob(st, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      sqlite3_bind_blob(st, 2, rec.data(), static_cast<int>(rec.size()), SQLITE_STATIC);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
  }
  mv::File dict;
  must(mv::openDict("F", dict));
  must(dict.write("MARK", mv::Var(std::string("D\xFE" "11"))));
  std::size_t found = 0;
  for (auto _ : state) {
    mv::QueryResult r = mv::runQuery("SELECT F WITH MARK EQ \"N\"");
    if (!r.ok) std::abort();
    found = r.ids.size();
  }
  if (found != static_cast<std::size_t>(kRecords / 10)) std::abort();
  state.SetItemsProcessed(state.iterations() * kRecords);
}

}  // namespace

BENCHMARK(BM_HashedFileWrite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSqliteWrite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashedReadVsRawSqlite)->Arg(7)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectWith)->Unit(benchmark::kMillisecond);
