// The host's own applications (VERSION, STANDARD.SELECTION, PGM.FILE,
// FILE.CONTROL, LOCAL.REF.TABLE, LOCAL.TABLE, BATCH, BATCH.NEW.COMPANY,
// EB.ERROR, EB.API, COMPANY, USER, CUSTOMER, ACCOUNT, OFS.SOURCE,
// EB.PHANTOM, DL.DEFINE and the small example application HOST.TEST), and
// the files the system reads by field number that have no input here
// (SPF, DATES, COMPANY.CHECK, ENQUIRY, ...): their mains only show a record.
//
// One generic main serves them all, registered under each application's
// name. Each application is a row of a table: its layout (F with the XX
// markers, N, T, CHECKFILE; V = data fields + 9, the audit block after the
// data fields) and its hooks. The main follows the full-input form of the
// toolkit's template main: definitions (and nothing else when V$FUNCTION is
// longer than one character, e.g. "GET.THE.MATRIX"), MATRIX.UPDATE, then per
// record: function (V refused unless the application allows it; E and L
// list), id check, RECORD.READ, record check, MATRIX.ALTER, field input with
// the field check after each entry, and the commit (cross-validation and
// overrides before UNAUTH.RECORD.WRITE; "AUT" writes through
// AUTH.RECORD.WRITE; "DEFAULT" and "PREVIEW" only check).
//
// Hook points, each a routine called by name where it exists and/or a step
// of the host's own:
//   INITIALISE        start of the stay
//   CHECK.ID          the id (ID.NEW); E refuses it
//   CHECK.RECORD      after RECORD.READ; may fill R.NEW; E (or MESSAGE
//                     "REPEAT") gives the record up
//   CHECK.FIELDS      after each field entry (COMI at AF/AV/AS); E refuses
//   CROSSVAL          at commit; errors through STORE.END.ERROR
//   OVERRIDE          at commit after CROSSVAL; overrides through
//                     STORE.OVERRIDE, errors through STORE.END.ERROR
//   AFTER.AUTH.WRITE  after AUTH.RECORD.WRITE wrote the live record
// HOST.TEST's hooks are the routines HOST.TEST.INITIALISE, HOST.TEST.CHECK.ID,
// ... HOST.TEST.AFTER.AUTH.WRITE, for tests to define; EB.OFS.AUTO.FUNCTION
// names its hooks EB.OAF.<point> at the points it has.
//
// USER records grant rights, so they never take the documented shortcut that
// lets an inputter authorise their own input (ApplicationDefinition::
// grantsRights).
//
// Commit behaviours: STANDARD.SELECTION rebuilds its system fields (1-3, 10)
// from the application's current layout when REBUILD.SYS.FLDS is "Y" (the
// flag is not kept), and an authorised STANDARD.SELECTION record regenerates
// its application's dictionary. An authorised LOCAL.REF.TABLE record gives
// its application's STANDARD.SELECTION record one user field per local table
// ("LOCAL.REF<1,k>", type "D", named by the LOCAL.TABLE record's SHORT.NAME,
// else its id) and regenerates the dictionary.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/commons.h"
#include "mv/dim.h"
#include "mv/var.h"

namespace host {

struct FieldDefinition {
  std::string name;      // F(z), with its XX markers
  std::string length;    // N(z): "max.min[.C]"
  std::string type;      // T(z)<1>; "" for a choice field
  std::string options;   // T(z)<2>, "_"-separated
  bool noInput = false;  // T(z)<3> "NOINPUT"
  std::string checkApp;  // CHECKFILE(z)<1>: the linked application
  long checkField = 0;   // CHECKFILE(z)<2>: its field shown as enrichment
};

// The hook points in the order the main reaches them, each with the name its
// routines carry after the application's prefix: the one list the enum, the
// names and the count are made from.
#define HOST_HOOK_POINTS(X)                                                             \
  X(Initialise, "INITIALISE") X(CheckId, "CHECK.ID") X(CheckRecord, "CHECK.RECORD")      \
  X(CheckFields, "CHECK.FIELDS") X(Crossval, "CROSSVAL") X(Override, "OVERRIDE")          \
  X(AfterAuthWrite, "AFTER.AUTH.WRITE")

enum class HookPoint {
#define HOST_HOOK_ENUM(point, name) point,
  HOST_HOOK_POINTS(HOST_HOOK_ENUM)
#undef HOST_HOOK_ENUM
};
inline constexpr const char* const kHookPointNames[] = {
#define HOST_HOOK_NAME(point, name) name,
    HOST_HOOK_POINTS(HOST_HOOK_NAME)
#undef HOST_HOOK_NAME
};
inline constexpr std::size_t kHookPoints = std::size(kHookPointNames);

using HookStep = void (*)(Commons& H);

struct ApplicationDefinition {
  std::string name;
  FieldDefinition id;
  std::vector<FieldDefinition> fields;  // field z is fields[z - 1]
  bool allowsVerify = false;            // function V
  bool displayOnly = false;             // shows a record, writes nothing
  // A display-only application whose records travel in packs: function A
  // still authorises a record waiting in "$NAU" (a restore put it there)
  // into the live file by the ordinary write step; nothing else is written.
  bool authorisesRestored = false;
  // Records that grant rights (USER): every change waits in $NAU, whatever
  // the version or the request says, until a user who is not among its
  // inputters authorises it, and nobody inputs or authorises a change to the
  // record whose id is their own. A user cannot grant itself rights.
  bool grantsRights = false;
  std::array<std::string, kHookPoints> hookRoutines;  // "" where it names none
  // The hook routines are there only when something (a test) defines them;
  // otherwise every one named must exist.
  bool hookRoutinesOptional = false;
  std::array<HookStep, kHookPoints> hookSteps{};
  long v() const { return static_cast<long>(fields.size()) + 9; }
};

// The table.
const ApplicationDefinition* hostApplication(std::string_view name);
std::vector<std::string> hostApplicationNames();

// The layout arrays an application's definitions fill.
struct Layout {
  mv::Dim F{kRecordDim}, N{kRecordDim}, T{kRecordDim}, CHECKFILE{kRecordDim}, CONCATFILE{kRecordDim};
  mv::Var ID_F, ID_N, ID_T, ID_CHECKFILE, ID_CONCATFILE, V;
};
const Layout& layoutOf(const ApplicationDefinition& app);
// Fills the commons' layout arrays (the definitions step of the main).
void loadLayout(Commons& H, const Layout& layout);
// An application's layout without disturbing the one in the commons: from
// the table, else by calling the application's main with V$FUNCTION
// "GET.THE.MATRIX", F, N, T, CHECKFILE, CONCATFILE, ID.F/N/T/CHECKFILE/
// CONCATFILE, V, APPLICATION, V$FUNCTION and MESSAGE being saved and put back
// around the call. False for an application without a main (or one whose
// layout is being asked for already, further up the call).
bool layoutOf(std::string_view application, Layout& out);

// A STANDARD.SELECTION record made from an application's layout: one system
// field per data field (plain name, "D", its number, "S" or "M") and the nine
// audit fields; no user fields. "" for an unknown application.
mv::Var standardSelectionFromDefinitions(std::string_view application);
// The record with its system fields (1-13) made again from a layout: stored
// fields in layout order, each keeping the attributes it had under its name;
// computed ("I") fields kept after them; user fields 15-27 untouched.
mv::Var rebuildSystemFields(const mv::Var& record, const Layout& layout);

// The generic main, for the application of that name.
void genericMain(const std::string& application);

}  // namespace host
