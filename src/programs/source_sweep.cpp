// SOURCE.SWEEP: replaces one string by another in every line of every source
// record of a source file (one line per field) and shows each line it
// changes. A program library run by the program runner (`kesh SOURCE.SWEEP`);
// its only export is the body.
//
// Each record is read under its record lock and written back only when a
// line changed, so a record nobody touched keeps its bytes and a change made
// by someone else between our read and our write cannot be lost.
#include <string>
#include <string_view>

#include "mv/calls.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "mv/terminal.h"
#include "mv/var.h"

namespace {

struct Sweep {
  mv::Var fileName, oldText, newText;
  mv::File file;
};

// An empty or zero answer ends the program.
bool ASK(const char* prompt, mv::Var& answer) {
  mv::crtNoNewline(mv::Var(prompt));
  mv::input(answer);
  return answer.truth();
}

// Four digits at least; a longer number is shown whole.
std::string lineNumber(long n) {
  std::string text = std::to_string(n);
  if (text.size() < 4) text.insert(0, 4 - text.size(), '0');
  return text;
}

// The test is made on the trimmed line; the replacement on the line as it
// stands, so a reported line may come out unchanged.
bool lineMatches(std::string_view line, std::string_view search) {
  return mv::Var(std::string(line)).trim().str().find(search) != std::string::npos;
}

// The record with every matching line replaced; true when a line was
// reported. A search string without blanks is found in a trimmed line
// exactly where it is found in the line itself, so a record that does not
// hold it is left without looking at its lines.
bool REBUILD(const Sweep& s, const std::string& rec, std::string& rebuilt) {
  const std::string& search = s.oldText.str();
  if (search.find(' ') == std::string::npos && rec.find(search) == std::string::npos) return false;
  bool reported = false;
  rebuilt.clear();
  rebuilt.reserve(rec.size());
  long n = 0;
  std::size_t start = 0;
  while (!rec.empty()) {
    const std::size_t end = rec.find(mv::kFieldMark, start);
    const std::string_view line(rec.data() + start, (end == std::string::npos ? rec.size() : end) - start);
    ++n;
    if (n > 1) rebuilt += mv::kFieldMark;
    if (lineMatches(line, search)) {
      const mv::Var changed = mv::Var(std::string(line)).change(search, s.newText.str());
      mv::crt(mv::Var(lineNumber(n) + " " + std::string(line) + " ---> " + changed.str()));
      rebuilt += changed.str();
      reported = true;
    } else {
      rebuilt += line;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return reported;
}

void SWEEP_RECORD(const Sweep& s, const mv::Var& id) {
  mv::Var rec;
  mv::RecordLock lock = mv::readLocked(s.file, id, rec, mv::File::LockWait::Wait);
  const mv::Result& read = lock.result();
  if (read.outcome == mv::Outcome::Locked) {
    mv::crt(mv::Var("** " + id.str() + " - RECORD LOCKED IN " + s.fileName.str() + " **"));
    return;
  }
  if (!read) {
    lock.release();
    mv::crt(mv::Var("** " + id.str() + " - RECORD NOT FOUND IN " + s.fileName.str() + " **"));
    return;
  }
  mv::crt(mv::Var(""));
  mv::crt(mv::Var("------ " + id.str() + " ------"));
  mv::crt(mv::Var(""));
  std::string rebuilt;
  if (!REBUILD(s, rec.str(), rebuilt) || rebuilt == rec.str()) return;
  if (!lock.write(mv::Var(rebuilt))) {
    lock.release();
    mv::crt(mv::Var("------>>>> UNABLE TO WRITE TO " + s.fileName.str() + "/" + id.str() +
                    " <<<<<-------"));
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int KestaMainFunctionPointer(int, char**) {
  Sweep s;
  mv::setPrompt(mv::Var(""));
  mv::crt(mv::at(-1));
  mv::crt(mv::Var(""));

  if (!ASK("ENTER THE BP WHERE PROGRAMS RESIDE : ", s.fileName)) return 0;
  if (!mv::openFile(s.fileName.str(), s.file)) {
    mv::crt(mv::Var("*** UNABLE TO OPEN " + s.fileName.str() + " ***"));
    return 0;
  }
  if (!ASK("ENTER THE STRING TO BE REPLACED : ", s.oldText)) return 0;
  if (!ASK("ENTER THE STRING TO REPLACE WITH :", s.newText)) return 0;

  mv::Var query("SELECT " + s.fileName.str() + " WITH @ID UNLIKE $...");
  mv::crt(query);
  mv::Var list, option(""), count, err;
  static mv::CallCell readList;
  mv::call(readList, "EB.READLIST", {&query, &list, &option, &count, &err});
  if (list.empty()) {
    mv::crt(mv::Var("*** NO RECORDS SELECTED ***"));
    return 0;
  }
  const long n = count.toInt();
  for (long i = 1; i <= n; ++i) SWEEP_RECORD(s, list.extract(i));
  return 0;
}
