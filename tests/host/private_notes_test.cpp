// The host's private notes as they lie on disk: a note is read whole or not
// at all. Cut short at any length, or with any one byte changed, it cannot
// be read (an error, never "none" and never a shorter note); a note in the
// form notes had before they carried their length and digest is read as it
// was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "mv/io.h"
#include "private_notes.h"
#include "signed_on_fixture.h"
#include "test_helpers.h"

namespace {

namespace fs = std::filesystem;
using host::notes::RestoredRecord;
using host::notes::RestoreNote;
using mv::Var;

constexpr char kPackage[] = "NUVDEV1-PKG", kUnit[] = "UNIT1";

// What a read gave, in one string a row compares: the outcome, then what
// was read.
std::string outcome(const mv::Result& r) {
  switch (r.outcome) {
    case mv::Outcome::Ok: return "OK";
    case mv::Outcome::NotFound: return "NOT FOUND";
    default: return "ERROR " + r.text;
  }
}

std::string shown(const RestoreNote& note) {
  std::string out = note.package + "|" + note.unit;
  for (const RestoredRecord& r : note.records)
    out += "\n" + r.file + "|" + r.id + "|" + r.path + "|" + r.livePath + "|" + r.digest + "|" + r.content + "|" +
           r.item + (r.leftToUser ? "|LEFT TO USER" : "");
  return out;
}

class PrivateNotes : public testsupport::HostTest {
 protected:
  // One kind of note: where it lies, how it is written, and what reading it
  // gives.
  struct Kind {
    const char* name;
    const char* folder;
    std::function<mv::Result()> write;
    std::function<std::string()> read;
  };

  void SetUp() override {
    testsupport::HostTest::SetUp();
    ASSERT_TRUE(host::openHostFile("F.CUSTOMER", rec_.live).ok());
    rec_.id = "C1";
  }

  static fs::path onlyNote(const char* folder) {
    const fs::path at = fs::path(mv::accountDir()) / ".nuv" / folder;
    std::vector<fs::path> notes;
    for (const auto& e : fs::directory_iterator(at)) notes.push_back(e.path());
    EXPECT_EQ(notes.size(), 1u) << at;
    return notes.empty() ? at : notes.front();
  }
  static void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  // The restore note of a unit of three records: one written, one the
  // restore could not make, one the package's policy left to the user.
  static RestoreNote restoreNote() {
    RestoredRecord left{"CUSTOMER", "K", "/a/F.CUSTOMER$NAU", "/a/F.CUSTOMER", "d3", "c3", "i3"};
    left.leftToUser = true;
    return {kPackage,
            kUnit,
            {{"CUSTOMER", "A/B C", "/a/F.CUSTOMER$NAU", "/a/F.CUSTOMER", "d1", "c1", "i1"},
             {"MY.BP", "PROG", "", "", "", "", "i2"},
             left}};
  }

  std::vector<Kind> kinds() {
    return {
        {"restore note", "restores", [] { return host::notes::writeRestoreNote(restoreNote()); },
         [] {
           RestoreNote note;
           const mv::Result r = host::notes::readRestoreNote(kPackage, kUnit, note);
           return outcome(r) + (r ? "\n" + shown(note) : "");
         }},
        {"pending note", "pending",
         [this] {
           Var note(host::tpl::kPendingAuthorise);
           note.replace(2, Var("C1;1"));
           note.replace(3, Var("2"));
           note.replace(host::tpl::kNoteNauRecord, Var(host::tpl::kNoNauRecord));
           return host::tpl::writePending(rec_, note);
         },
         [this] { return pendingRead(); }},
        {"reopening's pending note", "pending",
         [this] {
           Var note(host::tpl::kPendingReopen);
           note.replace(2, Var("C1;1"));
           const Var held = testsupport::marks("NAME^X]Y^^1");
           return host::tpl::writePending(rec_, note, &held);
         },
         [this] { return pendingRead(); }},
    };
  }

  std::string pendingRead() {
    Var note;
    const mv::Result r = host::tpl::readPending(rec_, note);
    return outcome(r) + (r ? "\n" + note.str() : "");
  }

  host::tpl::OpenRecord rec_;
};

TEST_F(PrivateNotes, ANoteIsReadWholeOrNotAtAll) {
  const std::string unreadable = "ERROR IT IS CUT SHORT OR GARBLED";
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    fs::remove_all(fs::path(mv::accountDir()) / ".nuv" / kind.folder);
    ASSERT_TRUE(kind.write().ok());
    const fs::path path = onlyNote(kind.folder);
    const std::string bytes = testsupport::slurp(path.string());
    const std::string whole = kind.read();
    ASSERT_EQ(whole.substr(0, 3), "OK\n") << whole;
    ASSERT_EQ(bytes.rfind("#NOTE ", 0), 0u);

    for (std::size_t n = 0; n < bytes.size(); ++n) {
      put(path, bytes.substr(0, n));
      EXPECT_EQ(kind.read(), unreadable) << "cut to " << n << " of " << bytes.size() << " bytes";
    }
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      std::string garbled = bytes;
      garbled[at] = static_cast<char>(garbled[at] ^ 0x01);
      put(path, garbled);
      EXPECT_EQ(kind.read(), unreadable) << "byte " << at << " changed";
    }
    // As a note was written before notes carried their length and digest:
    // the rest alone, read as it was.
    put(path, bytes.substr(bytes.find(mv::kFieldMark) + 1));
    EXPECT_EQ(kind.read(), whole) << "the note in its old form";
    put(path, bytes);
    EXPECT_EQ(kind.read(), whole);
  }
}

// What is read back is what was written: every part of each record, the
// mark of a record left to the user with it; the pending note with the live
// file and id filled in and the record it carries after them. A whole note
// about another record under this one's name is none of this one's.
TEST_F(PrivateNotes, WhatIsWrittenIsWhatIsRead) {
  const std::vector<Kind> all = kinds();
  ASSERT_TRUE(all[0].write().ok());
  EXPECT_EQ(all[0].read(), "OK\n" + shown(restoreNote()));
  ASSERT_TRUE(all[2].write().ok());
  EXPECT_EQ(all[2].read(), "OK\n" + testsupport::marks("REOPEN^C1;1^^" + rec_.live.path() + "^C1^NAME^X]Y^^1").str());
  Var note;
  ASSERT_TRUE(host::tpl::readPending(rec_, note).ok());
  EXPECT_EQ(host::tpl::noteRecord(note).str(), testsupport::marks("NAME^X]Y^^1").str());

  const fs::path folder = fs::path(mv::accountDir()) / ".nuv" / "pending";
  rec_.id = "C2";
  ASSERT_TRUE(all[1].write().ok());
  const std::string other = testsupport::slurp((folder / host::noteFileName({rec_.live.path(), "C2"})).string());
  ASSERT_FALSE(other.empty());
  rec_.id = "C1";
  put(folder / host::noteFileName({rec_.live.path(), "C1"}), other);
  EXPECT_EQ(pendingRead(), "NOT FOUND");
}

// A unit of `n` records as a restore writes them: most written, some it
// could not make, some left to the user.
RestoreNote manyRecords(std::size_t n) {
  RestoreNote note{kPackage, kUnit, {}};
  for (std::size_t i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    RestoredRecord r{"HOST.TEST", "R" + k, "/acct/F.HOST.TEST$NAU", "/acct/F.HOST.TEST",
                     host::noteFileName({"d", k}), host::noteFileName({"c", k}), host::noteFileName({"i", k})};
    if (i % 11 == 3) r.digest = r.content = "";
    r.leftToUser = i % 7 == 2;
    note.records.push_back(r);
  }
  return note;
}

// The note of (note.package, note.unit) written record by record.
mv::Result streamed(const RestoreNote& note, const std::function<void()>& added = {}) {
  host::notes::RestoreNoteText text(note.package, note.unit, note.records.size());
  for (const RestoredRecord& r : note.records) text.add(r);
  if (added) added();
  return text.write();
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A note written record by record is, byte for byte, the note written from
// the list of its records, however many there are; and the folder holds
// the note alone after it.
TEST_F(PrivateNotes, ANoteWrittenRecordByRecordIsTheNoteWrittenWhole) {
  RestoreNote left = manyRecords(1);
  left.records[0].leftToUser = true;
  const struct {
    const char* name;
    RestoreNote note;
  } rows[] = {
      {"no record", {kPackage, kUnit, {}}},
      {"one record", manyRecords(1)},
      {"a record left to the user", left},
      {"a few thousand records, past the buffer many times", manyRecords(4000)},
  };
  const fs::path folder = fs::path(mv::accountDir()) / ".nuv" / "restores";
  const std::string name = host::noteFileName({kPackage, kUnit});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder);
    ASSERT_TRUE(host::notes::writeRestoreNote(row.note).ok());
    const std::string whole = testsupport::slurp((folder / name).string());
    fs::remove_all(folder);
    ASSERT_TRUE(streamed(row.note).ok());
    EXPECT_EQ(testsupport::slurp((folder / name).string()), whole);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{name});
    // Over what is there, as a restore run again writes it.
    ASSERT_TRUE(streamed(row.note).ok());
    EXPECT_EQ(testsupport::slurp((folder / name).string()), whole);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{name});
  }
}

// A seam that has no unnamed files: the scratch file is made under a name
// and removed at once.
class NoUnnamedFiles final : public mv::io::FailNth {
 public:
  using FailNth::FailNth;
  int open(const char* path, int flags, mode_t mode) override {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return FailNth::open(path, flags, mode);
  }
};

// A note of many records goes to disk as it is made, not when it is
// written. Whatever step fails on the way (the scratch file made, the body
// put in it or read back, the note's copy written, synced, closed or put in
// place), the write reports it, the earlier note stays readable as it was
// and nothing else is left in the folder: never a note with lines missing.
TEST_F(PrivateNotes, ANoteThatCannotBeWrittenWholeLeavesTheEarlierOne) {
  using mv::io::Call;
  const fs::path folder = fs::path(mv::accountDir()) / ".nuv" / "restores";
  const std::string name = host::noteFileName({kPackage, kUnit});
  const RestoreNote many = manyRecords(4000);
  ASSERT_TRUE(host::notes::writeRestoreNote(many).ok());
  const std::string manyBytes = testsupport::slurp((folder / name).string());

  // What a clean write calls, and how many of its writes the adds make.
  long writesAdded = 0;
  mv::io::FailNth clean(Call::Write, 0, 0);
  {
    mv::io::ScopedCalls inForce(clean);
    ASSERT_TRUE(streamed(many, [&] { writesAdded = clean.count(Call::Write); }).ok());
  }
  EXPECT_GE(writesAdded, static_cast<long>(manyBytes.size() >> 16)) << "the body went to disk as it was added";
  const long lastWrite = clean.count(Call::Write);

  const struct {
    const char* name;
    bool unnamed;  // the file system makes unnamed files
    Call kind;
    long nth;
  } rows[] = {
      {"the scratch file made", true, Call::Open, 1},
      {"the body put in the scratch file", true, Call::Write, 1},
      {"the body read back", true, Call::Read, 1},
      {"the last piece of the note's copy written", true, Call::Write, lastWrite},
      {"the note's copy synced", true, Call::Sync, 1},
      {"the note's copy closed", true, Call::Close, 1},
      {"the note's copy put in place", true, Call::Rename, 1},
      {"no unnamed files: the scratch file's name not removed", false, Call::Unlink, 1},
      {"no unnamed files: the scratch file's name made", false, Call::Open, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(kinds()[0].write().ok());
    const std::string earlier = testsupport::slurp((folder / name).string());
    const std::string earlierRead = kinds()[0].read();
    std::unique_ptr<mv::io::FailNth> seam = row.unnamed ? std::make_unique<mv::io::FailNth>(row.kind, row.nth, EIO)
                                                        : std::make_unique<NoUnnamedFiles>(row.kind, row.nth, EIO);
    mv::Result r;
    {
      mv::io::ScopedCalls inForce(*seam);
      r = streamed(many);
    }
    EXPECT_TRUE(seam->failed());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.text, std::strerror(EIO));
    EXPECT_EQ(testsupport::slurp((folder / name).string()), earlier);
    EXPECT_EQ(kinds()[0].read(), earlierRead);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{name});
  }

  // Where the file system has no unnamed files the note is the same.
  NoUnnamedFiles named(Call::Write, 0, 0);
  {
    mv::io::ScopedCalls inForce(named);
    ASSERT_TRUE(streamed(many).ok());
  }
  EXPECT_EQ(testsupport::slurp((folder / name).string()), manyBytes);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{name});
}

// The folders a first note makes are synced into their parents before the
// note is written, so a power cut cannot take them with the note while the
// change it guards stays.
class FoldersSynced final : public mv::io::Calls {
 public:
  std::map<int, std::string> open_;
  std::vector<std::string> synced;
  int open(const char* path, int flags, mode_t mode) override {
    const int fd = Calls::open(path, flags, mode);
    if (fd >= 0 && (flags & O_DIRECTORY)) open_[fd] = fs::weakly_canonical(path).string();
    return fd;
  }
  int fsync(int fd) override {
    if (const auto it = open_.find(fd); it != open_.end()) synced.push_back(it->second);
    return Calls::fsync(fd);
  }
  int close(int fd) override {
    open_.erase(fd);
    return Calls::close(fd);
  }
};

TEST_F(PrivateNotes, TheFoldersAFirstNoteMakesAreSyncedIntoTheirParents) {
  const fs::path account = fs::weakly_canonical(mv::accountDir());
  fs::remove_all(account / ".nuv");
  FoldersSynced seam;
  {
    mv::io::ScopedCalls inForce(seam);
    ASSERT_TRUE(kinds()[0].write().ok());
  }
  const auto synced = [&](const fs::path& p) {
    return std::find(seam.synced.begin(), seam.synced.end(), p.string()) != seam.synced.end();
  };
  EXPECT_TRUE(synced(account)) << "the account folder, which now holds .nuv";
  EXPECT_TRUE(synced(account / ".nuv")) << "the .nuv folder, which now holds the note's own folder";
}

// A record's pending note is found through the listing the process keeps
// of the notes, whatever happened to their folder since it was made: a note
// written after it (at once, in the same tick of the file system's clock,
// and later), removed, or the folder removed and made again. A record
// without a note is not taken for one with.
TEST_F(PrivateNotes, ThePendingListingSeesEveryChangeOfItsFolder) {
  const auto noted = [this](const char* id) { return host::tpl::mayHavePending(rec_.live.path(), id); };
  const auto write = [this] {
    Var note(host::tpl::kPendingAuthorise);
    note.replace(host::tpl::kNoteNauRecord, Var(host::tpl::kNoNauRecord));
    ASSERT_TRUE(host::tpl::writePending(rec_, note).ok());
  };
  const auto quiet = [] { std::this_thread::sleep_for(std::chrono::milliseconds(60)); };
  const fs::path folder = fs::path(mv::accountDir()) / ".nuv" / "pending";
  fs::remove_all(folder);
  EXPECT_FALSE(noted("C1")) << "no folder";
  write();
  EXPECT_TRUE(noted("C1")) << "written at once after the listing";
  EXPECT_FALSE(noted("C2"));
  ASSERT_TRUE(host::tpl::removePending(rec_).ok());
  EXPECT_FALSE(noted("C1")) << "removed";
  quiet();
  EXPECT_FALSE(noted("C1")) << "listed with the folder quiet";
  write();
  EXPECT_TRUE(noted("C1")) << "written after a quiet listing";
  quiet();
  EXPECT_TRUE(noted("C1"));
  fs::remove_all(folder);
  EXPECT_FALSE(noted("C1")) << "the folder removed";
  quiet();
  EXPECT_FALSE(noted("C1"));
  write();
  EXPECT_TRUE(noted("C1")) << "the folder made again with the note";
}

}  // namespace
