#include "host/control_fields.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "host/apps.h"
#include "host/company.h"
#include "host/data_library.h"
#include "host/fileio.h"
#include "host/host_files.h"
#include "host/template.h"
#include "host/users.h"
#include "mark_parts.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/site_routines.h"

namespace host {
namespace {

using R = RoutineRule;
using S = ControlStage;
using P = PackRule;
// Its records run or are sent as a user (the table's last column).
constexpr StoredRecords kRuns = StoredRecords::RunAsAUser;

// CONV.FUNC names its routine through the CONV.PARAM beside it: "API" the
// parameter itself, "IN2" field 1 of the type definition the parameter
// holds ("&" a field mark, "]" a value mark).
constexpr std::string_view kConvFunc = "CONV.FUNC";
constexpr std::string_view kConvParam = "CONV.PARAM";
// BATCH's DATA: for its clearing jobs, the files they empty.
constexpr std::string_view kBatchData = "DATA";
constexpr std::string_view kJobName = "JOB.NAME";

// The refusals users see, each written here once.
constexpr char kHostFilesNeedShell[] = "A RECORD OF THE HOST'S OWN FILES NEEDS COMMAND.SHELL TO RELEASE";
constexpr char kNoApplicationNeedsShell[] = "ONLY A USER WITH COMMAND.SHELL MAY RELEASE INTO A FILE THAT IS NO APPLICATION'S";
constexpr char kObjectOnlyAsProgram[] = "AN OBJECT TRAVELS ONLY AS A PROGRAM OF THE PACKAGE";
constexpr char kShellOnly[] = " - ONLY A USER WITH COMMAND.SHELL MAY CHANGE IT";
constexpr char kNotOwnInput[] = " - ONLY A USER WHO DID NOT INPUT THE CHANGE MAY AUTHORISE IT";
constexpr char kMustWait[] = " - THE CHANGE MUST WAIT FOR ANOTHER USER TO AUTHORISE IT";
constexpr char kOwnRecord[] = " - NOBODY MAY CHANGE THEIR OWN USER RECORD";
constexpr char kNowhereToWait[] = " - NO UNAUTHORISED FILE FOR THE CHANGE TO WAIT IN";
constexpr char kControlFieldsNeedShell[] = "ITS CONTROL FIELDS NEED COMMAND.SHELL TO CHANGE";
constexpr char kNamesShellRoutine[] = ", WHICH ONLY A USER WITH COMMAND.SHELL MAY NAME";
constexpr char kWouldNotWait[] = " WOULD CHANGE WITHOUT WAITING FOR ANOTHER USER";
constexpr char kWaitsForOtherUser[] = "WAITS FOR A USER OTHER THAN ";
constexpr char kWaitsForOtherUserEnd[] = " TO AUTHORISE IT";
constexpr char kRoutineOnlyWithShell[] = " MAY BE NAMED ONLY BY A USER WITH COMMAND.SHELL";

// The toolkit's own versions, which every release creates and uses.
constexpr std::string_view kToolkitVersion = ",NUV";

const std::vector<ControlApplication>& table() {
  static const std::vector<ControlApplication> t = {
      {"USER", S::Unauthorised, {{"*"}}, P::ShellOnly, kHostFilesNeedShell},
      {"VERSION",
       S::Unauthorised,
       {{"ID.RTN", R::Version},
        {"START.RTN", R::Version},
        {"RECORD.RTN", R::Version},
        {"INPUT.RTN", R::Version},
        {"AUTH.RTN", R::Version},
        {"*", R::None, kToolkitVersion}}},
      {"BATCH", S::Unauthorised, {{kJobName, R::BatchJob}, {kBatchData}}, P::AsInput, {}, kRuns},
      {"EB.OFS.AUTO.FUNCTION", S::Unauthorised, {{"OFS.USER"}, {"OFS.SOURCE.ID"}}, P::AsInput, {}, kRuns},
      {"NUV.CONDUIT.LINEAR",
       S::Unauthorised,
       {{"FIELD.API", R::Conversion}, {kConvFunc, R::Conversion}},
       P::AsInput,
       {},
       kRuns},
      {"NUV.CONVERSION.LIBRARY", S::Unauthorised, {{"FUNCTION.API", R::Conversion}}, P::AsInput, {}, kRuns},
      {"BUILD.CONTROL.PARAMETER",
       S::Unauthorised,
       {{"PROGRAM.BP"},
        {"RELEASE.BP"},
        {"RELEASE.LIB"},
        {"RELEASE.BIN"},
        {"BCON.SAVE.PATH"},
        {"BCON.RELEASE.PATH"},
        {"DL.SAVE.PATH"},
        {"DL.RESTORE.PATH"}}},
      // A package's VOC pointers: where its files lead once released.
      {"BUILD.CONTROL", S::Unauthorised, {{"FILE.VOC.ID"}, {"FILES.TO.CREATE"}}, P::AsInput, {}, kRuns},
      // Who a source acts for, its folders, its kind, and (LOCAL.REF, every
      // position: its batch stage's list sits where STANDARD.SELECTION's
      // user entries put it) the definitions its batch stage sends; and the
      // source itself, which only a shell user creates.
      {"OFS.SOURCE",
       S::LiveOnly,
       {{"ACTS.FOR.USER"}, {"IN.DIR"}, {"REPLY.DIR"}, {"SOURCE.TYPE"}, {"LOCAL.REF"}, {"@ID"}}},
      {"FILE.CONTROL", S::LiveOnly, {{"*"}}, P::ShellOnly, kHostFilesNeedShell},
      {"PGM.FILE", S::LiveOnly, {{"*"}}, P::ShellOnly, kHostFilesNeedShell},
      {"EB.API", S::LiveOnly, {{"*"}}},
      {"COMPANY", S::LiveOnly, {{"MNEMONIC"}, {"FINANCIAL.COM"}}, P::ShellOnly, kHostFilesNeedShell},
      {"EB.PHANTOM", S::AtOnce, {{"ROUTINE", R::Operator}}, P::AsInput, {}, kRuns},
      {"MAINLINE.CONTROL",
       S::AtOnce,
       {{"@ID", R::Operator}, {"LOG.FILE.ID.RTN", R::Operator}, {"LOG.FILE"}, {"CHECK.FILE"}},
       P::AsInput,
       {},
       kRuns},
      {"NUV.QUASI.REALTIME.OFS.Q", S::ShellPackOnly, {{"USER"}}, P::ShellOnly,
       "A QUEUED REQUEST NEEDS COMMAND.SHELL TO RELEASE"},
      // What a query of a system field's name reads (the dictionary is made
      // from these): a host file, changed only with the shell.
      {"STANDARD.SELECTION",
       S::ShellPackOnly,
       {{"SYS.FIELD.NAME"}, {"SYS.TYPE"}, {"SYS.FIELD.NO"}, {"SYS.SINGLE.MULT"}},
       P::ShellOnly,
       kHostFilesNeedShell},
      {"NUV.SETTINGS", S::NeverInPack, {{"*"}}, P::Never, "THE ACCOUNT'S OWN SETTINGS ARE NO FILE OF A PACK"},
      {"VOC", S::NeverInPack, {{"*"}}, P::Never, kPackNamesOnlyByApplication},
      {"USER.SIGN.ON.NAME", S::NeverInPack, {}, P::Never, "SIGN-ON NAMES ARE NO FILE OF A PACK"},
      {"LOCKING", S::NeverInPack, {}, P::Never, "THE INSTALLATION'S COUNTERS ARE NO FILE OF A PACK"},
  };
  return t;
}

// The toolkit's input checks of a field's type: each only looks at the
// value it is given (a conversion or a field check hands a path check no
// action: see the IN2 conversion), so a conversion may call any of them.
constexpr std::string_view kInputChecks[] = {"IN2A",   "IN2AA", "IN2ANY", "IN2D",       "IN2TIME",      "IN2MNE",
                                             "IN2PG",  "IN2COM", "IN2NUV.API", "IN2WQ.EXPDAYS", "IN2WQ.FILEPATH"};

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

struct Fields {
  long dataFields = 0;
  std::vector<std::string> names;
  long number(std::string_view name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<long>(i) + 1;
    return 0;
  }
};

std::uint64_t& layoutsBuilt() {
  static std::uint64_t n = 0;
  return n;
}

// What the layout was built from: the host's definition, fixed for the
// run, or the main routine that answers GET.THE.MATRIX (a site library
// loaded again gives another).
const void* layoutSource(std::string_view application) {
  if (const ApplicationDefinition* app = hostApplication(application)) return app;
  if (!mv::routineExists(application)) return nullptr;
  const mv::RoutineInfo* info = mv::findRoutine(application);
  return info ? reinterpret_cast<const void*>(info->fn) : nullptr;
}

// The application's field numbers, worked out once per layout.
const Fields& fieldsOf(std::string_view application) {
  static std::map<std::string, std::pair<const void*, Fields>, std::less<>> known;
  const void* source = layoutSource(application);
  auto at = known.find(application);
  if (at != known.end() && at->second.first == source) return at->second.second;
  Fields out;
  Layout l;
  if (source && layoutOf(application, l)) {
    out.dataFields = std::max(0L, static_cast<long>(l.V.toInt()) - 9);
    for (long n = 1; n <= out.dataFields && static_cast<std::size_t>(n) <= l.F.size(); ++n)
      out.names.push_back(plainFieldName(l.F(static_cast<std::size_t>(n))));
  }
  ++layoutsBuilt();
  if (at == known.end()) at = known.emplace(std::string(application), std::pair<const void*, Fields>{}).first;
  at->second = {source, std::move(out)};
  return at->second.second;
}

mv::Var dataFields(const mv::Var& record, long count) {
  mv::Var out("");
  for (long f = 1; f <= count; ++f) out.replace(f, record.extract(f));
  return out;
}

std::string withoutAt(std::string name) {
  if (!name.empty() && name[0] == '@') name.erase(0, 1);
  return name;
}

struct Named {
  RoutineRule rule;
  std::string routine;
  std::string definition = {};  // a conversion's whole parameter: what the routine is given
  bool operator==(const Named&) const = default;
};

// The routines a mapping's conversion chain names, in order, each with its
// rule.
std::vector<Named> conversionRoutines(const mv::Var& record, long funcField, long paramField) {
  std::vector<Named> out;
  if (!funcField || !paramField) return out;
  const mv::Var funcs = record.extract(funcField), params = record.extract(paramField);
  // Both fields walked once, side by side: reading each position by its
  // number would cost the square of a field of many.
  std::vector<std::vector<std::string_view>> paramsAt;
  eachPart(params.str(), mv::kValueMark, [&](long, std::string_view value) {
    paramsAt.emplace_back();
    eachPart(value, mv::kSubValueMark, [&](long, std::string_view p) { paramsAt.back().push_back(p); });
  });
  if (funcs.empty()) return out;
  eachPart(funcs.str(), mv::kValueMark, [&](long v, std::string_view value) {
    eachPart(value, mv::kSubValueMark, [&](long s, std::string_view func) {
      const auto at = static_cast<std::size_t>(v - 1), sub = static_cast<std::size_t>(s - 1);
      const std::string param =
          at < paramsAt.size() && sub < paramsAt[at].size() ? std::string(paramsAt[at][sub]) : std::string();
      if (func == "API") out.push_back({R::Conversion, param, param});
      if (func == "IN2") out.push_back({R::InputCheck, param.substr(0, param.find_first_of("&]")), param});
    });
  });
  return out;
}

// The file names the record's clearing jobs are given.
std::vector<std::string> clearedFiles(const mv::Var& record, long jobField, long dataField) {
  std::vector<std::string> out;
  if (!jobField || !dataField) return out;
  const auto& jobs = toolkitBatchJobs();
  const mv::Var names = record.extract(jobField), data = record.extract(dataField);
  // Both fields walked once, side by side: reading each position by its
  // number would cost the square of a field of many.
  std::vector<std::string_view> dataAt;
  eachPart(data.str(), mv::kValueMark, [&](long, std::string_view value) { dataAt.push_back(value); });
  if (names.empty()) return out;
  eachPart(names.str(), mv::kValueMark, [&](long v, std::string_view name) {
    if (std::find(jobs.begin(), jobs.end(), withoutAt(std::string(name))) == jobs.end()) return;
    if (static_cast<std::size_t>(v) > dataAt.size()) return;
    eachPart(dataAt[static_cast<std::size_t>(v - 1)], mv::kSubValueMark, [&](long, std::string_view f) {
      if (!f.empty()) out.emplace_back(f);
    });
  });
  return out;
}

// Every non-empty value and sub-value of a field.
std::vector<std::string> namesIn(const mv::Var& field) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : field.str()) {
    if (c == mv::kValueMark || c == mv::kSubValueMark || c == mv::kFieldMark) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

const mv::Var& imageOf(const RecordImage& r) {
  static const mv::Var none("");
  return r ? *r : none;
}

// Whether one row differs between the two images.
bool rowDiffers(const Fields& fields, const ControlField& row, const RecordImage& before, const RecordImage& after,
                long& number) {
  const mv::Var &b = imageOf(before), &a = imageOf(after);
  number = 0;
  if (row.field == "@ID") return !before && after;
  if (row.field == "*") {
    if (before.has_value() != after.has_value()) return true;
    const std::string fm(1, mv::kFieldMark);
    const long n = fields.dataFields ? fields.dataFields : std::max(b.dcount(fm), a.dcount(fm));
    return dataFields(b, n).str() != dataFields(a, n).str();
  }
  if (row.field == kConvFunc) {
    number = fields.number(kConvFunc);
    const long param = fields.number(kConvParam);
    return conversionRoutines(b, number, param) != conversionRoutines(a, number, param);
  }
  if (row.field == kBatchData) {
    number = fields.number(kBatchData);
    const long jobs = fields.number(kJobName);
    const std::vector<std::string> cleared = clearedFiles(b, jobs, number);
    const std::unordered_set<std::string> had(cleared.begin(), cleared.end());
    for (const std::string& f : clearedFiles(a, jobs, number))
      if (!before || !had.count(f)) return true;
    return false;
  }
  number = fields.number(row.field);
  return number && b.extract(number).str() != a.extract(number).str();
}

std::vector<Named> routinesOf(std::string_view application, const ControlChange& change, const mv::Var& id,
                              const mv::Var& after) {
  if (change.routines == R::None) return {};
  // A record named by its routine may carry a suffix after a "-".
  if (change.field == "@ID") return {{change.routines, id.str().substr(0, id.str().find('-'))}};
  if (change.field == kConvFunc) {
    const Fields& fields = fieldsOf(application);
    return conversionRoutines(after, fields.number(kConvFunc), fields.number(kConvParam));
  }
  std::vector<Named> out;
  if (change.number)
    for (std::string& n : namesIn(after.extract(change.number))) out.push_back({change.routines, std::move(n)});
  return out;
}

struct RoutineRefused {
  ControlChange change;
  std::string routine;
};

// The first routine a change names that a user without COMMAND.SHELL may
// not name.
std::optional<RoutineRefused> routineRefused(std::string_view application, const std::vector<ControlChange>& changes,
                                             const mv::Var& id, const mv::Var& after, const mv::Var& user) {
  for (const ControlChange& c : changes)
    for (const Named& n : routinesOf(application, c, id, after))
      if (!mayNameRoutine(n.rule, n.routine, user)) return RoutineRefused{c, withoutAt(n.routine)};
  return std::nullopt;
}

Judgement refuse(Judgement j, mv::Var text, std::string field = "") {
  j.verdict = Verdict::Refuse;
  j.text = std::move(text);
  j.field = std::move(field);
  return j;
}

// A refusal of the record as a whole: "<id> - <why>".
Judgement refuseRecord(const ChangeToJudge& c, Judgement j, const char* why) {
  return refuse(std::move(j), mv::Var(c.id.str() + why));
}

// A refusal against the first control field the change changes.
Judgement refuseField(Judgement j, const char* why) {
  std::string field = j.changes.front().field;
  mv::Var text(field + why);
  return refuse(std::move(j), std::move(text), std::move(field));
}

Judgement wait(Judgement j, std::string text = "") {
  j.verdict = Verdict::Wait;
  j.text = mv::Var(std::move(text));
  return j;
}

// A change that must wait, where it is written now, is refused.
Judgement waitUnlessWrittenNow(const ChangeToJudge& c, Judgement j) {
  return c.writtenNow ? refuseRecord(c, std::move(j), kMustWait) : wait(std::move(j));
}

bool grantsRights(std::string_view application) {
  const ApplicationDefinition* app = hostApplication(application);
  return app && app->grantsRights;
}

// The non-empty values of a multi-valued field.
std::vector<std::string> valuesOf(const mv::Var& field) {
  std::vector<std::string> out;
  const std::string vm(1, mv::kValueMark);
  for (long v = 1, n = field.empty() ? 0 : field.dcount(vm); v <= n; ++v)
    if (std::string value = field.extract(1, v).str(); !value.empty()) out.push_back(std::move(value));
  return out;
}

// An audit field of a record of the application; "" when its layout has no
// audit block.
mv::Var auditValue(std::string_view application, const mv::Var& record, Audit which) {
  const Fields& fields = fieldsOf(application);
  if (fields.dataFields <= 0) return mv::Var("");
  return record.extract(fields.dataFields + 1 + static_cast<long>(which));
}

// A waiting "RNAU" record: the live record going.
bool reversalWaits(const ChangeToJudge& c) {
  return c.waiting && auditValue(c.application, *c.waiting, Audit::RecordStatus).str() == kStatusRnau;
}

// The users who input the waiting change: INPUTTER value 1 (its last input)
// and each other stamp the live record's INPUTTER does not hold (a stamp
// kept from an earlier change is no input of this one; a stamp held twice
// counts once kept). For a record that grants rights every stamp counts.
std::vector<std::string> waitingInputters(const ChangeToJudge& c) {
  if (!c.waiting) return {};
  const std::vector<std::string> stamps = valuesOf(auditValue(c.application, *c.waiting, Audit::Inputter));
  std::vector<std::string> kept;
  if (c.live && !grantsRights(c.application)) kept = valuesOf(auditValue(c.application, *c.live, Audit::Inputter));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    if (i > 0)
      if (const auto k = std::find(kept.begin(), kept.end(), stamps[i]); k != kept.end()) {
        kept.erase(k);
        continue;
      }
    out.push_back(userOfStamp(stamps[i]));
  }
  return out;
}

// What a pack may do with the file: its row's column, else what its stage
// says of a file no row names ("$NAU" and "$HIS" files never, the host's
// other files only with the shell).
PackRule packRuleOf(const ControlApplication* row, ControlStage stage) {
  if (row) return row->pack;
  if (stage == S::NeverInPack) return P::Never;
  return stage == S::ShellPackOnly ? P::ShellOnly : P::AsInput;
}

Judgement atRestore(const ChangeToJudge& c, const ControlApplication* row, ControlStage stage, Judgement j) {
  // Where the record would wait is not known: nothing is written.
  if (c.nau == NauFile::Unreadable) return refuse(j, mv::Var(kFileControlUnreadable));
  if (!c.id.empty() && c.id.str().front() == '$') return refuse(j, mv::Var(kObjectOnlyAsProgram));
  const PackRule pack = packRuleOf(row, stage);
  const auto rowText = [&](const char* otherwise) {
    return mv::Var(row && !row->packRefusal.empty() ? std::string(row->packRefusal) : otherwise);
  };
  if (pack == P::Never) return refuse(j, rowText(kPackNamesOnlyByApplication));
  if (c.shell) return j;
  // Without the shell, application records only: a program file, an OFS
  // folder or any other folder of the account is no application's.
  if (c.packForm != PackForm::Application) return refuse(j, mv::Var(kNoApplicationNeedsShell));
  if (pack == P::ShellOnly) return refuse(j, rowText(kHostFilesNeedShell));
  if (stage == S::LiveOnly) return refuse(j, mv::Var(kControlFieldsNeedShell));
  if (!row) return j;
  j.changes = changedControlFields(c.application, c.live, c.after, c.id);
  if (j.changes.empty()) return j;
  if (const auto refused = routineRefused(c.application, j.changes, c.id, imageOf(c.after), c.user))
    return refuse(j, mv::Var(refused->change.field + " NAMES " + refused->routine + kNamesShellRoutine));
  if (stage != S::Unauthorised) return j;
  if (c.nau != NauFile::Kept)
    return refuse(j, mv::Var(j.changes.front().field + kWouldNotWait));
  return wait(j);
}

Judgement atAuthRestore(const ChangeToJudge& c, Judgement j) {
  const std::string text = kWaitsForOtherUser + c.user.str() + kWaitsForOtherUserEnd;
  // A record that grants rights: four eyes for everyone.
  if (grantsRights(c.application)) return wait(j, text);
  if (c.shell) return j;
  j.changes = changedControlFields(c.application, c.live, c.after, c.id);
  return j.changes.empty() ? j : wait(j, text);
}

Judgement atInput(const ChangeToJudge& c, ControlStage stage, Judgement j) {
  j.changes = changedControlFields(c.application, c.live, c.after, c.id);
  if (j.changes.empty() || c.shell) return j;
  if (const auto refused = routineRefused(c.application, j.changes, c.id, imageOf(c.after), c.user)) {
    // A record that runs its routine for the operator: the text of that refusal.
    if (refused->change.routines == R::Operator)
      return refuse(j, mv::cat(mv::Var(kRoutineNeedsCommandShell), mv::FM, mv::Var(refused->routine)),
                    refused->change.field == "@ID" ? "" : refused->change.field);
    return refuse(j,
                  mv::Var(refused->change.field + " - ROUTINE " + refused->routine + kRoutineOnlyWithShell),
                  refused->change.field);
  }
  if (stage == S::AtOnce) return j;
  if (stage != S::Unauthorised || c.nau != NauFile::Kept) return refuseField(j, kShellOnly);
  return waitUnlessWrittenNow(c, j);
}

Judgement atAuthorisation(const ChangeToJudge& c, Judgement j) {
  const RecordImage after = reversalWaits(c) ? RecordImage() : c.after;
  // What the version's routines changed of the waiting record (R.NEW after
  // them differs from it) is the authoriser's own input, with nobody after
  // them to authorise it.
  if (c.waiting && after && !c.shell) {
    j.changes = changedControlFields(c.application, c.waiting, after, c.id);
    if (!j.changes.empty()) return refuseField(j, kShellOnly);
  }
  j.changes = changedControlFields(c.application, c.live, after, c.id);
  if (j.changes.empty()) return j;
  const std::vector<std::string> inputters = waitingInputters(c);
  const bool shellOnly = !inputters.empty() && std::all_of(inputters.begin(), inputters.end(), [](const std::string& u) {
    return userHasCommandShell(mv::Var(u));
  });
  if (shellOnly && c.waiting && c.nau == NauFile::Kept) return j;
  const bool ownChange = std::find(inputters.begin(), inputters.end(), c.user.str()) != inputters.end();
  if (c.nau != NauFile::Kept || !c.waiting || ownChange) return refuseField(j, kNotOwnInput);
  return j;
}

// A record that grants rights: every change waits for a user who input none
// of it, whoever inputs it (the toolkit's own request too), and nobody
// changes their own record.
Judgement withRights(const ChangeToJudge& c, Judgement j) {
  if (c.id.str() == c.user.str()) return refuseRecord(c, j, kOwnRecord);
  if (c.nau != NauFile::Kept) return refuseRecord(c, j, kNowhereToWait);
  if (c.moment == Moment::Input) {
    j.changes = changedControlFields(c.application, c.live, c.after, c.id);
    return waitUnlessWrittenNow(c, j);
  }
  const std::vector<std::string> inputters = waitingInputters(c);
  if (!c.waiting || std::find(inputters.begin(), inputters.end(), c.user.str()) != inputters.end())
    return refuseRecord(c, j, kNotOwnInput);
  return atAuthorisation(c, j);
}

}  // namespace

const std::vector<ControlApplication>& controlTable() { return table(); }

const ControlApplication* controlApplication(std::string_view application) {
  for (const ControlApplication& a : table())
    if (a.application == application) return &a;
  return nullptr;
}

bool recordsRunAsAUser(std::string_view application) {
  const ControlApplication* a = controlApplication(application);
  return a && a->records == StoredRecords::RunAsAUser;
}

ControlStage controlStageOf(std::string_view application) {
  if (const ControlApplication* a = controlApplication(application)) return a->stage;
  if (endsWith(application, "$NAU") || endsWith(application, "$HIS")) return S::NeverInPack;
  if (isHostFileName(application)) return S::ShellPackOnly;
  return S::Outside;
}

bool hasControlFields(std::string_view application) {
  const ControlApplication* a = controlApplication(application);
  return a && !a->fields.empty();
}

bool writesAreJudged(std::string_view application) {
  return hasControlFields(application) || grantsRights(application);
}

NauFile unauthorisedFileOf(std::string_view application) {
  mv::Var rec;
  if (application.empty()) return NauFile::None;
  if (Status s = cacheRead("F.FILE.CONTROL", mv::Var(std::string(application)), rec); !s)
    return s.error == kRecordNotFound ? NauFile::None : NauFile::Unreadable;
  long pos = 0;
  return rec.extract(kFileControlSuffixes).locate(mv::Var("$NAU"), pos, 1) ? NauFile::Kept : NauFile::None;
}

const std::vector<std::string_view>& toolkitBatchJobs() {
  static const std::vector<std::string_view> jobs = {"WQ.CLEAR.FILE", "WQ.CLEAR.FLAT.FILE"};
  return jobs;
}

bool mayNameRoutine(RoutineRule rule, const std::string& routine, const mv::Var& user) {
  const std::string name = withoutAt(routine);
  if (name.empty()) return true;
  switch (rule) {
    case R::None:
      return true;
    case R::Operator:
      return operatorMayRunRoutine(user, name);
    case R::BatchJob:
      if (std::find(toolkitBatchJobs().begin(), toolkitBatchJobs().end(), name) != toolkitBatchJobs().end())
        return true;
      return mv::isSiteRoutine(name);
    case R::Version: {
      if (mv::isSiteRoutine(name)) return true;
      mv::File api;
      mv::Var rec;
      return openHostFile("F.EB.API", api).ok() && api.read(mv::Var(name), rec).ok();
    }
    case R::InputCheck:
      if (std::find(std::begin(kInputChecks), std::end(kInputChecks), name) != std::end(kInputChecks)) return true;
      return mv::isSiteRoutine(name);
    case R::Conversion:
      return mv::isSiteRoutine(name);
  }
  return false;
}

std::vector<ControlChange> changedControlFields(std::string_view application, const RecordImage& before,
                                                const RecordImage& after, const mv::Var& id) {
  std::vector<ControlChange> out;
  const ControlApplication* app = controlApplication(application);
  if (!app || app->fields.empty() || (!before && !after)) return out;
  const Fields& fields = fieldsOf(application);
  for (const ControlField& row : app->fields) {
    if (!row.idEnding.empty() && !endsWith(id.str(), row.idEnding)) continue;
    long number = 0;
    if (rowDiffers(fields, row, before, after, number))
      out.push_back({std::string(row.field), number, row.routines});
  }
  return out;
}

Judgement judgeChange(const ChangeToJudge& c) {
  Judgement j;
  const ControlApplication* row = controlApplication(c.application);
  const ControlStage stage = controlStageOf(c.application);
  switch (c.moment) {
    case Moment::Restore:
      return atRestore(c, row, stage, std::move(j));
    case Moment::AuthRestore:
      return atAuthRestore(c, std::move(j));
    case Moment::Input:
    case Moment::Authorisation:
      if (grantsRights(c.application)) return withRights(c, std::move(j));
      // The toolkit's own request with its fixed settings is no user's change.
      if (c.toolkitRequest || !hasControlFields(c.application)) return j;
      return c.moment == Moment::Input ? atInput(c, stage, std::move(j)) : atAuthorisation(c, std::move(j));
  }
  return j;
}

std::uint64_t controlLayoutsBuilt() { return layoutsBuilt(); }

std::string userOfStamp(const std::string& stamp) {
  const std::size_t at = stamp.find('_');
  return at == std::string::npos ? stamp : stamp.substr(at + 1);
}

RunApproval approvedToRunAs(std::string_view application, const mv::Var& id, const mv::Var& record,
                            const mv::Var& user) {
  RunApproval out;
  const Fields& fields = fieldsOf(application);
  const std::string head = std::string(application) + " " + id.str() + " - ";
  if (fields.dataFields <= 0) {
    // Without its layout the audit block cannot be found: nothing runs.
    out.approved = false;
    out.text = head + "ITS AUDIT FIELDS CANNOT BE FOUND; IT DOES NOT RUN AS " + user.str();
    return out;
  }
  const std::string input = userOfStamp(auditValue(application, record, Audit::Inputter).extract(1, 1).str());
  const std::string auth = userOfStamp(auditValue(application, record, Audit::Authoriser).str());
  if (input.empty() && auth.empty()) return out;  // seeded with the installation
  // An approver is a stamp's user: an empty one approves for nobody.
  const std::string u = user.str();
  if (!u.empty() && (input == u || auth == u)) return out;
  if (!input.empty() && !auth.empty() && input != auth) return out;
  for (const std::string& approver : {input, auth})
    if (!approver.empty() && userHasCommandShell(mv::Var(approver))) return out;
  out.approved = false;
  out.changedBy = input.empty() ? auth : input;
  out.text = head + "CHANGED BY " + out.changedBy + " WITHOUT A SECOND USER; IT RUNS AS " + u + " ONLY ONCE " + u +
             " OR A USER WITH COMMAND.SHELL HAS INPUT IT, OR ANOTHER USER HAS AUTHORISED ITS INPUT";
  return out;
}

}  // namespace host
