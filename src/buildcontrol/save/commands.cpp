// What the activities share: the folder-name rule, commands run with their
// output captured, the item copy of a save.
#include <string>
#include <vector>

#include "buildcontrol/save/save.h"
#include "mv/calls.h"
#include "mv/exec.h"
#include "mv/terminal.h"
#include "shared/command_text.h"

namespace nuv::save {

std::string folderNameRefusal(const mv::Var& name, const std::string& what) {
  const std::string& s = name.str();
  if (s.empty()) return what + " MISSING";
  return plainName(s) ? "" : what + " " + visibleText(s) + " IS NOT ONE PLAIN NAME";
}

mv::Var execute(const std::string& line, const mv::Var* data) {
  if (data) mv::pushData(*data);
  mv::Var captured;
  mv::execute(line, captured);
  return captured;
}

void copyItems(SaveCall& s, const std::string& file, const std::string& folder, const std::vector<std::string>& items) {
  const bool namesSafe = commandItemSafe(file) && commandItemSafe(folder);
  std::string plain, dollar;
  for (const std::string& item : items) {
    s.line(mv::Var("COPY FROM " + file + " TO " + folder + " " + item));
    if (!namesSafe || !commandItemSafe(item)) {
      s.line(mv::Var(visibleText(item) + " - NOT COPIED: NAME NOT ALLOWED IN A COMMAND"));
      continue;
    }
    (!item.empty() && item[0] == '$' ? dollar : plain) += " " + quotedItem(item);
  }
  if (!plain.empty()) s.lines(execute("COPY FROM " + quotedItem(file) + " TO " + quotedItem(folder) + plain));
  if (!dollar.empty()) {
    const mv::Var data("(" + quotedItem(folder));
    s.lines(execute("COPY " + quotedItem(file) + dollar + " (B", &data));
  }
}

}  // namespace nuv::save
