/*
 * Checks, quotes and masks command items with one byte test: quotes, control bytes, DEL and bytes
 * from 0xFA up. quotedItem adds the double quotes without checking.
 */
#include "shared/command_text.h"

namespace nuv {
namespace {

bool unsafeByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return c == '"' || c == '\'' || b < 0x20 || b == 0x7F || b >= 0xFA;
}

}  // namespace

bool commandItemSafe(std::string_view text) {
  for (char c : text)
    if (unsafeByte(c)) return false;
  return true;
}

std::string quotedItem(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

std::string visibleText(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (unsafeByte(c)) c = '?';
  return out;
}

}  // namespace nuv
