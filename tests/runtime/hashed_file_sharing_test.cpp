// A hashed file stays shared between processes while one of them keeps it
// open for a long time and, meanwhile, opens it again. The database's locks
// belong to the process and the file: if opening the file a second time
// closed any descriptor of it behind the database's back, those locks would
// go, and another process closing the file would take the write-ahead log
// away from under the first one (its later writes lost to everybody else).
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "mv/files.h"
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

TEST(HashedFileSharing, ALongLivedOpenerKeepsSeeingAndBeingSeenAfterOpeningTheFileAgain) {
  struct Case {
    const char* how;
    std::function<std::string(const TempAccount&)> name;
  };
  const Case cases[] = {
      {"by name", [](const TempAccount&) { return std::string("F"); }},
      {"by path", [](const TempAccount& a) { return a.dir() + "/F"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    TempAccount acct;
    ASSERT_TRUE(mv::createHashedFile("F").ok());
    const std::string again = c.name(acct);

    int toA[2], fromA[2];
    ASSERT_EQ(::pipe(toA), 0);
    ASSERT_EQ(::pipe(fromA), 0);
    const pid_t a = ::fork();
    if (a == 0) {
      ::close(toA[1]);
      ::close(fromA[0]);
      File f;
      if (!mv::openFile("F", f).ok() || !f.write(Var("A1"), Var("first")).ok()) ::_exit(2);
      {
        File second;
        if (!mv::openFile(again, second).ok()) ::_exit(3);
      }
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
