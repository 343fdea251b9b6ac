// PROGRAM: the items each program line selects (a selection over its program
// file, or a saved list "SL-name") copied into a folder of the package named
// after the file; field 79 records the server's kind of OS.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "buildcontrol/package/package.h"
#include "buildcontrol/package_digest.h"
#include "buildcontrol/save/save.h"
#include "mv/calls.h"
#include "mv/exec.h"
#include "shared/command_text.h"

namespace nuv::save {
namespace pkgfield = nuv::package::pkgfield;
namespace {

struct Selection {
  mv::Var ids;  // one per field
  long count = 0;
};

Selection SAVED_LIST(SaveCall& s, const mv::Var& command) {
  Selection sel;
  const mv::Var name = command.field("-", 2);
  s.line(mv::cat(mv::Var("PROCESSING SAVEDLIST - "), name));
  if (s.savedLists.isOpen() && s.savedLists.read(name, sel.ids).ok()) {
    sel.count = sel.ids.empty() ? 0 : sel.ids.dcount(std::string(1, mv::kFieldMark));
  } else {
    sel.ids = mv::Var("");
    s.line(mv::cat(name, " - RECORD NOT FOUND IN ", kSavedListsFile));
  }
  return sel;
}

Selection QUERY(SaveCall& s, const std::string& file, const mv::Var& command) {
  Selection sel;
  // The selection text is run as it stands: running it is its job.
  mv::Var query = mv::cat(mv::Var("SELECT " + quotedItem(file) + " "), command), count, err, none("");
  static mv::CallCell readList;
  mv::call(readList, "EB.READLIST", {&query, &sel.ids, &none, &count, &err});
  s.line(mv::cat(mv::Var("SELECT " + file + " "), command));
  sel.count = count.isNumeric() ? static_cast<long>(count.toInt()) : 0;
  return sel;
}

}  // namespace

void PROGRAM(SaveCall& s) {
  host::Commons& H = s.H;
  s.stamp();
  const mv::Var files = H.R_NEW(pkgfield::kProgramBp);
  if (files.empty()) {
    s.line(mv::Var("NO PROGRAMS TO BE SAVED"));
    return;
  }
  if (std::string why = folderNameRefusal(H.ID_NEW, "PACKAGE ID"); !why.empty()) {
    s.C.NUV_BCON_ERR_MSG = mv::Var(why);
    HANDLE_ERROR(s);
    return;
  }
  if (!workFolderExists(s)) {
    s.C.NUV_BCON_ERR_MSG = mv::Var(packageFolderOf(s) + " - NO SAVE UNDER WAY: CONSOLIDATE MAKES THE FOLDER");
    HANDLE_ERROR(s);
    return;
  }
  const std::string workFolder = workFolderOf(s);
  std::set<std::string> renewed;
  // A line's items go by one COPY; the copies of all lines are made durable
  // together at the end, after one flush, instead of two syncs each; an
  // item that cannot be made so is logged after the lines.
  mv::CopyBatch copies;
  // The digest takes the hashes of the items as they are written.
  copies.watchNewItems(pkgdigest::noteWrittenFile);
  for (long x = 1, n = files.dcount(std::string(1, mv::kValueMark)); x <= n; ++x) {
    const std::string file = files.extract(1, x).str();
    // An empty file would make the package folder itself the one renewed.
    if (file.empty()) {
      s.line(mv::Var("PROGRAM.BP - NOT SUPPLIED"));
      continue;
    }
    if (std::string why = folderNameRefusal(mv::Var(file), "PROGRAM.BP"); !why.empty()) {
      s.line(mv::Var(why + ", NOT SAVED"));
      continue;
    }
    mv::File program;
    if (!mv::openFile(file, program).ok()) {
      s.C.NUV_BCON_ERR_MSG = mv::Var("UNABLE TO OPEN " + file);
      HANDLE_ERROR(s);
    }
    const mv::Var command =
        H.R_NEW(pkgfield::kSelectCmd).extract(1, x).convert(std::string(1, mv::kSubValueMark), " ");
    const Selection sel = command.str().starts_with("SL-") ? SAVED_LIST(s, command) : QUERY(s, file, command);
    if (sel.count == 0) {
      s.line(mv::Var("NO RECORDS SELECTED"));
      continue;
    }
    s.line(mv::cat(mv::Var(sel.count), " RECORDS SELECTED FROM ", mv::Var(file)));
    const mv::Var comi = H.COMI;
    const std::string folder = workFolder + "/" + file;
    // Renewed at the first line of the file that selects anything, so the
    // later lines of the file always copy into a folder that exists.
    if (renewed.insert(file).second) {
      H.COMI = mv::Var(folder);
      RENEW_FOLDER(s);
      // Made just now inside the work folder, which nobody reads before it
      // is in place.
      if (H.ETEXT.empty()) copies.intoNewFolder(folder);
    }
    // The selection's first `count` ids, cut in one pass.
    std::vector<std::string> items;
    std::string_view rest = sel.ids.str();
    for (long i = 0; i < sel.count; ++i) {
      const std::size_t to = rest.find(mv::kFieldMark);
      items.emplace_back(rest.substr(0, to));
      rest = to == std::string_view::npos ? std::string_view() : rest.substr(to + 1);
    }
    copyItems(s, file, folder, items);
    s.line(mv::Var(file + " - SAVED"));
    H.COMI = comi;
  }
  for (const std::string& line : copies.finish()) s.line(mv::Var(line));
  if (copies.failed()) {
    abandonWorkFolder(s);
    return;
  }
  static mv::CallCell os;
  mv::Var kind;
  mv::call(os, "EB.GET.OS", {&kind});
  H.R_NEW(pkgfield::kProgramOs) = kind;
  saveFault("PROGRAM");
}

}  // namespace nuv::save
