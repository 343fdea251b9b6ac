// What the activities share: the folder-name rule, commands run with their
// output captured, the item copy of a save.
#include <string>
#include <utility>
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

namespace {

// One COPY of a save with its output and what each item it reached would
// have printed alone, taken in the items' order.
struct CopyRun {
  mv::Var output;
  std::vector<std::pair<std::string, std::string>> outcomes;
  std::size_t next = 0;

  void run(const std::string& line, const mv::Var* data = nullptr) {
    mv::CopyItemOutcomes heard;
    output = execute(line, data);
    outcomes = heard.take();
  }
  // The lines `item`'s own COPY would have printed.
  void logItem(SaveCall& s, const std::string& item) {
    if (next >= outcomes.size() || outcomes[next].first != item) {
      // Refused as a whole: each item's own COPY would have been refused so.
      s.lines(output);
      return;
    }
    const std::string& complaint = outcomes[next++].second;
    if (complaint.empty()) {
      s.line(mv::Var("1 records copied"));
      return;
    }
    s.line(mv::Var(complaint));
    s.line(mv::Var("0 records copied"));
  }
};

}  // namespace

void copyItems(SaveCall& s, const std::string& file, const std::string& folder, const std::vector<std::string>& items) {
  const bool namesSafe = commandItemSafe(file) && commandItemSafe(folder);
  enum class Form : char { Refused, Newer, Older };
  std::vector<Form> forms;
  forms.reserve(items.size());
  std::string plain, dollar;
  for (const std::string& item : items) {
    if (!namesSafe || !commandItemSafe(item)) {
      forms.push_back(Form::Refused);
      continue;
    }
    const bool older = !item.empty() && item[0] == '$';
    forms.push_back(older ? Form::Older : Form::Newer);
    (older ? dollar : plain) += " " + quotedItem(item);
  }
  CopyRun newerRun, olderRun;
  if (!plain.empty()) newerRun.run("COPY FROM " + quotedItem(file) + " TO " + quotedItem(folder) + plain);
  if (!dollar.empty()) {
    const mv::Var data("(" + quotedItem(folder));
    olderRun.run("COPY " + quotedItem(file) + dollar + " (B", &data);
  }
  // Each item's command line is followed by what its own COPY would have
  // printed, as if the items had gone one command each.
  for (std::size_t i = 0; i < items.size(); ++i) {
    s.line(mv::Var("COPY FROM " + file + " TO " + folder + " " + items[i]));
    if (forms[i] == Form::Refused) {
      s.line(mv::Var(visibleText(items[i]) + " - NOT COPIED: NAME NOT ALLOWED IN A COMMAND"));
      continue;
    }
    (forms[i] == Form::Newer ? newerRun : olderRun).logItem(s, items[i]);
  }
}

}  // namespace nuv::save
