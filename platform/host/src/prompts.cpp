// Type-ahead and the prompts INP, TXTINP, S.INP and EB.DISPLAY.LIST.
#include <optional>
#include <string>

#include "host/commons.h"
#include "host/input_source.h"
#include "host/messages.h"
#include "host/prompts.h"
#include "mv/calls.h"
#include "mv/terminal.h"
#include "mv/unwind.h"

namespace host {
namespace {

// A prompt with nobody to ask answers "", which a routine that asks a few
// questions too many relies on; one that asks again and again in a loop
// would never end. Past this many such answers in a row the run ends.
constexpr long kEmptyAnswerBound = 1000;

long& emptyAnswersInARow() {
  static long n = 0;
  return n;
}

// The host draws its own prompt: the runtime's prompt character stays off
// while a host prompt reads, and comes back even when the read unwinds.
class NoPromptChar {
 public:
  NoPromptChar() : saved_(mv::promptChar()) { mv::setPrompt(mv::Var("")); }
  ~NoPromptChar() { mv::setPrompt(saved_); }
  NoPromptChar(const NoPromptChar&) = delete;
  NoPromptChar& operator=(const NoPromptChar&) = delete;

 private:
  mv::Var saved_;
};

bool isWhole(const mv::Var& v) { return v.isNumeric() && v.toInt() >= 0 && v == mv::Var(v.toInt()); }

void showPrompt(const mv::Var& prompt, const mv::Var& col, const mv::Var& row) {
  mv::Var out;
  if (isWhole(col) && isWhole(row))
    out = cat(mv::at(static_cast<int>(col.toInt()), static_cast<int>(row.toInt())), mv::at(-4));
  out.cat(prompt).cat(' ');
  mv::crtNoNewline(out);
}

bool amongUnderscoreList(const mv::Var& list, const mv::Var& answer) {
  const long n = list.dcount("_");
  for (long i = 1; i <= n; ++i)
    if (list.field("_", i).str() == answer.str()) return true;
  return false;
}

// "" when the answer passes, else the key of the refusal.
const char* refusal(Commons& H, const mv::Var& answer, const LengthRule& rule,
                    const mv::Var& allowed) {
  if (isControlWord(H, answer)) return "";
  const long len = static_cast<long>(answer.len());
  if (len == 0) return rule.min > 0 ? "EB-INPUT.MISSING" : "";
  if (len < rule.min) return "EB-TOO.FEW.CHARACTERS";
  if (rule.max > 0 && len > rule.max) return "EB-TOO.MANY.CHARACTERS";
  if (!allowed.empty() && !amongUnderscoreList(allowed, answer)) return "EB-INP.NOT.ALLOWED";
  return "";
}

long wholeOrZero(const mv::Var& v) { return isWhole(v) ? static_cast<long>(v.toInt()) : 0; }

}  // namespace

mv::Var takeBufferWord(mv::Var& buffer) {
  const std::string& s = buffer.str();
  const auto blank = s.find(' ');
  if (blank == std::string::npos) {
    mv::Var word(s);
    buffer = mv::Var("");
    return word;
  }
  mv::Var word(s.substr(0, blank));
  buffer = mv::Var(s.substr(blank + 1));
  return word;
}

bool nobodyToAsk(Commons& H) {
  const InputSource* source = currentInputSource();
  return H.ZEHACTIVE.truth() || (source && source->ofsMode());
}

mv::Var nextAnswer(Commons& H) {
  const bool nobody = nobodyToAsk(H);
  if (!H.INPUT_BUFFER.empty()) {
    emptyAnswersInARow() = 0;
    mv::Var word = takeBufferWord(H.INPUT_BUFFER);
    // Shown as if typed, so a transcript reads like the session it stands for.
    if (!nobody) mv::crt(word);
    return word;
  }
  if (nobody) {
    if (++emptyAnswersInARow() > kEmptyAnswerBound) {
      emptyAnswersInARow() = 0;
      throw mv::Unwind(mv::UnwindKind::Fatal, "NO MORE INPUT", mv::currentRoutine());
    }
    return mv::Var("");
  }
  if (InputSource* source = currentInputSource()) {
    std::optional<InputEvent> event = source->next();
    if (!event || event->kind != InputEvent::Kind::Answer)
      throw mv::ScriptExhausted(event ? "A PROMPT MET ANOTHER KIND OF ENTRY IN THE SESSION SCRIPT"
                                      : "A PROMPT FOUND THE SESSION SCRIPT AT ITS END");
    mv::crt(event->value);
    return event->value;
  }
  NoPromptChar quiet;
  return mv::input();
}

void startAnswerRun() { emptyAnswersInARow() = 0; }

bool isControlWord(Commons& H, const mv::Var& answer) {
  if (answer.empty()) return false;
  for (const mv::Var* w : {&H.C_U, &H.C_B, &H.C_F, &H.C_E, &H.C_V})
    if (!w->empty() && w->str() == answer.str()) return true;
  long pos = 0;
  return !H.T_CONTROLWORD.empty() && H.T_CONTROLWORD.locate(answer, pos);
}

LengthRule LengthRule::parse(const mv::Var& n) {
  LengthRule r;
  r.max = wholeOrZero(n.field(".", 1));
  r.min = wholeOrZero(n.field(".", 2));
  return r;
}

void askInput(Commons& H, const mv::Var& prompt, const mv::Var& col, const mv::Var& row,
              const mv::Var& n, const mv::Var& t) {
  if (nobodyToAsk(H)) {
    // Nobody to ask again: whatever the type-ahead holds, or "".
    H.COMI = nextAnswer(H);
    return;
  }
  const LengthRule rule = LengthRule::parse(n);
  const mv::Var allowed = t.extract(2);
  for (;;) {
    showPrompt(prompt, col, row);
    mv::Var answer = nextAnswer(H);
    const char* key = refusal(H, answer, rule, allowed);
    if (!*key) {
      H.COMI = answer;
      return;
    }
    showMessage(H, mv::Var(key));
  }
}

}  // namespace host

// INP(prompt, col, row, N, T): answer in COMI.
MV_ROUTINE("INP", VRK_INP, 5) {
  host::Commons& H = host::prologue();
  host::askInput(H, *args[0], *args[1], *args[2], *args[3], *args[4]);
}

// TXTINP(prompt, col, row, N, T): answer in COMI; T<2> lists the allowed
// answers.
MV_ROUTINE("TXTINP", VRK_TXTINP, 5) {
  host::Commons& H = host::prologue();
  host::askInput(H, *args[0], *args[1], *args[2], *args[3], *args[4]);
}

// S.INP(prompt, N, T): the desktop client's choice among the options in T<2>;
// the choice in COMI.
MV_ROUTINE("S.INP", VRK_S_2EINP, 3) {
  host::Commons& H = host::prologue();
  mv::Var prompt = *args[0];
  const mv::Var options = args[2]->extract(2);
  if (!options.empty()) prompt = cat(prompt, " (", options.change("_", "/"), ")");
  host::askInput(H, prompt, mv::Var(""), mv::Var(""), *args[1], *args[2]);
}

// EB.DISPLAY.LIST(list, prompt, page, allowed, numbering, invalid,
// processInvalid, fnKeys, response): shows the FM list (numbered when asked)
// and takes a response: a control word, one of the allowed answers (FM list;
// none given: any), or, with processInvalid set, anything for the caller to
// judge. Another answer shows `invalid` (or EB-INP.NOT.ALLOWED) and is asked
// again. A headless run shows the whole list at once.
MV_ROUTINE("EB.DISPLAY.LIST", VRK_EB_2EDISPLAY_2ELIST, 9) {
  host::Commons& H = host::prologue();
  const mv::Var& list = *args[0];
  const mv::Var& prompt = *args[1];
  const mv::Var& allowed = *args[3];
  const bool numbered = args[4]->truth();
  const mv::Var& invalid = *args[5];
  const bool processInvalid = args[6]->truth();
  mv::Var& response = *args[8];

  if (host::nobodyToAsk(H)) {
    response = host::nextAnswer(H);
    return;
  }
  const long lines = list.dcount(std::string(1, mv::kFieldMark));
  const std::size_t width = std::to_string(lines).size();
  for (long i = 1; i <= lines; ++i) {
    std::string line;
    if (numbered) {
      const std::string no = std::to_string(i);
      line = std::string(width - no.size(), ' ') + no + ") ";
    }
    mv::crt(mv::Var(line + list.extract(i).str()));
  }
  for (;;) {
    mv::crtNoNewline(cat(prompt, " "));
    mv::Var answer = host::nextAnswer(H);
    long pos = 0;
    if (processInvalid || allowed.empty() || host::isControlWord(H, answer) ||
        allowed.locate(answer, pos)) {
      response = answer;
      return;
    }
    host::showMessage(H, invalid.empty() ? mv::Var("EB-INP.NOT.ALLOWED") : invalid);
  }
}
