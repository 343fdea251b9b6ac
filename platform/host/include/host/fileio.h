// The host's file routines (OPF, F.READ, F.READV, F.READU, F.RELEASE,
// F.WRITE, CACHE.READ, DBR, EB.READLIST, DE.GET.KEY) and the C++ services
// behind them.
//
// Every routine that opens a file from a name opens it as OPF does: the
// logical name is mapped to the current company's physical name
// (host/company.h), a name holding marks or control characters is refused,
// and a file that does not open ends the run through FATAL.ERROR unless field
// 2 of the name is "NO.FATAL.ERROR" or "DONT FATAL OUT" (then ETEXT, or the
// routine's error argument, says so).
//
// File variables. Routines hold open files in plain variables (OPF's second
// argument, F.FILE, a routine's own commons). Such a variable holds a token
// naming an open mv::File of this process; fileOf() turns it back. Tokens
// stay valid for the life of the process, like the files they name.
//
// CACHE.READ keeps what it read for the life of the process, and forgets a
// record as soon as this process writes or deletes it, through the host or
// through the runtime, so a process never reads back an older image of its
// own write. Other processes' writes may be seen late.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/status.h"
#include "mv/files.h"
#include "mv/var.h"

namespace host {

// The fixed error texts of the file routines (callers compare with them).
inline constexpr char kRecordNotFound[] = "RECORD NOT FOUND";
inline constexpr char kFileNameMissing[] = "FILE NAME MISSING";
inline constexpr char kRecordLocked[] = "RECORD LOCKED";
inline constexpr char kUnableToOpen[] = "UNABLE TO OPEN ";

// Opens a file by logical or physical name (no FATAL.ERROR). On success
// `physical` holds the name that was opened. Opened files are kept per
// account, so opening a name again costs a map lookup. When the runtime
// could not open the file, `why` gets its failure (sysErrno ENOENT: there
// is no such file).
Status openHostFile(std::string_view name, mv::File& out, std::string* physical = nullptr,
                    mv::Result* why = nullptr);

// A failure as a user reads it: the OS's reason or the database's, without
// the path the runtime names it by.
std::string failureCause(const mv::Result& r);

// Record `id` of the host file `name`, read for a check that rests on it,
// where a failure must not pass for an answer. Ok; NotFound when the file
// ("UNABLE TO OPEN <name>") or the record ("RECORD NOT FOUND") does not
// exist; any other failure is an error naming the file and the cause:
// "UNABLE TO OPEN <name>: <cause>" or "UNABLE TO READ <name>: <cause>" (a
// folder in the place of the hashed file among them).
mv::Result readRecordForCheck(std::string_view name, const std::string& id, mv::Var& record);

// A file name must be text: no marks, no control characters, not empty.
Status checkFileName(std::string_view name);

// File variables (see above).
mv::Var fileVariable(const mv::File& file);
// The file a variable names; nullptr for "" or any other text.
const mv::File* fileOf(const mv::Var& handle);

// CACHE.READ as a service: NotFound gives rec "" and kRecordNotFound;
// id "SelectIDs" gives every id of the file as an FM list.
Status cacheRead(std::string_view name, const mv::Var& id, mv::Var& rec);
// Forgets a cached record (id "" forgets the whole file) of the file at
// `path`. The runtime calls it for every write, delete and clear of this
// process (mv::addChangeObserver).
void forgetCached(std::string_view path, std::string_view id);
// Forgets everything (a fresh process in tests).
void clearReadCache();
// Moves on whenever this process writes, deletes or clears a record or the
// read cache forgets anything: what CACHE.READ gave and what a name opened
// stand for as long as it does not move (and the account and company stay).
std::uint64_t readCacheGeneration();

// DBR as a service: field `field` of record `id` of the application's live
// file in the current company ("" when missing); 0 gives the id when the
// record exists. Fails only when the file does not open.
Status dbr(std::string_view application, long field, const mv::Var& id, mv::Var& value);

// EB.READLIST as a service: maps the query's file name, runs it, and leaves
// the process's active select list as it was.
Status readList(const mv::Var& query, std::vector<std::string>& ids);

// DE.GET.KEY as a service: "Q", today's date YYYYMMDD and a 10-digit counter
// kept in F.LOCKING record kQueueKeyCounter, read and written under its lock.
inline constexpr char kQueueKeyCounter[] = "DE.GET.KEY";
Status nextQueueKey(mv::Var& key);

}  // namespace host
