// EXECUTE and the runtime's verbs.
#include "mv/exec.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>

#include "mv/clock.h"
#include "mv/process_state.h"
#include "mv/select.h"
#include "mv/subprocess.h"
#include "mv/system.h"
#include "mv/terminal.h"
#include "mv/unwind.h"
#include "temp_account.h"

namespace fs = std::filesystem;
using mv::Var;
using testsupport::marks;
using testsupport::slurp;
using testsupport::TempAccount;

namespace {

// Opening the stream with its default mode truncates any existing file, so put replaces the whole
// content; the stream is a temporary and is closed at the end of the statement, so the bytes are
// on disk before the next line reads them.
void put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file and directory under root with its content: what "nothing
// changed" is checked against.
std::map<std::string, std::string> snapshot(const std::string& root) {
  // Keys are paths relative to root and std::map keeps them sorted, so two snapshots of the same
  // tree compare equal whatever order the directory iterator visits entries in.
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    // A prefix test on the relative path, so anything whose path begins with ".nuv" is skipped;
    // snapshots taken before and after a command can then differ only in the files the command
    // itself touched.
    if (rel.rfind(".nuv", 0) == 0) continue;  // the record-lock file
    // Directories are kept with the marker "<dir>" so that a folder that appears or disappears
    // still makes two snapshots unequal, while only regular files have their bytes compared.
    out[rel] = e.is_regular_file() ? slurp(e.path().string()) : std::string("<dir>");
  }
  return out;
}

// Each test gets its own TempAccount and a headless terminal whose transcript and pending answers
// the tests can inspect; SetUp also clears the active select list, and TearDown ends any como
// session and resets process state, so nothing a test leaves behind feeds the next one.
class ExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    term_ = mv::useHeadlessTerminal();
    mv::clearSelect();
  }
  void TearDown() override {
    // COMO OFF goes through execute before the process state is reset, so an open session is
    // closed by the verb itself.
    mv::execute("COMO OFF");
    mv::resetProcessState();
  }

  // EXECUTE cmd CAPTURING out; the output with "^" for each line break.
  std::string run(const std::string& cmd, int* rc = nullptr) {
    Var out;
    const int status = mv::execute(cmd, out);
    if (rc) *rc = status;
    std::string s = out.str();
    // Only field marks become "^"; value and sub-value marks stay as raw bytes, so an output of
    // "a", field mark, "b" comes back as "a^b".
    for (char& c : s)
      if (c == mv::kFieldMark) c = '^';
    return s;
  }
  // rel may name a nested path such as "LIB/site.so"; it is simply joined to the account
  // directory.
  std::string path(const std::string& rel) const { return acct_.dir() + "/" + rel; }
  // An ASSERT inside a void helper returns only from the helper; the calling test carries on, and
  // the failure is still recorded.
  void dirFile(const std::string& name) { ASSERT_TRUE(mv::createDirectoryFile(name).ok()); }
  void hashedFile(const std::string& name) { ASSERT_TRUE(mv::createHashedFile(name).ok()); }
  // The file is opened by name on every call, so it must already exist, for example through
  // dirFile or hashedFile.
  void record(const std::string& file, const std::string& id, const Var& rec) {
    mv::File f;
    ASSERT_TRUE(mv::openFile(file, f).ok());
    ASSERT_TRUE(f.write(Var(id), rec).ok());
  }
  std::string read(const std::string& file, const std::string& id) {
    mv::File f;
    Var rec;
    if (!mv::openFile(file, f).ok() || !f.read(Var(id), rec).ok()) return "<none>";
    return rec.str();
  }

  TempAccount acct_;
  std::shared_ptr<mv::HeadlessTerminal> term_;
};

// ---- arguments and the interpreter ---------------------------------------------

TEST(ParseArguments, QuotedItemsAreLiteralAndUnsafeNamesAreRefused) {
  // For an accepted line, items lists the expected words in order; for a refused line, refusal
  // only has to appear somewhere inside the parser's error text.
  struct Case {
    std::string text;
    std::vector<std::string> items;  // empty with a refusal
    std::string refusal;             // part of the message
  };
  // Runs of blanks separate items and blanks at either end are dropped; "" gives one empty item,
  // and $X stays literal. A quote character is refused anywhere except as an item's opening and
  // closing quote, and mark or control bytes are refused even inside quotes.
  const Case cases[] = {
      {"  a   b  ", {"a", "b"}, ""},
      {"F \"id with blank\" 'x y'", {"F", "id with blank", "x y"}, ""},
      {"\"\" $X", {"", "$X"}, ""},
      {"\"abc", {}, "unbalanced"},
      {"\"a\"b", {}, "after a closing quote"},
      {"a\"b", {}, "quote character"},
      {"\"it's\"", {}, "quote character"},
      {"F a\xFE" "b", {}, "mark character"},
      {"F \"a\xFD\"", {}, "mark character"},
      {"F a\tb", {}, "control character"},
      {"F \"a\nb\"", {}, "control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const mv::ParsedArguments p = mv::parseArguments(c.text);
    if (c.refusal.empty()) {
      ASSERT_TRUE(p.ok) << p.error;
      std::vector<std::string> got;
      for (const auto& a : p.items) got.push_back(a.text);
      EXPECT_EQ(got, c.items);
    } else {
      EXPECT_FALSE(p.ok);
      EXPECT_NE(p.error.find(c.refusal), std::string::npos) << p.error;
    }
  }
  // The quoted flag is what lets a verb tell the keyword ALL apart from an item named ALL, as COPY
  // does further down.
  const auto p = mv::parseArguments("ALL \"ALL\"");
  ASSERT_EQ(p.items.size(), 2u);
  EXPECT_FALSE(p.items[0].quoted);
  EXPECT_TRUE(p.items[1].quoted);
}

TEST_F(ExecTest, UnknownVerbsAndEmptyLines) {
  int rc = 0;
  // An unknown verb is reported by name in the output and fails; a blank line produces no output
  // and succeeds.
  EXPECT_EQ(run("NO.SUCH.VERB X", &rc), "VERB NOT FOUND: NO.SUCH.VERB");
  EXPECT_EQ(rc, mv::kCommandFailed);
  EXPECT_EQ(run("   ", &rc), "");
  EXPECT_EQ(rc, mv::kCommandOk);
}

TEST_F(ExecTest, HostVerbsSeeTheirArgumentsAndDataLinesAreDroppedAfterwards) {
  std::vector<std::string> seen;
  // The callback receives the verb and the raw argument text after it, with the run of blanks that
  // follows the verb dropped and the quotes kept, and whatever it returns becomes execute's return
  // value, here 7.
  mv::registerVerb("TEST.ASK", [&](const mv::Command& c) {
    seen.push_back(c.verb + "|" + c.arguments);
    Var answer;
    mv::input(answer);
    seen.push_back(answer.str());
    return 7;
  });
  EXPECT_TRUE(mv::verbExists("TEST.ASK"));
  mv::pushData("first");
  mv::pushData("stale");
  EXPECT_EQ(mv::execute("TEST.ASK  one \"two\""), 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"TEST.ASK|one \"two\"", "first"}));
  // input took "first" from the data stack; the line that no prompt used is dropped once the
  // command ends.
  EXPECT_EQ(mv::dataCount(), 0u);  // "stale" answers no later prompt
  // Nothing was queued at the terminal either, so the answer came only from the data stack.
  EXPECT_EQ(term_->pendingAnswers(), 0u);
}

TEST_F(ExecTest, StopEndsOnlyTheCommandAndOtherUnwindsPassThrough) {
  mv::registerVerb("TEST.STOP", [](const mv::Command&) -> int {
    mv::crt("before");
    // A Stop unwind is caught by execute: its message follows the output already printed, giving
    // "before^stopped", and the status is kCommandOk.
    throw mv::Unwind(mv::UnwindKind::Stop, "stopped");
  });
  mv::registerVerb("TEST.FATAL", [](const mv::Command&) -> int {
    mv::crt("inside");
    throw mv::Unwind(mv::UnwindKind::Fatal, "BROKEN", "TEST.RTN");
  });
  int rc = -1;
  EXPECT_EQ(run("TEST.STOP", &rc), "before^stopped");
  EXPECT_EQ(rc, mv::kCommandOk);

  mv::pushData("left over");
  Var out("untouched");
  // A Fatal unwind leaves execute as an exception; afterwards capturing has ended and the data
  // stack is empty, so output reaches the terminal again, while "inside", captured before the
  // throw, never does.
  EXPECT_THROW(mv::execute("TEST.FATAL", out), mv::Unwind);
  EXPECT_FALSE(mv::capturing());
  EXPECT_EQ(mv::dataCount(), 0u);
  mv::crt("after");
  EXPECT_NE(term_->transcript().find("after"), std::string::npos);
  EXPECT_EQ(term_->transcript().find("inside"), std::string::npos);
}

TEST_F(ExecTest, CapturedOutputNeverReachesTheTerminal) {
  mv::registerVerb("TEST.PRINT", [](const mv::Command& c) {
    mv::crt(Var(c.arguments));
    Var inner;
    // The inner execute captures "deep" into inner, so the outer output gets only the line built
    // from it.
    mv::execute("TEST.INNER", inner);
    mv::crt(Var("inner said " + inner.str()));
    return 0;
  });
  mv::registerVerb("TEST.INNER", [](const mv::Command&) {
    mv::crt("deep");
    return 0;
  });
  EXPECT_EQ(run("TEST.PRINT hello"), "hello^inner said deep");
  EXPECT_EQ(term_->transcript(), "");
  mv::execute("TEST.PRINT shown");
  // Without capture, both lines of the outer verb reach the terminal, each ended by "\n", and
  // "deep" still stays inside inner.
  EXPECT_EQ(term_->transcript(), "shown\ninner said deep\n");
}

// ---- select lists ----------------------------------------------------------------

TEST_F(ExecTest, SelectClearselectAndAMissingFile) {
  dirFile("F");
  // Records are written in the order B, A, C, so the sorted list A, B, C shows that SSELECT sorts
  // the ids.
  for (const char* id : {"B", "A", "C"}) record("F", id, "x");
  int rc = -1;
  EXPECT_EQ(run("SSELECT F", &rc), "3 Records selected");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(mv::activeList().ids(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(run("CLEARSELECT"), "");
  EXPECT_EQ(mv::activeList().size(), 0u);

  mv::writeList(marks("OLD"));
  // A SELECT that fails clears the active list instead of leaving "OLD" in place.
  const std::string out = run("SELECT NOPE", &rc);
  EXPECT_NE(out.find("NOPE"), std::string::npos) << out;
  EXPECT_EQ(rc, mv::kCommandFailed);
  EXPECT_EQ(mv::activeList().size(), 0u);
}

// An object file made by the system compiler from a few lines of C, written
// into a program file as the object item "$<id>".
void objectItem(const std::string& dir, const std::string& id, const std::string& function) {
  // The source defines one C function returning 7 and is compiled as a position-independent
  // object; "-x c" makes the compiler treat the file as C whatever its name. BP must already
  // exist, because the object bytes are stored in it under id.
  const std::string src = dir + "/" + id + ".c";
  put(src, "int " + function + "(void) { return 7; }\n");
  mv::ProgramRun run;
  ASSERT_TRUE(mv::runProgramCaptured({mv::systemCompiler(), "-x", "c", "-fPIC", "-c", src, "-o",
                                      src + ".o"}, run).ok());
  ASSERT_EQ(run.status, 0) << run.output;
  mv::File bp;
  ASSERT_TRUE(mv::openFile("BP", bp).ok());
  ASSERT_TRUE(bp.writeBytes(Var(id), slurp(src + ".o")).ok());
}

// The library as the loader would see it, copied so that each look is a
// fresh load.
bool libraryExports(const std::string& lib, const char* symbol) {
  // The counter gives every copy a new path, so dlopen really loads the library as it stands now
  // instead of returning a handle it already holds for a path it has seen before; the copy is
  // removed once the symbol has been looked up.
  static int n = 0;
  const std::string copy = lib + ".look" + std::to_string(++n);
  fs::copy_file(lib, copy);
  void* h = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  const bool found = h && ::dlsym(h, symbol);
  fs::remove(copy);
  return found;
}

TEST_F(ExecTest, CatalogLinksTheListedObjectsIntoTheLibraryOfTheEnvironment) {
  dirFile("BP");
  dirFile("LIB");
  fs::create_directory(path("src"));
  objectItem(path("src"), "$A", "cat_a");
  objectItem(path("src"), "$B", "cat_b");
  record("BP", "$BAD", Var("not an object"));
  // The definition has one setting per line; the "#" lines and the empty line are accepted. With
  // libname site%n.so the first library is site.so, and later ones are site2.so, site3.so and so
  // on.
  record("LIB", "kLibDefinition",
         marks("##^# a comment^^libname = site%n.so^exportname = sitelib.el^objectdir = siteobj"));
  const std::string lib = path("LIB/site.so");

  ::unsetenv("VRKDEV_LIB");
  mv::writeList(marks("$A"));
  int rc = -1;
  EXPECT_EQ(run("CATALOG BP", &rc), "CATALOG: VRKDEV_LIB is not set; nothing catalogued");
  EXPECT_EQ(rc, mv::kCommandFailed);
  // Even though nothing was catalogued, the active list has been used up.
  EXPECT_EQ(mv::activeList().size(), 0u);  // consumed all the same

  // VRKDEV_LIB names the file in the account that holds the definition record.
  ASSERT_TRUE(mv::putEnv(Var("VRKDEV_LIB=LIB")));
  mv::writeList(marks("$A"));
  EXPECT_EQ(run("CATALOG BP", &rc), "$A catalogued into " + lib);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(libraryExports(lib, "cat_a"));

  // Objects catalogued before stay in the library beside the new ones.
  mv::writeList(marks("$B^$MISSING"));
  // One missing item makes the command fail although $B is still linked; every item gets its own
  // line of output.
  const std::string out = run("CATALOG BP", &rc);
  EXPECT_NE(out.find("$MISSING not catalogued"), std::string::npos) << out;
  EXPECT_NE(out.find("$B catalogued into " + lib), std::string::npos) << out;
  EXPECT_EQ(rc, mv::kCommandFailed);
  EXPECT_TRUE(libraryExports(lib, "cat_a"));
  EXPECT_TRUE(libraryExports(lib, "cat_b"));
  // Each catalogued object is also kept under objectdir as "<id>.o".
  EXPECT_TRUE(fs::exists(path("LIB/siteobj/$A.o")));

  // A failed link leaves the library and the kept objects as they were.
  const auto before = snapshot(path("LIB"));
  mv::writeList(marks("$BAD"));
  EXPECT_NE(run("CATALOG BP", &rc).find("the link failed"), std::string::npos);
  EXPECT_EQ(rc, mv::kCommandFailed);
  // Comparing whole snapshots shows that a failed link changes neither the libraries nor the kept
  // objects, and leaves no extra file in LIB.
  EXPECT_EQ(snapshot(path("LIB")), before);

  // The definition's names must stay inside the library folder.
  for (const char* def : {"libname = ../evil.so", "objectdir = ../obj", "libname = site.dll"}) {
    // Each definition has a single line and replaces the one before; a name that leaves the folder
    // or does not end in .so stops the whole command.
    record("LIB", "kLibDefinition", Var(def));
    mv::writeList(marks("$A"));
    EXPECT_NE(run("CATALOG BP", &rc).find("nothing catalogued"), std::string::npos) << def;
  }
  EXPECT_FALSE(fs::exists(path("evil.so")));
  ::unsetenv("VRKDEV_LIB");
}

// Past maxsize a further library is started; an item catalogued again
// stays in the library that has it, and only that one is linked again.
TEST_F(ExecTest, CatalogStartsAFurtherLibraryPastItsMaxsize) {
  dirFile("BP");
  dirFile("LIB");
  fs::create_directory(path("src"));
  objectItem(path("src"), "$A", "cat_a");
  objectItem(path("src"), "$B", "cat_b");
  objectItem(path("src"), "$C", "cat_c");
  // maxsize is the size of one object item, so a library that holds $A counts as full and $B has
  // to start site2.so.
  const auto oneObject = fs::file_size(path("BP/$A"));
  record("LIB", "kLibDefinition",
         marks("libname = site%n.so^objectdir = siteobj^maxsize = " + std::to_string(oneObject)));
  ASSERT_TRUE(mv::putEnv(Var("VRKDEV_LIB=LIB")));
  const std::string first = path("LIB/site.so"), second = path("LIB/site2.so");
  int rc = -1;
  mv::writeList(marks("$A^$B"));
  EXPECT_EQ(run("CATALOG BP", &rc), "$A catalogued into " + first + "^$B catalogued into " + second);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(libraryExports(first, "cat_a"));
  EXPECT_FALSE(libraryExports(first, "cat_b"));
  EXPECT_TRUE(libraryExports(second, "cat_b"));

  // The second library's write time is recorded so the next step can show that cataloguing $A
  // again relinks only site.so.
  const auto secondBefore = fs::last_write_time(second);
  mv::writeList(marks("$A"));
  EXPECT_EQ(run("CATALOG BP", &rc), "$A catalogued into " + first);
  EXPECT_EQ(fs::last_write_time(second), secondBefore);
  EXPECT_FALSE(libraryExports(first, "cat_b"));
  mv::writeList(marks("$C"));
  // With site.so and site2.so each already holding an object, $C starts a third library.
  EXPECT_EQ(run("CATALOG BP", &rc), "$C catalogued into " + path("LIB/site3.so"));

  record("LIB", "kLibDefinition", marks("libname = site%n.so^objectdir = siteobj^maxsize = lots"));
  mv::writeList(marks("$A"));
  // A maxsize that is not a number is refused, and the message quotes the value it was given.
  EXPECT_NE(run("CATALOG BP", &rc).find("maxsize \"lots\""), std::string::npos);
  EXPECT_EQ(rc, mv::kCommandFailed);
  ::unsetenv("VRKDEV_LIB");
}

// ---- COPY -------------------------------------------------------------------------

TEST_F(ExecTest, CopyAllKeepsExistingItemsUnlessOverwriting) {
  for (bool fromHashed : {false, true}) {
    for (bool toHashed : {false, true}) {
      SCOPED_TRACE(std::string(fromHashed ? "hashed" : "dir") + " -> " + (toHashed ? "hashed" : "dir"));
      // The names carry the combination, so source hashed and target directory gives "AHD" and
      // "BAHD"; every pass works in fresh files within the same account.
      const std::string a = std::string("A") + (fromHashed ? "H" : "D") + (toHashed ? "H" : "D");
      const std::string b = "B" + a;
      fromHashed ? hashedFile(a) : dirFile(a);
      toHashed ? hashedFile(b) : dirFile(b);
      record(a, "$X", marks("new^1"));
      record(a, "Y", "y");
      record(b, "$X", "old");
      int rc = -1;
      // Only Y is counted: the $X already in the target is kept and reported on its own line,
      // giving "1 records copied".
      EXPECT_EQ(run("COPY FROM " + a + " TO " + b + " ALL", &rc),
                "\"$X\" exists in " + b + "; kept^1 records copied");
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(read(b, "$X"), "old");
      EXPECT_EQ(read(b, "Y"), "y");
      EXPECT_EQ(run("COPY FROM " + a + " TO " + b + " ALL OVERWRITING"), "2 records copied");
      // With OVERWRITING both records are copied, and the field mark inside "new^1" arrives
      // intact.
      EXPECT_EQ(read(b, "$X"), marks("new^1").str());
    }
  }
}

TEST_F(ExecTest, CopyNamedItems) {
  dirFile("A");
  dirFile("B");
  record("A", "P1", "one");
  record("A", "P2", "two");
  record("A", "P3", "three");
  record("B", "P1", "old");
  int rc = -1;
  EXPECT_EQ(run("COPY FROM A TO B P1 P2", &rc), "\"P1\" exists in B; kept^1 records copied");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(read("B", "P1"), "old");
  EXPECT_EQ(read("B", "P3"), "<none>");
  EXPECT_EQ(run("COPY FROM A TO B P1 OVERWRITING"), "1 records copied");
  EXPECT_EQ(read("B", "P1"), "one");
  // A missing item makes the command fail, but the count line is still printed, here as 0.
  EXPECT_EQ(run("COPY FROM A TO B NOPE", &rc), "\"NOPE\" not found in A^0 records copied");
  EXPECT_EQ(rc, mv::kCommandFailed);
  // A path works as a file name, and a quoted keyword is an item.
  record("A", "ALL", "item called ALL");
  // The source may be given as a relative path and the target as an absolute one; the quoted "ALL"
  // copies only the item named ALL, so P3 is still not copied.
  EXPECT_EQ(run("COPY FROM ./A TO " + path("B") + " \"ALL\""), "1 records copied");
  EXPECT_EQ(read("B", "ALL"), "item called ALL");
  EXPECT_EQ(read("B", "P3"), "<none>");
}

TEST_F(ExecTest, OldCopyFormReadsTheTargetFromTheDataStack) {
  dirFile("BP");
  dirFile("REL");
  record("BP", "$X", "object");
  record("BP", "$Y", "new");
  record("REL", "$Y", "old");
  mv::pushData("(REL");
  int rc = -1;
  // In the old form, the target is the answer taken from the data stack, with a leading "(" and an
  // optional ")"; the B option alone still keeps an existing $Y.
  const std::string out = run("COPY BP $X $Y (B", &rc);
  EXPECT_NE(out.find("\"$Y\" exists in REL; kept^1 records copied"), std::string::npos) << out;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(read("REL", "$X"), "object");
  EXPECT_EQ(read("REL", "$Y"), "old");

  mv::pushData("(REL)");
  // Adding option O overwrites, so $Y now holds the source's content.
  run("COPY BP $Y (BO");
  EXPECT_EQ(read("REL", "$Y"), "new");

  // An answer that names no target copies nothing.
  mv::pushData("REL");
  // An answer without "(" names no target: nothing is copied and the command fails.
  EXPECT_NE(run("COPY BP $X (BO", &rc).find("nothing copied"), std::string::npos);
  EXPECT_EQ(rc, mv::kCommandFailed);
  // An option letter that is not known is reported by name.
  EXPECT_NE(run("COPY BP $X (BQ", &rc).find("unknown option Q"), std::string::npos);
}

TEST_F(ExecTest, CopyBetweenDirectoryFilesKeepsTheBytes) {
  dirFile("A");
  dirFile("B");
  // The length 7 is needed because the literal contains a NUL byte, which would end a string built
  // from the bare literal; the object also holds mark bytes and has no final line end.
  const std::string object = std::string("bin\xFE\n\x00\xFF", 7) + "no final line end";
  put(path("A/$OBJ"), object);
  put(path("A/run.sh"), "#!/bin/sh\n");
  ::chmod(path("A/run.sh").c_str(), 0755);
  ASSERT_EQ(run("COPY FROM A TO B ALL"), "2 records copied");
  EXPECT_EQ(slurp(path("B/$OBJ")), object);
  struct stat st {};
  ASSERT_EQ(::stat(path("B/run.sh").c_str(), &st), 0);
  // The copy keeps the source's permission bits as well as its bytes.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // No temporary item is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("B")), fs::directory_iterator()), 2);
}

TEST_F(ExecTest, CopiesInABatchGetTheirNamesWhenItFinishes) {
  dirFile("A");
  dirFile("B");
  dirFile("C");
  record("A", "P1", "one");
  record("A", "P2", "two");
  record("A", "$P3", "three");
  record("B", "P2", "old");
  {
    // While a CopyBatch lives, copies are written as waiting items that cannot yet be read under
    // their names.
    mv::CopyBatch batch;
    EXPECT_EQ(run("COPY FROM A TO B P1"), "1 records copied");
    EXPECT_EQ(read("B", "P1"), "<none>");  // not named yet
    // A waiting item exists for a copy without OVERWRITING, as a named one does.
    EXPECT_EQ(run("COPY FROM A TO B P1"), "\"P1\" exists in B; kept^0 records copied");
    EXPECT_EQ(run("COPY FROM A TO B P2 OVERWRITING"), "1 records copied");
    mv::pushData("(C");
    // The old COPY form joins the same batch: C gets $P3 only when the batch finishes.
    EXPECT_NE(run("COPY A $P3 (B").find("1 records copied"), std::string::npos);
    EXPECT_EQ(read("C", "$P3"), "<none>");
    // finish gives every waiting item its name and returns one message for each item it had to
    // keep; here there are none.
    EXPECT_TRUE(batch.finish().empty());
    EXPECT_EQ(read("B", "P1"), "one");
    EXPECT_EQ(read("B", "P2"), "two");
    EXPECT_EQ(read("C", "$P3"), "three");
  }
  // An item that appeared under its name meanwhile is kept, and said so.
  {
    mv::CopyBatch batch;
    EXPECT_EQ(run("COPY FROM A TO C P1"), "1 records copied");
    record("C", "P1", "meanwhile");
    // Here the message names the target by its full path, unlike the "exists in B" line that COPY
    // prints.
    EXPECT_EQ(batch.finish(), std::vector<std::string>{"\"P1\" exists in " + path("C") + "; kept"});
    EXPECT_EQ(read("C", "P1"), "meanwhile");
  }
  // A batch left without finish still names its items; no temporary is left.
  {
    mv::CopyBatch batch;
    // The batch's destructor names P2 without a call to finish; C then holds $P3, P1 and P2 and
    // nothing else.
    run("COPY FROM A TO C P2");
  }
  EXPECT_EQ(read("C", "P2"), "two");
  EXPECT_EQ(std::distance(fs::directory_iterator(path("C")), fs::directory_iterator()), 3);
}

TEST_F(ExecTest, IdsThatLeaveTheFileAreRefused) {
  dirFile("A");
  dirFile("B");
  record("A", "X", "x");
  // A file placed next to the account, which an id built with ".." could reach.
  put(acct_.root() + "/outside", "secret");
  const auto before = snapshot(acct_.root());
  int rc = -1;
  // An id that climbs out of the file or points into a sub-folder is refused before anything is
  // copied.
  for (const char* id : {"../outside", "..", "sub/x"}) {
    SCOPED_TRACE(id);
    const std::string out = run(std::string("COPY FROM A TO B ") + id, &rc);
    EXPECT_NE(out.find("INVALID RECORD ID"), std::string::npos) << out;
    EXPECT_EQ(rc, mv::kCommandFailed);
  }
  for (const char* id : {"../outside", "sub/x", "."}) {
    SCOPED_TRACE(id);
    const std::string out = run(std::string("DELETE A \"") + id + "\"", &rc);
    EXPECT_NE(out.find("INVALID RECORD ID"), std::string::npos) << out;
    EXPECT_EQ(rc, mv::kCommandFailed);
  }
  hashedFile("H");
  // Only a hashed file can store this id, so copying it into a directory file is what checks that
  // COPY refuses the id there too.
  record("H", "../../escape", "x");  // a hashed file holds any id
  EXPECT_NE(run("COPY FROM H TO B ALL", &rc).find("INVALID RECORD ID"), std::string::npos);
  EXPECT_FALSE(fs::exists(acct_.root() + "/escape"));
  auto after = snapshot(acct_.root());
  // Creating H added entries under acct/H and acct/D_H; these are removed first, and then every
  // other entry must be exactly as it was before.
  for (auto it = after.begin(); it != after.end();)
    it = it->first.rfind("acct/H", 0) == 0 || it->first.rfind("acct/D_H", 0) == 0 ? after.erase(it)
                                                                                  : std::next(it);
  EXPECT_EQ(after, before);
}

// ---- DELETE, CREATE-FILE, CLEAR.FILE ---------------------------------------------------

TEST_F(ExecTest, DeleteRemovesExactlyTheQuotedRecord) {
  for (bool hashed : {false, true}) {
    const std::string f = hashed ? "FH" : "FD";
    hashed ? hashedFile(f) : dirFile(f);
    for (const char* id : {"id with blank", "id", "with", "blank"}) record(f, id, "r");
    int rc = -1;
    // The quoted id with blanks names one record, so only that record is deleted and the records
    // named by its single words are kept.
    EXPECT_EQ(run("DELETE " + f + " \"id with blank\"", &rc), "1 record deleted");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(read(f, "id with blank"), "<none>");
    for (const char* id : {"id", "with", "blank"}) EXPECT_EQ(read(f, id), "r") << f << " " << id;
    // Several items would be several records: refused, nothing deleted.
    EXPECT_NE(run("DELETE " + f + " id with", &rc).find("usage"), std::string::npos);
    EXPECT_EQ(read(f, "id"), "r");
    EXPECT_EQ(run("DELETE " + f + " 'gone'", &rc), "\"gone\" not found in " + f);
    EXPECT_EQ(rc, mv::kCommandFailed);
  }
}

TEST_F(ExecTest, CreateFileReportsTheErrnoAtCharactersThreeToFive) {
  struct Case {
    std::string command;
    int code;
  };
  // Each case gives the errno expected in the RC reply: the second create of NEW.DIR meets EEXIST,
  // a missing parent gives ENOENT, and an unknown TYPE or a missing name gives EINVAL.
  // "../SIBLING" is accepted and ends up at the account's root.
  const Case cases[] = {
      {"CREATE-FILE NEW.DIR TYPE=UD", 0},
      {"CREATE-FILE NEW.DIR TYPE=UD", EEXIST},
      {"CREATE-FILE missing/child TYPE=UD", ENOENT},
      {"CREATE-FILE ../SIBLING TYPE=UD", 0},
      {"CREATE-FILE NEW.HASHED", 0},
      {"CREATE-FILE X TYPE=ZZ", EINVAL},
      {"CREATE-FILE", EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    int rc = -1;
    const std::string out = run(c.command, &rc);
    ASSERT_GE(out.size(), 6u) << out;
    EXPECT_EQ(out.substr(0, 2), "RC");
    // Positions 2 to 4 of the reply hold the errno as three digits; an errno of 0 goes with
    // kCommandOk.
    EXPECT_EQ(std::stoi(out.substr(2, 3)), c.code) << out;
    EXPECT_EQ(rc, c.code == 0 ? mv::kCommandOk : mv::kCommandFailed);
  }
  mv::File f;
  ASSERT_TRUE(mv::openFile("NEW.DIR", f).ok());
  EXPECT_EQ(f.kind(), mv::FileKind::Directory);
  ASSERT_TRUE(mv::openFile("NEW.HASHED", f).ok());
  EXPECT_EQ(f.kind(), mv::FileKind::Hashed);
  EXPECT_TRUE(fs::is_directory(acct_.root() + "/SIBLING"));
  EXPECT_FALSE(fs::exists(path("missing")));
  EXPECT_FALSE(fs::exists(path("X")));
  // No VOC entry is made.
  EXPECT_EQ(read("VOC", "NEW.DIR"), "<none>");
}

TEST_F(ExecTest, ClearFileEmptiesAFileAndKeepsSubFolders) {
  dirFile("PKG");
  record("PKG", "ITEM", "x");
  fs::create_directory(path("PKG/SUB"));
  put(path("PKG/SUB/inner"), "kept");
  int rc = -1;
  // Only the file's items are removed; a sub-folder and everything inside it stay.
  EXPECT_EQ(run("CLEAR.FILE PKG", &rc), "File PKG cleared");
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(fs::exists(path("PKG/ITEM")));
  EXPECT_EQ(slurp(path("PKG/SUB/inner")), "kept");

  hashedFile("H");
  record("H", "1", "a");
  record("H", "2", "b");
  run("CLEAR.FILE ./H");
  EXPECT_EQ(read("H", "1"), "<none>");
  EXPECT_EQ(read("H", "2"), "<none>");

  const std::string out = run("CLEAR.FILE NOPE", &rc);
  EXPECT_NE(out.find("NOPE"), std::string::npos);
  EXPECT_EQ(rc, mv::kCommandFailed);  // as DELETE, SELECT and COPY fail
}

TEST_F(ExecTest, UnsafeNamesAreRefusedAndChangeNothing) {
  dirFile("A");
  dirFile("B");
  record("A", "X", "x");
  record("B", "X", "old");
  const auto before = snapshot(acct_.root());
  // Each line puts an unbalanced or stray quote, a mark byte or a control byte into a file name or
  // an id, for every verb that takes one; all of them must be refused before anything is touched,
  // which the snapshot of the whole root checks.
  const std::string commands[] = {
      "COPY FROM A\" TO B ALL",
      "COPY FROM A TO B X\xFE" "Y",
      "COPY FROM A TO 'B\x01' ALL OVERWRITING",
      "COPY A \"X\" 'Y (BO",
      "DELETE B \"X\"\"",
      "DELETE B 'it's'",
      "DELETE B\xFD X",
      "CLEAR.FILE \"B'\"",
      "CLEAR.FILE B\x1b",
      "CREATE-FILE \"NEW'\" TYPE=UD",
      "CREATE-FILE NEW\xFE TYPE=UD",
      "CREATE-FILE 'NEW\n'",
      "COMO ON \"A\x07\"",
      "CATALOG B\"",
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c);
    int rc = -1;
    const std::string out = run(c, &rc);
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
    EXPECT_EQ(rc, mv::kCommandFailed);
  }
  EXPECT_EQ(snapshot(acct_.root()), before);
}

// ---- COMO, SH, SLEEP, DEBUG ----------------------------------------------------------

TEST_F(ExecTest, ComoKeepsTerminalOutputButNotCapturedOutput) {
  for (bool hashed : {false, true}) {
    SCOPED_TRACE(hashed ? "hashed" : "directory");
    // Both kinds of file are removed at the start of each pass, so only the kind made for this
    // pass exists; a hashed &COMO& also has a D_&COMO& part.
    fs::remove_all(path("&COMO&"));
    fs::remove_all(path("D_&COMO&"));
    hashed ? hashedFile("&COMO&") : dirFile("&COMO&");
    dirFile(hashed ? "F2" : "F1");
    record("&COMO&", "X", "earlier run");
    EXPECT_EQ(run("COMO ON X"), "");
    mv::crt("a");
    Var out;
    mv::execute("SELECT VOC", out);
    EXPECT_EQ(out.str(), "0 Records selected");
    mv::crt("b");
    mv::execute("COMO OFF");
    mv::crt("after");
    // The earlier record is replaced, not added to; captured SELECT output and the line printed
    // after COMO OFF are not in it.
    EXPECT_EQ(read("&COMO&", "X"), marks("a^b").str());
    EXPECT_FALSE(mv::comoActive());
    if (!hashed) {
      // A directory &COMO& refuses an id that leaves the file, and no session is started.
      EXPECT_NE(run("COMO ON \"../x\"").find("INVALID RECORD ID"), std::string::npos);
      EXPECT_FALSE(mv::comoActive());
    }
  }
}

// A copy that cannot be kept is reported, not lost in silence: here the
// process may not grow a file past 64 KB, so the record a hashed "&COMO&"
// gets at COMO OFF does not fit.
TEST_F(ExecTest, ComoOffSaysSoWhenItsCopyCannotBeWritten) {
  hashedFile("&COMO&");
  EXPECT_EQ(run("COMO ON BIG"), "");
  mv::crt(Var(std::string(300000, 'x')));
  struct rlimit kept {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &kept), 0);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
  // process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = kept;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  int rc = 0;
  const std::string out = run("COMO OFF", &rc);
  ::setrlimit(RLIMIT_FSIZE, &kept);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(rc, mv::kCommandFailed);
  EXPECT_NE(out.find("COMO BIG NOT SAVED"), std::string::npos) << out;
  EXPECT_FALSE(mv::comoActive());
}

TEST_F(ExecTest, ShRunsTheLineWithTheShellAndItsOutputIsCaptured) {
  int rc = -1;
  // The line is run by the shell; its output lines are joined with "^", and the final newline adds
  // no trailing "^".
  EXPECT_EQ(run("SH -c \"printf 'x\\ny\\n'; echo 'a;b' \\\"q\\\"\"", &rc), "x^y^a;b \"q\"");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(run("SH -c 'exit 3'", &rc), "");
  // The shell's exit status becomes the command's status, and nothing is printed.
  EXPECT_EQ(rc, 3);
  ASSERT_TRUE(mv::putEnv(Var("NUV_EXEC_TEST=seen")));
  // Variables set with putEnv reach the shell, and cat returns at once because the shell is given
  // no input to wait for.
  EXPECT_EQ(run("SH -c \"echo $NUV_EXEC_TEST; cat\""), "seen");  // no input to wait for
  ::unsetenv("NUV_EXEC_TEST");
  // SH without -c is not run; it replies with its usage and fails.
  EXPECT_NE(run("SH ls", &rc).find("usage"), std::string::npos);
  EXPECT_EQ(rc, mv::kCommandFailed);
}

TEST_F(ExecTest, SleepMovesAFakeClockAndDebugIsLogged) {
  mv::useFixedClock(16000, 100);
  EXPECT_EQ(run("SLEEP 30"), "");
  // With the fixed clock's time starting at 100, SLEEP 30 moves it forward, so TIME now reads 130.
  EXPECT_EQ(mv::TIME().str(), "130");
  int rc = -1;
  EXPECT_NE(run("SLEEP soon", &rc).find("usage"), std::string::npos);
  EXPECT_EQ(rc, mv::kCommandFailed);
  // The system clock is restored before DEBUG, which only has to mention its own name in the
  // output.
  mv::useSystemClock();
  EXPECT_NE(run("DEBUG").find("DEBUG"), std::string::npos);
}

}  // namespace
