// Whether the root nuv works in was made by this build of the tool.
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"
#include "host/account.h"

namespace nuvtool {
namespace {

// The linker's build id of an ELF file, as bytes; "" when it has none. The
// id changes with every link, so two files that share it are one build.
std::string buildId(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr eh{};
  if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr))
    return "";
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph{};
    in.seekg(static_cast<std::streamoff>(eh.e_phoff + i * sizeof ph));
    if (!in.read(reinterpret_cast<char*>(&ph), sizeof ph)) return "";
    if (ph.p_type != PT_NOTE || ph.p_filesz > (1u << 16)) continue;
    std::string notes(ph.p_filesz, '\0');
    in.seekg(static_cast<std::streamoff>(ph.p_offset));
    if (!in.read(notes.data(), static_cast<std::streamsize>(notes.size()))) return "";
    const auto align = [](std::size_t n) { return (n + 3) & ~std::size_t{3}; };
    for (std::size_t at = 0; at + sizeof(Elf64_Nhdr) <= notes.size();) {
      Elf64_Nhdr nh{};
      std::memcpy(&nh, notes.data() + at, sizeof nh);
      const std::size_t name = at + sizeof nh, desc = name + align(nh.n_namesz);
      if (desc + nh.n_descsz > notes.size()) break;
      if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && notes.compare(name, 4, "GNU\0", 4) == 0)
        return notes.substr(desc, nh.n_descsz);
      at = desc + align(nh.n_descsz);
    }
  }
  return "";
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

void noteOtherBuild(const char* tool) {
  host::AccountSettings settings;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd) || !host::readSettings(cwd, settings)) return;
  const std::string rootTool = settings.binDir + "/kesh";
  struct stat st {};
  if (::stat(rootTool.c_str(), &st) != 0) return;  // a root without the tool has nothing to differ from
  if (sameFile(rootTool, "/proc/self/exe")) return;
  const std::string mine = buildId("/proc/self/exe");
  if (!mine.empty() && mine == buildId(rootTool)) return;
  std::fprintf(stderr,
               "%s: note: this root was made by another build of nuv (%s is not this program); "
               "its background jobs run the root's own kesh, so the two versions may differ. "
               "Run the root's own tools from %s, or make a new root with this nuv init.\n",
               tool, rootTool.c_str(), settings.binDir.c_str());
}

}  // namespace nuvtool
