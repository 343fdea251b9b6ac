// A mapping entered and authorised through `nuv ofs`, then run over a file
// with `nuv translate`, as a new user tries it from the README.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ofs_through_tool.h"
#include "run_command.h"

using testsupport::runTool;

namespace {

class TranslateTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "nuvconv.XXXXXX").string();
    base_ = ::mkdtemp(pattern.data());
    std::random_device random;
    std::string password;
    for (int i = 0; i < 20; ++i) password += "abcdefghijklmnop"[random() & 15];
    passwordFile_ = base_ + "/password";
    std::ofstream(passwordFile_) << password << "\n";
    ::chmod(passwordFile_.c_str(), 0600);
    root_ = base_ + "/root";
    auto r = runTool({"nuv", "init", "--password-file", passwordFile_, root_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  std::string ofs(const std::string& request, const std::string& user = "") {
    std::vector<std::string> argv{"nuv", "ofs", "--account", root_, "--password-file", passwordFile_};
    if (!user.empty()) argv.insert(argv.end(), {"--user", user});
    argv.push_back(request);
    auto r = runTool(argv);
    EXPECT_EQ(r.exitCode, testsupport::ofsExitFor(r.out)) << r.err;
    return r.out;
  }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  testsupport::CommandResult translate(const std::string& user, const std::vector<std::string>& operands) {
    std::vector<std::string> argv{"nuv", "translate", "--account", root_, "--password-file", passwordFile_,
                                  "--user", user};
    argv.insert(argv.end(), operands.begin(), operands.end());
    return runTool(argv);
  }
  // Entered by the first operator, authorised by a second.
  void enterMapping(const std::string& id, const std::string& fields) {
    EXPECT_TRUE(has(ofs("NUV.CONDUIT.LINEAR/I/PROCESS,//," + id + "," + fields), id + "/"));
    const std::string auth = ofs("NUV.CONDUIT.LINEAR/A/PROCESS,//," + id + ",", "AUTHORISER");
    EXPECT_FALSE(has(auth, "/-1/")) << auth;
  }

  std::string base_, root_, passwordFile_;
};

TEST_F(TranslateTool, AMappingFromOfsTranslatesAFile) {
  const std::string lines =
      "LL.DESC=Payments,TRANSLATION=CUSTOM,IN.TYPE=FLAT,IN.DELIM=<044>,OUT.TYPE=FLAT,DEFAULT.FORMAT=YES,"
      "IN.POSITION:1=1,OUT.POSITION:1=\"1,10\",FORMAT:1=10L,"
      "IN.POSITION:2=2,OUT.POSITION:2=\",8\",CONV.FUNC:2:1=CONV,CONV.PARAM:2:1=\"<046>,<NULL>\",";
  // Refused: a custom field before the translation is known, and a mask
  // wider than its output slot.
  const std::string refused = ofs("NUV.CONDUIT.LINEAR/I/PROCESS,//,PAY,IN.DELIM=<044>,TRANSLATION=CUSTOM,");
  EXPECT_TRUE(has(refused, "/-1/")) << refused;
  EXPECT_TRUE(has(refused, "IN.DELIM:1:1=INPUT NOT ALLOWED")) << refused;
  const std::string tooWide = ofs("NUV.CONDUIT.LINEAR/I/PROCESS,//,PAY," + lines + "FORMAT:2=9R,");
  EXPECT_TRUE(has(tooWide, "FORMAT:2:1=FORMAT LONGER THAN THE OUTPUT LENGTH")) << tooWide;

  EXPECT_TRUE(has(ofs("NUV.CONDUIT.LINEAR/I/PROCESS,//,PAY," + lines + "FORMAT:2=8'0'R,"), "PAY/"));
  // Not authorised yet, or no such mapping: one error says why, and no
  // line is read (a file of many lines would give as many errors).
  const std::string input = base_ + "/pay.csv";
  std::ofstream(input) << "Alice,12.50\nBob,7.05\n";
  for (const auto& [id, why] :
       {std::pair<std::string, std::string>{"PAY", "mapping PAY is not authorised yet: it waits in F.NUV.CONDUIT.LINEAR$NAU"},
        {"NOPE", "mapping NOPE not found in F.NUV.CONDUIT.LINEAR"}}) {
    auto before = runTool({"nuv", "translate", "--account", root_, "--password-file", passwordFile_, id, input});
    EXPECT_EQ(before.exitCode, 1);
    EXPECT_EQ(before.out, "");
    EXPECT_EQ(before.err, "nuv translate: " + why + "\n");
  }

  const std::string auth = ofs("NUV.CONDUIT.LINEAR/A/PROCESS,//,PAY,", "AUTHORISER");
  EXPECT_TRUE(has(auth, "PAY/")) << auth;
  EXPECT_FALSE(has(auth, "/-1/")) << auth;
  auto r = runTool({"nuv", "translate", "--account", root_, "--password-file", passwordFile_, "PAY", input});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Alice      00001250\nBob        00000705\n");

  // Standard input; a failing line goes to stderr with its number.
  auto mixed = runTool({"nuv", "translate", "--account", root_, "--password-file", passwordFile_, "PAY"},
                       "Carol,3.00\n\nDan,1\n");
  EXPECT_EQ(mixed.exitCode, 1);
  EXPECT_EQ(mixed.out, "Carol      00000300\nDan        00000001\n");
  EXPECT_TRUE(has(mixed.err, "line 2:")) << mixed.err;
}

// A local reference field of the dictionary is a position like any field:
// value numbers are kept, a sub-value number is not (a local field holds
// one value of LOCAL.REF).
TEST_F(TranslateTool, PositionsNameLocalReferenceFields) {
  const std::string out = ofs(
      "NUV.CONDUIT.LINEAR/I/PROCESS,//,LOCOUT,LL.DESC=Local,TRANSLATION=CUSTOM,IN.TYPE=FLAT,IN.DELIM=<044>,"
      "OUT.TYPE=ZORA,OUT.DICTIONARY=CUSTOMER,IN.POSITION:1=1,OUT.POSITION:1=CUS.ID.IN.MIDAS-2-3,");
  EXPECT_FALSE(has(out, "/-1/")) << out;
  EXPECT_TRUE(has(out, "OUT.POSITION:1:1=CUS.ID.IN.MIDAS-2,")) << out;
  const std::string in = ofs(
      "NUV.CONDUIT.LINEAR/I/PROCESS,//,LOCIN,LL.DESC=Local,TRANSLATION=CUSTOM,IN.TYPE=ZORA,"
      "IN.DICTIONARY=CUSTOMER,OUT.TYPE=FLAT,OUT.DELIM=<044>,IN.POSITION:1=CUS.ID.IN.MIDAS-2-3,OUT.POSITION:1=1,");
  EXPECT_FALSE(has(in, "/-1/")) << in;
  EXPECT_TRUE(has(in, "IN.POSITION:1:1=CUS.ID.IN.MIDAS-2,")) << in;
}

// Lines are for whoever may see the mapping; a host record as output only
// for a user who may input records of its application. A refused run reads
// no line.
TEST_F(TranslateTool, RunsAMappingWithinTheUsersRights) {
  enterMapping("PAY", "LL.DESC=Payments,TRANSLATION=CUSTOM,IN.TYPE=FLAT,IN.DELIM=<044>,OUT.TYPE=FLAT,"
                      "DEFAULT.FORMAT=YES,IN.POSITION:1=1,OUT.POSITION:1=\"1,10\",");
  enterMapping("REC", "LL.DESC=Records,TRANSLATION=CUSTOM,IN.TYPE=FLAT,IN.DELIM=<044>,OUT.TYPE=ZORA,"
                      "OUT.DICTIONARY=HOST.TEST,IN.POSITION:1=1,OUT.POSITION:1=NAME,");
  enterMapping("MSG", "LL.DESC=Messages,TRANSLATION=DYN.TO.OFS,OFS.DICTIONARY=HOST.TEST,OFS.VERSION=HOST.TEST,"
                      "OFS.FUNCTION=A,OFS.SIGN.ON=INPUTTER,");
  const std::string input = base_ + "/names.csv";
  std::ofstream(input) << "Alice,1\n";
  EXPECT_EQ(translate("INPUTTER", {"REC", input}).out, "Alice\n");

  struct Case {
    std::string mapping;
    bool runs;
    std::string why;
  };
  const auto check = [&](const Case& c) {
    SCOPED_TRACE(c.mapping);
    const auto r = translate("NORIGHTS", {c.mapping, input});
    EXPECT_EQ(r.exitCode, c.runs ? 0 : 1) << r.err;
    EXPECT_EQ(r.out.empty(), !c.runs) << r.out;
    if (!c.runs) {
      EXPECT_TRUE(has(r.err, "may not run the mapping " + c.mapping + ": its output is " + c.why)) << r.err;
      EXPECT_FALSE(has(r.err, "line 1")) << r.err;
    }
  };
  for (const Case& c : {Case{"PAY", false, "lines"}, Case{"REC", false, "a record of HOST.TEST"},
                        Case{"MSG", false, "an OFS message for HOST.TEST, which needs function A"}})
    check(c);
  // Allowed to see mappings, and nothing else.
  EXPECT_TRUE(has(ofs("USER/I/PROCESS,//,NORIGHTS,APPLICATION:1=NUV.CONDUIT.LINEAR,FUNCTION:1=S,"), "INAU"));
  EXPECT_FALSE(has(ofs("USER/A/PROCESS,//,NORIGHTS,", "AUTHORISER"), "/-1/"));
  for (const Case& c : {Case{"PAY", true, ""}, Case{"REC", false, "a record of HOST.TEST"},
                        Case{"MSG", false, "an OFS message for HOST.TEST"}})
    check(c);

  // A folder is no file of lines.
  const auto folder = translate("INPUTTER", {"PAY", base_});
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_TRUE(has(folder.err, "is a folder")) << folder.err;
}

// The file is read and written in large pieces: lines that cross a piece's
// end, a last line without its newline and marks in notation anywhere
// (^ ] \\ for the marks, doubled for the characters) all come through as
// the line-by-line reading gave them, with --raw and without.
TEST_F(TranslateTool, LinesAndMarksComeThroughWhateverTheirPlaceInTheFile) {
  enterMapping("PASS", "LL.DESC=Pass,TRANSLATION=CUSTOM,IN.TYPE=FLAT,IN.DELIM=<044>,OUT.TYPE=FLAT,"
                       "OUT.DELIM=<044>,IN.POSITION:1=1,OUT.POSITION:1=1,IN.POSITION:2=2,OUT.POSITION:2=2,");
  std::string lines;
  for (int n = 0; n < 120000; ++n) lines += "LINE" + std::to_string(n) + "," + std::to_string(n % 97) + "\n";
  // The second line's notation sits at the ends and starts of 16-byte runs.
  const std::string marks = "a^b]c\\d,x^^y]]z\\\\w\n"
                            "0123456789abcde^]123456789abcdef,\\\\23456789abcdef]]0123456789abcdefghi^^\n";
  const std::string file = base_ + "/lines.csv";
  std::ofstream(file, std::ios::binary) << marks << lines << marks << "LAST,1";
  const auto r = translate("INPUTTER", {"PASS", file});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out == marks + lines + marks + "LAST,1\n") << r.out.substr(0, 200);

  // Raw: the notation's characters are bytes like any other, and marks in
  // the file are written as they are.
  const std::string rawLine = std::string("p\xFEq,^r") + "\n";
  std::ofstream(file, std::ios::binary) << rawLine << rawLine;
  const auto raw = translate("INPUTTER", {"--raw", "PASS", file});
  EXPECT_EQ(raw.exitCode, 0) << raw.err;
  EXPECT_EQ(raw.out, rawLine + rawLine);

  // A line past the limit fails under its own number without being held
  // whole, and the lines after it go on.
  const std::string tooLong(16777217, 'x');
  std::ofstream(file, std::ios::binary) << "A,1\n" << tooLong << "\nB,2\n" << tooLong;
  const auto limited = translate("INPUTTER", {"PASS", file});
  EXPECT_EQ(limited.exitCode, 1);
  EXPECT_TRUE(limited.out == "A,1\nB,2\n") << limited.out.substr(0, 200);
  EXPECT_EQ(limited.err, "line 2: LINE LONGER THAN 16777216 BYTES\nline 4: LINE LONGER THAN 16777216 BYTES\n");
}

}  // namespace

// A path check reached from a mapping's IN2 conversion only checks: the
// folders each line names are neither removed nor emptied, whatever action
// the parameter asks for.
TEST_F(TranslateTool, AnInputCheckInAMappingTakesNoAction) {
  namespace fs = std::filesystem;
  const fs::path saved = fs::path(root_) / "F.BCON.DATA" / "SAVE" / "PKG1";
  const fs::path sources = fs::path(root_) / "acct" / "KEEP.BP";
  for (const fs::path& folder : {saved, sources}) {
    fs::create_directories(folder);
    std::ofstream(folder / "ITEM") << "kept\n";
  }
  const std::string input = base_ + "/paths.csv";
  std::ofstream(input) << "../F.BCON.DATA/SAVE\nKEEP.BP\n";
  for (const std::string action : {"DELETE", "CREATE.AS.IS"}) {
    SCOPED_TRACE(action);
    const std::string id = action == "DELETE" ? "DEL" : "EMPTY";
    enterMapping(id, "LL.DESC=Paths,TRANSLATION=CUSTOM,IN.TYPE=FLAT,IN.DELIM=<044>,OUT.TYPE=FLAT,"
                     "DEFAULT.FORMAT=YES,IN.POSITION:1=1,OUT.POSITION:1=\"1,60\",CONV.FUNC:1:1=IN2,"
                     "CONV.PARAM:1:1=IN2WQ.FILEPATH&&" + action + ",");
    (void)translate("AUTHORISER", {id, input});
    for (const fs::path& folder : {saved, sources}) EXPECT_TRUE(fs::exists(folder / "ITEM")) << folder;
    EXPECT_TRUE(fs::exists(fs::path(root_) / "lib"));
  }
}
