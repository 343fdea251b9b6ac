/*
 * Splits a SELECT or SSELECT sentence into blank-separated words and quoted strings, then reads
 * them left to right: the file name, any explicit ids up to the first keyword, and then conditions
 * and BY sort keys in any order. Conditions collect into OR groups of AND terms in anyOf. A quoted
 * word is never taken as a keyword or an operator, so a quoted "AND" is an ordinary value.
 */
#include "query_parse.h"

#include <array>
#include <utility>

namespace mv::detail {
namespace {

struct Token {
  std::string text;
  bool quoted = false;
  bool is(std::string_view word) const { return !quoted && text == word; }
};

bool tokenize(std::string_view s, std::vector<Token>& out, std::string& error) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::size_t end = s.find(c, i + 1);
      if (end == std::string_view::npos) {
        error = "UNTERMINATED QUOTE IN: " + std::string(s);
        return false;
      }
      // Either quote character is dropped and nothing is escaped; an empty pair gives an empty
      // quoted token.
      out.push_back({std::string(s.substr(i + 1, end - i - 1)), true});
      i = end + 1;
      continue;
    }
    // An unquoted word runs to the next blank or tab, so a quote inside a word, as in ab"c, stays
    // part of it.
    std::size_t end = s.find_first_of(" \t", i);
    if (end == std::string_view::npos) end = s.size();
    out.push_back({std::string(s.substr(i, end - i)), false});
    i = end;
  }
  return true;
}

bool operatorOf(const Token& t, QueryOp& op) {
  static const std::array<std::pair<std::string_view, QueryOp>, 14> ops{{
      {"EQ", QueryOp::Eq}, {"=", QueryOp::Eq},   {"NE", QueryOp::Ne},   {"#", QueryOp::Ne},
      {"LT", QueryOp::Lt}, {"<", QueryOp::Lt},   {"LE", QueryOp::Le},   {"<=", QueryOp::Le},
      {"GT", QueryOp::Gt}, {">", QueryOp::Gt},   {"GE", QueryOp::Ge},   {">=", QueryOp::Ge},
      {"LIKE", QueryOp::Like}, {"UNLIKE", QueryOp::Unlike},
  }};
  if (t.quoted) return false;
  for (const auto& [word, o] : ops)
    if (t.text == word) {
      op = o;
      return true;
    }
  return false;
}

bool isKeyword(const Token& t) {
  for (std::string_view k : {"WITH", "LIKE", "UNLIKE", "BY", "BY.DSND", "AND", "OR"})
    if (t.is(k)) return true;
  return false;
}

}  // namespace

bool parseQuery(std::string_view sentence, ParsedQuery& q, std::string& error) {
  q = {};
  std::vector<Token> t;
  if (!tokenize(sentence, t, error)) return false;
  std::size_t i = 0;
  if (t.empty() || !(t[0].is("SELECT") || t[0].is("SSELECT"))) {
    error = "NOT A SELECT SENTENCE: " + std::string(sentence);
    return false;
  }
  q.ssselect = t[0].is("SSELECT");
  if (t.size() < 2) {
    error = "FILE NAME MISSING";
    return false;
  }
  q.file = t[1].text;
  i = 2;
  while (i < t.size() && !isKeyword(t[i])) q.ids.push_back(t[i++].text);

  auto missing = [&](const std::string& what) {
    error = what + " MISSING IN: " + std::string(sentence);
    return false;
  };
  // haveTerm means a condition has been read; needTerm means an AND or OR is waiting for its
  // condition. Together they reject a leading AND, a trailing OR, and "A OR OR B".
  bool haveTerm = false, needTerm = false;
  // The first AND group exists from the start and each OR opens another; all groups are dropped at
  // the end if no condition was read.
  q.anyOf.emplace_back();
  while (i < t.size()) {
    const Token& tok = t[i];
    if (tok.is("BY") || tok.is("BY.DSND")) {
      // BY may not come between a joining word and its condition; the word after BY is taken as
      // the field even when it is a keyword.
      if (needTerm) return missing("CONDITION");
      if (i + 1 >= t.size()) return missing("SORT FIELD");
      q.sortKeys.push_back({t[i + 1].text, tok.is("BY.DSND")});
      i += 2;
      continue;
    }
    if (tok.is("AND") || tok.is("OR")) {
      if (!haveTerm || needTerm) {
        error = "UNEXPECTED " + tok.text + " IN: " + std::string(sentence);
        return false;
      }
      if (tok.is("OR")) q.anyOf.emplace_back();
      needTerm = true;
      ++i;
      continue;
    }
    // A term; without a joining word only a new WITH (meaning AND) may follow.
    if (haveTerm && !needTerm && !tok.is("WITH")) {
      error = "UNEXPECTED WORD " + tok.text + " IN: " + std::string(sentence);
      return false;
    }
    QueryCondition c;
    if (tok.is("LIKE") || tok.is("UNLIKE")) {
      if (i + 1 >= t.size()) return missing("PATTERN");
      // A bare LIKE or UNLIKE tests the id: "LIKE R..." becomes @ID Like "R...".
      c = {"@ID", tok.is("LIKE") ? QueryOp::Like : QueryOp::Unlike, t[i + 1].text};
      i += 2;
    } else {
      if (tok.is("WITH")) ++i;
      if (i >= t.size() || isKeyword(t[i])) return missing("FIELD NAME");
      c.field = t[i++].text;
      // An operator must have a value after it, and that value may be quoted or even a keyword;
      // "WITH A = B" gives field A, Eq, value B.
      if (i < t.size() && operatorOf(t[i], c.op)) {
        if (i + 1 >= t.size()) return missing("VALUE");
        c.value = t[i + 1].text;
        i += 2;
      } else {
        // With no operator after the field, as in "WITH NAME", the term only requires a non-empty
        // value.
        c.op = QueryOp::NotEmpty;
      }
    }
    q.anyOf.back().push_back(std::move(c));
    haveTerm = true;
    needTerm = false;
  }
  if (needTerm) return missing("CONDITION");
  if (!haveTerm) q.anyOf.clear();
  return true;
}

}  // namespace mv::detail
