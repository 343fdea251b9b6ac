/*
 * Builds requests by appending to a std::string and reads replies as std::string_view slices, so a
 * token's name and value point into the caller's reply text and stay valid only while that text
 * does. All splitting goes through piece(), which counts delimiters from the left; slashPiece and
 * commaPiece only fix its delimiter.
 */
#include "shared/ofs_message.h"

#include <charconv>

namespace nuv::ofs {
namespace {

// Piece n (from 1) of `text` split at `delim`, as FIELD takes it.
std::string_view piece(std::string_view text, char delim, long n) {
  // A piece number of zero or less gives an empty view, the same as a piece past the end.
  if (n < 1) return {};
  std::size_t start = 0;
  // Skips n-1 delimiters: piece("a/b/c", '/', 3) moves start to 2, then 4, and returns "c";
  // running out of delimiters first gives an empty view.
  for (long i = 1; i < n; ++i) {
    const std::size_t at = text.find(delim, start);
    if (at == std::string_view::npos) return {};
    start = at + 1;
  }
  const std::size_t end = text.find(delim, start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// A value or sub-value number: a whole number of 1 or more, else 1.
long position(std::string_view text) {
  long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // A parse failure, trailing text or a value below 1 each give 1, so "", "2x", "0" and "-3" all
  // read as 1.
  if (ec != std::errc() || end != text.data() + text.size() || n < 1) return 1;
  return n;
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string applicationPart(std::string_view application, std::string_view version) {
  std::string out(application);
  if (!version.empty()) out.append(",").append(version);
  return out;
}

std::string writeHeader(const Header& h, HeaderForm form) {
  std::string out;
  out.append(h.application).append("/").append(h.function).append("/").append(h.action);
  if (form == HeaderForm::Full) out.append("/").append(h.control).append("/").append(h.authCount);
  out.append(",").append(h.user).append("/").append(h.password).append("/").append(h.company);
  out.append(",").append(h.recordId).append(",");
  return out;
}

std::string escapeRecordId(std::string_view id, IdEscape escape) {
  std::string out(id);
  for (char& c : out) {
    if (c == ',') c = '?';
    else if (c == '/' && escape == IdEscape::CommaAndSlash) c = '#';
  }
  return out;
}

ValueForm valueForm(std::string_view value) {
  const bool comma = value.find(',') != std::string_view::npos;
  const bool quote = value.find('"') != std::string_view::npos;
  if ((quote && comma) || startsWith(value, "\"")) return ValueForm::Unwritable;
  return comma ? ValueForm::Quoted : ValueForm::Plain;
}

bool appendToken(std::string& body, std::string_view name, long v, long s,
                 std::string_view value) {
  const ValueForm form = valueForm(value);
  if (form == ValueForm::Unwritable) return false;
  // The positions are written as given; nothing here checks that they are 1 or more.
  body.append(name).append(":").append(std::to_string(v)).append(":").append(std::to_string(s));
  body.append("=");
  if (form == ValueForm::Quoted) body.append("\"").append(value).append("\"");
  else body.append(value);
  body.append(",");
  return true;
}

Token readToken(std::string_view text) {
  Token t;
  const std::size_t eq = text.find('=');
  const std::string_view namePart = text.substr(0, eq);
  if (eq != std::string_view::npos) {
    const std::string_view rest = text.substr(eq + 1);
    // Without any "=" the value stays empty and the whole piece is the name part, so "A:2" reads
    // name "A", v 2, s 1.
    t.value = rest.substr(0, rest.find('='));
  }
  t.name = piece(namePart, ':', 1);
  t.v = position(piece(namePart, ':', 2));
  t.s = position(piece(namePart, ':', 3));
  return t;
}

void forEachToken(std::string_view tokens, const std::function<void(const Token&)>& fn) {
  std::size_t start = 0;
  // The <= lets a last empty piece be visited and skipped: for "A=1,B=2," the pieces start at 0
  // and 4, then an empty one at 8, and the loop ends when start reaches 9.
  while (start <= tokens.size()) {
    std::size_t end = tokens.find(',', start);
    if (end == std::string_view::npos) end = tokens.size();
    const std::string_view p = tokens.substr(start, end - start);
    if (!p.empty()) fn(readToken(p));
    start = end + 1;
  }
}

std::string_view slashPiece(std::string_view reply, long n) { return piece(reply, '/', n); }

std::string_view commaPiece(std::string_view text, long n) { return piece(text, ',', n); }

std::string_view replyTokens(std::string_view reply) {
  const std::size_t comma = reply.find(',');
  return comma == std::string_view::npos ? std::string_view{} : reply.substr(comma + 1);
}

bool isSecurityViolation(std::string_view reply) { return startsWith(reply, kSecurityViolation); }

bool isHoldOverride(std::string_view reply) { return startsWith(reply, kHoldOverride); }

bool isRejected(std::string_view reply) { return startsWith(slashPiece(reply, 3), kRejectedStatus); }

std::string rejectionText(std::string_view reply) {
  const std::string_view details = slashPiece(reply, 4);
  // A details piece of "" or "0" tests false, so the text comes from the reply's own second
  // comma-piece instead.
  if (mv::Var(details).truth()) return std::string(commaPiece(details, 2));
  return std::string(commaPiece(reply, 2));
}

mv::Var decodeOverride(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (c == '}') c = mv::kValueMark;
    else if (c == '{') c = mv::kFieldMark;
  }
  return mv::Var(out);
}

}  // namespace nuv::ofs
