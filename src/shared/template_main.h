// The main routine of every toolkit application, built once: the host's
// application-template flow with the application's hooks called at fixed
// points, in two forms:
//
//   FullInputMain    id entry, record read, record check, field input with
//                    the field check after every entry, and the commit
//                    ("VAL" cross-validates and writes unauthorised, "AUT"
//                    writes authorised, "DEFAULT" and "PREVIEW" only check);
//   DisplayOnlyMain  id entry and one display of the record; nothing is
//                    checked or written, whatever the function.
//
// An application's main is a few lines: its Member (hook names, refusal key,
// what differs) and a run of one of the forms:
//
//     MV_ROUTINE("BUILD.CONTROL.PRODUCT", ..., 0) {
//       static nuv::tpl::Member member{...};
//       nuv::tpl::FullInputMain(host::prologue(), member).run();
//     }
//
// Mains whose flow differs further (a check of the id of their own, a commit
// step of their own) derive from FullInputMain and override the labelled
// steps they change; each step is a virtual function named after the step.
//
// The hook forms the members' hooks share are here too: the field tables of
// a layout (LayoutBuilder with ADD_RESERVED_FIELDS, and the length
// adjustment to linked applications), the field-check form and the
// cross-validation re-check form.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/commons.h"
#include "host/template.h"
#include "mv/calls.h"
#include "mv/var.h"

namespace nuv::tpl {

// A hook routine that an application names; called by name through a cell
// of its own, so each member's call site resolves once.
class Hook {
 public:
  Hook() = default;
  explicit Hook(const char* name) : name_(name ? name : "") {}
  bool exists() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  void operator()() { mv::call(cell_, name_, {}); }

 private:
  std::string name_;
  mv::CallCell cell_;
};

// What an application adds to the template.
struct Member {
  Hook fieldDefinitions{};  // always called, first of all
  Hook checkRecord{};       // after RECORD.READ
  Hook checkFields{};       // after each field entry
  Hook crossval{};          // on commit
  // The key that refuses function V ("EB.RTN.FUNT.NOT.ALLOWED.APP" for the
  // full-input form, ".APP.17" for the display-only form).
  std::string refusedFunctionKey = "EB.RTN.FUNT.NOT.ALLOWED.APP";
  // An E left by the record check gives the record up (shown through ERR,
  // back to id entry). Otherwise that E is not looked at.
  bool recordErrorGivesUp = false;
  // The browser client's preview (OFS$MESSAGE "PREVIEW" when the main is
  // called) is served once per call of the main.
  bool browserPreview = false;
  // Where the search for the first field in error ends when it finds no
  // text (END_ERROR_SCAN and POINT_TO_ERROR).
  host::EndRule endRule = host::EndRule::FirstFieldWhenNone;
};

// What the two forms share: the definitions step, the choice of function and
// the main's record flag.
class TemplateMain {
 public:
  // Notes the member's hook names under the main being run (hooksNamedBy).
  TemplateMain(host::Commons& H, Member& member);
  virtual ~TemplateMain() = default;
  TemplateMain(const TemplateMain&) = delete;
  TemplateMain& operator=(const TemplateMain&) = delete;

  virtual void run() = 0;

 protected:
  // Calls the field-definitions hook. False when V$FUNCTION is longer than
  // one character: the call only wanted the layout.
  virtual bool FIELD_DEFINITIONS();
  // V refused with the member's key; E and L list; the function is cleared
  // after either.
  virtual void CHECK_FUNCTION();
  // RECORDID.INPUT until an id is typed, checking each new function on the
  // way. False when the operator leaves (or the request is done).
  bool TAKE_ID();

  bool deleteOrReverse() const;
  bool recordError() const { return V_ERROR.truth(); }

  host::Commons& H;
  Member& member_;
  // The record's error flag: "" or 0 no error, 1 error.
  mv::Var V_ERROR;
};

class FullInputMain : public TemplateMain {
 public:
  using TemplateMain::TemplateMain;
  void run() override;

 protected:
  // BROWSER.PREVIEW.ON, set when the call starts.
  virtual void START();
  // V$ERROR 0, E ""; the member's own id check (MEMBER_ID_CHECK); an E left
  // set is shown and gives the id up (V$ERROR 1).
  virtual void CHECK_ID();
  virtual void MEMBER_ID_CHECK() {}
  // RECORD.READ; false when the host refused the record ("REPEAT").
  virtual bool READ_RECORD();
  virtual void CHECK_RECORD();
  // Field entry (or display) until the operator hands back an exit key.
  virtual void PROCESS_FIELDS();
  // The screen routine chosen by SCREEN.MODE and FILE.TYPE.
  virtual void FIELD_SCREEN();
  // The field-check hook on the entry just made; an E refuses it ("IFLD").
  virtual void CHECK_FIELD();
  // What the exit key in MESSAGE asks for.
  virtual void PROCESS_MESSAGE();
  virtual void CROSS_VALIDATION();
  // Sends the operator to the first field with an end error.
  virtual void END_ERROR_SCAN();
  // After a refused commit: with END.ERROR "Y" back to field input at the
  // first field in error, its text shown (or, on a single-field screen, the
  // rest of the type-ahead kept); any other END.ERROR is shown as the
  // message at the commit prompt. The main then goes on with "ERROR".
  void POINT_TO_ERROR();
  virtual void OVERRIDES();
  virtual void BEFORE_UNAUTH_WRITE();

  bool BROWSER_PREVIEW_ON = false;
};

class DisplayOnlyMain : public TemplateMain {
 public:
  using TemplateMain::TemplateMain;
  void run() override;
};

// The hooks the member of an application names, known once its main has run
// in this process (asking it for its layout is enough): nullopt for a main
// that has not run, or that is no template main. A check of every
// application's hooks reads them here, since each member is built inside
// its main.
std::optional<std::vector<std::string>> hooksNamedBy(std::string_view main);

// ---- the field-definitions hook form ------------------------------------------
struct FieldSpec {
  const char* name = "";     // F(z), with its XX markers
  const char* length = "";   // N(z)
  const char* type = "";     // T(z)<1>
  const char* options = "";  // T(z)<2>, "_"-separated
  bool noInput = false;      // T(z)<3> "NOINPUT"
  const char* mask = "";     // T(z)<4>
  bool hotField = false;     // T(z)<9> "HOT.FIELD"
  const char* checkApp = "";  // CHECKFILE(z)<1>
  long checkField = 0;        // CHECKFILE(z)<2>
};

// Fills the host's field tables in order, keeping the running field
// counter Z. Constructing it clears every table, so nothing of a layout
// defined earlier in the process is left behind.
class LayoutBuilder {
 public:
  explicit LayoutBuilder(host::Commons& H);
  void id(const FieldSpec& spec);
  // Raises Z and sets field Z; returns Z.
  long field(const FieldSpec& spec);
  // `count` reserved fields named base "." Z, "35..C", type "A", NOINPUT.
  void ADD_RESERVED_FIELDS(long count, const char* base);
  // V = Z + 9.
  void finish();
  long z() const { return Z_; }

 private:
  host::Commons& H;
  long Z_ = 0;
};

// The id and every data field that links to another application take that
// application's longest id as their maximum length, keeping the rest of
// their specification, so a key typed here always fits the record it names.
// A link the host knows no length for leaves the specification as it is.
void ADJUST_LINKED_LENGTHS(host::Commons& H);
// "35.1" and 20 give "20.1"; "35" and 20 give "20.".
mv::Var withMaximum(const mv::Var& lengthSpec, const mv::Var& maximum);

// ---- the field-check hook form -------------------------------------------------
// E and ETEXT cleared, so a check starts without an earlier entry's error;
// an empty entry into an empty position refreshes that field; the member's
// tests for the field in AF; after a non-empty entry the screen is refreshed
// with COMI.ENRI kept. A member that needs more cleared first gives
// `prepare`, run right after the clearing.
void FIELD_CHECK_FORM(host::Commons& H, const std::function<void()>& tests,
                      const std::function<void()>& prepare = {});
// The value stored at the position being entered (AF, AV, AS).
mv::Var storedValue(host::Commons& H);

// ---- the cross-validation re-check form -------------------------------------------
// Visits every position of every field whose N holds "C", loading COMI with
// the stored value; calls `fieldCheck` there when given; an E is stored as an
// end error against the position, otherwise COMI goes back and the
// position's enrichment is set from COMI.ENRI. E is not cleared between
// positions.
void CROSS_VALIDATION_RECHECK(host::Commons& H, Hook* fieldCheck = nullptr);
// One position of that walk, at AF, AV and AS as set by the caller.
void RECHECK_POSITION(host::Commons& H, Hook* fieldCheck);

}  // namespace nuv::tpl
