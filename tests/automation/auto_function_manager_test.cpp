// OFS.AUTO.FUNCTION.MANAGER: requests built from definitions, sent online
// with statistics, or written into a source's input folder.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation_fixture.h"
#include "host/ofs.h"
#include "mv/files.h"
#include "mv/unwind.h"
#include "routine_override.h"
#include "shared/nuvantis_common.h"

namespace {

using autotest::marks;
using autotest::readable;
using testsupport::RoutineOverride;

// Name of the definitions file: the batch tests write their definitions into it, and the manager
// reads from it the ids that field 25 of the OFS source lists.
constexpr char kDefinitions[] = "F.EB.OFS.AUTO.FUNCTION";

// One definition line: application, suffix, selection, companies, function,
// specs and values (sub-values written "\").
struct Line {
  // Selection, companies, specs and values hold several entries separated by "\". Specs and values
  // pair up by position, so the third spec takes the third value.
  std::string applVersion, suffix, selection, companies, function, specs, values;
};

// Line n of the list becomes value n of fields 2, 3, 4, 5, 8, 9 and 14. For example, two lines
// leave field 2 as "HOST.TEST]HOST.TEST,V1". Fields 20 and 22 are set once for the whole record.
mv::Var definition(const std::vector<Line>& lines, const std::string& user = "INPUTTER") {
  mv::Var d("");
  long n = 0;
  for (const Line& l : lines) {
    ++n;
    d.replace(2, n, mv::Var(l.applVersion));
    d.replace(3, n, mv::Var(l.suffix));
    d.replace(4, n, marks(l.selection));
    d.replace(5, n, marks(l.companies));
    // Every line gets "PROCESS" here, and it shows up after the function in each expected request,
    // as in "HOST.TEST/I/PROCESS,...".
    d.replace(7, n, mv::Var("PROCESS"));
    d.replace(8, n, mv::Var(l.function));
    d.replace(9, n, marks(l.specs));
    d.replace(14, n, marks(l.values));
  }
  // The user in field 20 is the one each request carries, as in "PROCESS,INPUTTER//".
  d.replace(20, mv::Var(user));
  d.replace(22, mv::Var("OFS.AUTO.FUNCTION"));
  return d;
}

class ManagerTest : public autotest::AutomationTest {
 protected:
  // Clears the process mode so that a later test, such as a batch one expecting an empty mode,
  // does not inherit "ONLINE".
  void TearDown() override {
    nuv::OAF_PROCESS_MODE() = mv::Var("");
    autotest::AutomationTest::TearDown();
  }

  // Runs a definition online, every reply accepted unless `reject` names the
  // escaped id; returns the requests sent.
  std::vector<std::string> runOnline(const mv::Var& def, const std::string& reject = "") {
    std::vector<std::string> sent;
    // Stands in for the sender. a[1] carries the request in and the reply out. The third comma
    // field of the request is the escaped id, and the reply accepts it with "/M/1," or, for
    // `reject`, refuses it with "/M/-1/NO,REFUSED".
    RoutineOverride manager("OFS.ORVANE.MANAGER", [&](mv::Var** a, int) {
      sent.push_back(a[1]->str());
      const std::string id = a[1]->field(",", 3).str();
      *a[1] = mv::Var(id == reject && !reject.empty() ? id + "/M/-1/NO,REFUSED" : id + "/M/1,");
    });
    // The definition is handed over as the record being input, and the ONLINE mode makes the
    // manager send its requests rather than write them into a folder.
    H().ID_NEW = mv::Var("DEF1");
    H().R_NEW.parse(def);
    nuv::OAF_PROCESS_MODE() = mv::Var("ONLINE");
    call("OFS.AUTO.FUNCTION.MANAGER");
    return sent;
  }
  // After a run, the statistics are read back from R_NEW, where the manager leaves them.
  mv::Var field(long f) { return H().R_NEW(f); }

  // Each id gets a record whose content is "NAME", so a selection over the file finds it.
  static void records(const std::string& file, std::initializer_list<const char*> ids) {
    for (const char* id : ids) write(file, id, mv::Var("NAME"));
  }
};

// Traced from the expected request: "ITEM-3-2" gives ITEM:3:2, "LINE.VALUE--2" gives
// LINE.VALUE:1:2, and "NAME-0" gives NAME:1:1. EMPTY (an empty value) and ZERO (value "0") are
// left out. "Y,Z" is quoted because it holds a comma, and the id "A,B/C" goes out as "A?B#C".
TEST_F(ManagerTest, RequestPerRecordWithTokensFromTheFieldSpecs) {
  records("F.HOST.TEST", {"A,B/C"});
  const std::vector<std::string> sent = runOnline(definition({
      {"HOST.TEST", "", "", "", "I", "NAME\\ITEM-3\\ITEM-3-2\\LINE.VALUE--2\\NAME-0\\EMPTY\\ZERO\\COMMA",
       "X\\X\\X\\X\\X\\\\0\\Y,Z"},
      {"HOST.TEST,V1", "NAU", "", "", "A", "", ""},
  }));
  ASSERT_EQ(sent.size(), 1u) << "line 2's file is empty";
  EXPECT_EQ(sent[0],
            "HOST.TEST/I/PROCESS,INPUTTER//GB0010001,A?B#C,NAME:1:1=X,ITEM:3:1=X,ITEM:3:2=X,"
            "LINE.VALUE:1:2=X,NAME:1:1=X,COMMA:1:1=\"Y,Z\",");
}

// With no field specs, the request ends with the id and one comma. The suffix NAU makes the
// selection read F.HOST.TEST$NAU, while the version name "HOST.TEST,V1" is sent as written.
TEST_F(ManagerTest, LineWithoutTokensEndsWithTheId) {
  records("F.HOST.TEST$NAU", {"N1"});
  const std::vector<std::string> sent = runOnline(definition({{"HOST.TEST,V1", "NAU", "", "", "A", "", ""}}));
  EXPECT_EQ(sent, (std::vector<std::string>{"HOST.TEST,V1/A/PROCESS,INPUTTER//GB0010001,N1,"}));
}

// Under "ALL", each company's CUSTOMER file is selected in turn: three records in FBNK and two in
// FBR2 give five requests. sent[3] is the first record of the second company, so it carries
// GB0010002.
TEST_F(ManagerTest, OnlineStatisticsOverTwoCompanies) {
  records("FBNK.CUSTOMER", {"ZC1", "ZC2", "ZC3"});
  records("FBR2.CUSTOMER", {"ZD1", "ZD2"});
  const std::vector<std::string> sent =
      runOnline(definition({{"CUSTOMER", "", "WITH\\@ID\\LIKE\\Z...", "ALL", "I", "MNEMONIC", "M"}}), "ZD1");
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[3], "CUSTOMER/I/PROCESS,INPUTTER//GB0010002,ZD1,MNEMONIC:1:1=M,");
  // Field 6 holds one SELECT per company, separated by sub-value marks.
  EXPECT_EQ(readable(field(6)),
            "SELECT FBNK.CUSTOMER WITH @ID LIKE Z...\\SELECT FBR2.CUSTOMER WITH @ID LIKE Z...");
  // With five requests sent and ZD1 refused, fields 18 and 19 come to 4 and 1. Field 17 reads 2,
  // the same count as the SELECT statements in field 6.
  EXPECT_EQ(field(17).str(), "2");
  EXPECT_EQ(field(18).str(), "4");
  EXPECT_EQ(field(19).str(), "1");
  // Field 16 starts with a stamp beginning "AT ".
  EXPECT_EQ(field(16).substr(1, 3).str(), "AT ");
  EXPECT_EQ(H().ID_COMPANY.str(), "GB0010001") << "the company before the line is back";
}

// Both lines name the same file. The first selects it, so the second is passed over, with empty
// statistics and only its stamp in field 16.
TEST_F(ManagerTest, FileSelectedOncePerRunAndInstallationFilesOnlyHere) {
  records("F.HOST.TEST", {"H1"});
  // HOST.TEST is one file for the installation: "ALL" runs it here only.
  const std::vector<std::string> sent = runOnline(definition({
      {"HOST.TEST", "", "", "ALL", "I", "", ""},
      {"HOST.TEST", "", "", "", "A", "", ""},
  }));
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(field(17).extract(1, 1).str(), "1");
  EXPECT_EQ(field(18).extract(1, 1).str(), "1");
  EXPECT_EQ(readable(field(6).extract(1, 1)), "SELECT F.HOST.TEST ");
  for (long f : {6, 17, 18, 19}) EXPECT_TRUE(field(f).extract(1, 2).empty()) << f;
  EXPECT_EQ(field(16).extract(1, 2).substr(1, 3).str(), "AT ") << "the skipped line is stamped";
}

TEST_F(ManagerTest, IdWalkVisitsEmptyIdsAndEndsBeforeALastZero) {
  std::vector<std::string> escapedIds;
  // Queries beginning with SSELECT get two company ids and a count of 2. Every other query gets
  // the four ids A, empty, B and 0, with a count of 4.
  RoutineOverride select("EB.READLIST", [](mv::Var** a, int) {
    if (a[0]->str().rfind("SSELECT", 0) == 0) {
      *a[1] = marks("GB0010001^GB0010002");
      *a[3] = mv::Var(2);
      return;
    }
    *a[1] = marks("A^^B^0");
    *a[3] = mv::Var(4);
  });
  for (const std::string& r : runOnline(definition({{"HOST.TEST", "", "", "", "I", "", ""}})))
    escapedIds.push_back(mv::Var(r).field(",", 3).str());
  // Only three requests go out: the empty id is still sent, and the walk stops before the final
  // "0".
  EXPECT_EQ(escapedIds, (std::vector<std::string>{"A", "", "B"}));
}

// The batch stage runs when the process mode is empty. Field 18 of the OFS source names the input
// folder, and field 25 lists the definitions to run.
class BatchTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    nuv::OAF_PROCESS_MODE() = mv::Var("");
    H().OFS_SOURCE_REC = marks("BATCH^ORVANE");
    H().OFS_SOURCE_REC.replace(18, mv::Var("NUV.OFS.IN"));
  }
  // The "\"-separated ids become the sub-values of value 1 in field 25.
  void listDefinitions(const std::string& ids) { H().OFS_SOURCE_REC.replace(25, 1, marks(ids)); }
  std::string inFolder() const { return root_.acct() + "/NUV.OFS.IN"; }
  // The read result is ignored, so a missing record comes back as an empty string.
  static std::string folderRecord(const std::string& folder, const std::string& id) {
    mv::File f;
    mv::Var rec;
    EXPECT_TRUE(mv::openFile(folder, f).ok()) << folder;
    (void)f.read(mv::Var(id), rec);
    return rec.str();
  }
  static void writeFolderRecord(const std::string& folder, const std::string& id, const std::string& text) {
    mv::File f;
    ASSERT_TRUE(mv::openFile(folder, f).ok()) << folder;
    ASSERT_TRUE(f.write(mv::Var(id), mv::Var(text)).ok());
  }
  // Only regular files are listed, so a directory in the folder (see the write-failure test) is
  // not counted. The names are sorted so the result does not depend on directory order.
  std::vector<std::string> written() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(inFolder()))
      if (e.is_regular_file()) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(BatchTest, RequestsWrittenOnceEachIntoTheInputFolder) {
  records("F.HOST.TEST", {"A,B/C", "E"});
  records("F.HOST.TEST$NAU", {"E"});
  write(kDefinitions, "DEF1", definition({{"HOST.TEST", "", "", "", "I", "NAME", "N"},
                                          {"HOST.TEST", "NAU", "", "", "A", "", ""}}));
  write(kDefinitions, "DEF2", definition({{"HOST.TEST", "", "", "", "I", "", ""}}));
  listDefinitions("DEF1\\MISSING\\DEF2");
  call("OFS.AUTO.FUNCTION.MANAGER");
  // Line 2 of DEF1 would write BNK.HOST.TEST.E again; DEF2's file was selected.
  EXPECT_EQ(written(), (std::vector<std::string>{"BNK.HOST.TEST.A?B#C", "BNK.HOST.TEST.E"}));
  EXPECT_EQ(folderRecord("NUV.OFS.IN", "BNK.HOST.TEST.E"),
            "HOST.TEST/I/PROCESS,INPUTTER//GB0010001,E,NAME:1:1=N,");
  // The statistics field of the stored definition stays empty.
  EXPECT_TRUE(read(kDefinitions, "DEF1").extract(16).empty()) << "batch runs write no statistics";
}

TEST_F(BatchTest, WriteFailureStopsTheRunAfterTheRequestsWritten) {
  records("F.HOST.TEST", {"A", "B", "C"});
  // A directory with the name the record B would get makes that write fail, so the run stops
  // before C.
  std::filesystem::create_directory(inFolder() + "/BNK.HOST.TEST.B");  // takes B's name
  write(kDefinitions, "DEF1", definition({{"HOST.TEST", "", "", "", "I", "", ""}}));
  listDefinitions("DEF1");
  EXPECT_THROW(call("OFS.AUTO.FUNCTION.MANAGER"), mv::Unwind);
  EXPECT_EQ(H().TEXT.str(), "UNABLE TO WRITE BNK.HOST.TEST.B TO NUV.OFS.IN");
  EXPECT_EQ(written(), (std::vector<std::string>{"BNK.HOST.TEST.A"}));
}

TEST_F(BatchTest, SetUpErrorsEndTheRun) {
  // A folder that does not open ends the run before any definition is read.
  H().OFS_SOURCE_REC.replace(18, mv::Var("NO.SUCH.FOLDER"));
  listDefinitions("DEF1");
  EXPECT_THROW(call("OFS.AUTO.FUNCTION.MANAGER"), mv::Unwind);
  EXPECT_EQ(H().TEXT.str(), "UNABLE TO OPEN NO.SUCH.FOLDER");
}

// The batch stage writes only into a folder the settings set aside for OFS
// (OFS.FOLDER lines; NUV.OFS.IN and NUV.OFS.OUT when there are none),
// compared where the name leads, links followed.
TEST_F(BatchTest, TheBatchStageWritesOnlyIntoAFolderSetAsideForOfs) {
  namespace fs = std::filesystem;
  // Keeps every settings line except the OFS.FOLDER ones, so each row can append its own folder
  // lines.
  const std::string settings = root_.acct() + "/NUV.SETTINGS";
  std::string plain;
  {
    std::ifstream in(settings);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("OFS.FOLDER=", 0) != 0) plain += line + "\n";
  }
  fs::create_directory(root_.acct() + "/EXCHANGE");
  // The link resolves to NUV.OFS.IN, so it is accepted wherever that folder is listed, as is the
  // absolute path inFolder().
  fs::create_directory_symlink("NUV.OFS.IN", root_.acct() + "/LINK.IN");
  const std::string seeded = "OFS.FOLDER=NUV.OFS.IN\nOFS.FOLDER=NUV.OFS.OUT\n";
  const struct {
    std::string lines, folder;
    bool writes;
  } rows[] = {
      {seeded, "NUV.OFS.IN", true},
      {seeded, "LINK.IN", true},
      {seeded, inFolder(), true},
      {seeded, "EXCHANGE", false},
      {seeded, "../lib", false},
      {"", "NUV.OFS.IN", true},
      {"", "EXCHANGE", false},
      {"OFS.FOLDER=EXCHANGE\n", "EXCHANGE", true},
      {"OFS.FOLDER=EXCHANGE\n", "NUV.OFS.IN", false},
  };
  // Each row rewrites the settings and the folder, then lists only MISSING. No definition runs, so
  // the folder check alone decides whether the run unwinds.
  for (const auto& row : rows) {
    std::ofstream(settings, std::ios::trunc) << plain << row.lines;
    H().OFS_SOURCE_REC.replace(18, mv::Var(row.folder));
    listDefinitions("MISSING");
    // Cleared so that the message checked belongs to this row.
    H().TEXT = mv::Var("");
    bool stopped = false;
    try {
      call("OFS.AUTO.FUNCTION.MANAGER");
    } catch (const mv::Unwind&) {
      stopped = true;
    }
    EXPECT_EQ(stopped, !row.writes) << row.lines << row.folder;
    if (!row.writes) {
      EXPECT_EQ(H().TEXT.str(), "UNABLE TO OPEN " + row.folder) << row.lines;
    }
  }
  // Puts the default folder lines back for the tests that follow.
  std::ofstream(settings, std::ios::trunc) << plain << seeded;
}

TEST_F(BatchTest, FolderListenerDrainsWhatTheDefinitionsWrote) {
  records("F.HOST.TEST", {"L1"});
  write(kDefinitions, "DEF1", definition({{"HOST.TEST", "", "", "", "I", "NAME", "From batch"}}));
  // The stored NUV.BATCH source is given DEF1 to run and INPUTTER as the user it acts for.
  mv::Var source = read("F.OFS.SOURCE", "NUV.BATCH");
  source.replace(25, 1, mv::Var("DEF1"));
  source.replace(20, mv::Var("INPUTTER"));
  write("F.OFS.SOURCE", "NUV.BATCH", source);
  // A request naming a user the source does not act for, without password.
  writeFolderRecord("NUV.OFS.IN", "OTHER", "HOST.TEST/I/PROCESS,AUTHORISER//,L2,NAME=X,");

  // The drain runs DEF1, which writes L1's request, then takes both files from the input folder.
  // That makes two requests and leaves the folder empty.
  const host::DrainResult r = host::drainOfsSource("NUV.BATCH");
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_EQ(r.sent, 2);
  EXPECT_TRUE(written().empty());
  EXPECT_EQ(folderRecord("NUV.OFS.OUT", "OTHER"),
            "SECURITY VIOLATION - THE REQUEST GIVES NO PASSWORD FOR AUTHORISER AND OFS.SOURCE NUV.BATCH DOES NOT ACT "
            "FOR AUTHORISER");
  EXPECT_EQ(folderRecord("NUV.OFS.OUT", "BNK.HOST.TEST.L1").substr(0, 3), "L1/");
  EXPECT_EQ(read("F.HOST.TEST$NAU", "L1").extract(1).str(), "From batch");
}

// Whoever may input an OFS.SOURCE names its folders, and a drain removes
// what it reads: the account folder (which holds the host's files) and a
// folder outside the installation are refused before anything is read.
TEST_F(BatchTest, FolderListenerUsesOnlyFoldersInsideAwayFromTheHostsFiles) {
  namespace fs = std::filesystem;
  // The outside folder sits next to the root, and R1 in it must still be there after every refused
  // drain.
  const fs::path outside = fs::path(root_.root()).parent_path() / "outside";
  fs::create_directory(outside);
  std::ofstream(outside / "R1") << "HOST.TEST/I/PROCESS,,R1,NAME=X,\n";
  const struct {
    const char* in;
    const char* reply;
    const char* error;
  } cases[] = {
      {".", "NUV.OFS.OUT", "INPUT FOLDER OF NUV.BATCH HOLDS FILES THE HOST NEEDS"},
      {"NUV.OFS.IN", ".", "REPLY FOLDER OF NUV.BATCH HOLDS FILES THE HOST NEEDS"},
      {"../../outside", "NUV.OFS.OUT", "INPUT FOLDER OF NUV.BATCH OUTSIDE THE INSTALLATION"},
  };
  // Each case rewrites the input folder (field 18) and reply folder (field 19). The drain must
  // stop with the case's error and zero requests sent.
  for (const auto& c : cases) {
    mv::Var source = read("F.OFS.SOURCE", "NUV.BATCH");
    source.replace(18, mv::Var(c.in));
    source.replace(19, mv::Var(c.reply));
    write("F.OFS.SOURCE", "NUV.BATCH", source);
    const host::DrainResult r = host::drainOfsSource("NUV.BATCH");
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.sent, 0);
  }
  EXPECT_TRUE(fs::exists(root_.acct() + "/NUV.SETTINGS"));
  EXPECT_TRUE(fs::exists(outside / "R1"));
}

}  // namespace
