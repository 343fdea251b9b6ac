// The activities of the save and release engines: which ones a package goes
// through, in order, and the one table from an activity's name to its step.
//
// The lists are the common's NUV$BCON.SAVE.ACTIVITIES and
// NUV$BCON.REL.ACTIVITIES. A listed activity must have a registered step: an
// engine asked to run one without a step ends the run with an error rather
// than record work it never did. A name outside the lists that nobody
// registered runs nothing.
//
// Each engine names, once, its call state and what its steps answer, by a
// specialisation of EngineSteps beside its call type:
//
//   template <> struct EngineSteps<Engine::Release> {
//     using Call = release::Release;
//     using Result = release::StageOutcome;
//   };
//
// and registers its steps by name with that engine's step type only:
//
//   registerActivity<Engine::Release>("REL.DICT", REL_DICT);
//
// A step of another type (one that answers nothing, or takes another
// engine's call) does not compile.
#pragma once

#include <span>
#include <string_view>
#include <type_traits>

namespace nuv {

enum class Engine { Save, Release };

// The engine's activities in the order a package goes through them.
std::span<const std::string_view> listedActivities(Engine engine);
bool isListedActivity(Engine engine, std::string_view name);
// Whether a step is registered under the name (listed or not).
bool hasActivityStep(Engine engine, std::string_view name);

// ---- the table the engines fill and read -------------------------------------
// Steps are kept untyped; the typed calls below are the only way in or out,
// each tied to its engine's step type, so a step always comes back as the
// type it went in as.
using UntypedStep = void (*)();
struct UntypedActivity {
  UntypedStep step = nullptr, afterLog = nullptr;
};
// A second registration of one name replaces the first (tests use that to
// take a step away for a while). Returns true so it can initialise a static.
bool registerUntypedActivity(Engine engine, std::string_view name, UntypedActivity activity);
UntypedActivity findUntypedActivity(Engine engine, std::string_view name);

// Specialised by each engine: `Call` its call state, `Result` what a step
// answers.
template <Engine E>
struct EngineSteps;

template <Engine E>
struct Activity {
  using Call = typename EngineSteps<E>::Call;
  using Result = typename EngineSteps<E>::Result;
  using Step = Result (*)(Call&);
  Step step = nullptr;
  // Runs after the call's closing log write, when the engine asks for it;
  // may be null.
  using AfterLog = void (*)(Call&);
  AfterLog afterLog = nullptr;
  // Listed, yet nothing registered: the run must end with an error.
  bool missingStep = false;
};

// Whether a function of type F is a step of engine E (what the table
// takes): no conversion makes one of another type fit.
template <Engine E, class F>
inline constexpr bool isStepOf = std::is_same_v<std::decay_t<F>, typename Activity<E>::Step>;

// The step goes in as E's step type and comes back out as the same type:
// the table keeps it untyped only in between.
template <Engine E>
bool registerActivity(std::string_view name, typename Activity<E>::Step step,
                      typename Activity<E>::AfterLog afterLog = nullptr) {
  return registerUntypedActivity(
      E, name, UntypedActivity{reinterpret_cast<UntypedStep>(step), reinterpret_cast<UntypedStep>(afterLog)});
}

template <Engine E>
Activity<E> findActivity(std::string_view name) {
  const UntypedActivity a = findUntypedActivity(E, name);
  return Activity<E>{reinterpret_cast<typename Activity<E>::Step>(a.step),
                     reinterpret_cast<typename Activity<E>::AfterLog>(a.afterLog), !a.step && isListedActivity(E, name)};
}

}  // namespace nuv
