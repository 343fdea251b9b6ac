// OFS.ORVANE.MANAGER: runs one request through an application's main
// routine, in the caller's process, and answers with a reply.
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "host/commons.h"
#include "host/company.h"
#include "host/context_guard.h"
#include "host/fileio.h"
#include "host/ofs.h"
#include "host/session.h"
#include "host/template.h"
#include "mv/calls.h"
#include "mv/locks.h"
#include "mv/unwind.h"
#include "ofs_internal.h"

namespace host {
namespace {

constexpr char kSourceFile[] = "F.OFS.SOURCE";
constexpr char kVersionFile[] = "F.VERSION";

// A message id: the source, this process and a count, without "/" or ",".
std::string nextMessageId(const std::string& sourceId) {
  static std::uint64_t count = 0;
  std::string source = sourceId.empty() ? "OFS" : sourceId;
  for (char& c : source)
    if (c == '/' || c == ',' || static_cast<unsigned char>(c) < ' ') c = '.';
  return source + "." + std::to_string(::getpid()) + "." + std::to_string(++count);
}

bool readRecord(const std::string& file, const std::string& id, mv::Var& record) {
  mv::File f;
  return openHostFile(file, f).ok() && f.read(mv::Var(id), record).ok();
}

// Only an application may be named: one with files (a FILE.CONTROL record
// with its description) and a main routine. Any other routine callable by
// name stays out of reach of a request.
bool isApplication(const std::string& name) {
  mv::Var control;
  return cacheRead("F.FILE.CONTROL", mv::Var(name), control).ok() &&
         !control.extract(kFileControlDescription).empty() && mv::routineExists(name);
}

RequestError recordError(std::string text) { return RequestError{"", 1, 1, std::move(text)}; }

// Everything the request changes in the caller's process comes back on
// every way out: the input context, the user the request ran as, and the
// locks the request took.
class CallerState {
 public:
  CallerState()
      : context_(context::kWhole),
        operator_(commons().OPERATOR),
        user_(commons().R_USER),
        language_(commons().LANGUAGE),
        locks_(mv::lockMark()) {}
  ~CallerState() {
    mv::releaseLocksSince(locks_);
    Commons& H = commons();
    H.OPERATOR = operator_;
    H.R_USER = user_;
    H.LANGUAGE = language_;
  }
  CallerState(const CallerState&) = delete;
  CallerState& operator=(const CallerState&) = delete;
  void releaseRequestLocks() const { mv::releaseLocksSince(locks_); }

 private:
  // Holds the caller's company (ID.COMPANY, R.COMPANY, R.DATES, TODAY, LCCY)
  // as the caller had it loaded; reading it again could only fail (the
  // record gone meanwhile) or differ from what the caller was working with.
  ContextGuard context_;
  mv::Var operator_, user_, language_;
  mv::LockMark locks_;
};

// What the run did, read while the request's company and definitions are
// still in place.
struct RunResult {
  bool unwound = false;
  std::string text;            // the unwinding's TEXT, or why the run did not start
  std::vector<std::string> fieldNames;
  StayReport report;
};

bool isWrite(RecordEvent::Kind k) {
  return k == RecordEvent::Kind::Unauthorised || k == RecordEvent::Kind::Authorised ||
         k == RecordEvent::Kind::Deleted || k == RecordEvent::Kind::Reversed ||
         k == RecordEvent::Kind::Validated;
}

// The last event of the kinds asked for; nullptr when there is none.
template <typename Pred>
const RecordEvent* lastEvent(const StayReport& report, Pred pred) {
  for (auto it = report.records.rbegin(); it != report.records.rend(); ++it)
    if (pred(it->kind)) return &*it;
  return nullptr;
}

class Manager {
 public:
  Manager(const std::string& sourceId, const std::string& message, OfsOrigin origin, bool toolkitFixedSettings)
      : sourceId_(sourceId),
        message_(message),
        origin_(origin),
        toolkitFixedSettings_(toolkitFixedSettings),
        msgId_(nextMessageId(sourceId)) {}

  std::string run() {
    const std::string parseError = parseOfsRequest(message_, request_);
    request_.toolkitFixedSettings = toolkitFixedSettings_;
    replyId_ = request_.recordId();
    // A request that names a user but does not parse may have had its parts
    // shifted by a comma in the password: whatever it would echo, as the id
    // or in the error text, could be a piece of that password.
    std::string error = parseError;
    if (!error.empty() && !(request_.user.empty() && request_.password.empty())) {
      replyId_ = "";
      error = "REQUEST MALFORMED";
    }
    if (mv::Result r = readOfsSource(sourceId_, source_); !r)
      return reject({recordError(r.outcome == mv::Outcome::NotFound ? "OFS.SOURCE RECORD MISSING" : r.text)});
    if (!error.empty()) return reject({recordError(error)});
    if (!admitOfsRequest(request_, source_, origin_, user_)) {
      if (!user_.readFailure.empty()) return reject({recordError(user_.readFailure)});
      return securityViolation();
    }
    if (!isApplication(request_.application))
      return reject({recordError("APPLICATION " + request_.application + " MISSING")});
    if (!request_.version.empty()) {
      const std::string versionId = request_.application + "," + request_.version;
      mv::Var version;
      if (!readRecord(kVersionFile, versionId, version) || version.empty())
        return reject({recordError("VERSION " + versionId + " MISSING")});
    }
    CallerState caller;
    return drive(caller);
  }

 private:
  // A request from a folder refused by the folder's own rules says which:
  // whoever wrote it into the folder learns what to change. Any other
  // refusal tells nothing more.
  std::string securityViolation() const {
    const std::string notActedFor = " AND OFS.SOURCE " + sourceId_ + " DOES NOT ACT FOR " + user_.id;
    std::string rule;
    switch (user_.folderRule) {
      case FolderRule::NoUserNotActedFor: rule = "THE REQUEST NAMES NO USER" + notActedFor; break;
      case FolderRule::NoPasswordNotActedFor:
        // Named as the request names the user, so a name that does not
        // exist reads as one that does.
        rule = "THE REQUEST GIVES NO PASSWORD FOR " + request_.user + " AND OFS.SOURCE " + sourceId_ +
               " DOES NOT ACT FOR " + request_.user;
        break;
      case FolderRule::None: return kSecurityViolation;
    }
    // One line of text, as every reply.
    return std::string(kSecurityViolation) + " - " + cleanErrorText(rule);
  }

  std::string reject(std::vector<RequestError> errors) const {
    return ofsRejection(replyId_, msgId_, errors);
  }

  // The request's context, the run in it, and the reply.
  std::string drive(CallerState& caller) {
    Commons& H = commons();
    if (!request_.company.empty() && request_.company != H.ID_COMPANY.str()) {
      if (Status s = loadCompany(mv::Var(request_.company)); !s)
        return reject({recordError("COMPANY " + request_.company + " MISSING")});
    }
    enterRequest(H);
    const bool validate = request_.action == "VALIDATE";
    OfsRequestSource source(request_, validate);
    RunResult result;
    {
      InputSourceScope scope(&source);
      RunOptions options;
      options.version = request_.version;
      options.function = mv::Var(request_.function);
      options.validateOnly = validate;
      options.toolkitFixedSettings = request_.toolkitFixedSettings;
      try {
        if (Status s = runApplication(request_.application, options, &result.report); !s) {
          result.unwound = true;
          result.text = s.error;
        }
      } catch (const mv::Unwind& u) {
        result.unwound = true;
        result.text = u.text().empty() ? "FATAL ERROR IN " + u.routine() : u.text();
      } catch (const std::exception& e) {
        result.unwound = true;
        result.text = e.what();
      }
      if (result.unwound) caller.releaseRequestLocks();
      result.fieldNames = definedFieldNames();
    }
    return reply(source, result);
  }

  void enterRequest(Commons& H) {
    H.ZEHACTIVE = mv::Var("1");
    H.OFS_SOURCE_REC = source_;
    H.OFS_SOURCE_ID = mv::Var(sourceId_);
    H.OFS_MESSAGE = mv::Var("");  // the request itself may carry a password
    for (mv::Var* v : {&H.E, &H.ETEXT, &H.TEXT, &H.END_ERROR, &H.T_ETEXT, &H.MESSAGE, &H.T_SEQU,
                       &H.COMI, &H.COMI_ENRI, &H.ID_NEW})
      *v = mv::Var("");
    for (mv::Dim* d : {&H.R_NEW, &H.R_OLD, &H.R_NEW_LAST}) d->clear();
    if (!request_.user.empty()) {
      H.OPERATOR = mv::Var(user_.id);
      H.R_USER = user_.record;
      const mv::Var language = user_.record.extract(4);
      H.LANGUAGE = language.empty() ? mv::Var("1") : language;
    }
  }

  // A request succeeds only when its record was written (or, validating,
  // would have been), or when S showed it; anything else is a rejection
  // that says why.
  std::string reply(const OfsRequestSource& source, const RunResult& result) {
    const StayReport& report = result.report;
    if (const RecordEvent* any = lastEvent(report, [](RecordEvent::Kind) { return true; });
        any && !any->id.empty())
      replyId_ = any->id;
    if (result.unwound) {
      std::vector<RequestError> errors{recordError(result.text)};
      errors.insert(errors.end(), source.errors.begin(), source.errors.end());
      return reject(errors);
    }
    const FieldNames names(request_.application, result.fieldNames);
    const bool validate = request_.action == "VALIDATE";
    const RecordEvent* read =
        lastEvent(report, [](RecordEvent::Kind k) { return k == RecordEvent::Kind::Read; });
    if (request_.function == "S") {
      if (read && source.errors.empty())
        return ofsSuccess(read->id, msgId_, recordTokens(read->record, names, {}));
    } else if (const RecordEvent* w = lastEvent(report, isWrite)) {
      if (validate == (w->kind == RecordEvent::Kind::Validated))
        return ofsSuccess(w->id, msgId_, recordTokens(w->record, names, source.overrides));
    }
    if (!source.errors.empty()) return reject(source.errors);
    return reject({recordError(read ? "RECORD NOT WRITTEN" : "RECORD NOT PROCESSED")});
  }

  const std::string& sourceId_;
  const std::string& message_;
  OfsOrigin origin_;
  bool toolkitFixedSettings_;
  std::string msgId_;
  std::string replyId_;
  OfsRequest request_;
  mv::Var source_;
  OfsUser user_;
};

}  // namespace

mv::Result readOfsSource(const std::string& sourceId, mv::Var& record) {
  return readRecordForCheck(kSourceFile, sourceId, record);
}

std::string processOfsRequest(const std::string& sourceId, const std::string& message,
                              OfsOrigin origin) {
  prologue();
  return Manager(sourceId, message, origin, false).run();
}

namespace {
ToolkitRequestWatch g_watch = nullptr;
void* g_watchContext = nullptr;
}  // namespace

void watchToolkitRequests(ToolkitRequestWatch watch, void* context) {
  g_watch = watch;
  g_watchContext = context;
}

std::string processToolkitOfsRequest(const std::string& sourceId, const std::string& message,
                                     OfsOrigin origin) {
  prologue();
  std::string reply = Manager(sourceId, message, origin, true).run();
  if (g_watch) g_watch(message, reply, g_watchContext);
  return reply;
}

namespace {
std::atomic<OfsOrigin> g_driverOrigin{OfsOrigin::Inside};
}  // namespace

void setDriverOrigin(OfsOrigin origin) { g_driverOrigin = origin; }
OfsOrigin driverOrigin() { return g_driverOrigin; }

}  // namespace host

// OFS.ORVANE.MANAGER(sourceId, message): the message goes in as a request
// and comes back as the reply. It comes from wherever the run's driver says.
MV_ROUTINE("OFS.ORVANE.MANAGER", VRK_OFS_2EORVANE_2EMANAGER, 2) {
  const std::string reply =
      host::processOfsRequest(args[0]->str(), args[1]->str(), host::driverOrigin());
  *args[1] = mv::Var(reply);
}
