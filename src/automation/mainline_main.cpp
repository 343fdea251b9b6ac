// MAINLINE.CONTROL, the application's main: the full-input template with a
// flow of its own. Function B runs as V on the screen (the routine being run
// still sees B); A, D, E, F and Q are refused; a commit ("VAL" or "VER")
// writes the authorised record straight away, and a verify then runs the
// record's routine. A verify that changed nothing runs at once, the run
// writing the record itself.
#include <algorithm>

#include "automation/mainline.h"
#include "host/commons.h"
#include "mv/calls.h"
#include "shared/template_main.h"

#define HOST_STEP(NAME, ...)                \
  do {                                      \
    static mv::CallCell cell_;              \
    mv::call(cell_, NAME, {__VA_ARGS__});   \
  } while (0)

namespace nuv::mainline {
namespace {

class MainlineMain : public tpl::FullInputMain {
 public:
  using FullInputMain::FullInputMain;

  void run() override {
    // A background process has nobody to run the job for.
    if (H.PHNO.truth()) return;
    DEFINE_FIELDS(H);
    if (H.V_FUNCTION.len() > 1) return;
    HOST_STEP("MATRIX.UPDATE");
    while (TAKE_ID()) {
      if (mainline::CHECK_ID(H)) continue;
      if (!READ_RECORD()) continue;
      HOST_STEP("MATRIX.ALTER");
      if (mainline::CHECK_RECORD(H)) continue;
      do {
        PROCESS_FIELDS();
        COMMIT();
      } while (H.MESSAGE.str() == "ERROR");
    }
  }

 protected:
  void CHECK_FUNCTION() override {
    run_.enteredFunction = H.V_FUNCTION;
    if (H.V_FUNCTION.str() == "B") {
      H.V_FUNCTION = mv::Var("V");
      H.ID_ALL = mv::Var("");
    }
    const std::string fn = H.V_FUNCTION.str();
    if (fn == "A" || fn == "D" || fn == "E" || fn == "F" || fn == "Q") {
      H.E = mv::Var("EB.RTN.FUNT.NOT.ALLOWED.APP.17");
      HOST_STEP("ERR");
      H.V_FUNCTION = mv::Var("");
    }
    APPLY_INPUT_RULES(H);
    if (H.V_FUNCTION.str() == "L") {
      HOST_STEP("FUNCTION.DISPLAY");
      H.V_FUNCTION = mv::Var("");
    }
    if (H.V_FUNCTION.str() == "V") H.FILE_TYPE = mv::Var("I");
  }

 private:
  static void CROSSVAL() { HOST_STEP("MAINLINE.CONTROL.CROSSVAL"); }

  void COMMIT() {
    const std::string command = H.MESSAGE.str();
    if (command != "VAL" && command != "VER") return;
    H.MESSAGE = mv::Var("");
    const std::string fn = H.V_FUNCTION.str();
    if (fn == "R") {
      H.END_ERROR = mv::Var("");
    } else if (fn == "V") {
      CROSSVAL();
      if (!CHECK_CHANGES() && H.END_ERROR.empty()) return RUN_MAINLINE(H, run_);
    } else {
      CROSSVAL();
    }
    if (!H.END_ERROR.empty()) return POINT_TO_ERROR();
    HOST_STEP("AUTH.RECORD.WRITE");
    if (H.MESSAGE.str() != "ERROR" && fn == "V") RUN_MAINLINE(H, run_);
  }

  // True at the first field, audit fields included, that differs from the
  // record as read.
  bool CHECK_CHANGES() {
    if (!H.END_ERROR.empty()) return false;
    const long last = std::min<long>(H.V.isNumeric() ? H.V.toInt() : 0, host::kRecordDim);
    for (long a = 1; a <= last; ++a) {
      H.A = mv::Var(a);
      if (H.R_NEW(a).str() != H.R_OLD(a).str()) return true;
    }
    return false;
  }

  RunState run_;
};

}  // namespace
}  // namespace nuv::mainline

MV_ROUTINE("MAINLINE.CONTROL", VRK_MAINLINE_2ECONTROL, 0) {
  host::Commons& H = host::prologue();
  static nuv::tpl::Member member{
      .checkFields = nuv::tpl::Hook("MAINLINE.CONTROL.CHECK.FIELDS"),
      .refusedFunctionKey = "EB.RTN.FUNT.NOT.ALLOWED.APP.17",
      .endRule = host::EndRule::LastFieldOfRecord,
  };
  nuv::mainline::MainlineMain(H, member).run();
}
