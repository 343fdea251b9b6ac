// Where a path leads, for every check that compares places: the one
// resolver and the one "inside" test of the host.
//
// A path is taken from the account (mv::accountPath) and every link in it
// is followed. A path whose end is not there (yet) leads where it would be
// made: its deepest folder that is there, resolved, followed by the names
// below it as given. A "." or ".." among those missing names leads nowhere
// (the folder it would step out of is not there to say where), and so does
// a link among them that leads nowhere (a file made through it would land
// where the link points) and an empty path: the answer is then "", which no
// caller takes for a place it may act in.
#pragma once

#include <string>

namespace host {

enum class MissingPath {
  AsWouldBeMade,  // the policy above
  Nowhere,        // "" unless the whole path is there (errno says why not)
};

std::string resolvedPath(const std::string& path, MissingPath missing = MissingPath::AsWouldBeMade);

// While one lives (in this thread), a path whose last name is no link (or
// is not there, as the policy above makes it) is resolved from its
// folder's answer, and a folder named by "..", both kept for the scope: a
// walk that resolves every file of a folder follows the folder's links
// once, not once a file. Only for a walk whose answers are used within it.
class ResolvedFolders {
 public:
  ResolvedFolders();
  ~ResolvedFolders();
  ResolvedFolders(const ResolvedFolders&) = delete;
  ResolvedFolders& operator=(const ResolvedFolders&) = delete;

 private:
  bool outer_;  // an enclosing scope keeps the answers
};

// Whether a resolved path is the folder itself or lies below it; every
// path lies inside "/", and "" lies inside nothing and holds nothing.
bool inside(const std::string& path, const std::string& folder);

}  // namespace host
