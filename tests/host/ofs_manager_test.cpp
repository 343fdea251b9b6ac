// The OFS manager driving the host's example application HOST.TEST (whose
// hooks each test sets) and the host's own applications, with replies
// checked as the strings the toolkit's readers will judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "host/commons.h"
#include "host/fileio.h"
#include "host/ofs.h"
#include "host/session.h"
#include "host/users.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "template_fixture.h"

namespace {

namespace tt = templatetest;
using host::HookPoint;

// The reply with its message id (which changes with every request) as "M".
std::string plain(const std::string& reply) {
  const std::size_t a = reply.find('/');
  if (a == std::string::npos) return reply;
  const std::size_t b = reply.find('/', a + 1);
  return reply.substr(0, a + 1) + "M" + reply.substr(b);
}

// The audit tokens of an input by INPUTTER at terminal 7, 15 JAN 2024 14:00.
const std::string kInau =
    "RECORD.STATUS:1:1=INAU,CURR.NO:1:1=1,INPUTTER:1:1=7_INPUTTER,DATE.TIME:1:1=2401151400,"
    "CO.CODE:1:1=GB0010001";
const std::string kLive =
    "CURR.NO:1:1=1,INPUTTER:1:1=7_INPUTTER,DATE.TIME:1:1=2401151400,AUTHORISER:1:1=7_INPUTTER,"
    "CO.CODE:1:1=GB0010001";

class OfsManager : public tt::TemplateTest {
 protected:
  void SetUp() override {
    TemplateTest::SetUp();
    mv::useFixedClock(20469, 14 * 3600);
    version("NOW", {{3, "0"}});
    version("FIX", {{7, "TEMPLATE.TEST.FIX.ID"}});
  }
  static std::string inside(const std::string& message, const std::string& source = "BCON") {
    return plain(host::processOfsRequest(source, message, host::OfsOrigin::Inside));
  }
  static std::string outside(const std::string& message) {
    return plain(host::processOfsRequest(host::kOutsideSource, message, host::OfsOrigin::Outside));
  }
  static std::size_t count(const std::string& file) {
    mv::File f;
    std::vector<std::string> ids;
    if (host::openHostFile(file, f).ok()) {
      EXPECT_TRUE(f.selectIds(ids).ok()) << file;
    }
    return ids.size();
  }
  static std::size_t records() { return count("F.HOST.TEST") + count("F.HOST.TEST$NAU"); }
};

TEST_F(OfsManager, InputsAuthorisesAndDeletes) {
  EXPECT_EQ(inside("HOST.TEST/I/PROCESS,,R1,NAME=Alice,ITEM:2=two,LINE.VALUE:1:2=\"a,b\","),
            "R1/M/1,NAME:1:1=Alice,ITEM:2:1=two,LINE.VALUE:1:2=\"a,b\"," + kInau);
  EXPECT_EQ(read("F.HOST.TEST$NAU", "R1").extract(tt::kStatus).str(), "INAU");

  EXPECT_EQ(inside("HOST.TEST/A/PROCESS,AUTHORISER//,R1,"),
            "R1/M/1,NAME:1:1=Alice,ITEM:2:1=two,LINE.VALUE:1:2=\"a,b\",CURR.NO:1:1=1,"
            "INPUTTER:1:1=7_INPUTTER,DATE.TIME:1:1=2401151400,AUTHORISER:1:1=7_AUTHORISER,"
            "CO.CODE:1:1=GB0010001");
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "R1"));
  EXPECT_EQ(read("F.HOST.TEST", "R1").extract(tt::kName).str(), "Alice");

  // D takes an unauthorised record back; the reply shows what was deleted.
  EXPECT_EQ(inside("HOST.TEST/I/PROCESS,,R2,NAME=Bob"), "R2/M/1,NAME:1:1=Bob," + kInau);
  EXPECT_EQ(inside("HOST.TEST/D/PROCESS,,R2,").substr(0, 22), "R2/M/1,NAME:1:1=Bob,RE");
  EXPECT_FALSE(exists("F.HOST.TEST$NAU", "R2"));
  EXPECT_EQ(mv::heldLockCount(), 0u);
}

TEST_F(OfsManager, TheVersionAndTheRequestDecideTheAuthorisers) {
  EXPECT_EQ(inside("HOST.TEST,NOW/I/PROCESS,,R1,NAME=x"), "R1/M/1,NAME:1:1=x," + kLive);
  // AUTH.NO of the full header speaks for the request, with or without a version.
  EXPECT_EQ(inside("HOST.TEST/I/PROCESS//0,,R2,NAME=y"), "R2/M/1,NAME:1:1=y," + kLive);
  EXPECT_EQ(inside("HOST.TEST,NOW/I/PROCESS//1,,R3,NAME=z"), "R3/M/1,NAME:1:1=z," + kInau);
  EXPECT_EQ(count("F.HOST.TEST"), 2u);
  EXPECT_EQ(inside("HOST.TEST,GONE/I/PROCESS,,R4,NAME=z"),
            "R4/M/-1/NO,VERSION HOST.TEST;GONE MISSING");
}

// Trust comes from the driver that started the run, never from the name
// called: under a driver that says Outside, the manager called by name
// checks a named user's password whatever the source.
TEST_F(OfsManager, TheDriverDecidesWhereRequestsByNameComeFrom) {
  struct Origin {
    ~Origin() { host::setDriverOrigin(host::OfsOrigin::Inside); }
  } restore;
  auto byName = [](const std::string& message) {
    mv::Var source("BCON"), m(message);
    mv::call("OFS.ORVANE.MANAGER", {&source, &m});
    return plain(m.str());
  };
  EXPECT_EQ(inside("HOST.TEST/I/PROCESS,,R1,NAME=a"), "R1/M/1,NAME:1:1=a," + kInau);
  EXPECT_EQ(inside("HOST.TEST/I/PROCESS,,R2,NAME=b"), "R2/M/1,NAME:1:1=b," + kInau);
  host::setDriverOrigin(host::OfsOrigin::Outside);
  EXPECT_EQ(byName("HOST.TEST/A/PROCESS,AUTHORISER//,R1,"), "SECURITY VIOLATION");
  EXPECT_TRUE(exists("F.HOST.TEST$NAU", "R1"));
  EXPECT_EQ(byName("HOST.TEST/A/PROCESS,AUTHORISER/" + root_.password() + "/,R1,").substr(0, 7),
            "R1/M/1,");
  host::setDriverOrigin(host::OfsOrigin::Inside);
  EXPECT_EQ(byName("HOST.TEST/A/PROCESS,AUTHORISER//,R2,").substr(0, 7), "R2/M/1,");
}

TEST_F(OfsManager, ReplyIdsAreWrittenEscaped) {
  // The version's id routine turns "#" into "/": record BNK/B1, answered as BNK#B1.
  EXPECT_EQ(inside("HOST.TEST,FIX/I/PROCESS,//,BNK#B1,NAME=b"), "BNK#B1/M/1,NAME:1:1=b," + kInau);
  EXPECT_TRUE(exists("F.HOST.TEST$NAU", "BNK/B1"));
  EXPECT_EQ(inside("HOST.TEST/I/PROCESS,//,A?B,NAME=c"), "A?B/M/1,NAME:1:1=c," + kInau);
  EXPECT_TRUE(exists("F.HOST.TEST$NAU", "A,B"));
  // A rejection names its record the same way, so every reader finds its
  // status in the third "/"-part.
  const std::string r = inside("HOST.TEST,FIX/A/PROCESS,//,BNK#B2,");
  EXPECT_EQ(r, "BNK#B2/M/-1/NO,BNK-B2 - RECORD NOT FOUND IN UNAUTHORISED FILE");
  EXPECT_EQ(std::count(r.begin(), r.end(), '/'), 3) << r;
}

TEST_F(OfsManager, RejectionsSayWhyAndWriteNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HOST.TEST/I/PROCESS,,R1,NOPE:2:3=x,NAME=y", "R1/M/-1/NO,NOPE:2:3=NOPE - INVALID FIELD"},
      {"HOST.TEST/I/PROCESS,,R1,NAME=ok,CATEGORY=Z", "R1/M/-1/NO,CATEGORY:1:1=INPUT NOT ALLOWED"},
      {"HOST.TEST/A/PROCESS,,R1,", "R1/M/-1/NO,R1 - RECORD NOT FOUND IN UNAUTHORISED FILE"},
      {"HOST.TEST/B/PROCESS,,R1,", "R1/M/-1/NO,FUNCTION B NOT ALLOWED"},
      {"HOST.TEST/I/PROCESS/5/,,R1,", "R1/M/-1/NO,5 - INVALID ZEH.CONTROL"},
      {"NAME:1:1=x,ITEM:1:1=y,", "/M/-1/NO,HEADER MISSING"},
      {"HOST.TEST/I/PROCESS,,R1,NAME=say \"hi, there\",ITEM=1",
       "R1/M/-1/NO,INVALID TOKEN  there\" (NO =)"},
      {"HOST.TEST/I/PROCESS,,R1," + std::string(1 << 20, ','), "R1/M/-1/NO,EMPTY TOKEN"},
      {std::string("HOST.TEST/I/PROCESS,,R1,NAME=a\0b", 32), "/M/-1/NO,INVALID CHARACTER IN REQUEST"},
      {"NO.SUCH.APP/I/PROCESS,,R1,", "R1/M/-1/NO,APPLICATION NO.SUCH.APP MISSING"},
      // a routine that is no application is not called
      {"SIGN.OFF/I/PROCESS,,R1,", "R1/M/-1/NO,APPLICATION SIGN.OFF MISSING"},
      // a comma in a password shifts the parts: nothing of what follows is echoed
      {"HOST.TEST/I/PROCESS,INPUTTER/x,y,SECRET/BNK,NAME=x", "/M/-1/NO,REQUEST MALFORMED"},
  };
  for (const auto& [request, reply] : cases) {
    SCOPED_TRACE(request.substr(0, 60));
    EXPECT_EQ(inside(request), reply);
  }
  EXPECT_EQ(records(), 0u);
  EXPECT_EQ(mv::heldLockCount(), 0u);
  EXPECT_EQ(plain(host::processOfsRequest("NO.SUCH.SOURCE", "HOST.TEST/I/PROCESS,,R1,NAME=x",
                                          host::OfsOrigin::Inside)),
            "R1/M/-1/NO,OFS.SOURCE RECORD MISSING");
}

TEST_F(OfsManager, ACorrectedRecordCommitsAfterARefusedCommit) {
  tt::hook(HookPoint::Crossval) = [](host::Commons& H) {
    if (H.R_NEW(tt::kName).str() == "BAD") {
      H.AF = 1;
      H.ETEXT = "NAME MAY NOT BE BAD, OR/AND WORSE";
      mv::call("STORE.END.ERROR", {});
    }
  };
  EXPECT_EQ(inside("HOST.TEST/I/PROCESS,,R1,NAME=BAD"),
            "R1/M/-1/NO,NAME:1:1=NAME MAY NOT BE BAD; OR-AND WORSE");
  EXPECT_EQ(records(), 0u);
  EXPECT_EQ(inside("HOST.TEST/I/PROCESS,,R1,NAME=GOOD"), "R1/M/1,NAME:1:1=GOOD," + kInau);
}

TEST_F(OfsManager, OverridesAreAnsweredAndReported) {
  tt::hook(HookPoint::Override) = [](host::Commons& H) {
    H.TEXT = "CAREFUL, NOW";
    mv::Var one("1");
    mv::call("STORE.OVERRIDE", {&one});
  };
  EXPECT_EQ(inside("HOST.TEST/I/PROCESS,,R1,NAME=o"),
            "R1/M/1,NAME:1:1=o," + kInau + ",OVERRIDE:1:1=\"CAREFUL, NOW{CAREFUL, NOW\"");
  EXPECT_EQ(read("F.HOST.TEST$NAU", "R1").extract(9).str(), "CAREFUL, NOW");
}

TEST_F(OfsManager, ValidateRunsTheChecksAndWritesNothing) {
  EXPECT_EQ(inside("HOST.TEST/I/VALIDATE,,R1,NAME=v"), "R1/M/1,NAME:1:1=v," + kInau);
  EXPECT_EQ(inside("HOST.TEST/I/VALIDATE,,R1,NOPE=v"), "R1/M/-1/NO,NOPE:1:1=NOPE - INVALID FIELD");
  EXPECT_EQ(records(), 0u);
  EXPECT_EQ(mv::heldLockCount(), 0u);
}

TEST_F(OfsManager, SeeShowsTheRecordAndChangesNothing) {
  ASSERT_EQ(inside("HOST.TEST,NOW/I/PROCESS,,R1,NAME=shown,ITEM=i1,ITEM:2=i2").substr(0, 6),
            "R1/M/1");
  EXPECT_EQ(inside("HOST.TEST/S/PROCESS,,R1"),
            "R1/M/1,NAME:1:1=shown,ITEM:1:1=i1,ITEM:2:1=i2," + kLive);
  EXPECT_EQ(inside("HOST.TEST/S/PROCESS,,R1,NAME=x"), "R1/M/-1/NO,FUNCTION S TAKES NO FIELDS");
  EXPECT_EQ(read("F.HOST.TEST", "R1").extract(tt::kCurrNo).str(), "1");
}

// The caller's context is its own: whatever a request does, the caller finds
// its application, record, function, company and user as it left them.
TEST_F(OfsManager, TheCallersContextComesBackIntact) {
  tt::hook(HookPoint::CheckFields) = [](host::Commons& H) {
    if (H.COMI.str() == "FATAL") host::fatalError("HOST.TEST.CHECK.FIELDS", "BOOM");
  };
  std::string seenOperator, seenCompany, seenZeh;
  tt::hook(HookPoint::CheckRecord) = [&](host::Commons& H) {
    seenOperator = H.OPERATOR.str();
    seenCompany = H.ID_COMPANY.str();
    seenZeh = H.ZEHACTIVE.str() + " " + H.APPLICATION.str() + " " + H.V_FUNCTION.str() + " " +
              H.OFS_SOURCE_REC.extract(2).str();
  };
  host::Commons& h = H();
  h.APPLICATION = "BUILD.CONTROL";
  h.V_FUNCTION = "V";
  h.ID_NEW = "PKG.1";
  h.R_NEW(1) = "PACKAGE";
  h.R_NEW(113) = "LAST";
  h.F(1) = "XX.PKG";
  const auto check = [&](const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(h.APPLICATION.str(), "BUILD.CONTROL");
    EXPECT_EQ(h.V_FUNCTION.str(), "V");
    EXPECT_EQ(h.ID_NEW.str(), "PKG.1");
    EXPECT_EQ(h.R_NEW(1).str(), "PACKAGE");
    EXPECT_EQ(h.R_NEW(113).str(), "LAST");
    EXPECT_EQ(h.R_NEW(2).str(), "");
    EXPECT_EQ(h.ZEHACTIVE.str(), "");
    EXPECT_TRUE(h.OFS_SOURCE_REC.empty());
    EXPECT_EQ(h.F(1).str(), "XX.PKG");
    EXPECT_EQ(h.OPERATOR.str(), "INPUTTER");
    EXPECT_EQ(h.R_USER.extract(2).str(), "INPUTTER");
    EXPECT_EQ(h.ID_COMPANY.str(), "GB0010001");
    EXPECT_EQ(h.R_COMPANY(3).str(), "BNK");
    EXPECT_TRUE(h.E.empty());
    EXPECT_TRUE(h.R_VERSION(3).empty());
  };
  EXPECT_EQ(inside("HOST.TEST,NOW/I/PROCESS,AUTHORISER//GB0010002,R1,NAME=x").substr(0, 6),
            "R1/M/1");
  EXPECT_EQ(seenOperator, "AUTHORISER");
  EXPECT_EQ(seenCompany, "GB0010002");
  EXPECT_EQ(seenZeh, "1 HOST.TEST I ORVANE");
  check("after a success");
  inside("HOST.TEST/I/PROCESS,,R2,NOPE=x");
  check("after a rejection");
  inside("HOST.TEST/I/PROCESS,,R3,NAME=FATAL");
  check("after a fatal error");
  inside("HOST.TEST/Q/PROCESS,,R3,");
  check("after a malformed request");
}

TEST_F(OfsManager, AFatalErrorInsideBecomesARejectionAndTheCallerKeepsItsLocks) {
  tt::hook(HookPoint::CheckFields) = [](host::Commons& H) {
    if (H.COMI.str() == "LOCK") {
      mv::File f;
      mv::Var rec;
      ASSERT_TRUE(host::openHostFile("F.HOST.TEST", f).ok());
      EXPECT_EQ(f.readU(mv::Var("OTHER"), rec).outcome, mv::Outcome::NotFound);
    }
    if (H.COMI.str() == "FATAL") host::fatalError("HOST.TEST.CHECK.FIELDS", "BOOM, REALLY/BAD");
  };
  mv::File live;
  ASSERT_TRUE(host::openHostFile("F.HOST.TEST", live).ok());
  mv::Var mine;
  ASSERT_EQ(live.readU(mv::Var("CALLER"), mine).outcome, mv::Outcome::NotFound);  // the caller's own lock, held across requests
  ASSERT_EQ(mv::heldLockCount(), 1u);
  EXPECT_EQ(inside("HOST.TEST/I/PROCESS,,R1,ITEM=LOCK,NAME=FATAL"), "R1/M/-1/NO,BOOM; REALLY-BAD");
  EXPECT_EQ(mv::heldLockCount(), 1u);  // R1 and OTHER released, CALLER kept
  EXPECT_EQ(records(), 0u);
  // The caller goes on: the next request runs as usual.
  EXPECT_EQ(inside("HOST.TEST/I/PROCESS,,R1,NAME=fine"), "R1/M/1,NAME:1:1=fine," + kInau);
  EXPECT_EQ(mv::heldLockCount(), 1u);
}

TEST_F(OfsManager, WhoMaySendWhat) {
  std::string seenOperator;
  tt::hook(HookPoint::CheckRecord) = [&](host::Commons& H) { seenOperator = H.OPERATOR.str(); };
  const std::string pw = root_.password();
  const std::string app = "HOST.TEST/I/PROCESS,";
  enum class From { Inside, Outside };
  struct Sender {
    const char* why;
    From from;
    const char* source;  // the source of a request from inside
    std::string user;    // the request's user part, user/password/company
    bool accepted;
    const char* runsAs;  // the operator the record is checked under ("" not looked at)
  };
  const std::vector<Sender> senders = {
      {"empty user: the signed-on operator", From::Inside, "BCON", "", true, "INPUTTER"},
      {"empty user from outside", From::Outside, "", "", true, ""},
      {"a named user through a trusting source", From::Inside, "BCON", "AUTHORISER//", true, "AUTHORISER"},
      {"a wrong password", From::Inside, "BCON", "AUTHORISER/wrong/", false, ""},
      {"a user who does not exist", From::Inside, "BCON", "NOBODY//", false, ""},
      {"a source that does not trust callers, no password", From::Inside, "BROWSER", "AUTHORISER//", false, ""},
      {"a source that does not trust callers, the password", From::Inside, "BROWSER",
       "AUTHORISER/" + pw + "/", true, "AUTHORISER"},
      {"outside, no password", From::Outside, "", "AUTHORISER//", false, ""},
      {"outside, a wrong password", From::Outside, "", "AUTHORISER/" + pw + "x/", false, ""},
      {"outside, the password and a company", From::Outside, "", "AUTHORISER/" + pw + "/GB0010002", true,
       "AUTHORISER"},
      {"a user without rights, outside", From::Outside, "", "NORIGHTS/" + pw + "/", false, ""},
      {"a user without rights, inside", From::Inside, "BCON", "NORIGHTS//", false, ""},
      {"a company the user may not work in", From::Inside, "BCON", "AUTHORISER//GB0010077", false, ""},
  };
  for (const Sender& s : senders) {
    SCOPED_TRACE(s.why);
    seenOperator.clear();
    const std::string request = app + s.user + ",R1,NAME=a";
    const std::string reply = s.from == From::Inside ? inside(request, s.source) : outside(request);
    if (s.accepted) {
      EXPECT_NE(reply.find("/M/1,"), std::string::npos) << reply;
    } else {
      EXPECT_EQ(reply, "SECURITY VIOLATION");
    }
    EXPECT_EQ(reply.find(pw), std::string::npos);
    if (*s.runsAs) {
      EXPECT_EQ(seenOperator, s.runsAs);
    }
  }

  // Rights by application and function (USER fields 6 and 7); the operator's
  // rights count for an empty user part too.
  struct Rights {
    const char* user;
    const char* applications;  // nullptr leaves field 6 as it is
    const char* functions;
    std::string request;
    bool accepted;
  };
  const std::vector<Rights> rights = {
      {"AUTHORISER", "HOST.TEST", "S_A", app + "AUTHORISER//,R1,NAME=a", false},
      {"AUTHORISER", "HOST.TEST", "S_A", "HOST.TEST/S/PROCESS,AUTHORISER//,R1", true},
      {"AUTHORISER", "HOST.TEST", "S_A", "VERSION/S/PROCESS,AUTHORISER//,HOST.TEST?NOW", false},
      {"INPUTTER", nullptr, "S", app + ",R1,NAME=a", false},
  };
  for (const Rights& r : rights) {
    SCOPED_TRACE(r.request);
    mv::Var rec = read("F.USER", r.user);
    if (r.applications) rec.replace(6, mv::Var(r.applications));
    rec.replace(7, mv::Var(r.functions));
    write("F.USER", r.user, rec);
    const std::string reply = inside(r.request);
    if (r.accepted) {
      EXPECT_NE(reply.find("/M/1,"), std::string::npos) << reply;
    } else {
      EXPECT_EQ(reply, "SECURITY VIOLATION");
    }
  }
  // Passwords reach no transcript and no common.
  EXPECT_EQ(terminal_->transcript().find(pw), std::string::npos);
  EXPECT_EQ(H().OFS_MESSAGE.str().find(pw), std::string::npos);
}

// A refused request tells nothing of which users exist: one naming a user
// who does not exist pays the slow hash (against the stand-in) as one naming
// a known user with a wrong password does, so the two take about as long.
// Compared as a ratio of medians over rounds that alternate which goes
// first, never as a time.
// A refused sign-on does the same work whether or not the user exists: one
// full password check each, so its time tells nothing of the name.
TEST_F(OfsManager, ARefusedRequestTakesAsLongWhetherOrNotTheUserExists) {
  // The cost real accounts use, the most common in the store, so the
  // stand-in hash costs it too.
  ASSERT_TRUE(host::setPassword("AUTHORISER", "the-right-one", host::HashCost::Interactive).ok());
  ASSERT_TRUE(host::setPassword("NORIGHTS", "another-one", host::HashCost::Interactive).ok());
  for (const char* user : {"AUTHORISER", "NOBODY"}) {
    const std::uint64_t checks = host::fullPasswordChecks();
    EXPECT_EQ(outside(std::string("HOST.TEST/S/PROCESS,") + user + "/wrong-password/,R1,"), "SECURITY VIOLATION")
        << user;
    EXPECT_EQ(host::fullPasswordChecks(), checks + 1) << user;
  }
}

// The routine, as the toolkit calls it: the request goes in, the reply
// comes back in the same variable.
TEST_F(OfsManager, TheRoutineReplacesTheRequestWithTheReply) {
  mv::Var source("BCON"), message("HOST.TEST/I/PROCESS,,R9,NAME=via routine");
  mv::call("OFS.ORVANE.MANAGER", {&source, &message});
  EXPECT_EQ(plain(message.str()), "R9/M/1,NAME:1:1=via routine," + kInau);
  EXPECT_EQ(message.str().rfind("R9/BCON.", 0), 0u);
  EXPECT_EQ(source.str(), "BCON");
}

// The host's own applications, as the release engine drives them.
class OfsHostApplications : public OfsManager {};

TEST_F(OfsHostApplications, VersionCreationAndABatchIdWithASlash) {
  EXPECT_EQ(inside("VERSION,NUV/I/PROCESS,//,BATCH?NUV,NO.OF.AUTH:1:1=0,"
                   "ID.RTN:1:1=TEMPLATE.TEST.FIX.ID,DESCRIPTION:1:1=\"BATCHES, AT ONCE\","),
            "BATCH?NUV/M/1,NO.OF.AUTH:1:1=0,ID.RTN:1:1=TEMPLATE.TEST.FIX.ID,"
            "DESCRIPTION:1:1=\"BATCHES, AT ONCE\"," + kLive);
  const mv::Var v = read("F.VERSION", "BATCH,NUV");
  EXPECT_EQ(v.extract(7).str(), "TEMPLATE.TEST.FIX.ID");
  EXPECT_EQ(v.extract(3).str(), "0");

  // A restored record waiting in $NAU, authorised under its escaped id.
  mv::Var batch("");
  batch.replace(2, mv::Var("JOB1"));
  batch.replace(4, mv::Var("INAU"));
  write("F.BATCH$NAU", "BNK/B1", batch);
  EXPECT_EQ(inside("BATCH,NUV/A/PROCESS,//,BNK#B1,"),
            "BNK#B1/M/1,JOB.NAME:1:1=JOB1," + kLive);
  EXPECT_FALSE(exists("F.BATCH$NAU", "BNK/B1"));
  EXPECT_EQ(read("F.BATCH", "BNK/B1").extract(2).str(), "JOB1");
  // The same without the version's id routine names no such record.
  EXPECT_EQ(inside("BATCH/A/PROCESS,//,BNK#B1,"),
            "BNK#B1/M/-1/NO,BNK#B1 - RECORD NOT FOUND IN UNAUTHORISED FILE");
}

TEST_F(OfsHostApplications, AHeldStandardSelectionRecordIsCommittedWithItsDictionary) {
  mv::Var ss = read("F.STANDARD.SELECTION", "HOST.TEST");
  ss.replace(1, 1, mv::Var("NAME.RENAMED"));
  ss.replace(34, mv::Var("IHLD"));
  write("F.STANDARD.SELECTION$NAU", "HOST.TEST", ss);
  const std::string r = inside("STANDARD.SELECTION,NUV/I/PROCESS,//,HOST.TEST,");
  EXPECT_EQ(r.substr(0, 38), "HOST.TEST/M/1,SYS.FIELD.NAME:1:1=NAME.") << r;
  EXPECT_FALSE(exists("F.STANDARD.SELECTION$NAU", "HOST.TEST"));
  const mv::Var live = read("F.STANDARD.SELECTION", "HOST.TEST");
  EXPECT_EQ(live.extract(1, 1).str(), "NAME.RENAMED");
  EXPECT_EQ(live.extract(34).str(), "");
  mv::File dict;
  ASSERT_TRUE(mv::openDict("F.HOST.TEST", dict).ok());
  mv::Var item;
  EXPECT_TRUE(dict.read(mv::Var("NAME.RENAMED"), item).ok());
  EXPECT_EQ(item.extract(2).str(), "1");
}

}  // namespace
