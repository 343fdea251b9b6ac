// CHECK.ENV.PATH (see env_path.h).
#include "buildcontrol/config/env_path.h"

#include "mv/system.h"

namespace nuv::config {
namespace {

void unableToGet(host::Commons& H, const mv::Var& name) {
  H.E = mv::cat(mv::Var("EB-BCON.UNABLE.TO.GET.ENV"), mv::FM, name);
}

// "NT" turns every "/" into "\", and any other name turns every "\" into "/", so the path and the
// list are compared with one separator.
mv::Var separatorsFor(const mv::Var& text, const mv::Var& os) {
  return os.str() == "NT" ? text.convert("/", "\\") : text.convert("\\", "/");
}

}  // namespace

void CHECK_ENV_PATH(host::Commons& H, const mv::Var& variable, const mv::Var& path, const mv::Var& os) {
  mv::Var list;
  if (!mv::getEnv(variable, list)) return unableToGet(H, variable);
  const char* delimiter = os.str() == "UNIX" ? ":" : ";";
  mv::Var home;
  if (!mv::getEnv(mv::Var("HOME"), home)) return unableToGet(H, mv::Var("HOME"));
  const std::string& h = home.str();
  // Drops one trailing separator from HOME, so "/home/u/" with "$HOME/lib" gives "/home/u/lib"
  // rather than "/home/u//lib".
  if (!h.empty() && (h.back() == '/' || h.back() == '\\')) home = home.substr(1, static_cast<long>(h.size()) - 1);

  mv::Var full = path.change("$HOME", home.str(), 1);
  full = separatorsFor(full, os);
  list = separatorsFor(list, os);

  // A hit for any probe anywhere in the list accepts the path; the bare path alone already matches
  // "/a/lib" inside "/x:/a/lib:/y".
  const mv::Var probes[] = {mv::cat(mv::Var(delimiter), full), mv::cat(full, delimiter), full};
  for (const mv::Var& probe : probes)
    if (list.index(probe.str(), 1)) return;
  H.E = mv::cat(mv::Var("EB-BCON.PATH.NOT.PART.OF.ENV"), mv::FM, path, mv::VM, variable);
}

}  // namespace nuv::config
