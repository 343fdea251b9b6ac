// The search report: most records of a big file hold the string nowhere, so
// each record is first searched whole, and only a record that holds it is
// cut into lines. A string holding a mark can match across lines in the
// whole-record search; the line search then rejects it, as it must.
#include "search_report.h"

#include <string.h>

#include "mv/conv.h"

namespace nuv::search {
namespace {

constexpr long kCenter = 40;
const std::string kRule78(78, '-');

bool isMark(char c) { return static_cast<unsigned char>(c) >= 250; }

// A title centred about column 40; the half column of an odd length is left
// out of the blanks.
std::string centredBlanks(std::size_t length) {
  const long blanks = kCenter - static_cast<long>((length + 1) / 2) - 1;
  return std::string(blanks > 0 ? blanks : 0, ' ');
}

void appendCentred(std::string& out, const std::string& title) {
  const std::string blanks = centredBlanks(title.size());
  out += blanks + title + mv::kFieldMark;
  out += blanks + std::string(title.size(), '=') + mv::kFieldMark;
}

bool contains(std::string_view hay, std::string_view needle) {
  return !needle.empty() && ::memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace

long progressStep(long count) {
  const long step = (count + 25) / 50;
  return step < 1 ? 1 : step;
}

long percentDone(long done, long count) {
  if (count <= 0) return 100;
  return (200 * done + count) / (2 * count);
}

std::string lineNumber(long n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return digits;
}

mv::Var reportId(const mv::Var& fileName, const mv::Var& date, const mv::Var& time) {
  return mv::cat(mv::Var("GSEARCH-"), fileName, "-", mv::oconv(date, mv::Var("D/")).change("/", ""), "-",
                 mv::oconv(time, mv::Var("MTS")).change(":", ""));
}

Report::Report(const mv::Var& fileName, const mv::Var& searchString, const mv::Var& today)
    : fileName_(fileName.str()), needle_(searchString.str()) {
  text_ = "SEARCH RESULTS" + std::string(55, ' ') + mv::oconv(today, mv::Var("D")).str();
  text_ += mv::kFieldMark;
  text_ += mv::kFieldMark;
  appendCentred(text_, "'" + needle_ + "' IN " + fileName_);
  text_ += kRule78 + mv::kFieldMark + mv::kFieldMark;
}

bool Report::lineMatches(std::string_view line) const { return contains(line, needle_); }

void Report::addRecord(std::string_view id, std::string_view record) {
  if (contains(id, needle_)) {
    ++idsMatched_;
    namedLike_.append(id);
    namedLike_ += mv::kFieldMark;
  }
  // A record that is false (empty or numeric zero) is not walked.
  if (!contains(record, needle_) || !mv::Var(record).truth()) return;

  long lineNo = 0;
  long hits = 0;
  std::string lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = start;
    while (end < record.size() && !isMark(record[end])) ++end;
    const std::string_view piece = record.substr(start, end - start);
    const bool last = end >= record.size();
    // The walk goes on while the piece joined with its mark code is true; a
    // mark code is a digit 1-6, so only the last piece ("0" after it) can
    // end the walk unvisited.
    if (last && !mv::Var(std::string(piece) + '0').truth()) break;
    ++lineNo;
    if (lineMatches(piece)) {
      ++hits;
      lines += lineNumber(lineNo);
      lines += ':';
      lines.append(piece);
      lines += mv::kFieldMark;
    }
    if (last) break;
    start = end + 1;
  }
  if (hits == 0) return;
  ++recordsFound_;
  text_ += mv::kFieldMark;
  text_.append(id);
  text_ += "  -  " + std::to_string(hits) + " Occurence(s)" + mv::kFieldMark;
  text_ += std::string(id.size(), '=') + mv::kFieldMark + mv::kFieldMark;
  text_ += lines;
  text_ += mv::kFieldMark;
  text_ += mv::kFieldMark + kRule78 + mv::kFieldMark;
}

std::string Report::nothingToSearch() && {
  text_ += mv::kFieldMark;
  text_ += "NO RECORDS TO SEARCH IN " + fileName_;
  return std::move(text_);
}

std::string Report::finish() && {
  text_ += mv::kFieldMark;
  appendCentred(text_, "RECORDS NAMED LIKE '" + needle_ + "' IN " + fileName_);
  text_ += namedLike_;
  text_ += mv::kFieldMark + kRule78 + mv::kFieldMark;
  return std::move(text_);
}

void scan(const mv::File& file, const mv::Var& ids, long count, Report& report, const ProgressFn& progress) {
  const long step = progressStep(count);
  mv::Var list = ids;
  list.resetRemove();
  long done = 0;
  mv::Var record;
  for (;;) {
    int code = 0;
    const mv::Var id = list.removeNext(code);
    if (!mv::cat(id, mv::Var(code)).truth()) break;
    if (!file.read(id, record).ok()) record = mv::Var("");
    report.addRecord(id.str(), record.str());
    ++done;
    if (progress && (done % step == 0 || done == count)) progress(done, percentDone(done, count));
    if (code == 0) break;
  }
}

}  // namespace nuv::search
