// The folder listener of an OFS source: requests left as records of the
// source's input folder are sent, and their replies left in its reply folder.
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "host/commons.h"
#include "host/fileio.h"
#include "host/host_files.h"
#include "host/ofs.h"
#include "host/os.h"
#include "host/phantom.h"
#include "host/session.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/files.h"
#include "mv/unwind.h"

namespace host {
namespace {

constexpr char kSourceFile[] = "F.OFS.SOURCE";
// The batch stage of a source: the auto-function manager writes the requests
// of the definitions the source lists (its LOCAL.REF field).
constexpr char kBatchManager[] = "OFS.AUTO.FUNCTION.MANAGER";
constexpr long kSourceLocalRef = 25;

// Whoever may input an OFS.SOURCE names its folders, and a drain removes
// every record of the one and writes into the other: a folder is used only
// inside the installation and away from the host's own files (the account
// folder holds them). "" when it opened, else why not.
std::string openFolder(const mv::Var& name, mv::File& out) {
  if (name.empty() || !mv::openFile(name.str(), out).ok()) return "MISSING";
  if (!insideInstallation(out.path())) return "OUTSIDE THE INSTALLATION";
  if (touchesHostFiles(out.path())) return "HOLDS FILES THE HOST NEEDS";
  return "";
}

// Runs the batch stage; "" or the text it ended with.
std::string runBatchStage(Commons& H, const mv::Var& source, const std::string& sourceId) {
  if (source.extract(kSourceLocalRef).empty() || !mv::routineExists(kBatchManager)) return "";
  H.OFS_SOURCE_REC = source;
  H.OFS_SOURCE_ID = mv::Var(sourceId);
  try {
    mv::call(kBatchManager, {});
  } catch (const mv::Unwind& u) {
    return u.text().empty() ? "FATAL ERROR IN " + u.routine() : u.text();
  }
  return "";
}

}  // namespace

namespace {

// The status is the third "/"-part of a reply (see host/ofs.h).
bool refusal(const std::string& reply) {
  if (reply.rfind(kSecurityViolation, 0) == 0) return true;
  const std::size_t first = reply.find('/');
  const std::size_t second = first == std::string::npos ? first : reply.find('/', first + 1);
  return second != std::string::npos && reply.compare(second + 1, 2, "-1") == 0;
}

}  // namespace

DrainResult drainOfsSource(const std::string& sourceId, bool withBatchStage) {
  Commons& H = prologue();
  DrainResult result;
  mv::File sources;
  mv::Var source;
  if (!openHostFile(kSourceFile, sources).ok() || !sources.read(mv::Var(sourceId), source).ok()) {
    result.error = "OFS.SOURCE " + sourceId + " MISSING";
    return result;
  }
  mv::File in, out;
  if (const std::string why = openFolder(source.extract(kOfsSourceInDir), in); !why.empty()) {
    result.error = "INPUT FOLDER OF " + sourceId + " " + why;
    return result;
  }
  if (const std::string why = openFolder(source.extract(kOfsSourceReplyDir), out); !why.empty()) {
    result.error = "REPLY FOLDER OF " + sourceId + " " + why;
    return result;
  }
  if (withBatchStage) result.error = runBatchStage(H, source, sourceId);

  std::vector<std::string> ids;
  if (mv::Result r = in.selectIds(ids); !r.ok()) {
    result.error = r.text;
    return result;
  }
  for (const std::string& id : ids) {
    mv::Var request;
    if (!in.read(mv::Var(id), request).ok()) continue;  // taken by another listener
    // A request is one line; a folder record's fields are its lines.
    const std::string message = request.extract(1).str();
    const std::string reply = processOfsRequest(sourceId, message, OfsOrigin::Folder);
    ++result.sent;
    if (refusal(reply)) ++result.refused;
    if (mv::Result w = out.write(mv::Var(id), mv::Var(reply)); !w.ok()) {
      result.error = "UNABLE TO WRITE REPLY " + id + ": " + w.text;
      return result;
    }
    (void)in.remove(mv::Var(id));
  }
  return result;
}

// OFS.FOLDER.LISTENER: the listener as a background process (see host/ofs.h).
namespace {

constexpr char kPhantomFile[] = "F.EB.PHANTOM";

struct FolderListener {
  mv::File phantoms;
  mv::Var id;
  std::string sourceId;
  mv::Var sleepSeconds;

  // Changes the record under its lock, so a stop request input meanwhile
  // is neither lost nor overwritten. False when the record has gone.
  bool update(const std::function<void(mv::Var&)>& change) {
    mv::Var rec;
    if (!phantoms.readU(id, rec).ok()) {
      (void)phantoms.release(id);
      return false;
    }
    change(rec);
    const bool written = phantoms.write(id, rec).ok();
    (void)phantoms.release(id);
    return written;
  }

  void close(const std::string& text) {
    (void)update([&](mv::Var& rec) {
      rec.replace(kPhantomStatus, mv::Var(kPhantomClosed));
      rec.replace(kPhantomStatusText, mv::Var(text));
    });
  }

  // Marks the record started; false (the record closed with the reason)
  // when there is nothing to listen to.
  bool START() {
    Commons& H = prologue();
    id = H.ID_NEW;
    if (!openHostFile(kPhantomFile, phantoms)) fatalError("OFS.FOLDER.LISTENER", "UNABLE TO OPEN F.EB.PHANTOM");
    mv::Var rec;
    if (!phantoms.read(id, rec).ok()) fatalError("OFS.FOLDER.LISTENER", "EB.PHANTOM " + id.str() + " MISSING");
    sourceId = rec.extract(kPhantomOfsSource).str();
    sleepSeconds = rec.extract(kPhantomSleepSeconds);
    if (sourceId.empty()) {
      close("SHUTDOWN ERROR - OFS.SOURCE MISSING");
      return false;
    }
    return update([](mv::Var& r) {
      r.replace(kPhantomStatus, mv::Var(kPhantomActive));
      r.replace(kPhantomStatusText, mv::cat(mv::Var("Started at "), mv::TIMEDATE()));
    });
  }

  // A stop request, or the record gone, ends the run.
  bool CHECK_SHUTDOWN() {
    mv::Var rec;
    if (!phantoms.read(id, rec).ok()) return true;
    sleepSeconds = rec.extract(kPhantomSleepSeconds);
    if (rec.extract(kPhantomStopRequest).str().rfind('S', 0) != 0) return false;
    close("MANUAL SHUTDOWN");
    return true;
  }

  // One pass over the folder; an error ends the run with its reason on
  // the record (a request whose reply could not be written stays).
  bool DRAIN(bool first) {
    const DrainResult r = drainOfsSource(sourceId, first);
    if (r.error.empty()) return true;
    close("SHUTDOWN ERROR - " + r.error);
    return false;
  }

  // An empty, unreadable or non-positive pause is a second: the loop never spins.
  void SLEEP_BETWEEN_PASSES() {
    const bool usable = !sleepSeconds.empty() && sleepSeconds.isNumeric() && sleepSeconds.toInt() > 0;
    mv::SLEEP(usable ? sleepSeconds : mv::Var(1));
  }

  void run() {
    if (!START()) return;
    for (bool first = true; !CHECK_SHUTDOWN(); first = false) {
      if (!DRAIN(first)) return;
      SLEEP_BETWEEN_PASSES();
    }
  }
};

}  // namespace
}  // namespace host

MV_ROUTINE("OFS.FOLDER.LISTENER", VRK_OFS_2EFOLDER_2ELISTENER, 0) { host::FolderListener().run(); }
