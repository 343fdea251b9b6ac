// The OFS manager's parts: the request as an input source, the security
// check and the reply's tokens.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/input_source.h"
#include "host/ofs.h"
#include "mv/files.h"
#include "mv/var.h"

namespace host {

// The request as the template reads it: the function, the id, one field
// entry per token, then the commit command ("AUT" for A, "VAL" for the
// others; S gets none and leaves after its display). A request's authoriser
// count goes into R.VERSION when the template first asks for input: the stay
// has loaded the version by then.
class OfsRequestSource final : public InputSource {
 public:
  OfsRequestSource(const OfsRequest& request, bool validate);
  bool ofsMode() const override { return true; }
  bool validateOnly() const override { return validate_; }
  std::optional<InputEvent> next() override;

 private:
  std::vector<InputEvent> events_;
  std::size_t next_ = 0;
  bool validate_ = false;
  std::string authNo_;
};

// The OFS.SOURCE record of a source, as the manager and the drain read it:
// NotFound when there is none; any other failure an error that names the
// file and the cause (see readRecordForCheck in host/fileio.h).
mv::Result readOfsSource(const std::string& sourceId, mv::Var& record);

// The rule of a folder's requests that refused one (see host/ofs.h).
enum class FolderRule {
  None,
  NoUserNotActedFor,      // no user named, under a listener whose user the source does not act for
  NoPasswordNotActedFor,  // a user named without a password, whom the source does not act for
};

// Who a request runs as.
struct OfsUser {
  std::string id;  // USER id (OPERATOR)
  mv::Var record;  // the USER record (R.USER)
  // Why F.USER could not be read, when the check failed for that.
  std::string readFailure;
  // The folder's rule, when the check failed for that.
  FolderRule folderRule = FolderRule::None;
};
// The security check (see host/ofs.h). False: "SECURITY VIOLATION", the
// folder's rule after it when who.folderRule is set, or the request refused
// with who.readFailure when that is set.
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
