// EXECUTE: the verb registry, the DATA-stack rule and argument splitting.
#include "mv/exec.h"

#include <map>

#include "exec_internal.h"
#include "mv/terminal.h"
#include "mv/unwind.h"

namespace mv {
namespace {

using Registry = std::map<std::string, VerbHandler, std::less<>>;

Registry& registry() {
  static Registry* verbs = [] {
    auto* r = new Registry;  // used up to exit, also by static destructors
    (*r)["SELECT"] = detail::verbSelect;
    (*r)["SSELECT"] = detail::verbSelect;
    (*r)["CLEARSELECT"] = detail::verbClearSelect;
    (*r)["COPY"] = detail::verbCopy;
    (*r)["CREATE-FILE"] = detail::verbCreateFile;
    (*r)["CLEAR.FILE"] = detail::verbClearFile;
    (*r)["DELETE"] = detail::verbDelete;
    (*r)["CT"] = detail::verbCt;
    (*r)["COMO"] = detail::verbComo;
    (*r)["SH"] = detail::verbSh;
    (*r)["CATALOG"] = detail::verbCatalog;
    (*r)["SLEEP"] = detail::verbSleep;
    (*r)["DEBUG"] = detail::verbDebug;
    return r;
  }();
  return *verbs;
}

// Lines a command did not read must not answer a later prompt, whichever
// way the command ended.
struct DropDataOnReturn {
  ~DropDataOnReturn() { clearData(); }
};

bool isBlank(char c) { return c == ' '; }

// Splits at the first run of spaces; only ' ' counts as blank, so a tab stays part of the verb.
// For example, "  COPY  A B " gives verb "COPY" and arguments "A B " with the trailing space kept.
// A blank line runs nothing and reports success.
int runCommand(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  std::size_t end = i;
  while (end < line.size() && !isBlank(line[end])) ++end;
  Command command;
  command.verb = std::string(line.substr(i, end - i));
  while (end < line.size() && isBlank(line[end])) ++end;
  command.arguments = std::string(line.substr(end));
  if (command.verb.empty()) return kCommandOk;

  VerbHandler handler;
  {
    auto& verbs = registry();
    // The lookup matches the name exactly, case included.
    auto it = verbs.find(command.verb);
    if (it == verbs.end()) {
      crt(Var("VERB NOT FOUND: " + command.verb));
      return kCommandFailed;
    }
    handler = it->second;  // a verb may register others while it runs
  }
  // Only a Stop unwind ends here: its text is shown and the command counts as succeeded. Any other
  // kind of unwind goes on to the caller.
  try {
    return handler(command);
  } catch (const Unwind& u) {
    if (u.kind() != UnwindKind::Stop) throw;
    if (!u.text().empty()) crt(Var(u.text()));
    return kCommandOk;
  }
}

// A byte shown in a message as it is, or as "?" when it would garble it.
std::string visible(std::string_view text) {
  // Keeps the text's length, replacing each control byte, DEL or byte from 0xfa up with '?'.
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f || b >= 0xfa) c = '?';
  }
  return out;
}

// An empty result means the text is accepted. Otherwise the first offending byte picks the
// message, and a quote is tested before a mark or control byte.
std::string refusal(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\'') return "\"" + visible(text) + "\" holds a quote character; refused";
    if (b >= 0xfa) return "\"" + visible(text) + "\" holds a mark character; refused";
    if (b < 0x20 || b == 0x7f) return "\"" + visible(text) + "\" holds a control character; refused";
  }
  return {};
}

}  // namespace

int execute(std::string_view commandLine) {
  // Its destructor also runs when runCommand throws, so DATA lines are cleared on every way out.
  DropDataOnReturn dropData;
  return runCommand(commandLine);
}

int execute(std::string_view commandLine, Var& captured) {
  DropDataOnReturn dropData;
  CaptureScope capture;
  const int rc = runCommand(commandLine);
  // Reached only when runCommand returns; if it throws, captured is not assigned.
  captured = capture.finish();
  return rc;
}

void registerVerb(const std::string& name, VerbHandler handler) {
  // A name already registered gets the new handler.
  registry()[name] = std::move(handler);
}

std::vector<std::string> verbNames() {
  std::vector<std::string> names;
  // Names come in the map's ascending byte order.
  for (const auto& [name, handler] : registry()) names.push_back(name);
  return names;
}

bool verbExists(std::string_view name) {
  auto& verbs = registry();
  return verbs.find(name) != verbs.end();
}

// A quote of either kind runs to the next matching quote, with no escapes. For example, A "B C" ''
// gives A, B C and an empty text. "AB"C is refused, and so is "it's", because refusal also checks
// quoted text. On an error, ok stays false and items keeps only the arguments before the bad one.
ParsedArguments parseArguments(std::string_view text) {
  ParsedArguments out;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i >= text.size()) break;
    Argument arg;
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const std::size_t close = text.find(c, i + 1);
      if (close == std::string_view::npos) {
        out.error = "unbalanced " + std::string(1, c) + " in " + visible(text.substr(i)) + "; refused";
        return out;
      }
      arg.text = std::string(text.substr(i + 1, close - i - 1));
      arg.quoted = true;
      i = close + 1;
      if (i < text.size() && !isBlank(text[i])) {
        out.error = "text after a closing quote: " + visible(text.substr(i - 1)) + "; refused";
        return out;
      }
    } else {
      std::size_t end = i;
      while (end < text.size() && !isBlank(text[end])) ++end;
      arg.text = std::string(text.substr(i, end - i));
      i = end;
    }
    if (std::string why = refusal(arg.text); !why.empty()) {
      out.error = std::move(why);
      return out;
    }
    out.items.push_back(std::move(arg));
  }
  out.ok = true;
  return out;
}

namespace detail {

int verbFailure(const Command& c, const std::string& message) {
  // The message goes out as "VERB: message", for example "COPY: no such file".
  crt(Var(c.verb + ": " + message));
  return kCommandFailed;
}

}  // namespace detail
}  // namespace mv
