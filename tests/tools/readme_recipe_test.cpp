// The README's marked blocks, run as a reader would type them: the by-hand
// recipe in a scratch home (it makes its own roots), the others each in the
// account of a new root; the commands of a block one after another in one
// shell, with the built tools on PATH. Each command must end as its comment
// says ("exit N", 0 when none is given) and print the text after "->" in its
// comment, so the README cannot drift from the system.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "init_root.h"
#include "run_command.h"
#include "test_helpers.h"

using testsupport::runTool;
using testsupport::slurp;

namespace {

constexpr char kRecipe[] = "<!-- recipe: tests/tools/readme_recipe_test.cpp runs this block -->";
constexpr char kInRoot[] = "<!-- in a root: tests/tools/readme_recipe_test.cpp runs this block -->";

struct Step {
  std::string command;  // as written, continuation and here-document lines included
  int exitCode = 0;
  std::string shows;  // text the command's output holds, from "-> text"
};

// The comment that ends a line: a "#" after a blank, outside quotes.
std::size_t commentAt(const std::string& line) {
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '#' && (i == 0 || line[i - 1] == ' ')) {
      return i;
    }
  }
  return std::string::npos;
}

// The code blocks that follow `marker` in the README.
std::vector<std::string> markedBlocks(const std::string& readme, const std::string& marker) {
  std::vector<std::string> blocks;
  for (std::size_t at = readme.find(marker); at != std::string::npos; at = readme.find(marker, at + 1)) {
    const std::size_t open = readme.find("```", at);
    const std::size_t begin = open == std::string::npos ? open : readme.find('\n', open);
    const std::size_t end = begin == std::string::npos ? begin : readme.find("\n```", begin);
    if (end == std::string::npos) break;
    blocks.push_back(readme.substr(begin + 1, end - begin));
  }
  return blocks;
}

// A block's commands. A line ending in "\" goes on in the next; a
// here-document ("<<'END'") takes the lines up to its end word.
std::vector<Step> blockSteps(const std::string& block) {
  std::istringstream lines(block);
  std::vector<Step> steps;
  const std::regex hereDoc("<<'([A-Z]+)'"), exitStatus("\\bexit ([0-9]+)");
  for (std::string line; std::getline(lines, line);) {
    const std::size_t comment = commentAt(line);
    if (line.find_first_not_of(' ') == comment || line.find_first_not_of(' ') == std::string::npos) continue;
    Step step;
    std::string note = comment == std::string::npos ? "" : line.substr(comment + 1);
    step.command = line.substr(0, comment);
    while (!step.command.empty() && step.command.back() == ' ') step.command.pop_back();
    while (!step.command.empty() && step.command.back() == '\\' && std::getline(lines, line))
      step.command += "\n" + line;
    if (std::smatch m; std::regex_search(step.command, m, hereDoc)) {
      const std::string word = m[1];
      while (std::getline(lines, line)) {
        step.command += "\n" + line;
        if (line == word) break;
      }
    }
    if (std::smatch m; std::regex_search(note, m, exitStatus)) step.exitCode = std::stoi(m[1]);
    if (const std::size_t arrow = note.find("-> "); arrow != std::string::npos) step.shows = note.substr(arrow + 3);
    steps.push_back(step);
  }
  return steps;
}

// Runs the steps in one shell in `workdir` and fails the test at the first
// step that does not end as its comment says (the steps after it build on it).
void runSteps(const std::vector<Step>& steps, const std::string& workdir, const std::string& input,
              const std::vector<std::string>& env) {
  std::string pattern = (std::filesystem::temp_directory_path() / "nuvrecipe.XXXXXX").string();
  const std::string out = ::mkdtemp(pattern.data());
  // Each step's output and status go to files of their own; `cd` and
  // exported settings carry on as at a terminal. Roots hard-link what
  // `nuv init` would copy, as every test root does.
  std::string script =
      "nuv() { if [ \"$1\" = init ]; then shift; command nuv init --hard-link \"$@\"; else command nuv \"$@\"; fi; }\n";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string n = out + "/" + std::to_string(i);
    script += "{ " + steps[i].command + "\n} >" + n + ".out 2>" + n + ".err; echo $? >" + n + ".rc\n";
  }
  { std::ofstream(out + "/steps.sh") << script; }
  std::vector<std::string> all = env;
  all.push_back("PATH=" + std::string(NUV_BIN_DIR) + ":/usr/bin:/bin");
  const auto r = runTool({"/bin/bash", out + "/steps.sh"}, input, workdir, all);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string n = out + "/" + std::to_string(i);
    const std::string said = slurp(n + ".out") + slurp(n + ".err");
    const std::string rc = slurp(n + ".rc");
    const int code = rc.empty() ? -1 : std::stoi(rc);
    if (code != steps[i].exitCode || said.find(steps[i].shows) == std::string::npos) {
      ADD_FAILURE() << "step " << i + 1 << ": " << steps[i].command << "\n  wanted exit " << steps[i].exitCode
                    << (steps[i].shows.empty() ? "" : " and \"" + steps[i].shows + "\"") << ", got exit " << code
                    << ":\n" << said;
      break;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
}

std::string readme() { return slurp(std::string(NUV_SOURCE_DIR) + "/README.md"); }

TEST(ReadmeRecipe, RunsAsWrittenWithTheOutcomesItStates) {
  const std::vector<std::string> blocks = markedBlocks(readme(), kRecipe);
  ASSERT_EQ(blocks.size(), 1u) << "README.md has no recipe block, or more than one";
  const std::vector<Step> steps = blockSteps(blocks[0]);
  ASSERT_GT(steps.size(), 10u);
  std::string pattern = (std::filesystem::temp_directory_path() / "nuvrecipe.XXXXXX").string();
  const std::string home = ::mkdtemp(pattern.data());
  // The recipe's first line reads the password, as a user types it.
  runSteps(steps, home, "recipe-password-1\n", {"HOME=" + home});
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}

TEST(ReadmeRecipe, BlocksForARootRunInANewRootsAccount) {
  const std::vector<std::string> blocks = markedBlocks(readme(), kInRoot);
  ASSERT_FALSE(blocks.empty());
  for (const std::string& block : blocks) {
    SCOPED_TRACE(block.substr(0, block.find('\n')));
    const testsupport::InitRoot root = testsupport::initRoot("nuvrecipe");
    ASSERT_EQ(root.init.exitCode, 0) << root.init.err;
    runSteps(blockSteps(block), root.root + "/acct", "", {"HOME=" + root.base, "NUV_PASSWORD=" + root.password});
    std::error_code ec;
    std::filesystem::remove_all(root.base, ec);
  }
}

}  // namespace
