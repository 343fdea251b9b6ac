// The folder listener of an OFS source: requests left as records of the
// source's input folder are sent, and their replies left in its reply folder.
#include <exception>
#include <string>
#include <vector>

#include "host/commons.h"
#include "host/fileio.h"
#include "host/ofs.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/unwind.h"

namespace host {
namespace {

constexpr char kSourceFile[] = "F.OFS.SOURCE";
// The batch stage of a source: the auto-function manager writes the requests
// of the definitions the source lists (its LOCAL.REF field).
constexpr char kBatchManager[] = "OFS.AUTO.FUNCTION.MANAGER";
constexpr long kSourceLocalRef = 25;

bool openFolder(const mv::Var& name, mv::File& out) {
  return !name.empty() && mv::openFile(name.str(), out).ok();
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

DrainResult drainOfsSource(const std::string& sourceId) {
  Commons& H = prologue();
  DrainResult result;
  mv::File sources;
  mv::Var source;
  if (!openHostFile(kSourceFile, sources).ok() || !sources.read(mv::Var(sourceId), source).ok()) {
    result.error = "OFS.SOURCE " + sourceId + " MISSING";
    return result;
  }
  mv::File in, out;
  if (!openFolder(source.extract(kOfsSourceInDir), in)) {
    result.error = "INPUT FOLDER OF " + sourceId + " MISSING";
    return result;
  }
  if (!openFolder(source.extract(kOfsSourceReplyDir), out)) {
    result.error = "REPLY FOLDER OF " + sourceId + " MISSING";
    return result;
  }
  result.error = runBatchStage(H, source, sourceId);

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
    if (mv::Result w = out.write(mv::Var(id), mv::Var(reply)); !w.ok()) {
      result.error = "UNABLE TO WRITE REPLY " + id + ": " + w.text;
      return result;
    }
    (void)in.remove(mv::Var(id));
  }
  return result;
}

}  // namespace host
