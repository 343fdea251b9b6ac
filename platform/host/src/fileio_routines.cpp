// The file routines as the toolkit calls them by name.
#include "host/commons.h"
#include "host/fileio.h"
#include "host/session.h"
#include "mv/calls.h"

namespace host {
namespace {

bool nonFatal(const mv::Var& name) {
  const mv::Var option = name.extract(2);
  return option.str() == "NO.FATAL.ERROR" || option.str() == "DONT FATAL OUT";
}

std::string openFailureText(const std::string& error) {
  if (error.rfind(kUnableToOpen, 0) == 0) return error;
  return std::string(kUnableToOpen) + "- " + error;
}

// The file a routine works on: the open file in `handle`, else the file
// opened from name<1> (then `handle` receives it). An empty name gives
// kFileNameMissing in `err`; a file that does not open ends the run unless
// name<2> asks otherwise, when the reason goes to `err`.
const mv::File* fileFor(const char* routine, mv::Var& name, mv::Var* handle, mv::Var& err) {
  if (handle)
    if (const mv::File* f = fileOf(*handle)) return f;
  const std::string given = name.extract(1).str();
  if (given.empty()) {
    err = mv::Var(kFileNameMissing);
    return nullptr;
  }
  mv::File f;
  if (Status s = openHostFile(given, f); !s) {
    if (!nonFatal(name)) fatalError(routine, openFailureText(s.error));
    err = mv::Var(openFailureText(s.error));
    return nullptr;
  }
  mv::Var token = fileVariable(f);
  if (handle) *handle = token;
  return fileOf(token);
}

// A read routine's start: the value it hands back and `err` cleared, then
// the file as fileFor finds it.
const mv::File* fileForRead(const char* routine, mv::Var& name, mv::Var* handle, mv::Var& value,
                            mv::Var& err) {
  value = mv::Var("");
  err = mv::Var("");
  return fileFor(routine, name, handle, err);
}

void readOutcome(const mv::Result& r, mv::Var& rec, mv::Var& err) {
  if (r.ok()) return;
  rec = mv::Var("");
  switch (r.outcome) {
    case mv::Outcome::NotFound: err = mv::Var(kRecordNotFound); break;
    case mv::Outcome::Locked: err = mv::Var(kRecordLocked); break;
    default: err = mv::Var(r.text.empty() ? "READ ERROR" : r.text); break;
  }
}

}  // namespace
}  // namespace host

// OPF(name, handle)
MV_ROUTINE("OPF", VRK_OPF, 2) {
  host::Commons& H = host::prologue();
  mv::Var& name = *args[0];
  mv::Var& handle = *args[1];
  const std::string given = name.extract(1).str();
  mv::File f;
  std::string physical;
  if (host::Status s = host::openHostFile(given, f, &physical); !s) {
    handle = mv::Var("");
    const std::string text = host::openFailureText(s.error);
    if (!host::nonFatal(name)) host::fatalError("OPF", text);
    H.ETEXT = mv::Var(text);
    return;
  }
  // Callers select company-level files once per company by the name OPF
  // leaves here.
  name.replace(1, mv::Var(physical));
  handle = host::fileVariable(f);
}

// F.READ(name, id, rec, handle, err)
MV_ROUTINE("F.READ", VRK_F_2EREAD, 5) {
  host::prologue();
  mv::Var& rec = *args[2];
  mv::Var& err = *args[4];
  const mv::File* f = host::fileForRead("F.READ", *args[0], args[3], rec, err);
  if (!f) return;
  host::readOutcome(f->read(*args[1], rec), rec, err);
}

// F.READV(name, id, value, fieldNo, handle, err)
MV_ROUTINE("F.READV", VRK_F_2EREADV, 6) {
  host::prologue();
  mv::Var& value = *args[2];
  mv::Var& err = *args[5];
  const mv::File* f = host::fileForRead("F.READV", *args[0], args[4], value, err);
  if (!f) return;
  host::readOutcome(f->readV(*args[1], args[3]->toInt(), value), value, err);
}

// F.READU(name, id, rec, handle, err, retry): retry "" waits for another
// process's lock (up to the runtime's lock wait); anything else does not wait.
MV_ROUTINE("F.READU", VRK_F_2EREADU, 6) {
  host::prologue();
  mv::Var& rec = *args[2];
  mv::Var& err = *args[4];
  const mv::File* f = host::fileForRead("F.READU", *args[0], args[3], rec, err);
  if (!f) return;
  const auto wait = args[5]->empty() ? mv::File::LockWait::Wait : mv::File::LockWait::NoWait;
  host::readOutcome(f->readU(*args[1], rec, wait), rec, err);
}

// F.RELEASE(name, id, handle): a release that fails ends the run, as a
// failed write does, so no caller goes on believing the record is free.
MV_ROUTINE("F.RELEASE", VRK_F_2ERELEASE, 3) {
  host::prologue();
  mv::Var err;
  if (const mv::File* f = host::fileFor("F.RELEASE", *args[0], args[2], err))
    if (mv::Result r = f->release(*args[1]); !r) host::fatalError("F.RELEASE", r.text);
}

// F.WRITE(name, id, rec): a write that fails ends the run, so that no caller
// goes on believing its record was stored.
MV_ROUTINE("F.WRITE", VRK_F_2EWRITE, 3) {
  host::prologue();
  mv::Var err;
  const mv::File* f = host::fileFor("F.WRITE", *args[0], nullptr, err);
  if (!f) host::fatalError("F.WRITE", err.str());
  if (mv::Result r = f->write(*args[1], *args[2]); !r)
    host::fatalError("F.WRITE", "CANNOT WRITE " + args[1]->str() + " TO " +
                                    args[0]->extract(1).str() + ": " + r.text);
}

// CACHE.READ(name, id, rec, err)
MV_ROUTINE("CACHE.READ", VRK_CACHE_2EREAD, 4) {
  host::prologue();
  mv::Var& name = *args[0];
  mv::Var& rec = *args[2];
  mv::Var& err = *args[3];
  err = mv::Var("");
  host::Status s = host::cacheRead(name.extract(1).str(), *args[1], rec);
  if (s.ok()) return;
  rec = mv::Var("");
  if (s.error == host::kRecordNotFound || s.error == host::kFileNameMissing) {
    err = mv::Var(s.error);
    return;
  }
  const std::string text = host::openFailureText(s.error);
  if (!host::nonFatal(name)) host::fatalError("CACHE.READ", text);
  err = mv::Var(text);
}

// DBR(application FM fieldNo, id, value)
MV_ROUTINE("DBR", VRK_DBR, 3) {
  host::prologue();
  const mv::Var& spec = *args[0];
  mv::Var& value = *args[2];
  if (host::Status s = host::dbr(spec.extract(1).str(), spec.extract(2).toInt(), *args[1], value); !s)
    host::fatalError("DBR", host::openFailureText(s.error));
}

// EB.READLIST(query, list, option, count, err)
MV_ROUTINE("EB.READLIST", VRK_EB_2EREADLIST, 5) {
  host::prologue();
  mv::Var& list = *args[1];
  mv::Var& count = *args[3];
  mv::Var& err = *args[4];
  std::vector<std::string> ids;
  host::Status s = host::readList(*args[0], ids);
  std::string joined;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) joined += mv::kFieldMark;
    joined += ids[i];
  }
  list = mv::Var(joined);
  count = mv::Var(static_cast<long>(ids.size()));
  err = mv::Var(s.error);
}

// DE.GET.KEY(key)
MV_ROUTINE("DE.GET.KEY", VRK_DE_2EGET_2EKEY, 1) {
  host::prologue();
  if (host::Status s = host::nextQueueKey(*args[0]); !s) host::fatalError("DE.GET.KEY", s.error);
}
