// OPFF: cached file opening (see file_cache.h).
//
// YIN<1,1> the name (host file, VOC name or path), <1,2> the VOC id for a
// directory it creates, <2> "NO.FATAL.ERROR", "CREATE" or "", <3>
// "SEQUENTIAL" for a record opened as a sequential file, <4> that record.
//
// What callers may rely on, odd as some of it is:
//   - a host file that OPF opens is never cached, so OPF runs every time;
//   - the key of a file is its name, of a sequential record name "." id, so
//     the file "A.B" and the record B of A share one key;
//   - VOC is opened on every call that is not answered from the cache or by
//     OPF, and a VOC that does not open ends the run;
//   - "CREATE" of a sequential record that does not open does nothing;
//   - entries are never checked: a directory removed after it was cached
//     keeps its handle;
//   - one sequential record has one handle, whatever key opened it, and the
//     ring closes the one it evicts, so a run keeps at most 500 open.
#include "shared/file_cache.h"

#include <string>
#include <unordered_map>

#include "host/commons.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/process_state.h"
#include "mv/system.h"
#include "shared/command_text.h"
#include "shared/host_calls.h"
#include "shared/nuvantis_common.h"

namespace nuv {
namespace {

constexpr char kSeqTokenPrefix[] = "\x1F" "SEQ ";

// Sequential records handed out by OPFF, one per item path, as the host
// keeps one file variable per file. The serial in a token tells a record
// opened afresh from one the ring closed before.
struct SeqEntry {
  std::size_t serial = 0;
  mv::SeqFile file;
};
struct SeqFiles {
  std::unordered_map<std::string, SeqEntry> byPath;
  std::size_t nextSerial = 0;
};
SeqFiles& seqFiles() {
  static SeqFiles files;
  return files;
}

std::string tokenOf(const SeqEntry& e, const std::string& path) {
  return kSeqTokenPrefix + std::to_string(e.serial) + " " + path;
}

// The path and serial a token names; false for anything else.
bool parseToken(const std::string& t, std::size_t& serial, std::string& path) {
  const std::string_view prefix(kSeqTokenPrefix);
  if (t.compare(0, prefix.size(), prefix) != 0) return false;
  std::size_t i = prefix.size(), n = 0;
  if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) n = n * 10 + static_cast<std::size_t>(t[i] - '0');
  if (i >= t.size() || t[i] != ' ') return false;
  serial = n;
  path = t.substr(i + 1);
  return true;
}

// A process reset (mv/process_state.h) closes them; the ring's handles
// in NUVANTIS_COMMON go with the commons.
const bool kResetWithTheProcess = (mv::addProcessReset([] { seqFiles().byPath.clear(); }), true);

}  // namespace

mv::Var seqFileVariable(const mv::SeqFile& file) {
  SeqFiles& files = seqFiles();
  auto [it, added] = files.byPath.try_emplace(file.path());
  if (added) it->second = SeqEntry{files.nextSerial++, file};
  return mv::Var(tokenOf(it->second, it->first));
}

mv::SeqFile* seqFileOf(const mv::Var& handle) {
  std::size_t serial = 0;
  std::string path;
  if (!parseToken(handle.str(), serial, path)) return nullptr;
  auto& byPath = seqFiles().byPath;
  auto it = byPath.find(path);
  if (it == byPath.end() || it->second.serial != serial) return nullptr;
  return &it->second.file;
}

void closeSeqFile(const mv::Var& handle) {
  std::size_t serial = 0;
  std::string path;
  if (!parseToken(handle.str(), serial, path)) return;
  auto& byPath = seqFiles().byPath;
  auto it = byPath.find(path);
  if (it == byPath.end() || it->second.serial != serial) return;
  it->second.file.close();
  byPath.erase(it);
}

namespace {

struct Request {
  host::Commons& H;
  NuvantisCommon& C;
  mv::Var name, vocId, instruction, recordId;
  bool sequential = false;
  mv::Var key;
  mv::Var handle;   // what the direct open produced
  mv::Var fatal;    // the fatal message, "" while none
  bool searching = true;
  mv::File voc;
};

// A run that has cached nothing yet starts with an empty ring, whatever an
// earlier run left in the commons.
void RESET_CACHE(NuvantisCommon& C) {
  if (C.OPFF_OPFF_NO.assigned() && C.OPFF_OPFF_NO.truth()) return;
  C.OPFF_OPFF_NO = mv::Var(0);
  C.OPFF_T_OPFF = mv::Var("");
  for (std::size_t i = 1; i <= kOpffCacheSize; ++i) C.OPFF_R_OPFF(i) = mv::Var("");
}

void stop(Request& r, mv::Var message) {
  r.fatal = std::move(message);
  r.searching = false;
}

// A request without a name, or a sequential one without its record id,
// ends the run.
void CHECK_REQUEST(Request& r) {
  if (!r.name.truth()) return stop(r, mv::Var("FLAT FILE NAME - NOT SUPPLIED"));
  if (r.sequential && !r.recordId.truth())
    stop(r, mv::cat(mv::Var("RECORD ID FOR SEQUENTIAL FILE "), r.name, " - MISSING"));
}

// A file (or sequential record) opened before is answered from the ring.
void FROM_CACHE(Request& r, mv::Var& YOUT) {
  r.key = r.sequential ? mv::cat(r.name, ".", r.recordId) : r.name;
  long pos = 0;
  if (r.C.OPFF_T_OPFF.locate(r.key, pos)) {
    YOUT = r.C.OPFF_R_OPFF(static_cast<std::size_t>(pos));
    r.searching = false;
  }
}

// A file the host knows is opened by the host on every call and never
// cached, so the host keeps deciding what the name means.
void THROUGH_OPF(Request& r, mv::Var& YOUT) {
  if (r.sequential) return;
  const mv::Var kept = r.H.ETEXT;
  r.H.ETEXT = mv::Var("");
  mv::Var name = mv::cat(r.name, mv::FM, "NO.FATAL.ERROR"), handle;
  hostcall::opf(name, handle);
  if (r.H.ETEXT.empty()) {
    YOUT = handle;
    r.searching = false;
  }
  r.H.ETEXT = kept;
}

// Everything else is found, or made, through VOC: a VOC that does not open
// ends the run.
void OPEN_VOC(Request& r) {
  if (!mv::openFile("VOC", r.voc)) r.fatal = mv::Var("UNABLE TO OPEN VOC");
}

bool DIRECT_OPEN(Request& r) {
  if (r.sequential) {
    mv::SeqFile seq;
    const mv::Result opened = mv::SeqFile::open(r.name.str(), r.recordId, seq);
    if (opened.outcome == mv::Outcome::Error) return false;
    if (!opened.ok() && !seq.create().ok()) return false;
    r.handle = seqFileVariable(seq);
    return true;
  }
  mv::File file;
  if (!mv::openFile(r.name.str(), file)) return false;
  r.handle = host::fileVariable(file);
  return true;
}

// "CREATE" for a file: the directory file and its VOC pointer.
void CREATE_DIRECTORY_FILE(Request& r) {
  mv::Var existing;
  if (r.voc.read(r.vocId, existing).ok()) {
    r.fatal = mv::cat(mv::Var("VOC "), r.vocId, " EXISTS FOR ", existing.extract(2),
                      ". PASSED FILE NAME - ", r.name);
    return;
  }
  if (!commandItemSafe(r.name.str())) {
    r.fatal = mv::Var("UNABLE TO CREATE " + visibleText(r.name.str()) +
                      " - A FILE NAME MAY NOT HOLD QUOTES, MARKS OR CONTROL CHARACTERS");
    return;
  }
  mv::execute("CREATE-FILE " + quotedItem(r.name.str()) + " TYPE=UD");
  if (!DIRECT_OPEN(r)) {
    r.fatal = mv::cat(mv::Var("UNABLE TO CREATE "), r.name);
    return;
  }
  const mv::Var pointer = mv::cat(mv::Var("F"), mv::FM, r.name, mv::FM, "BP]D");
  if (!r.voc.write(r.vocId, pointer).ok())
    r.fatal = mv::cat(mv::Var("UNABLE TO WRITE TO VOC/"), r.vocId);
}

void WHEN_NOT_OPENED(Request& r) {
  const std::string& instruction = r.instruction.str();
  if (instruction == "NO.FATAL.ERROR") {
    r.H.ETEXT = mv::cat(mv::Var("UNABLE TO OPEN "), r.name);
  } else if (instruction == "CREATE") {
    if (!r.vocId.truth())
      r.fatal = mv::cat(mv::Var("VOC ID FOR "), r.name, " - NOT SUPPLIED");
    else if (!r.sequential)
      CREATE_DIRECTORY_FILE(r);
  }
}

// A sequential record the ring lets go of is closed, unless another key
// (the same item by another name) still holds it: a run that opens
// thousands of records keeps at most one descriptor per slot.
void EVICT(NuvantisCommon& C, std::size_t slot) {
  const mv::Var old = C.OPFF_R_OPFF(slot);
  if (seqFileOf(old) == nullptr) return;
  for (std::size_t i = 1; i <= kOpffCacheSize; ++i)
    if (i != slot && C.OPFF_R_OPFF(i).str() == old.str()) return;
  closeSeqFile(old);
}

// The ring: the next slot after the last one used, 500 wrapping to 1.
void CACHE_HANDLE(Request& r, mv::Var& YOUT) {
  NuvantisCommon& C = r.C;
  long pos = 0;
  if (C.OPFF_T_OPFF.locate(r.key, pos)) {
    C.OPFF_R_OPFF(static_cast<std::size_t>(pos)) = r.handle;
  } else {
    if (C.OPFF_OPFF_NO == mv::Var(static_cast<long>(kOpffCacheSize))) C.OPFF_OPFF_NO = mv::Var(0);
    C.OPFF_OPFF_NO += mv::Var(1);
    const long slot = static_cast<long>(C.OPFF_OPFF_NO.toInt());
    EVICT(C, static_cast<std::size_t>(slot));
    C.OPFF_T_OPFF.replace(slot, r.key);
    C.OPFF_R_OPFF(static_cast<std::size_t>(slot)) = r.handle;
  }
  YOUT = r.handle;
}

void FATAL(Request& r) {
  static mv::CallCell fatalError;
  r.H.TEXT = mv::cat(mv::Var("** "), r.fatal, " **");
  mv::Var routine = mv::system(40);
  mv::call(fatalError, "FATAL.ERROR", {&routine});
}

}  // namespace
}  // namespace nuv

MV_ROUTINE("OPFF", VRK_OPFF, 2) {
  host::Commons& H = host::prologue();
  nuv::NuvantisCommon& C = nuv::nuvantisEquate();
  const mv::Var& YIN = *args[0];
  mv::Var& YOUT = *args[1];

  nuv::Request r{H, C, YIN.extract(1, 1), YIN.extract(1, 2), YIN.extract(2), YIN.extract(4),
                 YIN.extract(3).str() == "SEQUENTIAL", {}, mv::Var(""), mv::Var(""), true, {}};
  YOUT = mv::Var("");
  nuv::RESET_CACHE(C);

  nuv::CHECK_REQUEST(r);
  if (r.searching) nuv::FROM_CACHE(r, YOUT);
  if (r.searching) nuv::THROUGH_OPF(r, YOUT);
  if (r.searching) {
    nuv::OPEN_VOC(r);
    const bool opened = nuv::DIRECT_OPEN(r);
    if (!opened) nuv::WHEN_NOT_OPENED(r);
    if (!r.handle.empty() && r.fatal.empty()) nuv::CACHE_HANDLE(r, YOUT);
  }
  if (!r.fatal.empty()) nuv::FATAL(r);
}
