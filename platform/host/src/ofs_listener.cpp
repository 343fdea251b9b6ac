// The folder listener of an OFS source: requests left as records of the
// source's input folder are sent, and their replies left in its reply folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/account.h"
#include "host/commons.h"
#include "host/control_fields.h"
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

// The definitions the running batch stage left unsent (see
// refuseBatchStageDefinition).
long& batchStageRefusals() {
  static long n = 0;
  return n;
}

// Runs the batch stage; "" or the text it ended with. `refused` counts the
// definitions it did not send for who approved them.
std::string runBatchStage(Commons& H, const mv::Var& source, const std::string& sourceId, long& refused) {
  refused = 0;
  if (source.extract(kSourceLocalRef).empty() || !mv::routineExists(kBatchManager)) return "";
  H.OFS_SOURCE_REC = source;
  H.OFS_SOURCE_ID = mv::Var(sourceId);
  batchStageRefusals() = 0;
  std::string ended;
  try {
    mv::call(kBatchManager, {});
  } catch (const mv::Unwind& u) {
    ended = u.text().empty() ? "FATAL ERROR IN " + u.routine() : u.text();
  }
  refused = batchStageRefusals();
  batchStageRefusals() = 0;
  return ended;
}

// Where the drains of an input folder keep what they took (see host/ofs.h).
// A sub-folder is no request file, so no drain takes it for one.
constexpr char kClaimFolder[] = ".claimed";
constexpr char kTaken[] = "/taken";
constexpr char kAnswered[] = "/answered";
// The replies of the lines a drain sent before a read of the file failed:
// the lines after them were never sent, so the next pass sends those.
constexpr char kPartial[] = "/partial";
constexpr char kReplyTemp[] = "/.reply";
constexpr char kNoRequest[] = "NO REQUEST IN THE FILE";
constexpr char kHoldsMark[] = "REQUEST HOLDS A MARK";
constexpr char kNotARequest[] = "NOT A REQUEST FILE";
// A directory file's WRITE fills a record under a name beginning so and
// renames it into place (mv/files.h): such a file is a record in the
// writing, never a request file.
constexpr std::string_view kWriteTemp = ".~nuvtmp.";

// The status is the third "/"-part of a reply (see host/ofs.h).
bool refusal(const std::string& reply) {
  if (reply.rfind(kSecurityViolation, 0) == 0) return true;
  const std::size_t first = reply.find('/');
  const std::size_t second = first == std::string::npos ? first : reply.find('/', first + 1);
  return second != std::string::npos && reply.compare(second + 1, 2, "-1") == 0;
}

std::string osError(const std::string& path, int err) { return path + ": " + std::strerror(err); }

// A folder of the claims, made when missing; 0 or the errno. Whatever else
// holds the name (a link among them) is no folder of the drain's.
int makeFolder(const std::string& path) {
  if (mv::io::calls().mkdir(path.c_str(), 0777) == 0) return 0;
  const int err = errno;
  struct stat st {};
  return err == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : err;
}

// An empty folder of the claims goes; one that still holds anything stays.
void removeFolder(const std::string& path) { (void)mv::io::calls().unlink(AT_FDCWD, path.c_str(), AT_REMOVEDIR); }

// A name given or taken in the folder outlives a crash of the machine.
std::string syncFolder(const std::string& path) {
  const mv::Result r = mv::io::syncFolder(path);
  return r ? "" : r.text;
}

// Whole and on disk under `path`, or not there at all.
std::string writeDurably(const std::string& temp, const std::string& path, std::string_view bytes) {
  const mv::Result r = mv::io::writeFileDurably(path, bytes, 0666, temp);
  return r ? "" : r.text;
}

// An entry of a folder and its type, links not followed.
struct Entry {
  std::string name;
  mode_t mode;
};

// The entries of folder `path` in byte order (none when it is missing); 0 or
// the errno. `follow` false: a link in the folder's place is refused.
int entriesOf(const std::string& path, bool follow, std::vector<Entry>& out) {
  out.clear();
  const mv::io::Fd dir = mv::io::Fd::open(path, O_RDONLY | O_DIRECTORY | (follow ? 0 : O_NOFOLLOW));
  if (!dir) return errno == ENOENT ? 0 : errno;
  std::vector<mv::io::FolderEntry> listed;
  if (mv::io::calls().listFolder(dir.get(), listed) != 0) return errno;
  for (const mv::io::FolderEntry& e : listed) {
    struct stat st {};
    if (::fstatat(dir.get(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) out.push_back({e.name, st.st_mode});
  }
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return 0;
}

// What a drain claims from its input folder: files and links (a link is
// claimed like a file and answered as no request file). Folders (the
// claims' own among them), FIFOs and devices are left where they are.
int requestNamesOf(const std::string& path, std::vector<std::string>& names) {
  std::vector<Entry> entries;
  names.clear();
  if (const int err = entriesOf(path, true, entries); err != 0) return err;
  for (const Entry& e : entries)
    if ((S_ISREG(e.mode) || S_ISLNK(e.mode)) && e.name.compare(0, kWriteTemp.size(), kWriteTemp) != 0)
      names.push_back(e.name);
  return 0;
}

std::string refusal(const char* why) { return ofsRejection("", "", {RequestError{"", 1, 1, why}}); }

// A claimed entry opened for reading: only a regular file is a request
// file. The open neither follows a link nor waits on a FIFO or device, and
// such an entry is never read.
enum class Claimed { File, NotAFile, Failed };

Claimed openClaimed(const std::string& path, mv::io::Fd& fd, int& err) {
  fd = mv::io::Fd::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  if (fd) {
    if (::fstat(fd.get(), &st) == 0) return S_ISREG(st.st_mode) ? Claimed::File : Claimed::NotAFile;
    err = errno;
    return Claimed::Failed;
  }
  err = errno;
  if (err == ELOOP) return Claimed::NotAFile;
  // An entry that would not open (a device without a driver, say) is judged
  // by its type: only a file's failed open is a failed read.
  return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) ? Claimed::NotAFile : Claimed::Failed;
}

// The bytes of a regular file the drain wrote beside a claim, or the error;
// any other entry there is reported as no file of the drain's.
std::string readOwnFile(const std::string& path, std::string& out, bool& isFile) {
  out.clear();
  mv::io::Fd fd;
  int err = 0;
  isFile = true;
  switch (openClaimed(path, fd, err)) {
    case Claimed::NotAFile:
      isFile = false;
      return "";
    case Claimed::Failed:
      return osError(path, err);
    case Claimed::File:
      break;
  }
  const mv::Result r = mv::io::readAll(fd.get(), path, [&](std::string_view piece) { out.append(piece); });
  return r ? "" : r.text;
}

// The replies to the request file open as `fd`, a line each, read a line
// at a time so that no file makes the drain hold more than one long line.
// Its requests are its non-empty lines, a CR before a line end being part
// of the line end. `send` answers a request that may go out; the others are
// refused here, never sent, and counted in `counts`. The first `answered`
// requests were answered by an earlier pass: they are passed over. On a
// failed read, `replies` holds those of the lines read whole before it.
// "" or the read error.
std::string answerFile(int fd, const std::string& path, long answered,
                       const std::function<std::string(std::string_view)>& send, DrainResult& counts,
                       std::string& replies) {
  replies.clear();
  mv::io::LineReader lines(fd, kMaxRequestBytes);
  bool any = answered > 0;
  for (std::string line;;) {
    const mv::io::LineReader::Got got = lines.next(line);
    if (got == mv::io::LineReader::Got::End) break;
    if (got == mv::io::LineReader::Got::Line) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
    }
    any = true;
    if (answered > 0) {
      --answered;
      continue;
    }
    if (got == mv::io::LineReader::Got::TooLong) {
      ++counts.tooLong;
      replies += ofsRequestTooLong() + "\n";
    } else if (ofsRequestHoldsMark(line)) {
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
// settle time, is taken as it stands. Any other entry (a link, or a file
// replaced by a FIFO or folder meanwhile) is taken at once, and its claim
// answers it: nothing here follows a link or waits on an entry.
enum class FileState { Ready, Unsettled, Gone };

FileState stateOf(const std::string& path, std::chrono::nanoseconds settle) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? FileState::Gone : FileState::Ready;
  if (!S_ISREG(st.st_mode)) return FileState::Ready;
  const mv::io::Fd fd = mv::io::Fd::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!fd) return errno == ENOENT ? FileState::Gone : FileState::Ready;  // the claim reports the rest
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
    std::vector<Entry> entries;
    if (const int err = entriesOf(claims_, false, entries); err != 0)
      return fail("UNABLE TO SETTLE CLAIMS: " + osError(claims_, err));
    for (const Entry& e : entries) {
      if (!S_ISDIR(e.mode)) continue;
      const std::string owner = e.name.substr(0, e.name.find('.'));
      if (owner != token_ && mv::processTokenAlive(owner)) continue;  // still at work
      // Renamed to ours first, so that only one drain settles it, and one
      // that dies while settling leaves it to the next.
      static unsigned long settled = 0;
      const std::string folder = claims_ + "/" + token_ + "." + std::to_string(++settled);
      if (mv::io::calls().rename((claims_ + "/" + e.name).c_str(), folder.c_str(), 0) != 0) {
        if (errno == ENOENT) continue;  // another drain took it
        return fail("UNABLE TO SETTLE CLAIM " + osError(claims_ + "/" + e.name, errno));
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
    return sendClaimed(mine_, id, "");
  }

  // This drain's claim folder goes once it is empty, and the folder of
  // claims once no drain has one (also when an earlier pass could not
  // remove it).
  void finish() const {
    if (ready_)
      for (const std::string& path : {mine_ + kTaken, mine_ + kAnswered, mine_ + kPartial, mine_}) removeFolder(path);
    removeFolder(claims_);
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

  // Sends the requests of the claimed entry `id` of claim folder `folder`
  // that no earlier pass answered (`earlier`: their replies) and answers it.
  // A failed read keeps what was sent answered beside the claim, and the
  // claim, for the next pass.
  bool sendClaimed(const std::string& folder, const std::string& id, const std::string& earlier) {
    const std::string taken = folder + kTaken + "/" + id;
    mv::io::Fd fd;
    int err = 0;
    const Claimed claimed = openClaimed(taken, fd, err);
    if (claimed == Claimed::NotAFile) return notARequest(folder, id);
    std::string replies;
    std::string e = claimed == Claimed::Failed ? osError(taken, err) : "";
    if (e.empty()) {
      const long answered = static_cast<long>(std::count(earlier.begin(), earlier.end(), '\n'));
      e = answerFile(fd.get(), taken, answered, [&](std::string_view line) {
        ++result_.sent;
        std::string reply = processOfsRequest(sourceId_, std::string(line), OfsOrigin::Folder);
        if (refusal(reply)) ++result_.refused;
        return reply;
      }, result_, replies);
    }
    if (e.empty()) return answer(folder, id, earlier + replies);
    // Kept before the pass ends: whatever is not in it was never sent.
    if (makeFolder(folder + kPartial) == 0)
      (void)writeDurably(folder + kReplyTemp, folder + kPartial + "/" + id, earlier + replies);
    return fail("UNABLE TO READ " + e);
  }

  // An entry that is no request file is never read: it is answered so, and
  // goes from the claim without touching what a link leads to.
  bool notARequest(const std::string& folder, const std::string& id) {
    ++result_.notRequest;
    return answer(folder, id, refusal(kNotARequest) + "\n");
  }

  // The claimed entry goes: anything but a folder is unlinked (a link, never
  // what it leads to); a folder is not the drain's to remove, and goes back
  // into the input folder under its name. "" or the error.
  std::string giveBack(const std::string& path, const std::string& id) {
    if (mv::io::calls().unlink(AT_FDCWD, path.c_str(), 0) == 0 || errno == ENOENT) return "";
    if (errno != EISDIR) return osError(path, errno);
    const std::string back = in_.path() + "/" + id;
    if (mv::io::calls().rename(path.c_str(), back.c_str(), RENAME_NOREPLACE) != 0) return osError(back, errno);
    return "";
  }

  // The replies of a claim go on disk beside it before the claim goes, and
  // leave only once the reply folder holds them.
  bool answer(const std::string& folder, const std::string& id, const std::string& replies) {
    const std::string answered = folder + kAnswered + "/" + id;
    if (const std::string e = writeDurably(folder + kReplyTemp, answered, replies); !e.empty())
      return fail("UNABLE TO WRITE REPLY " + id + ": " + e);
    if (const std::string e = giveBack(folder + kTaken + "/" + id, id); !e.empty())
      return fail("UNABLE TO SETTLE CLAIM " + e);
    if (const std::string e = giveBack(folder + kPartial + "/" + id, id); !e.empty())
      return fail("UNABLE TO SETTLE CLAIM " + e);
    return deliver(answered, id, replies);
  }

  bool deliver(const std::string& answered, const std::string& id, std::string replies) {
    if (!replies.empty() && replies.back() == '\n') replies.pop_back();
    std::replace(replies.begin(), replies.end(), '\n', mv::kFieldMark);
    if (mv::Result w = out_.write(mv::Var(id), mv::Var(replies)); !w.ok())
      return fail("UNABLE TO WRITE REPLY " + id + ": " + w.text);
    if (mv::io::calls().unlink(AT_FDCWD, answered.c_str(), 0) != 0 && errno != ENOENT)
      return fail("UNABLE TO SETTLE CLAIM " + osError(answered, errno));
    return true;
  }

  // The names of the entries of a claim's sub-folder; false on an error.
  bool namesIn(const std::string& folder, std::vector<std::string>& names) {
    std::vector<Entry> entries;
    names.clear();
    if (const int err = entriesOf(folder, false, entries); err != 0)
      return fail("UNABLE TO SETTLE CLAIM " + osError(folder, err));
    for (const Entry& e : entries) names.push_back(e.name);
    return true;
  }

  // A claim folder of a drain that ended (or of an earlier pass of this
  // one): what was answered is delivered; what a failed read cut short is
  // sent on from the first line it did not answer; what was only claimed
  // may have been sent, and is answered so. No entry is read through a
  // link or waited on.
  bool settle(const std::string& folder) {
    std::vector<std::string> names;
    if (!namesIn(folder + kAnswered, names)) return false;
    for (const std::string& id : names) {
      std::string replies;
      bool isFile = true;
      const std::string path = folder + kAnswered + "/" + id;
      if (const std::string e = readOwnFile(path, replies, isFile); !e.empty()) return fail("UNABLE TO READ " + e);
      if (!isFile) {  // none of the drain's: what was claimed is answered below
        if (const std::string e = giveBack(path, id); !e.empty()) return fail("UNABLE TO SETTLE CLAIM " + e);
        continue;
      }
      for (const char* sub : {kTaken, kPartial})
        if (const std::string e = giveBack(folder + sub + "/" + id, id); !e.empty())
          return fail("UNABLE TO SETTLE CLAIM " + e);
      if (!deliver(path, id, replies)) return false;
    }
    if (!namesIn(folder + kTaken, names)) return false;
    for (const std::string& id : names) {
      const std::string partial = folder + kPartial + "/" + id;
      struct stat st {};
      if (::lstat(partial.c_str(), &st) == 0) {
        std::string earlier;
        bool isFile = true;
        if (const std::string e = readOwnFile(partial, earlier, isFile); !e.empty()) return fail("UNABLE TO READ " + e);
        if (isFile) {
          if (!sendClaimed(folder, id, earlier)) return false;
          continue;
        }
        if (const std::string e = giveBack(partial, id); !e.empty()) return fail("UNABLE TO SETTLE CLAIM " + e);
      }
      mv::io::Fd fd;
      int err = 0;
      const std::string taken = folder + kTaken + "/" + id;
      const Claimed claimed = openClaimed(taken, fd, err);
      if (claimed == Claimed::NotAFile) {
        if (!notARequest(folder, id)) return false;
        continue;
      }
      if (claimed == Claimed::Failed) return fail("UNABLE TO READ " + osError(taken, err));
      std::string replies;
      const std::string e = answerFile(fd.get(), taken, 0, [&](std::string_view) {
        ++result_.unsure;
        return std::string(kOfsUnsure);
      }, result_, replies);
      if (!e.empty()) return fail("UNABLE TO READ " + e);
      if (!answer(folder, id, replies)) return false;
    }
    (void)mv::io::calls().unlink(AT_FDCWD, (folder + kReplyTemp).c_str(), 0);
    for (const std::string& path : {folder + kTaken, folder + kAnswered, folder + kPartial, folder, claims_})
      removeFolder(path);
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
  long batchRefused = 0;
  if (withBatchStage) result.error = runBatchStage(H, source, sourceId, batchRefused);

  AccountSettings settings;
  const std::chrono::seconds settle(readSettings(mv::accountDir(), settings) ? settings.requestSettleSeconds
                                                                             : kDefaultRequestSettleSeconds);
  const std::string batchError = result.error;
  Drain drain(sourceId, in, out, result);
  result.error.clear();
  std::vector<std::string> ids, unsettled;
  if (drain.settleLeftovers()) {
    if (const int err = requestNamesOf(in.path(), ids); err != 0) result.error = osError(in.path(), err);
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
  result.refused += batchRefused;
  return result;
}

void refuseBatchStageDefinition(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  ++batchStageRefusals();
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
    // The source drained and its batch stage come from the record read
    // here: judged here, as the runner judged the record it started.
    if (const RunApproval a = approvedToRunAs("EB.PHANTOM", id, rec, H.OPERATOR); !a.approved) {
      close("SHUTDOWN ERROR - " + a.text);
      return false;
    }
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
