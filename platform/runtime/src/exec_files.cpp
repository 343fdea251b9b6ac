// The verbs that make, empty, prune and show files: CREATE-FILE,
// CLEAR.FILE, DELETE and CT.
#include <cerrno>
#include <cstdio>

#include "exec_internal.h"
#include "mv/files.h"
#include "mv/select.h"
#include "mv/terminal.h"

namespace mv::detail {
namespace {

// Callers cut characters 3-5 of this line as the failure code.
int reportCreate(int err, const std::string& text) {
  char code[8];
  // An err outside 0-999 is printed as EINVAL, so the code is always three digits and fits the
  // eight-byte buffer with its terminator; err 2 prints "RC002 text", whose characters 3-5 are
  // "002".
  std::snprintf(code, sizeof code, "RC%03d", err < 0 || err > 999 ? EINVAL : err);
  crt(Var(std::string(code) + " " + text));
  // The result follows the err passed in, not the printed one, so any nonzero err, including an
  // out-of-range one, fails the command.
  return err == 0 ? kCommandOk : kCommandFailed;
}

}  // namespace

int verbCreateFile(const Command& c) {
  const ParsedArguments args = parseArguments(c.arguments);
  if (!args.ok) return reportCreate(EINVAL, args.error);
  bool directory = false;
  const Argument* path = nullptr;
  for (const Argument& a : args.items) {
    // Only an unquoted item starting with TYPE= is an option, and TYPE=UD is the only one
    // accepted; a quoted "TYPE=UD" is taken as the path.
    if (!a.quoted && a.text.rfind("TYPE=", 0) == 0) {
      if (a.text != "TYPE=UD") return reportCreate(EINVAL, "unknown file type " + a.text);
      directory = true;
    } else if (path) {
      // A second item that is not an option is refused, so exactly one path gets through.
      return reportCreate(EINVAL, "usage: CREATE-FILE path [TYPE=UD]");
    } else {
      path = &a;
    }
  }
  if (!path || path->text.empty()) return reportCreate(EINVAL, "usage: CREATE-FILE path [TYPE=UD]");

  FileLocation where;
  // locateFile fills where from the given path; an error that carries no errno is reported as
  // EINVAL.
  if (Result r = locateFile(path->text, where); !r.ok())
    return reportCreate(r.sysErrno ? r.sysErrno : EINVAL, r.text);
  // TYPE=UD makes a directory file, anything else a hashed file, both at the located data path.
  Result r = directory ? createDirectoryFile(where.dataPath) : createHashedFile(where.dataPath);
  // A creation failure without an errno is reported as EIO.
  if (!r.ok()) return reportCreate(r.sysErrno ? r.sysErrno : EIO, r.text);
  // Success also goes through reportCreate, printing "RC000 ..." and returning kCommandOk.
  return reportCreate(0, (directory ? "directory file " : "hashed file ") + path->text + " created");
}

// A file that is not there is reported and is no failure: emptying
// something that does not exist leaves it as wanted.
int verbClearFile(const Command& c) {
  const ParsedArguments args = parseArguments(c.arguments);
  if (!args.ok) return verbFailure(c, args.error);
  // Exactly one non-empty item, the file name, is accepted.
  if (args.items.size() != 1 || args.items[0].text.empty())
    return verbFailure(c, "usage: CLEAR.FILE file");
  const std::string& name = args.items[0].text;
  File file;
  if (Result r = openFile(name, file); !r.ok()) return verbFailure(c, r.text);
  // File::clear notifies the change observers even when it fails part-way, so a failure here still
  // counts as a change.
  if (Result r = file.clear(); !r.ok()) return verbFailure(c, r.text);
  crt(Var("File " + name + " cleared"));
  return kCommandOk;
}

int verbDelete(const Command& c) {
  const ParsedArguments args = parseArguments(c.arguments);
  if (!args.ok) return verbFailure(c, args.error);
  // File and id must be the only two items; an id holding blanks has to be quoted to stay one
  // item.
  if (args.items.size() != 2)
    return verbFailure(c, "usage: DELETE file \"id\" (one record; quote an id with blanks)");
  const std::string& name = args.items[0].text;
  const Var id(args.items[1].text);
  File file;
  if (Result r = openFile(name, file); !r.ok()) return verbFailure(c, r.text);
  Var rec;
  Result found = file.read(id, rec);
  // A missing record prints its own message and fails; the reader's text is added in parentheses
  // only when it is something other than the plain "RECORD NOT FOUND".
  if (found.outcome == Outcome::NotFound) {
    crt(Var("\"" + id.str() + "\" not found in " + name +
            (found.text == "RECORD NOT FOUND" ? std::string() : " (" + found.text + ")")));
    return kCommandFailed;
  }
  if (!found.ok()) return verbFailure(c, found.text);
  // The record is read first so a missing one is reported above rather than handed to remove; a
  // successful remove also releases the record's lock.
  if (Result r = file.remove(id); !r.ok()) return verbFailure(c, r.text);
  crt(Var("1 record deleted"));
  return kCommandOk;
}

int verbCt(const Command& c) {
  // The list goes whatever happens next, as a verb that uses it consumes it.
  const SelectList list = takeActiveList();
  const ParsedArguments args = parseArguments(c.arguments);
  if (!args.ok) return verbFailure(c, args.error);
  if (args.items.empty()) return verbFailure(c, "usage: CT file [id...] (without ids: the active select list)");
  const std::string& name = args.items[0].text;
  std::vector<std::string> ids;
  for (std::size_t i = 1; i < args.items.size(); ++i) ids.push_back(args.items[i].text);
  // Ids named on the line take precedence, and the active list is used only when none are given;
  // either way the list was already taken above.
  if (ids.empty()) ids = list.ids();
  if (ids.empty()) return verbFailure(c, "no ids and no active select list; nothing shown");
  File file;
  if (Result r = openFile(name, file); !r.ok()) return verbFailure(c, r.text);
  int rc = kCommandOk;
  // A record that cannot be read marks the command failed, but the remaining ids are still shown.
  for (const std::string& id : ids) {
    Var rec;
    const Result found = file.read(Var(id), rec);
    if (!found.ok()) {
      // Any read failure is shown as "not found", with the reader's text in parentheses unless it
      // is a plain NotFound.
      crt(Var("\"" + id + "\" not found in " + name +
              (found.outcome == Outcome::NotFound && found.text == "RECORD NOT FOUND" ? std::string()
                                                                                       : " (" + found.text + ")")));
      rc = kCommandFailed;
      continue;
    }
    crt(Var("     " + id));
    const std::string& text = rec.str();
    std::size_t start = 0;
    // Fields are numbered from 1; a record with no field mark prints one line, and an empty record
    // prints "0001 " alone.
    for (int n = 1;; ++n) {
      // npos means the last field, so substr takes the rest of the text and the loop ends after
      // printing it.
      const std::size_t end = text.find(static_cast<char>(kFieldMark), start);
      std::string field = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // Shown as the tools write marks, so the line stays readable.
      for (char& ch : field) {
        if (ch == static_cast<char>(kValueMark)) ch = ']';
        else if (ch == static_cast<char>(kSubValueMark)) ch = '\\';
      }
      char number[16];
      // "%04d " zero-pads to four digits, so field 7 prints as "0007 "; the sixteen-byte buffer
      // holds any int.
      std::snprintf(number, sizeof number, "%04d ", n);
      crt(Var(number + field));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // A blank line separates one record's listing from the next.
    crt(Var(""));
  }
  return rc;
}

}  // namespace mv::detail
