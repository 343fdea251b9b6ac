/*
 * Holds the single table of nuv's subcommands: for each one, its name, a one-line summary, its
 * full help text and the function that runs it. The run and usage functions of the subcommands are
 * declared here and come from their own files. Three commands, demo, init and call, keep their
 * help text inline in the table, while the others get it from their usage functions. The table is
 * built on the first call to commands() and then reused.
 */
#include "command.h"

namespace nuvtool {

// Each declaration must match the signature of Command::run, because the table stores these
// functions as plain pointers.
int runDemo(const std::vector<std::string>& args);
int runInit(const std::vector<std::string>& args);
int runCall(const std::vector<std::string>& args);
int runOconv(const std::vector<std::string>& args);
int runIconv(const std::vector<std::string>& args);
int runFmt(const std::vector<std::string>& args);
int runExec(const std::vector<std::string>& args);
int runOfs(const std::vector<std::string>& args);
int runBatch(const std::vector<std::string>& args);
int runTranslate(const std::vector<std::string>& args);
int runLogout(const std::vector<std::string>& args);
int runEnquiry(const std::vector<std::string>& args);
// These return the help text and are called once, while the table is being built; the pointers
// they return are stored for the life of the table.
const char* oconvUsage();
const char* iconvUsage();
const char* fmtUsage();
const char* execUsage();
const char* ofsUsage();
const char* batchUsage();
const char* translateUsage();
const char* logoutUsage();
const char* enquiryUsage();

// The function-local static is built on the first call, and that construction is thread-safe in
// C++11 and later. Every later call returns the same vector without calling the usage functions
// again.
const std::vector<Command>& commands() {
  // Each entry is given in the field order of Command: name, summary, usage, run. The order of the
  // entries is the order of this list.
  static const std::vector<Command> table = {
      {"demo", "show the main job: a package made in one installation, released in another",
       "usage: nuv demo\n\nRuns the toolkit's main job in two scratch installation roots, DEV and LIVE,\n"
       "through nuv init, kesh and nuv ofs, and removes them afterwards. In DEV the\n"
       "site's parameters and a product are entered and authorised, a routine's source,\n"
       "a version that calls it and a local table are written, and a package carrying\n"
       "them is opened, closed and saved; its folder is copied to LIVE, where the\n"
       "package is released (two verifications, signed off in between) and an input\n"
       "through the released version runs the released routine.\n"
       "Prints each command and what the system answered, and the time taken. Exits\n"
       "non-zero when a step fails, naming the routine or release activity this build\n"
       "lacks where that is the cause.\n",
       runDemo},
      {"init", "make a new installation root and its account",
       "usage: nuv init [--password-file FILE] [--seed DIR] [--hard-link] ROOT\n\n"
       "Makes ROOT (which must not exist, or be an empty folder) with the account ROOT/acct,\n"
       "the areas beside it, ROOT/bin (nuv, kesh, LEGACY.XREF), ROOT/lib (SOURCE.SWEEP;\n"
       "in ROOT/lib/toolkit the libraries they load) and ROOT/include (the headers),\n"
       "from the seed files.\n"
       "The root holds its own copy of each program, so it keeps working when the build\n"
       "or installation that made it goes; --hard-link links them instead of copying\n"
       "where the file system allows (for scratch roots).\n"
       "The seeded users (INPUTTER, the first operator; AUTHORISER; NORIGHTS, who has no\n"
       "rights) get the password read from the first line of FILE, else from\n"
       "NUV_INIT_PASSWORD, else asked for without echo.\n"
       "The programs, libraries and headers are those beside this nuv (the root's own,\n"
       "the installation's or the build's), never a root's site libraries; the root\n"
       "keeps the seed it was made from in ROOT/share/nuvantis/seed, so that its own\n"
       "nuv init makes further roots.\n"
       "--seed DIR reads the seed files from DIR (default: NUV_SEED_DIR, else the seed\n"
       "beside this nuv, share/nuvantis/seed).\n",
       runInit},
      {"call", "sign on and call one routine by name",
       "usage: nuv call [--account DIR] [--user U] [--password-file FILE]\n"
       "                [--set NAME=VALUE]... [--show NAME]... [--raw] ROUTINE [ARG...]\n\n"
       "Signs on as U (default the account's first operator), checking the password read\n"
       "from FILE or NUV_PASSWORD; sets the named common variables (COMI, ID.NEW,\n"
       "V$FUNCTION, ...; R.NEW and the other arrays take a whole record), calls ROUTINE\n"
       "with the arguments and prints, one per line: a function's result, each argument\n"
       "as the routine left it, then NAME=value for each --show. What the routine prints\n"
       "goes to standard error. Only a user whose USER record holds the attribute\n"
       "COMMAND.SHELL may run it; OFS requests it sends count as coming from outside.\n"
       "Without --account the account is the current folder or the one above (a root\n"
       "or its acct folder). ^ ] \\ stand for the marks unless --raw.\n"
       "Exit status: 0 the routine returned, 2 it ended in FATAL.ERROR or does not exist,\n"
       "1 the account, password or sign-on failed, 64 a usage error.\n",
       runCall},
      {"oconv", "try an output conversion code (OCONV)", oconvUsage(), runOconv},
      {"iconv", "try an input conversion code (ICONV)", iconvUsage(), runIconv},
      {"fmt", "try a format mask (FMT)", fmtUsage(), runFmt},
      {"exec", "run one runtime command in an account (as kesh -c)", execUsage(), runExec},
      {"ofs", "send OFS requests to the applications and print the replies", ofsUsage(), runOfs},
      {"enquiry", "show an enquiry: the records of a file as the enquiry lists them", enquiryUsage(),
       runEnquiry},
      {"batch", "run the jobs of a BATCH record as batch jobs", batchUsage(), runBatch},
      {"translate", "run a data-conversion mapping over every line of a file", translateUsage(),
       runTranslate},
      {"logout", "end the sign-on tickets that spare later commands the full password check",
       logoutUsage(), runLogout},
  };
  // A reference to the static is returned, so it stays valid until the program ends.
  return table;
}

}  // namespace nuvtool
