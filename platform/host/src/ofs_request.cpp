// Reading OFS requests and writing OFS replies. Plain text work only (no
// files, no commons), so the request reader can be fuzzed on its own.
#include <cstddef>
#include <string>
#include <string_view>

#include "host/ofs.h"

namespace host {
namespace {

constexpr std::size_t npos = std::string_view::npos;
// How much of a faulty part an error text quotes back.
constexpr std::size_t kQuoteLimit = 40;

std::string quoted(std::string_view part) {
  if (part.size() <= kQuoteLimit) return std::string(part);
  return std::string(part.substr(0, kQuoteLimit)) + "...";
}

// A request travels as text: a mark or a NUL byte in it would reach records
// as structure nobody asked for.
bool hasForbiddenByte(std::string_view s) {
  for (unsigned char c : s)
    if (c == 0 || c >= 252) return true;
  return false;
}

// Application and version names: visible characters, none of the request's
// own separators.
bool validName(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= ' ' || c >= 127 || c == ',' || c == '/' || c == ':' || c == '=' || c == '"')
      return false;
  return true;
}

// A token position: "" and "0" count as 1; otherwise digits, at most
// kMaxTokenPosition.
bool parsePosition(std::string_view text, long& out) {
  if (text.size() > 9) return false;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > kMaxTokenPosition) return false;
  out = n == 0 ? 1 : n;
  return true;
}

// The piece of `s` from `pos` up to the next `sep` (or the end); `pos` moves
// past the separator, or to npos when the text ended.
std::string_view nextPiece(std::string_view s, std::size_t& pos, char sep) {
  if (pos == npos || pos > s.size()) {
    pos = npos;
    return {};
  }
  const std::size_t end = s.find(sep, pos);
  std::string_view piece = s.substr(pos, end == npos ? npos : end - pos);
  pos = end == npos ? npos : end + 1;
  return piece;
}

// Splits the header's action part: ACTION[/ZEH.CONTROL/AUTH.NO].
std::string readAction(std::string_view part, OfsRequest& out) {
  std::size_t pos = 0;
  out.action = std::string(nextPiece(part, pos, '/'));
  if (pos != npos) out.zehControl = std::string(nextPiece(part, pos, '/'));
  if (pos != npos) out.authNo = std::string(nextPiece(part, pos, '/'));
  if (pos != npos) return "INVALID HEADER " + quoted(part);
  if (out.action.empty()) return "ACTION MISSING";
  if (out.action != "PROCESS" && out.action != "VALIDATE")
    return "ACTION " + quoted(out.action) + " NOT ALLOWED";
  if (out.zehControl.size() > 1 || (out.zehControl.size() == 1 &&
                                    std::string_view("1234").find(out.zehControl[0]) == npos))
    return quoted(out.zehControl) + " - INVALID ZEH.CONTROL";
  if (out.authNo.size() > 1 ||
      (out.authNo.size() == 1 && std::string_view("012").find(out.authNo[0]) == npos))
    return quoted(out.authNo) + " - INVALID AUTH.NO";
  return "";
}

// USER/PASSWORD/COMPANY: the company follows the last "/", so a password
// may hold "/" (it cannot hold ",").
void readUserPart(std::string_view part, OfsRequest& out) {
  const std::size_t first = part.find('/');
  out.user = std::string(part.substr(0, first));
  if (first == npos) return;
  const std::string_view rest = part.substr(first + 1);
  const std::size_t last = rest.rfind('/');
  if (last == npos) {
    out.password = std::string(rest);
    return;
  }
  out.password = std::string(rest.substr(0, last));
  out.company = std::string(rest.substr(last + 1));
}

// One token from `pos`; `pos` moves past its closing comma (npos at the end).
std::string readToken(std::string_view s, std::size_t& pos, bool schedule, OfsToken& token) {
  const std::size_t stop = s.find_first_of("=,", pos);
  if (stop == pos && s[pos] == ',') return "EMPTY TOKEN";
  if (stop == npos || s[stop] == ',') {
    const std::string_view piece = s.substr(pos, stop == npos ? npos : stop - pos);
    return "INVALID TOKEN " + quoted(piece) + " (NO =)";
  }
  const std::string_view namePart = s.substr(pos, stop - pos);
  std::size_t np = 0;
  const std::string_view name = nextPiece(namePart, np, ':');
  const std::string_view v = np == npos ? std::string_view() : nextPiece(namePart, np, ':');
  const std::string_view sv = np == npos ? std::string_view() : nextPiece(namePart, np, ':');
  if (name.empty()) return "FIELD NAME MISSING";
  if (np != npos || !parsePosition(v, token.v) || !parsePosition(sv, token.s))
    return "INVALID POSITION IN TOKEN " + quoted(namePart);
  token.name = std::string(name);
  token.schedule = schedule;

  const std::size_t vstart = stop + 1;
  if (vstart < s.size() && s[vstart] == '"') {
    const std::size_t close = s.find("\",", vstart + 1);
    if (close != npos) {
      token.value = std::string(s.substr(vstart + 1, close - vstart - 1));
      pos = close + 2 >= s.size() ? npos : close + 2;
      return "";
    }
    if (s.size() - vstart >= 2 && s.back() == '"') {
      token.value = std::string(s.substr(vstart + 1, s.size() - vstart - 2));
      pos = npos;
      return "";
    }
  }
  const std::size_t end = s.find(',', vstart);
  token.value = std::string(s.substr(vstart, end == npos ? npos : end - vstart));
  if (token.value == "NULL") token.value.clear();
  pos = end == npos || end + 1 >= s.size() ? npos : end + 1;
  return "";
}

std::string readBody(std::string_view s, std::size_t pos, OfsRequest& out) {
  bool schedule = false;
  while (pos != npos && pos < s.size()) {
    if (s.compare(pos, 2, "//") == 0) {
      if (schedule) return "SCHEDULE PART GIVEN TWICE";
      if (out.application != "LD.LOANS.AND.DEPOSITS")
        return "A SCHEDULE PART IS ONLY ALLOWED FOR LD.LOANS.AND.DEPOSITS";
      schedule = true;
      pos += 2;
      if (pos < s.size() && s[pos] == ',') ++pos;
      continue;
    }
    OfsToken token;
    if (std::string e = readToken(s, pos, schedule, token); !e.empty()) return e;
    out.tokens.push_back(std::move(token));
  }
  return "";
}

bool isNumericZero(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool digits = false, point = false;
  for (; i < t.size(); ++i) {
    if (t[i] == '0') {
      digits = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

}  // namespace

std::string OfsRequest::recordId() const {
  std::string r = id;
  for (char& c : r)
    if (c == '?') c = ',';
  return r;
}

bool ofsRequestHoldsMark(std::string_view request) {
  for (unsigned char c : request)
    if (c >= static_cast<unsigned char>(mv::kSubValueMark)) return true;
  return false;
}

std::string parseOfsRequest(std::string_view s, OfsRequest& out) {
  out = OfsRequest{};
  if (hasForbiddenByte(s)) return "INVALID CHARACTER IN REQUEST";
  // The header: APP[,VERSION] "/" FUNCTION "/" ACTION... up to the first ","
  // after the second "/".
  const std::size_t slash1 = s.find('/');
  const std::size_t slash2 = slash1 == npos ? npos : s.find('/', slash1 + 1);
  const std::string_view appPart = s.substr(0, slash1);
  if (slash2 == npos || appPart.find_first_of(":=\"") != npos) return "HEADER MISSING";
  const std::size_t headerEnd = s.find(',', slash2 + 1);
  std::size_t pos = headerEnd == npos ? npos : headerEnd + 1;
  // Read the user and id parts first: even a request with a faulty header
  // is answered under its id.
  readUserPart(nextPiece(s, pos, ','), out);
  out.id = std::string(nextPiece(s, pos, ','));

  const std::size_t comma = appPart.find(',');
  out.application = std::string(appPart.substr(0, comma));
  if (!validName(out.application)) return "INVALID APPLICATION NAME " + quoted(out.application);
  if (comma != npos) {
    out.version = std::string(appPart.substr(comma + 1));
    if (out.version.empty()) return "VERSION NAME MISSING AFTER THE COMMA";
    if (!validName(out.version)) return "INVALID VERSION NAME " + quoted(out.version);
  }
  out.function = std::string(s.substr(slash1 + 1, slash2 - slash1 - 1));
  if (out.function.empty()) return "FUNCTION MISSING";
  if (out.function.size() != 1 || std::string_view("IADRSV").find(out.function[0]) == npos)
    return "FUNCTION " + quoted(out.function) + " NOT ALLOWED";
  const std::string_view actionPart =
      s.substr(slash2 + 1, headerEnd == npos ? npos : headerEnd - slash2 - 1);
  if (std::string e = readAction(actionPart, out); !e.empty()) return e;
  if (std::string e = readBody(s, pos, out); !e.empty()) return e;
  if (out.function == "S" && !out.tokens.empty()) return "FUNCTION S TAKES NO FIELDS";
  return "";
}

std::string escapeOfsId(std::string_view id) {
  std::string r(id);
  for (char& c : r) {
    if (c == ',') c = '?';
    else if (c == '/') c = '#';
    else if (static_cast<unsigned char>(c) < ' ') c = ' ';  // a reply is one line of text
  }
  return r;
}

std::string quoteOfsValue(std::string_view value) {
  if (value.find(',') == npos && (value.empty() || value[0] != '"')) return std::string(value);
  return "\"" + std::string(value) + "\"";
}

std::string cleanErrorText(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  for (unsigned char c : text) {
    if (c == '/') r += '-';
    else if (c == ',') r += ';';
    else if (c < ' ' || c >= 250) r += ' ';  // marks and line ends: one line of text
    else r += static_cast<char>(c);
  }
  const std::size_t b = r.find_first_not_of(' ');
  if (b == npos) return "REQUEST REFUSED";
  r = r.substr(b, r.find_last_not_of(' ') - b + 1);
  if (isNumericZero(r)) r = "ERROR " + r;
  return r;
}

std::string ofsRejection(std::string_view id, std::string_view msgId,
                         const std::vector<RequestError>& errors) {
  std::string r = escapeOfsId(id) + "/" + std::string(msgId) + "/-1/NO";
  if (errors.empty()) return r + ",REQUEST REFUSED";
  for (const RequestError& e : errors) {
    r += ',';
    if (!e.field.empty()) {
      // A field label is text from the request or the application: it must
      // not carry the reply's separators either.
      std::string field = cleanErrorText(e.field);
      for (char& c : field)
        if (c == ':' || c == '=') c = '.';
      r += field + ":" + std::to_string(e.v < 1 ? 1 : e.v) + ":" +
           std::to_string(e.s < 1 ? 1 : e.s) + "=";
    }
    r += cleanErrorText(e.text);
  }
  return r;
}

std::string ofsRequestTooLong() {
  return ofsRejection("", "", {RequestError{"", 1, 1, "REQUEST LONGER THAN " + std::to_string(kMaxRequestBytes) + " BYTES"}});
}

std::string ofsSuccess(std::string_view id, std::string_view msgId,
                       const std::vector<OfsToken>& tokens) {
  std::string r = escapeOfsId(id) + "/" + std::string(msgId) + "/1,";
  bool first = true;
  for (const OfsToken& t : tokens) {
    if (!first) r += ',';
    first = false;
    r += t.name + ":" + std::to_string(t.v) + ":" + std::to_string(t.s) + "=" +
         quoteOfsValue(t.value);
  }
  return r;
}

}  // namespace host
