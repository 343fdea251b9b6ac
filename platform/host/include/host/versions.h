// Versions: records of F.VERSION with the id "APP,NAME". A stay started with
// a version (host/template.h, RunOptions::version) has the version's record
// in R.VERSION; the template reads it at fixed stages and calls the routines
// attached there by name (a leading "@" is dropped):
//
//   stage      field            when
//   start      START.RTN (M)    after MATRIX.UPDATE, before the first id
//   id         ID.RTN           after an id was entered, before RECORD.READ:
//                               COMI = the id, ID.NEW = "" (an OFS request:
//                               the id); afterwards ID.NEW = COMI unless the
//                               routine changed ID.NEW
//   record     RECORD.RTN (M)   after RECORD.READ
//   input      INPUT.RTN (M)    commit of an input (I, C, V), before the write
//   authorise  AUTH.RTN (M)     A, before AUTH.RECORD.WRITE
//
// A routine refuses by leaving E set or MESSAGE "ERROR" / "REPEAT": the id
// is asked again, the record is given up, the write is refused. The start
// stage cannot refuse.
//
// NO.OF.AUTH: 0 means an input is authorised at once; empty, or no version,
// means one authoriser. A driver that knows better (an OFS request's
// authoriser count) puts its number into R.VERSION(kVersionNoOfAuth) after
// the stay started.
#pragma once

namespace host {

inline constexpr long kVersionRecordsPerPage = 1;
inline constexpr long kVersionFieldsPerLine = 2;
inline constexpr long kVersionNoOfAuth = 3;
inline constexpr long kVersionReportLocks = 4;
inline constexpr long kVersionZehControl = 5;
inline constexpr long kVersionExcIncRtn = 6;
inline constexpr long kVersionIdRtn = 7;
inline constexpr long kVersionAutomFieldNo = 8;
inline constexpr long kVersionAutomNewContent = 9;
inline constexpr long kVersionStartRtn = 10;
inline constexpr long kVersionRecordRtn = 11;
inline constexpr long kVersionInputRtn = 12;
inline constexpr long kVersionAuthRtn = 13;
inline constexpr long kVersionDescription = 67;

}  // namespace host
