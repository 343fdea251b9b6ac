// The data the developer search tool is measured on, beside grep over the
// same records: records of 200 lines, one record in a hundred holding the
// string on line 100.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "mv/files.h"

namespace benchsupport {

constexpr int kSearchLines = 200;
constexpr char kSearchNeedle[] = "NEEDLE.XYZ";

// Record n, its lines joined by `sep`.
inline std::string searchRecord(long n, char sep) {
  std::string rec;
  rec.reserve(kSearchLines * 36);
  for (int line = 1; line <= kSearchLines; ++line) {
    if (line > 1) rec += sep;
    if (n % 100 == 0 && line == 100) {
      rec += "      CALL " + std::string(kSearchNeedle) + "(REC)";
      continue;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "      CALL STEP.%03d(REC.%06ld, AMT)", line, n);
    rec += buf;
  }
  return rec;
}

// Records PRG1 to PRG<records>, in a hashed file SEARCH.BP made in the
// current account and as one plain file each in `folder`.
inline bool makeSearchData(const std::string& folder, long records) {
  std::error_code ec;
  std::filesystem::create_directory(folder, ec);
  if (!std::filesystem::is_directory(folder, ec)) return false;
  for (long n = 1; n <= records; ++n)
    std::ofstream(folder + "/PRG" + std::to_string(n)) << searchRecord(n, '\n') << '\n';
  mv::File f;
  if (!mv::createHashedFile("SEARCH.BP").ok() || !mv::openFile("SEARCH.BP", f).ok()) return false;
  return bulkLoad(f, records, [](long n, std::string& id, std::string& rec) {
    id = "PRG" + std::to_string(n + 1);
    rec = searchRecord(n + 1, mv::kFieldMark);
  });
}

}  // namespace benchsupport
