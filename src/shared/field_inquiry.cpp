// INQUIRE.DB(FIELD.VALUE, I.APP, APP.ID, R.APP, APP.FIELD): the value of one
// field of one record, the field named as a user names it: a system field
// name, a user field name (local references and computed fields included),
// or, for a file without STANDARD.SELECTION, a field number; each may be
// followed by ",value" and ",sub-value".
//
// I.APP<1> is the file name ("F." and the application, optionally "$" and a
// suffix, which is read from the unsuffixed file); I.APP<2> true keeps errors
// out of ETEXT. R.APP is used as given when it holds a record, otherwise the
// record read is left there for the caller's next call.
#include <string>

#include "host/commons.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "mv/terminal.h"
#include "shared/host_calls.h"

namespace {

constexpr const char* kInsufficient = "EB-RTN.FIELD.VALUE.INSUFFICIENT.DATA";
constexpr const char* kNotNum = "EB-RTN.FIELD.VALUE.FIELD.NAME.NOT.NUM";
constexpr const char* kInvalidField = "EB-RTN.FIELD.VALUE.INVALID.FIELD";

mv::Var errorValue(const char* key, const mv::Var& param) { return cat(mv::Var(key), mv::FM, param); }

bool wholeNumber(const mv::Var& v) { return v.isNumeric() && v == mv::Var(v.toInt()) && v.toInt() >= 0; }

struct Field {
  mv::Var number;    // a field number, or a name when the host computes it
  mv::Var type{"D"};
  mv::Var v, s;      // value and sub-value numbers as given
  mv::Var name;      // as the caller named it
  bool nowhere = false;  // a stored field STANDARD.SELECTION places nowhere
};

// RESOLVE: the field number and type a name stands for. "" when the name is
// in neither list of STANDARD.SELECTION.
mv::Var resolve(const mv::Var& ss, Field& f) {
  long p = 0;
  if (ss.locate(f.name, p, 1)) {
    f.number = ss.extract(3, p);
    f.type = ss.extract(2, p);
    return "";
  }
  if (!ss.locate(f.name, p, 15)) return errorValue(kInvalidField, f.name);
  const mv::Var place = ss.extract(17, p);
  if (place.substr(1, 9).str() == "LOCAL.REF") {
    // A local field is a value of LOCAL.REF: the caller's value number
    // becomes the sub-value number.
    long q = 0;
    if (ss.locate(mv::Var("LOCAL.REF"), q, 1)) {
      f.number = ss.extract(3, q);
      f.type = ss.extract(2, q);
    } else {
      f.nowhere = true;
    }
    f.s = f.v;
    f.v = place.field(",", 2).field(">", 1);
    return "";
  }
  f.type = ss.extract(16, p);
  // A stored user field is read where its place says.
  if (f.type.str() == "D") {
    f.number = place;
    f.nowhere = !wholeNumber(place);
  }
  return "";
}

// FETCH: the field out of the record, narrowed to a value and sub-value.
mv::Var fetch(const mv::Var& fileName, const mv::Var& id, const mv::Var& record, const Field& f) {
  mv::Var value;
  if (f.type.str() == "D") {
    if (f.nowhere || !wholeNumber(f.number)) return "";
    value = record.extract(static_cast<long>(f.number.toInt()));
  } else {
    static mv::CallCell idesc;
    mv::Var file = fileName, key = id, rec = record, name = f.name, result("");
    mv::call(idesc, "IDESC", {&file, &key, &rec, &name, &result});
    value = result;
  }
  const long v = f.v.truth() ? static_cast<long>(f.v.toInt()) : 0;
  const long s = f.s.truth() ? static_cast<long>(f.s.toInt()) : 0;
  if (v && s) return value.extract(1, v, s);
  if (v) return value.extract(1, v);
  if (s) return value.extract(1, 1, s);
  return value;
}

}  // namespace

MV_ROUTINE("INQUIRE.DB", VRK_INQUIRE_2EDB, 5) {
  host::Commons& H = host::prologue();
  mv::Var& fieldValue = *args[0];
  const mv::Var iApp = *args[1];
  const mv::Var appId = *args[2];
  mv::Var& rApp = *args[3];
  const mv::Var appField = *args[4];

  // PREPARATION
  fieldValue = "";
  const bool quiet = iApp.extract(2).truth();
  const mv::Var application = iApp.extract(1).field(".", 2, 100).field("$", 1);
  // A read error leaves a record empty, which is all that matters here.
  const mv::Var fileControl = nuv::hostcall::cacheRead(mv::Var("F.FILE.CONTROL"), application);
  const mv::Var ss = nuv::hostcall::cacheRead(mv::Var("F.STANDARD.SELECTION"), application);

  mv::Var error("");
  mv::Var fileArg = cat(mv::Var("F."), application, mv::FM, "NO.FATAL.ERROR");
  mv::Var handle("");
  Field f;

  // CHECKS
  if (application.empty()) {
    error = errorValue(kInsufficient, "File Name");
  } else {
    static mv::CallCell opff;
    mv::call(opff, "OPFF", {&fileArg, &handle});
    if (!H.ETEXT.empty()) error = cat(fileArg.extract(1), " - ", H.ETEXT);
  }
  if (error.empty() && appId.empty()) error = errorValue(kInsufficient, "Record ID");
  if (error.empty()) {
    f.name = appField.field(",", 1);
    f.v = appField.field(",", 2);
    f.s = appField.field(",", 3);
    f.number = f.name;
    if (!appField.empty() && ss.empty() && !f.name.isNum()) error = errorValue(kNotNum, f.name);
  }
  // RESOLVE
  if (error.empty() && !ss.empty()) error = resolve(ss, f);

  // FETCH
  if (error.empty()) {
    if (!rApp.truth()) {
      mv::Var rec("");
      if (!fileControl.empty()) {
        static mv::CallCell fRead;
        mv::Var key = appId, err;
        mv::call(fRead, "F.READ", {&fileArg, &key, &rec, &handle, &err});
      } else if (const mv::File* file = host::fileOf(handle)) {
        if (!file->read(appId, rec)) rec = "";
      }
      rApp = rec;
    }
    if (f.nowhere) fieldValue = "";
    else if (f.number.empty()) fieldValue = rApp;
    else if (f.number.isNumeric() && f.number == mv::Var(0)) fieldValue = appId;
    else fieldValue = fetch(fileArg.extract(1), appId, rApp, f);
  }

  // REPORT
  if (!error.empty() && !quiet) {
    H.ETEXT = error;
    if (H.RUNNING_UNDER_BATCH.truth()) mv::print(cat(mv::Var("Routine FIELD.VALUE - "), H.ETEXT));
  }
}
