/*
 * Checks the seed format parser and the building of a new root from seed folders. parseSeed turns
 * a text of @FILE, @ID and numbered field lines into a SeedFile, and it reports errors as
 * "file:line: message". createRoot builds a root from a seed folder: its layout, files per
 * FILE.CONTROL, VOC entries, password hashes in a private store and the account settings. When
 * createRoot fails, it removes what it made. The SeedAreas fixture adds a "site" seed area beside
 * the host's own seeds, and the later tests find and enter an account and check that no file name
 * opens the private store.
 */
#include "host/seed.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "host/account.h"
#include "host/users.h"
#include "mv/files.h"
#include "mv/process_state.h"
#include "mv/seqfile.h"
#include "temp_root.h"
#include "test_helpers.h"

namespace fs = std::filesystem;

TEST(SeedFormat, ReadsRecordsWithMarkNotation) {
  // A tab separates a line's key from its value, blank lines and "#" lines are skipped, and a "\r"
  // before the line end is dropped. In values, a single "]", "^" or "\" becomes one mark byte and
  // a doubled one stands for the character itself. So the value a^^b]]c\\d\e gives a^b]c\d, then a
  // mark, then e.
  const char* text =
      "# a comment\n"
      "\n"
      "@FILE\tF.EB.ERROR\tHASHED\n"
      "@ID\tEB-X\n"
      "1\tONE]UN\n"
      "3\ta^^b]]c\\\\d\\e\n"
      "@ID\tEB-Y\r\n"
      "2\tTWO\r\n";
  host::SeedFile f;
  ASSERT_TRUE(host::parseSeed(text, "t.seed", f).ok());
  EXPECT_EQ(f.name, "F.EB.ERROR");
  EXPECT_FALSE(f.dictionary);
  ASSERT_EQ(f.records.size(), 2u);
  // Field 2 is not given, so fields 1 and 3 are separated by two field marks. Likewise EB-Y, which
  // has only field 2, starts with one field mark.
  EXPECT_EQ(f.records[0].record.str(), "ONE\xFDUN\xFE\xFE" "a^b]c\\d\xFC" "e");
  EXPECT_EQ(f.records[1].id, "EB-Y");
  EXPECT_EQ(f.records[1].record.str(), "\xFETWO");

  // A "DICT " prefix on the name marks the dictionary and is stripped from the name.
  ASSERT_TRUE(host::parseSeed("@FILE\tDICT F.COMPANY\tHASHED\n", "d.seed", f).ok());
  EXPECT_TRUE(f.dictionary);
  EXPECT_EQ(f.name, "F.COMPANY");

  // The records of an AREA file have ids only.
  ASSERT_TRUE(host::parseSeed("@FILE\tSITE.DATA\tAREA\n@ID\tIN\n@ID\tOUT\n", "a.seed", f).ok());
  EXPECT_EQ(f.kind, host::SeedFile::Kind::Area);
  ASSERT_EQ(f.records.size(), 2u);
  EXPECT_EQ(f.records[1].id, "OUT");
}

TEST(SeedFormat, ErrorsNameTheFileAndLine) {
  struct Case { const char* text; const char* says; };
  const Case cases[] = {
      {"@ID\tX\n", "t.seed:1: the first line must be @FILE"},
      {"@FILE\tF.X\tTREE\n", "t.seed:1: kind must be HASHED, DIR or AREA"},
      {"@FILE\tDICT F.X\tAREA\n", "t.seed:1: kind must be HASHED, DIR or AREA"},
      {"@FILE\tX\tAREA\n@ID\tA\n1\tB\n", "t.seed:3: the records of an area are folders and hold no fields"},
      {"@FILE\tF.X\tHASHED\n1\tA\n", "t.seed:2: field before the first @ID"},
      {"@FILE\tF.X\tHASHED\n@ID\tA\n1\tA\n1\tB\n", "t.seed:4: field 1 given twice"},
      {"@FILE\tF.X\tHASHED\n@ID\tA\n@ID\tA\n", "t.seed:3: record A given twice"},
      {"@FILE\tF.X\tHASHED\n@ID\tA\nx\tB\n", "t.seed:3: field number expected"},
      {"@FILE\tF.X\tHASHED\n@ID\tA\n0\tB\n", "t.seed:3: expected a field number"},
      {"@FILE\tF.X\tHASHED\n@ID\t\n", "t.seed:2: empty record id"},
  };
  for (const Case& c : cases) {
    host::SeedFile f;
    host::Status s = host::parseSeed(c.text, "t.seed", f);
    // rfind(says, 0) == 0 holds only when the error starts with the expected text, so each message
    // must begin with the file name and line number. A field number of 0 and a non-number give
    // different messages, and a dictionary may not be an AREA.
    EXPECT_EQ(s.error.rfind(c.says, 0), 0u) << c.text << " gave " << s.error;
  }
}

TEST(SeedRoot, MakesTheLayoutTheFilesAndTheAccountSettings) {
  testsupport::TempRoot t;
  ASSERT_TRUE(t.ok());
  const fs::path root = t.root();
  for (const char* dir : {"acct", "lib", "F.DL.DATA", "acct/&SAVEDLISTS&", "acct/&HOLD&", "acct/&COMO&"})
    EXPECT_TRUE(fs::is_directory(root / dir)) << dir;
  // This binary seeds from the host's folder alone: nothing of the toolkit.
  for (const char* name : {"F.BCON.DATA", "F.DL.DATA/DL.RESTORE", "interfaces", "acct/NUV.DIAGS",
                           "acct/F.BUILD.CONTROL"})
    EXPECT_FALSE(fs::exists(root / name)) << name;
  EXPECT_TRUE(fs::is_symlink(root / "bin/kesh"));
  EXPECT_TRUE(fs::is_regular_file(root / "acct/NUV.SETTINGS"));
  // The root's own copy of the headers site routines are compiled against.
  for (const char* header : {"include/mv/calls.h", "include/host/commons.h", "include/shared/nuvantis_common.h"})
    EXPECT_TRUE(fs::is_regular_file(root / header)) << header;

  // Files follow FILE.CONTROL: suffixes, and one file per operating company
  // for company-level applications, all sharing the application's dictionary.
  mv::File voc;
  // openFile names no account, so it relies on the TempRoot above having made this root's account
  // current.
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  mv::Var rec;
  // Each name must have a VOC entry with "F" in field 1. The names cover the $NAU and $HIS
  // suffixes, the BNK and BR2 company prefixes, a plain F. file and the &HOLD& folder.
  for (const char* name : {"F.STANDARD.SELECTION$NAU", "F.VERSION$HIS", "FBNK.CUSTOMER",
                           "FBR2.CUSTOMER$NAU", "F.LOCKING", "&HOLD&"}) {
    EXPECT_TRUE(voc.read(mv::Var(name), rec).ok()) << name;
    EXPECT_EQ(rec.extract(1).str(), "F");
  }
  EXPECT_FALSE(voc.read(mv::Var("FCON.CUSTOMER"), rec).ok()) << "no files for a consolidation company";
  ASSERT_TRUE(voc.read(mv::Var("FBR2.CUSTOMER$NAU"), rec).ok());
  // Field 3 names the dictionary, so the BR2 company's file points to the application's
  // D_F.CUSTOMER.
  EXPECT_EQ(rec.extract(3).str(), "D_F.CUSTOMER");
  ASSERT_TRUE(voc.read(mv::Var("F.DL.DATA"), rec).ok());
  // Field 2 is the file's path relative to the acct folder, so the data folder sits beside acct.
  EXPECT_EQ(rec.extract(2).str(), "../F.DL.DATA");

  // Every default version, and hashes in place of passwords.
  mv::File f;
  ASSERT_TRUE(mv::openFile("F.VERSION", f).ok());
  for (const char* v : {"PGM.FILE,NUV", "STANDARD.SELECTION,NUV", "LOCAL.REF.TABLE,NUV", "VERSION,NUV"})
    EXPECT_TRUE(f.read(mv::Var(v), rec).ok()) << v;
  // The hashes live in the private store, not in a record file.
  ASSERT_TRUE(mv::openFile("F.USER.SIGN.ON.NAME", f).ok());
  // The store holds, per user, the user id, a tab and an argon2 hash string.
  const std::string store = testsupport::slurp(t.acct() + "/.nuv/private/passwords");
  for (const char* u : {"INPUTTER", "AUTHORISER", "NORIGHTS"}) {
    ASSERT_TRUE(f.read(mv::Var(u), rec).ok()) << u;
    EXPECT_EQ(rec.str(), u) << "the record holds the user id only";
    EXPECT_NE(store.find(std::string(u) + "\t$argon2"), std::string::npos) << store;
  }
  // The plain password the root was seeded with appears nowhere in the store.
  EXPECT_EQ(store.find(t.password()), std::string::npos);
  // Only the owner may enter the private folder, and only the owner may read or write the store.
  EXPECT_EQ(fs::status(t.acct() + "/.nuv/private").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(t.acct() + "/.nuv/private/passwords").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);

  host::AccountSettings st;
  ASSERT_TRUE(host::readSettings(t.acct(), st).ok());
  EXPECT_EQ(st.user, "INPUTTER");
  EXPECT_EQ(st.os, "UNIX");
  // The home setting is the root itself, normalised, and bin, lib and include sit directly under
  // it.
  EXPECT_EQ(st.home, fs::path(t.root()).lexically_normal().string());
  EXPECT_EQ(st.binDir, (fs::path(t.root()) / "bin").string());
  EXPECT_EQ(st.libDir, (fs::path(t.root()) / "lib").string());
  EXPECT_EQ(st.includeDir, (fs::path(t.root()) / "include").string());
}

TEST(SeedRoot, RefusesAnExistingRootAndLeavesItAlone) {
  testsupport::TempRoot t(false);
  host::RootOptions o;
  // NUV_SOURCE_DIR is the source tree's path, so these are the real seeds. Minimum is the lowest
  // hash cost.
  o.seedDir = std::string(NUV_SOURCE_DIR) + "/seed";
  o.password = "x";
  o.cost = host::HashCost::Minimum;
  host::Status s = host::createRoot(t.root(), o);
  // createRoot refuses a path that already exists, and the existing root's settings file is still
  // there afterwards.
  EXPECT_NE(s.error.find("already exists"), std::string::npos) << s.error;
  EXPECT_TRUE(fs::is_regular_file(fs::path(t.root()) / "acct/NUV.SETTINGS"));

  // A failure half-way removes what was made.
  o.seedDir = t.base() + "/no-seed";
  const std::string fresh = t.base() + "/fresh";
  EXPECT_FALSE(host::createRoot(fresh, o).ok());
  EXPECT_FALSE(fs::exists(fresh));
}

// A seed folder of the host's seeds and one area "site" holding `files`
// (name -> text).
class SeedAreas : public ::testing::Test {
 protected:
  // The site folder starts empty, and each test writes the seeds it needs into it with site(). The
  // host's own seeds are copied in so that a root can be built from this seed folder alone.
  void SetUp() override {
    fs::create_directories(seed_ / "site");
    fs::copy(std::string(NUV_SOURCE_DIR) + "/seed/host", seed_ / "host", fs::copy_options::recursive);
    options_.seedDir = seed_.string();
    options_.password = "x";
    options_.cost = host::HashCost::Minimum;
    options_.hardLink = true;
  }
  // Removes the seed copy and every root the test made, since both live under base_.
  void TearDown() override { fs::remove_all(base_); }
  void site(const std::string& name, const std::string& text) { std::ofstream(seed_ / "site" / name) << text; }
  host::Status make(const std::string& name) { return host::createRoot((base_ / name).string(), options_); }

  static fs::path tempDir() {
    std::string pattern = (fs::temp_directory_path() / "nuvseed.XXXXXX").string();
    // mkdtemp replaces the X's with a unique name and creates the folder, and its result converts
    // to the path returned.
    return ::mkdtemp(pattern.data());
  }
  const fs::path base_ = tempDir();
  // seed_ is declared after base_, and members are initialised in declaration order, so seed_ is
  // built from an existing base_. Swapping the two declarations would read base_ before it is set.
  const fs::path seed_ = base_ / "seed";
  host::RootOptions options_;
};

TEST_F(SeedAreas, AreasFilesAndVocEntriesComeFromTheirSeedFolder) {
  // An AREA seed makes one folder per @ID under the root, a DIR seed makes an empty folder under
  // acct, and VOC.seed adds its entries to the account's VOC.
  site("SITE.DATA.seed", "@FILE\tSITE.DATA\tAREA\n@ID\tIN\n@ID\tOUT\n");
  site("SITE.BP.seed", "@FILE\tSITE.BP\tDIR\n");
  site("VOC.seed", "@FILE\tVOC\tHASHED\n@ID\tSITE.DATA\n1\tF\n2\t../SITE.DATA\n");
  ASSERT_TRUE(make("all").ok());
  const fs::path root = base_ / "all";
  for (const char* dir : {"SITE.DATA/IN", "SITE.DATA/OUT", "acct/SITE.BP"})
    EXPECT_TRUE(fs::is_directory(root / dir)) << dir;
  // Makes the new root's account current, so openFile finds VOC and, through its entry, the area.
  mv::setAccountDir((root / "acct").string());
  mv::File voc, area;
  mv::Var rec;
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  ASSERT_TRUE(voc.read(mv::Var("SITE.DATA"), rec).ok());
  EXPECT_EQ(rec.extract(2).str(), "../SITE.DATA");
  EXPECT_TRUE(mv::openFile("SITE.DATA", area).ok());
}

TEST_F(SeedAreas, AnApplicationWithoutItsMainOrAnAreaLeavingTheRootIsRefused) {
  struct Case {
    const char* file;
    const char* text;
    const char* says;
  } cases[] = {
      {"F.PGM.FILE.seed", "@FILE\tF.PGM.FILE\tHASHED\n@ID\tSITE.NO.MAIN\n1\tU\n",
       "F.PGM.FILE.seed:2: application SITE.NO.MAIN has no main routine of that name"},
      {"SITE.DATA.seed", "@FILE\tSITE.DATA\tAREA\n@ID\t../ESCAPED\n", "SITE.DATA.seed:2: \"../ESCAPED\" is no folder name"},
  };
  // Each case gets its own root name, so a root left by one case cannot hide another case's
  // failure. The case's seed is removed afterwards, so the next case is built without it.
  int n = 0;
  for (const Case& c : cases) {
    site(c.file, c.text);
    const std::string name = "root" + std::to_string(n++);
    const host::Status s = make(name);
    EXPECT_NE(s.error.find(c.says), std::string::npos) << s.error;
    EXPECT_FALSE(fs::exists(base_ / name)) << "a refused root is removed";
    // An id "../ESCAPED" taken as a folder under base_/rootN would land at base_/ESCAPED, beside
    // the roots, so that path must not exist.
    EXPECT_FALSE(fs::exists(base_ / "ESCAPED"));
    fs::remove(seed_ / "site" / c.file);
  }
}

TEST(SeedRoot, AccountIsFoundFromTheRootOrItsAccountFolder) {
  testsupport::TempRoot t(false);
  std::string found;
  // Given either the root or its acct folder, findAccount returns the acct folder normalised. The
  // root's lib folder is not an account and is refused.
  ASSERT_TRUE(host::findAccount(t.root(), found).ok());
  EXPECT_EQ(found, fs::path(t.acct()).lexically_normal().string());
  ASSERT_TRUE(host::findAccount(t.acct(), found).ok());
  EXPECT_EQ(found, fs::path(t.acct()).lexically_normal().string());
  EXPECT_FALSE(host::findAccount(t.root() + "/lib", found).ok());
}

// Entering an account fixes it for the run under the name the OS gives the
// folder (as following the working folder would), even when the path given
// goes through a link; a later change of working folder does not move it.
TEST(SeedRoot, EnteringAnAccountFixesItForTheRun) {
  testsupport::TempRoot t(false);
  // A symlink beside the root that leads to it, so the path given to findAccount goes through a
  // link.
  const fs::path link = fs::path(t.root()).parent_path() / "linked-root";
  fs::create_directory_symlink(t.root(), link);
  std::map<std::string, std::optional<std::string>> saved;
  // These variables are saved and put back at the end so that later tests in this binary start
  // from the same environment.
  for (const char* name : {"HOME", "PATH", "VRKOBJECTLIST", "VRKDEV_LIB", "VRKDEV_BIN", "NUV_HOST_OS"}) {
    const char* v = std::getenv(name);
    saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  const fs::path before = fs::current_path();

  std::string acct;
  ASSERT_TRUE(host::findAccount(link.string(), acct).ok());
  ASSERT_TRUE(host::enterAccount(acct).ok());
  // canonical resolves the link, so the account is recorded under its physical name rather than
  // the link path.
  const std::string physical = fs::canonical(t.acct()).string();
  EXPECT_EQ(mv::accountDir(), physical);
  // Moving the working folder back leaves accountDir unchanged: it was fixed when the account was
  // entered.
  fs::current_path(before);
  EXPECT_EQ(mv::accountDir(), physical);

  // Forgets the entered account before the environment is restored.
  mv::resetProcessState();
  for (const auto& [name, value] : saved)
    value ? (void)::setenv(name.c_str(), value->c_str(), 1) : (void)::unsetenv(name.c_str());
  fs::remove(link);
}

// No file name, path, link or VOC pointer reaches the private store, so no
// routine that opens a file by a name a user types can copy the hashes out.
TEST(SeedRoot, NoFileNameReachesThePrivateStore) {
  testsupport::TempRoot t;
  fs::create_directory_symlink(t.acct() + "/.nuv/private", t.acct() + "/LINK");
  mv::File voc;
  ASSERT_TRUE(mv::openFile("VOC", voc).ok());
  mv::Var pointer("F");
  // Field 1 "F" and field 2 the private folder's path make STORE a VOC pointer to the store.
  pointer.replace(2, mv::Var(".nuv/private"));
  ASSERT_TRUE(voc.write(mv::Var("STORE"), pointer).ok());
  // Relative, dotted, linked, VOC-named, parent-escaping and absolute names for the store or its
  // parent folder.
  const std::vector<std::string> names = {".nuv/private", "./.nuv/private", "LINK", "STORE", ".nuv",
                                          "../acct/.nuv/private", t.acct() + "/.nuv/private"};
  for (const std::string& name : names) {
    mv::File f;
    EXPECT_FALSE(mv::openFile(name, f).ok()) << name;
    mv::SeqFile seq;
    // The sequential-file route is refused too, even when the record asked for is "passwords".
    EXPECT_FALSE(mv::SeqFile::open(name, mv::Var("passwords"), seq).ok()) << name;
  }
  // The host's own password check can still read the store.
  EXPECT_TRUE(host::checkPassword("INPUTTER", t.password()).ok());
}
