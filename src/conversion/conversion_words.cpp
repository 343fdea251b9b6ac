// The delimiter words, the escaped form of finished values and error values,
// shared by the conversion and translation engines.
#include "conversion/conversion.h"

#include "mv/calls.h"

namespace nuv::conversion {

// Turns a delimiter word into its text; any other word comes back unchanged, so a literal
// delimiter such as "," works as typed.
mv::Var delimiterWord(const mv::Var& word) {
  const std::string& w = word.str();
  if (w == "<NULL>") return mv::Var("");
  if (w == "<SPACE>") return mv::Var(" ");
  // Only "<", three digits and ">" reach CHARX, which is called with the three digits; "<44>" or
  // "<0441>" comes back as typed.
  if (w.size() == 5 && w.front() == '<' && w.back() == '>' && mv::Var(w.substr(1, 3)).matches(mv::Var("3N"))) {
    static mv::CallCell charx;
    mv::Var code(w.substr(1, 3));
    return mv::callFunction(charx, "CHARX", {&code});
  }
  return word;
}

mv::Var escapedValue(const mv::Var& value) {
  const std::string& s = value.str();
  std::size_t first = 0;
  for (; first < s.size(); ++first) {
    const char c = s[first];
    if (c == mv::kFieldMark || c == mv::kValueMark || c == mv::kSubValueMark || c == '\r' || c == '\n') break;
  }
  // Most values hold none of them.
  if (first == s.size()) return mv::Var(s);
  // The prefix before the first mark found above is copied once and escaping starts there, so "A",
  // a field mark, "B" becomes "A<@FM>B".
  std::string out(s, 0, first);
  out.reserve(s.size() + 8);
  for (char c : std::string_view(s).substr(first)) {
    switch (c) {
      case mv::kFieldMark: out += "<@FM>"; break;
      case mv::kValueMark: out += "<@VM>"; break;
      case mv::kSubValueMark: out += "<@SM>"; break;
      case '\r': out += "<CR>"; break;
      case '\n': out += "<LF>"; break;
      default: out += c;
    }
  }
  return mv::Var(std::move(out));
}

// The message text fills field 1 and the parameters fill field 2.
mv::Var errorValue(const char* text, const mv::Var& params) {
  return mv::cat(mv::Var(text), mv::FM, params);
}

}  // namespace nuv::conversion
