// EB.COMPILE: a site routine's C++ source compiled against the root's
// headers into its object item, catalogued into the library of VRKDEV_LIB
// and called by name; a source that does not compile changes nothing. The
// compiler is slow, so one test walks the whole road.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "host/compile.h"
#include "mv/calls.h"
#include "mv/exec.h"
#include "mv/files.h"
#include "mv/select.h"
#include "mv/terminal.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using mv::Var;
using testsupport::marks;

class SetEnv {
 public:
  SetEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    ::setenv(name, value.c_str(), 1);
  }
  ~SetEnv() { old_ ? (void)::setenv(name_, old_->c_str(), 1) : (void)::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string source(const std::string& answer, bool withSecond) {
  std::string s =
      "#include \"host/commons.h\"\n"
      "#include \"mv/calls.h\"\n"
      "MV_ROUTINE(\"WQ.COMPILE.TEST\", VRK_WQ_2ECOMPILE_2ETEST, 1) {\n"
      "  host::prologue();\n"
      "  *args[0] = mv::Var(\"" + answer + "\");\n"
      "}\n";
  if (withSecond)
    s += "MV_ROUTINE(\"WQ.COMPILE.SECOND\", VRK_WQ_2ECOMPILE_2ESECOND, 1) { *args[0] = mv::Var(\"2ND\"); }\n";
  return s;
}

std::string compile(const std::string& ids, int* rc) {
  mv::writeList(marks(ids));
  Var out;
  *rc = mv::execute("EB.COMPILE SITE.BP", out);
  return testsupport::readable(out);
}

std::string answer(const char* routine) {
  Var out;
  mv::call(routine, {&out});
  return out.str();
}

TEST(EbCompile, SourcesBecomeObjectItemsInTheLibraryAndFailuresChangeNothing) {
  testsupport::TempRoot root;
  auto term = mv::useHeadlessTerminal();
  ASSERT_TRUE(mv::createDirectoryFile("SITE.BP").ok());
  const std::string bp = root.acct() + "/SITE.BP/";
  const std::string lib = root.root() + "/lib";
  SetEnv libVar("VRKDEV_LIB", lib), objects("VRKOBJECTLIST", lib);
  std::ofstream(bp + "GOOD") << source("COMPILED 1", false);
  std::ofstream(bp + "BAD") << "this is not C++\n";

  int rc = 0;
  std::string out = compile("GOOD^BAD^$OLD", &rc);
  EXPECT_EQ(rc, mv::kCommandFailed);
  EXPECT_NE(out.find("GOOD compiled into $GOOD"), std::string::npos) << out;
  EXPECT_NE(out.find("BAD NOT COMPILED"), std::string::npos) << out;
  EXPECT_NE(out.find("BAD:1"), std::string::npos) << "the compiler's messages are the output: " << out;
  EXPECT_NE(out.find("$OLD is an object item; not compiled"), std::string::npos) << out;
  EXPECT_NE(out.find("$GOOD catalogued into " + lib + "/usrdlib.so"), std::string::npos) << out;
  EXPECT_EQ(testsupport::slurp(bp + "$GOOD").substr(0, 4), "\x7f" "ELF");
  EXPECT_FALSE(fs::exists(bp + "$BAD"));
  EXPECT_TRUE(fs::exists(lib + "/usrdlibobj/$GOOD.o"));
  EXPECT_FALSE(fs::exists(lib + "/usrdlibobj/$BAD.o"));
  EXPECT_EQ(answer("WQ.COMPILE.TEST"), "COMPILED 1");

  // A new version replaces the library file; the name this process missed
  // is looked for again and the new copy answers from then on.
  std::ofstream(bp + "GOOD") << source("COMPILED 2", true);
  out = compile("GOOD", &rc);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(answer("WQ.COMPILE.SECOND"), "2ND");
  EXPECT_EQ(answer("WQ.COMPILE.TEST"), "COMPILED 2");

  // Without the root's headers nothing is compiled at all.
  fs::rename(root.root() + "/include", root.root() + "/include.away");
  const auto before = fs::last_write_time(bp + "$GOOD");
  out = compile("GOOD", &rc);
  EXPECT_EQ(rc, mv::kCommandFailed);
  EXPECT_NE(out.find("the toolkit's headers are missing"), std::string::npos) << out;
  EXPECT_EQ(fs::last_write_time(bp + "$GOOD"), before);
}

}  // namespace
