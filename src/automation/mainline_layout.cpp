// The MAINLINE.CONTROL record layout and which fields open under which
// function.
#include <string>

#include "automation/mainline.h"
#include "shared/template_main.h"

namespace nuv::mainline {

// An id without "-" names its routine whole: "CREATE.FILES-2" and "CREATE.FILES" both give
// "CREATE.FILES".
mv::Var routineOf(const mv::Var& id) { return id.field("-", 1); }

// Fields are numbered in the order they are added here, and the constants in mainline.h match it:
// DESCRIPTION 1, PROMPT.TYPE 2, USER.REPLY 11, LOG.FILE 14, CLEAR.OUTPUT 19, RUN.DATE 30, OVERRIDE
// 34; adding or moving a field shifts them.
void DEFINE_FIELDS(host::Commons& H) {
  tpl::LayoutBuilder b(H);
  b.id({.name = "MAINLINE.RTN", .length = "35.1.C", .type = "A"});
  b.field({.name = "XX.DESCRIPTION", .length = "35.1.C", .type = "A"});
  // "<" opens the prompt group that "XX>USER.REPLY" closes, so fields 2 to 11 share one value
  // position per prompt, the av the field check reads them at.
  b.field({.name = "XX<PROMPT.TYPE", .length = "4.3.C", .type = "", .options = "OVE_REM_INP_NONE"});
  b.field({.name = "XX-XX.PROMPT", .length = "35.1.C", .type = "ANY"});
  b.field({.name = "XX-XX.ALLWD.INP", .length = "35..C", .type = "ANY"});
  b.field({.name = "XX-XX.CHECK.FILE", .length = "35..C", .type = "A"});
  // Reserved members of the prompt group, numbered down to 1.
  for (int n = 5; n >= 1; --n) {
    const std::string name = "XX-MV.RESVD." + std::to_string(n);
    b.field({.name = name.c_str(), .length = "35..C", .type = "A", .noInput = true});
  }
  b.field({.name = "XX>USER.REPLY", .length = "35..C", .type = "ANY"});
  b.field({.name = "XX.ADDNL.BUFFER", .length = "35..C", .type = "ANY"});
  b.field({.name = "XX.FOR.COMPANY", .length = "11..C", .type = "COM"});
  b.field({.name = "LOG.FILE", .length = "35..C", .type = "ANY"});
  b.field({.name = "LOG.FILE.ID", .length = "35..C", .type = "ANY"});
  b.field({.name = "LOG.FILE.ID.RTN", .length = "50..C", .type = "A"});
  b.field({.name = "XX.ID.VARIABLE",
           .length = "25..C",
           .type = "",
           .options = "TODAY_LAST.WORKING.DAY_ID.COMPANY_COMPANY.MNE_YYYYMMDD_DD/MM/YYYY_MM/DD/YYYY_"
                      "DD-MM-YYYY_YYYY-MM-DD_SYSTEM.TIME:_SYSTEM.TIMES:_SYSTEM.TIME_SYSTEM.TIMES_"
                      "PORT.NO_@USERNO_@TIME_"});
  b.field({.name = "TTYPE", .length = "35..C", .type = "A"});
  b.field({.name = "CLEAR.OUTPUT", .length = "3.2.C", .type = "", .options = "YES_NO"});
  // Counting down keeps RESERVED.10 at field 20 and RESERVED.1 at 29.
  for (int n = 10; n >= 1; --n) {
    const std::string name = "RESERVED." + std::to_string(n);
    b.field({.name = name.c_str(), .length = "35..C", .type = "A", .noInput = true});
  }
  // One value per company run, written only by the run; CLEAR.OUTPUT "YES" empties all three.
  b.field({.name = "XX<RUN.DATE", .length = "11..C", .type = "D", .noInput = true});
  b.field({.name = "XX-RUN.TIME", .length = "8..C", .type = "A", .noInput = true});
  b.field({.name = "XX>XX.OUTPUT", .length = "35..C", .type = "ANY", .noInput = true});
  b.field({.name = "XX.LOCAL.REF", .length = "35..C", .type = "A"});
  b.field({.name = "XX.OVERRIDE", .length = "35..C", .type = "A", .noInput = true});
  b.finish();
}

void APPLY_INPUT_RULES(host::Commons& H) {
  const bool verify = H.V_FUNCTION.str() == "V";
  const auto set = [&H](long f, bool input) {
    // Position 3 is reset both ways because a "V" earlier in the session leaves these fields
    // NOINPUT until another function opens them again.
    mv::Var& type = H.T(f);
    if (!input)
      type.replace(3, mv::Var("NOINPUT"));
    else if (!type.extract(3).empty())
      type.replace(3, mv::Var(""));
  };
  for (long f : {kPromptType, kPrompt, kAllowedReplies, kCheckFile, kLogFile, kLogFileId}) set(f, !verify);
  set(kUserReply, verify);
}

}  // namespace nuv::mainline
