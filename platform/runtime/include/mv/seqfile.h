// Sequential files: one item of a directory file read and written as lines
// (OPENSEQ, CREATE, READSEQ, WRITESEQ, CLOSESEQ).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "mv/files.h"
#include "mv/var.h"

namespace mv {

class SeqFile {
 public:
  SeqFile() = default;

  // OPENSEQ file, id TO handle. Ok when the item exists. NotFound when it
  // does not: the handle is still set, and create() or writeSeq() makes the
  // item. Error when the file does not open, is not a directory file, or the
  // id is not a safe item name.
  static Result open(std::string_view fileName, const Var& id, SeqFile& out);

  bool isOpen() const { return state_ != nullptr; }
  const std::string& path() const;  // the item's absolute path

  // CREATE handle: makes the item empty when it does not exist yet; an
  // existing item is kept.
  Result create();
  // READSEQ line FROM handle: the next line without its LF; NotFound at the
  // end (and for an item that does not exist).
  Result readSeq(Var& line);
  // WRITESEQ line ON handle: appends the line and a LF at the end of the
  // item, creating it when needed.
  Result writeSeq(const Var& line);
  // CLOSESEQ handle. Every copy of the handle is closed.
  void close();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace mv
