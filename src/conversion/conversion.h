// Data conversion: mapping records (NUV.CONDUIT.LINEAR), the conversion
// library (NUV.CONVERSION.LIBRARY), the conversion engine and the
// translation engine.
//
// Routines:
//   NUV.CONDUIT.LINEAR.TRANSLATION(MAP.FMT, ID.NCON.L, APP, ID.APP, R.APP,
//       R.RETURN.MSG, ERR.MSG)      one input through one mapping
//   NUV.DO.CONVERSION(VALIDATE.PROCESS, CONV.FUNCTION, CONV.PARAM)
//                                   one conversion function on COMI
//   NUV.CONDUIT.LINEAR (main), NUV.CONDUIT.LINEAR.FIELD.DEFINITIONS,
//   NUV.CONDUIT.LINEAR.CHECK.FIELDS, NUV.CONDUIT.LINEAR.CROSSVAL
//   NUV.CONVERSION.LIBRARY (main), NUV.CONV.LIB.FIELD.DEFINITIONS,
//   IN2NUV.API(N1, T1)              the input check of the type NUV.API
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "host/commons.h"
#include "mv/var.h"

namespace nuv::conversion {

inline constexpr const char* kMappingFile = "F.NUV.CONDUIT.LINEAR";
inline constexpr const char* kLibraryFile = "F.NUV.CONVERSION.LIBRARY";

// Field numbers of a mapping record.
namespace ncl {
inline constexpr long kDesc = 1, kTranslation = 2, kXmlSchema = 3, kOfsDictionary = 9,
                      kOfsVersion = 10, kOfsFunction = 11, kOfsSignOn = 12, kInType = 18,
                      kInDictionary = 19, kInDelim = 20, kOutType = 21, kOutDictionary = 22,
                      kOutDelim = 23, kRelMapping = 24, kDefaultFormat = 25, kFieldId = 28,
                      kFieldType = 29, kInPosition = 30, kOutPosition = 31, kConvFunc = 32,
                      kConvParam = 33, kFormat = 34, kProcessNull = 35, kFieldValue = 36,
                      kFieldApi = 47, kMode = 59;
inline constexpr long kDataFields = 61;
}  // namespace ncl

// Field 4 of a conversion-library record: the routine of a custom function.
inline constexpr long kFunctionApi = 4;

// The standard functions' names, in the order of their one table
// (conversion_functions.cpp), which the dispatch runs by.
std::vector<std::string_view> standardFunctionNames();
bool isStandardFunction(std::string_view name);

// A delimiter word as mappings and conversion parameters write one:
// "<NULL>" is "", "<SPACE>" one blank, "<" three digits ">" the character
// of that code (through the host's CHARX); anything else is itself.
mv::Var delimiterWord(const mv::Var& word);

// A finished value as the conversion slots hold it: field, value and
// sub-value marks, CR and LF written "<@FM>", "<@VM>", "<@SM>", "<CR>",
// "<LF>".
mv::Var escapedValue(const mv::Var& value);

// An error value: the text or key in field 1, the parameters by value mark
// in field 2.
mv::Var errorValue(const char* text, const mv::Var& params);

// ---- translating a file line by line (the tool and the benchmark) -------------

struct LineSink {
  // Turns a line as read into the input (none: the line as it stands).
  std::function<std::string(const std::string& line)> input;
  // A translated line and its output.
  std::function<void(long lineNo, const mv::Var& output)> output;
  // A line that failed, with the error as text.
  std::function<void(long lineNo, const std::string& error)> error;
  // Called every `progressEvery` lines (0: never) with the count so far.
  std::function<void(long lines)> progress;
  long progressEvery = 0;
};

struct LineRun {
  long lines = 0;
  long failed = 0;
};

// Why the signed-on operator may not run the mapping `mappingId` over
// lines, "" when they may. What the output is decides: a host record (a
// custom mapping with an OUT.DICTIONARY, or OFS.TO.DYN) needs the operator's
// right to input records of that application, an OFS message (DYN.TO.OFS)
// the right to the mapping's OFS.FUNCTION of its OFS.DICTIONARY; lines
// only (any other mapping) need the right to see the mapping
// (NUV.CONDUIT.LINEAR, function S). A mapping not on file is left to the
// translation, which reports it per line.
std::string translateRefusal(const std::string& mappingId);

// Runs NUV.CONDUIT.LINEAR.TRANSLATION once per line of `in` (without its
// line end) with the mapping `mappingId`, the line as R.APP and no input
// application. In a signed-on process. A line that ends in FATAL.ERROR or a
// missing routine counts as failed with that text, and the next line goes
// on.
LineRun translateLines(const std::string& mappingId, std::istream& in, const LineSink& sink);
// The same over the lines `next` gives: it fills `line` (emptied before each
// call, its room kept) with the next line without its newline, and returns
// false when there is none.
LineRun translateLines(const std::string& mappingId, const std::function<bool(std::string& line)>& next,
                       const LineSink& sink);

}  // namespace nuv::conversion
