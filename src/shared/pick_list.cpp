// BCON.COMPLEMENT.TXTINP and WQ.COMPLEMENT.TXTINP(INP.MSG, C1, L1, N1, T1):
// a choice of one value out of T1<2> (values separated by "_", an "_" inside
// a value written "*#*"). On a character terminal up to 52 values are shown
// numbered, the operator types a number and COMI receives the value; a longer
// list goes to the host's paging list; the GUI client gets the list as it is.
// N1's minimum length (its second point-piece) makes the choice mandatory.
// No parameter is changed; the answer is in COMI.
//
// A mandatory choice is asked again until it is answered, but only while a
// person can answer: with nobody there the run ends with a clear error rather
// than asking for ever.
#include <string>

#include "host/commons.h"
#include "host/input_source.h"
#include "host/prompts.h"
#include "mv/calls.h"
#include "mv/fmt.h"
#include "mv/terminal.h"

namespace {

constexpr long kMostNumbered = 52;
constexpr long kLinesPerColumn = 13;
constexpr long kOneColumnMost = 10;

struct Choice {
  mv::Var prompt, col, row, n, t;  // copies: the caller's arguments stay as given
  mv::Var values;                  // T1<2>
  bool mandatory = false;
};

// Nobody can answer another prompt: a background, transaction-server or
// batch process, or a headless run whose answers are used up.
bool nobodyCanAnswer(host::Commons& H) {
  if (H.PHNO.truth() || H.ZEHACTIVE.truth() || H.RUNNING_UNDER_BATCH.truth()) return true;
  if (host::nobodyToAsk(H)) return true;
  if (!H.INPUT_BUFFER.empty() || mv::dataCount() > 0 || host::currentInputSource()) return false;
  const auto* headless = dynamic_cast<const mv::HeadlessTerminal*>(&mv::terminal());
  return headless && headless->pendingAnswers() == 0;
}

// Before asking a mandatory choice again.
void askAgainOrEnd(host::Commons& H, const char* routine, const Choice& c) {
  if (!nobodyCanAnswer(H)) return;
  H.TEXT = cat(mv::Var("A CHOICE IS MANDATORY AND NOBODY CAN ANSWER - "), c.prompt);
  static mv::CallCell fatal;
  mv::Var name(routine);
  mv::call(fatal, "FATAL.ERROR", {&name});
}

void standardDisplay() {
  static mv::CallCell cell;
  mv::call(cell, "STANDARD.DISPLAY", {});
}

void showHeading(host::Commons& H) {
  mv::crt(cat(mv::at(15, 2), H.S_CLEAR_EOL, "Select by Entering the Serial Number"));
}

// SHOW.LIST: the numbered lines; returns the numbers 1..n joined by "_".
mv::Var showList(const mv::Var& values, long n) {
  mv::Var numbers("");
  for (long i = 1; i <= n; ++i) {
    int col = 12, row = 5 + static_cast<int>(i - 1);
    if (n > kOneColumnMost) {
      col = 5 + 40 * static_cast<int>((i - 1) / kLinesPerColumn);
      row = 5 + static_cast<int>((i - 1) % kLinesPerColumn);
    }
    mv::crt(cat(mv::at(col, row), mv::fmt(mv::Var(i), "2R"), ")  ", values.field("_", i)));
    if (i > 1) numbers.cat('_');
    numbers.cat(mv::Var(i));
  }
  return numbers;
}

// PROMPT and JUDGE: TXTINP until the answer stands, then a numeric answer
// becomes the value at that serial position (also in the GUI client).
void promptAndJudge(host::Commons& H, const char* routine, Choice& c, const mv::Var& type) {
  static mv::CallCell txtinp;
  for (;;) {
    mv::Var prompt = c.prompt, col = c.col, row = c.row, n = c.n, t = type;
    mv::call(txtinp, "TXTINP", {&prompt, &col, &row, &n, &t});
    if (!H.COMI.truth()) {
      if (!c.mandatory) return;
      askAgainOrEnd(H, routine, c);
      continue;
    }
    if (H.COMI == H.C_U && c.mandatory) {
      askAgainOrEnd(H, routine, c);
      continue;
    }
    if (H.COMI.isNum()) {
      H.COMI = H.COMI.trim();
      // No serial position below 1 exists: such an answer chooses nothing.
      const long pos = static_cast<long>(H.COMI.toInt());
      if (!c.values.empty()) H.COMI = pos >= 1 ? c.values.field("_", pos) : mv::Var("");
    }
    return;
  }
}

// PAGED.LIST: more values than the screen holds numbered.
void pagedList(host::Commons& H, const char* routine, Choice& c, long n) {
  const mv::Var list = c.values.convert("_", std::string(1, mv::kFieldMark)).change("*#*", "_");
  mv::Var allowed("");
  for (long i = 1; i <= n; ++i) allowed.replace(i, mv::Var(i));
  static mv::CallCell displayList;
  for (;;) {
    standardDisplay();
    mv::Var values = list, prompt = c.prompt, page(1), answers = allowed, numbering(1),
            invalid(""), processInvalid(1), fnKeys(1), response("");
    mv::call(displayList, "EB.DISPLAY.LIST",
             {&values, &prompt, &page, &answers, &numbering, &invalid, &processInvalid, &fnKeys,
              &response});
    if (!H.C_U.empty() && response == H.C_U) {
      if (!c.mandatory) {
        H.COMI = H.C_U;
        return;
      }
    } else if (long pos = 0; allowed.locate(response, pos)) {
      H.COMI = list.extract(pos);
      return;
    }
    askAgainOrEnd(H, routine, c);
  }
}

void complementTxtinp(const char* routine, mv::Var** args) {
  host::Commons& H = host::prologue();
  Choice c{*args[0], *args[1], *args[2], *args[3], *args[4], args[4]->extract(2), false};
  c.mandatory = c.n.field(".", 2).truth();
  standardDisplay();

  if (H.TTYPE.str().find("GUI") != std::string::npos) {
    promptAndJudge(H, routine, c, c.t);
    return;
  }
  showHeading(H);
  const long n = c.values.empty() ? 0 : c.values.dcount("_");
  if (n > kMostNumbered) {
    pagedList(H, routine, c, n);
    return;
  }
  mv::Var type = c.t;
  type.replace(2, showList(c.values, n));
  promptAndJudge(H, routine, c, type);
}

}  // namespace

MV_ROUTINE("BCON.COMPLEMENT.TXTINP", VRK_BCON_2ECOMPLEMENT_2ETXTINP, 5) {
  complementTxtinp("BCON.COMPLEMENT.TXTINP", args);
}

MV_ROUTINE("WQ.COMPLEMENT.TXTINP", VRK_WQ_2ECOMPLEMENT_2ETXTINP, 5) {
  complementTxtinp("WQ.COMPLEMENT.TXTINP", args);
}
