// The host's messages: EB.ERROR texts, TXT, EB.GET.ERROR.MESSAGE, ERR, REM,
// OVE, DISPLAY.MESSAGE, STORE.END.ERROR and STORE.OVERRIDE.
//
// An error value is field 1 a key of F.EB.ERROR or a plain text, field 2 the
// parameters, one per value. An EB.ERROR record holds in field 1 the message
// with "&" placeholders, one value per language (value n for language n,
// value 1 when language n has none). The user's language is R.USER<4>.
//
// Overrides are kept in two places:
//   OVERRIDE.LIST   (a common) the questions, as shown, raised by
//                   STORE.OVERRIDE since the commit began (STORE.OVERRIDE
//                   "0"), one per field; the template copies them into the
//                   record's OVERRIDE field;
//   the current input source's `overrides`: every question that OVE or
//   STORE.OVERRIDE answered "Y" itself because nobody was there to ask (see
//   host/prompts.h), each as key VM parameters FM the text; the OFS manager
//   reports them with the reply. With ZEHACTIVE set and no input source the
//   answer is still "Y" and nothing is recorded (there is no request).
//
// ERR under an OFS-mode input source collects the text into the source's
// `errors` (field "") instead of showing it; under a scripted session's
// source it shows the text and collects it as well. The template, which
// knows the field, records field errors itself and need not call ERR there.
#pragma once

#include "host/commons.h"
#include "mv/var.h"

namespace host {

inline constexpr const char* kErrorFile = "F.EB.ERROR";

// R.USER<4> when it is a whole number of 1 or more, else 1.
long userLanguage(Commons& H);

// The EB.ERROR record of a key. False when the key is empty, the file does
// not open or the record is missing.
bool readErrorRecord(const mv::Var& key, mv::Var& record);
// The message of a key in a language (value 1 when that language's value is
// empty). False when the key has no record.
bool errorText(const mv::Var& key, long language, mv::Var& text);

// The TXT rule: a key in field 1 with an EB.ERROR record becomes its message
// in the user's language; when field 2 is not empty its values fill the "&"
// placeholders in order ("" for a placeholder beyond the last value). The
// result is one field. Translation is the identity.
mv::Var formatText(Commons& H, const mv::Var& message);

// Writes a message through the TXT rule to the terminal as one line.
void showMessage(Commons& H, const mv::Var& message);

// OVE's work: asks the question (`message` through the TXT rule) and returns
// the answer. With nobody to ask the answer is "Y" and the override is added
// to the current input source.
mv::Var askOverride(Commons& H, const mv::Var& message, const mv::Var& question);

}  // namespace host
