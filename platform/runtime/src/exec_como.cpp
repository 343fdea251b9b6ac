// COMO ON id / COMO OFF: a copy of the session's terminal output in record id
// of "&COMO&".
//
// In a directory file the item is appended to as the output comes, so what
// a run printed survives the run being killed. A hashed "&COMO&" gets the
// record whole at COMO OFF (or when the program ends).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "exec_internal.h"
#include "file_impl.h"
#include "mv/files.h"
#include "mv/terminal.h"

namespace mv::detail {
namespace {

struct ComoState {
  bool on = false;
  std::string id;
  File file;
  int fd = -1;
  std::string buffer;
};

ComoState& como() {
  static ComoState* s = new ComoState;  // output may come from static destructors
  return *s;
}

void appendToItem(std::string_view bytes) {
  int fd = como().fd;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the copy is best effort; the session goes on
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int comoOn(const Command& c, const std::string& id) {
  // The copy that ends is reported when it could not be kept; the new one starts all the same.
  if (Result r = comoOff(); !r) verbFailure(c, r.text);
  ComoState& s = como();
  File file;
  if (Result r = openFile("&COMO&", file); !r.ok()) return verbFailure(c, r.text);
  // Writing the empty record checks the id and replaces an earlier record.
  if (Result r = file.write(Var(id), Var("")); !r.ok()) return verbFailure(c, r.text);
  if (file.kind() == FileKind::Directory) {
    const std::string item = file.path() + "/" + id;
    s.fd = ::open(item.c_str(), O_WRONLY | O_TRUNC | O_APPEND | O_CLOEXEC);
    if (s.fd < 0) return verbFailure(c, osErrorText(item, errno));
    setComoSink(appendToItem);
  } else {
    s.buffer.clear();
    setComoSink([](std::string_view bytes) { como().buffer.append(bytes); });
  }
  s.on = true;
  s.id = id;
  s.file = file;
  return kCommandOk;
}

}  // namespace

Result comoOff() {
  ComoState& s = como();
  if (!s.on) return {};
  setComoSink(nullptr);
  Result r;
  if (s.fd >= 0) {
    ::close(s.fd);
    s.fd = -1;
  } else {
    // Lines are fields, as a directory file would read them back.
    std::string& rec = s.buffer;
    if (!rec.empty() && rec.back() == '\n') rec.pop_back();
    for (char& ch : rec)
      if (ch == '\n') ch = kFieldMark;
    r = s.file.write(Var(s.id), Var(std::move(rec)));
    if (!r) r.text = "COMO " + s.id + " NOT SAVED: " + r.text;
  }
  s.buffer.clear();
  s.file = File();
  s.on = false;
  return r;
}

int verbComo(const Command& c) {
  const ParsedArguments args = parseArguments(c.arguments);
  if (!args.ok) return verbFailure(c, args.error);
  const auto& items = args.items;
  if (items.size() == 1 && !items[0].quoted && items[0].text == "OFF") {
    if (Result r = comoOff(); !r) return verbFailure(c, r.text);
    return kCommandOk;
  }
  if (items.size() == 2 && !items[0].quoted && items[0].text == "ON" && !items[1].text.empty())
    return comoOn(c, items[1].text);
  return verbFailure(c, "usage: COMO ON id | COMO OFF");
}

}  // namespace mv::detail
