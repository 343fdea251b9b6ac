// COPY in its three forms:
//   COPY FROM src TO tgt ALL [OVERWRITING]
//   COPY FROM src TO tgt id... [OVERWRITING]
//   COPY src id... [(options]   then "(" target read at the "TO:" prompt
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "exec_internal.h"
#include "file_impl.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/io.h"
#include "mv/terminal.h"

namespace mv::detail {
namespace {

struct CopyRequest {
  std::string from, to;
  bool all = false;
  bool overwrite = false;
  std::vector<std::string> ids;
};

bool isWord(const Argument& a, std::string_view word) { return !a.quoted && a.text == word; }

// FROM src TO tgt (ALL | id...) [OVERWRITING]
bool parseFromTo(const std::vector<Argument>& items, CopyRequest& req, std::string& error) {
  if (items.size() < 4 || !isWord(items[2], "TO")) {
    error = "usage: COPY FROM source TO target ALL|id... [OVERWRITING]";
    return false;
  }
  req.from = items[1].text;
  req.to = items[3].text;
  for (std::size_t i = 4; i < items.size(); ++i) {
    if (isWord(items[i], "ALL"))
      req.all = true;
    else if (isWord(items[i], "OVERWRITING"))
      req.overwrite = true;
    else
      req.ids.push_back(items[i].text);
  }
  if (req.all && !req.ids.empty()) error = "ALL and item ids together";
  else if (!req.all && req.ids.empty()) error = "no items named (ALL or item ids)";
  return error.empty();
}

// src id... [(options]: the target comes from the answer to "TO:".
bool parseOldForm(const std::vector<Argument>& items, CopyRequest& req, std::string& error) {
  req.from = items[0].text;
  for (std::size_t i = 1; i < items.size(); ++i) {
    const Argument& a = items[i];
    if (a.quoted || a.text.empty() || a.text.front() != '(') {
      req.ids.push_back(a.text);
      continue;
    }
    if (i + 1 != items.size()) {
      error = "options come last";
      return false;
    }
    std::string options = a.text.substr(1);
    if (!options.empty() && options.back() == ')') options.pop_back();
    for (char o : options) {
      if (o == 'O') req.overwrite = true;
      else if (o != 'B') {
        error = "unknown option " + std::string(1, o);
        return false;
      }
    }
  }
  if (req.ids.empty()) {
    error = "usage: COPY file id... (B|(BO";
    return false;
  }
  return true;
}

// Reads "(" target at the prompt, as the old form always has.
bool askTarget(CopyRequest& req, std::string& error) {
  crtNoNewline(Var("TO: "));
  Var answer;
  input(answer);
  std::string_view text = answer.str();
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty() || text.front() != '(') {
    error = text.empty() ? "no target given; nothing copied"
                         : "answer \"(\" and the target file; nothing copied";
    return false;
  }
  ParsedArguments target = parseArguments(text.substr(1));
  if (!target.ok) {
    error = target.error;
    return false;
  }
  if (target.items.size() != 1) {
    error = "answer names one target file; nothing copied";
    return false;
  }
  req.to = target.items[0].text;
  if (!target.items[0].quoted && !req.to.empty() && req.to.back() == ')') req.to.pop_back();
  return true;
}

enum class ItemResult { Copied, Kept, Missing, Failed };
struct ItemOutcome {
  ItemResult result;
  std::string why;
};

ItemOutcome osFailure(const std::string& what, int err) {
  return {ItemResult::Failed, osErrorText(what, err)};
}

// Between two directory files the item is copied as bytes, so an object
// item holding byte 254 or lacking a final line end arrives unchanged
// (a READ and WRITE would turn 254 into a line end). Like WRITE, it goes
// through a temporary file: readers see the old item or the new one.
// An item written to its temporary file whose sync and name wait for the
// rest of the command (see runCopy).
// An item written under its own name in a new folder has no temporary file
// (temp ""): only its bytes wait for the flush.
struct Deferred {
  std::string id, temp, target;
  bool overwrite = false;
};

// The items of the open CopyBatch of this thread, if any.
struct BatchItems {
  std::vector<Deferred> items;
  std::set<std::string> targets;  // named once the batch finishes
  bool failed = false;            // an item could not be written
  // The folders declared new (device, inode): no reader until the batch's
  // owner puts them in place, so their items need no temporary file.
  std::set<std::pair<dev_t, ino_t>> newFolders;
  CopyBatch::NewItemWatcher watcher;  // shown the items written there
};
thread_local BatchItems* t_batch = nullptr;
thread_local CopyItemOutcomes* t_outcomes = nullptr;

bool waitsInBatch(const std::string& target) { return t_batch && t_batch->targets.count(target) != 0; }

// Gives the temporary file its name: over an existing item when
// overwriting, else never (EEXIST). 0 or the errno; the temporary name is
// gone on success.
int nameItem(const std::string& temp, const std::string& target, bool overwrite) {
  if (overwrite) return io::calls().rename(temp.c_str(), target.c_str(), 0) == 0 ? 0 : errno;
  if (io::calls().rename(temp.c_str(), target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a link refuses an
  // existing name just as well.
  if (::link(temp.c_str(), target.c_str()) != 0) return errno;
  (void)io::calls().unlink(AT_FDCWD, temp.c_str(), 0);
  return 0;
}

// The mode a copy is made with: the source's, given at creation where the
// process's file-mode mask takes nothing from it, so that no change of mode
// follows. 0 when the mode must be set after the creation.
mode_t creationMode(const struct stat& source, mode_t umask) {
  const mode_t mode = source.st_mode & 07777;
  return (mode & ~0777) == 0 && (mode & umask) == 0 ? mode : 0;
}

// `inPlace`: the target folder is new to the open batch, and the item is
// written under its name at once (see CopyBatch::intoNewFolder).
ItemOutcome copyItemBytes(const std::string& fromDir, const std::string& toDir,
                          const std::string& id, bool overwrite, mode_t umask,
                          std::vector<Deferred>* deferred = nullptr, bool inPlace = false) {
  if (!isSafeItemName(id)) return {ItemResult::Missing, "INVALID RECORD ID"};
  const std::string source = fromDir + "/" + id;
  const std::string target = toDir + "/" + id;
  // Both ends are looked at before the source is opened: a descriptor of
  // ours on a live hashed file, once closed, would drop the database's locks.
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return {ItemResult::Missing, "RECORD NOT FOUND"};
    return osFailure(source, err);
  }
  if (!S_ISREG(st.st_mode)) return {ItemResult::Missing, "RECORD NOT FOUND"};
  if (Result refused = liveHashedRefusal(fromDir, id, &st); !refused) return {ItemResult::Failed, refused.text};
  if (Result refused = liveHashedRefusal(toDir, id, nullptr); !refused) return {ItemResult::Failed, refused.text};
  io::Fd in = io::Fd::open(source, O_RDONLY);
  if (!in) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return {ItemResult::Missing, "RECORD NOT FOUND"};
    return osFailure(source, err);
  }
  struct stat existing {};
  if (!inPlace && !overwrite && (::lstat(target.c_str(), &existing) == 0 || waitsInBatch(target)))
    return {ItemResult::Kept, ""};
  // In a new folder an item exists only when this batch copied it there.
  const std::string temp = inPlace ? target : tempItemPath(toDir, "copy");
  const mode_t mode = creationMode(st, umask);
  io::Fd out = io::Fd::open(temp, O_WRONLY | O_CREAT | (inPlace && overwrite ? O_TRUNC : O_EXCL), mode ? mode : 0666);
  if (!out) {
    const int err = errno;
    if (inPlace && !overwrite && err == EEXIST) return {ItemResult::Kept, ""};
    return osFailure(toDir, err);
  }
  ItemOutcome outcome{ItemResult::Copied, ""};
  // The bytes kept for a watcher of the new folder's items.
  const bool watched = inPlace && t_batch->watcher;
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = io::calls().read(in.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      outcome = osFailure(source, errno);
      break;
    }
    if (n == 0) break;
    if (Result w = io::writeAll(out.get(), std::string_view(buf, static_cast<std::size_t>(n)), temp); !w) {
      outcome = {ItemResult::Failed, w.text};
      break;
    }
    if (watched) bytes.append(buf, static_cast<std::size_t>(n));
  }
  // Every call of the seam that fails fails the item, the source's close too.
  if (Result closed = in.close(source); !closed && outcome.result == ItemResult::Copied)
    outcome = {ItemResult::Failed, closed.text};
  // A script stays executable; a truncated item keeps its own mode otherwise.
  if (!mode || (inPlace && overwrite)) ::fchmod(out.get(), st.st_mode & 07777);
  if (inPlace) {
    struct stat written {};
    const bool seen = watched && ::fstat(out.get(), &written) == 0;
    Result closed = out.close(temp);
    if (outcome.result == ItemResult::Copied && !closed) outcome = {ItemResult::Failed, closed.text};
    // No part of an item stays under its name.
    if (outcome.result != ItemResult::Copied) {
      (void)io::calls().unlink(AT_FDCWD, target.c_str(), 0);
      return outcome;
    }
    t_batch->items.push_back({id, "", target, overwrite});
    if (seen) t_batch->watcher(target, bytes, written);
    return outcome;
  }
  if (deferred && outcome.result == ItemResult::Copied) {
    if (Result closed = out.close(temp); !closed) {
      (void)io::calls().unlink(AT_FDCWD, temp.c_str(), 0);
      return {ItemResult::Failed, closed.text};
    }
    deferred->push_back({id, temp, target, overwrite});
    if (t_batch) t_batch->targets.insert(target);
    return outcome;
  }
  // A copied record is durable as a written one is: bytes before the name.
  if (outcome.result == ItemResult::Copied)
    if (Result synced = syncFile(out.get(), temp); !synced) outcome = osFailure(temp, synced.sysErrno);
  if (Result closed = out.close(temp); !closed && outcome.result == ItemResult::Copied)
    outcome = {ItemResult::Failed, closed.text};
  if (outcome.result == ItemResult::Copied) {
    // Without OVERWRITING, an item that appeared since the check above is
    // kept.
    if (const int err = nameItem(temp, target, overwrite); err != 0)
      outcome = (!overwrite && err == EEXIST) ? ItemOutcome{ItemResult::Kept, ""} : osFailure(target, err);
  }
  if (outcome.result != ItemResult::Copied) (void)io::calls().unlink(AT_FDCWD, temp.c_str(), 0);
  if (outcome.result == ItemResult::Copied)
    if (Result synced = syncDirectory(toDir); !synced) outcome = osFailure(toDir, synced.sysErrno);
  return outcome;
}

// The second half of a command's deferred items: one flush of the target's
// file system puts every item's bytes on disk, then each gets its name and
// the directory is synced once. The items stay as durable as one-by-one
// copies (bytes before names) at two syncs for the whole command instead
// of two per item.
std::vector<std::pair<std::string, ItemOutcome>> nameDeferred(const std::string& toDir,
                                                              const std::vector<Deferred>& items) {
  std::vector<std::pair<std::string, ItemOutcome>> failed;
  if (items.empty()) return failed;
  const bool flushed = flushFileSystemOf(toDir);
  for (const Deferred& d : items) {
    ItemOutcome outcome{ItemResult::Copied, ""};
    const std::string& written = d.temp.empty() ? d.target : d.temp;
    if (!flushed) {
      // No file-system flush: each item's bytes are synced on their own.
      io::Fd fd = io::Fd::open(written, O_RDONLY);
      if (!fd) {
        outcome = osFailure(written, errno);
      } else if (Result synced = syncFile(fd.get(), written); !synced) {
        outcome = osFailure(written, synced.sysErrno);
      }
    }
    if (outcome.result == ItemResult::Copied && !d.temp.empty()) {
      if (const int err = nameItem(d.temp, d.target, d.overwrite); err != 0)
        outcome = (!d.overwrite && err == EEXIST) ? ItemOutcome{ItemResult::Kept, ""} : osFailure(d.target, err);
    }
    if (outcome.result != ItemResult::Copied) (void)io::calls().unlink(AT_FDCWD, written.c_str(), 0);
    if (outcome.result != ItemResult::Copied) failed.emplace_back(d.id, outcome);
  }
  if (Result synced = syncDirectory(toDir); !synced) failed.emplace_back("", osFailure(toDir, synced.sysErrno));
  return failed;
}

ItemOutcome copyRecord(const File& from, const File& to, const std::string& id, bool overwrite) {
  Var rec;
  Result r = from.read(Var(id), rec);
  if (r.outcome == Outcome::NotFound) return {ItemResult::Missing, r.text};
  if (!r.ok()) return {ItemResult::Failed, r.text};
  if (!overwrite) {
    Var existing;
    Result e = to.read(Var(id), existing);
    if (e.ok()) return {ItemResult::Kept, ""};
    if (e.outcome == Outcome::Error) return {ItemResult::Failed, e.text};
  }
  Result w = to.write(Var(id), rec);
  if (!w.ok()) return {ItemResult::Failed, w.text};
  return {ItemResult::Copied, ""};
}

int runCopy(const Command& c, const CopyRequest& req) {
  File from, to;
  if (Result r = openFile(req.from, from); !r.ok()) return verbFailure(c, r.text);
  if (Result r = openFile(req.to, to); !r.ok()) return verbFailure(c, r.text);

  std::vector<std::string> ids = req.ids;
  if (req.all) {
    if (Result r = from.selectIds(ids); !r.ok()) return verbFailure(c, r.text);
  }
  const bool asBytes = from.kind() == FileKind::Directory && to.kind() == FileKind::Directory;
  int rc = kCommandOk;
  std::size_t copied = 0;
  std::vector<Deferred> deferred;
  std::vector<Deferred>* defer = asBytes && ids.size() > 1 ? &deferred : nullptr;
  if (asBytes && t_batch) defer = &t_batch->items;
  bool inPlace = false;
  mode_t umask = 0;
  if (asBytes) {
    struct stat folder {};
    inPlace = t_batch && !t_batch->newFolders.empty() && ::stat(to.path().c_str(), &folder) == 0 &&
              t_batch->newFolders.count({folder.st_dev, folder.st_ino}) != 0;
    umask = ::umask(0);
    ::umask(umask);
  }
  // What each item alone would have printed, for a listener of this thread.
  std::vector<std::pair<std::string, std::string>> outcomes;
  const bool listened = t_outcomes != nullptr;
  const auto report = [&](const std::string& id, const ItemOutcome& o) {
    std::string complaint;
    switch (o.result) {
      case ItemResult::Copied:
        ++copied;
        break;
      case ItemResult::Kept:
        complaint = "\"" + id + "\" exists in " + req.to + "; kept";
        break;
      case ItemResult::Missing:
        complaint = "\"" + id + "\" not found in " + req.from +
                    (o.why == "RECORD NOT FOUND" ? std::string() : " (" + o.why + ")");
        rc = kCommandFailed;
        break;
      case ItemResult::Failed:
        complaint = "\"" + id + "\" not copied: " + o.why;
        rc = kCommandFailed;
        if (t_batch) t_batch->failed = true;
        break;
    }
    if (!complaint.empty()) crt(Var(complaint));
    if (listened) outcomes.emplace_back(id, std::move(complaint));
  };
  for (const std::string& id : ids) {
    const ItemOutcome o = asBytes ? copyItemBytes(from.path(), to.path(), id, req.overwrite, umask, defer, inPlace)
                                  : copyRecord(from, to, id, req.overwrite);
    report(id, o);
  }
  const std::size_t reached = outcomes.size();
  for (const auto& [id, o] : nameDeferred(to.path(), deferred)) {
    if (o.result == ItemResult::Copied || id.empty()) {
      crt(Var("not durable: " + o.why));
      rc = kCommandFailed;
      continue;
    }
    --copied;  // counted when its bytes were written
    report(id, o);
    // Its later outcome replaces the copy first noted for it.
    if (listened) {
      for (std::size_t i = reached; i-- > 0;)
        if (outcomes[i].first == id && outcomes[i].second.empty()) {
          outcomes[i].second = std::move(outcomes.back().second);
          break;
        }
      outcomes.pop_back();
    }
  }
  if (listened) noteCopyOutcomes(std::move(outcomes));
  crt(Var(std::to_string(copied) + " records copied"));
  return rc;
}

}  // namespace

int verbCopy(const Command& c) {
  const ParsedArguments args = parseArguments(c.arguments);
  if (!args.ok) return verbFailure(c, args.error);
  if (args.items.empty()) return verbFailure(c, "usage: COPY FROM source TO target ALL|id...");
  CopyRequest req;
  std::string error;
  const bool fromTo = isWord(args.items[0], "FROM");
  if (!(fromTo ? parseFromTo(args.items, req, error) : parseOldForm(args.items, req, error)))
    return verbFailure(c, error);
  if (!fromTo && !askTarget(req, error)) return verbFailure(c, error);
  return runCopy(c, req);
}

}  // namespace mv::detail

namespace mv {

CopyBatch::CopyBatch() {
  if (!detail::t_batch) detail::t_batch = new detail::BatchItems;
  else open_ = false;  // an inner batch: the outer one names its items too
}

CopyBatch::~CopyBatch() { (void)finish(); }

void CopyBatch::intoNewFolder(const std::string& folder) {
  struct stat st {};
  if (open_ && detail::t_batch && ::stat(accountPath(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    detail::t_batch->newFolders.insert({st.st_dev, st.st_ino});
}

void CopyBatch::watchNewItems(NewItemWatcher watcher) {
  if (open_ && detail::t_batch) detail::t_batch->watcher = std::move(watcher);
}

std::vector<std::string> CopyBatch::finish() {
  std::vector<std::string> lines;
  if (!open_ || !detail::t_batch) return lines;
  open_ = false;
  std::unique_ptr<detail::BatchItems> batch(detail::t_batch);
  detail::t_batch = nullptr;
  // One flush and one folder sync per target folder, items in their order.
  std::map<std::string, std::vector<detail::Deferred>> byFolder;
  for (detail::Deferred& d : batch->items) {
    const std::string folder = d.target.substr(0, d.target.rfind('/'));
    byFolder[folder].push_back(std::move(d));
  }
  failed_ = batch->failed;
  for (const auto& [folder, items] : byFolder) {
    for (const auto& [id, o] : detail::nameDeferred(folder, items)) {
      if (o.result != detail::ItemResult::Kept) failed_ = true;
      if (id.empty()) lines.push_back("not durable: " + o.why);
      else if (o.result == detail::ItemResult::Kept) lines.push_back("\"" + id + "\" exists in " + folder + "; kept");
      else lines.push_back("\"" + id + "\" not copied: " + o.why);
    }
  }
  return lines;
}

CopyItemOutcomes::CopyItemOutcomes() : previous_(detail::t_outcomes) { detail::t_outcomes = this; }

CopyItemOutcomes::~CopyItemOutcomes() { detail::t_outcomes = previous_; }

void detail::noteCopyOutcomes(std::vector<std::pair<std::string, std::string>> outcomes) {
  if (!t_outcomes) return;
  auto& items = t_outcomes->items_;
  if (items.empty()) items = std::move(outcomes);
  else items.insert(items.end(), std::make_move_iterator(outcomes.begin()), std::make_move_iterator(outcomes.end()));
}

}  // namespace mv
