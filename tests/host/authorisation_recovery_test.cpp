// An authorisation stopped between its file changes (a crash, kill -9) is
// finished or undone by the next access to the record: the record is never
// left both live and waiting, and never authorised twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "host/ofs.h"
#include "host/template.h"
#include "fault_walk.h"
#include "mv/files.h"
#include "mv/io.h"
#include "template_fixture.h"
#include "test_helpers.h"

using mv::Var;

namespace {

namespace tt = templatetest;

class AuthorisationRecovery : public tt::TemplateTest {
 protected:
  static std::string send(const std::string& request) {
    return host::processOfsRequest("BCON", request, host::OfsOrigin::Inside);
  }
  static std::vector<std::string> ids(const std::string& file) {
    mv::File f;
    std::vector<std::string> out;
    if (host::openHostFile(file, f).ok()) {
      EXPECT_TRUE(f.selectIds(out).ok()) << file;
    }
    return out;
  }
  // A first version authorised (CURR.NO 1) and an amendment waiting (2).
  static void amendmentWaiting(const std::string& id) {
    send("HOST.TEST/I/PROCESS,,"+ id + ",NAME=FIRST,");
    send("HOST.TEST/A/PROCESS,,"+ id + ",");
    send("HOST.TEST/I/PROCESS,,"+ id + ",NAME=SECOND,");
  }
  // What an authorisation of `id` may change: the live record, the waiting
  // one, the two history copies and the pending notes.
  static std::string filesOf(const std::string& id) {
    std::string out;
    for (const std::string& key : {"F.HOST.TEST\n" + id, "F.HOST.TEST$NAU\n" + id, "F.HOST.TEST$HIS\n" + id + ";1",
                                   "F.HOST.TEST$HIS\n" + id + ";2"}) {
      const std::size_t nl = key.find('\n');
      const std::string file = key.substr(0, nl), rec = key.substr(nl + 1);
      out += file + " " + rec + "=" + (exists(file, rec) ? read(file, rec).str() : "<none>") + "\n";
    }
    std::vector<std::string> notes;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(mv::accountPath(".nuv/pending"), ec))
      notes.push_back(e.path().filename().string());
    return out + "notes " + std::to_string(notes.size());
  }
  // A fresh input waiting for its first authorisation.
  static void inputWaiting(const std::string& id) {
    Var rec("");
    rec.replace(tt::kName, Var("NEW"));
    rec.replace(tt::kStatus, Var("INAU"));
    rec.replace(tt::kCurrNo, Var("1"));
    rec.replace(tt::kInputter, Var("7_INPUTTER"));
    write("F.HOST.TEST$NAU", id, rec);
  }
};

std::string g_stopAt;
void stopAt(std::string_view change) {
  if (change == g_stopAt) ::_exit(0);
}

// The process is stopped after each change in turn; the next authorisation
// leaves the one outcome an unbroken run gives.
TEST_F(AuthorisationRecovery, AStoppedAuthorisationIsFinishedOrUndoneByTheNextAccess) {
  for (const char* change : {"PENDING", "HISTORY", "LIVE", "UNAUTHORISED"}) {
    SCOPED_TRACE(change);
    const std::string id = std::string("T.") + change;
    amendmentWaiting(id);
    g_stopAt = change;
    ASSERT_EQ(testsupport::inChild([&] {
                host::setWriteFaultHook(&stopAt);
                send("HOST.TEST/A/PROCESS,,"+ id + ",");
                return 1;  // not stopped
              }),
              0);
    send("HOST.TEST/A/PROCESS,,"+ id + ",");

    const Var live = read("F.HOST.TEST", id);
    EXPECT_EQ(live.extract(tt::kName).str(), "SECOND");
    EXPECT_EQ(live.extract(tt::kCurrNo).str(), "2");
    EXPECT_FALSE(exists("F.HOST.TEST$NAU", id));
    EXPECT_EQ(read("F.HOST.TEST$HIS", id + ";1").extract(tt::kName).str(), "FIRST");
    EXPECT_FALSE(exists("F.HOST.TEST$HIS", id + ";2"));
  }

  // A reversal stopped on its way ends as a reversal.
  for (const char* change : {"PENDING", "HISTORY", "LIVE"}) {
    SCOPED_TRACE(std::string("reversal ") + change);
    const std::string id = std::string("R.") + change;
    send("HOST.TEST/I/PROCESS,,"+ id + ",NAME=FIRST,");
    send("HOST.TEST/A/PROCESS,,"+ id + ",");
    send("HOST.TEST/R/PROCESS,,"+ id + ",");
    g_stopAt = change;
    ASSERT_EQ(testsupport::inChild([&] {
                host::setWriteFaultHook(&stopAt);
                send("HOST.TEST/A/PROCESS,,"+ id + ",");
                return 1;
              }),
              0);
    send("HOST.TEST/A/PROCESS,,"+ id + ",");
    EXPECT_FALSE(exists("F.HOST.TEST", id));
    EXPECT_FALSE(exists("F.HOST.TEST$NAU", id));
    EXPECT_EQ(read("F.HOST.TEST$HIS", id + ";1").extract(tt::kName).str(), "FIRST");
  }
}

// A note left by an authorisation stopped after its live write, and then a
// later change of the record written into "$NAU" without settling the note
// first (as anything that writes the record outside the template's steps
// did): settling removes only the record the authorisation was to remove,
// and the later change is authorised in its turn. A note written before
// notes named that record (no digest) keeps a change whose data differ.
TEST_F(AuthorisationRecovery, ANoteRemovesOnlyTheRecordItWasWrittenFor) {
  for (const char* change : {"LIVE", "UNAUTHORISED"}) {
    for (const bool oldNote : {false, true}) {
      SCOPED_TRACE(std::string(change) + (oldNote ? " old note" : ""));
      const std::string id = std::string("D.") + change + (oldNote ? ".OLD" : "");
      amendmentWaiting(id);
      g_stopAt = change;
      ASSERT_EQ(testsupport::inChild([&] {
                  host::setWriteFaultHook(&stopAt);
                  send("HOST.TEST/A/PROCESS,,"+ id + ",");
                  return 1;
                }),
                0);
      if (oldNote) {
        // The note as notes were written before they carried the digest,
        // and before their mark of length and digest, which came later.
        for (const auto& e : std::filesystem::directory_iterator(mv::accountPath(".nuv/pending"))) {
          std::string text = testsupport::slurp(e.path().string());
          text.erase(0, text.find(mv::kFieldMark) + 1);
          std::size_t at = 0;
          for (int k = 0; k < 5 && at != std::string::npos; ++k) at = text.find(mv::kFieldMark, at + (k ? 1 : 0));
          if (at != std::string::npos) text.erase(at);
          std::ofstream(e.path(), std::ios::binary | std::ios::trunc) << text;
        }
      }
      // A later change of the same id and CURR.NO, as a restore brings it.
      Var later = read("F.HOST.TEST", id);
      later.replace(tt::kName, Var("LATER"));
      later.replace(tt::kStatus, Var("INAU"));
      write("F.HOST.TEST$NAU", id, later);

      send("HOST.TEST/A/PROCESS,,"+ id + ",");
      const Var live = read("F.HOST.TEST", id);
      EXPECT_EQ(live.extract(tt::kName).str(), "LATER");
      EXPECT_EQ(live.extract(tt::kCurrNo).str(), "3");
      EXPECT_FALSE(exists("F.HOST.TEST$NAU", id));
      EXPECT_EQ(read("F.HOST.TEST$HIS", id + ";2").extract(tt::kName).str(), "SECOND");
    }
  }
}

// The note of an authorisation stopped after each of its changes, made
// unreadable by the next request (its open, then its read, failing; every
// call of those kinds the request makes is failed in turn): that request is
// refused with the note's file, record and cause, and changes nothing; the
// next request finishes the authorisation as an unbroken run would.
TEST_F(AuthorisationRecovery, ANoteThatCannotBeReadRefusesTheRequestAndChangesNothing) {
  int round = 0;
  for (const char* change : {"PENDING", "HISTORY", "LIVE", "UNAUTHORISED"}) {
    for (const auto& [kind, name] : {std::pair{mv::io::Call::Open, "open"}, std::pair{mv::io::Call::Read, "read"}}) {
      SCOPED_TRACE(change);
      std::string id, before, reply;
      bool noteRefused = false;
      const auto finished = [&] {
        send("HOST.TEST/A/PROCESS,,"+ id + ",");
        const Var live = read("F.HOST.TEST", id);
        EXPECT_EQ(live.extract(tt::kName).str(), "SECOND");
        EXPECT_EQ(live.extract(tt::kCurrNo).str(), "2");
        EXPECT_FALSE(exists("F.HOST.TEST$NAU", id));
        EXPECT_EQ(read("F.HOST.TEST$HIS", id + ";1").extract(tt::kName).str(), "FIRST");
        EXPECT_FALSE(exists("F.HOST.TEST$HIS", id + ";2"));
      };
      testsupport::FaultWalk walk;
      walk.prepare = [&] {
        id = "U" + std::to_string(++round);
        amendmentWaiting(id);
        g_stopAt = change;
        ASSERT_EQ(testsupport::inChild([&] {
                    host::setWriteFaultHook(&stopAt);
                    send("HOST.TEST/A/PROCESS,,"+ id + ",");
                    return 1;
                  }),
                  0);
        before = filesOf(id);
      };
      walk.run = [&] { reply = send("HOST.TEST/A/PROCESS,,"+ id + ","); };
      walk.counted = [&](long) { finished(); };
      walk.check = [&](long) {
        const std::string refusal =
            "/-1/NO,UNABLE TO READ THE PENDING NOTE OF F.HOST.TEST " + id + ": Input-output error";
        if (reply.find("PENDING NOTE") != std::string::npos) {
          noteRefused = true;
          EXPECT_EQ(reply.substr(0, id.size() + 1), id + "/");
          EXPECT_GE(reply.size(), refusal.size());
          EXPECT_EQ(reply.substr(reply.size() - std::min(reply.size(), refusal.size())), refusal);
          EXPECT_EQ(filesOf(id), before) << "a request that could not read the note changed the files";
        }
        finished();
      };
      testsupport::walkFaults(kind, name, walk);
      EXPECT_TRUE(noteRefused) << name << ": no failed call was the note's";
    }
  }
}

// The note of an authorisation stopped after each of its changes, cut to
// half: the next request is refused with the note's file and record, and
// changes nothing; once the note is whole again, the request finishes the
// authorisation as an unbroken run would.
TEST_F(AuthorisationRecovery, ANoteCutShortRefusesTheRequestAndChangesNothing) {
  for (const char* change : {"PENDING", "HISTORY", "LIVE", "UNAUTHORISED"}) {
    SCOPED_TRACE(change);
    const std::string id = std::string("H.") + change;
    amendmentWaiting(id);
    g_stopAt = change;
    ASSERT_EQ(testsupport::inChild([&] {
                host::setWriteFaultHook(&stopAt);
                send("HOST.TEST/A/PROCESS,,"+ id + ",");
                return 1;
              }),
              0);
    const std::filesystem::path note = std::filesystem::directory_iterator(mv::accountPath(".nuv/pending"))->path();
    const std::string whole = testsupport::slurp(note.string());
    std::ofstream(note, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    const std::string before = filesOf(id);

    const std::string reply = send("HOST.TEST/A/PROCESS,,"+ id + ",");
    EXPECT_NE(reply.find("UNABLE TO READ THE PENDING NOTE OF F.HOST.TEST " + id + ": IT IS CUT SHORT OR GARBLED"),
              std::string::npos)
        << reply;
    EXPECT_EQ(filesOf(id), before);

    std::ofstream(note, std::ios::binary | std::ios::trunc) << whole;
    send("HOST.TEST/A/PROCESS,,"+ id + ",");
    const Var live = read("F.HOST.TEST", id);
    EXPECT_EQ(live.extract(tt::kName).str(), "SECOND");
    EXPECT_EQ(live.extract(tt::kCurrNo).str(), "2");
    EXPECT_FALSE(exists("F.HOST.TEST$NAU", id));
    EXPECT_EQ(read("F.HOST.TEST$HIS", id + ";1").extract(tt::kName).str(), "FIRST");
    EXPECT_EQ(filesOf(id).substr(filesOf(id).rfind("notes ")), "notes 0");
  }
}

// A stream of authorisations killed at some moment of its run, again and
// again: whatever each kill interrupted, authorising what is left authorises
// every record exactly once.
TEST_F(AuthorisationRecovery, AKilledStreamLeavesNoRecordAuthorisedTwice) {
  constexpr int kRounds = 20, kRecords = 10;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::string> mine;
    for (int k = 0; k < kRecords; ++k) {
      mine.push_back("K" + std::to_string(round) + "." + std::to_string(k));
      inputWaiting(mine.back());
    }
    const pid_t child = ::fork();
    if (child == 0) {
      for (const std::string& id : mine) send("HOST.TEST/A/PROCESS,,"+ id + ",");
      ::_exit(0);
    }
    // The child takes a while for its first request, then a few ms each.
    ::usleep(static_cast<useconds_t>(90000 + (round % 8) * 16000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (const std::string& id : ids("F.HOST.TEST$NAU")) send("HOST.TEST/A/PROCESS,,"+ id + ",");
  }
  EXPECT_EQ(ids("F.HOST.TEST").size(), static_cast<std::size_t>(kRounds * kRecords));
  EXPECT_TRUE(ids("F.HOST.TEST$NAU").empty());
  EXPECT_TRUE(ids("F.HOST.TEST$HIS").empty()) << ids("F.HOST.TEST$HIS").front();
  for (const std::string& id : ids("F.HOST.TEST"))
    EXPECT_EQ(read("F.HOST.TEST", id).extract(tt::kCurrNo).str(), "1") << id;
}

}  // namespace
