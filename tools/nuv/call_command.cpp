// nuv call: signs on and calls one routine by name, printing its results.
#include <cstdio>
#include <memory>

#include "command.h"
#include "host/common_names.h"
#include "host/session.h"
#include "host/sign_on.h"
#include "mv/calls.h"
#include "mv/terminal.h"
#include "mv/unwind.h"
#include "notation.h"

namespace nuvtool {
namespace {

// The status when the session's outcome is Fatal. Nothing is printed on standard output in that
// case.
constexpr int kExitFatal = 2;

// The parsed command line. sets keeps the --set pairs in the order given, args holds every word
// after the routine name, and raw turns off the mark notation for both input and output.
struct CallArgs {
  host::SignOn login;
  std::string routine;
  std::vector<std::pair<std::string, std::string>> sets;
  std::vector<std::string> shows;
  std::vector<std::string> args;
  bool raw = false;
};

// Options are read until "--" or the first word that is not an option. That word is the routine,
// and everything after it is an argument, even if it starts with '-'. For example, `--set COMI=5 X
// -1` gives the set {COMI, 5}, the routine X and the argument "-1".
bool parse(const std::vector<std::string>& in, CallArgs& out, std::string& error) {
  std::size_t i = 0;
  for (; i < in.size(); ++i) {
    const std::string& a = in[i];
    const bool hasValue = i + 1 < in.size();
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--raw") {
      out.raw = true;
    } else if (host::takeSignOnOption(in, i, out.login)) {
    } else if (a == "--set" || a == "--show") {
      if (!hasValue) {
        error = a + " needs a value";
        return false;
      }
      const std::string& v = in[++i];
      if (a == "--show") out.shows.push_back(v);
      else {
        const std::size_t eq = v.find('=');
        // Rejects "=5" (an empty name), but accepts "COMI=" and sets COMI to empty.
        if (eq == std::string::npos || eq == 0) {
          error = "--set takes NAME=VALUE";
          return false;
        }
        out.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
      }
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else {
      break;
    }
  }
  // This also catches a "--" given as the last word.
  if (i >= in.size()) {
    error = "the routine name is missing";
    return false;
  }
  out.routine = in[i];
  out.args.assign(in.begin() + static_cast<long>(i) + 1, in.end());
  return true;
}

}  // namespace

int runCall(const std::vector<std::string>& argv) {
  CallArgs c;
  std::string error;
  if (!parse(argv, c, error)) return usageError("call", error);
  // The names are checked before sign-on, so a mistyped common gives status 64 without entering
  // the account.
  for (const auto& [name, value] : c.sets)
    if (!host::findHostCommon(name).found()) return usageError("call", "no common variable " + name);
  for (const auto& name : c.shows)
    if (!host::findHostCommon(name).found()) return usageError("call", "no common variable " + name);
  auto in = [&](const std::string& text) { return mv::Var(c.raw ? text : fromNotation(text)); };
  auto out = [&](const mv::Var& v) { return c.raw ? v.str() : toNotation(v.str()); };

  std::string user;
  if (!host::enterAsShellUser("nuv call", c.login, user)) return kExitFailure;
  noteOtherBuild("nuv call");
  // Standard output carries the results only: whatever the routine prints
  // goes to standard error.
  mv::setTerminal(std::make_shared<mv::RealTerminal>(stdin, stderr));

  std::vector<mv::Var> values;
  mv::Var result;
  bool isFunction = false, tooMany = false;
  host::SignOnRequest request;
  request.user = user;
  // Runs inside the signed-on session. The commons are set before the routine is looked up, so the
  // routine sees them.
  const host::Outcome o = host::runSession(request, [&] {
    for (const auto& [name, value] : c.sets) {
      host::CommonVariable v = host::findHostCommon(name);
      // A common is either a single variable or a dimensioned array, which takes the whole value
      // through parse.
      if (v.var) *v.var = in(value);
      else v.dim->parse(in(value));
    }
    const mv::RoutineInfo* info = mv::findRoutine(c.routine);
    // Throwing ends the session, so the routine is never called.
    if (!info)
      throw mv::Unwind(mv::UnwindKind::RoutineNotFound, mv::routineNotFoundText(c.routine), c.routine);
    isFunction = info->isFunction;
    for (const auto& a : c.args) values.push_back(in(a));
    if (info->argc != mv::RoutineInfo::kUnknownArgc) {
      // A function's argc counts its result. For example, argc 3 gives wanted 2: one argument
      // given is padded to 2, and three given set tooMany.
      const std::size_t wanted = static_cast<std::size_t>(info->argc - (isFunction ? 1 : 0));
      if (values.size() > wanted) {
        tooMany = true;
        // Leaves the session without calling the routine; the usage error is reported after
        // runSession returns.
        return;
      }
      values.resize(wanted);  // outputs the caller did not give start unassigned
    }
    std::vector<mv::Var*> ptrs;
    for (auto& v : values) ptrs.push_back(&v);
    if (isFunction) result = mv::callFunction(c.routine, ptrs);
    else mv::call(c.routine, ptrs);
  });
  // Sign-on failure is checked first, because tooMany can only be set once sign-on has succeeded.
  if (o.kind == host::Outcome::Kind::SignOnFailed) {
    std::fprintf(stderr, "nuv call: sign-on failed: %s\n", o.text.c_str());
    return kExitFailure;
  }
  if (tooMany) return usageError("call", c.routine + " takes fewer arguments");
  if (o.kind == host::Outcome::Kind::Fatal) return kExitFatal;
  // Signing off still prints the results gathered so far.
  if (o.kind == host::Outcome::Kind::SignedOff) std::fprintf(stderr, "nuv call: signed off\n");
  if (isFunction) std::printf("%s\n", out(result).c_str());
  // Prints each argument as the routine left it, including the padded ones the caller did not
  // give.
  for (const auto& v : values) std::printf("%s\n", out(v).c_str());
  for (const auto& name : c.shows) {
    host::CommonVariable v = host::findHostCommon(name);
    // Read after the session, so the value shown is the one the routine left.
    std::printf("%s=%s\n", name.c_str(), out(v.var ? *v.var : v.dim->build()).c_str());
  }
  return kExitOk;
}

}  // namespace nuvtool
