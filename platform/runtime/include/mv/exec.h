// EXECUTE: the runtime's command interpreter. A command line is a verb and
// its arguments; the verb is looked up in a registry that the runtime fills
// with its own verbs and that the host extends with its own (EB.COMPILE,
// ENQ, ...). Commands run in the calling process.
//
// Output. A command prints through the terminal statements (mv/terminal.h),
// so its output goes wherever output goes at that moment. With CAPTURING it
// goes into the capture only: one field per line, never to the terminal nor
// to COMO.
//
// Input. DATA lines stacked before EXECUTE answer the INPUTs of the command
// first (the old COPY form reads its target this way). Whatever the command
// leaves unread is dropped when EXECUTE returns, so a stale answer can never
// reach a later prompt.
//
// Arguments. No verb hands its text to a shell, except SH, whose job is to
// run a shell line. Every other verb splits its arguments with
// parseArguments(): items are separated by blanks, an item in "..." or '...'
// is taken literally (blanks included), and an item holding a quote
// character, a mark (bytes 250-255) or a control character is refused with a
// message, before anything is touched.
//
// Unwinding. A STOP inside a command ends that command and EXECUTE returns;
// FATAL.ERROR, SIGN.OFF and a missing routine pass through to the driver.
//
// The runtime's verbs:
//   SELECT / SSELECT sentence   the active list (mv/query.h); prints
//                               "n Records selected"
//   CLEARSELECT                 empties the active list
//   COPY FROM src TO tgt ALL [OVERWRITING]
//   COPY FROM src TO tgt id... [OVERWRITING]
//   COPY src id... [(options]   asks "TO:" and reads "(" target, normally a
//                               DATA line; options B (plain) and O
//                               (overwriting), e.g. "(B" or "(BO"
//       Existing items of the target are kept unless OVERWRITING / O.
//       Between two directory files the items are copied byte for byte.
//   CREATE-FILE path [TYPE=UD]  one level, no VOC entry; TYPE=UD makes a
//                               directory file, otherwise a hashed file.
//                               Prints "RCnnn text", nnn the errno
//                               zero-padded ("RC000 ..." on success)
//   CLEAR.FILE name-or-path     deletes every record (in a directory file:
//                               every regular file; sub-directories stay)
//   DELETE file id              exactly one record; quote an id with blanks
//   CT file [id...]             prints each record: its id, then each field
//                               on a line numbered from 0001 (value and
//                               sub-value marks shown as ] and \); without
//                               ids, the records of the active list
//   COMO ON id / COMO OFF       copies every terminal write that is not
//                               captured into record id of "&COMO&"; an
//                               existing record is replaced
//   SH -c "line"                /bin/sh -c with the line as one argument;
//                               its standard output is the command's output
//   CATALOG file                links the object items of the active list
//                               into the site library of the folder named
//                               by VRKDEV_LIB (its kLibDefinition: libname,
//                               objectdir); the new library is renamed over
//                               the old one, a failed link changes nothing
//   SLEEP n                     mv::SLEEP (a fake clock advances)
//   DEBUG                       no debugger here: logs a line, goes on
// Names are resolved as OPEN resolves them (mv/files.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mv/var.h"

struct stat;

namespace mv {

// What a verb returns: 0 when it did its work, otherwise non-zero (the
// status `kesh -c` exits with).
inline constexpr int kCommandOk = 0;
inline constexpr int kCommandFailed = 1;

// EXECUTE line: runs the command; its output goes where output goes now.
int execute(std::string_view commandLine);
// EXECUTE line CAPTURING captured.
int execute(std::string_view commandLine, Var& captured);

// COPY commands between directory files, while a CopyBatch of this thread
// is open, write their items at once but give them their names only when
// the batch finishes: one flush of the file system puts every item's bytes
// on disk, then each item is named and each target folder synced once. A
// caller running many one-item COPY commands pays a few syncs in all
// instead of two per command, and the items stay as durable as one-by-one
// copies (bytes before names). Until then a copied item is not seen under
// its name; an item already waiting counts as existing for a later COPY
// without OVERWRITING. Each command prints what it prints without a batch.
class CopyBatch {
 public:
  CopyBatch();
  ~CopyBatch();  // finishes a batch not finished, dropping its lines
  CopyBatch(const CopyBatch&) = delete;
  CopyBatch& operator=(const CopyBatch&) = delete;
  // `folder` (a path as the account sees it) was made for this batch, and
  // nobody looks into it until its maker puts it in place after the batch
  // finishes. The items COPY writes there take their names at once, with no
  // temporary file to rename, and are made durable by finish as the others.
  // A failed item leaves nothing under its name; the batch then failed() and
  // the folder is the maker's to drop. A folder of an inner batch is ignored.
  void intoNewFolder(const std::string& folder);
  // Shown each item COPY writes into a new folder of this batch once it is
  // whole under its name: its path, its bytes and its status as the write
  // left it, so that a caller needing the bytes need not read them back.
  using NewItemWatcher = std::function<void(const std::string& path, std::string_view bytes, const struct stat& written)>;
  void watchNewItems(NewItemWatcher watcher);
  // Names the waiting items; a line for each item (or folder) that could
  // not be named or made durable, in COPY's wording. Empty when all were.
  std::vector<std::string> finish();
  // After finish: whether an item of a COPY run in the batch could not be
  // written or named (not: an item missing from its source, or one kept).
  // An inner batch leaves this to the outer one.
  bool failed() const { return failed_; }

 private:
  bool open_ = true;
  bool failed_ = false;
};

// While one is alive on this thread, every COPY that reaches its items
// tells it, item by item in the command's order, what that item's COPY
// alone would have printed before its count: nothing when the item was
// copied, its complaint otherwise. A caller copying many items by one
// command can so log each item's outcome beside it. A command refused as a
// whole reaches no item. An inner one hears alone until it goes.
class CopyItemOutcomes;
namespace detail {
void noteCopyOutcomes(std::vector<std::pair<std::string, std::string>> outcomes);
}
class CopyItemOutcomes {
 public:
  CopyItemOutcomes();
  ~CopyItemOutcomes();
  CopyItemOutcomes(const CopyItemOutcomes&) = delete;
  CopyItemOutcomes& operator=(const CopyItemOutcomes&) = delete;
  // (id, complaint) in order; the complaint is "" for an item copied.
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }
  // The items heard so far, handed over; it hears on afresh.
  std::vector<std::pair<std::string, std::string>> take() { return std::exchange(items_, {}); }

 private:
  friend void detail::noteCopyOutcomes(std::vector<std::pair<std::string, std::string>> outcomes);
  std::vector<std::pair<std::string, std::string>> items_;
  CopyItemOutcomes* previous_;
};

// One command as a verb sees it.
struct Command {
  std::string verb;       // the first word of the line
  std::string arguments;  // the rest, leading blanks removed
};
using VerbHandler = std::function<int(const Command&)>;

// Adds a verb, or replaces the one of that name (names match exactly).
void registerVerb(const std::string& name, VerbHandler handler);
bool verbExists(std::string_view name);
// Every registered verb's name, in order.
std::vector<std::string> verbNames();

// One argument of a command line.
struct Argument {
  std::string text;
  bool quoted = false;  // written in quotes: never a keyword of the verb
};
struct ParsedArguments {
  bool ok = false;
  std::vector<Argument> items;
  std::string error;  // why the line was refused
};
// Splits arguments as described above.
ParsedArguments parseArguments(std::string_view text);

}  // namespace mv
