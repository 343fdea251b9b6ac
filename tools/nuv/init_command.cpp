// nuv init ROOT: a new installation root and its account, from the seed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "command.h"
#include "host/seed.h"
#include "host/users.h"

namespace nuvtool {

namespace {

namespace fs = std::filesystem;

// What a root is made from. An installed nuv (bin/nuv beside
// share/nuvantis/seed) finds it all under its prefix; a nuv in its build
// folder, where the build put it.
struct Toolkit {
  std::string seed, legacyXref, sourceSweep;
  std::vector<std::string> libraries;
  std::vector<std::pair<std::string, std::string>> headers;
};

Toolkit toolkit() {
  std::error_code ec;
  const fs::path prefix = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path();
  if (!ec && fs::is_directory(prefix / "share/nuvantis/seed", ec)) {
    const fs::path lib = prefix / "lib", include = prefix / "include";
    return {(prefix / "share/nuvantis/seed").string(),
            (prefix / "bin/LEGACY.XREF").string(),
            (lib / "libSOURCE.SWEEP.so").string(),
            {(lib / "libmvrt.so").string(), (lib / "libnuvhost.so").string(), (lib / "libnuvlib.so").string()},
            {{(include / "mv").string(), "mv"}, {(include / "host").string(), "host"},
             {(include / "shared").string(), "shared"}}};
  }
  return {NUV_SEED_DIR,
          NUV_LEGACY_XREF,
          NUV_SOURCE_SWEEP,
          {NUV_LIB_MVRT, NUV_LIB_NUVHOST, NUV_LIB_NUVLIB},
          {{NUV_HEADERS_MV, "mv"}, {NUV_HEADERS_HOST, "host"}, {NUV_HEADERS_SHARED, "shared"}}};
}

}  // namespace

int runInit(const std::vector<std::string>& args) {
  std::string root, passwordFile, seedDir;
  bool hardLink = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--password-file" || a == "--seed") && i + 1 < args.size()) {
      (a == "--seed" ? seedDir : passwordFile) = args[++i];
    } else if (a == "--hard-link") {
      hardLink = true;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return usageError("init", "unknown option " + a);
    } else if (root.empty()) {
      root = a;
    } else {
      return usageError("init", "one root only");
    }
  }
  if (root.empty()) return usageError("init", "the root folder is missing (nuv init ROOT)");
  const Toolkit kit = toolkit();
  if (seedDir.empty()) {
    const char* env = std::getenv("NUV_SEED_DIR");
    seedDir = env && *env ? env : kit.seed;
  }
  host::RootOptions options;
  options.seedDir = seedDir;
  options.hardLink = hardLink;
  // The stand-alone programs: LEGACY.XREF beside kesh, SOURCE.SWEEP where
  // `kesh SOURCE.SWEEP` finds it; and the libraries every one of them loads.
  options.binPrograms = {kit.legacyXref};
  options.libPrograms = {kit.sourceSweep};
  options.sharedLibraries = kit.libraries;
  // The public headers a site routine's source is compiled against.
  options.headerDirs = kit.headers;
  {
    // Said before anything is asked or made: the root must be new.
    std::error_code ec;
    if (fs::exists(root, ec) && (!fs::is_directory(root, ec) || !fs::is_empty(root, ec))) {
      std::fprintf(stderr, "nuv init: %s already exists; nuv init makes a new root only\n", root.c_str());
      return kExitFailure;
    }
  }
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
