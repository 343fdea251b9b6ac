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
#include "shared/held_lock.h"

namespace nuv::save {
namespace {

constexpr char kDlParameterFile[] = "F.DL.PARAMETER";
constexpr char kDlParameterId[] = "SYSTEM";

struct Hold {
  std::string package;
  // The lock, when this hold took it (a lock this process held before is
  // whoever took it's to give back).
  HeldLock lock;
  std::vector<std::string> saved;
};

// Kept for the process's life, never destroyed at its exit.
Hold& hold() {
  static Hold& h = *new Hold;
  return h;
}

}  // namespace

std::string holdDataLibrary(const std::string& package) {
  forgetUnitsSaved();
  mv::File parameters;
  if (const host::Status s = host::openHostFile(kDlParameterFile, parameters); !s) return s.error;
  // A read that fails under the lock gives it back as the hold goes.
  HeldLock lock;
  const mv::Result r = lock.take(parameters, mv::Var(kDlParameterId), mv::File::LockWait::Wait);
  if (r.outcome == mv::Outcome::Locked) return host::kRecordLocked;
  if (!r && r.outcome != mv::Outcome::NotFound) return r.text.empty() ? "READ ERROR" : r.text;
  hold().package = package;
  hold().lock = std::move(lock);
  return "";
}

// Called on the way out of an unwinding: nothing here throws.
void letGoDataLibrary() { hold().lock.giveBack(); }

void forgetUnitsSaved() {
  letGoDataLibrary();
  hold().package.clear();
  hold().saved.clear();
}

void noteUnitSaved(const std::string& unit) {
  if (!hold().package.empty()) hold().saved.push_back(unit);
}

std::vector<std::string> unitsSavedThisRun(const std::string& package) {
  return hold().package == package ? hold().saved : std::vector<std::string>{};
}

namespace {
[[maybe_unused]] const bool kResetWithTheProcess = (mv::addProcessReset([] {
                                                      hold().lock.forget();
                                                      hold().package.clear();
                                                      hold().saved.clear();
                                                    }),
                                                    true);
}  // namespace

}  // namespace nuv::save
