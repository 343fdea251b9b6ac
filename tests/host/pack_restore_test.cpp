// What a pack may not reach: the package's program files, links among its items,
// and items changed after the judgement; a pack restored the way DL.DEFINE.RUN
// restores it, as a shell operator and as one without the shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/apps.h"
#include "host/company.h"
#include "host/control_fields.h"
#include "host/data_library.h"
#include "host/fileio.h"
#include "host/package_areas.h"
#include "host/template.h"
#include "mv/calls.h"
#include "mv/io.h"
#include "re_point.h"
#include "signed_on_fixture.h"
#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;
using mv::Var;
using testsupport::marks;
using testsupport::readable;

std::string packItemLines(const Var& v) {
  std::string out = v.str();
  std::replace(out.begin(), out.end(), static_cast<char>(mv::kFieldMark), '\n');
  return out + "\n";
}

class PackRestore : public testsupport::HostTest {
 protected:
  void signOnAs(const char* user) {
    host::setDefaultUser(user);
    host::SignOnRequest request;
    request.terminal = "7";
    const host::Status s = host::signOn(request);
    ASSERT_TRUE(s.ok()) << s.error;
    write("VOC", host::kDlFromDataPointer, marks("F^../F.DL.DATA/DL.RESTORE^"));
  }
  std::string restore(const std::string& name, const std::string& id, const Var& record,
                      const std::string& programs = "") {
    const fs::path pack = fs::path(mv::accountDir()) / ".." / "F.DL.DATA" / "DL.RESTORE" / "ONE";
    fs::remove_all(pack);
    fs::create_directories(pack);
    const Var definition = marks("ONE^^^^R^^^^" + name + "^" + id);
    mv::File folder;
    EXPECT_TRUE(mv::openPath(pack.string(), folder).ok());
    EXPECT_TRUE(folder.write(Var(host::packItemName(name, id)), record).ok());
    EXPECT_TRUE(folder.write(Var(host::kDlDefineItem), definition).ok());
    host::PackagePrograms given{Var(programs)};
    H().R_NEW.parse(definition);
    H().ID_NEW = Var("ONE");
    H().ETEXT = Var("");
    mv::call("DL.DEFINE.RUN", {});
    return H().ETEXT.str();
  }
};

// PROGRAM.BP naming an application's live file by its "F." name: the pack's
// file is read as a program file (no stage, no judgement), and the record
// lands in the live USER file, where a USER record restored by its
// application's name waits for a second user.
TEST_F(PackRestore, AnApplicationsLiveFileIsNoProgramFile) {
  signOnAs("INPUTTER");
  const Var shellUser = marks("NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL");
  const std::string before = readable(read("F.USER", "NORIGHTS"));
  const std::string error = restore("F.USER", "NORIGHTS", shellUser, "F.USER");
  EXPECT_NE(error, "") << "F.USER as the package's PROGRAM.BP was restored";
  EXPECT_EQ(readable(read("F.USER", "NORIGHTS")), before) << "live USER written without a second user";
}

// The same through PROGRAM.BP for the other names no pack may write, for
// every operator: the VOC (a pointer onto the users' file), the OFS
// in-folder (a request), a company's file by its prefix.
TEST_F(PackRestore, AProgramFileNamedByProgramBpIsNoWayIntoTheFilesNoPackWrites) {
  signOnAs("INPUTTER");
  mv::FileLocation users;
  ASSERT_TRUE(mv::locateFile("F.USER", users).ok());
  const struct {
    const char* file;
    const char* id;
    std::string record;
  } rows[] = {
      {"VOC", "F.XYZ", "F^" + users.dataPath + "^"},
      {"NUV.OFS.IN", "REQ1", "VERSION/I/PROCESS,//,HOST.TEST?G,INPUT.RTN:1=GSEARCH,"},
      {"F.VERSION", "HOST.TEST,G", "^^0^^^^^^^^^GSEARCH"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string error = restore(row.file, row.id, marks(row.record), row.file);
    EXPECT_NE(error, "");
    mv::File f;
    Var rec;
    const bool landed = mv::openFile(row.file, f).ok() && f.read(Var(row.id), rec).ok();
    EXPECT_FALSE(landed) << readable(rec);
  }
}

// A file of the account no user may read (the private store).
std::string privateFile() {
  for (const auto& e : fs::recursive_directory_iterator(fs::path(mv::accountDir()) / ".nuv"))
    if (e.is_regular_file()) return e.path().string();
  return "";
}

// A pack folder made anew in the restore area.
fs::path freshPack() {
  const fs::path pack = fs::path(mv::accountDir()) / ".." / "F.DL.DATA" / "DL.RESTORE" / "ONE";
  fs::remove_all(pack);
  fs::create_directories(pack);
  return pack;
}

// A pack item that is a link (symbolic, or a second name of the same file)
// to the private store, planted by whoever may write the restore area after
// the release looked at it: the restore would copy the store into a record
// any user of the application may read.
TEST_F(PackRestore, ALinkAsAPackItemIsNeverRead) {
  signOnAs("AUTHORISER");
  const std::string secret = privateFile();
  ASSERT_FALSE(secret.empty());
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    const fs::path pack = freshPack();
    const Var definition = marks("ONE^^^^R^^^^LOCAL.TABLE^XX.LEAK");
    const fs::path item = pack / host::packItemName("LOCAL.TABLE", "XX.LEAK");
    if (hard) fs::create_hard_link(secret, item);
    else fs::create_symlink(secret, item);
    std::ofstream(pack / host::kDlDefineItem) << packItemLines(definition);
    H().R_NEW.parse(definition);
    H().ID_NEW = Var("ONE");
    H().ETEXT = Var("");
    mv::call("DL.DEFINE.RUN", {});
    const std::string landed = read("F.LOCAL.TABLE$NAU", "XX.LEAK").str();
    EXPECT_EQ(landed, "") << secret << " copied into LOCAL.TABLE$NAU XX.LEAK (" << landed.size() << " bytes)";
  }
}

// The pack's definition item is read by DL.PARAMETER.RUN (the unit's
// restore into F.DL.DEFINE) through the folder reader, which follows a
// link: a link planted as the definition copies the private store into the
// DL.DEFINE record, whether a link (symbolic) or the same file (hard).
TEST_F(PackRestore, ALinkAsThePacksDefinitionIsNeverRead) {
  signOnAs("AUTHORISER");
  const std::string secret = privateFile();
  ASSERT_FALSE(secret.empty());
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    const fs::path pack = freshPack();
    if (hard) fs::create_hard_link(secret, pack / host::kDlDefineItem);
    else fs::create_symlink(secret, pack / host::kDlDefineItem);
    Var mode("R"), unit("ONE"), overwrite("Y"), device("");
    mv::call("DL.PARAMETER.RUN", {&mode, &unit, &overwrite, &device});
    const std::string landed = read("F.DL.DEFINE", "ONE").str();
    EXPECT_EQ(landed.find("argon2"), std::string::npos)
        << secret << " copied into F.DL.DEFINE ONE (" << landed.size() << " bytes)";
  }
}

// Whoever may write the restore area may put an item in place once the
// restore has looked for it. Here the EB.PHANTOM item is missing when the
// pack is read for its judgement (judged by its stage alone), and goes in,
// naming a routine AUTHORISER may not name, the moment the restore has
// looked for it (through the I/O seam, so at that very call and no later):
// the restore writes what it judged and reads the pack folder no more.
TEST_F(PackRestore, WhatIsWrittenIsWhatWasJudged) {
  signOnAs("AUTHORISER");
  const fs::path pack = fs::path(mv::accountDir()) / ".." / "F.DL.DATA" / "DL.RESTORE" / "ONE";
  fs::remove_all(pack);
  fs::create_directories(pack);
  const std::string planted = packItemLines(marks("PLANTED^^^^5^GSEARCH^NUV.BATCH"));
  const std::string item = host::packItemName("EB.PHANTOM", "ZZ");
  // The same item in place at the judgement is refused.
  {
    const Var definition = marks("ONE^^^^R^^^^EB.PHANTOM^ZZ");
    std::ofstream(pack / item) << planted;
    const host::Status judged = host::checkPackToRestore(pack.string(), definition, H().OPERATOR);
    ASSERT_FALSE(judged.ok());
    EXPECT_NE(judged.error.find("GSEARCH"), std::string::npos) << judged.error;
    fs::remove(pack / item);
  }
  std::string ids;
  for (int i = 1; i <= 3; ++i) {
    const std::string id = "XX.R" + std::to_string(i);
    ids += (ids.empty() ? "" : std::string(1, static_cast<char>(mv::kSubValueMark))) + id;
    std::ofstream(pack / host::packItemName("LOCAL.TABLE", id)) << "R\n" << id << "\n";
  }
  const Var definition = marks("ONE^^^^R^^^^LOCAL.TABLE]EB.PHANTOM^" + ids + "]ZZ");

  // The other account, at the seam: the item goes in, whole, by a rename,
  // right after the restore's open of it; every open in the pack folder
  // after that is counted.
  struct PlantWhenLookedFor : mv::io::Calls {
    fs::path folder;
    std::string item, bytes;
    bool placed = false;
    long readsAfter = 0;
    // The pack folder however the path names it (from the account or not).
    static bool isPack(const fs::path& p) {
      return p.filename() == "ONE" && p.parent_path().filename() == "DL.RESTORE";
    }
    int open(const char* path, int flags, mode_t mode) override {
      const int fd = Calls::open(path, flags, mode);
      const int err = errno;
      const fs::path p = fs::path(path).lexically_normal();
      if (placed && (isPack(p) || isPack(p.parent_path()))) ++readsAfter;
      if (!placed && isPack(p.parent_path()) && p.filename() == item) {
        std::ofstream(folder / "tmp.item") << bytes;
        fs::rename(folder / "tmp.item", folder / item);
        placed = true;
      }
      errno = err;
      return fd;
    }
    // An item read from the pack folder's descriptor: the folder it is
    // relative to is the pack.
    int openat(int dir, const char* path, int flags, mode_t mode) override {
      std::error_code ec;
      const fs::path at = fs::read_symlink("/proc/self/fd/" + std::to_string(dir), ec);
      const int fd = Calls::openat(dir, path, flags, mode);
      const int err = errno;
      if (!ec && isPack(at)) {
        if (placed) ++readsAfter;
        if (!placed && path == item) {
          std::ofstream(folder / "tmp.item") << bytes;
          fs::rename(folder / "tmp.item", folder / item);
          placed = true;
        }
      }
      errno = err;
      return fd;
    }
  } other;
  other.folder = pack;
  other.item = item;
  other.bytes = planted;
  H().R_NEW.parse(definition);
  H().ID_NEW = Var("ONE");
  H().ETEXT = Var("");
  {
    mv::io::ScopedCalls seam(other);
    mv::call("DL.DEFINE.RUN", {});
  }
  ASSERT_TRUE(other.placed) << "the restore never looked for the item";
  EXPECT_EQ(other.readsAfter, 0) << "the pack folder read again after the item was looked for";
  EXPECT_EQ(readable(read("F.LOCAL.TABLE$NAU", "XX.R3")).rfind("R^XX.R3", 0), 0u) << "the pack was not restored";
  EXPECT_EQ(readable(read("F.EB.PHANTOM", "ZZ")), "") << "an EB.PHANTOM naming GSEARCH went live by AUTHORISER's restore";
}

// A record restored into a file with no "$NAU" (EB.PHANTOM, MAINLINE.CONTROL)
// goes live at once: whatever stamps the pack gave it, it is the restoring
// operator's, and runs as another user only as his change does. A pack
// naming INPUTTER (who holds the shell) as inputter and authoriser, or
// holding no stamps (the installation's own), restored by AUTHORISER, would
// otherwise start as INPUTTER when INPUTTER verifies it.
TEST_F(PackRestore, ARecordRestoredLiveIsTheRestoringOperatorsWhateverStampsThePackHeld) {
  signOnAs("AUTHORISER");
  host::Layout l;
  ASSERT_TRUE(host::layoutOf("EB.PHANTOM", l));
  const long inputter = host::auditField(l.V, host::Audit::Inputter);
  const long authoriser = host::auditField(l.V, host::Audit::Authoriser);
  ASSERT_GT(inputter, 0);
  const struct {
    const char* name;
    const char* inputterStamp;
    const char* authoriserStamp;
  } rows[] = {
      {"stamped as INPUTTER's", "1_INPUTTER", "1_INPUTTER"},
      {"stamped as input by INPUTTER and authorised by NORIGHTS", "1_INPUTTER", "1_NORIGHTS"},
      {"without stamps", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Var rec = marks("LISTEN FROM A PACK^^^^5^OFS.FOLDER.LISTENER^NUV.BATCH");
    rec.replace(inputter, Var(row.inputterStamp));
    rec.replace(authoriser, Var(row.authoriserStamp));
    ASSERT_EQ(restore("EB.PHANTOM", "ZP", rec), "");
    const Var restored = read("F.EB.PHANTOM", "ZP");
    ASSERT_EQ(restored.extract(6).str(), "OFS.FOLDER.LISTENER") << readable(restored);
    EXPECT_EQ(restored.extract(inputter).str(), "7_AUTHORISER");
    EXPECT_EQ(restored.extract(authoriser).str(), "7_AUTHORISER");
    const host::RunApproval a = host::approvedToRunAs("EB.PHANTOM", Var("ZP"), restored, Var("INPUTTER"));
    EXPECT_FALSE(a.approved) << readable(restored);
    EXPECT_EQ(a.changedBy, "AUTHORISER");
  }
}

// A restore area reached through a link to a folder outside every area (a
// site may keep its areas so), re-pointed by whoever may write there at a
// decoy between the areas' judgement and the pack's open: the pack is read
// in the restore area as judged, and nothing of the decoy is judged or read.
TEST_F(PackRestore, APackIsReadInTheRestoreAreaAsJudged) {
  signOnAs("AUTHORISER");
  const fs::path root = fs::path(mv::accountDir()).parent_path();
  const std::string kept = "R\nXX.R1\n";
  const std::string planted = packItemLines(marks("PLANTED^^^^5^GSEARCH^NUV.BATCH"));
  fs::create_directories(root / "site");
  fs::rename(root / "F.DL.DATA", root / "site" / "F.DL.DATA");
  fs::create_directory_symlink("site/F.DL.DATA", root / "F.DL.DATA");
  for (const char* top : {"site", "decoy"}) {
    const fs::path pack = root / top / "F.DL.DATA" / "DL.RESTORE" / "ONE";
    fs::remove_all(pack);
    fs::create_directories(pack);
    std::ofstream(pack / host::packItemName("LOCAL.TABLE", "XX.R1")) << kept;
    if (std::string(top) == "decoy") std::ofstream(pack / host::packItemName("EB.PHANTOM", "ZZ")) << planted;
  }
  const Var definition = marks("ONE^^^^R^^^^LOCAL.TABLE]EB.PHANTOM^XX.R1]ZZ");
  host::judgePackageAreasAfresh();
  host::PackageAreas areas;
  ASSERT_TRUE(host::packageAreasJudgedInForce(areas));
  testsupport::RePointAt rePoint(mv::io::Call::Open, "ONE", root / "F.DL.DATA", root / "decoy" / "F.DL.DATA");
  host::Status judged;
  {
    const mv::io::ScopedCalls hooked(rePoint);
    judged = host::checkPackToRestore((root / "F.DL.DATA" / "DL.RESTORE" / "ONE").string(), definition, H().OPERATOR);
  }
  EXPECT_TRUE(rePoint.fired());
  EXPECT_TRUE(judged.ok()) << judged.error;
}

}  // namespace
