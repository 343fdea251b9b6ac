// A reply's fields for reading: its tokens grouped by field, in the order
// the reply gives them, with each value's position. Shared by
// `nuv ofs --fields` and `nuv demo`.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nuvtool {

struct ReplyValue {
  std::string position;  // "v:s" as the token has it ("1:1" when it has none)
  std::string value;     // a quoted value without its quotes
};

struct ReplyField {
  std::string name;  // as the token names it: a name or a field number
  std::vector<ReplyValue> values;
};

// The head of the reply (up to its first comma) and its fields.
std::string_view replyHead(std::string_view reply);
std::vector<ReplyField> replyFields(std::string_view reply);

// The reply as lines: its head, then each field on a line of its own
// ("  NAME", or "  NAME (n)" when `nameOf` names field number n) with its
// values under it ("    v:s value"); a piece without a value (a refusal's
// text) is a line of its own.
std::string fieldsText(std::string_view reply, const std::function<std::string(const std::string&)>& nameOf);

}  // namespace nuvtool
