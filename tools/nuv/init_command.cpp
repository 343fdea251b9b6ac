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

// What a root is made from: the toolkit's files beside this nuv, laid out
// alike in a root, an installed prefix and the build folder (which links its
// include and seed folders to the sources). Only these named files are taken:
// a root's lib folder also holds its site libraries, which stay its own.
struct Toolkit {
  std::string seed, legacyXref, sourceSweep;
  std::vector<std::string> libraries;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> missing;  // of the above, what is not there
};

Toolkit toolkit(const fs::path& home, bool seedGiven) {
  std::error_code ec;
  // A root keeps the toolkit's libraries apart from its site libraries.
  const fs::path lib = fs::is_directory(home / "lib/toolkit", ec) ? home / "lib/toolkit" : home / "lib";
  Toolkit kit;
  kit.seed = (home / host::kKeptSeedDir).string();
  kit.legacyXref = (home / "bin/LEGACY.XREF").string();
  kit.sourceSweep = (home / "lib/libSOURCE.SWEEP.so").string();
  for (const char* name : {"libmvrt.so", "libnuvhost.so", "libnuvlib.so"})
    kit.libraries.push_back((lib / name).string());
  for (const char* name : {"mv", "host", "shared"})
    kit.headers.emplace_back((home / "include" / name).string(), name);
  std::vector<std::string> files{kit.legacyXref, kit.sourceSweep};
  files.insert(files.end(), kit.libraries.begin(), kit.libraries.end());
  for (const std::string& f : files)
    if (!fs::is_regular_file(f, ec)) kit.missing.push_back(f);
  std::vector<std::string> folders;
  for (const auto& h : kit.headers) folders.push_back(h.first);
  if (!seedGiven) folders.push_back(kit.seed);
  for (const std::string& d : folders)
    if (!fs::is_directory(d, ec)) kit.missing.push_back(d);
  return kit;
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
  if (seedDir.empty())
    if (const char* env = std::getenv("NUV_SEED_DIR"); env && *env) seedDir = env;
  std::error_code ec;
  const fs::path self = fs::canonical("/proc/self/exe", ec);
  if (ec) {
    std::fprintf(stderr, "nuv init: cannot tell where this nuv is: %s\n", ec.message().c_str());
    return kExitFailure;
  }
  const Toolkit kit = toolkit(self.parent_path().parent_path(), !seedDir.empty());
  if (!kit.missing.empty()) {
    std::fprintf(stderr, "nuv init: %s lacks files of the toolkit it copies into a root:\n", self.c_str());
    for (const std::string& m : kit.missing) std::fprintf(stderr, "  no %s\n", m.c_str());
    return kExitFailure;
  }
  if (seedDir.empty()) seedDir = kit.seed;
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
  // So that the root's own nuv init makes roots once this toolkit is gone.
  options.keepSeed = true;
  {
    // Said before anything is asked or made: the root must be new.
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
