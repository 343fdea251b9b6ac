// Checks and record helpers shared by the id and field steps. Internal.
#pragma once

#include <string>

#include "host/commons.h"
#include "host/template.h"
#include "mv/var.h"

namespace host::tpl {

// The host's checks of one entry, in order: a control word passes as it is;
// a field marked NOINPUT (T<3>) is refused; marks in the value are refused;
// the length rule of N; the options of a choice field (T<1> "" with T<2>);
// then the input check of the type, "IN2" + T<1>, called with copies of N
// and T and the value in COMI (it may change COMI). Returns the refusal as
// an error value, "" when the entry passes. ETEXT is cleared on the way.
mv::Var checkEntry(Commons& H, const mv::Var& n, const mv::Var& t);

// The enrichment a CHECKFILE entry ("APP" FM field) gives a value; "".
mv::Var enrichment(const mv::Var& checkfile, const mv::Var& value);

// R.NEW at a position (av/as 0 = the whole field / value).
mv::Var valueAt(Commons& H, const FieldPosition& p);
void storeAt(Commons& H, const FieldPosition& p, const mv::Var& value);
// AF/AV/AS as a position.
FieldPosition currentPosition(Commons& H);

// Sets T.ENRI for a label, adding the label to T.FIELDNO when it is new.
void setEnrichment(Commons& H, const std::string& label, const mv::Var& enri);

// The name a field is shown by: its plain F name, an audit name, or the number.
std::string fieldName(Commons& H, long af);

// The first position input asks for: the first field that is not NOINPUT.
FieldPosition firstInputPosition(Commons& H);
// The position after p (the next field that is not NOINPUT); af 0 at the end.
FieldPosition nextInputPosition(Commons& H, const FieldPosition& p);

// The commit's demand for mandatory fields: every field that takes input
// and whose N asks for at least one character, left empty in R.NEW (all of
// its values), gets the end error "EB-INPUT.MISSING" at its first value.
// AF/AV/AS and ETEXT are as they were afterwards.
void demandMandatoryFields(Commons& H);

// A refused commit: its end errors are shown (session) or recorded (OFS),
// then END.ERROR and T.ETEXT are cleared.
void collectEndErrors(Commons& H);

}  // namespace host::tpl
