// OFS.ORVANE.MANAGER: runs one request through an application's main
// routine, in the caller's process, and answers with a reply.
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "host/commons.h"
#include "host/company.h"
#include "host/fileio.h"
#include "host/ofs.h"
#include "host/session.h"
#include "host/stdsel.h"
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

// The path of a file of the current company, "" when it does not open.
std::string pathOf(const std::string& name) {
  mv::File f;
  return openHostFile(name, f).ok() ? f.path() : std::string();
}

RequestError recordError(std::string text) { return RequestError{"", 1, 1, std::move(text)}; }

// Everything the request changes in the caller's process comes back on
// every way out: the input context, the user the request ran as, and the
// locks the request took.
class CallerState {
 public:
  CallerState()
      : context_(saveContext()),
        operator_(commons().OPERATOR),
        user_(commons().R_USER),
        language_(commons().LANGUAGE),
        company_(commons().ID_COMPANY),
        locks_(mv::lockMark()) {}
  ~CallerState() {
    mv::releaseLocksSince(locks_);
    Commons& H = commons();
    if (H.ID_COMPANY.str() != company_.str() && !company_.empty()) loadCompany(company_);
    restoreContext(context_);
    H.OPERATOR = operator_;
    H.R_USER = user_;
    H.LANGUAGE = language_;
  }
  CallerState(const CallerState&) = delete;
  CallerState& operator=(const CallerState&) = delete;
  void releaseRequestLocks() const { mv::releaseLocksSince(locks_); }

 private:
  InputContext context_;
  mv::Var operator_, user_, language_, company_;
  mv::LockMark locks_;
};

// What the run left behind, read while the request's company and
// definitions are still in place.
struct RunResult {
  bool unwound = false;
  std::string unwindText;
  std::vector<RequestError> endErrors;  // T.ETEXT entries nobody collected
  std::vector<std::string> fieldNames;
  bool written = false;
  mv::Var writtenRecord;
  std::string recordId;
};

class Manager {
 public:
  Manager(const std::string& sourceId, const std::string& message, OfsOrigin origin)
      : sourceId_(sourceId), message_(message), origin_(origin), msgId_(nextMessageId(sourceId)) {}

  std::string run() {
    const std::string parseError = parseOfsRequest(message_, request_);
    replyId_ = request_.recordId();
    if (!readRecord(kSourceFile, sourceId_, source_))
      return reject({recordError("OFS.SOURCE RECORD MISSING")});
    if (!parseError.empty()) return reject({recordError(parseError)});
    if (!admitOfsRequest(request_, source_, origin_, user_)) return kSecurityViolation;
    if (!mv::routineExists(request_.application))
      return reject({recordError("APPLICATION " + request_.application + " MISSING")});
    if (!request_.version.empty()) {
      const std::string versionId = request_.application + "," + request_.version;
      if (!readRecord(kVersionFile, versionId, version_))
        return reject({recordError("VERSION " + versionId + " MISSING")});
    }
    CallerState caller;
    return drive(caller);
  }

 private:
  std::string reject(std::vector<RequestError> errors) const {
    return ofsRejection(replyId_, msgId_, errors);
  }

  // Steps 4 to 10: the request's context, the run, the reply.
  std::string drive(CallerState& caller) {
    Commons& H = commons();
    if (!request_.company.empty() && request_.company != H.ID_COMPANY.str()) {
      if (Status s = loadCompany(mv::Var(request_.company)); !s)
        return reject({recordError("COMPANY " + request_.company + " MISSING")});
    }
    enterRequest(H);
    OfsRequestSource source(request_, request_.action == "VALIDATE");
    RunResult result;
    {
      InputSourceScope scope(&source);
      WriteWatch watch;
      try {
        mv::call(request_.application, {});
      } catch (const mv::Unwind& u) {
        result.unwound = true;
        result.unwindText = u.text().empty() ? "FATAL ERROR IN " + u.routine() : u.text();
      } catch (const std::exception& e) {
        result.unwound = true;
        result.unwindText = e.what();
      }
      if (result.unwound) caller.releaseRequestLocks();
      collect(H, source, watch, result);
    }
    return reply(source, result);
  }

  void enterRequest(Commons& H) {
    H.ZEHACTIVE = mv::Var("1");
    H.OFS_SOURCE_REC = source_;
    H.OFS_SOURCE_ID = mv::Var(sourceId_);
    H.OFS_MESSAGE = mv::Var("");  // the request itself may carry a password
    H.APPLICATION = mv::Var(request_.application);
    H.V_FUNCTION = mv::Var(request_.function);
    H.PGM_VERSION = mv::Var(request_.version.empty() ? "" : "," + request_.version);
    H.R_VERSION.parse(version_);
    if (!request_.authNo.empty()) {
      const mv::Var noOfAuth = fieldNumber("VERSION", mv::Var("NO.OF.AUTH"));
      if (noOfAuth.isNumeric() && noOfAuth.toInt() >= 1)
        H.R_VERSION(static_cast<std::size_t>(noOfAuth.toInt())) = mv::Var(request_.authNo);
    }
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

  // Reads what the run did while its company and definitions still hold.
  void collect(Commons& H, const OfsRequestSource& source, const WriteWatch& watch,
               RunResult& result) {
    result.fieldNames = definedFieldNames();
    result.recordId = source.idSettled() && !source.settledId().empty() ? source.settledId().str()
                                                                       : request_.recordId();
    const std::string app = "F." + request_.application;
    const std::string live = pathOf(app), nau = pathOf(app + "$NAU");
    const bool liveWritten = !live.empty() && watch.touched(live, result.recordId);
    const bool nauWritten = !nau.empty() && watch.touched(nau, result.recordId);
    result.written = liveWritten || nauWritten;
    if (result.written) {
      // The record as it now stands: authorised, else unauthorised; a record
      // that is gone (a deletion) is answered with what was deleted.
      mv::Var rec;
      if (liveWritten && readRecord(app, result.recordId, rec)) result.writtenRecord = rec;
      else if (nauWritten && readRecord(app + "$NAU", result.recordId, rec))
        result.writtenRecord = rec;
      else result.writtenRecord = source.recordAtCommand();
    }
    if (source.errors.empty() && H.END_ERROR.truth()) {
      const FieldNames names(request_.application, result.fieldNames);
      const mv::Var& t = H.T_ETEXT;
      const long fields = t.dcount(std::string(1, mv::kFieldMark));
      for (long f = 1; f <= fields; ++f) {
        const mv::Var field = t.extract(f);
        const long values = field.empty() ? 0 : field.dcount(std::string(1, mv::kValueMark));
        for (long v = 1; v <= values; ++v) {
          const mv::Var value = field.extract(1, v);
          const long subs = value.empty() ? 0 : value.dcount(std::string(1, mv::kSubValueMark));
          for (long s = 1; s <= subs; ++s) {
            const mv::Var text = value.extract(1, 1, s);
            if (text.empty()) continue;
            std::string name = names.of(f);
            result.endErrors.push_back({name.empty() ? std::to_string(f) : name, v, s, text.str()});
          }
        }
      }
    }
  }

  std::string reply(const OfsRequestSource& source, const RunResult& result) {
    replyId_ = result.recordId;
    if (result.unwound) {
      std::vector<RequestError> errors{recordError(result.unwindText)};
      errors.insert(errors.end(), source.errors.begin(), source.errors.end());
      return reject(errors);
    }
    const FieldNames names(request_.application, result.fieldNames);
    const bool validate = request_.action == "VALIDATE";
    if (result.written && !validate)
      return ofsSuccess(replyId_, msgId_, recordTokens(result.writtenRecord, names, source.overrides));
    const bool errors = !source.errors.empty() || !result.endErrors.empty();
    if (!errors && !result.written) {
      if (request_.function == "S" && source.reachedCommand())
        return ofsSuccess(replyId_, msgId_, recordTokens(source.recordAtCommand(), names, {}));
      if (validate && request_.function != "S" && source.commandTaken() &&
          source.messageAfterCommand().str() != "ERROR")
        return ofsSuccess(replyId_, msgId_,
                          recordTokens(source.recordAtCommand(), names, source.overrides));
    }
    if (!source.errors.empty()) return reject(source.errors);
    if (!result.endErrors.empty()) return reject(result.endErrors);
    if (validate && result.written) return reject({recordError("VALIDATE MAY NOT WRITE")});
    return reject({recordError(source.reachedCommand() ? "RECORD NOT WRITTEN"
                                                       : "RECORD NOT PROCESSED")});
  }

  const std::string& sourceId_;
  const std::string& message_;
  OfsOrigin origin_;
  std::string msgId_;
  std::string replyId_;
  OfsRequest request_;
  mv::Var source_, version_;
  OfsUser user_;
};

}  // namespace

std::string processOfsRequest(const std::string& sourceId, const std::string& message,
                              OfsOrigin origin) {
  prologue();
  return Manager(sourceId, message, origin).run();
}

}  // namespace host

// OFS.ORVANE.MANAGER(sourceId, message): the message goes in as a request
// and comes back as the reply.
MV_ROUTINE("OFS.ORVANE.MANAGER", VRK_OFS_2EORVANE_2EMANAGER, 2) {
  const std::string reply =
      host::processOfsRequest(args[0]->str(), args[1]->str(), host::OfsOrigin::Inside);
  *args[1] = mv::Var(reply);
}
