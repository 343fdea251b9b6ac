// Takes an activity's step out of the table for the life of the object, so a
// test can see what an engine does with a listed activity it cannot run.
#pragma once

#include <string>

#include "shared/activity_table.h"

namespace testsupport {

class StepTakenAway {
 public:
  StepTakenAway(nuv::Engine engine, std::string name)
      : engine_(engine), name_(std::move(name)), saved_(nuv::findUntypedActivity(engine_, name_)) {
    nuv::registerUntypedActivity(engine_, name_, {});
  }
  ~StepTakenAway() { nuv::registerUntypedActivity(engine_, name_, saved_); }
  StepTakenAway(const StepTakenAway&) = delete;
  StepTakenAway& operator=(const StepTakenAway&) = delete;

 private:
  nuv::Engine engine_;
  std::string name_;
  nuv::UntypedActivity saved_;
};

}  // namespace testsupport
