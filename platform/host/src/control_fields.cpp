#include "host/control_fields.h"

#include <algorithm>

#include "host/apps.h"
#include "host/fileio.h"
#include "host/users.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/site_routines.h"

namespace host {
namespace {

using K = ControlKind;
using R = RoutineRule;

// CONV.FUNC is a routine field only where its value is "API": the routine
// is then the CONV.PARAM beside it.
constexpr std::string_view kConvFunc = "CONV.FUNC";
constexpr std::string_view kConvParam = "CONV.PARAM";

const std::vector<ControlField>& table() {
  static const std::vector<ControlField> t = {
      // Applications with an unauthorised stage.
      {"USER", "*", K::User, R::None},
      {"VERSION", "ID.RTN", K::Routine, R::Version},
      {"VERSION", "START.RTN", K::Routine, R::Version},
      {"VERSION", "RECORD.RTN", K::Routine, R::Version},
      {"VERSION", "INPUT.RTN", K::Routine, R::Version},
      {"VERSION", "AUTH.RTN", K::Routine, R::Version},
      {"BATCH", "JOB.NAME", K::Routine, R::BatchJob},
      {"EB.OFS.AUTO.FUNCTION", "OFS.USER", K::User, R::None},
      {"EB.OFS.AUTO.FUNCTION", "OFS.SOURCE.ID", K::Folder, R::None},
      {"NUV.CONDUIT.LINEAR", "FIELD.API", K::Routine, R::Conversion},
      {"NUV.CONDUIT.LINEAR", kConvFunc, K::Routine, R::Conversion},
      {"NUV.CONVERSION.LIBRARY", "FUNCTION.API", K::Routine, R::Conversion},
      {"BUILD.CONTROL.PARAMETER", "PROGRAM.BP", K::Folder, R::None},
      {"BUILD.CONTROL.PARAMETER", "RELEASE.BP", K::Folder, R::None},
      {"BUILD.CONTROL.PARAMETER", "RELEASE.LIB", K::Folder, R::None},
      {"BUILD.CONTROL.PARAMETER", "RELEASE.BIN", K::Folder, R::None},
      {"BUILD.CONTROL.PARAMETER", "BCON.SAVE.PATH", K::Folder, R::None},
      {"BUILD.CONTROL.PARAMETER", "BCON.RELEASE.PATH", K::Folder, R::None},
      {"BUILD.CONTROL.PARAMETER", "DL.SAVE.PATH", K::Folder, R::None},
      {"BUILD.CONTROL.PARAMETER", "DL.RESTORE.PATH", K::Folder, R::None},
      // Live-only applications.
      {"OFS.SOURCE", "ACTS.FOR.USER", K::User, R::None},
      {"OFS.SOURCE", "IN.DIR", K::Folder, R::None},
      {"OFS.SOURCE", "REPLY.DIR", K::Folder, R::None},
      {"FILE.CONTROL", "*", K::Definition, R::None},
      {"PGM.FILE", "*", K::Definition, R::None},
      {"EB.API", "*", K::Definition, R::None},
      {"COMPANY", "MNEMONIC", K::CompanyFiles, R::None},
      {"COMPANY", "FINANCIAL.COM", K::CompanyFiles, R::None},
      // Written at once; their routines are judged by operatorMayRunRoutine.
      {"EB.PHANTOM", "ROUTINE", K::Routine, R::Operator},
      {"MAINLINE.CONTROL", "@ID", K::Routine, R::Operator},
      {"MAINLINE.CONTROL", "LOG.FILE.ID.RTN", K::Routine, R::Operator},
      {"MAINLINE.CONTROL", "LOG.FILE", K::File, R::None},
      {"MAINLINE.CONTROL", "CHECK.FILE", K::File, R::None},
      // Files no input reaches.
      {"VOC", "*", K::Definition, R::None},
      {"NUV.SETTINGS", "*", K::Definition, R::None},
      {"NUV.QUASI.REALTIME.OFS.Q", "USER", K::User, R::None},
  };
  return t;
}

ControlStage stageOf(std::string_view application) {
  static const std::string_view unauthorised[] = {"USER",       "VERSION", "BATCH", "EB.OFS.AUTO.FUNCTION",
                                                  "NUV.CONDUIT.LINEAR", "NUV.CONVERSION.LIBRARY",
                                                  "BUILD.CONTROL.PARAMETER"};
  static const std::string_view liveOnly[] = {"OFS.SOURCE", "FILE.CONTROL", "PGM.FILE", "EB.API", "COMPANY"};
  static const std::string_view atOnce[] = {"EB.PHANTOM", "MAINLINE.CONTROL"};
  const auto in = [&](const auto& list) { return std::find(std::begin(list), std::end(list), application) != std::end(list); };
  if (in(unauthorised)) return ControlStage::Unauthorised;
  if (in(liveOnly)) return ControlStage::LiveOnly;
  if (in(atOnce)) return ControlStage::AtOnce;
  return ControlStage::NoInput;
}

// A layout name without its multi-value group markers ("XX-XX<CONV.FUNC").
std::string_view plainName(std::string_view name) {
  while (name.size() > 3 && name.substr(0, 2) == "XX" &&
         (name[2] == '.' || name[2] == '<' || name[2] == '-' || name[2] == '>'))
    name.remove_prefix(3);
  return name;
}

struct Fields {
  long dataFields = 0;
  long number(std::string_view name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<long>(i) + 1;
    return 0;
  }
  std::vector<std::string> names;
};

Fields fieldsOf(std::string_view application) {
  Fields out;
  Layout l;
  if (!layoutOf(application, l)) return out;
  out.dataFields = std::max(0L, static_cast<long>(l.V.toInt()) - 9);
  for (long n = 1; n <= out.dataFields && static_cast<std::size_t>(n) <= l.F.size(); ++n)
    out.names.emplace_back(plainName(l.F(static_cast<std::size_t>(n)).str()));
  return out;
}

mv::Var dataFields(const mv::Var& record, long count) {
  mv::Var out("");
  for (long f = 1; f <= count; ++f) out.replace(f, record.extract(f));
  return out;
}

// The API routines of a mapping's conversion chain, in order.
std::vector<std::string> apiParameters(const mv::Var& record, long funcField, long paramField) {
  std::vector<std::string> out;
  const mv::Var funcs = record.extract(funcField), params = record.extract(paramField);
  const std::string vm(1, mv::kValueMark), sm(1, mv::kSubValueMark);
  for (long v = 1, nv = funcs.dcount(vm); v <= nv; ++v)
    for (long s = 1, ns = funcs.extract(1, v).dcount(sm); s <= ns; ++s)
      if (funcs.extract(1, v, s).str() == "API") out.push_back(params.extract(1, v, s).str());
  return out;
}

std::string withoutAt(std::string name) {
  if (!name.empty() && name[0] == '@') name.erase(0, 1);
  return name;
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

int& systemChanges() {
  static int depth = 0;
  return depth;
}

}  // namespace

const std::vector<ControlField>& controlFieldTable() { return table(); }

ControlStage controlStageOf(std::string_view application) { return stageOf(application); }

bool hasControlFields(std::string_view application) {
  for (const ControlField& f : table())
    if (f.application == application) return true;
  return false;
}

const std::vector<std::string_view>& toolkitBatchJobs() {
  static const std::vector<std::string_view> jobs = {"WQ.CLEAR.FILE", "WQ.CLEAR.FLAT.FILE"};
  return jobs;
}

bool mayNameRoutine(RoutineRule rule, const std::string& routine, const mv::Var& user) {
  const std::string name = withoutAt(routine);
  if (name.empty()) return true;
  switch (rule) {
    case RoutineRule::None:
      return true;
    case RoutineRule::Operator:
      return operatorMayRunRoutine(user, name);
    case RoutineRule::BatchJob:
      if (std::find(toolkitBatchJobs().begin(), toolkitBatchJobs().end(), name) != toolkitBatchJobs().end())
        return true;
      return mv::isSiteRoutine(name);
    case RoutineRule::Version: {
      if (mv::isSiteRoutine(name)) return true;
      mv::File api;
      mv::Var rec;
      return openHostFile("F.EB.API", api).ok() && api.read(mv::Var(name), rec).ok();
    }
    case RoutineRule::Conversion:
      return mv::isSiteRoutine(name);
  }
  return false;
}

std::vector<ControlChange> changedControlFields(std::string_view application, const mv::Var& before,
                                                const mv::Var& after) {
  std::vector<ControlChange> out;
  if (!hasControlFields(application)) return out;
  const Fields fields = fieldsOf(application);
  for (const ControlField& row : table()) {
    if (row.application != application) continue;
    ControlChange c{std::string(row.field), 0, row.kind, row.routines};
    bool differs = false;
    if (row.field == "@ID") {
      differs = before.empty() && !after.empty();
    } else if (row.field == "*") {
      const long n = fields.dataFields ? fields.dataFields : std::max(before.dcount(std::string(1, mv::kFieldMark)),
                                                                      after.dcount(std::string(1, mv::kFieldMark)));
      differs = dataFields(before, n).str() != dataFields(after, n).str();
    } else if (row.field == kConvFunc) {
      const long func = fields.number(kConvFunc), param = fields.number(kConvParam);
      c.number = func;
      differs = func && param && apiParameters(before, func, param) != apiParameters(after, func, param);
    } else {
      c.number = fields.number(row.field);
      differs = c.number && before.extract(c.number).str() != after.extract(c.number).str();
    }
    if (differs) out.push_back(c);
  }
  return out;
}

std::vector<std::string> routinesNamed(std::string_view application, const ControlChange& change, const mv::Var& id,
                                       const mv::Var& after) {
  if (change.routines == RoutineRule::None) return {};
  // A record named by its routine may carry a suffix after a "-".
  if (change.field == "@ID") return {id.str().substr(0, id.str().find('-'))};
  if (change.field == kConvFunc) {
    const Fields fields = fieldsOf(application);
    return apiParameters(after, fields.number(kConvFunc), fields.number(kConvParam));
  }
  return change.number ? namesIn(after.extract(change.number)) : std::vector<std::string>{};
}

std::optional<RoutineRefused> routineRefused(std::string_view application, const std::vector<ControlChange>& changes,
                                             const mv::Var& id, const mv::Var& after, const mv::Var& user) {
  for (const ControlChange& c : changes) {
    if (c.routines == RoutineRule::None) continue;
    for (const std::string& routine : routinesNamed(application, c, id, after))
      if (!mayNameRoutine(c.routines, routine, user)) return RoutineRefused{c, withoutAt(routine)};
  }
  return std::nullopt;
}

std::string controlFieldError(const ControlChange& change, const std::string& detail) {
  return change.field + " - " + detail;
}

SystemChangeScope::SystemChangeScope() { ++systemChanges(); }
SystemChangeScope::~SystemChangeScope() { --systemChanges(); }
bool inSystemChange() { return systemChanges() > 0; }

}  // namespace host
