// libFuzzer target: the OFS request reader and the reply forms built from
// what it read. Built by fuzz/run.sh with clang, never by the default build.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/ofs.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::size_t count(std::string_view s, char c) {
  std::size_t n = 0;
  for (char x : s) n += x == c;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  host::OfsRequest r;
  const std::string error = host::parseOfsRequest(message, r);

  // Whatever was read, a rejection under that id keeps the reply's shape:
  // exactly four "/"-parts, the status third, the text after the first comma
  // of the fourth part and holding no comma of its own.
  const std::string reply =
      host::ofsRejection(r.recordId(), "M.1", {{"", 1, 1, error}, {r.application, 2, 3, error}});
  check(count(reply, '/') == 3);
  check(reply.find("/-1/NO,") != std::string::npos);
  const std::string text = host::cleanErrorText(error);
  check(!text.empty() && count(text, ',') == 0 && count(text, '/') == 0);

  if (error.empty()) {
    check(r.function.size() == 1);
    check(r.action == "PROCESS" || r.action == "VALIDATE");
    for (const host::OfsToken& t : r.tokens) {
      check(!t.name.empty());
      check(t.v >= 1 && t.v <= host::kMaxTokenPosition);
      check(t.s >= 1 && t.s <= host::kMaxTokenPosition);
    }
    // A success reply of the tokens read back gives the same values, except
    // where a value itself holds the closing sequence `",`.
    const std::string ok = host::ofsSuccess(r.recordId(), "M.2", r.tokens);
    check(ok.rfind(host::escapeOfsId(r.recordId()) + "/M.2/1,", 0) == 0);
    bool plain = r.tokens.size() < 1000;
    for (const host::OfsToken& t : r.tokens)
      plain = plain && t.value.find("\",") == std::string::npos && t.value != "NULL" &&
              !t.schedule && (t.value.empty() || t.value.back() != '"' || t.value[0] == '"');
    if (plain && !r.tokens.empty()) {
      host::OfsRequest back;
      check(host::parseOfsRequest("APP/I/PROCESS,,ID," + ok.substr(ok.find(',') + 1), back).empty());
      check(back.tokens.size() == r.tokens.size());
      for (std::size_t i = 0; i < back.tokens.size(); ++i)
        check(back.tokens[i].value == r.tokens[i].value && back.tokens[i].name == r.tokens[i].name);
    }
  }
  return 0;
}
