// Select lists: the process's active list (list 0), list variables and the
// saved lists kept in "&SAVEDLISTS&".
//
// The active list is what SELECT / SSELECT leave behind for READNEXT and what
// the next executed command consumes (WRITELIST ids ON "0" puts a list there
// for it). A list variable is a SelectList of its own; it never touches the
// active list.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mv/files.h"
#include "mv/var.h"

namespace mv {

class SelectList {
 public:
  SelectList() = default;
  explicit SelectList(std::vector<std::string> ids) : ids_(std::move(ids)) {}
  // The ids of a dynamic array, one per field; "" is the empty list.
  static SelectList fromDynArray(const Var& ids);

  // READNEXT id FROM list: false once every id has been read.
  bool readNext(Var& id);
  bool exhausted() const { return pos_ >= ids_.size(); }
  std::size_t size() const { return ids_.size(); }
  std::size_t remaining() const { return ids_.size() - pos_; }
  const std::vector<std::string>& ids() const { return ids_; }
  // The ids not read yet, joined by FM.
  Var toDynArray() const;
  void clear() { ids_.clear(); pos_ = 0; }

 private:
  std::vector<std::string> ids_;
  std::size_t pos_ = 0;
};

// List 0 of this process.
SelectList& activeList();
// READNEXT id (from list 0).
bool readNext(Var& id);
// CLEARSELECT.
void clearSelect();
// WRITELIST ids ON "0": the FM-separated ids become the active list.
void writeList(const Var& ids);
// Hands the active list to a command that consumes it and leaves none.
SelectList takeActiveList();

// Saved lists: record `name` of "&SAVEDLISTS&", one id per field.
Result saveList(std::string_view name, const SelectList& list);
Result getList(std::string_view name, SelectList& out);

}  // namespace mv
