// The OFS message: the plain-text language in which the toolkit asks the host
// to process a record and reads its answer. Every builder and every reader of
// the toolkit writes and reads it through this module; nothing else splits a
// message.
//
// Request:  header, then body; either may stand alone.
//   full header   APP[,VERSION]/FUNCTION/ACTION/CONTROL/AUTHCOUNT,USER/PASSWORD/COMPANY,ID,
//   short header  APP[,VERSION]/FUNCTION/ACTION,USER/PASSWORD/COMPANY,ID,
//   body          NAME:V:S=VALUE,NAME:V:S=VALUE,...   (the last comma may be missing)
// A message never holds a field, value or sub-value mark: every value travels
// as its own token with its positions.
//
// Reply:    ID/MSGID/STATUS[/DETAILS],TOKENS
//   STATUS beginning "-1" is a rejection; "SECURITY VIOLATION..." a refusal;
//   "HOLD - OVERRIDE,..." an acceptance on hold. The host writes "/" in a
//   reply's id as "#", so the status is always the third slash-piece.
//
// Values are not escaped. A value holding a comma travels between double
// quotes; a value that would then be ambiguous (it holds a quote and a comma,
// or begins with a quote) cannot be written at all, because the host would
// read a quoted string that ends early and take what follows as tokens.
// Readers do not honour quotes: a quoted value with a comma arrives as two
// pieces, each keeping one quote character.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "mv/var.h"

namespace nuv::ofs {

inline constexpr std::string_view kSecurityViolation = "SECURITY VIOLATION";
inline constexpr std::string_view kHoldOverride = "HOLD - OVERRIDE";
inline constexpr std::string_view kRejectedStatus = "-1";
// Between the loan body and the schedule body of LD.LOANS.AND.DEPOSITS.
inline constexpr std::string_view kSecondRecord = "//";

// ---- requests ------------------------------------------------------------------

struct Header {
  std::string application;  // "APP" or "APP,VERSION"
  std::string function;
  std::string action;
  std::string control;      // full form only
  std::string authCount;    // full form only
  std::string user;
  std::string password;
  std::string company;
  std::string recordId;     // as it goes on the wire (see escapeRecordId)
};

enum class HeaderForm { Full, Short };

// The header with its closing comma. Full: control and authoriser count are
// always written, so both empty give "ACTION//,". Short: "ACTION,".
std::string writeHeader(const Header& header, HeaderForm form);

// "APP" or "APP,VERSION" ("" version: none).
std::string applicationPart(std::string_view application, std::string_view version);

// Every "," becomes "?"; with `slashes` every "/" becomes "#" too.
enum class IdEscape { Comma, CommaAndSlash };
std::string escapeRecordId(std::string_view id, IdEscape escape);

// How a value goes into a token.
enum class ValueForm {
  Plain,       // as it is
  Quoted,      // holds a comma and no quote: between double quotes
  Unwritable,  // holds a quote and a comma, or begins with a quote
};
ValueForm valueForm(std::string_view value);

// Appends "NAME:V:S=VALUE," (the value quoted when it holds a comma). False,
// and nothing appended, when the value cannot be written.
bool appendToken(std::string& body, std::string_view name, long v, long s,
                 std::string_view value);

// ---- replies -------------------------------------------------------------------

// One token read from a message. A missing, empty or zero value or sub-value
// number (and one that is not a whole number) counts as 1.
struct Token {
  std::string_view name;
  long v = 1;
  long s = 1;
  std::string_view value;  // between the first and the second "="
};

// Reads one comma-piece: the name part is the text before the first "=",
// the value the text between the first and the second "=" (a value holding
// "=" is cut there); the name part splits at ":" into name, v, s.
Token readToken(std::string_view piece);

// Calls `fn` for every token of a token text, in order, to the last one.
// The text is split at every comma; empty pieces name nothing and are
// skipped, so a text with or without a trailing comma reads the same.
void forEachToken(std::string_view tokens, const std::function<void(const Token&)>& fn);

// Slash-piece n (from 1) of the whole reply; "" past the end.
std::string_view slashPiece(std::string_view reply, long n);
// Comma-piece n (from 1) of a text; "" past the end.
std::string_view commaPiece(std::string_view text, long n);
// The token text: everything after the reply's first comma ("" without one).
std::string_view replyTokens(std::string_view reply);

bool isSecurityViolation(std::string_view reply);  // first 18 characters
bool isHoldOverride(std::string_view reply);       // first 15 characters
// The status (third slash-piece) begins "-1".
bool isRejected(std::string_view reply);
// The error text of a rejected reply: the second comma-piece of the fourth
// slash-piece when that piece tests true, else the reply's second comma-piece.
// It may come out empty or "0"; callers decide what that means.
std::string rejectionText(std::string_view reply);

// An OVERRIDE value of a reply: "}" stands for a value mark, "{" for a field
// mark.
mv::Var decodeOverride(std::string_view value);

}  // namespace nuv::ofs
