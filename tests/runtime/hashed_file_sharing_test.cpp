// A hashed file stays shared between processes while one of them keeps it
// open for a long time and, meanwhile, opens it again or reaches its files
// through a directory file on the folder that holds it. The database's locks
// belong to the process and the file: if any of this closed a descriptor of
// it behind the database's back, those locks would go, and another process
// closing the file would take the write-ahead log away from under the first
// one (its later writes lost to everybody else).
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "mv/exec.h"
#include "mv/files.h"
#include "mv/seqfile.h"
#include "mv/terminal.h"
#include "temp_account.h"

using mv::File;
using mv::Var;
using testsupport::TempAccount;
namespace fs = std::filesystem;

namespace {

// Runs body in a child process and returns its exit code (255 when it died).
int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// The first deleted file under `prefix` the process holds open, "" when none.
std::string deletedFileHeld(pid_t pid, const std::string& prefix) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(e.path().c_str(), buf, sizeof buf);
    const std::string target = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
    if (target.rfind(prefix, 0) == 0 && target.find(" (deleted)") != std::string::npos) return target;
  }
  return "";
}

char await(int fd) {
  char c = 0;
  return ::read(fd, &c, 1) == 1 ? c : '?';
}

void tell(int fd, char c) { ASSERT_EQ(::write(fd, &c, 1), 1); }

// Ends a child that a failed assertion left waiting.
struct Reaper {
  pid_t pid = -1;
  ~Reaper() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

}  // namespace

TEST(HashedFileSharing, ALongLivedOpenerKeepsSeeingAndBeingSeenAfterTouchingTheFileAgain) {
  // What A does with F while it has F open; whether it succeeds is not the
  // point here, only that F's locks survive it.
  struct Case {
    const char* how;
    std::function<void(const TempAccount&)> touch;
  };
  const Case cases[] = {
      {"opening it again by name",
       [](const TempAccount&) {
         File again;
         (void)mv::openFile("F", again);
       }},
      {"opening it again by path",
       [](const TempAccount& a) {
         File again;
         (void)mv::openFile(a.dir() + "/F", again);
       }},
      {"READ of its database through the account folder",
       [](const TempAccount&) {
         File folder;
         Var rec;
         if (mv::openFile(".", folder).ok()) (void)folder.read(Var("F"), rec);
       }},
      {"COPY of its database from the account folder",
       [](const TempAccount&) {
         mv::useHeadlessTerminal();
         Var out;
         (void)mv::createDirectoryFile("OUT");
         mv::execute("COPY FROM . TO OUT F", out);
       }},
      {"OPENSEQ and READSEQ of its database",
       [](const TempAccount&) {
         mv::SeqFile seq;
         Var line;
         if (mv::SeqFile::open(".", Var("F"), seq).ok()) (void)seq.readSeq(line);
         seq.close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TempAccount acct;
    ASSERT_TRUE(mv::createHashedFile("F").ok());

    int toA[2], fromA[2];
    ASSERT_EQ(::pipe(toA), 0);
    ASSERT_EQ(::pipe(fromA), 0);
    const pid_t a = ::fork();
    if (a == 0) {
      ::close(toA[1]);
      ::close(fromA[0]);
      File f;
      if (!mv::openFile("F", f).ok() || !f.write(Var("A1"), Var("first")).ok()) ::_exit(2);
      c.touch(acct);
      char c1 = 'r';
      if (::write(fromA[1], &c1, 1) != 1 || await(toA[0]) != 'g') ::_exit(4);
      Var rec;
      char seen = f.read(Var("B"), rec).ok() && rec.str() == "from B" ? 'y' : 'n';
      char wrote = f.write(Var("A2"), Var("later")).ok() ? 'y' : 'n';
      if (::write(fromA[1], &seen, 1) != 1 || ::write(fromA[1], &wrote, 1) != 1) ::_exit(5);
      await(toA[0]);  // holds the file open until the others have looked
      ::_exit(0);
    }
    ASSERT_GT(a, 0);
    Reaper reaper{a};
    ASSERT_EQ(await(fromA[0]), 'r');

    EXPECT_EQ(inChild([] {
                File f;
                if (!mv::openFile("F", f).ok()) return 2;
                return f.write(Var("B"), Var("from B")).ok() ? 0 : 3;
              }),
              0);

    tell(toA[1], 'g');
    EXPECT_EQ(await(fromA[0]), 'y') << "A does not see B's record";
    EXPECT_EQ(await(fromA[0]), 'y') << "A could not write";
    EXPECT_EQ(deletedFileHeld(a, acct.dir() + "/F"), "") << "A writes to a log nobody else reads";
    EXPECT_EQ(inChild([] {
                File f;
                Var rec;
                if (!mv::openFile("F", f).ok()) return 2;
                return f.read(Var("A2"), rec).ok() && rec.str() == "later" ? 0 : 1;
              }),
              0)
        << "a fresh process does not see A's later write";

    tell(toA[1], 'q');
    int status = 0;
    ::waitpid(a, &status, 0);
    reaper.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {toA[0], toA[1], fromA[0], fromA[1]}) ::close(fd);
  }
}

// Whether a plain file is a hashed file is now the database library's call:
// a file that is not one is refused as before, and left as it was.
TEST(HashedFileSharing, APlainFileIsRefusedAndLeftAlone) {
  TempAccount acct;
  for (const std::string& content : {std::string("just text\n"), std::string(), std::string(4096, 'x')}) {
    SCOPED_TRACE(content.size());
    const std::string path = acct.dir() + "/PLAIN";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    File f;
    const mv::Result r = mv::openFile(path, f);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.text, "NOT A FILE: " + path);
    EXPECT_EQ(testsupport::slurp(path), content);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) EXPECT_FALSE(fs::exists(path + suffix)) << suffix;
  }
}

// A directory file on the folder of a hashed file this process has open
// refuses that file's database, WAL and shared memory as items, by name and
// by any other name of the same file, without touching them.
TEST(HashedFileSharing, ADirectoryFileRefusesTheFilesOfAnOpenHashedFile) {
  TempAccount acct;
  mv::useHeadlessTerminal();
  ASSERT_TRUE(mv::createHashedFile("F").ok());
  ASSERT_TRUE(mv::createDirectoryFile("OUT").ok());
  File f;
  ASSERT_TRUE(mv::openFile("F", f).ok());
  ASSERT_TRUE(f.write(Var("K"), Var("kept")).ok());
  const std::string dir = fs::canonical(acct.dir()).string();  // as refusals name it
  std::ofstream(dir + "/NOTE") << "plain\n";
  std::ofstream(dir + "/OUT/F") << "would replace the database\n";
  fs::create_symlink(dir + "/F", dir + "/LINK");
  ASSERT_TRUE(fs::exists(dir + "/F-wal") && fs::exists(dir + "/F-shm"));
  const std::string database = testsupport::slurp(dir + "/F");
  File folder;
  ASSERT_TRUE(mv::openFile(".", folder).ok());
  const auto inUse = [&](const std::string& item) { return "HASHED FILE IN USE: " + dir + "/" + item; };

  struct Case {
    const char* what;
    std::function<mv::Result()> op;
    std::string refused;  // the item the refusal names
  };
  Var rec;
  std::string bytes;
  mv::SeqFile seq;
  const Case cases[] = {
      {"READ of the database", [&] { return folder.read(Var("F"), rec); }, "F"},
      {"READ of the shared memory", [&] { return folder.read(Var("F-shm"), rec); }, "F-shm"},
      {"bytes of the WAL", [&] { return folder.readBytes(Var("F-wal"), bytes); }, "F-wal"},
      {"WRITE over the WAL", [&] { return folder.write(Var("F-wal"), Var("x")); }, "F-wal"},
      {"bytes over the database", [&] { return folder.writeBytes(Var("F"), "x"); }, "F"},
      {"many records, one the database",
       [&] { return folder.writeMany({{"NEW1", "a"}, {"F", "b"}}); }, "F"},
      {"DELETE of the database", [&] { return folder.remove(Var("F")); }, "F"},
      {"DELETE of the shared memory", [&] { return folder.remove(Var("F-shm")); }, "F-shm"},
      {"CLEARFILE", [&] { return folder.clear(); }, "F"},
      {"a walk of every record", [&] { return folder.forEach([](auto, auto) { return true; }); }, "F"},
      {"OPENSEQ of the database", [&] { return mv::SeqFile::open(".", Var("F"), seq); }, "F"},
      // A WAL that is not there yet must not be made by a WRITESEQ either.
      {"OPENSEQ of a missing journal name", [&] { return mv::SeqFile::open(dir, Var("F-wal"), seq); }, "F-wal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const mv::Result r = c.op();
    EXPECT_EQ(r.outcome, mv::Outcome::Error);
    EXPECT_EQ(r.text, inUse(c.refused));
    EXPECT_FALSE(seq.isOpen());
  }
  // By another name, a link: no record of the folder at all.
  EXPECT_EQ(folder.read(Var("LINK"), rec).outcome, mv::Outcome::NotFound);
  EXPECT_FALSE(fs::exists(dir + "/NEW1")) << "a refused batch wrote a record";
  EXPECT_TRUE(fs::exists(dir + "/NOTE")) << "a refused CLEARFILE removed a record";

  // A walk of ranges that leave the hashed file out reads what it asks for.
  std::vector<std::string> seen;
  EXPECT_TRUE(folder.forEachInRanges({{"N", "O"}}, true, [&](std::string_view id, std::string_view r) {
                      seen.push_back(std::string(id) + "=" + std::string(r));
                      return true;
                    }).ok());
  EXPECT_EQ(seen, std::vector<std::string>{"NOTE=plain"});

  // COPY names each refused item, copies the rest, and fails.
  for (const std::string& cmd : {std::string("COPY FROM . TO OUT ALL"), std::string("COPY FROM OUT TO . F OVERWRITING")}) {
    SCOPED_TRACE(cmd);
    Var out;
    EXPECT_EQ(mv::execute(cmd, out), mv::kCommandFailed);
    for (const char* item : {"F", "F-wal", "F-shm"}) {
      if (cmd.find("ALL") == std::string::npos && std::string(item) != "F") continue;
      EXPECT_NE(out.str().find("\"" + std::string(item) + "\" not copied: " + inUse(item)), std::string::npos)
          << out.str();
    }
  }
  EXPECT_EQ(testsupport::slurp(dir + "/OUT/NOTE"), "plain\n");
  EXPECT_EQ(testsupport::slurp(dir + "/OUT/F"), "would replace the database\n");
  EXPECT_FALSE(fs::exists(dir + "/OUT/F-wal"));
  EXPECT_FALSE(fs::exists(dir + "/OUT/LINK")) << "a link is no record to copy";

  EXPECT_TRUE(testsupport::slurp(dir + "/F") == database) << "the database changed";
  EXPECT_TRUE(fs::exists(dir + "/F-wal") && fs::exists(dir + "/F-shm"));
  ASSERT_TRUE(f.read(Var("K"), rec).ok());
  EXPECT_EQ(rec.str(), "kept");

  // The refusal lasts while the file is open, and no longer: the plain
  // file of a closed hashed file is an item like any other.
  f = File();
  EXPECT_TRUE(folder.readBytes(Var("F"), bytes).ok());
  EXPECT_TRUE(bytes == testsupport::slurp(dir + "/F"));
}
