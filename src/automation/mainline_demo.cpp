// MAINLINE.DEMO: a small job that asks two questions, for trying a
// MAINLINE.CONTROL record by hand: a name, then a greeting (empty: "HELLO"),
// and prints the greeting with the company it runs in.
#include "host/commons.h"
#include "mv/calls.h"
#include "mv/terminal.h"

MV_ROUTINE("MAINLINE.DEMO", VRK_MAINLINE_2EDEMO, 0) {
  host::Commons& H = host::prologue();
  static mv::CallCell ask;
  const auto question = [&H](const char* prompt) {
    mv::Var text(prompt), col(""), row(""), length("35"), type("A");
    mv::call(ask, "INP", {&text, &col, &row, &length, &type});
    return H.COMI;
  };
  const mv::Var name = question("NAME");
  mv::Var greeting = question("GREETING");
  if (greeting.empty()) greeting = mv::Var("HELLO");
  mv::crt(mv::cat(greeting, " ", name, " FROM ", H.R_COMPANY(3), " (", H.ID_COMPANY, ")"));
}
