// Hashed files against the physical floor: the same write and read loops on
// raw SQLite with the same schema and settings, in the same binary. Each
// write is its own durable transaction, as the toolkit writes.
//
//   nuv_bench --benchmark_filter='Hashed|RawSqlite|Select'
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "bench_support.h"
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

void BM_HashedFileRead(benchmark::State& state) {
  TempDir dir;
  must(mv::createHashedFile("F", false));
  {
    sqlite3* db = openRaw(dir.path() + "/F");
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    writeRaw(db, kRecords);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db);
  }
  mv::File f;
  must(mv::openFile("F", f));
  mv::Var rec;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (long i = 0; i < kRecords; ++i) {
      if (!f.read(mv::Var(idOf(i)), rec).ok()) std::abort();
      bytes += rec.len();
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_RawSqliteRead(benchmark::State& state) {
  TempDir dir;
  sqlite3* db = openRaw(dir.path() + "/F");
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  writeRaw(db, kRecords);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT record FROM records WHERE id=?1", -1, &st, nullptr);
  std::string rec;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (long i = 0; i < kRecords; ++i) {
      const std::string id = idOf(i);
      sqlite3_bind_blob(st, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_ROW) std::abort();
      rec.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                 static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
      bytes += rec.size();
      sqlite3_reset(st);
    }
  }
  benchmark::DoNotOptimize(bytes);
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
  state.SetItemsProcessed(state.iterations() * kRecords);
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
BENCHMARK(BM_HashedFileRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSqliteRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectWith)->Unit(benchmark::kMillisecond);
