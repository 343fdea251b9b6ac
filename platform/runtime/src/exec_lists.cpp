// The verbs that make or consume the active list: SELECT, SSELECT,
// CLEARSELECT and CATALOG.
#include "exec_internal.h"
#include "mv/files.h"
#include "mv/query.h"
#include "mv/select.h"
#include "mv/system.h"
#include "mv/terminal.h"

namespace mv::detail {

int verbSelect(const Command& c) {
  const QueryResult r = selectToActiveList(c.verb + " " + c.arguments);
  if (!r.ok) return verbFailure(c, r.error);
  crt(Var(std::to_string(r.ids.size()) + " Records selected"));
  return kCommandOk;
}

int verbClearSelect(const Command& c) {
  if (!c.arguments.empty()) return verbFailure(c, "takes no arguments");
  clearSelect();
  return kCommandOk;
}

// What cataloguing produces is not settled yet; for now it names each item
// and leaves a marker item in the library folder of the environment, which
// is what shows that a release catalogued into the environment it switched
// to.
int verbCatalog(const Command& c) {
  // The list belongs to this command whether or not it can use it.
  const SelectList list = takeActiveList();
  const ParsedArguments args = parseArguments(c.arguments);
  if (!args.ok) return verbFailure(c, args.error);
  if (args.items.size() != 1) return verbFailure(c, "usage: CATALOG file");
  const std::string& name = args.items[0].text;

  File source;
  if (Result r = openFile(name, source); !r.ok()) return verbFailure(c, r.text);
  if (list.size() == 0) return verbFailure(c, "no active select list; nothing catalogued");

  File library;
  std::string libraryProblem;
  Var libraryDir;
  if (getEnv(Var("VRKDEV_LIB"), libraryDir) && !libraryDir.empty()) {
    Result r = openPath(libraryDir.str(), library);
    if (!r.ok())
      libraryProblem = "VRKDEV_LIB " + libraryDir.str() + ": " + r.text;
    else if (library.kind() != FileKind::Directory)
      libraryProblem = "VRKDEV_LIB " + libraryDir.str() + " is not a directory";
    if (!libraryProblem.empty()) {
      library = File();
      crt(Var(c.verb + ": " + libraryProblem + "; no markers written"));
    }
  }

  int rc = libraryProblem.empty() ? kCommandOk : kCommandFailed;
  for (const std::string& id : list.ids()) {
    Var rec;
    if (Result r = source.read(Var(id), rec); !r.ok()) {
      crt(Var(id + " not catalogued: " + r.text));
      rc = kCommandFailed;
      continue;
    }
    if (library.isOpen()) {
      const Var marker = cat(Var(source.path()), FM, Var(id));
      if (Result w = library.write(Var(id), marker); !w.ok()) {
        crt(Var(id + " not catalogued: " + w.text));
        rc = kCommandFailed;
        continue;
      }
      crt(Var(id + " catalogued into " + library.path()));
    } else {
      crt(Var(id + " catalogued"));
    }
  }
  return rc;
}

}  // namespace mv::detail
