// A SELECT / SSELECT sentence taken apart (see mv/query.h for the language).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mv::detail {

enum class QueryOp { Eq, Ne, Lt, Le, Gt, Ge, Like, Unlike, NotEmpty };

struct QueryCondition {
  std::string field;  // "@ID" or a dictionary item
  QueryOp op = QueryOp::Eq;
  std::string value;
};

struct QuerySortKey {
  std::string field;
  bool descending = false;
};

struct ParsedQuery {
  bool ssselect = false;
  std::string file;
  std::vector<std::string> ids;  // explicit ids, in the order given
  // OR of groups, each an AND of conditions; empty selects everything.
  std::vector<std::vector<QueryCondition>> anyOf;
  std::vector<QuerySortKey> sortKeys;
};

// False with a message when the sentence is not well formed.
bool parseQuery(std::string_view sentence, ParsedQuery& out, std::string& error);

}  // namespace mv::detail
