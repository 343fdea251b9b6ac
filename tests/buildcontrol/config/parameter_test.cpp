// BUILD.CONTROL.PARAMETER: its layout, its built-in defaults, its field
// checks with the environment-path test, its cross-validation hook, and a
// record entered and authorised in scripted sessions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "buildcontrol/config/env_path.h"
#include "buildcontrol/config/parameter.h"
#include "config_fixture.h"
#include "shared/nuvantis_common.h"

using configtest::EnvVar;
using configtest::marks;
using configtest::readable;
using mv::Var;
namespace param = nuv::config::param;

namespace {

constexpr char kApp[] = "BUILD.CONTROL.PARAMETER";
// The company whose parameter record the session tests enter; the record typed under the id BNK is
// filed under it as well.
constexpr char kCompany[] = "GB0010001";

// Adds a setter for R.NEW from readable text and a reader for one of its fields. The routines
// tested below read and change R.NEW through the host commons.
class Parameter : public configtest::ConfigTest {
 protected:
  // Sets R.NEW from a readable record ("" for every field not given).
  void record(const std::string& fields) { H().R_NEW.parse(marks(fields)); }
  // Returns field f of R.NEW in readable form, "" when it is empty.
  std::string field(long f) { return readable(H().R_NEW(f)); }
};

TEST_F(Parameter, LayoutHas23FieldsAndTheHostAuditBlock) {
  host::Commons& h = H();
  // V starts at 7, so 32 afterwards can only have come from the routine.
  h.V = Var(7);
  call("BCON.PARAMETER.FIELD.DEFINITIONS");
  EXPECT_EQ(h.V, Var(32));
  EXPECT_EQ(h.ID_F, Var("BCON.PARAM.ID"));
  EXPECT_EQ(h.ID_N, Var("11.1"));
  EXPECT_EQ(readable(h.ID_T), "COM^^^R##-###-####");
  EXPECT_EQ(h.ID_CONCATFILE, Var("AR"));
  EXPECT_EQ(h.ID_CHECKFILE, Var(""));
  // Expected name, length, type and checkfile at a sample of field numbers; numbers not listed are
  // not checked.
  const struct {
    long z;
    const char *name, *length, *type, *checkfile;
  } rows[] = {
      {1, "XX.AUTH.PRIORITY", "35.1.C", "A", "PGM.FILE^2"},
      {2, "XX<PROGRAM.BP", "35.1.C", "A", ""},
      {3, "XX-RELEASE.BP", "35.1.C", "ANY", ""},
      {4, "XX-RELEASE.LIB", "35.1.C", "ANY", ""},
      {5, "XX>RELEASE.BIN", "35.1.C", "ANY", ""},
      {6, "BCON.SAVE.PATH", "50.1.C", "WQ.FILEPATH", ""},
      {7, "BCON.RELEASE.PATH", "50..C", "WQ.FILEPATH", ""},
      {9, "DL.RESTORE.PATH", "50.1.C", "WQ.FILEPATH", ""},
      {11, "AUTO.ID.KEYWORD", "10..C", "A", ""},
      {12, "XX<DL.DEF.SUFFIX", "10.1.C", "A", ""},
      {13, "XX>XX.FILE.NAMES", "35.1.C", "PG^DHULTW", ""},
      {14, "BCON.FUNCTIONALITY", "3..C", "^NEW_OLD^^^^^^^HOT.FIELD", ""},
      {15, "DEL.OTHER.COMP.RECS", "3..C", "^YES_NO", ""},
      {16, "RESERVED.16", "35..C", "A^^NOINPUT", ""},
      {21, "RESERVED.21", "35..C", "A^^NOINPUT", ""},
      {22, "XX.LOCAL.REF", "35..C", "A", ""},
      {23, "XX.OVERRIDE", "35..C", "A^^NOINPUT", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.z);
    EXPECT_EQ(h.F(r.z), Var(r.name));
    EXPECT_EQ(h.N(r.z), Var(r.length));
    EXPECT_EQ(readable(h.T(r.z)), r.type);
    EXPECT_EQ(readable(h.CHECKFILE(r.z)), r.checkfile);
  }
}

// ---- defaults ----------------------------------------------------------------------

TEST_F(Parameter, DefaultsDependOnTheOperatingSystemAndOnEmptyFields) {
  // The release order the common holds is also what field 1 defaults to.
  const std::string release = readable(nuv::nuvantisEquate().NUV_BCON_DEFAULT_RELEASE_ORDER);
  const std::string suffixes = "1]2]3";
  const std::string names =
      "PGM.FILE\\FILE.CONTROL\\STANDARD.SELECTION\\EB.API\\EB.PHANTOM\\EB.ERROR]LOCAL.TABLE]"
      "VERSION\\ENQUIRY\\ENQUIRY.REPORT\\REPORT.CONTROL";
  const std::string unixDirs = "../F.BCON.DATA/SAVE^../F.BCON.DATA/RELEASE^../F.DL.DATA^../F.DL.DATA/DL.RESTORE";
  const std::string otherDirs =
      "..\\F.BCON.DATA\\SAVE^..\\F.BCON.DATA\\RELEASE^..\\F.DL.DATA^..\\F.DL.DATA\\DL.RESTORE";
  // before and after are fields 1 to 13 in readable form.
  const struct {
    const char* name;
    const char* os;
    std::string before;  // fields 1-13
    std::string after;
  } rows[] = {
      {"UNIX", "UNIX", "", release + "^^^^^" + unixDirs + "^^^" + suffixes + "^" + names},
      {"NT", "NT", "", release + "^^^^^" + otherDirs + "^^^" + suffixes + "^" + names},
      {"any other name", "AIX", "", release + "^^^^^" + otherDirs + "^^^" + suffixes + "^" + names},
      {"no name: nothing at all", "", "", ""},
      {"field 7 alone keeps the directories empty", "UNIX", "^^^^^^MINE",
       release + "^^^^^^MINE^^^^^" + suffixes + "^" + names},
      {"one of 12 and 13 keeps both", "UNIX", "X^^^^^" + unixDirs + "^^^9", "X^^^^^" + unixDirs + "^^^9"},
      {"zeros count as empty", "UNIX", "0^^^^^^^0^0^^^0^0",
       release + "^^^^^" + unixDirs + "^^^" + suffixes + "^" + names},
  };
  nuv::NuvantisCommon& C = nuv::nuvantisEquate();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    record(r.before);
    // The defaults routine is handed the system name directly instead of asking the host for it.
    nuv::config::PARAMETER_DEFAULTS(H(), C, Var(r.os));
    EXPECT_EQ(readable(H().R_NEW.build()), r.after);
  }
  // 25 values, as many as the entered record's field 1 in the session test below.
  EXPECT_EQ(C.NUV_BCON_DEFAULT_RELEASE_ORDER.dcount(std::string(1, mv::kValueMark)), 25);
}

// The routine asks the host for the operating system and resets the
// constant lists it copies from, whatever a caller left in them.
TEST_F(Parameter, RecordCheckUsesTheHostOperatingSystem) {
  // A wrong value left in the suffix constant must not reach the record.
  nuv::nuvantisEquate().NUV_BCON_DEFAULT_DL_DEFINE_SUFFIX = Var("CHANGED");
  {
    EnvVar os("NUV_HOST_OS", "NT");
    record("");
    call("BCON.PARAMETER.CHECK.RECORD");
    // The host reports NT here, so the directories take backslashes, and the suffixes are 1]2]3
    // again despite the CHANGED value.
    EXPECT_EQ(field(param::kSavePath), "..\\F.BCON.DATA\\SAVE");
    EXPECT_EQ(field(param::kDlDefSuffix), "1]2]3");
  }
  EnvVar os("NUV_HOST_OS", nullptr);
  record("");
  // With the variable unset, the host's answer still gives the "/" defaults, unlike an empty name
  // handed straight to the defaults routine above.
  call("BCON.PARAMETER.CHECK.RECORD");
  EXPECT_EQ(field(param::kDlRestorePath), "../F.DL.DATA/DL.RESTORE");
  EXPECT_TRUE(H().E.empty());
}

// ---- field checks --------------------------------------------------------------------

TEST_F(Parameter, FieldChecksFromATable) {
  // Each row sets AF, AV, AS, COMI, R.NEW and the situation, then expects E. Fields 2 and 3 must
  // name a file that opens. Field 12 takes a suffix not already in the list, even at its own
  // position. Field 13 takes a name not already used, with a suffix at the same value. Empty
  // names, suffix 0 in field 12 and field 10 are not tested. Suffix 0 counts as missing for field
  // 13. A CROSSVAL situation skips the duplicate tests.
  const struct {
    const char* name;
    long af, av, as;
    const char* comi;
    std::string fields;  // R.NEW before the entry, readable
    const char* situation;  // NUV$BCON.MESSAGE
    const char* e;
  } rows[] = {
      {"a directory file opens", 2, 1, 0, "NUV.DIAGS", "", "", ""},
      {"a hashed file opens", 3, 1, 0, "VOC", "", "", ""},
      {"no such file", 2, 1, 0, "NO.SUCH.FILE", "", "", "EB-INVALID.FILE.NAME"},
      {"release file missing", 3, 2, 0, "NOWHERE", "", "", "EB-INVALID.FILE.NAME"},
      {"empty file name: no test", 2, 1, 0, "", "", "", ""},
      {"new suffix", 12, 3, 0, "3", "^^^^^^^^^^^1]2", "", ""},
      {"suffix present elsewhere", 12, 3, 0, "2", "^^^^^^^^^^^1]2", "", "EB-DUP.FLD.NAME"},
      // Typing again the suffix a position holds is refused as well.
      {"suffix present at this position", 12, 2, 0, "2", "^^^^^^^^^^^1]2", "", "EB-DUP.FLD.NAME"},
      {"suffix duplicate during cross-validation", 12, 3, 0, "2", "^^^^^^^^^^^1]2", "CROSSVAL", ""},
      {"suffix zero: no test", 12, 3, 0, "0", "^^^^^^^^^^^0]2", "", ""},
      {"name without a name", 13, 1, 1, "", "^^^^^^^^^^^1", "", "EB-INP.MISS"},
      {"name without a suffix", 13, 2, 1, "VERSION", "^^^^^^^^^^^1", "", "EB-BCON.INP.SUFFIX"},
      {"nothing at all", 13, 2, 1, "", "^^^^^^^^^^^1", "", "EB-INP.MISS"},
      {"suffix zero counts as none", 13, 1, 1, "VERSION", "^^^^^^^^^^^0", "", "EB-BCON.INP.SUFFIX"},
      {"new name", 13, 2, 2, "LOCAL.TABLE", "^^^^^^^^^^^1]2^PGM.FILE]VERSION", "", ""},
      {"name under another suffix", 13, 2, 2, "PGM.FILE", "^^^^^^^^^^^1]2^PGM.FILE]VERSION", "", "EB-DUP.FLD.NAME"},
      {"name at this very position", 13, 2, 1, "VERSION", "^^^^^^^^^^^1]2^PGM.FILE]VERSION", "", "EB-DUP.FLD.NAME"},
      {"name duplicate during cross-validation", 13, 2, 2, "PGM.FILE", "^^^^^^^^^^^1]2^PGM.FILE]VERSION",
       "CROSSVAL", ""},
      {"a field without a test", 10, 0, 0, "SITE", "", "", ""},
  };
  host::Commons& h = H();
  nuv::NuvantisCommon& C = nuv::nuvantisEquate();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    record(r.fields);
    const std::string before = readable(h.R_NEW.build());
    h.AF = Var(r.af);
    // A zero in the row means an empty AV or AS, not the value 0.
    h.AV = r.av ? Var(r.av) : Var("");
    h.AS = r.as ? Var(r.as) : Var("");
    h.COMI = Var(r.comi);
    // E starts non-empty, so a row expecting "" shows the routine emptied it.
    h.E = Var("LEFT OVER");
    C.NUV_BCON_MESSAGE = Var(r.situation);
    call("BCON.PARAMETER.CHECK.FIELDS");
    EXPECT_EQ(readable(h.E), r.e);
    EXPECT_EQ(h.COMI, Var(r.comi));
    // COMI and R.NEW are the same as before in every row; only E differs.
    EXPECT_EQ(readable(h.R_NEW.build()), before);
  }
}

TEST_F(Parameter, FunctionalityOldLocksField15) {
  host::Commons& h = H();
  // Loaded first so that T(15) exists to be locked and unlocked.
  call("BCON.PARAMETER.FIELD.DEFINITIONS");
  const struct {
    const char* comi;
    const char* field15After;
    const char* mode;
    std::size_t rebuilds;
  } rows[] = {{"OLD", "", "NOINPUT", 1}, {"NEW", "YES", "", 0}, {"", "YES", "", 0}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.comi);
    // Events are cleared for each row, so the count is that row's alone.
    host::clearUiEvents();
    record("^^^^^^^^^^^^^^YES");
    // Field 15 starts locked in every row, so an empty mode afterwards shows that the routine
    // removed the lock.
    h.T(15).replace(3, Var("NOINPUT"));
    h.AF = Var(14), h.AV = Var(""), h.AS = Var("");
    h.COMI = Var(r.comi);
    call("BCON.PARAMETER.CHECK.FIELDS");
    EXPECT_EQ(field(15), r.field15After);
    EXPECT_EQ(h.T(15).extract(3), Var(r.mode));
    EXPECT_EQ(host::uiEvents("REBUILD.SCREEN").size(), r.rebuilds);
    EXPECT_TRUE(h.E.empty());
  }
}

TEST_F(Parameter, EnvironmentPathTable) {
  // The test is a case-sensitive substring search of the list. The first $HOME is replaced by HOME
  // without its trailing separator, so "/home/dev/" and "$HOME/lib" give "/home/dev/lib". On NT
  // the separators on both sides become "\" first. An unset list or HOME is reported by its name,
  // HOME even when the path has no $HOME. A refusal gives the path as typed and the list's name as
  // parameters.
  const struct {
    const char* name;
    const char* os;
    const char* list;  // nullptr: not set
    const char* home;  // nullptr: not set
    const char* path;
    const char* e;  // "KEPT": E as it was
  } rows[] = {
      {"plain substring passes", "UNIX", "/bin:/u/app/lib2", "/home/dev", "/u/app/lib", "KEPT"},
      {"another case is refused", "UNIX", "/u/app/lib", "/home/dev", "/U/APP/LIB",
       "EB-BCON.PATH.NOT.PART.OF.ENV^/U/APP/LIB]NUV_TEST_LIST"},
      {"another case is refused on NT too", "NT", "C:\\App\\Lib", "C:\\Users\\dev", "c:\\app\\lib",
       "EB-BCON.PATH.NOT.PART.OF.ENV^c:\\app\\lib]NUV_TEST_LIST"},
      {"$HOME with a trailing separator", "UNIX", "/bin:/home/dev/lib", "/home/dev/", "$HOME/lib", "KEPT"},
      {"only the first $HOME is replaced", "UNIX", "/home/dev/x/$HOME", "/home/dev", "$HOME/x/$HOME", "KEPT"},
      {"a second $HOME stays as typed", "UNIX", "/home/dev/x/home/dev", "/home/dev", "$HOME/x/$HOME",
       "EB-BCON.PATH.NOT.PART.OF.ENV^$HOME/x/$HOME]NUV_TEST_LIST"},
      {"NT compares with backslashes on both sides", "NT", "D:/tools;C:/u/lib", "C:\\Users\\dev", "C:\\u\\lib",
       "KEPT"},
      {"variable not set", "UNIX", nullptr, "/home/dev", "/u/lib", "EB-BCON.UNABLE.TO.GET.ENV^NUV_TEST_LIST"},
      {"HOME not set", "UNIX", "/u/lib", nullptr, "/u/lib", "EB-BCON.UNABLE.TO.GET.ENV^HOME"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EnvVar list("NUV_TEST_LIST", r.list), home("HOME", r.home);
    // E is set to KEPT, so a passing row shows that the routine left E alone.
    H().E = Var("KEPT");
    // The list is passed by its variable name, and the routine reads the value from the
    // environment.
    nuv::config::CHECK_ENV_PATH(H(), Var("NUV_TEST_LIST"), Var(r.path), Var(r.os));
    EXPECT_EQ(readable(H().E), r.e);
  }
}

// Fields 4 and 5 turn separators into the host's kind before the test, and
// keep them so even when the path is refused.
TEST_F(Parameter, LibraryAndBinPathsAreOnTheirLists) {
  EnvVar home("HOME", "/home/dev");
  EnvVar libs("VRKOBJECTLIST", "/home/dev/lib");
  EnvVar path("PATH", "/usr/bin:/home/dev/bin");
  // Field 4 is tested against VRKOBJECTLIST and field 5 against PATH, as the refusal parameters
  // show. On UNIX, "$HOME\lib" becomes "$HOME/lib" and passes, since HOME is /home/dev.
  const struct {
    const char* os;
    long af;
    const char* comi;
    const char* comiAfter;
    const char* e;
  } rows[] = {
      {"UNIX", 4, "$HOME\\lib", "$HOME/lib", ""},
      {"UNIX", 5, "/home/dev/bin", "/home/dev/bin", ""},
      {"UNIX", 5, "/opt/bin", "/opt/bin", "EB-BCON.PATH.NOT.PART.OF.ENV^/opt/bin]PATH"},
      {"NT", 4, "/opt/lib", "\\opt\\lib", "EB-BCON.PATH.NOT.PART.OF.ENV^\\opt\\lib]VRKOBJECTLIST"},
      {"NT", 4, "$HOME/lib", "$HOME\\lib", ""},
  };
  host::Commons& h = H();
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.os) + " " + r.comi);
    // The system name reaches the field checks through NUV_HOST_OS, set per row.
    EnvVar os("NUV_HOST_OS", r.os);
    record("");
    h.AF = Var(r.af), h.AV = Var(1), h.AS = Var("");
    h.COMI = Var(r.comi);
    call("BCON.PARAMETER.CHECK.FIELDS");
    EXPECT_EQ(h.COMI, Var(r.comiAfter));
    EXPECT_EQ(readable(h.E), r.e);
  }
}

// ---- cross-validation hook -------------------------------------------------------------

TEST_F(Parameter, CrossvalHookStoresAPendingErrorEverywhereAndChangesNothingElse) {
  host::Commons& h = H();
  call("BCON.PARAMETER.FIELD.DEFINITIONS");
  // Field 1 has two values and field 12 two suffixes. Field 13 holds X and Y under its first value
  // and Z under its second.
  record("A]B^^^^^^^^^^^1]2^X\\Y]Z");
  h.T_FIELDNO = marks("1.1^1.2^10^13.1.2");
  h.T_ENRI = marks("e1^e2^e3^e4");
  h.E = Var("");
  // With no pending error, the hook raises nothing, leaves R.NEW as it was and empties each of the
  // four T.ENRI values.
  call("BCON.PARAMETER.CROSSVAL");
  EXPECT_TRUE(h.END_ERROR.empty());
  EXPECT_EQ(readable(h.R_NEW.build()), "A]B^^^^^^^^^^^1]2^X\\Y]Z");
  EXPECT_EQ(readable(h.T_ENRI), "^^^");

  // A pending error makes the hook set END.ERROR to Y and put the error's text at each position
  // checked below, leaving AF at 23.
  h.E = Var("EB-INP.MISS");
  call("BCON.PARAMETER.CROSSVAL");
  EXPECT_EQ(h.END_ERROR, Var("Y"));
  const Var t = h.T_ETEXT;
  EXPECT_EQ(t.extract(1, 2), Var("INPUT MISSING"));
  EXPECT_EQ(t.extract(10), Var("INPUT MISSING"));
  EXPECT_EQ(t.extract(13, 1, 2), Var("INPUT MISSING"));
  EXPECT_EQ(t.extract(13, 2, 1), Var("INPUT MISSING"));
  EXPECT_EQ(t.extract(23, 1), Var("INPUT MISSING"));
  EXPECT_EQ(h.AF, Var(23));
}

// ---- sessions ----------------------------------------------------------------------

class ParameterSession : public Parameter {
 protected:
  void SetUp() override {
    Parameter::SetUp();
    // HOME, the library list and PATH point into the test root, so $HOME/lib and $HOME/bin typed
    // in a session pass the path checks.
    home_ = std::make_unique<EnvVar>("HOME", root_.root().c_str());
    libs_ = std::make_unique<EnvVar>("VRKOBJECTLIST", (root_.root() + "/lib").c_str());
    path_ = std::make_unique<EnvVar>("PATH", (root_.root() + "/bin:/usr/bin:/bin").c_str());
  }
  void TearDown() override {
    // Released in the reverse order of SetUp, before the base teardown.
    path_.reset();
    libs_.reset();
    home_.reset();
    Parameter::TearDown();
  }
  std::unique_ptr<EnvVar> home_, libs_, path_;
};

TEST_F(ParameterSession, EnteredRecordCarriesTheDefaultsAndIsAuthorised) {
  // RELEASE.LIB is typed first off the list and then again with $HOME, so exactly one error is
  // expected.
  const host::ScriptRun in = run(kApp,
                                 "FUNCTION I\nID GB0010001\n"
                                 "FIELD PROGRAM.BP WQ.BP\nFIELD RELEASE.BP DL.BP\n"
                                 "FIELD RELEASE.LIB /elsewhere/lib\n"
                                 "FIELD RELEASE.LIB $HOME/lib\nFIELD RELEASE.BIN $HOME/bin\n"
                                 "FIELD SITE.INITIAL NUV\nCOMMAND VAL\nLEAVE\n");
  EXPECT_EQ(in.errors, std::vector<std::string>{"/elsewhere/lib IS NOT ON THE LIST OF VRKOBJECTLIST"});
  const Var nau = read("F.BUILD.CONTROL.PARAMETER$NAU", kCompany);
  // Field 1 holds the 25 default priorities, and fields 2 to 5 keep $HOME as typed, not expanded.
  EXPECT_EQ(nau.extract(param::kAuthPriority).dcount(std::string(1, mv::kValueMark)), 25);
  EXPECT_EQ(readable(mv::cat(nau.extract(2), "|", nau.extract(3), "|", nau.extract(4), "|", nau.extract(5))),
            "WQ.BP|DL.BP|$HOME/lib|$HOME/bin");
  EXPECT_EQ(nau.extract(param::kSavePath), Var("../F.BCON.DATA/SAVE"));
  EXPECT_EQ(nau.extract(param::kDlDefSuffix), marks("1]2]3"));
  EXPECT_EQ(nau.extract(param::kSiteInitial), Var("NUV"));
  // Field 24 reads INAU, and no live record exists until authorisation.
  EXPECT_EQ(nau.extract(24), Var("INAU"));
  EXPECT_FALSE(exists("F.BUILD.CONTROL.PARAMETER", kCompany));

  // Authorising moves the record to the live file, empties field 24 and removes the $NAU copy.
  run(kApp, "FUNCTION A\nID GB0010001\nCOMMAND AUT\nLEAVE\n");
  const Var live = read("F.BUILD.CONTROL.PARAMETER", kCompany);
  EXPECT_EQ(live.extract(param::kReleaseLib), Var("$HOME/lib"));
  EXPECT_EQ(live.extract(24), Var(""));
  EXPECT_FALSE(exists("F.BUILD.CONTROL.PARAMETER$NAU", kCompany));
}

// The defaults show whatever the function; only a commit stores them.
TEST_F(ParameterSession, DisplayShowsTheDefaultsWithoutStoringThem) {
  // A live record with only field 10 filled.
  write("F.BUILD.CONTROL.PARAMETER", kCompany, marks("^^^^^^^^^NUV"));
  const host::ScriptRun r = run(kApp, "FUNCTION S\nID GB0010001\nLEAVE\n");
  EXPECT_NE(r.transcript.find("../F.DL.DATA/DL.RESTORE"), std::string::npos) << r.transcript;
  // Seeing the record shows the restore-path default but leaves the stored record as written.
  EXPECT_EQ(read("F.BUILD.CONTROL.PARAMETER", kCompany), marks("^^^^^^^^^NUV"));
}

// The defaults leave the program-file group empty: being mandatory, it is
// demanded at the commit, and the record commits once it is entered.
TEST_F(ParameterSession, TheIdIsACompanyAndTheProgramFilesAreDemandedAtCommit) {
  // NO.SUCH.CO is refused as a company; BNK is accepted and its record is filed under GB0010001.
  // The first VAL reports INPUT MISSING four times, once for each program-file field. Once those
  // fields are typed, the second VAL commits with no further error.
  const host::ScriptRun r = run(kApp,
                                "FUNCTION I\nID NO.SUCH.CO\nID BNK\nCOMMAND VAL\n"
                                "FIELD PROGRAM.BP WQ.BP\nFIELD RELEASE.BP DL.BP\n"
                                "FIELD RELEASE.LIB $HOME/lib\nFIELD RELEASE.BIN $HOME/bin\n"
                                "COMMAND VAL\nLEAVE\n");
  EXPECT_EQ(r.errors, (std::vector<std::string>{"NO.SUCH.CO - INVALID COMPANY", "INPUT MISSING",
                                                "INPUT MISSING", "INPUT MISSING", "INPUT MISSING"}));
  EXPECT_EQ(read("F.BUILD.CONTROL.PARAMETER$NAU", kCompany).extract(2), Var("WQ.BP"));
}

}  // namespace
