// What the template steps keep between their calls: one stay per
// application run, innermost on top of a stack. Internal to the host.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/commons.h"
#include "host/input_source.h"
#include "host/template.h"
#include "mv/files.h"
#include "mv/var.h"

namespace host::tpl {

// The record RECORD.READ handed to the main, until a write step, an abort or
// the next id ends it.
struct OpenRecord {
  bool open = false;
  std::string id;
  ApplicationFiles files;
  mv::File live, nau, his;
  bool lockedLive = false;
  bool lockedNau = false;
  bool inNau = false;       // read from $NAU
  bool existsLive = false;
  mv::Var image;            // R.NEW as read, for TRANSACTION.ABORT
  // The "$NAU" record as read under the record's lock (nauFound: it was
  // there), kept while the lock is, until this process changes that record:
  // what an authorisation removes is known without reading it again.
  bool nauAsRead = false;
  bool nauFound = false;
  mv::Var nauRecord;
};

struct Stay {
  std::string application;
  RunOptions options;
  InputSource* source = nullptr;  // the source current when the stay began
  bool implicit = false;          // begun by a step, not by runApplication()
  bool started = false;                  // the first RECORDID.INPUT has run
  std::optional<InputEvent> pending;     // an event read ahead, not yet used
  bool sourceEnded = false;              // the source said it has nothing more

  // Field input of the current record.
  bool fieldHandedOut = false;   // the last field step returned a field entry
  bool commitHandedOut = false;  // ... or a commit command
  bool ofsCommitSent = false;    // an OFS request's own commit command went out
  bool ofsRefusals = false;      // an OFS token of this record was refused
  std::string tokenName;         // the name the last entry was given by
  long tokenV = 1, tokenS = 1;
  std::size_t errorMark = 0;     // source errors before the last field went out
  FieldPosition cursor;          // the position input asks for next
  bool atCommit = false;         // ... or the commit prompt

  OpenRecord record;
  StayReport report;

  // Where each label of T.FIELDNO stands, for setEnrichment: a record of
  // many positions would cost the square of them if each entry looked for
  // its label from the start. Built from T.FIELDNO when its length is not
  // the one this index was kept for (MATRIX.ALTER starts it afresh).
  std::unordered_map<std::string, long> labelIndex;
  long labelsCount = 0;
  std::size_t labelsLength = 0;
  bool labelsIndexed = false;

  // Where the last few fields stored into T.ENRI begin, for setEnrichment.
  // A request that alternates between the values of several fields stores
  // into as many runs of T.ENRI's fields, each a field past where it stored
  // last: a walk from the start of T.ENRI, or from the one place the value
  // itself remembers, would cost the square of the values once the record's
  // labels are all there (a record that exists lists each field's labels
  // together). True while T.ENRI's change count is the one they were kept
  // at: any other change of it, even one that keeps its length and its
  // marks where they stood, moves the count and drops them all.
  struct EnrichmentPlace {
    long field = 0;  // 0: none
    std::size_t pos = 0;
  };
  std::array<EnrichmentPlace, 4> enrichmentPlaces{};
  std::uint64_t enrichmentsChanges = 0;
  std::size_t nextEnrichmentPlace = 0;  // the oldest, which the next new place takes

  unsigned long serial = 0;  // tells this stay from a later one in its place
  const char* inStep = nullptr;  // the template step running in this stay
};

// How deep stays may nest (requests sent from inside applications, each
// sending the next). One more unwinds with a fatal error.
inline constexpr std::size_t kMaxNestedStays = 16;

// The innermost stay. A step that runs under another input source than the
// innermost stay's (a main called without runApplication(), e.g. by a driver
// that pushed its own source) begins an implicit stay for that source, which
// ends once that source is no longer current. Everything is forgotten after
// a reset of the commons.
Stay& stay();
void pushStay(Stay s);
Stay popStay();

// The next event for the template: the one read ahead first. nullopt when
// the source has nothing more. Without any source, events are read from the
// terminal, one per line.
std::optional<InputEvent> nextEvent();
void putBack(InputEvent e);
bool ofs();  // the current source is an OFS request

// Records a step call when the step returns (not when it unwinds). A step
// of a stay never runs inside another step of the same stay: a routine a
// step calls (a version's routine) that leads back into the template's steps
// or into an application's main in that stay unwinds with a fatal error.
class StepLog {
 public:
  explicit StepLog(const char* routine);
  ~StepLog();
  void detail(std::string d) { detail_ = std::move(d); }
  StepLog(const StepLog&) = delete;
  StepLog& operator=(const StepLog&) = delete;

 private:
  const char* routine_;
  unsigned long stay_ = 0;
  std::string detail_;
  int uncaught_ = std::uncaught_exceptions();
};

// An error of the record: a session sees it at once, an OFS request collects
// it (field "" for the record, else the name of the entry).
void reportError(Commons& H, const mv::Var& message, const std::string& field = "", long v = 1,
                 long s = 1);

// Ends the open record without writing: locks released, an Abandoned event
// recorded. Nothing happens when no record is open.
void abandonRecord(Commons& H);
// Releases the locks of the open record and closes it.
void closeRecord();

// The application's definition arrays as far as the template needs them.
long dataFieldCount(Commons& H);  // V - 9, at least 0

// The version stages (versions.cpp).
enum class Stage { Start, Record, Input, Authorise };
// Runs the routines attached to the stage in R.VERSION. False when one of
// them refused (E set, or MESSAGE "ERROR" / "REPEAT").
bool runStage(Commons& H, Stage stage);
// The id stage: COMI the id; true and ID.NEW set when the id is accepted.
bool runIdStage(Commons& H, const mv::Var& id);
// How many authorisers an input needs: the version's NO.OF.AUTH when a
// version is loaded and says so, else 1.
long authorisersNeeded(Commons& H);

// An authorisation a stopped process left half done (its note in the
// pending notes): finished when the live record was written, else undone.
// Called by RECORD.READ with the record's locks held. Ok when it found one
// (its locks may have been released by the change), NotFound when there is
// none, and an error with the OS reason when the note could not be read:
// nothing is changed then, as the record may be half authorised.
mv::Result finishHalfDone(Commons& H, OpenRecord& rec);
// What finishHalfDone does, for a caller outside the application's stay:
// the application's CURR.NO field and its number of data fields given.
// Whoever writes the record's "$NAU" or live image settles through here
// first, under the record's locks.
mv::Result settleHalfDone(OpenRecord& rec, long currNoField, long dataFields);
// The test seam of host/template.h, at each change an authorisation makes.
void writeFault(std::string_view change);

// The application's after-authorisation behaviour (apps table).
void afterAuthorisation(Commons& H);

}  // namespace host::tpl
