// The OFS manager driving a small stand-in application that reads the
// request from its input source the way the application template does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/commons.h"
#include "host/fileio.h"
#include "host/input_source.h"
#include "host/ofs.h"
#include "host/session.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/locks.h"
#include "signed_on_fixture.h"

namespace {

constexpr char kApp[] = "OFS.TEST.APP";
constexpr char kLive[] = "F.OFS.TEST.APP";
constexpr char kNau[] = "F.OFS.TEST.APP$NAU";

// What the stand-in saw while it ran.
struct Seen {
  std::string zehActive, application, function, sourceType, operatorId, company, version;
};
Seen seen;

// Fields: 1 NAME, 2 LINE (multi-valued), 3 RECORD.STATUS, 4 INPUTTER,
// 5 CO.CODE. An id's "#" becomes "/" (the batch-id version routine's job).
// A value "FATAL" ends the run in FATAL.ERROR, "WARN" raises an override,
// "SAY" makes ERR show an error, "SKIP" refuses the commit silently,
// "LATER" refuses it through END.ERROR and T.ETEXT, "LOCK:<id>" locks
// another record first.
void standIn() {
  host::Commons& H = host::prologue();
  host::InputSource* in = host::currentInputSource();
  const char* names[] = {"NAME", "XX.LINE", "RECORD.STATUS", "INPUTTER", "CO.CODE"};
  for (std::size_t f = 1; f <= 5; ++f) H.F(f) = mv::Var(names[f - 1]);
  seen = {H.ZEHACTIVE.str(), H.APPLICATION.str(), H.V_FUNCTION.str(),
          H.OFS_SOURCE_REC.extract(2).str(), H.OPERATOR.str(), H.ID_COMPANY.str(),
          H.R_VERSION(3).str()};
  mv::File live, nau;
  ASSERT_TRUE(host::openHostFile(kLive, live).ok());
  ASSERT_TRUE(host::openHostFile(kNau, nau).ok());

  auto function = in->next();
  auto id = in->next();
  ASSERT_TRUE(function && id);
  H.ID_NEW = id->value.change("#", "/");
  mv::Var rec;
  const bool pending = nau.readU(H.ID_NEW, rec).ok();
  if (function->value.str() == "A" && !pending) {
    H.E = "RECORD MISSING";
    mv::call("ERR", {});
    nau.release(H.ID_NEW);
    while (in->next()) {
    }
    return;
  }
  if (!pending) live.read(H.ID_NEW, rec);
  H.R_NEW.parse(rec);
  bool refused = false;
  while (auto e = in->next()) {
    if (e->kind == host::InputEvent::Kind::Field) {
      long f = 0;
      for (std::size_t i = 1; i <= 5; ++i)
        if (H.F(i).str() == e->field || H.F(i).str() == "XX." + e->field) f = static_cast<long>(i);
      if (f == 0) {
        in->errors.push_back({e->field, e->v, e->s, "INVALID FIELD"});
        refused = true;
        continue;
      }
      const std::string& v = e->value.str();
      if (v == "FATAL") host::fatalError("OFS.TEST.APP", "BOOM, REALLY/BAD");
      if (v == "SAY") {
        H.E = "SAID";
        mv::call("ERR", {});
        refused = true;
      }
      if (v == "SKIP") refused = true;  // refused without a word
      if (v == "LATER") {               // refused at the commit, in T.ETEXT only
        H.END_ERROR = "Y";
        H.T_ETEXT = mv::Var("TOO LATE, SORRY");
        refused = true;
      }
      if (v == "WARN") {
        H.TEXT = "CAREFUL, NOW";
        mv::call("OVE", {});
      }
      if (v.rfind("LOCK:", 0) == 0) {
        mv::Var other;
        live.readU(mv::Var(v.substr(5)), other);
      }
      mv::Var r = H.R_NEW.build();
      r.replace(f, e->v, e->s, e->value);
      H.R_NEW.parse(r);
      continue;
    }
    if (e->kind != host::InputEvent::Kind::Command) break;
    if (refused || in->validateOnly()) {
      nau.release(H.ID_NEW);
      continue;
    }
    mv::Var r = H.R_NEW.build();
    r.replace(4, mv::Var(H.TNO.str() + "_" + H.OPERATOR.str()));
    r.replace(5, H.ID_COMPANY);
    const bool atOnce = e->value.str() == "AUT" || H.R_VERSION(3).str() == "0";
    r.replace(3, mv::Var(atOnce ? "" : "INAU"));
    if (atOnce) {
      live.write(H.ID_NEW, r);
      nau.remove(H.ID_NEW);
    } else {
      nau.write(H.ID_NEW, r);
    }
  }
}

MV_ROUTINE("OFS.TEST.APP", VRK_OFS_2ETEST_2EAPP, 0) { standIn(); }

// The reply with its message id (which changes with every request) as "M".
std::string plain(const std::string& reply) {
  const std::size_t a = reply.find('/');
  if (a == std::string::npos) return reply;
  const std::size_t b = reply.find('/', a + 1);
  return reply.substr(0, a + 1) + "M" + reply.substr(b);
}

class OfsManager : public testsupport::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(mv::createHashedFile(kLive).ok());
    ASSERT_TRUE(mv::createHashedFile(kNau).ok());
    ASSERT_TRUE(host::openHostFile(kLive, live_).ok());
    ASSERT_TRUE(host::openHostFile(kNau, nau_).ok());
    mv::File versions;
    ASSERT_TRUE(host::openHostFile("F.VERSION", versions).ok());
    versions.write(mv::Var("OFS.TEST.APP,NOW"), mv::Var("\xFE\xFE" "0"));
  }
  static std::string inside(const std::string& message, const std::string& source = "BCON") {
    return plain(host::processOfsRequest(source, message, host::OfsOrigin::Inside));
  }
  static std::string outside(const std::string& message) {
    return plain(host::processOfsRequest(host::kOutsideSource, message, host::OfsOrigin::Outside));
  }
  std::string record(const mv::File& f, const std::string& id) {
    mv::Var r;
    f.read(mv::Var(id), r);
    return r.convert("\xFE\xFD\xFC", "^]\\").str();
  }
  std::size_t records(const mv::File& f) {
    std::vector<std::string> ids;
    f.selectIds(ids);
    return ids.size();
  }
  mv::File live_, nau_;
};

TEST_F(OfsManager, InputsAndAuthorisesARecord) {
  EXPECT_EQ(inside("OFS.TEST.APP/I/PROCESS,,R1,NAME=Alice,LINE:2=two,LINE:1:2=\"a,b\","),
            "R1/M/1,NAME:1:1=Alice,LINE:1:2=\"a,b\",LINE:2:1=two,RECORD.STATUS:1:1=INAU,"
            "INPUTTER:1:1=7_INPUTTER,CO.CODE:1:1=GB0010001");
  EXPECT_EQ(record(nau_, "R1"), "Alice^\\a,b]two^INAU^7_INPUTTER^GB0010001");
  EXPECT_EQ(seen.zehActive, "1");
  EXPECT_EQ(seen.application, kApp);
  EXPECT_EQ(seen.function, "I");
  EXPECT_EQ(seen.sourceType, "ORVANE");

  EXPECT_EQ(inside("OFS.TEST.APP/A/PROCESS,,R1,"),
            "R1/M/1,NAME:1:1=Alice,LINE:1:2=\"a,b\",LINE:2:1=two,INPUTTER:1:1=7_INPUTTER,"
            "CO.CODE:1:1=GB0010001");
  EXPECT_EQ(records(nau_), 0u);
  EXPECT_EQ(record(live_, "R1"), "Alice^\\a,b]two^^7_INPUTTER^GB0010001");
}

TEST_F(OfsManager, VersionsAndTheirAuthoriserCount) {
  // NO.OF.AUTH 0 of the version: authorised at once.
  EXPECT_EQ(inside("OFS.TEST.APP,NOW/I/PROCESS,,R1,NAME=x"),
            "R1/M/1,NAME:1:1=x,INPUTTER:1:1=7_INPUTTER,CO.CODE:1:1=GB0010001");
  EXPECT_EQ(seen.version, "0");
  // AUTH.NO of the full header speaks for the request.
  EXPECT_EQ(inside("OFS.TEST.APP/I/PROCESS//0,,R2,NAME=y"),
            "R2/M/1,NAME:1:1=y,INPUTTER:1:1=7_INPUTTER,CO.CODE:1:1=GB0010001");
  EXPECT_EQ(records(live_), 2u);
  EXPECT_EQ(inside("OFS.TEST.APP,GONE/I/PROCESS,,R3,NAME=z"),
            "R3/M/-1/NO,VERSION OFS.TEST.APP;GONE MISSING");
}

TEST_F(OfsManager, ReplyIdsAreEscaped) {
  // The stand-in turns "#" into "/": record BNK/B1, answered as BNK#B1.
  EXPECT_EQ(inside("OFS.TEST.APP,NOW/I/PROCESS,//,BNK#B1,NAME=b"),
            "BNK#B1/M/1,NAME:1:1=b,INPUTTER:1:1=7_INPUTTER,CO.CODE:1:1=GB0010001");
  EXPECT_EQ(record(live_, "BNK/B1"), "b^^^7_INPUTTER^GB0010001");
  EXPECT_EQ(inside("OFS.TEST.APP,NOW/I/PROCESS,//,A?B,NAME=c"),
            "A?B/M/1,NAME:1:1=c,INPUTTER:1:1=7_INPUTTER,CO.CODE:1:1=GB0010001");
  EXPECT_EQ(record(live_, "A,B"), "c^^^7_INPUTTER^GB0010001");
  // A rejection names the record the same way.
  EXPECT_EQ(inside("OFS.TEST.APP/A/PROCESS,//,BNK#B2,"), "BNK#B2/M/-1/NO,RECORD MISSING");
}

TEST_F(OfsManager, RejectionsNameTheFieldOrTheRecordAndWriteNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"OFS.TEST.APP/I/PROCESS,,R1,NOPE:2:3=x,NAME=y", "R1/M/-1/NO,NOPE:2:3=INVALID FIELD"},
      {"OFS.TEST.APP/I/PROCESS,,R1,NAME=SAY", "R1/M/-1/NO,SAID"},
      {"OFS.TEST.APP/A/PROCESS,,R1,", "R1/M/-1/NO,RECORD MISSING"},
      {"OFS.TEST.APP/I/PROCESS,,R1,NAME=SKIP", "R1/M/-1/NO,RECORD NOT WRITTEN"},
      {"OFS.TEST.APP/I/PROCESS,,R1,NAME=LATER", "R1/M/-1/NO,NAME:1:1=TOO LATE; SORRY"},
      {"OFS.TEST.APP/B/PROCESS,,R1,", "R1/M/-1/NO,FUNCTION B NOT ALLOWED"},
      {"NAME:1:1=x,LINE:1:1=y,", "/M/-1/NO,HEADER MISSING"},
      {"OFS.TEST.APP/I/PROCESS,,R1,NAME=say \"hi, there\",LINE=1",
       "R1/M/-1/NO,INVALID TOKEN  there\" (NO =)"},
      {"OFS.TEST.APP/I/PROCESS,,R1," + std::string(1 << 20, ','), "R1/M/-1/NO,EMPTY TOKEN"},
      {std::string("OFS.TEST.APP/I/PROCESS,,R1,NAME=a\0b", 35), "/M/-1/NO,INVALID CHARACTER IN REQUEST"},
      {"NO.SUCH.APP/I/PROCESS,,R1,", "R1/M/-1/NO,APPLICATION NO.SUCH.APP MISSING"},
  };
  for (const auto& [request, reply] : cases) {
    SCOPED_TRACE(request.substr(0, 60));
    EXPECT_EQ(inside(request), reply);
  }
  EXPECT_EQ(records(live_) + records(nau_), 0u);
  EXPECT_EQ(plain(host::processOfsRequest("NO.SUCH.SOURCE", "OFS.TEST.APP/I/PROCESS,,R1,NAME=x",
                                          host::OfsOrigin::Inside)),
            "R1/M/-1/NO,OFS.SOURCE RECORD MISSING");
  // Every reply keeps its shape for the readers: four "/"-parts, status -1.
  const std::string r = host::processOfsRequest("BCON", "OFS.TEST.APP/I/PROCESS,,R/1,NOPE=x",
                                                host::OfsOrigin::Inside);
  EXPECT_EQ(std::count(r.begin(), r.end(), '/'), 3) << r;
  EXPECT_EQ(r.substr(0, 9), "R#1/BCON.");
}

TEST_F(OfsManager, OverridesAreAnsweredAndReported) {
  EXPECT_EQ(inside("OFS.TEST.APP,NOW/I/PROCESS,,R1,NAME=WARN"),
            "R1/M/1,NAME:1:1=WARN,INPUTTER:1:1=7_INPUTTER,CO.CODE:1:1=GB0010001,"
            "OVERRIDE:1:1=\"CAREFUL, NOW{CAREFUL, NOW\"");
}

TEST_F(OfsManager, ValidateChecksEverythingAndWritesNothing) {
  EXPECT_EQ(inside("OFS.TEST.APP/I/VALIDATE,,R1,NAME=v"), "R1/M/1,NAME:1:1=v");
  EXPECT_EQ(inside("OFS.TEST.APP/I/VALIDATE,,R1,NOPE=v"), "R1/M/-1/NO,NOPE:1:1=INVALID FIELD");
  EXPECT_EQ(records(live_) + records(nau_), 0u);
  EXPECT_EQ(mv::heldLockCount(), 0u);
}

TEST_F(OfsManager, SeeShowsTheRecordWithoutWriting) {
  live_.write(mv::Var("R1"), mv::Var("shown\xFE" "l1\xFDl2"));
  EXPECT_EQ(inside("OFS.TEST.APP/S/PROCESS,,R1"), "R1/M/1,NAME:1:1=shown,LINE:1:1=l1,LINE:2:1=l2");
  EXPECT_EQ(record(live_, "R1"), "shown^l1]l2");
}

// The caller's context is its own: whatever the request does, the caller
// finds its application, record, function, company and user as it left them.
TEST_F(OfsManager, TheCallersContextComesBackIntact) {
  host::Commons& h = H();
  h.APPLICATION = "BUILD.CONTROL";
  h.V_FUNCTION = "V";
  h.ID_NEW = "PKG.1";
  h.R_NEW(1) = "PACKAGE";
  h.R_NEW(113) = "LAST";
  h.ZEHACTIVE = "";
  h.E = "";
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
    EXPECT_EQ(h.ID_COMPANY.str(), "GB0010001");
    EXPECT_EQ(h.R_COMPANY(3).str(), "BNK");
    EXPECT_TRUE(h.E.empty());
  };
  EXPECT_EQ(inside("OFS.TEST.APP,NOW/I/PROCESS,AUTHORISER//GB0010002,R1,NAME=x").substr(0, 6),
            "R1/M/1");
  EXPECT_EQ(seen.operatorId, "AUTHORISER");
  EXPECT_EQ(seen.company, "GB0010002");
  check("after a success");
  inside("OFS.TEST.APP/I/PROCESS,,R2,NOPE=x");
  check("after a rejection");
  inside("OFS.TEST.APP/I/PROCESS,,R3,NAME=FATAL");
  check("after a fatal error");
  inside("OFS.TEST.APP/Q/PROCESS,,R3,");
  check("after a malformed request");
}

TEST_F(OfsManager, AFatalErrorInsideBecomesARejectionAndTheCallerKeepsItsLocks) {
  mv::Var mine;
  live_.readU(mv::Var("CALLER"), mine);  // the caller's own lock, held across requests
  ASSERT_EQ(mv::heldLockCount(), 1u);
  EXPECT_EQ(inside("OFS.TEST.APP/I/PROCESS,,R1,LINE=LOCK:OTHER,NAME=FATAL"),
            "R1/M/-1/NO,BOOM; REALLY-BAD");
  EXPECT_EQ(mv::heldLockCount(), 1u);  // R1 and OTHER released, CALLER kept
  EXPECT_EQ(records(live_) + records(nau_), 0u);
  // The caller goes on: the next request runs normally.
  EXPECT_EQ(inside("OFS.TEST.APP/I/PROCESS,,R1,NAME=fine").substr(0, 6), "R1/M/1");
  EXPECT_EQ(mv::heldLockCount(), 1u);
}

TEST_F(OfsManager, WhoMaySendWhat) {
  const std::string pw = root_.password();
  const std::string app = "OFS.TEST.APP,NOW/I/PROCESS,";
  const auto ok = [](const std::string& reply) { return reply.find("/M/1,") != std::string::npos; };
  // Empty user: the signed-on operator, from inside and from outside.
  EXPECT_TRUE(ok(inside(app + ",R1,NAME=a")));
  EXPECT_EQ(seen.operatorId, "INPUTTER");
  EXPECT_TRUE(ok(outside(app + ",R1,NAME=a")));
  // A named user through a trusting source inside the process.
  EXPECT_TRUE(ok(inside(app + "AUTHORISER//,R1,NAME=a")));
  EXPECT_EQ(seen.operatorId, "AUTHORISER");
  EXPECT_EQ(inside(app + "AUTHORISER/wrong/,R1,NAME=a"), "SECURITY VIOLATION");
  EXPECT_EQ(inside(app + "NOBODY//,R1,NAME=a"), "SECURITY VIOLATION");
  // A source that does not trust in-process callers wants the password.
  EXPECT_EQ(inside(app + "AUTHORISER//,R1,NAME=a", "BROWSER"), "SECURITY VIOLATION");
  EXPECT_TRUE(ok(inside(app + "AUTHORISER/" + pw + "/,R1,NAME=a", "BROWSER")));
  // From outside: no password, a wrong one, the right one.
  EXPECT_EQ(outside(app + "AUTHORISER//,R1,NAME=a"), "SECURITY VIOLATION");
  EXPECT_EQ(outside(app + "AUTHORISER/" + pw + "x/,R1,NAME=a"), "SECURITY VIOLATION");
  const std::string reply = outside(app + "AUTHORISER/" + pw + "/GB0010002,R1,NAME=a");
  EXPECT_TRUE(ok(reply)) << reply;
  EXPECT_EQ(reply.find(pw), std::string::npos);
  EXPECT_EQ(seen.operatorId, "AUTHORISER");
  // A user without rights, and a company the user may not work in.
  EXPECT_EQ(outside(app + "NORIGHTS/" + pw + "/,R1,NAME=a"), "SECURITY VIOLATION");
  EXPECT_EQ(inside(app + "NORIGHTS//,R1,NAME=a"), "SECURITY VIOLATION");
  EXPECT_EQ(inside(app + "AUTHORISER//GB0010077,R1,NAME=a"), "SECURITY VIOLATION");
  // Rights by application and function.
  mv::File users;
  ASSERT_TRUE(host::openHostFile("F.USER", users).ok());
  mv::Var rec;
  users.read(mv::Var("AUTHORISER"), rec);
  rec.replace(6, mv::Var("OFS.TEST.APP"));
  rec.replace(7, mv::Var("S_A"));
  users.write(mv::Var("AUTHORISER"), rec);
  EXPECT_EQ(inside(app + "AUTHORISER//,R1,NAME=a"), "SECURITY VIOLATION");
  EXPECT_EQ(inside("OFS.TEST.APP/S/PROCESS,AUTHORISER//,R1").substr(0, 6), "R1/M/1");
  EXPECT_EQ(inside("VERSION/S/PROCESS,AUTHORISER//,OFS.TEST.APP?NOW"), "SECURITY VIOLATION");
  // The operator's rights count for an empty user part too.
  users.read(mv::Var("INPUTTER"), rec);
  rec.replace(7, mv::Var("S"));
  users.write(mv::Var("INPUTTER"), rec);
  EXPECT_EQ(inside(app + ",R1,NAME=a"), "SECURITY VIOLATION");
  // Passwords reach no transcript.
  EXPECT_EQ(terminal_->transcript().find(pw), std::string::npos);
}

// The routine, as the toolkit calls it: the request goes in, the reply
// comes back in the same variable.
TEST_F(OfsManager, TheRoutineReplacesTheRequestWithTheReply) {
  mv::Var source("BCON"), message("OFS.TEST.APP/I/PROCESS,,R9,NAME=via routine");
  mv::call("OFS.ORVANE.MANAGER", {&source, &message});
  EXPECT_EQ(plain(message.str()),
            "R9/M/1,NAME:1:1=via routine,RECORD.STATUS:1:1=INAU,INPUTTER:1:1=7_INPUTTER,"
            "CO.CODE:1:1=GB0010001");
  EXPECT_EQ(source.str(), "BCON");
  EXPECT_EQ(message.str().rfind("R9/BCON.", 0), 0u);
}

}  // namespace
