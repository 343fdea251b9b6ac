#include "reply_fields.h"

#include <algorithm>

#include "shared/ofs_message.h"

namespace nuvtool {

std::string_view replyHead(std::string_view reply) { return reply.substr(0, reply.find(',')); }

std::vector<ReplyField> replyFields(std::string_view reply) {
  std::vector<ReplyField> fields;
  const std::string_view body = nuv::ofs::replyTokens(reply);
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t eq = body.find('=', at), comma = body.find(',', at);
    // A field's label is one name (and its position): a piece whose "="
    // follows a space is a text, such as a refusal's advice to input
    // "ACTION=RELEASE", and is shown whole.
    const bool text = eq != std::string_view::npos && body.substr(at, eq - at).find(' ') != std::string_view::npos;
    if (eq == std::string_view::npos || comma < eq || text) {
      // A piece without a value, as a refusal's text: a line of its own.
      const std::size_t end = comma == std::string_view::npos ? body.size() : comma;
      if (end > at) fields.push_back({std::string(body.substr(at, end - at)), {}});
      at = end + 1;
      continue;
    }
    const std::string_view label = body.substr(at, eq - at);
    const std::size_t colon = label.find(':');
    const std::string name(label.substr(0, colon));
    std::string position = colon == std::string_view::npos ? "1:1" : std::string(label.substr(colon + 1));
    if (position.find(':') == std::string::npos) position += ":1";
    // A value holding a comma travels between quotes.
    std::size_t end;
    std::string value;
    if (eq + 1 < body.size() && body[eq + 1] == '"') {
      end = body.find("\",", eq + 2);
      if (end == std::string_view::npos) end = body.size() - 1;
      value = std::string(body.substr(eq + 2, end - eq - 2));
      ++end;
    } else {
      end = body.find(',', eq + 1);
      if (end == std::string_view::npos) end = body.size();
      value = std::string(body.substr(eq + 1, end - eq - 1));
    }
    at = end + 1;
    if (name.empty()) continue;
    auto field = std::find_if(fields.begin(), fields.end(), [&](const ReplyField& f) { return f.name == name; });
    if (field == fields.end()) field = fields.insert(fields.end(), ReplyField{name, {}});
    field->values.push_back({position, value});
  }
  return fields;
}

std::string fieldsText(std::string_view reply, const std::function<std::string(const std::string&)>& nameOf) {
  std::string out(replyHead(reply));
  out += "\n";
  for (const ReplyField& f : replyFields(reply)) {
    std::string named;
    if (!f.values.empty() && f.name.find_first_not_of("0123456789") == std::string::npos && nameOf)
      named = nameOf(f.name);
    out += "  " + (named.empty() ? f.name : named + " (" + f.name + ")") + "\n";
    for (const ReplyValue& v : f.values) out += "    " + v.position + " " + v.value + "\n";
  }
  return out;
}

}  // namespace nuvtool
