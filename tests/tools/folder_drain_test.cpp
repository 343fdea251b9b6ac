// The folder of an OFS source drained by several processes at once, by one
// that is killed, and fed request files of every shape: each request is sent
// once, and each request file is answered.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/ofs.h"
#include "init_root.h"
#include "mv/system.h"
#include "run_command.h"
#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandResult;
using testsupport::runTool;
using testsupport::slurp;

class FolderDrain : public testsupport::InitRootSuite<FolderDrain> {
 protected:
  // Tests in one process share the root: each starts with empty folders and
  // names its records with a prefix of its own.
  void SetUp() override {
    for (const std::string& folder : {in(), out()})
      for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    const auto source = nuv("ofs", {"OFS.SOURCE/I/PROCESS,//,NUV.BATCH,ACTS.FOR.USER=INPUTTER,"});
    ASSERT_NE(source.out.find("/1,"), std::string::npos) << source.out << source.err;
  }
  static std::string in() { return root_ + "/acct/NUV.OFS.IN"; }
  static std::string out() { return root_ + "/acct/NUV.OFS.OUT"; }
  static std::string request(const std::string& id) {
    return "HOST.TEST/I/PROCESS,INPUTTER//," + id + ",NAME=Drained " + id + ",";
  }
  // Request files, written whole before any drain starts.
  static void drop(const std::string& id, const std::string& bytes) {
    std::ofstream(in() + "/" + id, std::ios::binary) << bytes;
  }
  static CommandResult drain() { return nuv("ofs", {"--source", "NUV.BATCH", "--drain"}); }
  static std::vector<std::string> names(const std::string& folder) {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(folder)) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  }
  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);) all.push_back(line);
    return all;
  }
  // The ids of a host file that begin with `prefix`, read through `nuv call`.
  static std::vector<std::string> idsOf(const std::string& file, const std::string& prefix) {
    const auto r = nuv("call", {"EB.READLIST", "SELECT " + file + " WITH @ID LIKE " + prefix + "...", "", "", "", ""});
    std::vector<std::string> ids;
    const std::vector<std::string> printed = lines(r.out);
    if (printed.size() < 2 || printed[1].empty()) return ids;
    std::istringstream list(printed[1]);
    for (std::string id; std::getline(list, id, '^');) ids.push_back(id);
    return ids;
  }
  static std::string record(const std::string& file, const std::string& id) {
    const std::vector<std::string> printed = lines(nuv("call", {"F.READ", file, id, "", "", ""}).out);
    return printed.size() > 2 ? printed[2] : "";
  }
  static bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // A drain as its own process, its stdout and stderr in files named after
  // `tag` under the suite's base folder.
  static pid_t startDrain(const std::string& tag) {
    const std::string nuvPath = std::string(NUV_BIN_DIR) + "/nuv";
    const std::string outFile = base_ + "/" + tag + ".out", errFile = base_ + "/" + tag + ".err";
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::freopen(outFile.c_str(), "w", stdout);
      std::freopen(errFile.c_str(), "w", stderr);
      ::execl(nuvPath.c_str(), "nuv", "ofs", "--account", root_.c_str(), "--password-file", passwordFile_.c_str(),
              "--source", "NUV.BATCH", "--drain", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }
  // The drain's result once it ended; one that has not ended within a
  // generous time is taken for hung, killed, and given exit code -1.
  static CommandResult endOfDrain(pid_t pid, const std::string& tag) {
    CommandResult r;
    int status = 0;
    const bool ended = waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    r.exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(base_ + "/" + tag + ".out");
    r.err = slurp(base_ + "/" + tag + ".err");
    return r;
  }
  // The process whose send a reply reports: its message id is the source,
  // the pid and a count.
  static std::string sender(const std::string& reply) {
    const std::size_t a = reply.find('/'), b = reply.find('/', a + 1);
    const std::string msgId = reply.substr(a + 1, b - a - 1);
    const std::size_t last = msgId.rfind('.'), before = msgId.rfind('.', last - 1);
    return msgId.substr(before + 1, last - before - 1);
  }
};

// Two drains and a background listener on one folder: every file is sent by
// exactly one of them, so every reply is the success of the applied request
// (a second send would be refused as locked, or add a second inputter),
// and each drain's count of sends is the count of replies it left.
TEST_F(FolderDrain, TwoDrainsAndAListenerSendEachRequestOnce) {
  constexpr int kFiles = 1000;
  for (int i = 0; i < kFiles; ++i) drop("D" + std::to_string(i), request("D" + std::to_string(i)) + "\n");
  ASSERT_NE(nuv("ofs", {"EB.PHANTOM/I/PROCESS,//,LISTEN,ROUTINE=OFS.FOLDER.LISTENER,OFS.SOURCE=NUV.BATCH,"
                        "SLEEP.SECONDS=1,"})
                .out.find("/1,"),
            std::string::npos);
  CommandResult first, second;
  std::thread a([&] { first = drain(); });
  std::thread b([&] { second = drain(); });
  const auto verified = nuv("ofs", {"EB.PHANTOM/V/PROCESS,//,LISTEN,"}, "AUTHORISER");
  a.join();
  b.join();
  EXPECT_NE(verified.out.find("/1,"), std::string::npos) << verified.out << verified.err;
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(second.exitCode, 0) << second.err;
  // The listener may still hold the last file it took.
  EXPECT_TRUE(waitFor([&] { return names(in()).empty() && names(out()).size() == kFiles; }))
      << names(in()).size() << " left, " << names(out()).size() << " answered";
  ASSERT_NE(nuv("ofs", {"EB.PHANTOM/I/PROCESS,//,LISTEN,STOP.REQUEST=STOP,"}, "AUTHORISER").out.find("/1,"),
            std::string::npos);

  std::map<std::string, long> repliesBySender;
  for (int i = 0; i < kFiles; ++i) {
    const std::string id = "D" + std::to_string(i);
    const std::string reply = slurp(out() + "/" + id);
    ASSERT_EQ(reply.rfind(id + "/", 0), 0u) << reply;
    ASSERT_NE(reply.find("/1,NAME:1:1=Drained " + id + ","), std::string::npos) << reply;
    ASSERT_EQ(lines(reply).size(), 1u) << reply;
    ASSERT_EQ(reply.find("INPUTTER:2:1"), std::string::npos) << "applied twice: " << reply;
    ++repliesBySender[sender(reply)];
  }
  EXPECT_LE(repliesBySender.size(), 3u);
  // Each drain's replies are all its sends; what is left is the listener's.
  long drained = 0;
  for (const CommandResult* r : {&first, &second}) {
    const long sent = std::stol(r->out);
    drained += sent;
    if (sent == 0) continue;
    bool matched = false;
    for (auto it = repliesBySender.begin(); it != repliesBySender.end() && !matched; ++it)
      if (it->second == sent) {
        repliesBySender.erase(it);
        matched = true;
      }
    EXPECT_TRUE(matched) << "a drain sent " << sent << " requests whose replies are not all there";
  }
  EXPECT_LE(drained, kFiles);
  EXPECT_LE(repliesBySender.size(), 1u);
  EXPECT_EQ(idsOf("F.HOST.TEST$NAU", "D").size(), static_cast<std::size_t>(kFiles));
}

// A drain killed in the middle of the folder: the next drain sends what it
// never took, and answers what it took but did not answer as unsure, so
// every file is answered and no request is sent twice.
TEST_F(FolderDrain, DrainKilledMidFolderLeavesEachFileSentOnceOrUnsure) {
  constexpr int kFiles = 300;
  for (int i = 0; i < kFiles; ++i) drop("K" + std::to_string(i), request("K" + std::to_string(i)) + "\n");
  const std::string nuvPath = std::string(NUV_BIN_DIR) + "/nuv";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execl(nuvPath.c_str(), "nuv", "ofs", "--account", root_.c_str(), "--password-file", passwordFile_.c_str(),
            "--source", "NUV.BATCH", "--drain", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const bool midway = waitFor([&] { return names(out()).size() >= 20; });
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(midway);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the drain ended before it was killed";

  const auto rest = drain();
  ASSERT_NE(rest.exitCode, 1) << rest.err;
  EXPECT_TRUE(names(in()).empty()) << "no request and no claim is left";
  ASSERT_EQ(names(out()).size(), static_cast<std::size_t>(kFiles));
  long unsure = 0, applied = 0;
  for (int i = 0; i < kFiles; ++i) {
    const std::string id = "K" + std::to_string(i);
    const std::string reply = slurp(out() + "/" + id);
    if (reply == std::string(host::kOfsUnsure) + "\n") {
      ++unsure;
      EXPECT_EQ(record("F.HOST.TEST$NAU", id).find("_INPUTTER]"), std::string::npos) << "applied twice";
      continue;
    }
    EXPECT_EQ(reply.rfind(id + "/", 0), 0u) << reply;
    EXPECT_NE(reply.find("/1,NAME:1:1=Drained " + id + ","), std::string::npos) << reply;
    // Each input adds its inputter to the record.
    EXPECT_EQ(reply.find("INPUTTER:2:1"), std::string::npos) << "applied twice: " << reply;
    ++applied;
  }
  // A drain has one file in hand at a time; an unsure answer is no acceptance.
  EXPECT_LE(unsure, 1);
  EXPECT_EQ(rest.exitCode, unsure ? 3 : 0) << rest.err;
  EXPECT_EQ(rest.err.find("unsure") != std::string::npos, unsure != 0) << rest.err;
  const std::size_t records = idsOf("F.HOST.TEST$NAU", "K").size();
  EXPECT_GE(records, static_cast<std::size_t>(applied));
  EXPECT_LE(records, static_cast<std::size_t>(applied + unsure));
}

// Claims of a process that ended are settled without a send: a reply it had
// written is delivered, a claim it had not answered is answered as unsure
// (a reply for each of its requests). A live drain's claim is left alone.
TEST_F(FolderDrain, ClaimsOfAnEndedDrainAreSettledWithoutASend) {
  const std::string ended = in() + "/.claimed/" + std::to_string(::getpid()) + "-999999999999";
  const std::string live = in() + "/.claimed/" + mv::processToken();
  for (const std::string& dir : {ended + "/taken", ended + "/answered", live + "/taken"}) fs::create_directories(dir);
  std::ofstream(ended + "/taken/SENT.MAYBE") << request("U1") << "\n\n" << request("U2") << "\n";
  std::ofstream(ended + "/taken/ANSWERED") << request("A1") << "\n";
  std::ofstream(ended + "/answered/ANSWERED") << "A1/MSG/1,NAME:1:1=Drained A1,\n";
  std::ofstream(ended + "/answered/DELIVERED") << "A2/MSG/1,NAME:1:1=Drained A2,\n";
  std::ofstream(live + "/taken/BUSY") << request("B1") << "\n";

  const auto r = drain();
  EXPECT_EQ(r.exitCode, 3) << "an unsure answer is no acceptance: " << r.err;
  EXPECT_EQ(r.err, "0 refused\n2 unsure: claimed by a drain that ended\n");
  EXPECT_EQ(r.out, "0\n");
  const std::string unsure = std::string(host::kOfsUnsure) + "\n";
  EXPECT_EQ(slurp(out() + "/SENT.MAYBE"), unsure + unsure);
  EXPECT_EQ(slurp(out() + "/ANSWERED"), "A1/MSG/1,NAME:1:1=Drained A1,\n");
  EXPECT_EQ(slurp(out() + "/DELIVERED"), "A2/MSG/1,NAME:1:1=Drained A2,\n");
  EXPECT_FALSE(fs::exists(out() + "/BUSY"));
  EXPECT_EQ(names(in() + "/.claimed"), std::vector<std::string>{mv::processToken()});
  EXPECT_EQ(names(live + "/taken"), std::vector<std::string>{"BUSY"});
  for (const char* prefix : {"U", "A", "B"}) EXPECT_TRUE(idsOf("F.HOST.TEST$NAU", prefix).empty()) << prefix;
}

// A request file is judged by its bytes: each non-empty line is a request
// with a reply of its own, in order (a CR before the line end belongs to
// the line end); a request holding a raw mark, or longer than the limit, is
// refused whole, unsent; and a file without a request is told so. Each of
// those answers is no acceptance, so the drain exits 3 and counts them.
TEST_F(FolderDrain, EveryRequestFileIsAnswered) {
  const std::string fm(1, '\xFE'), vm(1, '\xFD');
  const struct {
    const char* id;
    std::string bytes;
    std::vector<std::string> replies;  // the start of each reply, in order
    std::vector<std::string> stored;   // records the file leaves
  } cases[] = {
      {"ONE", request("F1") + "\n", {"F1/"}, {"F1"}},
      {"NOEOL", request("F2"), {"F2/"}, {"F2"}},
      {"TWO", request("F3") + "\n" + request("F4") + "\n", {"F3/", "F4/"}, {"F3", "F4"}},
      {"BLANKS", "\n\n" + request("F5") + "\n\n\n", {"F5/"}, {"F5"}},
      {"FIELDMARK", "HOST.TEST/I/PROCESS,INPUTTER//,F6,NAME=a" + fm + "b,\n", {"//-1/NO,REQUEST HOLDS A MARK"}, {}},
      {"TWOINONE", "HOST.TEST/I/PROCESS,INPUTTER//,F7,NAME=a" + fm + request("F8") + "\n",
       {"//-1/NO,REQUEST HOLDS A MARK"}, {}},
      {"VALUEMARK", "HOST.TEST/I/PROCESS,INPUTTER//,F9,NAME=a" + vm + "b,\n" + request("F10") + "\n",
       {"//-1/NO,REQUEST HOLDS A MARK", "F10/"}, {"F10"}},
      {"EMPTY", "", {"//-1/NO,NO REQUEST IN THE FILE"}, {}},
      {"ONLYBLANKS", "\n\n", {"//-1/NO,NO REQUEST IN THE FILE"}, {}},
      {"CRLF", request("F11") + "\r\n\r\n" + request("F12") + "\r\n", {"F11/", "F12/"}, {"F11", "F12"}},
      {"TOOLONG", std::string(host::kMaxRequestBytes + 1, 'x') + "\n" + request("F13") + "\n",
       {"//-1/NO,REQUEST LONGER THAN 16777216 BYTES", "F13/"}, {"F13"}},
  };
  long sendable = 0;
  for (const auto& c : cases) {
    drop(c.id, c.bytes);
    sendable += static_cast<long>(c.stored.size());
  }
  const auto r = drain();
  ASSERT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(r.err,
            "0 refused\n3 refused unsent: holding a mark\n1 refused unsent: longer than 16777216 bytes\n"
            "2 file(s) without a request\n");
  EXPECT_EQ(r.out, std::to_string(sendable) + "\n");
  EXPECT_TRUE(names(in()).empty());
  std::vector<std::string> stored;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::vector<std::string> replies = lines(slurp(out() + "/" + c.id));
    ASSERT_EQ(replies.size(), c.replies.size());
    for (std::size_t i = 0; i < replies.size(); ++i) {
      EXPECT_EQ(replies[i].rfind(c.replies[i], 0), 0u) << replies[i];
      EXPECT_EQ(replies[i].find('\r'), std::string::npos) << replies[i];
      if (c.replies[i].back() == '/') {
        EXPECT_NE(replies[i].find("/1,"), std::string::npos) << replies[i];
      }
    }
    stored.insert(stored.end(), c.stored.begin(), c.stored.end());
  }
  std::vector<std::string> all = idsOf("F.HOST.TEST$NAU", "F");
  std::sort(all.begin(), all.end());
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(all, stored);
  EXPECT_NE(record("F.HOST.TEST$NAU", "F4").find("Drained F4"), std::string::npos);
}

// A drain started by hand refuses a request naming, without a password, a
// user the source does not act for, and says so; one naming no user runs as
// the user who drains, and one naming a user the source acts for as that user.
TEST_F(FolderDrain, ARequestTheFolderRulesRefuseSaysWhichRule) {
  drop("RULE.OTHER", "HOST.TEST/I/PROCESS,AUTHORISER//,R1,NAME=Other,\n");
  drop("RULE.NOBODY", "HOST.TEST/I/PROCESS,//,R2,NAME=Nobody,\n");
  drop("RULE.ACTED", request("R3") + "\n");
  // A name that does not exist reads as a known one.
  drop("RULE.UNKNOWN", "HOST.TEST/I/PROCESS,NOBODY//,R4,NAME=Unknown,\n");
  const auto r = nuv("ofs", {"--source", "NUV.BATCH", "--drain"}, "AUTHORISER");
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_EQ(r.out, "4\n");
  EXPECT_EQ(slurp(out() + "/RULE.OTHER"),
            "SECURITY VIOLATION - THE REQUEST GIVES NO PASSWORD FOR AUTHORISER AND OFS.SOURCE NUV.BATCH DOES NOT ACT "
            "FOR AUTHORISER\n");
  EXPECT_EQ(slurp(out() + "/RULE.UNKNOWN"),
            "SECURITY VIOLATION - THE REQUEST GIVES NO PASSWORD FOR NOBODY AND OFS.SOURCE NUV.BATCH DOES NOT ACT "
            "FOR NOBODY\n");
  EXPECT_NE(slurp(out() + "/RULE.NOBODY").find("/1,"), std::string::npos) << slurp(out() + "/RULE.NOBODY");
  EXPECT_NE(record("F.HOST.TEST$NAU", "R2").find("_AUTHORISER"), std::string::npos);
  EXPECT_NE(slurp(out() + "/RULE.ACTED").find("/1,"), std::string::npos) << slurp(out() + "/RULE.ACTED");
  EXPECT_NE(record("F.HOST.TEST$NAU", "R3").find("_INPUTTER"), std::string::npos);
}

// A request file whose last line has no line end, replaced while the drain
// waits for it to settle by an entry that is no request file: the drain
// neither waits on it nor reads it or what a link leads to; it answers it
// "NOT A REQUEST FILE", counts it (exit 3), removes the link or FIFO (the
// file a link leads to stays) and puts a folder back, leaving no claim.
TEST_F(FolderDrain, AnEntryReplacedWhileTheDrainWaitsIsAnsweredUnread) {
  // Files of the root's owner, readable by no one else, inside the root and
  // outside it; each holds a request that must never be sent.
  const std::string inside = root_ + "/acct/PRIVATE.REQ", outside = base_ + "/private.req";
  for (const auto& [path, id] : {std::pair{inside, "LNKIN"}, std::pair{outside, "LNKOUT"}}) {
    std::ofstream(path) << request(id) << "\n";
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  }
  const struct {
    const char* id;
    std::function<void(const std::string&)> replace;
  } cases[] = {
      {"FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"DEVICE", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"FOLDER",
       [](const std::string& p) {
         fs::create_directory(p);
         std::ofstream(p + "/inner") << request("INNER") << "\n";
       }},
      {"LINK.INSIDE", [&](const std::string& p) { fs::create_symlink(inside, p); }},
      {"LINK.OUTSIDE", [&](const std::string& p) { fs::create_symlink(outside, p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    for (const std::string& folder : {in(), out()})
      for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    const std::string id = std::string("X.") + c.id;
    drop("X.DONE", request("XDONE." + std::string(c.id)) + "\n");
    drop(id, request("XW").substr(0, 12));
    const pid_t pid = startDrain(id);
    // The complete file is answered first: the drain now waits for the other.
    ASSERT_TRUE(waitFor([&] { return fs::exists(out() + "/X.DONE"); }));
    // Swapped in at once, as a rename would: the drain never finds the name gone.
    const std::string swap = in() + "/.swap";
    c.replace(swap);
    ASSERT_EQ(::renameat2(AT_FDCWD, swap.c_str(), AT_FDCWD, (in() + "/" + id).c_str(), RENAME_EXCHANGE), 0);
    fs::remove(swap);

    const CommandResult r = endOfDrain(pid, id);
    ASSERT_NE(r.exitCode, -1) << "the drain hung";
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.err, "0 refused\n1 not a request file\n");
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(slurp(out() + "/" + id), "//-1/NO,NOT A REQUEST FILE\n");
    // Only a folder comes back; no claim stays.
    if (std::string(c.id) == "FOLDER") {
      EXPECT_EQ(names(in()), std::vector<std::string>{id});
      EXPECT_EQ(names(in() + "/" + id), std::vector<std::string>{"inner"});
    } else {
      EXPECT_TRUE(names(in()).empty());
    }
  }
  EXPECT_EQ(slurp(inside), request("LNKIN") + "\n");
  EXPECT_EQ(slurp(outside), request("LNKOUT") + "\n");
  for (const char* never : {"LNKIN", "LNKOUT", "INNER", "XW"})
    EXPECT_TRUE(idsOf("F.HOST.TEST$NAU", never).empty()) << never;
}

// Dropped into the folder: a link (to a private file of the root's owner)
// is claimed and answered unread; a folder, a FIFO and another drain's
// claim folder are left alone and not counted, so a drain with only
// complete files besides them answers those at once and exits 0.
TEST_F(FolderDrain, OnlyRegularFilesAreRequestFiles) {
  const std::string secret = root_ + "/acct/PRIVATE.DROP";
  std::ofstream(secret) << request("DROPPED") << "\n";
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  fs::create_symlink(secret, in() + "/u_link");
  const auto linked = drain();
  EXPECT_EQ(linked.exitCode, 3) << linked.err;
  EXPECT_EQ(linked.err, "0 refused\n1 not a request file\n");
  EXPECT_EQ(slurp(out() + "/u_link"), "//-1/NO,NOT A REQUEST FILE\n");
  EXPECT_TRUE(idsOf("F.HOST.TEST$NAU", "DROPPED").empty());
  EXPECT_EQ(slurp(secret), request("DROPPED") + "\n");
  EXPECT_TRUE(names(in()).empty());

  fs::create_directory(in() + "/A.FOLDER");
  ASSERT_EQ(::mkfifo((in() + "/A.FIFO").c_str(), 0600), 0);
  const std::string live = in() + "/.claimed/" + mv::processToken();
  fs::create_directories(live + "/taken");
  std::ofstream(live + "/taken/BUSY") << request("BUSY") << "\n";
  drop("C1", request("C1") + "\n");
  drop("C2", request("C2") + "\n" + request("C3") + "\n");
  const auto r = drain();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "0 refused\n");
  EXPECT_EQ(r.out, "3\n");
  EXPECT_EQ(names(in()), (std::vector<std::string>{".claimed", "A.FIFO", "A.FOLDER"}));
  EXPECT_EQ(names(live + "/taken"), std::vector<std::string>{"BUSY"});
  EXPECT_EQ(lines(slurp(out() + "/C2")).size(), 2u);
  EXPECT_TRUE(idsOf("F.HOST.TEST$NAU", "BUSY").empty());
}

// Request files still in the writing (the last line without its line end,
// changed within the settle time): the complete files are answered without
// waiting for them; one whose writer finishes within the settle time is
// sent whole; one that stopped changing long ago is taken as it stands; one
// that keeps changing is left for the next pass, said on stderr (exit 3).
TEST_F(FolderDrain, AFileInTheWritingIsSentWholeOrLeftForTheNextPass) {
  drop("W.DONE", request("W1") + "\n");
  const std::string finishing = request("W2") + "\n" + request("W3");
  drop("W.FINISHING", finishing.substr(0, finishing.size() - 10));
  drop("W.OLD", request("W4"));
  const std::time_t now = std::time(nullptr);
  const timeval old[2] = {{now - 60, 0}, {now - 60, 0}};
  ASSERT_EQ(::utimes((in() + "/W.OLD").c_str(), old), 0);
  drop("W.GROWING", request("W5").substr(0, 10));

  std::atomic<bool> drained{false};
  std::thread writer([&] {
    // W.FINISHING gets its last bytes while the drain waits for it; W.GROWING
    // keeps changing until the drain has given up on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::ofstream(in() + "/W.FINISHING", std::ios::app) << finishing.substr(finishing.size() - 10) << "\n";
    for (int i = 0; !drained && i < 400; ++i) {
      std::ofstream(in() + "/W.GROWING", std::ios::app) << "x";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  // The complete file is answered while the drain still waits for the others.
  CommandResult r;
  std::thread run([&] { r = drain(); drained = true; });
  EXPECT_TRUE(waitFor([&] { return fs::exists(out() + "/W.DONE") || drained; }));
  EXPECT_FALSE(drained) << "the drain did not wait for the files in the writing";
  run.join();
  writer.join();

  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("left for the next pass: W.GROWING"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "4\n");
  EXPECT_EQ(names(in()), std::vector<std::string>{"W.GROWING"});
  const std::vector<std::string> finished = lines(slurp(out() + "/W.FINISHING"));
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(finished[1].rfind("W3/", 0), 0u) << finished[1];
  EXPECT_NE(record("F.HOST.TEST$NAU", "W3").find("Drained W3"), std::string::npos);
  EXPECT_EQ(slurp(out() + "/W.OLD").rfind("W4/", 0), 0u);

  std::ofstream(in() + "/W.GROWING", std::ios::app) << "\n";
  const auto next = drain();
  EXPECT_EQ(next.exitCode, 3) << "the grown file is a faulty request: " << next.err;
  EXPECT_TRUE(names(in()).empty());
  EXPECT_TRUE(fs::exists(out() + "/W.GROWING"));
}

// A drain takes every file of the input folder for a request and removes
// it, and writes into the reply folder: an OFS source names only folders the
// settings set aside for OFS (seeded: NUV.OFS.IN and NUV.OFS.OUT), judged
// by where the name leads. Refused at input; a record that names another
// folder all the same (written here with the command shell) is refused by
// the drain and the listener before a file is read.
TEST_F(FolderDrain, AnOfsSourceNamesOnlyTheFoldersSetAsideForOfs) {
  const std::string refused = " - NOT A FOLDER NUV.SETTINGS NAMES FOR OFS (OFS.FOLDER)";
  const struct {
    const char* fields;
    const char* refusal;
  } rows[] = {
      {"IN.DIR=DEMO.BP,REPLY.DIR=NUV.OFS.OUT,", "IN.DIR:1:1=DEMO.BP"},
      {"IN.DIR=../lib,REPLY.DIR=NUV.OFS.OUT,", "IN.DIR:1:1=..-lib"},
      {"IN.DIR=../bin,REPLY.DIR=NUV.OFS.OUT,", "IN.DIR:1:1=..-bin"},
      {"IN.DIR=NUV.OFS.IN,REPLY.DIR=../lib,", "REPLY.DIR:1:1=..-lib"},
  };
  for (const auto& row : rows) {
    const auto r = nuv("ofs", {std::string("OFS.SOURCE/I/PROCESS,//,SRC.X,SOURCE.TYPE=ORVANE,") + row.fields},
                       "AUTHORISER");
    EXPECT_NE(r.out.find("/-1/"), std::string::npos) << row.fields << ": " << r.out;
    EXPECT_NE(r.out.find(row.refusal + refused), std::string::npos) << row.fields << ": " << r.out;
  }
  // The seeded folders, also through a link that leads to one.
  fs::create_directory_symlink("NUV.OFS.IN", root_ + "/acct/LINK.IN");
  for (const char* in : {"NUV.OFS.IN", "LINK.IN"}) {
    const auto r = nuv("ofs", {std::string("OFS.SOURCE/I/PROCESS,//,SRC.OK,SOURCE.TYPE=ORVANE,IN.DIR=") + in +
                                   ",REPLY.DIR=NUV.OFS.OUT,"});
    EXPECT_NE(r.out.find("SRC.OK/"), std::string::npos) << in << ": " << r.out << r.err;
    EXPECT_EQ(r.out.find("/-1/"), std::string::npos) << in << ": " << r.out;
  }

  const std::vector<std::string> sources = names(root_ + "/acct/DEMO.BP");
  ASSERT_FALSE(sources.empty());
  const std::string fm(1, '\xFE');
  const auto written = nuv("call", {"--raw", "F.WRITE", "F.OFS.SOURCE", "SRC.X",
                                    "PROGRAM FILE" + fm + "ORVANE" + std::string(16, '\xFE') + "DEMO.BP" + fm +
                                        "NUV.OFS.OUT" + fm + "INPUTTER"});
  ASSERT_EQ(written.exitCode, 0) << written.out << written.err;
  const auto drained = nuv("ofs", {"--source", "SRC.X", "--drain"}, "AUTHORISER");
  EXPECT_NE(drained.exitCode, 0);
  EXPECT_NE(drained.err.find("INPUT FOLDER OF SRC.X IS NO FOLDER NUV.SETTINGS NAMES FOR OFS"), std::string::npos)
      << drained.err;

  ASSERT_NE(nuv("ofs", {"EB.PHANTOM/I/PROCESS,//,LISTEN.X,ROUTINE=OFS.FOLDER.LISTENER,OFS.SOURCE=SRC.X,"
                        "SLEEP.SECONDS=1,"})
                .out.find("/1,"),
            std::string::npos);
  const auto verified = nuv("ofs", {"EB.PHANTOM/V/PROCESS,//,LISTEN.X,"}, "AUTHORISER");
  EXPECT_NE(verified.out.find("/1,"), std::string::npos) << verified.out << verified.err;
  std::string shown;
  EXPECT_TRUE(waitFor([&] {
    shown = nuv("ofs", {"EB.PHANTOM/S/PROCESS,//,LISTEN.X,"}).out;
    return shown.find("STATUS:1:1=CLOSED") != std::string::npos;
  })) << shown;
  EXPECT_NE(shown.find("SHUTDOWN ERROR - INPUT FOLDER OF SRC.X IS NO FOLDER NUV.SETTINGS NAMES FOR OFS"),
            std::string::npos)
      << shown;
  EXPECT_EQ(names(root_ + "/acct/DEMO.BP"), sources);
}

}  // namespace
