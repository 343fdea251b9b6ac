// The input checks of the host's field types, each IN2 + the type name with
// (N, T) and the value in COMI; a refusal is left in ETEXT. Empty values
// pass: whether a value is needed is the length rule's business.
#include <string>

#include "host/commons.h"
#include "host/fileio.h"
#include "mv/calls.h"

namespace host {
namespace {

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool printable(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

mv::Var refusal(const char* key, const mv::Var& value) { return cat(mv::Var(key), mv::FM, value); }

// YYYYMMDD on the Gregorian calendar.
bool validDate(std::string_view s) {
  if (s.size() != 8 || !digits(s)) return false;
  const int y = std::stoi(std::string(s.substr(0, 4)));
  const int m = std::stoi(std::string(s.substr(4, 2)));
  const int d = std::stoi(std::string(s.substr(6, 2)));
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// HH:MM or HH:MM:SS, 24 hours.
bool validTime(std::string_view s) {
  if (s.size() != 5 && s.size() != 8) return false;
  const auto part = [&](std::size_t at, int max) {
    const std::string_view p = s.substr(at, 2);
    return digits(p) && std::stoi(std::string(p)) <= max;
  };
  if (!part(0, 23) || s[2] != ':' || !part(3, 59)) return false;
  return s.size() == 5 || (s[5] == ':' && part(6, 59));
}

// A mnemonic: a capital letter, then capitals, digits and ".".
bool validMnemonic(std::string_view s) {
  if (s.empty() || s[0] < 'A' || s[0] > 'Z') return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.')) return false;
  return true;
}

}  // namespace
}  // namespace host

MV_ROUTINE("IN2A", VRK_IN2A, 2) {
  host::Commons& H = host::prologue();
  if (!host::printable(H.COMI.str())) H.ETEXT = host::refusal("EB-INVALID.INPUT", H.COMI);
}

MV_ROUTINE("IN2AA", VRK_IN2AA, 2) {
  host::Commons& H = host::prologue();
  if (!host::printable(H.COMI.str())) H.ETEXT = host::refusal("EB-INVALID.INPUT", H.COMI);
}

MV_ROUTINE("IN2ANY", VRK_IN2ANY, 2) { host::prologue(); }

MV_ROUTINE("IN2D", VRK_IN2D, 2) {
  host::Commons& H = host::prologue();
  if (!H.COMI.empty() && !host::validDate(H.COMI.str()))
    H.ETEXT = host::refusal("EB-INVALID.DATE", H.COMI);
}

MV_ROUTINE("IN2TIME", VRK_IN2TIME, 2) {
  host::Commons& H = host::prologue();
  if (!H.COMI.empty() && !host::validTime(H.COMI.str()))
    H.ETEXT = host::refusal("EB-INVALID.TIME", H.COMI);
}

MV_ROUTINE("IN2MNE", VRK_IN2MNE, 2) {
  host::Commons& H = host::prologue();
  if (!H.COMI.empty() && !host::validMnemonic(H.COMI.str()))
    H.ETEXT = host::refusal("EB-INVALID.MNEMONIC", H.COMI);
}

// IN2PG: a program of PGM.FILE whose type is one of the letters of T<2>
// (any type when T<2> is empty).
MV_ROUTINE("IN2PG", VRK_IN2PG, 2) {
  host::Commons& H = host::prologue();
  if (H.COMI.empty()) return;
  mv::Var pgm;
  if (!host::cacheRead("F.PGM.FILE", H.COMI, pgm)) {
    H.ETEXT = host::refusal("EB-PROGRAM.MISS", H.COMI);
    return;
  }
  const std::string allowed = args[1]->extract(2).str();
  const std::string type = pgm.extract(1).str();
  if (!allowed.empty() && (type.size() != 1 || allowed.find(type) == std::string::npos))
    H.ETEXT = host::refusal("EB-INVALID.PROGRAM.TYPE", H.COMI);
}

// IN2COM(N, T): COMI must name a company; a company's mnemonic is turned
// into its id.
MV_ROUTINE("IN2COM", VRK_IN2COM, 2) {
  host::Commons& H = host::prologue();
  if (H.COMI.empty()) return;
  mv::Var company;
  if (host::cacheRead("F.COMPANY", H.COMI, company)) return;
  mv::Var ids;
  if (host::cacheRead("F.COMPANY", mv::Var("SelectIDs"), ids)) {
    const long n = ids.empty() ? 0 : ids.dcount(std::string(1, mv::kFieldMark));
    for (long i = 1; i <= n; ++i) {
      const mv::Var id = ids.extract(i);
      if (host::cacheRead("F.COMPANY", id, company) && company.extract(3).str() == H.COMI.str()) {
        H.COMI = id;
        return;
      }
    }
  }
  H.ETEXT = host::refusal("EB-INVALID.COMPANY", H.COMI);
}
