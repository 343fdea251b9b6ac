// The activities of the save and release engines: which ones a package goes
// through, in order, and the one table from an activity's name to its step.
//
// The lists are the common's NUV$BCON.SAVE.ACTIVITIES and
// NUV$BCON.REL.ACTIVITIES. A listed activity must have a registered step: an
// engine asked to run one without a step ends the run with an error rather
// than record work it never did. A name outside the lists that nobody
// registered runs nothing.
//
// An engine registers its steps by name, typed on its own call state:
//
//   registerActivity<Release>(Engine::Release, "REL.DICT", REL_DICT);
#pragma once

#include <span>
#include <string_view>

namespace nuv {

enum class Engine { Save, Release };

// The engine's activities in the order a package goes through them.
std::span<const std::string_view> listedActivities(Engine engine);
bool isListedActivity(Engine engine, std::string_view name);
// Whether a step is registered under the name (listed or not).
bool hasActivityStep(Engine engine, std::string_view name);

// ---- the table the engines fill and read -------------------------------------
// Steps are kept untyped; the typed calls below are the only way in or out,
// so a step always comes back as the type it went in as.
using UntypedStep = void (*)();
struct UntypedActivity {
  UntypedStep step = nullptr, afterLog = nullptr;
};
// A second registration of one name replaces the first (tests use that to
// take a step away for a while). Returns true so it can initialise a static.
bool registerUntypedActivity(Engine engine, std::string_view name, UntypedActivity activity);
UntypedActivity findUntypedActivity(Engine engine, std::string_view name);

// `Result` is what a step answers: the release's steps return their
// outcome, so a step that forgets to answer does not compile.
template <class Call, class Result = void>
struct Activity {
  using Step = Result (*)(Call&);
  Step step = nullptr;
  // Runs after the call's closing log write, when the engine asks for it;
  // may be null.
  using AfterLog = void (*)(Call&);
  AfterLog afterLog = nullptr;
  // Listed, yet nothing registered: the run must end with an error.
  bool missingStep = false;
};

template <class Call, class Result = void>
bool registerActivity(Engine engine, std::string_view name, Result (*step)(Call&),
                      void (*afterLog)(Call&) = nullptr) {
  return registerUntypedActivity(
      engine, name,
      UntypedActivity{reinterpret_cast<UntypedStep>(step), reinterpret_cast<UntypedStep>(afterLog)});
}

template <class Call, class Result = void>
Activity<Call, Result> findActivity(Engine engine, std::string_view name) {
  using Step = typename Activity<Call, Result>::Step;
  using AfterLog = typename Activity<Call, Result>::AfterLog;
  const UntypedActivity a = findUntypedActivity(engine, name);
  return Activity<Call, Result>{reinterpret_cast<Step>(a.step), reinterpret_cast<AfterLog>(a.afterLog),
                                !a.step && isListedActivity(engine, name)};
}

}  // namespace nuv
