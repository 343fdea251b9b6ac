// The save's hold on the data library: the lock of F.DL.PARAMETER "SYSTEM"
// from the first pack SAVE.DL.DEFINE writes until CONSOLIDATE has taken its
// copies, and the units the save wrote meanwhile, kept after the lock goes
// until the next save begins, for the last look at the package folder. It
// spans several calls of BUILD.CONTROL.SAVE, so it lives with the process;
// a reset of the process forgets it, as the runtime then ends its locks.
#include <string>
#include <utility>
#include <vector>

#include "buildcontrol/save/save.h"
#include "host/fileio.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "mv/process_state.h"

namespace nuv::save {
namespace {

constexpr char kDlParameterFile[] = "F.DL.PARAMETER";
constexpr char kDlParameterId[] = "SYSTEM";

struct Hold {
  std::string package;
  // Whether the hold took the lock (false: none, or this process held it
  // before, and whoever took it gives it back).
  bool taken = false;
  std::vector<std::string> saved;
};

Hold& hold() {
  static Hold h;
  return h;
}

}  // namespace

std::string holdDataLibrary(const std::string& package) {
  forgetUnitsSaved();
  mv::File parameters;
  if (const host::Status s = host::openHostFile(kDlParameterFile, parameters); !s) return s.error;
  const mv::LockMark before = mv::lockMark();
  mv::Var unused;
  const mv::Result r = parameters.readU(mv::Var(kDlParameterId), unused, mv::File::LockWait::Wait);
  if (r.outcome == mv::Outcome::Locked) return host::kRecordLocked;
  if (!r && r.outcome != mv::Outcome::NotFound) return r.text.empty() ? "READ ERROR" : r.text;
  hold() = Hold{package, mv::lockMark() != before, {}};
  return "";
}

void letGoDataLibrary() {
  if (!std::exchange(hold().taken, false)) return;
  // Never fails for a file that opened when the lock was taken; called on
  // the way out of an unwinding, so nothing here may throw.
  mv::File parameters;
  if (host::openHostFile(kDlParameterFile, parameters)) (void)parameters.release(mv::Var(kDlParameterId));
}

void forgetUnitsSaved() {
  letGoDataLibrary();
  hold() = Hold{};
}

void noteUnitSaved(const std::string& unit) {
  if (!hold().package.empty()) hold().saved.push_back(unit);
}

std::vector<std::string> unitsSavedThisRun(const std::string& package) {
  return hold().package == package ? hold().saved : std::vector<std::string>{};
}

namespace {
[[maybe_unused]] const bool kResetWithTheProcess = (mv::addProcessReset([] { hold() = Hold{}; }), true);
}  // namespace

}  // namespace nuv::save
