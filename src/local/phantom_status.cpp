// GET.EB.PH.STATUS(PH.NAME, PH.STATUS): "ACTIVE" when a background process
// (`kesh -Jb -c ...` of this login) whose command line holds the name shows
// in the process listing, "CLOSED" when none does, "" when no check was
// made. A name typed in by the user also gets the status display.
// V.PH.CHECK.STATUS: the version routine of EB.PHANTOM that refuses to
// verify a record whose process already runs, or one that claims ACTIVE
// while nothing runs.
//
// Names match as plain text anywhere in the command line, so a record
// "ABC" also counts as running while a process "ABCD" runs.
#include <string>
#include <vector>

#include "host/commons.h"
#include "mv/calls.h"
#include "mv/exec.h"
#include "mv/fmt.h"
#include "mv/system.h"
#include "mv/terminal.h"
#include "mv/var.h"

namespace {

constexpr long kPhantomStatus = 2;

// One argument for /bin/sh: in single quotes, each quote written '\''.
std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

bool isNumber(const mv::Var& v) {
  if (v.empty()) return false;
  for (char c : v.str())
    if (c < '0' || c > '9') return false;
  return true;
}

// A line of `ps -ef`: user, pid, parent pid, C, start time (one or two
// words), tty, time, command. Anything else (a message of the shell) is no
// process.
bool isProcessLine(const mv::Var& trimmed) {
  return trimmed.dcount(" ") >= 8 && isNumber(trimmed.field(" ", 2)) && isNumber(trimmed.field(" ", 3));
}

mv::Var displayLine(const mv::Var& trimmed) {
  mv::Var line = mv::fmt(trimmed.field(" ", 1), mv::Var("15L"));
  line.cat(mv::fmt(trimmed.field(" ", 2), mv::Var("10L")));
  line.cat(mv::fmt(trimmed.field(" ", 3), mv::Var("10L")));
  line.cat(mv::fmt(trimmed.field(" ", 5, 2), mv::Var("8L")));
  line.cat(trimmed.field(" ", 9, 99));
  return line;
}

struct Listing {
  bool ok = false;
  std::vector<mv::Var> lines;  // trimmed process lines
};

Listing listProcesses(const mv::Var& login, const mv::Var& name) {
  // Both names are fixed strings (-F), after -e so that a leading "-" is no
  // option, each one quoted argument of the shell.
  const std::string line = "SH -c ps -ef | grep -F -e " + shellQuoted(login.str()) +
                           " | grep -F -e 'kesh -Jb -c' | grep -F -e " + shellQuoted(name.str()) +
                           " | grep -v grep";
  mv::Var captured;
  const int rc = mv::execute(line, captured);
  Listing out;
  // grep answers 1 when no line was left: nothing runs. Any other failure
  // leaves the status unknown.
  if (rc != 0 && rc != 1) return out;
  out.ok = true;
  if (rc == 1) return out;
  int code = 0;
  captured.resetRemove();
  for (;;) {
    const mv::Var piece = captured.removeNext(code);
    if (!mv::cat(piece, mv::Var(code)).truth()) break;
    const mv::Var trimmed = piece.trim();
    if (isProcessLine(trimmed)) out.lines.push_back(trimmed);
    if (code == 0) break;
  }
  return out;
}

bool unixServer() {
  static mv::CallCell os;
  mv::Var kind("");
  mv::call(os, "EB.GET.OS", {&kind});
  return kind.str() == "UNIX";
}

mv::Var charx(int code) {
  static mv::CallCell cell;
  mv::Var result, c(code);
  mv::call(cell, "CHARX", {&result, &c});
  return result;
}

void standardDisplay() {
  static mv::CallCell cell;
  mv::call(cell, "STANDARD.DISPLAY", {});
}

void showStatus(host::Commons& H, const mv::Var& header, const mv::Var& details, const mv::Var& crlf) {
  if (H.TTYPE.str().find("GUI") != std::string::npos) {
    static mv::CallCell sinp;
    mv::Var text = mv::cat(mv::Var("Process/Phantom Status Assistant"), mv::Var(std::string(10, ' ')), header,
                           crlf, details);
    mv::Var len("15.1"), type = mv::cat(mv::Var(""), mv::FM, "CONTINUE");
    mv::call(sinp, "S.INP", {&text, &len, &type});
    return;
  }
  standardDisplay();
  const mv::Var rule = mv::fmt(mv::Var("="), mv::Var("80'='R"));
  mv::crtNoNewline(mv::cat(mv::at(25, 3), "Process/Phantom Status Assistant"));
  mv::crtNoNewline(mv::cat(mv::at(20, 7), header));
  mv::crtNoNewline(mv::cat(mv::at(1, 10), rule));
  mv::crtNoNewline(
      mv::cat(mv::at(1, 11), "  Area      Process   Parent       Started        Process name"));
  mv::crtNoNewline(mv::cat(mv::at(1, 12), rule));
  mv::crtNoNewline(mv::cat(mv::at(0, 13), details));
  mv::crtNoNewline(mv::cat(mv::at(1, 23), H.S_CLEAR_EOL, "PRESS ANY KEY TO RETURN"));
  mv::crtNoNewline(mv::at(8, 22));
  mv::Var reply;
  mv::input(reply);
  standardDisplay();
}

}  // namespace

MV_ROUTINE("GET.EB.PH.STATUS", VRK_GET_2EEB_2EPH_2ESTATUS, 2) {
  host::Commons& H = host::prologue();
  mv::Var& PH_NAME = *args[0];
  mv::Var& PH_STATUS = *args[1];
  PH_STATUS = mv::Var("");
  const mv::Var crlf = mv::cat(charx(13), charx(10));
  if (!unixServer()) {
    static mv::CallCell rem;
    H.TEXT = mv::Var("CAN BE RUN ONLY IN A UNIX ENVIRONMENT");
    mv::call(rem, "REM", {});
    return;
  }
  bool userInput = false;
  if (!PH_NAME.truth()) {
    if (H.RUNNING_UNDER_BATCH.truth()) {
      PH_NAME = mv::Var("");
      return;
    }
    static mv::CallCell txtinp;
    mv::Var prompt("Enter the Process/Phantom Name"), col("8"), row("22"), len("50"), type("A");
    mv::call(txtinp, "TXTINP", {&prompt, &col, &row, &len, &type});
    if (!H.COMI.truth()) return;
    PH_NAME = H.COMI;
    userInput = true;
  }
  const Listing listing = listProcesses(mv::Var(mv::loginName()), PH_NAME);
  if (!listing.ok) {
    static mv::CallCell rem;
    H.TEXT = mv::Var("THE PROCESS LISTING FAILED");
    mv::call(rem, "REM", {});
    return;
  }
  mv::Var details("");
  for (std::size_t i = 0; i < listing.lines.size(); ++i) {
    if (i) details.cat(crlf);
    details.cat(displayLine(listing.lines[i]));
  }
  PH_STATUS = mv::Var(listing.lines.empty() ? "CLOSED" : "ACTIVE");
  const mv::Var header = mv::cat(mv::Var("Status of "), PH_NAME, " : ", PH_STATUS);
  if (userInput) showStatus(H, header, details, crlf);
}

MV_ROUTINE("V.PH.CHECK.STATUS", VRK_V_2EPH_2ECHECK_2ESTATUS, 0) {
  host::Commons& H = host::prologue();
  if (!unixServer()) return;
  const bool byId = H.ID_NEW.truth();
  mv::Var name = byId ? H.ID_NEW : H.COMI;
  const mv::Var instruction(byId ? "REPEAT" : "ERROR");
  static mv::CallCell status;
  mv::Var phStatus("");
  mv::call(status, "GET.EB.PH.STATUS", {&name, &phStatus});
  const bool verifying = H.V_FUNCTION.str() == "V";
  static mv::CallCell err;
  if (phStatus.str() == "ACTIVE") {
    if (!verifying) return;
    H.E = mv::Var("Phantom Already Running at the Background");
    mv::call(err, "ERR", {});
    H.MESSAGE = instruction;
    return;
  }
  if (H.R_NEW(kPhantomStatus).str() != "ACTIVE" || !verifying) return;
  if (H.TTYPE.str().find("GUI") != std::string::npos) {
    H.E = mv::Var(
        "Phantom is actually CLOSED. Input STOP, Press F5 in Input Mode,"
        " Open record again and Press F5 again and then Verify to Start the Phantom");
  } else {
    mv::crtNoNewline(mv::cat(mv::at(2, 10), "Phantom CLOSED at Background.Enter STOP in STOP.REQ in Input Mode,"));
    mv::crtNoNewline(mv::cat(mv::at(2, 11), "Press F5, Open Record, Press F5, then Verify to Start the Phantom"));
    H.E = mv::Var("See above for Error Message");
  }
  mv::call(err, "ERR", {});
  H.MESSAGE = instruction;
}
