// nuv demo: the system's main job end to end, in two scratch installation
// roots (a development one and a live one) that are removed afterwards,
// through the commands a user types: `nuv init`, `kesh -c`, `nuv ofs`, and
// a copy of the package folder. Parameters and a product are entered, a
// package is opened, a routine's source, a version that uses it and a
// local table go into its work set, the package is closed and saved, its
// folder is carried to the live root and released there (two
// verifications, signed off in between), and an input through the released
// version runs the released routine.
//
// A verification that ends with "ROUTINE NOT FOUND", or a release activity
// this build does not have, fails the demo with the name of what is missing.
//
// Ended by SIGINT, SIGTERM or SIGHUP, the demo hands the signal on to the
// step's commands still running, waits for them to end, removes its scratch
// roots (the password file with them) and exits 128 + the signal's number.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command.h"
#include "reply_fields.h"
#include "shared/ofs_message.h"
#include "shared/activity_table.h"

namespace nuvtool {
namespace {

namespace fs = std::filesystem;

constexpr char kPackage[] = "NUVDEV1-DEMOPKG";
constexpr char kRoutine[] = "V.DEMO.STAMP";

// The routine the developer writes: the input routine of the version
// HOST.TEST,DEMO, which stamps the record's remark.
constexpr char kRoutineSource[] =
    "// V.DEMO.STAMP: input routine of the version HOST.TEST,DEMO: stamps the remark.\n"
    "#include \"host/commons.h\"\n"
    "#include \"mv/calls.h\"\n"
    "\n"
    "MV_ROUTINE(\"V.DEMO.STAMP\", VRK_V_2EDEMO_2ESTAMP, 0) {\n"
    "  host::Commons& H = host::prologue();\n"
    "  H.R_NEW(8) = mv::cat(mv::Var(\"STAMPED BY V.DEMO.STAMP FOR \"), H.ID_NEW);\n"
    "}\n";

// The scratch roots live only for the demo; their users' password is thrown
// away with them and never shown.
std::string throwawayPassword() {
  std::random_device random;
  std::string p;
  for (int i = 0; i < 32; ++i) p += "0123456789abcdef"[random() & 15];
  return p;
}

std::string self() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("nuv") : p.string();
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The signal that ends the demo (0: none yet), the demo's own process and
// the commands it has running, for the handler; the scratch folder, for
// the clean-up that follows.
volatile sig_atomic_t endingSignal = 0;
pid_t demoProcess = 0;
constexpr int kMaxRunning = 4;
volatile pid_t running[kMaxRunning] = {};
std::string scratchFolder;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onEndingSignal(int sig) {
  // A child between its fork and its exec runs this too: it is no demo.
  if (::getpid() != demoProcess) return;
  const int saved = errno;
  if (endingSignal == 0) endingSignal = sig;
  // A terminal's Ctrl-C reaches the commands already; a signal sent to the
  // demo alone is handed on to them.
  for (int i = 0; i < kMaxRunning; ++i)
    if (const pid_t pid = running[i]; pid > 0) ::kill(pid, sig);
  errno = saved;
}

void catchEndingSignals() {
  demoProcess = ::getpid();
  struct sigaction sa {};
  sa.sa_handler = onEndingSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
  sa.sa_flags = SA_RESTART;
  for (int sig : kEndingSignals) ::sigaction(sig, &sa, nullptr);
}

void track(pid_t pid) {
  for (int i = 0; i < kMaxRunning; ++i)
    if (running[i] == 0) {
      running[i] = pid;
      break;
    }
  // A signal that came before the command was listed is handed on now.
  if (const int sig = endingSignal; sig != 0) ::kill(pid, sig);
}

void untrack(pid_t pid) {
  for (int i = 0; i < kMaxRunning; ++i)
    if (running[i] == pid) running[i] = 0;
}

// The end of the command, waiting through the signals that interrupt it.
int waitFor(pid_t pid) {
  int status = 0;
  pid_t got;
  while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  untrack(pid);
  return got == pid ? status : -1;
}

// Once an ending signal has come: every command still running ended, the
// scratch roots go, and the demo exits as the signal asks.
void endIfSignalled() {
  const int sig = endingSignal;
  if (sig == 0) return;
  for (int i = 0; i < kMaxRunning; ++i)
    if (const pid_t pid = running[i]; pid > 0) waitFor(pid);
  std::error_code ec;
  if (!scratchFolder.empty()) fs::remove_all(scratchFolder, ec);
  std::fflush(stdout);
  std::fprintf(stderr, "nuv demo: ended by signal %d; the scratch roots under %s are removed\n", sig,
               scratchFolder.c_str());
  ::_exit(128 + sig);
}

struct Child {
  pid_t pid = -1;
  std::string out, err;
};
struct Output {
  int code = -1;
  std::string out, err;
};

// Starts this program as `argv0 args...` in `dir`; its output goes to files
// in `scratch`, so neither stream can fill up and stall it.
Child start(const std::string& program, const char* argv0, const std::vector<std::string>& args,
            const std::string& dir, const std::string& scratch) {
  static int serial = 0;
  Child c;
  c.out = scratch + "/out." + std::to_string(++serial);
  c.err = scratch + "/err." + std::to_string(serial);
  std::vector<std::string> all{argv0};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : all) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::fflush(stdout);
  endIfSignalled();
  c.pid = ::fork();
  if (c.pid > 0) track(c.pid);
  if (c.pid == 0) {
    for (int sig : kEndingSignals) ::signal(sig, SIG_DFL);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(program.c_str(), cargv.data());
    ::_exit(127);
  }
  return c;
}

Output finish(const Child& c) {
  Output o;
  const int status = c.pid > 0 ? waitFor(c.pid) : -1;
  if (status != -1) o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  endIfSignalled();
  o.out = slurp(c.out);
  o.err = slurp(c.err);
  std::error_code ec;
  fs::remove(c.out, ec);
  fs::remove(c.err, ec);
  return o;
}

std::string trimEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

enum class Outcome { Ok, Failed };

struct Demo {
  std::string program, base, passwordFile;
  std::string dev, live;
  std::string missing;  // the routine or release activity the path stopped at

  std::string account(const std::string& root) const { return root + "/acct"; }
  const char* label(const std::string& root) const { return root == dev ? "dev " : "live"; }

  Output tool(const std::string& root, const char* argv0, std::vector<std::string> args) {
    // nuv takes its login options after the subcommand, kesh before -c.
    const bool kesh = std::string(argv0) == "kesh";
    args.insert(args.begin() + (kesh ? 0 : 1), {"--password-file", passwordFile});
    return finish(start(program, argv0, args, account(root), base));
  }

  // One OFS request as `nuv ofs`, printed with its outcome.
  std::string ofs(const std::string& root, const std::string& request, const char* user = nullptr) {
    std::vector<std::string> args{"ofs"};
    if (user) args.insert(args.end(), {"--user", user});
    args.push_back(request);
    std::printf("  %s$ nuv ofs %s%s'%s'\n", label(root), user ? "--user " : "", user ? (std::string(user) + " ").c_str() : "",
                request.c_str());
    const Output o = tool(root, "nuv", args);
    const std::string reply = trimEnd(o.out);
    // Exit 3 is a reply that refuses: the command itself worked.
    if ((o.code != 0 && o.code != 3) || reply.empty()) {
      std::printf("        nuv ofs failed (%d): %s\n", o.code, trimEnd(o.err).c_str());
      return "";
    }
    if (!nuv::ofs::isRejected(reply)) {
      std::printf("        accepted\n");
    } else {
      std::string text = nuv::ofs::rejectionText(reply);
      if (text.empty() || text == "0") text = std::string(nuv::ofs::replyTokens(reply));
      std::printf("        refused: %s\n", text.c_str());
      const std::size_t at = reply.find("ROUTINE NOT FOUND: ");
      if (at != std::string::npos && missing.empty()) {
        missing = reply.substr(at + 19);
        missing = missing.substr(0, missing.find_first_of(",/ "));
      }
    }
    return reply;
  }

  // The values of the named fields of a reply, one line each.
  static void show(const std::string& reply, std::initializer_list<const char*> names) {
    const std::vector<ReplyField> fields = replyFields(reply);
    for (const char* name : names) {
      std::string values;
      for (const ReplyField& f : fields)
        if (f.name == name)
          for (const ReplyValue& v : f.values) values += (values.empty() ? "" : " ] ") + v.value;
      std::printf("        %-16s %s\n", name, values.c_str());
    }
  }

  static bool accepted(const std::string& reply) { return !reply.empty() && !nuv::ofs::isRejected(reply); }

  // A verification's outcome, naming what is missing when it ran into a
  // routine or activity this build lacks.
  Outcome verified(const std::string& reply) {
    if (missing.empty()) return accepted(reply) ? Outcome::Ok : Outcome::Failed;
    std::printf("  The path stops here: %s is missing from this build.\n", missing.c_str());
    return Outcome::Failed;
  }
};

Outcome initRoots(Demo& d) {
  std::printf("  $ nuv init %s    (both roots at once)\n  $ nuv init %s\n", d.dev.c_str(), d.live.c_str());
  const Child a = start(d.program, "nuv", {"init", "--password-file", d.passwordFile, d.dev}, d.base, d.base);
  const Child b = start(d.program, "nuv", {"init", "--password-file", d.passwordFile, d.live}, d.base, d.base);
  const Output oa = finish(a), ob = finish(b);
  for (const Output* o : {&oa, &ob})
    if (o->code != 0) {
      std::printf("        nuv init failed: %s\n", trimEnd(o->err).c_str());
      return Outcome::Failed;
    }
  std::printf("        two accounts, each with its users, its host files and the areas\n"
              "        F.BCON.DATA/SAVE, F.BCON.DATA/RELEASE and F.DL.DATA beside it\n");
  return Outcome::Ok;
}

Outcome devParameters(Demo& d) {
  const Output made = d.tool(d.dev, "kesh", {"-c", "CREATE-FILE SITE.BP TYPE=UD"});
  std::printf("  dev $ kesh -c 'CREATE-FILE SITE.BP TYPE=UD'\n        %s%s\n", trimEnd(made.out).c_str(), trimEnd(made.err).c_str());
  if (made.code != 0) return Outcome::Failed;
  // The program file SITE.BP, whose routines are released into ROOT/lib,
  // where every process looks for them.
  const std::string parameters = d.ofs(
      d.dev, "BUILD.CONTROL.PARAMETER/I/PROCESS,//,GB0010001,PROGRAM.BP=SITE.BP,RELEASE.BP=SITE.BP,"
             "RELEASE.LIB=$HOME/lib,RELEASE.BIN=$HOME/bin,");
  std::printf("        filled in by the system:\n");
  Demo::show(parameters, {"BCON.SAVE.PATH", "DL.DEF.SUFFIX", "FILE.NAMES"});
  if (!Demo::accepted(parameters) ||
      !Demo::accepted(d.ofs(d.dev, "BUILD.CONTROL.PARAMETER/A/PROCESS,//,GB0010001,", "AUTHORISER")))
    return Outcome::Failed;
  const std::string product = d.ofs(d.dev, "BUILD.CONTROL.PRODUCT/I/PROCESS,//,DEMO,LL.DESC=Demo product,MNEMONIC=DEMO,");
  Demo::show(product, {"DL.DEF.SUFFIX"});
  return Demo::accepted(product) &&
                 Demo::accepted(d.ofs(d.dev, "BUILD.CONTROL.PRODUCT/A/PROCESS,//,DEMO,", "AUTHORISER"))
             ? Outcome::Ok
             : Outcome::Failed;
}

Outcome developerWork(Demo& d) {
  const std::string source = d.account(d.dev) + "/SITE.BP/" + kRoutine;
  { std::ofstream(source, std::ios::binary) << kRoutineSource; }
  std::printf("  dev $ (the developer writes the routine's source into acct/SITE.BP/%s)\n", kRoutine);
  std::printf("        %s", std::string(kRoutineSource).substr(0, std::string(kRoutineSource).find('\n') + 1).c_str());
  const char* const requests[][2] = {
      {"VERSION/I/PROCESS,//,HOST.TEST?DEMO,DESCRIPTION=Demo input,INPUT.RTN:1=V.DEMO.STAMP,", nullptr},
      {"VERSION/A/PROCESS,//,HOST.TEST?DEMO,", "AUTHORISER"},
      {"LOCAL.TABLE/I/PROCESS,//,DEMO.LT,SHORT.NAME=Demo table,DESCRIPTION:1=Carried by the package,", nullptr},
      {"LOCAL.TABLE/A/PROCESS,//,DEMO.LT,", "AUTHORISER"},
  };
  for (const auto& r : requests)
    if (!Demo::accepted(d.ofs(d.dev, r[0], r[1]))) return Outcome::Failed;
  return Outcome::Ok;
}

Outcome openPackage(Demo& d) {
  const std::string reply = d.ofs(
      d.dev, "BUILD.CONTROL/I/PROCESS,//,DEMOPKG,LL.DESC=Demo package,MNEMONIC=DEMOPKG,ACTION=OPEN,"
             "BCON.PRODUCT=DEMO,CLR.PROCESS.LOG=N,");
  std::printf("        the id takes the site code: %s\n", std::string(nuv::ofs::slashPiece(reply, 1)).c_str());
  const std::string list = d.ofs(d.dev, "BUILD.CONTROL.USER.CONCAT/S/PROCESS,//,INPUTTER,");
  Demo::show(list, {"BUILD.CONTROL"});
  return Demo::accepted(reply) && list.find(kPackage) != std::string::npos ? Outcome::Ok : Outcome::Failed;
}

Outcome closePackage(Demo& d) {
  const std::string pkg = kPackage;
  const std::string workSet = d.ofs(
      d.dev, "BUILD.CONTROL/I/PROCESS,//," + pkg +
                 ",ACTION=CLOSE,WS.FILE.NAME:1=SITE.BP,WS.RECORD.NAME:1=V.DEMO.STAMP,"
                 "WS.FILE.NAME:2=VERSION,WS.RECORD.NAME:2=\"HOST.TEST,DEMO\","
                 "WS.FILE.NAME:3=LOCAL.TABLE,WS.RECORD.NAME:3=DEMO.LT,");
  if (!Demo::accepted(workSet)) return Outcome::Failed;
  const std::string verified = d.ofs(d.dev, "BUILD.CONTROL/V/PROCESS,//," + pkg + ",");
  if (Outcome o = d.verified(verified); o != Outcome::Ok) return o;
  const std::string closed = d.ofs(d.dev, "BUILD.CONTROL/S/PROCESS,//," + pkg + ",");
  Demo::show(closed, {"PROGRAM.BP", "SELECT.CMD", "RELEASE.BP", "VRKDEV.LIB", "DL.DEFINE", "WS.FILE.NAME"});
  const std::string pack = d.ofs(d.dev, "DL.DEFINE/S/PROCESS,//," + pkg + ".3,");
  Demo::show(pack, {"DESCRIPTION", "FILE.NAME", "RECORD.NAME"});
  const std::string list = d.ofs(d.dev, "BUILD.CONTROL.USER.CONCAT/S/PROCESS,//,INPUTTER,");
  std::printf("        (its last open package closed, the operator's list is gone)\n");
  return closed.find("SELECT.CMD:1:1=SL-NUVDEV1.DEMOPKG.SITE.BP") != std::string::npos && Demo::accepted(pack) &&
                 !Demo::accepted(list)
             ? Outcome::Ok
             : Outcome::Failed;
}

void listTree(const fs::path& top) {
  std::error_code ec;
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    lines.push_back(fs::relative(it->path(), top, ec).string() + (it->is_directory() ? "/" : ""));
  std::sort(lines.begin(), lines.end());
  for (const std::string& l : lines) std::printf("        %s\n", l.c_str());
}

Outcome savePackage(Demo& d) {
  const std::string pkg = kPackage;
  if (!Demo::accepted(d.ofs(d.dev, "BUILD.CONTROL/I/PROCESS,//," + pkg + ",ACTION=SAVE,"))) return Outcome::Failed;
  const std::string verified = d.ofs(d.dev, "BUILD.CONTROL/V/PROCESS,//," + pkg + ",");
  if (Outcome o = d.verified(verified); o != Outcome::Ok) return o;
  const fs::path folder = fs::path(d.dev) / "F.BCON.DATA/SAVE" / pkg;
  std::printf("  dev $ ls -R F.BCON.DATA/SAVE/%s\n", kPackage);
  listTree(folder);
  return fs::exists(folder / ("BCON_" + pkg)) ? Outcome::Ok : Outcome::Failed;
}

Outcome carryFolder(Demo& d) {
  const std::string pkg = kPackage;
  const fs::path from = fs::path(d.dev) / "F.BCON.DATA/SAVE" / pkg;
  const fs::path to = fs::path(d.live) / "F.BCON.DATA/RELEASE" / pkg;
  std::printf("  $ cp -r %s %s\n", from.c_str(), to.c_str());
  std::error_code ec;
  fs::copy(from, to, fs::copy_options::recursive, ec);
  if (ec) std::printf("        %s\n", ec.message().c_str());
  return ec ? Outcome::Failed : Outcome::Ok;
}

Outcome releasePackage(Demo& d) {
  const std::string pkg = kPackage;
  const std::string reloaded = d.ofs(
      d.live, "BUILD.CONTROL/I/PROCESS,//," + pkg + ",ACTION=RELEASE,RELEASE.PATH=../F.BCON.DATA/RELEASE,OFS.SOURCE.ID=BCON,");
  std::printf("        the package record, reloaded from the folder's index:\n");
  Demo::show(reloaded, {"ACTION", "PROGRAM.BP", "DL.DEFINE"});
  if (!Demo::accepted(reloaded)) return Outcome::Failed;
  std::printf("  First verification: files, data-library packs, programs; then the sign-off.\n");
  const std::string first = d.ofs(d.live, "BUILD.CONTROL/V/PROCESS,//," + pkg + ",");
  // Name the first release activity this build has no step for, rather
  // than leave the reader with the engine's fatal error alone.
  for (std::string_view activity : nuv::listedActivities(nuv::Engine::Release))
    if (d.missing.empty() && !nuv::hasActivityStep(nuv::Engine::Release, activity)) d.missing = activity;
  if (!d.missing.empty()) return d.verified(first);
  std::printf("        (the sign-off ends this verification; the next one, a new process, goes on)\n");
  Demo::show(d.ofs(d.live, "BUILD.CONTROL/S/PROCESS,//," + pkg + ","), {"REL.STAGE", "PROCESS.ERR"});
  std::printf("  live$ ls lib    (the routine compiled and catalogued into the root's site library)\n");
  listTree(fs::path(d.live) / "lib");
  std::printf("  Second verification: dictionaries, local tables, authorisation of what was restored.\n");
  const std::string second = d.ofs(d.live, "BUILD.CONTROL/V/PROCESS,//," + pkg + ",");
  if (!d.missing.empty()) return d.verified(second);
  const std::string done = d.ofs(d.live, "BUILD.CONTROL/S/PROCESS,//," + pkg + ",");
  Demo::show(done, {"REL.STAGE", "PROCESS.ERR", "RELEASE.DATE"});
  const std::string version = d.ofs(d.live, "VERSION/S/PROCESS,//,HOST.TEST?DEMO,");
  Demo::show(version, {"INPUT.RTN", "RECORD.STATUS"});
  return Demo::accepted(version) ? Outcome::Ok : Outcome::Failed;
}

Outcome runReleased(Demo& d) {
  const std::string reply =
      d.ofs(d.live, "HOST.TEST,DEMO/I/PROCESS,//,CUST9,NAME=First input in LIVE,CATEGORY=A,");
  Demo::show(reply, {"NAME", "REMARK"});
  return reply.find("REMARK:1:1=STAMPED BY V.DEMO.STAMP FOR CUST9") != std::string::npos ? Outcome::Ok
                                                                                        : Outcome::Failed;
}

}  // namespace

int runDemo(const std::vector<std::string>& args) {
  if (!args.empty()) return usageError("demo", "takes no arguments");
  const auto began = std::chrono::steady_clock::now();
  catchEndingSignals();
  std::string pattern = (fs::temp_directory_path() / "nuvdemo.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::fprintf(stderr, "nuv demo: cannot make a scratch folder\n");
    return kExitFailure;
  }
  scratchFolder = pattern;
  endIfSignalled();
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{pattern};

  Demo d;
  d.program = self();
  d.base = pattern;
  d.dev = pattern + "/DEV";
  d.live = pattern + "/LIVE";
  d.passwordFile = pattern + "/password";
  {
    const int fd = ::open(d.passwordFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const std::string p = throwawayPassword() + "\n";
    if (fd < 0 || ::write(fd, p.data(), p.size()) != static_cast<ssize_t>(p.size())) {
      std::fprintf(stderr, "nuv demo: cannot write the scratch password file\n");
      if (fd >= 0) ::close(fd);
      return kExitFailure;
    }
    ::close(fd);
  }
  std::printf("Two scratch installation roots under %s: DEV (development) and LIVE.\n"
              "Every command below runs in the root's account (acct) with --password-file; the\n"
              "password is made up for the demo and thrown away with the roots.\n",
              pattern.c_str());

  const struct {
    const char* title;
    Outcome (*run)(Demo&);
  } steps[] = {
      {"Two installation roots", initRoots},
      {"DEV: the site's build-control parameters and a product (each authorised by a second user)",
       devParameters},
      {"DEV: the developer's work: a routine's source, a version that calls it, a local table", developerWork},
      {"DEV: a package opened: it joins the operator's list of open packages", openPackage},
      {"DEV: the work set typed into the package, which is then closed (ACTION CLOSE, verified):\n"
       "   packs of data-library records, a saved list of programs, the package's program fields",
       closePackage},
      {"DEV: the package saved (ACTION SAVE, verified) into its folder", savePackage},
      {"The package folder carried to the live root's release area", carryFolder},
      {"LIVE: the package loaded from its folder, and released (ACTION RELEASE)",
       releasePackage},
      {"LIVE: an input through the released version runs the released routine", runReleased},
  };
  int n = 1;
  Outcome outcome = Outcome::Ok;
  for (const auto& step : steps) {
    endIfSignalled();
    std::printf("%d. %s\n", n++, step.title);
    outcome = step.run(d);
    if (outcome != Outcome::Ok) break;
  }
  endIfSignalled();
  const long seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count();
  if (outcome == Outcome::Failed) {
    std::printf("demo FAILED at step %d (%lds)\n", n - 1, seconds);
    return kExitFailure;
  }
  std::printf("demo complete: the routine written in DEV ran in LIVE (%lds)\n", seconds);
  return kExitOk;
}

}  // namespace nuvtool
