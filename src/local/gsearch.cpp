// GSEARCH: the developer search tool. Asks for a file and a string, searches
// every record whose id does not begin with "$" (search_report.h builds the
// report), keeps the report in "&SAVEDLISTS&" and shows it: paged on a
// classic terminal, handed to the desktop client for a desktop user (TTYPE
// holding "GUI"). A classic terminal searches again until the quit key is
// given at the file prompt; the desktop client runs one search.
//
// The file name reaches the selection command and the report's id, so a name
// holding a blank, a slash, a backslash, a quote or a mark is refused before
// anything runs.
#include <string>

#include "host/commons.h"
#include "local/search_report.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/files.h"
#include "mv/terminal.h"
#include "mv/var.h"
#include "shared/progress_line.h"

namespace {

const char kSavedLists[] = "&SAVEDLISTS&";
const char kLargeFile[] = "Warning : Large File. Function may be Slow";
constexpr long kLargeFileCount = 1000;

struct Search {
  bool classic = true;
  mv::File savedLists;
  mv::Var fileName;
  mv::Var searchString;
  mv::File file;
  mv::Var reportId;
  bool showProgress = true;
  std::string progressBar;
};

void remark(host::Commons& H, const mv::Var& text) {
  static mv::CallCell rem;
  H.TEXT = text;
  mv::call(rem, "REM", {});
}

void standardDisplay() {
  static mv::CallCell cell;
  mv::call(cell, "STANDARD.DISPLAY", {});
}


void ask(const char* prompt) {
  static mv::CallCell inp;
  mv::Var p(prompt), col("8"), row("22"), len("100"), type("ANY");
  mv::call(inp, "INP", {&p, &col, &row, &len, &type});
}

bool usableName(const mv::Var& name) {
  for (char c : name.str()) {
    const auto b = static_cast<unsigned char>(c);
    if (c == ' ' || c == '/' || c == '\\' || c == '\'' || c == '"' || b >= 250) return false;
  }
  return true;
}

// A name as a remark can show it: marks become "?".
mv::Var shown(const mv::Var& name) {
  std::string out = name.str();
  for (char& c : out)
    if (static_cast<unsigned char>(c) >= 250) c = '?';
  return mv::Var(out);
}

enum class Next { Search, StartOver, Quit };

// The file prompt: the quit key ends the tool, no answer starts over, a
// file that will not open (tried twice) starts over with a remark.
Next askFile(host::Commons& H, Search& s) {
  ask("SEARCH FILE");
  if (H.COMI == H.C_U) return Next::Quit;
  if (!H.COMI.truth()) return Next::StartOver;
  s.fileName = H.COMI;
  H.COMI = mv::Var("");
  if (!usableName(s.fileName)) {
    remark(H, mv::cat(mv::Var("Not a usable file name: "), shown(s.fileName)));
    return Next::StartOver;
  }
  if (!mv::openFile(s.fileName.str(), s.file).ok() && !mv::openFile(s.fileName.str(), s.file).ok()) {
    remark(H, mv::cat(mv::Var("Unable to Open "), s.fileName));
    return Next::StartOver;
  }
  return Next::Search;
}

// The string prompt: no answer asks again, the quit key starts over.
Next askString(host::Commons& H, Search& s) {
  for (;;) {
    ask("SEARCH STRING");
    if (H.COMI == H.C_U) return Next::StartOver;
    if (H.COMI.truth()) break;
  }
  s.searchString = H.COMI;
  H.COMI = mv::Var("");
  return Next::Search;
}

void warnLargeFile(host::Commons& H, Search& s) {
  if (s.classic) {
    remark(H, mv::Var(kLargeFile));
    return;
  }
  static mv::CallCell sinp;
  mv::Var text(kLargeFile), len("35.1"), type = mv::cat(mv::Var(""), mv::FM, "Continue_Show Progress");
  mv::call(sinp, "S.INP", {&text, &len, &type});
  s.showProgress = H.COMI.str() != "Continue";
}

void showProgress(host::Commons& H, Search& s, long percent) {
  s.progressBar += '|';
  const mv::Var shown = mv::cat(mv::Var(percent), "%");
  if (s.classic) {
    mv::crtNoNewline(mv::cat(mv::at(15, 11), H.S_CLEAR_EOL, s.progressBar));
    mv::crtNoNewline(mv::cat(mv::at(36, 13), H.S_CLEAR_EOL, shown));
  } else if (s.showProgress) {
    nuv::showProgress(shown);
  }
}

struct Built {
  std::string text;
  long recordsFound = 0;
};

Built buildReport(host::Commons& H, Search& s) {
  static mv::CallCell readList;
  mv::Var command = mv::cat(mv::Var("SELECT "), s.fileName, " WITH @ID UNLIKE $...");
  mv::Var ids(""), option(""), count(""), err("");
  mv::call(readList, "EB.READLIST", {&command, &ids, &option, &count, &err});
  const long n = count.isNumeric() ? static_cast<long>(count.toInt()) : 0;
  if (n > kLargeFileCount) warnLargeFile(H, s);

  nuv::search::Report report(s.fileName, s.searchString, mv::DATE());
  if (n <= 0) {
    remark(H, mv::cat(mv::Var("No Records to search in "), s.fileName));
    return Built{std::move(report).nothingToSearch(), 0};
  }
  nuv::search::scan(s.file, ids, n, report, [&](long, long percent) { showProgress(H, s, percent); });
  const long found = report.recordsFound();
  return Built{std::move(report).finish(), found};
}

void show(host::Commons& H, Search& s, const mv::Var& report) {
  const mv::Var where = mv::cat(mv::Var(kSavedLists), ">", s.reportId);
  if (!s.classic) {
    static mv::CallCell gui;
    mv::Var operation = mv::cat(mv::Var("58"), mv::FM, "1");
    mv::Var details = mv::cat(where, mv::FM, mv::Var(report.count(std::string(1, mv::kFieldMark))), mv::FM, report);
    mv::call(gui, "S.GUI.HOST", {&operation, &details});
    return;
  }
  standardDisplay();
  const mv::Var heading = mv::cat(mv::Var("Displaying SEARCH Results from "), where);
  const long col = 40 - static_cast<long>(heading.len() / 2);
  mv::crtNoNewline(mv::cat(mv::at(static_cast<int>(col > 0 ? col : 0), 2), H.S_REVERSE_VIDEO_ON, heading,
                           H.S_REVERSE_VIDEO_OFF));
  static mv::CallCell displayList;
  mv::Var list = report, prompt("<F1-Quit> <F2-Prev Page> <F3-Next Page> <F4-Last Page>"), page(1L);
  mv::Var allowed = H.T_CONTROLWORD, numbering(""), invalid(""), processInvalid(1L), fnKeys(1L), response("");
  mv::call(displayList, "EB.DISPLAY.LIST",
           {&list, &prompt, &page, &allowed, &numbering, &invalid, &processInvalid, &fnKeys, &response});
}

// One search from the file prompt to the report shown. Quit ends the tool.
Next searchOnce(host::Commons& H, Search& s) {
  H.T_CONTROLWORD = mv::cat(H.C_U, mv::FM, H.C_B, mv::FM, H.C_F, mv::FM, H.C_E, mv::FM, H.C_V);
  H.TEXT = mv::Var("");
  s.progressBar.clear();
  s.showProgress = true;
  standardDisplay();
  if (Next n = askFile(H, s); n != Next::Search) return n;
  if (Next n = askString(H, s); n != Next::Search) return n;
  s.reportId = nuv::search::reportId(s.fileName, mv::DATE(), mv::TIME());

  Built built = buildReport(H, s);
  if (!s.savedLists.write(s.reportId, mv::Var(std::move(built.text))).ok())
    remark(H, mv::cat(mv::Var("Unable to Write to "), kSavedLists, ">", s.reportId));
  remark(H, mv::cat(mv::Var(built.recordsFound), " Record(s) Found"));
  mv::Var kept;
  if (!s.savedLists.read(s.reportId, kept).ok() || kept.empty()) {
    remark(H, mv::cat(mv::Var("Unable to Read from "), kSavedLists, ">", s.reportId));
    return Next::Search;
  }
  show(H, s, kept);
  return Next::Search;
}

}  // namespace

MV_ROUTINE("GSEARCH", VRK_GSEARCH, 0) {
  host::Commons& H = host::prologue();
  Search s;
  s.classic = H.TTYPE.str().find("GUI") == std::string::npos;
  mv::File voc;
  if (!mv::openFile("VOC", voc).ok()) {
    remark(H, mv::Var("Unable to Open VOC"));
    return;
  }
  if (!mv::openFile(kSavedLists, s.savedLists).ok()) {
    remark(H, mv::cat(mv::Var("Unable to Open "), kSavedLists));
    return;
  }
  for (;;) {
    const Next next = searchOnce(H, s);
    if (next == Next::Quit) return;
    if (next == Next::Search && !s.classic) {
      nuv::showProgress(mv::Var(""));
      return;
    }
  }
}
