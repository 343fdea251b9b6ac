// Attacks on the one reading of a pack's file name: a pack restored the way
// DL.DEFINE.RUN restores it, as a shell operator and as one without the shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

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

class PackAttack : public testsupport::HostTest {
 protected:
  void signOnAs(const char* user) {
    host::setDefaultUser(user);
    host::SignOnRequest request;
    request.terminal = "7";
    const host::Status s = host::signOn(request);
    ASSERT_TRUE(s.ok()) << s.error;
    write("VOC", host::kDlFromDataPointer, marks("F^../F.DL.DATA^"));
  }
  std::string restore(const std::string& name, const std::string& id, const Var& record,
                      const std::string& programs = "") {
    const fs::path pack = fs::path(mv::accountDir()) / ".." / "F.DL.DATA" / "ONE";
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
TEST_F(PackAttack, AProgramFileThatIsAnApplicationsLiveFileSkipsItsStage) {
  signOnAs("INPUTTER");
  const Var shellUser = marks("NO RIGHTS^NORIGHTS^^^ALL^^^COMMAND.SHELL");
  const std::string before = readable(read("F.USER", "NORIGHTS"));
  const std::string error = restore("F.USER", "NORIGHTS", shellUser, "F.USER");
  EXPECT_NE(error, "") << "F.USER as the package's PROGRAM.BP was restored";
  EXPECT_EQ(readable(read("F.USER", "NORIGHTS")), before) << "live USER written without a second user";
}

}  // namespace
