/*
 * Tests two kinds of record file: directory files, where each record is an OS file and each field
 * a line, and hashed files, where any id is stored in one database file. Names are reached through
 * VOC pointers, plain paths or the account folder. Each test makes a fresh TempAccount, creates
 * files in it, opens handles with mustOpen and checks records, refusals and the id listing. Later
 * tests kill or fork writer processes and check what remains. TheVocMayBeAHashedFile switches the
 * account folder with setAccountDir and switches it back at its end.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "mv/files.h"
#include "mv/seqfile.h"
#include "temp_account.h"

using mv::File;
using mv::Outcome;
using mv::Var;
using testsupport::marks;
using testsupport::slurp;
using testsupport::TempAccount;
namespace fs = std::filesystem;

namespace {

// A failed open is recorded as a non-fatal expectation that names the file and the error text. The
// test then goes on with the handle as it is, so later calls on it report errors rather than
// crashing.
File mustOpen(const std::string& name) {
  File f;
  mv::Result r = mv::openFile(name, f);
  EXPECT_TRUE(r.ok()) << name << ": " << r.text;
  return f;
}

// Tests compare the result with a sorted vector, so they rely on selectIds giving ids in byte
// order. For example, writing B and then A lists {"A","B"}.
std::vector<std::string> idsOf(const File& f) {
  std::vector<std::string> ids;
  EXPECT_TRUE(f.selectIds(ids).ok());
  return ids;
}

}  // namespace

TEST(DirectoryFile, FieldsAreLinesAndRecordsRoundTrip) {
  TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("DF").ok());
  File f = mustOpen("DF");
  // The cases cover a value mark inside a field, a trailing empty field that must survive, a
  // record of only empty fields, an empty record, and a backslash and CR inside a field.
  const Var cases[] = {marks("L1^L2]x"), marks("A^"), marks("^^"), Var(""), marks("a\\b^\r")};
  for (const Var& rec : cases) {
    ASSERT_TRUE(f.write("R", rec).ok());
    Var back;
    ASSERT_TRUE(f.read("R", back).ok());
    EXPECT_EQ(back.str(), rec.str());
  }
  // Rewrites a known record to check its on-disk form. Each field becomes one line ended by LF,
  // and the value mark keeps its single byte inside the line.
  ASSERT_TRUE(f.write("R", marks("L1^L2]x")).ok());
  EXPECT_EQ(slurp(acct.dir() + "/DF/R"), "L1\nL2\xFDx\n");

  // Files written by other tools: CR LF keeps its CR; no final LF is fine.
  std::ofstream(acct.dir() + "/DF/CRLF", std::ios::binary) << "a\r\nb\r\n";
  // A final line without LF still counts as the last field, so "a\nb" reads as two fields.
  std::ofstream(acct.dir() + "/DF/NOLF", std::ios::binary) << "a\nb";
  Var rec;
  ASSERT_TRUE(f.read("CRLF", rec).ok());
  // The CR before LF stays part of the field rather than being taken as part of the line end.
  EXPECT_EQ(rec.str(), marks("a\r^b\r").str());
  ASSERT_TRUE(f.read("NOLF", rec).ok());
  EXPECT_EQ(rec.str(), marks("a^b").str());
}

// Object items hold any byte: no line conversion either way, in both kinds.
TEST(Files, ItemBytesTravelUnconverted) {
  TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("DF").ok());
  ASSERT_TRUE(mv::createHashedFile("HF").ok());
  // The length 11 is given explicitly because of the embedded NUL. The bytes include LF and mark
  // bytes, which record conversion would otherwise change.
  const std::string bytes("\x7f" "ELF\n\xfe\x00\xfd\nend", 11);
  for (const char* name : {"DF", "HF"}) {
    SCOPED_TRACE(name);
    File f = mustOpen(name);
    ASSERT_TRUE(f.writeBytes(Var("$OBJ"), bytes).ok());
    std::string back;
    ASSERT_TRUE(f.readBytes(Var("$OBJ"), back).ok());
    EXPECT_EQ(back, bytes);
    // A missing id is NotFound, not Error, for byte reads just as for record reads.
    EXPECT_EQ(f.readBytes(Var("$NONE"), back).outcome, Outcome::NotFound);
  }
  EXPECT_EQ(slurp(acct.dir() + "/DF/$OBJ"), bytes);
  // Byte writes apply the same id check as record writes.
  EXPECT_FALSE(mustOpen("DF").writeBytes(Var("../x"), "x").ok());
}

TEST(DirectoryFile, SubDirectoriesAreNotRecords) {
  TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("DF").ok());
  File f = mustOpen("DF");
  // A subfolder inside the directory file is not listed, reads as NotFound, cannot be written
  // over, and survives clear().
  fs::create_directory(acct.dir() + "/DF/SUB");
  ASSERT_TRUE(f.write("B", "2").ok());
  ASSERT_TRUE(f.write("A", "1").ok());
  EXPECT_EQ(idsOf(f), (std::vector<std::string>{"A", "B"}));
  Var rec;
  EXPECT_EQ(f.read("SUB", rec).outcome, Outcome::NotFound);
  EXPECT_EQ(f.write("SUB", "x").outcome, Outcome::Error);
  ASSERT_TRUE(f.clear().ok());
  EXPECT_TRUE(idsOf(f).empty());
  EXPECT_TRUE(fs::is_directory(acct.dir() + "/DF/SUB"));
}

TEST(DirectoryFile, UnsafeIdsAreRefusedAndNothingIsWrittenOutside) {
  TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("DF").ok());
  File f = mustOpen("DF");
  ASSERT_TRUE(f.write("KEEP", "k").ok());
  // Lists every path under the account root and sorts them, so the iteration order does not
  // matter. Equal snapshots before and after show that no refused call created anything anywhere.
  auto snapshot = [&] {
    std::vector<std::string> all;
    for (auto& e : fs::recursive_directory_iterator(acct.root())) all.push_back(e.path().string());
    std::sort(all.begin(), all.end());
    return all;
  };
  const auto before = snapshot();
  // The list holds the empty id, dot names, both separator kinds, an absolute path, an embedded
  // NUL, and a name in the temporary-file form writers use, so a record can never clash with a
  // temporary file.
  const std::string unsafe[] = {"",       ".",         "..",       "a/b",          "../x",
                                "a\\b",   "/tmp/x",    "..\\x",    std::string("a\0b", 3),
                                "../acct", ".~nuvtmp.1"};
  for (const auto& id : unsafe) {
    SCOPED_TRACE(id);
    EXPECT_EQ(f.write(Var(id), "x").outcome, Outcome::Error);
    EXPECT_EQ(f.writeU(Var(id), "x").outcome, Outcome::Error);
    EXPECT_EQ(f.remove(Var(id)).outcome, Outcome::Error);
    // The variable is preset so the test can check that a failed read empties it.
    Var rec = "stale";
    EXPECT_EQ(f.read(Var(id), rec).outcome, Outcome::NotFound);
    EXPECT_EQ(rec.str(), "");
    // A refused locked read must not leave a lock behind, so heldLockCount stays at 0 after every
    // id.
    EXPECT_EQ(f.readU(Var(id), rec, File::LockWait::NoWait).outcome, Outcome::NotFound);
    EXPECT_EQ(mv::heldLockCount(), 0u);
    mv::SeqFile seq;
    // Opening a sequential file applies the same id check, but reports Error where a plain read
    // gives NotFound.
    EXPECT_EQ(mv::SeqFile::open("DF", Var(id), seq).outcome, Outcome::Error);
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(idsOf(f), std::vector<std::string>{"KEEP"});
}

TEST(HashedFile, AnyIdByteForByteInByteOrder) {
  TempAccount acct;
  ASSERT_TRUE(mv::createHashedFile("HF").ok());
  File f = mustOpen("HF");
  // The ids include some that directory files refuse, plus an empty id and a NUL byte. Each must
  // round trip exactly.
  const std::vector<std::string> ids = {"",  std::string("a\0b", 3), "../x", "a/b", "z",
                                        "\xFE", "Z", ".", "BNK/B1", "1_R24"};
  for (const auto& id : ids) ASSERT_TRUE(f.write(Var(id), Var("r:" + id)).ok()) << id;
  for (const auto& id : ids) {
    Var rec;
    ASSERT_TRUE(f.read(Var(id), rec).ok()) << id;
    EXPECT_EQ(rec.str(), "r:" + id);
  }
  auto sorted = ids;
  std::sort(sorted.begin(), sorted.end());
  // std::string compares through char_traits<char>, which orders bytes as unsigned. So "" comes
  // first and "\xFE" comes last, and selectIds must agree with that order.
  EXPECT_EQ(idsOf(f), sorted);
  EXPECT_EQ(sorted.back(), "\xFE");  // marks sort above text
  EXPECT_EQ(sorted.front(), "");
  // Nothing outside the database file itself.
  EXPECT_FALSE(fs::exists(acct.dir() + "/x"));
  EXPECT_FALSE(fs::exists(acct.dir() + "/a"));
}

TEST(Files, StatusGivesKindAndPath) {
  TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("DF").ok());
  ASSERT_TRUE(mv::createHashedFile("HF").ok());
  File d = mustOpen("DF"), h = mustOpen("HF");
  // The status puts 19 field marks first. That makes field 20 the file's path and field 21 its
  // kind: "UD" for a directory file, "HASHED" for a hashed file.
  EXPECT_EQ(d.status().str(), std::string(19, mv::kFieldMark) + acct.dir() + "/DF" +
                                  mv::kFieldMark + "UD");
  EXPECT_EQ(h.status().str(), std::string(19, mv::kFieldMark) + acct.dir() + "/HF" +
                                  mv::kFieldMark + "HASHED");
  // A closed handle has an empty status.
  EXPECT_EQ(File().status().str(), "");
}

TEST(Files, OperationsCommonToBothKinds) {
  TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("DF").ok());
  ASSERT_TRUE(mv::createHashedFile("HF").ok());
  for (const char* name : {"DF", "HF"}) {
    SCOPED_TRACE(name);
    // Two separate opens plus a copy of one handle. A write through one open must be visible
    // through the others.
    File a = mustOpen(name), b = mustOpen(name);
    File copy = a;
    Var rec = "stale";
    EXPECT_EQ(a.read("R1", rec).outcome, Outcome::NotFound);
    EXPECT_EQ(rec.str(), "");
    ASSERT_TRUE(a.write("R1", marks("F1^F2]V2^F3")).ok());
    ASSERT_TRUE(b.read("R1", rec).ok());  // another handle of the same file
    EXPECT_EQ(rec.str(), marks("F1^F2]V2^F3").str());
    Var v;
    // readV with field 2 returns the whole field, value marks included. A field past the end gives
    // "", and field 0 gives the id itself.
    ASSERT_TRUE(copy.readV("R1", 2, v).ok());
    EXPECT_EQ(v.str(), marks("F2]V2").str());
    ASSERT_TRUE(copy.readV("R1", 9, v).ok());
    EXPECT_EQ(v.str(), "");
    ASSERT_TRUE(copy.readV("R1", 0, v).ok());
    EXPECT_EQ(v.str(), "R1");
    // readV on a missing record is NotFound, unlike a missing field.
    EXPECT_EQ(copy.readV("NONE", 1, v).outcome, Outcome::NotFound);

    ASSERT_TRUE(a.write("R2", "two").ok());
    // A read lands in the variable it is given: nothing of what it held
    // before (its text, a field position remembered in it) survives, and
    // READ X FROM F, X takes the id before the record replaces it.
    EXPECT_EQ(rec.extract(3).str(), "F3");
    ASSERT_TRUE(a.read("R2", rec).ok());
    EXPECT_EQ(rec.str(), "two");
    // Field 3 was "F3" before this read, and it must not survive into the new record.
    EXPECT_EQ(rec.extract(3).str(), "");
    Var self = "R2";
    ASSERT_TRUE(a.read(self, self).ok());
    EXPECT_EQ(self.str(), "two");
    self = "NONE";
    // A failed read into the id variable still empties it.
    EXPECT_EQ(a.read(self, self).outcome, Outcome::NotFound);
    EXPECT_EQ(self.str(), "");
    std::vector<std::string> seen;
    // The visitor returns true to keep walking; the records arrive in id order.
    ASSERT_TRUE(a.forEach([&](std::string_view id, std::string_view r) {
                   seen.push_back(std::string(id) + "=" + std::string(r));
                   return true;
                 }).ok());
    EXPECT_EQ(seen, (std::vector<std::string>{"R1=" + marks("F1^F2]V2^F3").str(), "R2=two"}));

    ASSERT_TRUE(a.remove("R1").ok());
    EXPECT_TRUE(a.remove("R1").ok());  // a missing record is no error
    EXPECT_EQ(b.read("R1", rec).outcome, Outcome::NotFound);
    // clear() through one handle empties the file as seen through the other.
    ASSERT_TRUE(a.clear().ok());
    EXPECT_TRUE(idsOf(b).empty());
  }
  File closed;
  Var rec;
  // A default File is closed, so reads and writes report Error rather than NotFound.
  EXPECT_EQ(closed.read("X", rec).outcome, Outcome::Error);
  EXPECT_EQ(closed.write("X", "y").outcome, Outcome::Error);
}

TEST(Files, WriteManyWritesEachRecordAsWriteDoes) {
  TempAccount acct;
  // Into a new folder (the directory file NF) as into any other.
  ASSERT_TRUE(mv::createDirectoryFile("DF").ok());
  ASSERT_TRUE(mv::createHashedFile("HF").ok());
  ASSERT_TRUE(mv::createDirectoryFile("NF").ok());
  using Many = mv::Result (File::*)(const std::vector<std::pair<std::string, std::string>>&) const;
  const std::pair<const char*, Many> cases[] = {
      {"DF", &File::writeMany}, {"HF", &File::writeMany}, {"NF", &File::writeManyIntoNewFolder}, {"HF", &File::writeManyIntoNewFolder}};
  for (const auto& [name, many] : cases) {
    SCOPED_TRACE(name);
    File f = mustOpen(name);
    ASSERT_TRUE(f.write("OLD", "old").ok());
    // A later record of the same id wins, as two WRITEs in a row would.
    ASSERT_TRUE((f.*many)({{"A", marks("F1^F2]V2").str()}, {"OLD", "new"}, {"B", ""}, {"A", "again"}}).ok());
    Var rec;
    ASSERT_TRUE(f.read("A", rec).ok());
    EXPECT_EQ(rec.str(), "again");
    ASSERT_TRUE(f.read("OLD", rec).ok());
    EXPECT_EQ(rec.str(), "new");
    EXPECT_EQ(idsOf(f), (std::vector<std::string>{"A", "B", "OLD"}));
  }
  // The lines of a directory item are the record's fields.
  File df = mustOpen("DF");
  ASSERT_TRUE(df.writeMany({{"L", marks("X^Y").str()}}).ok());
  // A batch write uses the same line form as a single write.
  EXPECT_EQ(slurp(df.path() + "/L"), "X\nY\n");
}

// Many ids read in one go give what READ gives for each, in the order
// asked, until the visitor stops.
TEST(Files, ReadEachGivesEachIdWhatReadGives) {
  TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("DF").ok());
  ASSERT_TRUE(mv::createHashedFile("HF").ok());
  for (const char* name : {"DF", "HF"}) {
    SCOPED_TRACE(name);
    File f = mustOpen(name);
    ASSERT_TRUE(f.writeMany({{"A", marks("F1^F2").str()}, {"B", "b"}}).ok());
    std::vector<std::string> seen;
    // visit(stopAfter) makes the visitor return false once seen reaches stopAfter. With 2: after B
    // the size is 1 < 2, so the walk goes on; after NONE the size is 2, so it stops with two
    // entries.
    const auto visit = [&](std::size_t stopAfter) {
      seen.clear();
      return f.readEach({"B", "NONE", "A", "B"}, [&](std::string_view id, const mv::Result& found, std::string_view rec) {
        // found carries NotFound for a missing id; any other failure is labelled "error". The
        // repeated B is visited twice, in the order asked.
        seen.push_back(std::string(id) + (found.ok() ? "=" + std::string(rec) : found.outcome == Outcome::NotFound ? " missing" : " error"));
        return seen.size() < stopAfter;
      });
    };
    ASSERT_TRUE(visit(9).ok());
    EXPECT_EQ(seen, (std::vector<std::string>{"B=b", "NONE missing", "A=" + marks("F1^F2").str(), "B=b"}));
    // Stopping early is not a failure: readEach still reports ok.
    ASSERT_TRUE(visit(2).ok());
    EXPECT_EQ(seen.size(), 2u);
    // Writes after the reads are seen: the reads hold nothing of the file.
    ASSERT_TRUE(f.write("NONE", "now").ok());
    ASSERT_TRUE(visit(9).ok());
    EXPECT_EQ(seen[1], "NONE=now");
  }
  // readEach on a closed handle fails as a whole with Error.
  EXPECT_EQ(File().readEach({"X"}, [](std::string_view, const mv::Result&, std::string_view) { return true; }).outcome,
            Outcome::Error);
}

TEST(DirectoryFile, WriteManyNamesNothingWhenARecordIsRefused) {
  TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("DF").ok());
  File f = mustOpen("DF");
  ASSERT_TRUE(f.write("KEEP", "k").ok());
  // One refused id fails the whole batch. Neither the earlier "A" nor KEEP's new value may appear.
  EXPECT_EQ(f.writeMany({{"A", "a"}, {"KEEP", "changed"}, {"../x", "out"}}).outcome, Outcome::Error);
  Var rec;
  ASSERT_TRUE(f.read("KEEP", rec).ok());
  EXPECT_EQ(rec.str(), "k");
  // No record and no temporary file is left behind.
  std::vector<std::string> entries;
  // The listing includes dot files, so a leftover temporary file would show up here.
  for (auto& e : fs::directory_iterator(f.path())) entries.push_back(e.path().filename().string());
  EXPECT_EQ(entries, std::vector<std::string>{"KEEP"});
  EXPECT_FALSE(fs::exists(acct.dir() + "/x"));
}

TEST(Files, NamesResolveThroughVocThenPathThenAccount) {
  TempAccount acct;
  fs::create_directories(acct.root() + "/area");
  // Relative names may reach outside the account folder.
  ASSERT_TRUE(mv::createDirectoryFile("../area/BP").ok());
  ASSERT_TRUE(mv::createHashedFile("data.F.X").ok());
  ASSERT_TRUE(mv::createDirectoryFile("PLAIN").ok());
  // Judging by the openDict checks below, the third argument names the dictionary, and an empty
  // one means none.
  acct.pointer("F.BP", "../area/BP");
  acct.pointer("F.X", "data.F.X", "D_data.F.X");
  acct.pointer("F.NODICT", "PLAIN", "");
  acct.pointer("F.ABS", acct.root() + "/area/BP");
  File voc = mustOpen("VOC");
  // A pointer written straight into the VOC counts as long as field 1 starts with F, even with
  // trailing text. Its path in field 2 is relative.
  ASSERT_TRUE(voc.write("F.REL", marks("F - Created by BUILD.CONTROL/PKG1^../area/BP^BP]D")).ok());
  // PLAIN has a VOC entry that is not a file pointer, so opening PLAIN falls back to the account's
  // own folder of that name.
  ASSERT_TRUE(voc.write("PLAIN", marks("V^SOMEVERB")).ok());  // not a file pointer

  File bp = mustOpen("F.BP");
  ASSERT_TRUE(bp.write("PROG", "x").ok());
  EXPECT_TRUE(fs::exists(acct.root() + "/area/BP/PROG"));
  // A relative pointer, an absolute pointer, a relative path and a backslash path all reach the
  // same folder. name() keeps the name exactly as it was given.
  for (const char* name : {"F.REL", "F.ABS", "../area/BP", "..\\area\\BP"}) {
    File f = mustOpen(name);
    Var rec;
    EXPECT_TRUE(f.read("PROG", rec).ok()) << name;
    EXPECT_EQ(f.name(), name);
  }
  // "." opens the account folder itself as a directory file.
  EXPECT_EQ(mustOpen(".").kind(), mv::FileKind::Directory);
  EXPECT_EQ(mustOpen("PLAIN").path(), acct.dir() + "/PLAIN");  // bare name, no pointer
  EXPECT_EQ(mustOpen("F.X").kind(), mv::FileKind::Hashed);

  File dict;
  EXPECT_TRUE(mv::openDict("F.X", dict).ok());
  // Opened by path, the dictionary is the D_ file beside the data file.
  EXPECT_TRUE(mv::openDict("data.F.X", dict).ok());  // by path: D_ beside it
  // A pointer with no dictionary, a directory file and a bare account file each refuse DICT with
  // text containing "NO DICTIONARY".
  for (const char* name : {"F.BP", "F.REL", "F.NODICT", "PLAIN"}) {
    mv::Result r = mv::openDict(name, dict);
    EXPECT_EQ(r.outcome, Outcome::Error) << name;
    EXPECT_NE(r.text.find("NO DICTIONARY"), std::string::npos) << r.text;
  }

  File missing;
  mv::Result r = mv::openFile("F.NOPE", missing);
  EXPECT_EQ(r.outcome, Outcome::Error);
  EXPECT_EQ(r.text, "FILE NOT FOUND: F.NOPE");
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(mv::openFile("", missing).text, "FILE NAME MISSING");
  std::ofstream(acct.dir() + "/notes.txt") << "plain text";
  // A plain text file in the account is not a file that can be opened.
  EXPECT_EQ(mv::openFile("notes.txt", missing).outcome, Outcome::Error);
}

TEST(Files, CreateMakesOneLevelAndReportsErrno) {
  TempAccount acct;
  // Creation makes one level only; a missing parent gives Error with errno ENOENT kept in
  // sysErrno.
  mv::Result r = mv::createDirectoryFile("no/such/parent");
  EXPECT_EQ(r.outcome, Outcome::Error);
  EXPECT_EQ(r.sysErrno, ENOENT);
  EXPECT_EQ(mv::createHashedFile("no/parent").sysErrno, ENOENT);
  ASSERT_TRUE(mv::createDirectoryFile("one").ok());
  // A nested directory file is fine once its parent exists.
  EXPECT_TRUE(mv::createDirectoryFile("one/two").ok());
  EXPECT_EQ(mv::createDirectoryFile("one").sysErrno, EEXIST);
  ASSERT_TRUE(mv::createHashedFile("H").ok());
  // A hashed file gets a D_ dictionary by default, and false as the second argument skips it.
  EXPECT_TRUE(fs::exists(acct.dir() + "/D_H"));
  EXPECT_EQ(mv::createHashedFile("H").sysErrno, EEXIST);
  ASSERT_TRUE(mv::createHashedFile("H2", false).ok());
  EXPECT_FALSE(fs::exists(acct.dir() + "/D_H2"));
}

TEST(SeqFile, CreatesWritesAndReadsLines) {
  TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("OUT").ok());
  mv::SeqFile seq;
  // Opening a missing item returns NotFound but leaves the handle open, so create() can then make
  // the item.
  ASSERT_EQ(mv::SeqFile::open("OUT", "log", seq).outcome, Outcome::NotFound);
  ASSERT_TRUE(seq.isOpen());
  Var line;
  // Before create() there is nothing to read, so readSeq reports NotFound.
  EXPECT_EQ(seq.readSeq(line).outcome, Outcome::NotFound);
  ASSERT_TRUE(seq.create().ok());
  ASSERT_TRUE(seq.writeSeq("first").ok());
  ASSERT_TRUE(seq.writeSeq("").ok());
  ASSERT_TRUE(seq.writeSeq("third").ok());
  seq.close();
  // Each writeSeq adds one line ended by LF, and the empty line is kept.
  EXPECT_EQ(slurp(acct.dir() + "/OUT/log"), "first\n\nthird\n");

  ASSERT_TRUE(mv::SeqFile::open("OUT", "log", seq).ok());
  std::vector<std::string> lines;
  while (seq.readSeq(line).ok()) lines.push_back(line.str());
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "", "third"}));
  // Once reading has reached the end, a write appends after the last line.
  ASSERT_TRUE(seq.writeSeq("fourth").ok());  // after the last line
  EXPECT_EQ(slurp(acct.dir() + "/OUT/log"), "first\n\nthird\nfourth\n");

  ASSERT_TRUE(mv::createHashedFile("HF").ok());
  // A sequential file needs a directory file: a hashed file or a missing file gives Error, not
  // NotFound.
  EXPECT_EQ(mv::SeqFile::open("HF", "x", seq).outcome, Outcome::Error);
  EXPECT_EQ(mv::SeqFile::open("NOFILE", "x", seq).outcome, Outcome::Error);
}

// A writer killed in the middle of its loop: every write it reported done is
// there afterwards, whole, and the file opens as usual.
TEST(Files, WritesReportedDoneSurviveSigkill) {
  for (bool hashed : {true, false}) {
    SCOPED_TRACE(hashed ? "hashed" : "directory");
    TempAccount acct;
    ASSERT_TRUE((hashed ? mv::createHashedFile("CRASH") : mv::createDirectoryFile("CRASH")).ok());
    // Each record is long enough that a partly written one would not compare equal.
    auto recordFor = [](long i) { return "record " + std::to_string(i) + std::string(200, 'x'); };
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t pid = ::fork();
    // The child writes forever and reports index i through the pipe only after write returned ok.
    // The distinct exit codes show which step failed if it stops on its own.
    if (pid == 0) {
      ::close(pipefd[0]);
      File f;
      if (!mv::openFile("CRASH", f).ok()) ::_exit(2);
      for (long i = 0;; ++i) {
        if (!f.write(Var("K" + std::to_string(i)), Var(recordFor(i))).ok()) ::_exit(3);
        if (::write(pipefd[1], &i, sizeof i) != sizeof i) ::_exit(4);
      }
    }
    ::close(pipefd[1]);
    std::vector<long> done;
    long i = 0;
    while (done.size() < 300 && ::read(pipefd[0], &i, sizeof i) == sizeof i) done.push_back(i);
    // After at least 300 reports the parent kills the writer mid-loop. It then drains the reports
    // still in the pipe after the child is reaped.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit rather than a signal means the writer's loop failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself: " << status;
    while (::read(pipefd[0], &i, sizeof i) == sizeof i) done.push_back(i);
    ::close(pipefd[0]);
    ASSERT_GE(done.size(), 300u);

    File f;
    ASSERT_TRUE(mv::openFile("CRASH", f).ok());
    for (long k : done) {
      Var rec;
      ASSERT_TRUE(f.read(Var("K" + std::to_string(k)), rec).ok()) << k;
      EXPECT_EQ(rec.str(), recordFor(k));
    }
    std::vector<std::string> ids = idsOf(f);
    EXPECT_GE(ids.size(), done.size());
    EXPECT_LE(ids.size(), done.size() + 1);  // at most the write it had not reported
    // Only K ids may appear, so no temporary or half-written entry shows up as a record.
    for (const auto& id : ids) EXPECT_EQ(id.substr(0, 1), "K");
  }
}

// A handle a forked child inherits opens its own connection there, and the
// parent's handle goes on working after the child has ended.
TEST(Files, HandlesSurviveFork) {
  TempAccount acct;
  ASSERT_TRUE(mv::createHashedFile("HF").ok());
  File f = mustOpen("HF");
  ASSERT_TRUE(f.write("P1", "parent").ok());
  // The lambda's return value comes back as rc. Nonzero values tell which step failed inside the
  // child.
  int rc = testsupport::inChild([&] {
    Var rec;
    if (!f.read("P1", rec).ok() || rec.str() != "parent") return 1;
    if (!f.write("C1", "child").ok()) return 2;
    return 0;
  });
  EXPECT_EQ(rc, 0);
  Var rec;
  ASSERT_TRUE(f.read("C1", rec).ok());
  EXPECT_EQ(rec.str(), "child");
  ASSERT_TRUE(f.write("P2", "after").ok());
  // The parent sees the child's record and can still write after the child has ended.
  EXPECT_EQ(idsOf(f), (std::vector<std::string>{"C1", "P1", "P2"}));
}

TEST(Files, TheVocMayBeAHashedFile) {
  TempAccount acct;
  const std::string other = acct.root() + "/acct2";
  fs::create_directory(other);
  // Later opens resolve against the new folder until it is switched back at the end of the test.
  mv::setAccountDir(other);
  // The VOC itself is made a hashed file without a dictionary.
  ASSERT_TRUE(mv::createHashedFile("VOC", false).ok());
  ASSERT_TRUE(mv::createDirectoryFile("data").ok());
  File voc = mustOpen("VOC");
  EXPECT_EQ(voc.kind(), mv::FileKind::Hashed);
  ASSERT_TRUE(voc.write("F.DATA", marks("F^data^BP]D")).ok());
  // The pointer's relative path resolves against the switched account folder.
  EXPECT_EQ(mustOpen("F.DATA").path(), other + "/data");
  mv::setAccountDir(acct.dir());
}

TEST(Files, MatWriteDropsTrailingEmptyElementsAndMatReadRefills) {
  TempAccount acct;
  ASSERT_TRUE(mv::createHashedFile("HF").ok());
  File f = mustOpen("HF");
  mv::Dim a(5);
  a.parse(marks("A^^C"));
  // Dim(5) holds three parsed fields; elements 4 and 5 are empty and are not written, so the
  // record has three fields.
  ASSERT_TRUE(mv::matWrite(f, "R", a).ok());
  Var rec;
  ASSERT_TRUE(f.read("R", rec).ok());
  EXPECT_EQ(rec.str(), marks("A^^C").str());
  mv::Dim b(2);
  b(2) = "stale";
  // The record has three fields but only two elements. Element 1 gets "A", element 2 gets the
  // rest, an empty field and "C", and the preset "stale" is replaced.
  ASSERT_TRUE(mv::matRead(f, "R", b).ok());
  EXPECT_EQ(b(1).str(), "A");
  EXPECT_EQ(b(2).str(), marks("^C").str());  // what does not fit stays in the last element
}

// A writer killed between its temporary file and the rename leaves the
// file behind; the next process to open the directory file removes it, and
// leaves alone what a live writer or a record holds.
TEST(DirectoryFile, TemporaryFilesOfDeadWritersGoWhenTheFileOpens) {
  TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("DF").ok());
  // Forking and reaping a child gives a pid that is surely dead.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dir = acct.dir() + "/DF/";
  // Temporary names carry the writer's pid right after the ".~nuvtmp." prefix, in two name forms;
  // both must go.
  const std::string dead = ".~nuvtmp." + std::to_string(child) + "-1234.7";
  const std::string deadOldForm = ".~nuvtmp." + std::to_string(child) + ".copy.3";
  const std::string live = ".~nuvtmp.1.9";  // pid 1 outlives the test
  for (const std::string& name : {dead, deadOldForm, live, std::string("R")})
    std::ofstream(dir + name) << "half\n";
  File f = mustOpen("DF");
  EXPECT_FALSE(fs::exists(dir + dead));
  EXPECT_FALSE(fs::exists(dir + deadOldForm));
  EXPECT_TRUE(fs::exists(dir + live));
  // The live writer's temporary file stays on disk but is never listed as a record.
  EXPECT_EQ(idsOf(f), std::vector<std::string>{"R"});
}
