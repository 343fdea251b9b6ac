// Every name of a new root as the file of a one-record pack, restored by an
// operator with the command shell and by one without: the pack is refused
// by its name, or its record lands in exactly the file and stage the two
// forms name (a program file by its name; a bare application or data-file
// name through "F.N" of the current company and, for an application that
// keeps one, its "$NAU" file) and nowhere else.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/company.h"
#include "host/control_fields.h"
#include "host/data_library.h"
#include "host/fileio.h"
#include "mv/calls.h"
#include "signed_on_fixture.h"
#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;
using mv::Var;
using testsupport::marks;
using testsupport::readable;

constexpr char kNamesOnly[] = " - A PACK NAMES A FILE ONLY BY ITS APPLICATION OR PROGRAM FILE";
constexpr char kNeedsShell[] = "ONLY A USER WITH COMMAND.SHELL MAY RELEASE INTO A FILE THAT IS NO APPLICATION'S";
constexpr char kRecordId[] = "PACKED.1";

// What the judgement of a pack's record answers, as the operator reads it
// after the file and the id: a record refused for what it holds or for who
// restores it, never for its file's name.
bool isJudgementText(const std::string& text) {
  static const std::regex texts(
      "A RECORD OF THE HOST'S OWN FILES NEEDS COMMAND.SHELL TO RELEASE"
      "|A QUEUED REQUEST NEEDS COMMAND.SHELL TO RELEASE"
      "|ITS CONTROL FIELDS NEED COMMAND.SHELL TO CHANGE"
      "|ITS FILE.CONTROL RECORD CANNOT BE READ"
      "|\\S+ NAMES \\S+, WHICH ONLY A USER WITH COMMAND.SHELL MAY NAME"
      "|\\S+ WOULD CHANGE WITHOUT WAITING FOR ANOTHER USER");
  return std::regex_match(text, texts);
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class PackNaming : public testsupport::HostTest {
 protected:
  void signOnAs(const char* user) {
    host::setDefaultUser(user);
    host::SignOnRequest request;
    request.terminal = "7";
    const host::Status s = host::signOn(request);
    ASSERT_TRUE(s.ok()) << s.error;
    write("VOC", host::kDlFromDataPointer, marks("F^../F.DL.DATA/DL.RESTORE^"));
  }

  static std::vector<std::string> idsOf(const std::string& file) {
    mv::File f;
    std::vector<std::string> ids;
    if (host::openHostFile(file, f).ok()) (void)f.selectIds(ids);
    return ids;
  }

  std::vector<std::string> prefixes() const {
    std::vector<std::string> out{"F."};
    for (const std::string& c : idsOf("F.COMPANY")) out.push_back("F" + read("F.COMPANY", c).extract(3).str() + ".");
    return out;
  }

  // Every name to try: each VOC entry; each application with and without
  // its stage and history suffix, bare, with "F." and with each company's
  // prefix; the host files by their plain names; an alias and a link.
  std::vector<std::string> names() const {
    std::set<std::string> all;
    for (const std::string& v : idsOf("VOC")) all.insert(v);
    for (const std::string& a : idsOf("F.FILE.CONTROL"))
      for (const char* suffix : {"", "$NAU", "$HIS"}) {
        all.insert(a + suffix);
        for (const std::string& p : prefixes()) all.insert(p + a + suffix);
      }
    for (const char* h : {"VOC", "NUV.SETTINGS", ".nuv", "USER", "USER.SIGN.ON.NAME", "LOCKING"}) all.insert(h);
    for (const char* extra : {"ALIAS", "LINKED", "ALIASBP", "NUV.OFS.IN"}) all.insert(extra);
    return {all.begin(), all.end()};
  }

  // An alias of the users' file and a link to it, each as a file of its
  // own name; and a program file that is DEMO.BP under another name.
  void aliasAndLink() {
    mv::FileLocation users;
    ASSERT_TRUE(mv::locateFile("F.USER", users).ok());
    write("VOC", "F.ALIAS", marks("F^" + users.dataPath + "^"));
    fs::create_symlink(users.dataPath, fs::path(mv::accountDir()) / "LINKED.FILE");
    write("VOC", "F.LINKED", marks("F^LINKED.FILE^"));
    ASSERT_TRUE(mv::createDirectoryFile("DEMO.BP").ok() || fs::is_directory(fs::path(mv::accountDir()) / "DEMO.BP"));
    write("VOC", "DEMO.BP", marks("F^DEMO.BP^"));
    write("VOC", "ALIASBP", marks("F^DEMO.BP^"));
  }

  static bool hasStage(const std::string& application) {
    const Var control = read("F.FILE.CONTROL", application);
    long at = 0;
    return control.locate(Var("$NAU"), at, 3);
  }

  // The file the rule names for a name, "" when the name is refused (the
  // refusal in `refusal`), "-" when it names a file that does not open.
  std::string expected(const std::string& name, bool shell, std::string& refusal) const {
    refusal.clear();
    const auto bare = name.rfind("F.", 0) == 0 ? name.substr(2) : name;
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
      refusal = name + " - A PATH IS NO FILE OF A PACK";
    else if (name.rfind(".nuv", 0) == 0 || bare == "NUV.SETTINGS")
      refusal = name + " - THE ACCOUNT'S OWN SETTINGS ARE NO FILE OF A PACK";
    else if (bare == "USER.SIGN.ON.NAME" || host::applicationOf(name) == "USER.SIGN.ON.NAME")
      refusal = name + " - SIGN-ON NAMES ARE NO FILE OF A PACK";
    else if (bare == "LOCKING" || host::applicationOf(name) == "LOCKING")
      refusal = name + " - THE INSTALLATION'S COUNTERS ARE NO FILE OF A PACK";
    if (!refusal.empty()) return "";
    const bool program = endsWith(name, "BP") || endsWith(name, "BP1") || endsWith(name, "BP2");
    bool prefixed = name.find('$') != std::string::npos;
    for (const std::string& p : prefixes()) prefixed = prefixed || name.rfind(p, 0) == 0;
    if (prefixed || name == "ALIAS" || name == "LINKED" || name == "ALIASBP") {
      refusal = name + kNamesOnly;
      return "";
    }
    const std::string opened = program ? name : host::physicalName("F." + name);
    mv::File f;
    if (!program && !mv::openFile(opened, f).ok() && mv::openFile(name, f).ok()) {
      refusal = name + kNamesOnly;  // a file by its own name, not "F.N"
      return "";
    }
    if (!mv::openFile(opened, f).ok() || (program && !exists("VOC", name))) {
      if (!shell) refusal = name + " " + kRecordId + " - " + kNeedsShell;
      else refusal = name + " " + kRecordId + " - NOT RESTORED: " + (program ? name : "F." + name) + " - INVALID FILE NAME";
      return "-";
    }
    if (!shell && (program || !exists("F.FILE.CONTROL", name))) {
      refusal = name + " " + kRecordId + " - " + kNeedsShell;
      return "";
    }
    if (!program && exists("F.FILE.CONTROL", name) && hasStage(name)) return host::physicalName("F." + name + "$NAU");
    return opened;
  }

  // The pack of one record of `name`, restored as DL.DEFINE.RUN restores it.
  // The pack's items are plain files written as the save writes them (a
  // field a line), without the save's flush: the walk writes hundreds.
  std::string restore(const std::string& name, const Var& record) {
    const fs::path pack = fs::path(mv::accountDir()) / ".." / "F.DL.DATA" / "DL.RESTORE" / "ONE";
    fs::remove_all(pack);
    fs::create_directories(pack);
    const Var definition = marks("ONE^^^^R^^^^" + name + "^" + kRecordId);
    const auto lines = [](const Var& v) {
      std::string out = v.str();
      std::replace(out.begin(), out.end(), static_cast<char>(mv::kFieldMark), '\n');
      return out + "\n";
    };
    std::ofstream(pack / host::packItemName(name, kRecordId)) << lines(record);
    std::ofstream(pack / host::kDlDefineItem) << lines(definition);
    H().R_NEW.parse(definition);
    H().ID_NEW = Var("ONE");
    H().ETEXT = Var("");
    mv::call("DL.DEFINE.RUN", {});
    return H().ETEXT.str();
  }

  // Where the record is now, every file of the VOC searched (its aliases
  // aside: they read the files they alias), and taken out again.
  std::map<std::string, Var> takeBack() {
    std::map<std::string, Var> out;
    for (const auto& [name, file] : files_) {
      Var rec;
      if (!file.read(Var(kRecordId), rec).ok()) continue;
      out.emplace(name, rec);
      (void)file.remove(Var(kRecordId));
    }
    return out;
  }

  void openAll() {
    for (const std::string& v : idsOf("VOC")) {
      if (v == "F.ALIAS" || v == "F.LINKED" || v == "ALIASBP") continue;
      mv::File f;
      if (mv::openFile(v, f).ok()) files_.emplace_back(v, std::move(f));
    }
  }

  std::vector<std::pair<std::string, mv::File>> files_;

  void walk(bool shell) {
    aliasAndLink();
    openAll();
    const Var record = marks("PACKED^ONE");
    std::map<std::string, int> outcomes;
    const std::vector<std::string> all = names();
    // The bare names again in another company: "F.N" is that company's.
    std::vector<std::pair<std::string, std::string>> runs;
    for (const std::string& n : all) runs.emplace_back("", n);
    for (const std::string& c : idsOf("F.COMPANY"))
      if (c != H().ID_COMPANY.str())
        for (const std::string& a : idsOf("F.FILE.CONTROL")) runs.emplace_back(c, a);
    const Var home = H().ID_COMPANY;
    for (const auto& [company, name] : runs) {
      SCOPED_TRACE(name + " in " + (company.empty() ? home.str() : company));
      if (!company.empty()) {
        ASSERT_TRUE(host::loadCompany(Var(company)).ok());
      }
      std::string refusal;
      const std::string target = expected(name, shell, refusal);
      const std::string error = restore(name, record);
      const std::map<std::string, Var> landedIn = takeBack();
      std::set<std::string> now;
      for (const auto& [file, rec] : landedIn) now.insert(file);
      if (target.empty() || target == "-") {
        EXPECT_EQ(error, refusal);
        EXPECT_TRUE(now.empty()) << *now.begin();
        ++outcomes[target.empty() ? "refused" : "not there"];
      } else if (!error.empty()) {
        // Refused by the judgement of what it holds: nothing written, and
        // never for its name.
        const std::string head = name + " " + kRecordId + " - ";
        EXPECT_EQ(error.rfind(head, 0), 0u) << error;
        EXPECT_TRUE(isJudgementText(error.substr(std::min(head.size(), error.size())))) << error;
        EXPECT_TRUE(now.empty()) << *now.begin();
        ++outcomes["judged"];
      } else {
        EXPECT_EQ(now, std::set<std::string>{target});
        const Var landed = landedIn.count(target) ? landedIn.at(target) : Var("");
        if (target.find("$NAU") != std::string::npos) {
          EXPECT_EQ(landed.extract(1).str(), "PACKED");
          EXPECT_NE(landed.str().find("INAU"), std::string::npos) << readable(landed);
          EXPECT_NE(landed.str().find("_" + H().OPERATOR.str()), std::string::npos) << readable(landed);
        } else if (const host::ControlStage stage = host::controlStageOf(name);
                   stage == host::ControlStage::AtOnce || stage == host::ControlStage::Unauthorised) {
          // A record that runs as a user is the restoring operator's.
          EXPECT_EQ(readable(landed).rfind("PACKED^ONE^", 0), 0u) << readable(landed);
          EXPECT_NE(landed.str().find("_" + H().OPERATOR.str()), std::string::npos) << readable(landed);
        } else {
          EXPECT_EQ(readable(landed), "PACKED^ONE");
        }
        ++outcomes["landed"];
      }
      if (!company.empty()) {
        ASSERT_TRUE(host::loadCompany(home).ok());
      }
    }
    // Every kind of outcome is met, so the walk did not pass by refusing all.
    EXPECT_GT(outcomes["refused"], 100);
    EXPECT_GT(outcomes["not there"], 0);
    EXPECT_GT(outcomes["landed"], shell ? 50 : 5);
  }
};

TEST_F(PackNaming, EveryNameOfANewRootForAShellOperator) {
  signOnAs("INPUTTER");
  walk(true);
}

TEST_F(PackNaming, EveryNameOfANewRootForAnOperatorWithoutTheShell) {
  signOnAs("AUTHORISER");
  walk(false);
}

// The judgement is made again as the pack is restored, on the file as it
// then resolves: a pointer written after the release's first check (here
// straight into the VOC) is judged too.
TEST_F(PackNaming, APointerWrittenAfterTheFirstCheckIsJudgedAtTheRestore) {
  signOnAs("INPUTTER");
  const Var definition = marks("ONE^^^^R^^^^XYZ^NORIGHTS");
  const fs::path pack = fs::path(mv::accountDir()) / ".." / "F.DL.DATA" / "DL.RESTORE" / "ONE";
  fs::create_directories(pack);
  mv::File folder;
  ASSERT_TRUE(mv::openPath(pack.string(), folder).ok());
  ASSERT_TRUE(folder.write(Var(host::packItemName("XYZ", "NORIGHTS")), marks("NO RIGHTS^^^^^^^COMMAND.SHELL")).ok());
  ASSERT_TRUE(folder.write(Var(host::kDlDefineItem), definition).ok());
  EXPECT_TRUE(host::checkPackToRestore(pack.string(), definition, H().OPERATOR).ok());
  mv::FileLocation users;
  ASSERT_TRUE(mv::locateFile("F.USER", users).ok());
  write("VOC", "F.XYZ", marks("F^" + users.dataPath + "^"));
  const Var before = read("F.USER", "NORIGHTS");
  H().R_NEW.parse(definition);
  H().ID_NEW = Var("ONE");
  H().ETEXT = Var("");
  mv::call("DL.DEFINE.RUN", {});
  EXPECT_EQ(H().ETEXT.str(), std::string("XYZ") + kNamesOnly);
  EXPECT_EQ(readable(read("F.USER", "NORIGHTS")), readable(before));
}

}  // namespace
