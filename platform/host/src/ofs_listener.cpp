// The folder listener of an OFS source: requests left as records of the
// source's input folder are sent, and their replies left in its reply folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/account.h"
#include "host/commons.h"
#include "host/fileio.h"
#include "host/host_files.h"
#include "host/ofs.h"
#include "host/os.h"
#include "host/phantom.h"
#include "host/session.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/files.h"
#include "mv/io.h"
#include "mv/line_reader.h"
#include "mv/locks.h"
#include "mv/system.h"
#include "mv/unwind.h"
#include "ofs_internal.h"

namespace host {
namespace {

constexpr char kSourceFile[] = "F.OFS.SOURCE";
// The batch stage of a source: the auto-function manager writes the requests
// of the definitions the source lists (its LOCAL.REF field).
constexpr char kBatchManager[] = "OFS.AUTO.FUNCTION.MANAGER";
constexpr long kSourceLocalRef = 25;

// Whoever may input an OFS.SOURCE names its folders, and a drain removes
// every record of the one and writes into the other: a folder is used only
// inside the installation, away from the host's own files (the account
// folder holds them), and only when the settings set it aside for OFS (a
// record written before that rule, or by a route without the field check,
// still names any). "" when it opened, else why not.
std::string openFolder(const mv::Var& name, mv::File& out) {
  if (name.empty() || !mv::openFile(name.str(), out).ok()) return "MISSING";
  if (!insideInstallation(out.path())) return "OUTSIDE THE INSTALLATION";
  if (touchesHostFiles(out.path())) return "HOLDS FILES THE HOST NEEDS";
  if (!isOfsFolder(name.str())) return "IS NO FOLDER NUV.SETTINGS NAMES FOR OFS";
  return "";
}

// Runs the batch stage; "" or the text it ended with.
std::string runBatchStage(Commons& H, const mv::Var& source, const std::string& sourceId) {
  if (source.extract(kSourceLocalRef).empty() || !mv::routineExists(kBatchManager)) return "";
  H.OFS_SOURCE_REC = source;
  H.OFS_SOURCE_ID = mv::Var(sourceId);
  try {
    mv::call(kBatchManager, {});
  } catch (const mv::Unwind& u) {
    return u.text().empty() ? "FATAL ERROR IN " + u.routine() : u.text();
  }
  return "";
}

// Where the drains of an input folder keep what they took (see host/ofs.h).
// A sub-folder is no record of the folder, so no drain takes it for a
// request.
constexpr char kClaimFolder[] = ".claimed";
constexpr char kTaken[] = "/taken";
constexpr char kAnswered[] = "/answered";
constexpr char kReplyTemp[] = "/.reply";
constexpr char kNoRequest[] = "NO REQUEST IN THE FILE";
constexpr char kHoldsMark[] = "REQUEST HOLDS A MARK";

// The status is the third "/"-part of a reply (see host/ofs.h).
bool refusal(const std::string& reply) {
  if (reply.rfind(kSecurityViolation, 0) == 0) return true;
  const std::size_t first = reply.find('/');
  const std::size_t second = first == std::string::npos ? first : reply.find('/', first + 1);
  return second != std::string::npos && reply.compare(second + 1, 2, "-1") == 0;
}

std::string osError(const std::string& path, int err) { return path + ": " + std::strerror(err); }

// 0 or the errno.
int makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  const int err = errno;
  struct stat st {};
  return err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : err;
}

// A name given or taken in the folder outlives a crash of the machine.
std::string syncFolder(const std::string& path) {
  const mv::Result r = mv::io::syncFolder(path);
  return r ? "" : r.text;
}

std::string readWhole(const std::string& path, std::string& out) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return osError(path, errno);
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return osError(path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return "";
}

// Whole and on disk under `path`, or not there at all.
std::string writeDurably(const std::string& temp, const std::string& path, std::string_view bytes) {
  const mv::Result r = mv::io::writeFileDurably(path, bytes, 0666, temp);
  return r ? "" : r.text;
}

// The names in folder `path` whose entry (looked at with `statFlags`) has a
// type `wanted` accepts, in byte order; none when the folder is missing.
std::vector<std::string> namesOf(const std::string& path, int statFlags, bool (*wanted)(mode_t)) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  const int dfd = ::dirfd(dir);
  while (const struct dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    struct stat st {};
    if (name != "." && name != ".." && ::fstatat(dfd, e->d_name, &st, statFlags) == 0 && wanted(st.st_mode))
      names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The files of a folder (what a directory file takes for records).
std::vector<std::string> filesOf(const std::string& path) {
  return namesOf(path, 0, [](mode_t m) { return S_ISREG(m); });
}

// The folders in a folder, links to folders left out.
std::vector<std::string> foldersOf(const std::string& path) {
  return namesOf(path, AT_SYMLINK_NOFOLLOW, [](mode_t m) { return S_ISDIR(m); });
}

std::string refusal(const char* why) { return ofsRejection("", "", {RequestError{"", 1, 1, why}}); }

// The replies to the request file at `path`, a line each, read a line at a
// time so that no file makes the drain hold more than one long line. Its
// requests are its non-empty lines, a CR before a line end being part of
// the line end. `send` answers a request that may go out; the others are
// refused here, never sent, and counted in `counts`. "" or the read error.
std::string answerFile(const std::string& path, const std::function<std::string(std::string_view)>& send,
                       DrainResult& counts, std::string& replies) {
  replies.clear();
  const mv::io::Fd fd = mv::io::Fd::open(path, O_RDONLY);
  if (!fd) return osError(path, errno);
  mv::io::LineReader lines(fd.get(), kMaxRequestBytes);
  bool any = false;
  for (std::string line;;) {
    const mv::io::LineReader::Got got = lines.next(line);
    if (got == mv::io::LineReader::Got::End) break;
    if (got == mv::io::LineReader::Got::TooLong) {
      any = true;
      ++counts.tooLong;
      replies += ofsRequestTooLong() + "\n";
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    any = true;
    if (ofsRequestHoldsMark(line)) {
      ++counts.holdsMark;
      replies += refusal(kHoldsMark) + "\n";
    } else {
      replies += send(line) + "\n";
    }
  }
  if (lines.error() != 0) return osError(path, lines.error());
  if (!any) {
    ++counts.empty;
    replies = refusal(kNoRequest) + "\n";
  }
  return "";
}

// Whether a request file may still be in the writing: its last line has no
// line end and it changed less than `settle` ago. Such a file is left where
// it is; a complete or empty one, or one that has not changed for the
// settle time, is taken as it stands.
enum class FileState { Ready, Unsettled, Gone };

FileState stateOf(const std::string& path, std::chrono::nanoseconds settle) {
  const mv::io::Fd fd = mv::io::Fd::open(path, O_RDONLY | O_NONBLOCK);
  if (!fd) return errno == ENOENT ? FileState::Gone : FileState::Ready;  // the claim reports the rest
  struct stat st {};
  char last = '\n';
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 ||
      ::pread(fd.get(), &last, 1, st.st_size - 1) != 1 || last == '\n')
    return FileState::Ready;
  const auto changed = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return std::chrono::system_clock::now() - changed >= settle ? FileState::Ready : FileState::Unsettled;
}

class Drain {
 public:
  Drain(const std::string& sourceId, const mv::File& in, const mv::File& out, DrainResult& result)
      : sourceId_(sourceId),
        in_(in),
        out_(out),
        result_(result),
        claims_(in.path() + "/" + kClaimFolder),
        token_(mv::processToken()),
        mine_(claims_ + "/" + token_) {}

  // Settles what drains that ended left behind; false on an error.
  bool settleLeftovers() {
    for (const std::string& name : foldersOf(claims_)) {
      const std::string owner = name.substr(0, name.find('.'));
      if (owner != token_ && mv::processTokenAlive(owner)) continue;  // still at work
      // Renamed to ours first, so that only one drain settles it, and one
      // that dies while settling leaves it to the next.
      static unsigned long settled = 0;
      const std::string folder = claims_ + "/" + token_ + "." + std::to_string(++settled);
      if (mv::io::calls().rename((claims_ + "/" + name).c_str(), folder.c_str(), 0) != 0) {
        if (errno == ENOENT) continue;  // another drain took it
        return fail("UNABLE TO SETTLE CLAIM " + osError(claims_ + "/" + name, errno));
      }
      if (!settle(folder)) return false;
    }
    return true;
  }

  // Claims, sends and answers one request file; false on an error.
  bool take(const std::string& id) {
    if (!ready_ && !makeClaimFolder()) return false;
    const std::string taken = mine_ + kTaken + "/" + id;
    if (mv::io::calls().rename((in_.path() + "/" + id).c_str(), taken.c_str(), 0) != 0) {
      if (errno == ENOENT) return true;  // taken by another drain
      return fail("UNABLE TO CLAIM " + osError(in_.path() + "/" + id, errno));
    }
    if (const std::string e = syncFolder(mine_ + kTaken); !e.empty())
      return fail("UNABLE TO CLAIM " + id + ": " + e);
    std::string replies;
    const std::string e = answerFile(taken, [&](std::string_view line) {
      ++result_.sent;
      std::string reply = processOfsRequest(sourceId_, std::string(line), OfsOrigin::Folder);
      if (refusal(reply)) ++result_.refused;
      return reply;
    }, result_, replies);
    if (!e.empty()) return fail("UNABLE TO READ " + e);
    return answer(mine_, id, replies);
  }

  // This drain's claim folder goes once it is empty, and the folder of
  // claims once no drain has one.
  void finish() const {
    if (!ready_) return;
    for (const std::string& path : {mine_ + kTaken, mine_ + kAnswered, mine_, claims_}) ::rmdir(path.c_str());
  }

 private:
  // Another drain ending meanwhile may remove the folder of claims between
  // its making and the making of ours in it: then it is made again.
  bool makeClaimFolder() {
    int err = 0;
    std::string path;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path = claims_;
      err = makeFolder(path);
      if (err == 0) err = makeFolder(path = mine_);
      if (err != ENOENT) break;
    }
    for (const std::string& sub : {mine_ + kTaken, mine_ + kAnswered})
      if (err == 0) err = makeFolder(path = sub);
    if (err != 0) return fail("UNABLE TO CLAIM REQUESTS: " + osError(path, err));
    ready_ = true;
    return true;
  }

  bool fail(std::string why) {
    result_.error = std::move(why);
    return false;
  }

  // The replies of a claim go on disk beside it before the claim goes, and
  // leave only once the reply folder holds them.
  bool answer(const std::string& folder, const std::string& id, const std::string& replies) {
    const std::string answered = folder + kAnswered + "/" + id;
    if (const std::string e = writeDurably(folder + kReplyTemp, answered, replies); !e.empty())
      return fail("UNABLE TO WRITE REPLY " + id + ": " + e);
    ::unlink((folder + kTaken + "/" + id).c_str());
    return deliver(answered, id, replies);
  }

  bool deliver(const std::string& answered, const std::string& id, std::string replies) {
    if (!replies.empty() && replies.back() == '\n') replies.pop_back();
    std::replace(replies.begin(), replies.end(), '\n', mv::kFieldMark);
    if (mv::Result w = out_.write(mv::Var(id), mv::Var(replies)); !w.ok())
      return fail("UNABLE TO WRITE REPLY " + id + ": " + w.text);
    ::unlink(answered.c_str());
    return true;
  }

  // A claim folder of a drain that ended: what was answered is delivered;
  // what was only claimed may have been sent, and is answered so.
  bool settle(const std::string& folder) {
    for (const std::string& id : filesOf(folder + kAnswered)) {
      std::string replies;
      if (const std::string e = readWhole(folder + kAnswered + "/" + id, replies); !e.empty())
        return fail("UNABLE TO READ " + e);
      ::unlink((folder + kTaken + "/" + id).c_str());
      if (!deliver(folder + kAnswered + "/" + id, id, replies)) return false;
    }
    for (const std::string& id : filesOf(folder + kTaken)) {
      std::string replies;
      const std::string e = answerFile(folder + kTaken + "/" + id, [&](std::string_view) {
        ++result_.unsure;
        return std::string(kOfsUnsure);
      }, result_, replies);
      if (!e.empty()) return fail("UNABLE TO READ " + e);
      if (!answer(folder, id, replies)) return false;
    }
    ::unlink((folder + kReplyTemp).c_str());
    for (const std::string& path : {folder + kTaken, folder + kAnswered, folder, claims_}) ::rmdir(path.c_str());
    return true;
  }

  const std::string& sourceId_;
  const mv::File& in_;
  const mv::File& out_;
  DrainResult& result_;
  const std::string claims_, token_, mine_;
  bool ready_ = false;
};

}  // namespace

DrainResult drainOfsSource(const std::string& sourceId, bool withBatchStage) {
  Commons& H = prologue();
  DrainResult result;
  mv::Var source;
  if (mv::Result r = readOfsSource(sourceId, source); !r) {
    result.error = r.outcome == mv::Outcome::NotFound ? "OFS.SOURCE " + sourceId + " MISSING" : r.text;
    return result;
  }
  mv::File in, out;
  if (const std::string why = openFolder(source.extract(kOfsSourceInDir), in); !why.empty()) {
    result.error = "INPUT FOLDER OF " + sourceId + " " + why;
    return result;
  }
  // A request is claimed by renaming its file: only a folder has files.
  if (in.kind() != mv::FileKind::Directory) {
    result.error = "INPUT FOLDER OF " + sourceId + " IS NO FOLDER";
    return result;
  }
  if (const std::string why = openFolder(source.extract(kOfsSourceReplyDir), out); !why.empty()) {
    result.error = "REPLY FOLDER OF " + sourceId + " " + why;
    return result;
  }
  if (withBatchStage) result.error = runBatchStage(H, source, sourceId);

  AccountSettings settings;
  const std::chrono::seconds settle(readSettings(mv::accountDir(), settings) ? settings.requestSettleSeconds
                                                                             : kDefaultRequestSettleSeconds);
  const std::string batchError = result.error;
  Drain drain(sourceId, in, out, result);
  result.error.clear();
  std::vector<std::string> ids, unsettled;
  if (drain.settleLeftovers()) {
    if (mv::Result r = in.selectIds(ids); !r.ok()) result.error = r.text;
    // Complete files first: one still in the writing holds none of them up.
    for (const std::string& id : ids) {
      const FileState state = stateOf(in.path() + "/" + id, settle);
      if (state == FileState::Unsettled) unsettled.push_back(id);
      else if (state == FileState::Ready && !drain.take(id)) break;
    }
    const auto deadline = std::chrono::steady_clock::now() + settle;
    while (!unsettled.empty() && result.error.empty()) {
      // Looked at once more after the deadline: a file unchanged since the
      // drain began has settled by then.
      const bool last = std::chrono::steady_clock::now() >= deadline;
      std::vector<std::string> still;
      for (const std::string& id : unsettled) {
        const FileState state = stateOf(in.path() + "/" + id, settle);
        if (state == FileState::Unsettled) still.push_back(id);
        else if (state == FileState::Ready && !drain.take(id)) break;
      }
      unsettled.swap(still);
      if (last) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (result.error.empty()) result.left = unsettled;
  }
  if (result.error.empty()) drain.finish();
  if (result.error.empty()) result.error = batchError;
  return result;
}

// OFS.FOLDER.LISTENER: the listener as a background process (see host/ofs.h).
namespace {

constexpr char kPhantomFile[] = "F.EB.PHANTOM";

struct FolderListener {
  mv::File phantoms;
  mv::Var id;
  std::string sourceId;
  mv::Var sleepSeconds;

  // Changes the record under its lock, so a stop request input meanwhile
  // is neither lost nor overwritten. False when the record has gone.
  // The lock goes on every way out, a failed write and an unwind included.
  bool update(const std::function<void(mv::Var&)>& change) {
    mv::Var rec;
    mv::RecordLock lock = mv::readLocked(phantoms, id, rec);
    if (!lock.result().ok()) return false;
    change(rec);
    return lock.write(rec).ok();
  }

  void close(const std::string& text) {
    (void)update([&](mv::Var& rec) {
      rec.replace(kPhantomStatus, mv::Var(kPhantomClosed));
      rec.replace(kPhantomStatusText, mv::Var(text));
    });
  }

  // Marks the record started; false (the record closed with the reason)
  // when there is nothing to listen to.
  bool START() {
    Commons& H = prologue();
    id = H.ID_NEW;
    if (!openHostFile(kPhantomFile, phantoms)) fatalError("OFS.FOLDER.LISTENER", "UNABLE TO OPEN F.EB.PHANTOM");
    mv::Var rec;
    if (!phantoms.read(id, rec).ok()) fatalError("OFS.FOLDER.LISTENER", "EB.PHANTOM " + id.str() + " MISSING");
    sourceId = rec.extract(kPhantomOfsSource).str();
    sleepSeconds = rec.extract(kPhantomSleepSeconds);
    if (sourceId.empty()) {
      close("SHUTDOWN ERROR - OFS.SOURCE MISSING");
      return false;
    }
    return update([](mv::Var& r) {
      r.replace(kPhantomStatus, mv::Var(kPhantomActive));
      r.replace(kPhantomStatusText, mv::cat(mv::Var("Started at "), mv::TIMEDATE()));
    });
  }

  // A stop request, or the record gone, ends the run.
  bool CHECK_SHUTDOWN() {
    mv::Var rec;
    if (!phantoms.read(id, rec).ok()) return true;
    sleepSeconds = rec.extract(kPhantomSleepSeconds);
    if (rec.extract(kPhantomStopRequest).str().rfind('S', 0) != 0) return false;
    close("MANUAL SHUTDOWN");
    return true;
  }

  // One pass over the folder; an error ends the run with its reason on
  // the record (a request whose reply could not be written stays).
  bool DRAIN(bool first) {
    const DrainResult r = drainOfsSource(sourceId, first);
    if (r.error.empty()) return true;
    close("SHUTDOWN ERROR - " + r.error);
    return false;
  }

  // An empty, unreadable or non-positive pause is a second: the loop never spins.
  void SLEEP_BETWEEN_PASSES() {
    const bool usable = !sleepSeconds.empty() && sleepSeconds.isNumeric() && sleepSeconds.toInt() > 0;
    mv::SLEEP(usable ? sleepSeconds : mv::Var(1));
  }

  void run() {
    if (!START()) return;
    for (bool first = true; !CHECK_SHUTDOWN(); first = false) {
      if (!DRAIN(first)) return;
      SLEEP_BETWEEN_PASSES();
    }
  }
};

}  // namespace
}  // namespace host

MV_ROUTINE("OFS.FOLDER.LISTENER", VRK_OFS_2EFOLDER_2ELISTENER, 0) { host::FolderListener().run(); }
