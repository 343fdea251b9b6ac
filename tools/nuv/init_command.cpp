// nuv init ROOT: a new installation root and its account, from the seed.
#include <cstdio>
#include <cstdlib>

#include "command.h"
#include "host/seed.h"
#include "host/users.h"

namespace nuvtool {

int runInit(const std::vector<std::string>& args) {
  std::string root, passwordFile, seedDir;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--password-file" || a == "--seed") && i + 1 < args.size()) {
      (a == "--seed" ? seedDir : passwordFile) = args[++i];
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return usageError("init", "unknown option " + a);
    } else if (root.empty()) {
      root = a;
    } else {
      return usageError("init", "one root only");
    }
  }
  if (root.empty()) return usageError("init", "the root folder is missing (nuv init ROOT)");
  if (seedDir.empty()) {
    const char* env = std::getenv("NUV_SEED_DIR");
    seedDir = env && *env ? env : NUV_SEED_DIR;
  }
  host::RootOptions options;
  options.seedDir = seedDir;
  // The stand-alone programs: LEGACY.XREF beside kesh, SOURCE.SWEEP where
  // `kesh SOURCE.SWEEP` finds it.
  options.binPrograms = {NUV_LEGACY_XREF};
  options.libPrograms = {NUV_SOURCE_SWEEP};
  // The public headers a site routine's source is compiled against.
  options.headerDirs = {{NUV_HEADERS_MV, "mv"}, {NUV_HEADERS_HOST, "host"}, {NUV_HEADERS_SHARED, "shared"}};
  if (host::Status s = host::readPassword(passwordFile, "NUV_INIT_PASSWORD", true, options.password); !s) {
    std::fprintf(stderr, "nuv init: %s\n", s.error.c_str());
    return kExitFailure;
  }
  std::fprintf(stderr, "nuv init: creating %s ...\n", root.c_str());
  if (host::Status s = host::createRoot(root, options); !s) {
    std::fprintf(stderr, "nuv init: %s\n", s.error.c_str());
    return kExitFailure;
  }
  std::printf("created installation root %s\naccount %s\n", root.c_str(), host::accountOf(root).c_str());
  return kExitOk;
}

}  // namespace nuvtool
