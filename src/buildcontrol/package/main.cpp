// BUILD.CONTROL: the main of the package application, on the template main.
// What differs from the template's full-input form:
//   - B runs as V, V closes every own field, and A, D, E, F and Q are
//     refused;
//   - the package's own id, record, field and cross-validation checks, with
//     no field checks or cross-validation of input while ACTION is "HOLD";
//   - a commit writes the authorised record at once and, under V, B and R,
//     then runs the package's ACTION through BUILD.CONTROL.RUN; a commit
//     that only validates runs nothing, so VALIDATE is a dry run;
//   - NUV$BCON.MESSAGE tells the checks in which situation they run;
//   - the package's run lock, taken by the record check under V and R, is
//     given back whenever the main leaves the record without running it.
//
// Two behaviours look odd and are meant: an input commit with ACTION "OPEN"
// lists the package before the error test, so it is listed even when the
// commit is refused; under R the verify text of BUILD.CONTROL.LOAD is not
// looked at.
#include <algorithm>
#include <string>

#include "buildcontrol/package/field_check.h"
#include "buildcontrol/package/package.h"
#include "host/commons.h"
#include "host/template.h"
#include "mv/calls.h"
#include "mv/dim.h"
#include "shared/nuvantis_common.h"
#include "shared/template_main.h"

#define HOST_STEP(NAME)        \
  do {                         \
    static mv::CallCell cell_; \
    mv::call(cell_, NAME, {}); \
  } while (0)

namespace nuv::package {
namespace {

struct RunLockGivenBackOnLeaving {
  RunLockGivenBackOnLeaving() = default;
  ~RunLockGivenBackOnLeaving() { dropPendingRunLock(); }
  RunLockGivenBackOnLeaving(const RunLockGivenBackOnLeaving&) = delete;
  RunLockGivenBackOnLeaving& operator=(const RunLockGivenBackOnLeaving&) = delete;
};

class PackageMain : public tpl::FullInputMain {
 public:
  PackageMain(host::Commons& h, tpl::Member& member) : FullInputMain(h, member), C(nuvantisEquate()) {}

  void run() override {
    if (H.PHNO.truth()) return;
    if (!FIELD_DEFINITIONS()) return;
    HOST_STEP("MATRIX.UPDATE");
    SAVE_T.redim(host::kRecordDim);
    SAVE_T.assignFrom(H.T);
    U_LANG = H.R_USER.extract(4);
    // A run started with its function already set gets that function's
    // treatment, so the run after the write never sees an empty letter.
    if (!H.V_FUNCTION.empty()) CHECK_FUNCTION();
    while (TAKE_ID()) {
      // However the record is left without its run (a refusal after the
      // record check, the operator leaving it, an unwinding), the run lock
      // the check took for it is given back; a run takes it over first.
      const RunLockGivenBackOnLeaving leaving;
      CHECK_ID();
      if (recordError()) continue;
      HOST_STEP("RECORD.READ");
      RECORD_STEP();
      if (H.MESSAGE.str() == "REPEAT") continue;
      HOST_STEP("MATRIX.ALTER");
      LOAD_ENRICHMENTS();
      do {
        PROCESS_FIELDS();
        PROCESS_MESSAGE();
      } while (H.MESSAGE.str() == "ERROR");
    }
  }

 protected:
  void CHECK_FUNCTION() override {
    FUNCTION_SAVE = H.V_FUNCTION;
    const std::string fn = H.V_FUNCTION.str();
    if (fn == "B") {
      H.V_FUNCTION = mv::Var("V");
      H.ID_ALL = mv::Var("");
    }
    if (fn == "A" || fn == "D" || fn == "E" || fn == "F" || fn == "Q") {
      H.E = mv::Var("EB.RTN.FUNT.NOT.ALLOWED.APP.17");
      HOST_STEP("ERR");
      H.V_FUNCTION = mv::Var("");
    }
    if (H.V_FUNCTION.str() == "V") {
      const long last = static_cast<long>(H.V.toInt()) - 9;
      for (long f = 1; f <= last; ++f) H.T(static_cast<std::size_t>(f)).replace(3, mv::Var("NOINPUT"));
    } else {
      H.T.assignFrom(SAVE_T);
    }
    if (H.V_FUNCTION.str() == "L") {
      HOST_STEP("FUNCTION.DISPLAY");
      H.V_FUNCTION = mv::Var("");
    }
    if (H.V_FUNCTION.str() == "V") H.FILE_TYPE = mv::Var("I");
  }

  void MEMBER_ID_CHECK() override { HOST_STEP("BCON.CHECK.ID"); }

  void RECORD_STEP() {
    const mv::Var keepComi = H.COMI, keepAf = H.AF;
    C.NUV_BCON_MESSAGE = mv::Var("DUMMY");
    HOST_STEP("BCON.CHECK.RECORD");
    H.COMI = keepComi;
    H.AF = keepAf;
    C.NUV_BCON_MESSAGE = mv::Var("");
    if (!H.E.empty()) {
      HOST_STEP("ERR");
      V_ERROR = mv::Var(1);
      H.MESSAGE = mv::Var("REPEAT");
    }
  }

  // Descriptions of the DL.DEFINE and LOCAL.TABLE keys beside them on the
  // screen; keys without a record and positions not shown are passed over.
  void LOAD_ENRICHMENTS() {
    const mv::Var keep[] = {H.AF, H.AV, H.AS, H.COMI_ENRI, H.COMI, H.E};
    const auto show = [&](const mv::Var& position, const mv::Var& text) {
      long p = 0;
      if (H.T_FIELDNO.locate(position, p)) H.T_ENRI.replace(p, text);
    };
    const mv::Var& definitions = H.R_NEW(pkgfield::kDlDefine);
    const std::string vm(1, mv::kValueMark), sm(1, mv::kSubValueMark);
    if (!definitions.empty()) {
      for (long k = 1, n = definitions.dcount(vm); k <= n; ++k) {
        H.COMI = definitions.extract(1, k);
        H.COMI_ENRI = readField("F.DL.DEFINE", H.COMI, 1);
        if (!H.COMI_ENRI.empty())
          show(mv::cat(mv::Var(pkgfield::kDlDefine), ".", mv::Var(k)),
               H.COMI_ENRI.extract(1, std::max(1L, static_cast<long>(U_LANG.toInt()))));
      }
    }
    const mv::Var& applications = H.R_NEW(pkgfield::kLocRefTable);
    if (!applications.empty()) {
      for (long k = 1, n = std::max(1L, applications.dcount(vm)); k <= n; ++k) {
        const mv::Var tables = H.R_NEW(pkgfield::kLocalTable).extract(1, k);
        for (long j = 1, m = tables.empty() ? 1 : std::max(1L, tables.dcount(sm)); j <= m; ++j) {
          const mv::Var text = readField("F.LOCAL.TABLE", tables.extract(1, 1, j), 2);
          if (!text.empty()) show(mv::cat(mv::Var(pkgfield::kLocalTable), ".", mv::Var(k), ".", mv::Var(j)), text);
        }
      }
    }
    H.AF = keep[0], H.AV = keep[1], H.AS = keep[2], H.COMI_ENRI = keep[3], H.COMI = keep[4], H.E = keep[5];
  }

  bool holdRule() const {
    return H.R_NEW(pkgfield::kAction).str() == "HOLD" ||
           (H.AF.toInt() == pkgfield::kAction && H.COMI.str() == "HOLD");
  }

  void CHECK_FIELD() override {
    if (holdRule()) return;
    HOST_STEP("BCON.CHECK.FIELDS");
    if (!H.E.empty()) {
      H.T_SEQU = mv::Var("IFLD");
      HOST_STEP("ERR");
    }
  }

  void PROCESS_MESSAGE() override {
    C.NUV_BCON_MESSAGE = H.MESSAGE;
    if (H.MESSAGE.str() != "VAL" && H.MESSAGE.str() != "VER") return;
    H.MESSAGE = mv::Var("");
    const std::string fn = H.V_FUNCTION.str();
    if (fn == "R") {
      H.END_ERROR = mv::Var("");
      HOST_STEP("BUILD.CONTROL.LOAD");
    } else if (fn == "V") {
      CHECK_VERIFY();
    } else {
      CROSS_VALIDATION();
    }
    if (!H.END_ERROR.empty()) return POINT_TO_ERROR();
    HOST_STEP("AUTH.RECORD.WRITE");
    if (H.MESSAGE.str() != "ERROR" && (fn == "V" || fn == "R")) {
      AFTER_AUTH_WRITE();
      C.NUV_BCON_MESSAGE = H.MESSAGE;
    }
  }

  void CHECK_VERIFY() {
    C.NUV_BCON_ERR_MSG = mv::Var("");
    HOST_STEP("BCON.CROSSVAL");
    HOST_STEP("BUILD.CONTROL.LOAD");
    if (C.NUV_BCON_ERR_MSG.empty()) return;
    H.ETEXT = C.NUV_BCON_ERR_MSG;
    H.AF = mv::Var(1);
    H.AV = mv::Var(1);
    H.AS = mv::Var(1);
    HOST_STEP("STORE.END.ERROR");
  }

  void CROSS_VALIDATION() override {
    if (holdRule()) return;
    const mv::Var keep = C.NUV_BCON_MESSAGE;
    C.NUV_BCON_MESSAGE = mv::Var("CROSSVAL");
    HOST_STEP("BCON.CROSSVAL");
    C.NUV_BCON_MESSAGE = keep;
    if (H.R_NEW(pkgfield::kAction).str() == "OPEN") HOST_STEP("BUILD.CONTROL.OPEN");
  }

  void AFTER_AUTH_WRITE() {
    if (H.R_NEW(pkgfield::kAction).str() == "HOLD") return;
    // The engine writes folders, live files and the record itself: a
    // validating commit must not reach it.
    if (host::writesOnlyValidate()) return;
    if (!FUNCTION_SAVE.empty()) H.V_FUNCTION = FUNCTION_SAVE;
    HOST_STEP("BUILD.CONTROL.RUN");
    // The reply carries the record as the run left it (its REL.STAGE,
    // PROCESS.ERR and log), not as the host wrote it before the run.
    host::noteRecordWritten(H.ID_NEW, H.R_NEW.build());
    if (H.V_FUNCTION.str() == "B") H.V_FUNCTION = mv::Var("V");
  }

 private:
  NuvantisCommon& C;
  mv::Var FUNCTION_SAVE{""};
  mv::Dim SAVE_T{};
  mv::Var U_LANG{""};
};

}  // namespace
}  // namespace nuv::package

MV_ROUTINE("BUILD.CONTROL", VRK_BUILD_2ECONTROL, 0) {
  host::Commons& H = host::prologue();
  static nuv::tpl::Member member{.fieldDefinitions = nuv::tpl::Hook("BCON.FIELD.DEFINITIONS")};
  nuv::package::PackageMain(H, member).run();
}
