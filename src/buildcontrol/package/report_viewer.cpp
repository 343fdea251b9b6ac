// BCON.OPEN.FLAT.FILE: a viewer for the records of a file the operator names
// (the host's hold file by default), and a record picker for its callers: the
// name of the record chosen or typed is left in COMI ("" when nothing was
// chosen, the back key's control word when the operator left).
//
// The file name goes into a query as one word, so a name that could add
// words or quotes to it is refused before anything is run.
//
// Packages wait in the release area as folders, which are no records of a
// directory file: listing that area offers its package folders.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "buildcontrol/package/package.h"
#include "host/commons.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/terminal.h"
#include "shared/command_text.h"

namespace nuv::package {
namespace {

struct Viewer {
  host::Commons& H;
  bool gui = false;
  mv::Var fileName{}, recordName{};
};

void hostCall(mv::CallCell& cell, const char* name, std::initializer_list<mv::Var> args) {
  std::vector<mv::Var> values(args);
  std::vector<mv::Var*> ptrs;
  for (mv::Var& v : values) ptrs.push_back(&v);
  mv::call(cell, name, ptrs);
}

void standardDisplay() {
  static mv::CallCell cell;
  mv::call(cell, "STANDARD.DISPLAY", {});
}

void inp(const char* prompt, const char* length) {
  static mv::CallCell cell;
  hostCall(cell, "INP", {mv::Var(prompt), mv::Var("8"), mv::Var("22"), mv::Var(length), mv::Var("A")});
}

void remark(host::Commons& H, const std::string& text) {
  H.TEXT = mv::Var(text);
  static mv::CallCell cell;
  mv::call(cell, "REM", {});
}

void SET_CONTROL_WORDS(host::Commons& H) {
  H.T_CONTROLWORD = mv::cat(H.C_U, mv::FM, H.C_B, mv::FM, H.C_F, mv::FM, H.C_E, mv::FM, H.C_V);
}

bool leaving(Viewer& v) { return v.H.COMI == v.H.C_U; }

// False when the operator left.
bool ASK_FILE(Viewer& v) {
  host::Commons& H = v.H;
  standardDisplay();
  H.COMI = mv::Var("");
  inp("Enter the File Name (Default will be &HOLD&)", "75..C");
  if (H.COMI.empty()) H.COMI = mv::Var("&HOLD&");
  if (leaving(v)) return false;
  v.fileName = H.COMI;
  H.COMI = mv::Var("");
  return true;
}

// The package folders of the release area, in byte order; "" when it does
// not open or holds none.
mv::Var packageFolders() {
  mv::File area;
  if (!mv::openFile(kReleaseArea, area)) return mv::Var("");
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(area.path(), ec)) {
    const std::string name = e.path().filename().string();
    std::error_code typeError;
    if (name.starts_with(".") || name.starts_with("$") || !e.is_directory(typeError)) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  mv::Var list("");
  for (const std::string& name : names) list.replace(-1, mv::Var(name));
  return list;
}

// The ids of the file, "$" ids left out; the operator picks one.
void PICK_RECORD(Viewer& v) {
  host::Commons& H = v.H;
  mv::Var list;
  static mv::CallCell message, readList, choose;
  if (v.fileName.str() == kReleaseArea) {
    list = packageFolders();
  } else {
    const mv::Var query = mv::cat(mv::Var("SELECT "), v.fileName, " UNLIKE $...");
    hostCall(message, "DISPLAY.MESSAGE", {query, mv::Var("6")});
    mv::Var q = query, option(""), count, error;
    mv::call(readList, "EB.READLIST", {&q, &list, &option, &count, &error});
    hostCall(message, "DISPLAY.MESSAGE", {mv::Var(""), mv::Var("6")});
  }
  if (list.empty()) {
    H.COMI = mv::Var("");
    return;
  }
  if (v.gui) list = mv::cat(mv::Var("-CANCEL-"), mv::FM, list);
  list = list.change("_", "*#*").convert(std::string(1, mv::kFieldMark), "_");
  H.COMI = mv::Var("");
  hostCall(choose, "BCON.COMPLEMENT.TXTINP",
           {mv::Var("Enter the Record Name (Number)"), mv::Var("8"), mv::Var("22"), mv::Var("75..C"),
            mv::cat(mv::Var(""), mv::FM, list)});
  if (H.COMI.str() == "-CANCEL-") H.COMI = mv::Var("");
  if (H.COMI.empty() || leaving(v)) return;
  v.recordName = H.COMI.change("*#*", "_");
  H.COMI = v.recordName;
}

void SHOW_ON_TERMINAL(Viewer& v) {
  host::Commons& H = v.H;
  mv::File file;
  if (!mv::openFile(v.fileName.str(), file)) return remark(H, "UNABLE TO OPEN " + v.fileName.str());
  mv::Var record;
  if (!file.read(v.recordName, record) || record.empty()) return;
  static mv::CallCell dbr, list;
  mv::Var spec = mv::cat(mv::Var("PGM.FILE"), mv::FM, "2"), id = v.recordName, description;
  mv::call(dbr, "DBR", {&spec, &id, &description});
  if (description.empty()) description = mv::Var("-x-");
  standardDisplay();
  const mv::Var& eol = H.S_CLEAR_EOL;
  const mv::Var& on = H.S_REVERSE_VIDEO_ON;
  const mv::Var& off = H.S_REVERSE_VIDEO_OFF;
  mv::crtNoNewline(mv::cat(mv::at(25, 0), eol, on, "FILE NAME : ", v.fileName, off));
  mv::crtNoNewline(mv::cat(mv::at(15, 2), eol, on, "RECORD ID : ", v.recordName, off, " ( ", description, " )"));
  hostCall(list, "EB.DISPLAY.LIST",
           {record, mv::Var("Awaiting Page Instructions"), mv::Var(1), H.T_CONTROLWORD, mv::Var(""),
            mv::Var(""), mv::Var(1), mv::Var(1), mv::Var("")});
  mv::crtNoNewline(mv::cat(mv::at(25, 0), eol, on, "SELECT APPLICATION", off));
  standardDisplay();
}

void SHOW_RECORD(Viewer& v) {
  if (v.gui) {
    static mv::CallCell view;
    return hostCall(view, "REPORT.VIEW", {v.fileName, v.recordName});
  }
  SHOW_ON_TERMINAL(v);
}

void VIEW(Viewer& v) {
  host::Commons& H = v.H;
  SET_CONTROL_WORDS(H);
  v.gui = H.TTYPE.index("GUI", 1) > 0;
  if (!ASK_FILE(v)) return;
  if (!commandItemSafe(v.fileName.str()) || v.fileName.index(" ", 1)) {
    H.COMI = mv::Var("");
    return remark(H, "INVALID FILE NAME " + visibleText(v.fileName.str()));
  }
  SET_CONTROL_WORDS(H);
  inp("Enter the Record Name or [ENTER] for a List of all Records", "65");
  if (H.COMI.empty()) {
    PICK_RECORD(v);
    if (v.recordName.empty()) return;
  } else {
    if (leaving(v)) return;
    v.recordName = H.COMI;
  }
  SHOW_RECORD(v);
}

}  // namespace
}  // namespace nuv::package

MV_ROUTINE("BCON.OPEN.FLAT.FILE", VRK_BCON_2EOPEN_2EFLAT_2EFILE, 0) {
  nuv::package::Viewer viewer{host::prologue()};
  nuv::package::VIEW(viewer);
}
