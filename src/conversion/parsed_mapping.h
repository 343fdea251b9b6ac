// A mapping record as the translation engine reads it: its kind, its flat
// delimiters and dictionaries, and its lines with their positions and
// conversion chains taken apart. Not used outside the engine.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mv/var.h"

namespace nuv::conversion {

// A host-record position: field name, value and sub-value numbers.
struct RecordPosition {
  mv::Var name;
  long v = 0, s = 0;
  explicit RecordPosition(const mv::Var& pos);
};

// A flat position: field and count, or start and length.
struct FlatPosition {
  long first = 0, second = 0;
  explicit FlatPosition(const mv::Var& pos);
};

// One mapping line as the record holds it, with its positions read both
// ways (which one applies is the mapping's to say, by its dictionaries and
// delimiters).
struct MappingLine {
  mv::Var fieldId, type, inPos, outPos, convFuncs, convParams, format, api, processNull;
  bool staticIn = false;  // "<...>": fetches nothing
  bool plainIdAndType = false;  // neither holds a value mark or a higher one
  bool placed = false;          // TYPE "REPORT": the value goes into the output
  bool nullProcessed = false;   // PROCESS.NULL "YES": an empty value is placed too
  RecordPosition inRecord, outRecord;
  FlatPosition inFlat, outFlat;
  // The conversion chain, function and parameter per step.
  std::vector<std::pair<mv::Var, mv::Var>> steps;

  MappingLine(const mv::Var& record, long n);
};

struct ParsedMapping {
  std::string text;  // the record this was read from
  std::string translation, mode;
  mv::Var inDictionary, inDelim, outDictionary, outDelim;  // delimiters as words
  bool noPositions = false;
  std::vector<MappingLine> lines;
  // The lines' FIELD.IDs and TYPEs joined by value marks, as the conversion
  // slots hold them once every line has stored its own, and where value n
  // of each ends (ends[n - 1]). Only when every name and type is plain:
  // otherwise `ownLists` is false and both are empty.
  struct JoinedValues {
    std::string all;
    std::vector<std::size_t> ends;
  };
  JoinedValues names, types;
  bool ownLists = false;

  explicit ParsedMapping(const mv::Var& record);
};

// The mapping `id` read from `record`. Reading a mapping is most of a small
// translation's work, so the last reading of each mapping is kept with the
// exact record text it came from: a mapping changed in any byte is read
// again. Shared, so that a translation run from inside another one (by a
// user routine) cannot free the lines the outer one is walking.
std::shared_ptr<const ParsedMapping> parsedMapping(const mv::Var& id, const mv::Var& record);

}  // namespace nuv::conversion
