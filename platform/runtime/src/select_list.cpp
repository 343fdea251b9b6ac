// Select lists: list 0 of the process, list variables and saved lists.
#include "mv/select.h"

#include "record_fields.h"

namespace mv {
namespace {

// Saved lists live in this file, one record per list keyed by the list's name, with its ids joined
// by field marks.
const char kSavedLists[] = "&SAVEDLISTS&";

SelectList& listZero() {
  static SelectList* list = new SelectList;  // used up to exit
  return *list;
}

}  // namespace

SelectList SelectList::fromDynArray(const Var& ids) {
  // An empty dynamic array gives a list with no ids, not a list holding one empty id.
  if (ids.empty()) return SelectList();
  std::vector<std::string> out;
  for (std::string_view id : detail::splitAt(ids.str(), kFieldMark)) out.emplace_back(id);
  return SelectList(std::move(out));
}

bool SelectList::readNext(Var& id) {
  if (pos_ >= ids_.size()) return false;
  id = Var(ids_[pos_++]);
  return true;
}

Var SelectList::toDynArray() const {
  std::string s;
  // Only the ids readNext has not yet returned go out: ids A, B, C after one readNext give "B", a
  // field mark, then "C".
  for (std::size_t i = pos_; i < ids_.size(); ++i) {
    if (i > pos_) s += kFieldMark;
    s += ids_[i];
  }
  return Var(std::move(s));
}

SelectList& activeList() { return listZero(); }

bool readNext(Var& id) {
  if (listZero().readNext(id)) return true;
  listZero().clear();  // an exhausted list is no longer active
  return false;
}

void clearSelect() { listZero().clear(); }

void writeList(const Var& ids) { listZero() = SelectList::fromDynArray(ids); }

// The list is moved out, then list 0 is cleared so that it is left empty rather than in a
// moved-from state.
SelectList takeActiveList() {
  SelectList out = std::move(listZero());
  listZero().clear();
  return out;
}

Result saveList(std::string_view name, const SelectList& list) {
  File file;
  Result r = openFile(kSavedLists, file);
  if (!r.ok()) return r;
  std::string rec;
  // All ids are saved, including those already read; toDynArray, by contrast, starts at the read
  // position.
  for (std::size_t i = 0; i < list.ids().size(); ++i) {
    if (i) rec += kFieldMark;
    rec += list.ids()[i];
  }
  return file.write(Var(name), Var(std::move(rec)));
}

Result getList(std::string_view name, SelectList& out) {
  // The list is cleared first, so a failed open or read leaves it empty.
  out.clear();
  File file;
  Result r = openFile(kSavedLists, file);
  if (!r.ok()) return r;
  Var rec;
  r = file.read(Var(name), rec);
  if (r.ok()) out = SelectList::fromDynArray(rec);
  return r;
}

}  // namespace mv
