// BCON.AUTHORISE.DL.RESTORE: the record check and its live-record policies,
// the function letter, the escaped request id and the real id of the retry
// entry, the routing by company policy, BATCH expansion and the deletion of
// other companies' copies. The OFS manager is watched (each request kept,
// replies scripted) except in the last test, which runs the real one.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../package/package_fixture.h"
#include "buildcontrol/release/release.h"
#include "host/control_fields.h"
#include "restored_pack.h"
#include "routine_override.h"

using mv::Var;
using packagetest::marks;
using packagetest::readable;

namespace {

// Fixture: GB0010001 (mnemonic BNK) is the acting company, GB0010002 (BR2) is the other known one,
// old functionality, no live policy and no deletion of other companies' copies; every OFS request
// goes to a hook that keeps it and answers with reply().
class AuthoriseRecord : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    nuv::nuvantisEquate();
    C().NUV_BCON_OFSS_ID = Var("BCON");
    C().NUV_BCON_IF_LIVE_EXISTS = Var("");
    C().NUV_BCON_FUNCTIONALITY = Var("OLD");
    C().NUV_BCON_TO_COMPANY = Var("");
    C().NUV_BCON_DEL_OTHER_COMP_RECS = Var("NO");
    C().NUV_BCON_ALL_COMPANY_IDS = marks("GB0010001^GB0010002");
    C().NUV_BCON_ALL_COMPANY_MNES = marks("BNK^BR2");
    C().NUV_BCON_DL_FILES_RETRY_LIST = Var("");
    C().NUV_BCON_OFS_RET_MSG = Var("");
    C().NUV_BCON_ERR_MSG = Var("");
    C().NUV_BCON_MULTI_COMPANY = Var(0);
    restoredpack::useUnit();
    // The manager hook keeps argument 2 (the request text) in requests and then overwrites it with
    // reply's answer, which is what the routine reads back as the OFS response.
    manager_.emplace("OFS.ORVANE.MANAGER",
                     [this](Var** a, int) {
                       requests.push_back(a[1]->str());
                       *a[1] = Var(reply(a[1]->str()));
                     },
                     2);
    // Installed only when no real BCON.ANALYSE.OFS.MSG exists: a reply whose third "/" field is -1
    // yields its fourth field as the error, and anything else yields none. Example: "ID/MSG/-1/NO"
    // gives "NO"; "ID/MSG/1," gives "".
    if (!mv::routineExists("BCON.ANALYSE.OFS.MSG"))
      verdict_.emplace("BCON.ANALYSE.OFS.MSG",
                       [](Var** a, int) {
                         *a[1] = a[0]->field("/", 3).str() == "-1" ? a[0]->field("/", 4) : Var("");
                       },
                       2);
  }

  // A record put where a release authorises from ("$NAU", or the live file
  // of an application without one) stands for what the restore of the
  // package's unit wrote there.
  static void write(const std::string& file, const std::string& id, const Var& rec) {
    std::string app = file;
    // A "$NAU" suffix is stripped so that the application name can be found after the first dot:
    // "FBNK.CUSTOMER$NAU" becomes "FBNK.CUSTOMER", with application CUSTOMER.
    const bool staged = app.ends_with("$NAU");
    if (staged) app.resize(app.size() - 4);
    const std::size_t dot = app.find('.');
    // A file counts as restored here when it starts with F and either had the "$NAU" suffix or
    // belongs to an application whose unauthorised file is not Kept; every other file is written
    // plainly, as the host holds it.
    const bool restoredHere = !app.empty() && app[0] == 'F' && dot != std::string::npos &&
                              (staged || host::unauthorisedFileOf(app.substr(dot + 1)) != host::NauFile::Kept);
    if (restoredHere) restoredpack::restored(file, id, rec);
    else testsupport::HostTest::write(file, id, rec);
  }

  // Requests sent, and the reply each gets (success unless a test says).
  std::vector<std::string> requests;
  // Third "/" field 1, so the verdict stub reads this reply as a success.
  std::function<std::string(const std::string&)> reply = [](const std::string&) {
    return std::string("ID/MSG/1,");
  };
  // The -1 in the third field marks a refusal, and the text after it becomes the error the verdict
  // hands back.
  static std::string refusal(const std::string& text) { return "ID/MSG/-1/" + text; }

  // BCON.CREATE.VERSION: every version exists but those listed.
  std::set<std::string> missingVersions, uncreatable;
  // Arguments: 0 is the version name, 1 is "Y" to ask for creation, 2 is the exists flag written
  // back. Creating succeeds by dropping the name from missingVersions unless it is also in
  // uncreatable, in which case ERR_MSG is set and the flag stays "N".
  testsupport::RoutineOverride version_{"BCON.CREATE.VERSION",
                                        [this](Var** a, int) {
                                          const std::string name = a[0]->str();
                                          if (a[1]->str() == "Y") {
                                            if (uncreatable.count(name))
                                              C().NUV_BCON_ERR_MSG = Var("CANNOT CREATE " + name);
                                            else
                                              missingVersions.erase(name);
                                          }
                                          *a[2] = Var(missingVersions.count(name) ? "N" : "Y");
                                        },
                                        4};
  // Both are optional: manager_ so that one test can reset it and reach the real manager, and
  // verdict_ because it is installed only when the routine is absent.
  std::optional<testsupport::RoutineOverride> manager_, verdict_;

  // What the last authorise() call answered.
  nuv::release::StageOutcome answered;
  // One call; returns PROCESS.INFO's lines.
  std::vector<std::string> authorise(const std::string& file, const std::string& rec) {
    Var f(file), r(rec), info("");
    {
      // The answer object lives only around this single call, so answered holds what this call
      // took and nothing from earlier calls.
      nuv::release::RoutineAnswer answer;
      call("BCON.AUTHORISE.DL.RESTORE", {&f, &r, &info});
      answered = answer.take("BCON.AUTHORISE.DL.RESTORE");
    }
    std::vector<std::string> out;
    // Empty info is guarded to give zero lines; otherwise info is split on field marks and each
    // field is made readable.
    for (long i = 1, n = info.empty() ? 0 : info.dcount(std::string(1, mv::kFieldMark)); i <= n; ++i)
      out.push_back(readable(info.extract(i)));
    return out;
  }
  static long fieldNo(const char* app, const char* name) {
    Var a(app), n(name);
    // EB.FIND.FIELD.NO writes the field number back into its second argument.
    call("EB.FIND.FIELD.NO", {&a, &n});
    return n.toInt();
  }
  // A record with the given status and DATE.TIME.
  static Var record(const char* app, const std::string& status, const std::string& dateTime = "") {
    // Field 1 holds "X", so the record is never empty; status and DATE.TIME go to whatever field
    // numbers the application defines.
    Var r("X");
    r.replace(fieldNo(app, "RECORD.STATUS"), Var(status));
    if (!dateTime.empty()) r.replace(fieldNo(app, "DATE.TIME"), Var(dateTime));
    return r;
  }
};

// RETAIN keeps any held record that has a live copy; LATEST sends it unless the live DATE.TIME is
// later (1103071406 > 1103071405 keeps it, equal or earlier sends it); an empty policy or
// OVERWRITE always sends.
TEST_F(AuthoriseRecord, LivePolicyDecidesWhetherAHeldRecordWithALiveCopyIsSent) {
  struct Case {
    const char* policy;
    const char* liveDt;
    const char* nauDt;
    bool sent;
    const char* line;
  } cases[] = {
      {"RETAIN", "1103071405", "1103071405", false, "BNK VERSION>V1 - A LIVE RECORD EXISTS AND AUTH.SPL.INSTR IS RETAIN; KEPT WAITING IN $NAU, LEFT TO THE USER"},
      {"LATEST", "1103071405", "1103071405", true, "GB0010001 - VERSION>V1 - AUTHORISATION SUCCESSFUL"},
      {"LATEST", "1103071406", "1103071405", false,
       "BNK VERSION>V1 - A MORE RECENT LIVE RECORD EXISTS AND AUTH.SPL.INSTR IS LATEST; KEPT WAITING IN $NAU, LEFT TO "
       "THE USER"},
      {"LATEST", "1103071404", "1103071405", true, "GB0010001 - VERSION>V1 - AUTHORISATION SUCCESSFUL"},
      {"", "1103071406", "1103071405", true, "GB0010001 - VERSION>V1 - AUTHORISATION SUCCESSFUL"},
      {"OVERWRITE", "1103071406", "1103071405", true, "GB0010001 - VERSION>V1 - AUTHORISATION SUCCESSFUL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.policy) + " live " + c.liveDt);
    requests.clear();
    // The retry list and the policy are reset per case, so a leftover entry from an earlier case
    // cannot hide a failure.
    C().NUV_BCON_DL_FILES_RETRY_LIST = Var("");
    C().NUV_BCON_IF_LIVE_EXISTS = Var(c.policy);
    write("F.VERSION", "V1", record("VERSION", "", c.liveDt));
    write("F.VERSION$NAU", "V1", record("VERSION", "INAU", c.nauDt));
    EXPECT_EQ(authorise("VERSION", "V1"), std::vector<std::string>{c.line});
    EXPECT_EQ(requests.size(), c.sent ? 1u : 0u);
    // Whether the record is kept or sent, neither a retry entry nor an error message is expected.
    EXPECT_EQ(readable(C().NUV_BCON_DL_FILES_RETRY_LIST), "");
    EXPECT_EQ(readable(C().NUV_BCON_ERR_MSG), "");
  }
}

TEST_F(AuthoriseRecord, FunctionLetterFollowsTheRecordToAuthorise) {
  // EB.PHANTOM has no "$NAU", so its live record is the one sent; its
  // RECORD.STATUS, not whatever another field holds, decides the function.
  Var pgm = read("F.PGM.FILE", "EB.PHANTOM");
  // Field 1 of the PGM.FILE record is set to U, so EB.PHANTOM is handled as an application without
  // "$NAU" whose live record is sent.
  pgm.replace(1, Var("U"));
  write("F.PGM.FILE", "EB.PHANTOM", pgm);
  write("F.VERSION$NAU", "VA", record("VERSION", "INAU"));
  write("F.VERSION$NAU", "VI", record("VERSION", "IHLD"));
  ASSERT_GT(fieldNo("EB.PHANTOM", "RECORD.STATUS"), 1);
  write("F.EB.PHANTOM", "P1", Var("INAU"));
  write("F.EB.PHANTOM", "P2", Var("X"));
  write("F.EB.ERROR", "E1", Var("TEXT"));
  struct Case {
    const char* app;
    const char* id;
    const char* request;  // "" for none
    const char* errMsg;
  } cases[] = {
      {"VERSION", "VA", "VERSION,NUV/A/PROCESS,//GB0010001,VA,", ""},
      {"VERSION", "VI", "VERSION,NUV/I/PROCESS,//GB0010001,VI,", ""},
      {"EB.PHANTOM", "P1", "EB.PHANTOM,NUV/I/PROCESS,//GB0010001,P1,", ""},
      {"EB.PHANTOM", "P2", "EB.PHANTOM,NUV/I/PROCESS,//GB0010001,P2,", ""},
      {"VERSION", "V9", "", "BNK - V9 - RECORD MISSING FROM F.VERSION$NAU"},
      {"EB.PHANTOM", "P9", "", "BNK - P9 - RECORD MISSING FROM F.EB.PHANTOM"},
      {"EB.ERROR", "E1", "", ""},  // type L: passed over
      {"NO.SUCH.APP", "X", "", ""},  // no PGM.FILE record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.app) + ">" + c.id);
    requests.clear();
    C().NUV_BCON_ERR_MSG = Var("");
    const std::vector<std::string> lines = authorise(c.app, c.id);
    if (*c.request) {
      // VA is INAU and gets A; VI is IHLD and gets I; both EB.PHANTOM records get I, since neither
      // holds INAU in RECORD.STATUS.
      EXPECT_EQ(requests, std::vector<std::string>{c.request});
    } else {
      EXPECT_TRUE(requests.empty());
      EXPECT_TRUE(lines.empty());
    }
    EXPECT_EQ(readable(C().NUV_BCON_ERR_MSG), c.errMsg);
  }
}

// A record that is not what the package's restore of one of its units
// wrote (changed since, never restored, restored from another unit or for
// another package, or restored again since by another package) is not
// sent: the failure is the request's, retried once, and the record is named
// with why: one that waits in "$NAU", and one of an application without
// "$NAU", which is not input.
TEST_F(AuthoriseRecord, ARecordThatIsNotWhatTheRestoreWroteIsNotSent) {
  Var pgm = read("F.PGM.FILE", "EB.PHANTOM");
  pgm.replace(1, Var("U"));
  write("F.PGM.FILE", "EB.PHANTOM", pgm);
  write("F.VERSION$NAU", "V1", record("VERSION", "INAU"));
  // V1 is first written as restored and then overwritten with another DATE.TIME outside the
  // restore, so it is "changed since"; V2 and P1 never pass through a restore.
  testsupport::HostTest::write("F.VERSION$NAU", "V1", record("VERSION", "INAU", "2612160000"));
  testsupport::HostTest::write("F.VERSION$NAU", "V2", record("VERSION", "INAU"));
  testsupport::HostTest::write("F.EB.PHANTOM", "P1", Var("X"));
  // Restored for a unit the package does not list, for another package,
  // and by this package and then, changed, by another package.
  restoredpack::restored("F.VERSION$NAU", "V3", record("VERSION", "INAU"), "UNIT2");
  restoredpack::restored("F.VERSION$NAU", "V5", record("VERSION", "INAU"));
  {
    // Restores made while this object exists count for another package, so V4 is written only by
    // that package, and V5, first restored here, is then rewritten there with a new DATE.TIME.
    const host::RestoreForPackage other("NUVDEV1-EVIL", Var("UNIT1"));
    restoredpack::restored("F.VERSION$NAU", "V4", record("VERSION", "INAU"));
    restoredpack::restored("F.VERSION$NAU", "V5", record("VERSION", "INAU", "2612160000"));
  }
  // Only records waiting in "$NAU" get this sentence; P1, from an application without "$NAU", does
  // not.
  const char kByAnother[] = "; AN ORDINARY AUTHORISATION BY ANOTHER USER PUTS IT LIVE";
  const struct {
    const char* app;
    const char* id;
    std::string why;
  } cases[] = {
      {"VERSION", "V1",
       std::string("BNK VERSION>V1 - WAITS IN $NAU: ITS AUTHORISATION FAILED: IT IS NOT WHAT THE RESTORE WROTE: IT "
                   "WAS CHANGED SINCE") + kByAnother},
      {"VERSION", "V2", std::string("BNK VERSION>V2 - WAITS IN $NAU: ITS AUTHORISATION FAILED: NO RESTORE WROTE IT") +
                            kByAnother},
      {"VERSION", "V3", std::string("BNK VERSION>V3 - WAITS IN $NAU: ITS AUTHORISATION FAILED: NO RESTORE WROTE IT") +
                            kByAnother},
      {"VERSION", "V4", std::string("BNK VERSION>V4 - WAITS IN $NAU: ITS AUTHORISATION FAILED: NO RESTORE WROTE IT") +
                            kByAnother},
      {"VERSION", "V5",
       std::string("BNK VERSION>V5 - WAITS IN $NAU: ITS AUTHORISATION FAILED: IT IS NOT WHAT THE RESTORE WROTE: IT "
                   "WAS CHANGED SINCE") + kByAnother},
      {"EB.PHANTOM", "P1", "BNK EB.PHANTOM>P1 - NOT INPUT: NO RESTORE WROTE IT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    requests.clear();
    C().NUV_BCON_DL_FILES_RETRY_LIST = Var("");
    // Each refused record gives a failure line, sends nothing and leaves a retry entry with its
    // real id; the reason is read from value 2 of the first entry of the waiting list.
    EXPECT_EQ(authorise(c.app, c.id),
              std::vector<std::string>{std::string("GB0010001 - ") + c.app + ">" + c.id +
                                       " - *** AUTHORISATION FAILURE ***"});
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(readable(C().NUV_BCON_DL_FILES_RETRY_LIST), std::string(c.app) + ">" + c.id);
    EXPECT_EQ(readable(nuv::release::recordsLeftWaiting().extract(1, 2)), c.why);
  }
}

// What keeps a record from going live answers for it: a line naming the
// record and why, which the activity turns into a refusal.
TEST_F(AuthoriseRecord, WhatKeepsARecordFromGoingLiveIsAnswered) {
  Var pgm = read("F.PGM.FILE", "EB.PHANTOM");
  pgm.replace(1, Var("U"));
  // Every case below needs EB.PHANTOM to have type U, so this is set once before the table.
  write("F.PGM.FILE", "EB.PHANTOM", pgm);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* app;
    const char* id;
    std::string line;
  } cases[] = {
      {"a refused request for an application without $NAU",
       [this] {
         write("F.EB.PHANTOM", "P1", Var("X"));
         reply = [](const std::string&) { return refusal("NO,NOT NOW"); };
       },
       "EB.PHANTOM", "P1", "BNK EB.PHANTOM>P1 - NOT INPUT: ITS AUTHORISATION FAILED: NO,NOT NOW"},
      {"no version for an application without $NAU",
       [this] {
         write("F.EB.PHANTOM", "P2", Var("X"));
         missingVersions = {"EB.PHANTOM,NUV"};
         uncreatable = {"EB.PHANTOM,NUV"};
       },
       "EB.PHANTOM", "P2", "BNK EB.PHANTOM>P2 - NOT INPUT: NO VERSION EB.PHANTOM,NUV (CANNOT CREATE EB.PHANTOM,NUV)"},
      {"COMPANY.CHECK MASTER unreadable",
       [this] {
         // FILE.CONTROL field 6 of VERSION becomes INT and COMPANY.CHECK MASTER is deleted; with
         // NEW functionality and target ALL, the expected line shows that the record then cannot
         // be routed.
         Var fc = read("F.FILE.CONTROL", "VERSION");
         fc.replace(6, Var("INT"));
         testsupport::HostTest::write("F.FILE.CONTROL", "VERSION", fc);
         write("F.VERSION$NAU", "V1", record("VERSION", "INAU"));
         mv::File check;
         ASSERT_TRUE(host::openHostFile("F.COMPANY.CHECK", check).ok());
         (void)check.remove(Var("MASTER"));
         C().NUV_BCON_FUNCTIONALITY = Var("NEW");
         C().NUV_BCON_TO_COMPANY = Var("ALL");
       },
       "VERSION", "V1", "BNK VERSION>V1 - NOT AUTHORISED: F.COMPANY.CHECK MASTER CANNOT BE READ"},
      {"BATCH under a COMPANY.CHECK MASTER that cannot be read",
       [this] {
         // The cases run in order and share state: MASTER is still gone from the previous case,
         // and only the functionality is set back to OLD.
         C().NUV_BCON_MULTI_COMPANY = Var(1);
         C().NUV_BCON_FUNCTIONALITY = Var("OLD");
       },
       "BATCH", "B1", "BNK BATCH>B1 - NOT AUTHORISED: F.COMPANY.CHECK MASTER CANNOT BE READ"},
      {"no list of companies",
       [this] {
         write("F.BATCH.NEW.COMPANY", "B2", Var("CUS"));
         C().NUV_BCON_COMPANY_LIST = Var("");
       },
       "BATCH", "B2", "BNK BATCH>B2 - NOT AUTHORISED: UNABLE TO GET THE LIST OF ALL COMPANIES"},
      {"a company without a mnemonic",
       [this] {
         write("F.BATCH.NEW.COMPANY", "B3", Var("CUS"));
         C().NUV_BCON_COMPANY_LIST = marks("GB0010077");
       },
       "BATCH", "B3", "BNK BATCH>B3 - NOT AUTHORISED IN COMPANY GB0010077: UNABLE TO GET ITS MNEMONIC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case makes reply refuse, so it is set back to success before each case's arrange
    // step.
    reply = [](const std::string&) { return std::string("ID/MSG/1,"); };
    c.arrange();
    authorise(c.app, c.id);
    // Each case gives exactly one undone line naming the record and why; nothing here checks info.
    EXPECT_EQ(answered.undone, std::vector<std::string>{c.line});
  }
}

// FILE.CONTROL that cannot be read (its table taken away under the open
// handles) tells nothing of where the record waits: the record is answered
// as not authorised, never passed over.
TEST_F(AuthoriseRecord, AnUnreadableFileControlIsAnswered) {
  write("F.VERSION$NAU", "V1", record("VERSION", "INAU"));
  mv::File fc;
  ASSERT_TRUE(host::openHostFile("F.FILE.CONTROL", fc).ok());
  sqlite3* db = nullptr;
  // Field 20 of the open file's status is taken as the SQLite database path, so the table can be
  // renamed while the host still holds the file open.
  ASSERT_EQ(sqlite3_open(fc.status().extract(20).str().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE records RENAME TO gone", nullptr, nullptr, nullptr), SQLITE_OK);
  // Cached reads would hide the renamed table, so the cache is cleared first.
  host::clearReadCache();
  authorise("VERSION", "V1");
  // The table is renamed back before the assertions, so later tests find FILE.CONTROL whole.
  EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE gone RENAME TO records", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(answered.undone, std::vector<std::string>{std::string("BNK VERSION>V1 - ") + host::kFileControlUnreadable});
  EXPECT_TRUE(requests.empty());
}

TEST_F(AuthoriseRecord, RequestCarriesTheEscapedIdAndTheRetryEntryTheRealOne) {
  // The id holds a comma, which the request carries as "?": the request and the info lines show
  // A?B, while the retry entry keeps A,B.
  write("F.VERSION$NAU", "A,B", record("VERSION", "INAU"));
  reply = [](const std::string&) { return refusal("NO,SOME ERROR"); };
  EXPECT_EQ(authorise("VERSION", "A,B"),
            std::vector<std::string>{"GB0010001 - VERSION>A?B - *** AUTHORISATION FAILURE ***"});
  EXPECT_EQ(requests, std::vector<std::string>{"VERSION,NUV/A/PROCESS,//GB0010001,A?B,"});
  EXPECT_EQ(readable(C().NUV_BCON_DL_FILES_RETRY_LIST), "VERSION>A,B");
  EXPECT_EQ(readable(C().NUV_BCON_ERR_MSG), "VERSION>A?B=NO,SOME ERROR");
  // The return message is prefixed with the company mnemonic and the record, with the id as it was
  // carried.
  EXPECT_EQ(readable(C().NUV_BCON_OFS_RET_MSG), "BNK VERSION>A?B - OFS RETURN MSG -> NO,SOME ERROR");

  // The retry entry, handed back, finds the record and succeeds.
  requests.clear();
  reply = [](const std::string&) { return std::string("ID/MSG/1,"); };
  C().NUV_BCON_ERR_MSG = Var("");
  // Handing back the retry entry's real id, A,B, finds the record again.
  EXPECT_EQ(authorise("VERSION", "A,B"),
            std::vector<std::string>{"GB0010001 - VERSION>A?B - AUTHORISATION SUCCESSFUL"});
  EXPECT_EQ(readable(C().NUV_BCON_ERR_MSG), "");
}

// A request carries "," as "?" and "/" as "#", and only BATCH's kind of
// version turns "#" back: an id the request would read as another record's
// is not sent, and the record is named with the id it would have named.
TEST_F(AuthoriseRecord, AnIdARequestWouldReadAsAnotherIsNotSent) {
  const struct {
    const char* app;
    const char* id;
    const char* named;  // "" when it is sent
  } cases[] = {
      {"VERSION", "A/B", "A#B"}, {"VERSION", "A?B", "A,B"}, {"VERSION", "A#B", ""},
      {"BATCH", "B#X", "B/X"},   {"BATCH", "B?X", "B,X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    write(std::string("F.") + c.app + "$NAU", c.id, record(c.app, "INAU"));
    requests.clear();
    // The waiting list is cleared so the search finds only this case's entry.
    nuv::release::recordsLeftWaiting() = Var("");
    const std::vector<std::string> lines = authorise(c.app, c.id);
    EXPECT_EQ(requests.size(), *c.named ? 0u : 1u);
    if (!*c.named) continue;
    EXPECT_NE(readable(nuv::release::recordsLeftWaiting()).find(
                  std::string("ITS AUTHORISATION FAILED: ITS ID CANNOT BE CARRIED BY A REQUEST, WHICH WOULD NAME ") +
                  c.named),
              std::string::npos)
        << readable(nuv::release::recordsLeftWaiting());
  }
}

TEST_F(AuthoriseRecord, VersionThatCannotBeMadeStopsTheRecord) {
  write("F.VERSION$NAU", "V1", record("VERSION", "INAU"));
  missingVersions = {"VERSION,NUV"};
  uncreatable = {"VERSION,NUV"};
  // The create hook's own message comes first, then the line for the version record it could not
  // read; that line is also left in ERR_MSG.
  EXPECT_EQ(authorise("VERSION", "V1"),
            (std::vector<std::string>{"CANNOT CREATE VERSION,NUV", "VERSION,NUV - UNABLE TO READ VERSION RECORD"}));
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(readable(C().NUV_BCON_ERR_MSG), "VERSION,NUV - UNABLE TO READ VERSION RECORD");

  // Once the version can be made, the same record is sent and authorised.
  uncreatable.clear();
  C().NUV_BCON_ERR_MSG = Var("");
  EXPECT_EQ(authorise("VERSION", "V1"),
            std::vector<std::string>{"GB0010001 - VERSION>V1 - AUTHORISATION SUCCESSFUL"});
}

TEST_F(AuthoriseRecord, CompanyPolicyRoutesTheRequests) {
  write("FBNK.CUSTOMER$NAU", "C1", record("CUSTOMER", "INAU"));
  write("FBR2.CUSTOMER$NAU", "C1", record("CUSTOMER", "INAU"));
  write("F.VERSION$NAU", "V1", record("VERSION", "INAU"));
  struct Case {
    const char* functionality;
    const char* target;
    const char* app;
    const char* id;
    std::vector<std::string> requests;
    bool otherCopyDeleted;
  } cases[] = {
      {"OLD", "GB0010002", "CUSTOMER", "C1", {"CUSTOMER,NUV/A/PROCESS,//GB0010001,C1,"}, false},
      {"NEW", "ALL", "CUSTOMER", "C1",
       {"CUSTOMER,NUV/A/PROCESS,//GB0010001,C1,", "CUSTOMER,NUV/A/PROCESS,//GB0010002,C1,"}, false},
      {"NEW", "ALL", "VERSION", "V1", {"VERSION,NUV/A/PROCESS,//GB0010001,V1,"}, false},
      {"NEW", "", "CUSTOMER", "C1", {"CUSTOMER,NUV/A/PROCESS,//GB0010001,C1,"}, true},
      {"NEW", "GB0010002", "CUSTOMER", "C1", {"CUSTOMER,NUV/A/PROCESS,//GB0010002,C1,"}, true},
      {"NEW", "", "VERSION", "V1", {"VERSION,NUV/A/PROCESS,//GB0010001,V1,"}, false},
  };
  C().NUV_BCON_DEL_OTHER_COMP_RECS = Var("YES");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.functionality) + " " + c.target + " " + c.app);
    requests.clear();
    // Both copies are rewritten per case, because an earlier case may have deleted one of them.
    write("FBNK.CUSTOMER$NAU", "C1", record("CUSTOMER", "INAU"));
    write("FBR2.CUSTOMER$NAU", "C1", record("CUSTOMER", "INAU"));
    C().NUV_BCON_FUNCTIONALITY = Var(c.functionality);
    C().NUV_BCON_TO_COMPANY = Var(c.target);
    const std::vector<std::string> lines = authorise(c.app, c.id);
    EXPECT_EQ(requests, c.requests);
    const bool target2 = std::string(c.target) == "GB0010002";
    // The copy expected to be deleted is the one in the company not targeted: BR2's under an empty
    // target, BNK's under GB0010002.
    const std::string other = target2 ? "FBNK.CUSTOMER$NAU" : "FBR2.CUSTOMER$NAU";
    if (std::string(c.app) == "CUSTOMER") {
      EXPECT_EQ(!exists(other, "C1"), c.otherCopyDeleted);
    }
    if (c.otherCopyDeleted) {
      EXPECT_EQ(lines.back(), std::string(target2 ? "BNK" : "BR2") + " - CUSTOMER$NAU>C1 - DELETED SUCCESSFULLY");
    }
  }
}

TEST_F(AuthoriseRecord, DeletionAfterAFailedRequestUsesTheRealIdAsOneQuotedItem) {
  C().NUV_BCON_FUNCTIONALITY = Var("NEW");
  C().NUV_BCON_DEL_OTHER_COMP_RECS = Var("YES");
  // Every request is refused, yet the copy in BR2 is still deleted.
  reply = [](const std::string&) { return refusal("NO"); };
  for (const char* id : {"C 1", "C", "1", "A,B"}) {
    write("FBNK.CUSTOMER$NAU", id, record("CUSTOMER", "INAU"));
    write("FBR2.CUSTOMER$NAU", id, record("CUSTOMER", "INAU"));
  }
  // "C 1" is deleted as one item; the separate records C and 1 are left untouched.
  EXPECT_EQ(authorise("CUSTOMER", "C 1").back(), "BR2 - CUSTOMER$NAU>C 1 - DELETED SUCCESSFULLY");
  EXPECT_FALSE(exists("FBR2.CUSTOMER$NAU", "C 1"));
  EXPECT_TRUE(exists("FBR2.CUSTOMER$NAU", "C"));
  EXPECT_TRUE(exists("FBR2.CUSTOMER$NAU", "1"));
  authorise("CUSTOMER", "A,B");
  EXPECT_FALSE(exists("FBR2.CUSTOMER$NAU", "A,B"));

  // An id holding a quote cannot be one quoted item: it is left alone.
  for (const char* id : {"C\"1", "C'1"}) {
    write("FBNK.CUSTOMER$NAU", id, record("CUSTOMER", "INAU"));
    write("FBR2.CUSTOMER$NAU", id, record("CUSTOMER", "INAU"));
    // An id holding either kind of quote is left in place, with a line saying why.
    EXPECT_EQ(authorise("CUSTOMER", id).back(),
              "BR2 - CUSTOMER$NAU>C?1 - NOT DELETED: THE ID CANNOT BE QUOTED");
    EXPECT_TRUE(exists("FBR2.CUSTOMER$NAU", id));
  }
}

TEST_F(AuthoriseRecord, CopiesInCompaniesTheOperatorHasNoRightsInStay) {
  Var user = read("F.USER", "INPUTTER");
  // INPUTTER's field 5 is narrowed to GB0010001, and the copy in BR2 then stays, as the expected
  // line reports no rights in GB0010002.
  user.replace(5, Var("GB0010001"));
  write("F.USER", "INPUTTER", user);
  C().NUV_BCON_FUNCTIONALITY = Var("NEW");
  C().NUV_BCON_DEL_OTHER_COMP_RECS = Var("YES");
  write("FBNK.CUSTOMER$NAU", "C1", record("CUSTOMER", "INAU"));
  write("FBR2.CUSTOMER$NAU", "C1", record("CUSTOMER", "INAU"));
  EXPECT_EQ(authorise("CUSTOMER", "C1").back(),
            "BR2 - CUSTOMER$NAU>C1 - NOT DELETED: NO RIGHTS IN COMPANY GB0010002");
  EXPECT_TRUE(exists("FBR2.CUSTOMER$NAU", "C1"));
}

TEST_F(AuthoriseRecord, TwoFailuresGiveTwoEntriesAndTheSlotKeepsTheSecond) {
  C().NUV_BCON_FUNCTIONALITY = Var("NEW");
  C().NUV_BCON_TO_COMPANY = Var("ALL");
  write("FBNK.CUSTOMER$NAU", "C1", record("CUSTOMER", "INAU"));
  const std::string longText(100, 'E');
  reply = [&](const std::string& r) {
    // The refusal text depends on which company the request names, so the two failures can be told
    // apart.
    return refusal((r.find("GB0010001") != std::string::npos ? "FIRST" : "SECOND") + longText);
  };
  EXPECT_EQ(authorise("CUSTOMER", "C1"),
            (std::vector<std::string>{"GB0010001 - CUSTOMER>C1 - *** AUTHORISATION FAILURE ***",
                                      "GB0010002 - CUSTOMER>C1 - *** AUTHORISATION FAILURE ***"}));
  // Each failure appends its own retry entry, while ERR_MSG keeps only the second error.
  EXPECT_EQ(readable(C().NUV_BCON_DL_FILES_RETRY_LIST), "CUSTOMER>C1^CUSTOMER>C1");
  EXPECT_EQ(readable(C().NUV_BCON_ERR_MSG), "CUSTOMER>C1=SECOND" + longText);
  // The stored return message is cut to 80 characters: "SECOND" plus 100 E's is 106 long and keeps
  // its first 80.
  const std::string cut = ("SECOND" + longText).substr(0, 80);
  EXPECT_EQ(readable(C().NUV_BCON_OFS_RET_MSG.extract(2)), "BNK CUSTOMER>C1 - OFS RETURN MSG -> " + cut);
}

TEST_F(AuthoriseRecord, BatchRecordsAreExaminedUnderTheirCompanyPrefix) {
  // Single company: the prefix is dropped.
  write("F.BATCH$NAU", "B1", record("BATCH", "INAU"));
  // In a single company the BNK/ prefix is dropped and B1 is sent.
  authorise("BATCH", "BNK/B1");
  EXPECT_EQ(requests, std::vector<std::string>{"BATCH,NUV/A/PROCESS,//GB0010001,B1,"});

  // Multi-company, class INT (no BATCH.NEW.COMPANY record): the master's
  // mnemonic.
  C().NUV_BCON_MULTI_COMPANY = Var(1);
  write("F.BATCH$NAU", "BNK/B1", record("BATCH", "INAU"));
  requests.clear();
  authorise("BATCH", "B1");
  // In multi-company mode with no BATCH.NEW.COMPANY record, the master's mnemonic is added and "/"
  // is carried as "#".
  EXPECT_EQ(requests, std::vector<std::string>{"BATCH,NUV/A/PROCESS,//GB0010001,BNK#B1,"});

  // Another class: once per company, a company without mnemonic logged.
  write("F.BATCH.NEW.COMPANY", "B1", Var("CUS"));
  write("F.BATCH$NAU", "BR2/B1", record("BATCH", "INAU"));
  C().NUV_BCON_COMPANY_LIST = marks("GB0010001^GB0010077^GB0010002");
  requests.clear();
  // With class CUS, each company in the list is tried: GB0010077 has no mnemonic and is logged,
  // and the other two records are sent, both through GB0010001.
  EXPECT_EQ(authorise("BATCH", "B1"),
            (std::vector<std::string>{"GB0010001 - BATCH>BNK/B1 - AUTHORISATION SUCCESSFUL",
                                      "*** UNABLE TO GET MNEMONIC FOR COMPANY GB0010077 ***",
                                      "GB0010001 - BATCH>BR2/B1 - AUTHORISATION SUCCESSFUL"}));
  EXPECT_EQ(requests.size(), 2u);
}

TEST_F(AuthoriseRecord, BatchIdWithoutPrefixRoutedPerCompanyKeepsItsName) {
  C().NUV_BCON_FUNCTIONALITY = Var("NEW");
  C().NUV_BCON_TO_COMPANY = Var("ALL");
  write("F.BATCH$NAU", "B1", record("BATCH", "INAU"));
  authorise("BATCH", "B1");
  // Under NEW ALL, each company's request carries that company's mnemonic in front of the bare id.
  EXPECT_EQ(requests, (std::vector<std::string>{"BATCH,NUV/A/PROCESS,//GB0010001,BNK#B1,",
                                                "BATCH,NUV/A/PROCESS,//GB0010002,BR2#B1,"}));
}

TEST_F(AuthoriseRecord, TheHostAuthorisesARestoredVersion) {
  // With the stub gone, the real OFS manager authorises the record, moving it from "$NAU" to the
  // live file with field 67 unchanged.
  manager_.reset();
  Var v("");
  v.replace(3, Var("0"));
  v.replace(67, Var("RELEASED VERSION"));
  v.replace(fieldNo("VERSION", "RECORD.STATUS"), Var("INAU"));
  write("F.VERSION$NAU", "CUSTOMER,NUV.TEST", v);
  EXPECT_EQ(authorise("VERSION", "CUSTOMER,NUV.TEST"),
            std::vector<std::string>{"GB0010001 - VERSION>CUSTOMER?NUV.TEST - AUTHORISATION SUCCESSFUL"});
  EXPECT_TRUE(exists("F.VERSION", "CUSTOMER,NUV.TEST"));
  EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
  EXPECT_EQ(read("F.VERSION", "CUSTOMER,NUV.TEST").extract(67).str(), "RELEASED VERSION");
}

}  // namespace
