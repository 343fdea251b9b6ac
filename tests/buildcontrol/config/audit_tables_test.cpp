// The save and release audits and the per-user package list: their layouts
// (lengths taken from the linked applications), their display-only mains,
// and what a fresh root holds for the configuration applications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_fixture.h"
#include "host/apps.h"
#include "host/messages.h"
#include "host/stdsel.h"

using configtest::marks;
using configtest::readable;
using mv::Var;

namespace {

// Adds a helper that reads an application's id length from the host, so each layout below is
// checked against the lengths of the applications it links to.
class AuditTables : public configtest::ConfigTest {
 protected:
  // The longest id of an application, as the host tells it ("" for none).
  static std::string lengthOf(const char* app) {
    Var a(app), length;
    // EB.GET.OBJECT.LENGTH takes the application name in its first argument and returns the length
    // in its second.
    call("EB.GET.OBJECT.LENGTH", {&a, &length});
    return length.str();
  }
};

TEST_F(AuditTables, LayoutsTakeTheLengthsOfTheLinkedApplications) {
  const std::string product = lengthOf("BUILD.CONTROL.PRODUCT");
  const std::string user = lengthOf("USER");
  ASSERT_EQ(product, "16");
  // USER's length is only required to be present; whatever the host reports is spliced into the
  // expected ids and lengths below.
  ASSERT_FALSE(user.empty());
  // Links to the package application take its id length.
  const std::string package = lengthOf("BUILD.CONTROL");
  ASSERT_EQ(package, "30");
  // One row per definitions routine. Names, lengths and checkfiles are fields 1 to 6 joined with
  // "|", so the save audit's lengths read "35..C|35..C|30.|10|6|<user length>.".
  const struct {
    const char* routine;
    std::string id, checkfileId, names, lengths, checkfiles;
  } rows[] = {
      {"BCON.SAVE.AUDIT.FIELD.DEFINITIONS", "PRODUCT.KEY " + product + ".1", "BUILD.CONTROL.PRODUCT^1",
       "RESERVED.1|RESERVED.2|XX<BUILD.CONTROL|XX<XX<DATE|XX<XX-TIME|XX>XX>USER",
       "35..C|35..C|" + package + ".|10|6|" + user + ".", "|||BUILD.CONTROL^15|||USER^1"},
      {"BCON.RELEASE.AUDIT.FIELD.DEFINITIONS", "PRODUCT.KEY " + product + ".1", "BUILD.CONTROL.PRODUCT^1",
       "RESERVED.1|RESERVED.2|XX<BUILD.CONTROL|XX<XX<DATE|XX<XX-TIME|XX>XX>USER",
       "35..C|35..C|" + package + ".|10|6|" + user + ".", "|||BUILD.CONTROL^15|||USER^1"},
      {"BCON.USER.CONCAT.FIELD.DEFINITIONS", "USER.ID " + user + ".1", "USER^1",
       "RESERVED.1|RESERVED.2|RESERVED.3|RESERVED.4|RESERVED.5|XX.BUILD.CONTROL",
       "35..C|35..C|35..C|35..C|35..C|" + package + ".1", "||||||BUILD.CONTROL^1"},
  };
  host::Commons& h = H();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.routine);
    // V is set to 40 first, so reading 15 afterwards shows that the routine set it.
    h.V = Var(40);
    call(r.routine);
    EXPECT_EQ(h.V, Var(15));
    // The id name and the id length joined by a space, for example "PRODUCT.KEY 16.1".
    EXPECT_EQ(readable(mv::cat(h.ID_F, " ", h.ID_N)), r.id);
    EXPECT_EQ(readable(h.ID_CHECKFILE), r.checkfileId);
    std::string names, lengths, checkfiles;
    for (long z = 1; z <= 6; ++z) {
      names += (z > 1 ? "|" : "") + h.F(z).str();
      lengths += (z > 1 ? "|" : "") + h.N(z).str();
      // Unlike names and lengths, each checkfile gets a leading "|", so a checkfile on field 3
      // shows as "|||BUILD.CONTROL^15".
      checkfiles += "|" + readable(h.CHECKFILE(z));
    }
    EXPECT_EQ(names, r.names);
    EXPECT_EQ(lengths, r.lengths);
    EXPECT_EQ(checkfiles, r.checkfiles);
    EXPECT_EQ(readable(h.T(1)), "A^^NOINPUT");
  }
  // Read after the loop, so this is field 6 as the last routine, the user list's, left it.
  EXPECT_EQ(readable(h.T(6)), "A");
}

TEST_F(AuditTables, DisplayOnlyMainsShowRecordsAndRefuseVerify) {
  write("F.BUILD.CONTROL.SAVE.AUDIT", "CORE", marks("^^PKG1^20240105\\20240106^10:00:00\\11:30:00^7_INPUTTER\\7_INPUTTER"));
  write("F.BUILD.CONTROL.USER.CONCAT", "INPUTTER", marks("^^^^^PKG1]PKG2"));
  // The refusal text names its key, so the form's key shows.
  write(host::kErrorFile, "EB.RTN.FUNT.NOT.ALLOWED.APP.17", Var("REFUSED WITH .APP.17"));
  // shown is a value the display must show. The release audit has no record, so its row has "" and
  // its script neither sees nor authorises anything.
  const struct {
    const char* app;
    const char* id;
    const char* shown;
  } rows[] = {{"BUILD.CONTROL.SAVE.AUDIT", "CORE", "11:30:00"},
              {"BUILD.CONTROL.RELEASE.AUDIT", "CORE", ""},
              {"BUILD.CONTROL.USER.CONCAT", "INPUTTER", "PKG2"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.app);
    const std::string before = readable(read(std::string("F.") + r.app, r.id));
    // Input shows the record (new or not); a display function needs it on file.
    std::string script = std::string("FUNCTION I\nID ") + r.id + "\nCOMMAND VAL\nFUNCTION V\n";
    if (*r.shown) script += std::string("FUNCTION S\nID ") + r.id + "\nCOMMAND AUT\n";
    const host::ScriptRun in = run(r.app, script + "LEAVE\n");
    EXPECT_FALSE(in.stay.wrote());
    EXPECT_EQ(stepCount(in.stay, "UNAUTH.RECORD.WRITE") + stepCount(in.stay, "AUTH.RECORD.WRITE"), 0);
    // Across each whole script the only error is the text stored under
    // EB.RTN.FUNT.NOT.ALLOWED.APP.17.
    EXPECT_EQ(in.errors, std::vector<std::string>{"REFUSED WITH .APP.17"});
    if (*r.shown) {
      EXPECT_NE(in.transcript.find(r.shown), std::string::npos) << in.transcript;
    }
    // Nothing the script did changed the record on file.
    EXPECT_EQ(readable(read(std::string("F.") + r.app, r.id)), before);
  }
  // The input on the release audit did not create a record there either.
  EXPECT_TRUE(ids("F.BUILD.CONTROL.RELEASE.AUDIT").empty());
}

// ---- what a fresh root holds ---------------------------------------------------------

TEST_F(AuditTables, FreshRootHasTheFilesAndStandardSelections) {
  // For each application: whether it has an unauthorised file, and a few fields written as
  // "NAME=number". None of them has a history file.
  const struct {
    const char* app;
    bool nau;
    std::vector<std::string> fields;  // a few system fields and their numbers
  } rows[] = {
      {"BUILD.CONTROL.PARAMETER", true, {"AUTH.PRIORITY=1", "RELEASE.LIB=4", "FILE.NAMES=13", "RESERVED.16=16", "RECORD.STATUS=24"}},
      {"BUILD.CONTROL.PRODUCT", true, {"LL.DESC=1", "DL.DEF.SUFFIX=5", "FILE.NAMES=6", "INPUTTER=21"}},
      {"BUILD.CONTROL.SAVE.AUDIT", false, {"BUILD.CONTROL=3", "DATE=4", "TIME=5", "USER=6"}},
      {"BUILD.CONTROL.RELEASE.AUDIT", false, {"USER=6", "AUDIT.DATE.TIME=15"}},
      {"BUILD.CONTROL.USER.CONCAT", false, {"BUILD.CONTROL=6", "RECORD.STATUS=7"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.app);
    const std::string file = std::string("F.") + r.app;
    mv::File f;
    EXPECT_TRUE(host::openHostFile(file, f).ok());
    EXPECT_EQ(host::openHostFile(file + "$NAU", f).ok(), r.nau);
    EXPECT_FALSE(host::openHostFile(file + "$HIS", f).ok());
    for (const std::string& nameNo : r.fields) {
      // "RECORD.STATUS=24" splits at "=" into the name RECORD.STATUS and the expected number "24".
      const std::string name = nameNo.substr(0, nameNo.find('='));
      EXPECT_EQ(host::fieldNumber(r.app, Var(name)).str(), nameNo.substr(nameNo.find('=') + 1)) << name;
      // The dictionary follows the record.
      mv::File dict;
      Var item;
      // The dictionary is opened again for each field, and each field name must be an item in it.
      ASSERT_TRUE(mv::openDict(file, dict).ok());
      EXPECT_TRUE(dict.read(Var(name), item).ok()) << name;
    }
  }
}

// Every toolkit text of these applications takes exactly the parameters
// its callers give.
TEST_F(AuditTables, ErrorTextsHaveOnePlaceholderPerParameter) {
  const struct {
    const char* key;
    long parameters;
  } rows[] = {{"EB-BCON.REC.MISS.FILE", 2}, {"EB-BCON.UNABLE.TO.GET.ENV", 1},
              {"EB-BCON.PATH.NOT.PART.OF.ENV", 2}, {"EB-BCON.INP.SUFFIX", 0},
              {"EB-DUP.FLD.NAME", 0}, {"EB-INP.MISS", 0}, {"EB-INVALID.FILE.NAME", 0},
              {"EB.RTN.NULL.LINES.NOT.ALLOWED", 0}, {"EB.RTN.FUNT.NOT.ALLOWED.APP", 0},
              {"EB.RTN.FUNT.NOT.ALLOWED.APP.17", 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key);
    Var record;
    ASSERT_TRUE(host::readErrorRecord(Var(r.key), record));
    const Var texts = record.extract(1);
    // Field 1 holds one text per language, separated by value marks. Each text must carry exactly
    // as many "&" placeholders as the row gives, so a key with 0 must have none.
    const long languages = texts.dcount(std::string(1, mv::kValueMark));
    for (long l = 1; l <= languages; ++l) EXPECT_EQ(texts.extract(1, l).count("&"), r.parameters) << l;
  }
}

}  // namespace
