// The OFS manager's parts: the request as an input source, the watch on
// what the run writes, the security check and the reply's tokens.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/input_source.h"
#include "host/ofs.h"
#include "mv/var.h"

namespace host {

// The request as the template reads it: the function, the id, one field
// entry per token, then the commit command ("AUT" for A, "VAL" for the
// others; S gets none and leaves after its display). It also notes how far
// the template got, so the manager can tell a completed request from one
// that stopped early:
//   - the id the template settled on (ID.NEW when it first asks for
//     anything after the id: the version's id stage has run by then);
//   - the record when the template asks for the command (or, for S, for
//     what follows the display);
//   - MESSAGE when it asks again after the command (the commit's outcome).
class OfsRequestSource final : public InputSource {
 public:
  OfsRequestSource(const OfsRequest& request, bool validate);
  bool ofsMode() const override { return true; }
  bool validateOnly() const override { return validate_; }
  std::optional<InputEvent> next() override;

  bool idSettled() const { return idSettled_; }
  const mv::Var& settledId() const { return settledId_; }
  bool reachedCommand() const { return reachedCommand_; }
  bool commandTaken() const { return commandTaken_; }
  const mv::Var& recordAtCommand() const { return recordAtCommand_; }
  bool askedAfterCommand() const { return askedAfterCommand_; }
  const mv::Var& messageAfterCommand() const { return messageAfterCommand_; }

 private:
  std::vector<InputEvent> events_;
  std::size_t next_ = 0;
  std::size_t commandAt_ = 0;  // index of the command (events_.size() for S)
  bool validate_ = false;
  bool idSettled_ = false, reachedCommand_ = false, commandTaken_ = false;
  bool askedAfterCommand_ = false;
  mv::Var settledId_, recordAtCommand_, messageAfterCommand_;
};

// Every record this process writes or deletes while the watch lives (of
// any file; nested watches all see it).
class WriteWatch {
 public:
  WriteWatch();
  ~WriteWatch();
  WriteWatch(const WriteWatch&) = delete;
  WriteWatch& operator=(const WriteWatch&) = delete;
  bool touched(const std::string& path, const std::string& id) const;
  void note(std::string_view path, std::string_view id);

 private:
  std::vector<std::pair<std::string, std::string>> changes_;
};

// Who a request runs as.
struct OfsUser {
  std::string id;  // USER id (OPERATOR)
  mv::Var record;  // the USER record (R.USER)
};
// The security check (see host/ofs.h). False: "SECURITY VIOLATION".
bool admitOfsRequest(const OfsRequest& request, const mv::Var& sourceRecord, OfsOrigin origin,
                     OfsUser& who);

// Names of an application's fields, by number: its STANDARD.SELECTION
// record first, the names in its F array (without their "XX" markers) next.
class FieldNames {
 public:
  FieldNames(const std::string& application, std::vector<std::string> fromDefinitions);
  // "" when neither knows the field.
  std::string of(long field) const;

 private:
  mv::Var ss_;
  std::vector<std::string> defs_;
};
// The F array's names (element n = field n), as the run left them.
std::vector<std::string> definedFieldNames();

// The reply tokens of a record: one per non-empty sub-value of each named
// field (fields nobody names are written by number), then the overrides of
// the request as OVERRIDE values ("}" for value marks, "{" for field marks).
std::vector<OfsToken> recordTokens(const mv::Var& record, const FieldNames& names,
                                   const std::vector<mv::Var>& overrides);

}  // namespace host
