// Reading seed files (the format is described in host/seed.h).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "host/seed.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Maps each of the three symbols a seed file writes for a mark byte to that byte. Any other
// character gives 0, which decodeMarks and encodeMarks read as "not a symbol".
char markFor(char c) {
  switch (c) {
    case '^': return '\xFE';
    case ']': return '\xFD';
    case '\\': return '\xFC';
    default: return 0;
  }
}

// The inverse of markFor: gives the symbol for one of the three mark bytes, and 0 for any other
// byte.
char symbolFor(char c) {
  switch (c) {
    case '\xFE': return '^';
    case '\xFD': return ']';
    case '\xFC': return '\\';
    default: return 0;
  }
}

// Errors read "source:line: what", for example "x.seed:7: empty record id".
Status lineError(const std::string& source, int line, const std::string& what) {
  return Status::failure(source + ":" + std::to_string(line) + ": " + what);
}

// Reads in binary mode, so CR bytes and mark bytes reach parseSeed unchanged. Returns false only
// when the file cannot be opened.
bool readFile(const fs::path& p, std::string& text) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  text = ss.str();
  return true;
}

// Sorting makes the load order, and so which error is met first, independent of the directory's
// listing order. No error_code is passed, so a folder that cannot be read throws.
std::vector<fs::path> seedFilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".seed") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

Status loadDir(const fs::path& dir, std::vector<SeedFile>& out) {
  for (const fs::path& p : seedFilesIn(dir)) {
    std::string text;
    if (!readFile(p, text)) return Status::failure("cannot read " + p.string());
    SeedFile f;
    if (Status s = parseSeed(text, p.string(), f); !s) return s;
    // The file name must repeat the header: "@FILE<TAB>DICT F.X<TAB>HASHED" must be in "DICT
    // F.X.seed".
    const std::string expected = (f.dictionary ? "DICT " : "") + f.name;
    if (p.stem().string() != expected)
      return Status::failure(p.string() + ": holds " + expected + ", so the file must be named \"" +
                             expected + ".seed\"");
    out.push_back(std::move(f));
  }
  return Status::success();
}

}  // namespace

// Each symbol becomes its mark byte, while a doubled symbol stands for the symbol itself. So
// "a^^b" gives "a^b", and a lone '^' at the very end still becomes a mark.
std::string decodeMarks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char m = markFor(text[i]);
    if (!m) {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == text[i]) {
      // The post-increment skips the second symbol of the pair.
      out += text[i++];
    } else {
      out += m;
    }
  }
  return out;
}

// Literal symbols are doubled and mark bytes become symbols, so decodeMarks(encodeMarks(x)) gives
// x back.
std::string encodeMarks(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (markFor(c)) {
      out += c;
      out += c;
    } else if (const char s = symbolFor(c)) {
      out += s;
    } else {
      out += c;
    }
  }
  return out;
}

// out is reset first, so on failure it holds a partial parse. Blank and '#' lines are skipped, the
// first other line must be @FILE, and each @ID opens a record that the numbered lines after it
// fill.
Status parseSeed(std::string_view text, const std::string& source, SeedFile& out) {
  out = SeedFile{};
  out.source = source;
  bool haveHeader = false;
  std::vector<std::string> fields;  // of the record being read
  std::set<long> seenFields;
  std::set<std::string> seenIds;
  // Joins the collected fields with the byte '^' decodes to. Fields 1 and 3 given as "a" and "c"
  // give a, mark, empty, mark, c. It must run before fields is cleared for the next record.
  auto finish = [&] {
    if (out.records.empty()) return;
    std::string rec;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) rec += '\xFE';
      rec += fields[i];
    }
    out.records.back().record = mv::Var(rec);
  };
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') {
      if (end == text.size()) break;
      continue;
    }
    const std::size_t tab = line.find('\t');
    const std::string_view key = line.substr(0, tab);
    const std::string_view value = tab == std::string_view::npos ? "" : line.substr(tab + 1);
    if (!haveHeader) {
      if (key != "@FILE") return lineError(source, lineNo, "the first line must be @FILE<TAB>name<TAB>kind");
      const std::size_t tab2 = value.find('\t');
      std::string name(value.substr(0, tab2));
      const std::string_view kind = tab2 == std::string_view::npos ? "" : value.substr(tab2 + 1);
      // A "DICT " prefix is stripped and sets dictionary, so "DICT F.X" names F.X. A dictionary
      // may not be of kind AREA.
      if (name.rfind("DICT ", 0) == 0) {
        out.dictionary = true;
        name = name.substr(5);
      }
      if (name.empty()) return lineError(source, lineNo, "file name missing");
      if (kind == "HASHED") out.kind = SeedFile::Kind::Hashed;
      else if (kind == "DIR") out.kind = SeedFile::Kind::Directory;
      else if (kind == "AREA" && !out.dictionary) out.kind = SeedFile::Kind::Area;
      else return lineError(source, lineNo, "kind must be HASHED, DIR or AREA");
      out.name = name;
      haveHeader = true;
    } else if (key == "@ID") {
      finish();
      std::string id = decodeMarks(value);
      if (id.empty()) return lineError(source, lineNo, "empty record id");
      // Ids are compared after decoding; a repeat is an error, not an overwrite.
      if (!seenIds.insert(id).second) return lineError(source, lineNo, "record " + id + " given twice");
      out.records.push_back({id, mv::Var(""), lineNo});
      fields.clear();
      seenFields.clear();
    } else {
      if (out.records.empty()) return lineError(source, lineNo, "field before the first @ID");
      if (out.kind == SeedFile::Kind::Area)
        return lineError(source, lineNo, "the records of an area are folders and hold no fields");
      // Checking n before each digit keeps it near a million at most, far from overflow. Leading
      // zeros pass, so "07" is field 7, while "0" and an empty key fail below.
      long n = 0;
      for (char c : key) {
        if (c < '0' || c > '9' || n > 100000) return lineError(source, lineNo, "field number expected");
        n = n * 10 + (c - '0');
      }
      if (key.empty() || n < 1 || tab == std::string_view::npos)
        return lineError(source, lineNo, "expected a field number, a TAB and the value");
      if (!seenFields.insert(n).second)
        return lineError(source, lineNo, "field " + std::to_string(n) + " given twice");
      // Fields may come in any order; skipped numbers stay empty.
      if (fields.size() < static_cast<std::size_t>(n)) fields.resize(static_cast<std::size_t>(n));
      fields[static_cast<std::size_t>(n) - 1] = decodeMarks(value);
    }
    if (end == text.size()) break;
  }
  if (!haveHeader) return lineError(source, lineNo, "no @FILE line");
  finish();
  return Status::success();
}

// host must exist and loads first. The other folders follow in name order: every subfolder when
// areas is empty, otherwise only those listed, each of which must exist. Duplicates load once, and
// out keeps what loaded before a failure.
Status loadSeeds(const std::string& seedDir, std::vector<SeedFile>& out, const std::vector<std::string>& areas) {
  out.clear();
  const fs::path base(seedDir);
  std::error_code ec;
  if (!fs::is_directory(base / "host", ec)) return Status::failure("no seed folder " + (base / "host").string());
  if (Status s = loadDir(base / "host", out); !s) return s;
  std::vector<fs::path> folders;
  if (areas.empty()) {
    for (const auto& e : fs::directory_iterator(base))
      if (e.is_directory() && e.path().filename() != "host") folders.push_back(e.path());
  } else {
    for (const std::string& area : areas) {
      if (area == "host") continue;
      if (!fs::is_directory(base / area, ec)) return Status::failure("no seed folder " + (base / area).string());
      folders.push_back(base / area);
    }
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const fs::path& folder : folders)
    if (Status s = loadDir(folder, out); !s) return s;
  return Status::success();
}

}  // namespace host
