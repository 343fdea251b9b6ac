// BCON.CREATE.VERSION: the existence test, the chain of versions a creation
// goes through, the id routine of the slash-id applications, and where a
// failure goes. Requests run through the host's real OFS manager; the test
// only records them on the way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../shared/toolkit_app_fixture.h"
#include "host/ofs.h"
#include "mv/unwind.h"
#include "routine_override.h"
#include "shared/nuvantis_common.h"

namespace {

using mv::Var;
using testsupport::marks;
using testsupport::RoutineOverride;

// Token tail every expected request carries after its id, in this order; the trailing comma lets
// message() append further tokens straight after it.
constexpr char kFixedTokens[] =
    "RECORDS.PER.PAGE:1:1=1,FIELDS.PER.LINE:1:1=1,NO.OF.AUTH:1:1=0,REPORT.LOCKS:1:1=YES,"
    "ZEH.CONTROL:1:1=1,EXC.INC.RTN:1:1=YES,";

class VersionCreation : public toolkittest::ConfigTest {
 protected:
  void SetUp() override {
    toolkittest::ConfigTest::SetUp();
    // Registers watch with this fixture as its self pointer, so every request sent through the OFS
    // manager and its reply land in requests and replies; TearDown must clear it before the
    // fixture object goes away.
    host::watchToolkitRequests(&VersionCreation::watch, this);
    // Application BUILD.CONTROL, function V and message VER together form the verifying state in
    // which failures return to the caller rather than end the run.
    H().APPLICATION = Var("BUILD.CONTROL");
    H().V_FUNCTION = Var("V");
    C().NUV_BCON_MESSAGE = Var("VER");
    // Both start empty because the tests compare them to "" after calls that must not fail.
    C().NUV_BCON_ERR_MSG = Var("");
    H().TEXT = Var("");
  }
  static nuv::NuvantisCommon& C() { return nuv::nuvantisCommon(); }

  void TearDown() override {
    host::watchToolkitRequests(nullptr, nullptr);
    toolkittest::ConfigTest::TearDown();
  }

  // Each request as sent, and its reply.
  std::vector<std::string> requests;
  std::vector<std::string> replies;
  // Static so it can be passed as a plain callback; self is the pointer given at registration.
  static void watch(const std::string& request, const std::string& reply, void* self) {
    static_cast<VersionCreation*>(self)->requests.push_back(request);
    static_cast<VersionCreation*>(self)->replies.push_back(reply);
  }

  // Calls the routine with name, flag, an exists argument and source, and returns the exists
  // argument afterwards. It starts as "STALE", so a returned "N" or "" proves the routine wrote
  // it.
  std::string create(const std::string& name, const std::string& flag, const std::string& source = "BCON") {
    Var n(name), f(flag), exists("STALE"), s(source);
    call("BCON.CREATE.VERSION", {&n, &f, &exists, &s});
    return exists.str();
  }
  // The result of remove is ignored, so removing a record that is already absent does not fail the
  // test.
  static void remove(const std::string& file, const std::string& id) {
    mv::File f;
    ASSERT_TRUE(host::openHostFile(file, f).ok());
    (void)f.remove(Var(id));
  }
  // For example, message("VERSION,NUV", "BATCH?NUV") gives "VERSION,NUV/I/PROCESS,//,BATCH?NUV,"
  // followed by the fixed tokens and then extra.
  std::string message(const std::string& through, const std::string& id, const std::string& extra = "") {
    return through + "/I/PROCESS,//," + id + "," + kFixedTokens + extra;
  }
};

// Only the uppercase flag "Y" asks for creation: "y", "N" and "" only report, and an existing
// version reports "Y" with no source.
TEST_F(VersionCreation, OnlyTellsWhetherTheVersionExistsUnlessAskedToCreate) {
  const struct {
    const char* name;
    const char* flag;
    const char* source;
    const char* exists;
  } rows[] = {
      {"VERSION,NUV", "Y", "", "Y"},  // there already: no source needed
      {"CUSTOMER,NUV", "N", "", "N"},
      {"CUSTOMER,NUV", "y", "", "N"},
      {"CUSTOMER,NUV", "", "", "N"},
      {"", "N", "", "N"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(create(row.name, row.flag, row.source), row.exists) << row.name << " " << row.flag;
    EXPECT_TRUE(requests.empty()) << row.name;
    EXPECT_EQ(C().NUV_BCON_ERR_MSG.str(), "") << row.name;
    EXPECT_EQ(H().TEXT.str(), "") << row.name;
  }
  // Although reported absent under three flags, CUSTOMER,NUV was never made.
  EXPECT_FALSE(exists("F.VERSION", "CUSTOMER,NUV"));
}

TEST_F(VersionCreation, CreatesThroughVersionNuvAfterMakingItFromAZeroAuthVersion) {
  // Both are removed so the chain must first build VERSION,NUV before the target.
  remove("F.VERSION", "VERSION,NUV");
  remove("F.VERSION", "STANDARD.SELECTION,NUV");
  // A version of VERSION that sets a field by itself does not serve.
  write("F.VERSION", "VERSION,AUTOM", marks("^^0^^^^^1"));
  // Holds only 0 in its third field; the expected requests show it, not VERSION,AUTOM, is the one
  // used.
  write("F.VERSION", "VERSION,ZERO", marks("^^0"));
  EXPECT_EQ(create("STANDARD.SELECTION,NUV", "Y"), "Y");
  // The chain runs in two steps: VERSION,NUV is made through the zero-auth version, then the
  // target through VERSION,NUV. Each comma of an id is sent as "?".
  EXPECT_EQ(requests, (std::vector<std::string>{message("VERSION,ZERO", "VERSION?NUV"),
                                                message("VERSION,NUV", "STANDARD.SELECTION?NUV")}));
  EXPECT_EQ(C().NUV_BCON_ERR_MSG.str(), "");
  const Var made = read("F.VERSION", "STANDARD.SELECTION,NUV");
  // The created version carries 0 in field 3 and nothing in field 7.
  EXPECT_EQ(made.extract(3).str(), "0");
  EXPECT_EQ(made.extract(7).str(), "");

  // Asked for directly, VERSION,NUV goes through the selection, never
  // through itself.
  requests.clear();
  remove("F.VERSION", "VERSION,NUV");
  EXPECT_EQ(create("VERSION,NUV", "Y"), "Y");
  // Only one request is sent: VERSION,NUV made through the zero-auth version, not through itself.
  EXPECT_EQ(requests, std::vector<std::string>{message("VERSION,ZERO", "VERSION?NUV")});
}

// BATCH,NUV gets the ID.RTN token only when every check passes; each failing check drops it and
// leaves its own notice. The APPL.FOR.SUBR notice alone lacks the attach suffix.
TEST_F(VersionCreation, AttachesTheBatchIdRoutineOnlyWhenItCanServeTheApplication) {
  const std::string withRtn = message("VERSION,NUV", "BATCH?NUV", "ID.RTN:1:1=V.NUV.FIX.THE.BATCH.ID,");
  const std::string without = message("VERSION,NUV", "BATCH?NUV");
  const std::string attach = ". MUST BE ATTACHED AS ID.RTN TO BATCH,NUV ***";
  const struct {
    const char* name;
    std::function<void(VersionCreation&)> arrange;
    std::string request;
    std::string notice;
  } rows[] = {
      {"all four tests pass", [](VersionCreation&) {}, withRtn, ""},
      {"the routine cannot be called",
       [](VersionCreation&) {},  // replaced below by an override
       without, "*** V.NUV.FIX.THE.BATCH.ID - ROUTINE DOES NOT EXIST" + attach},
      {"no PGM.FILE record", [](VersionCreation&) { remove("F.PGM.FILE", "V.NUV.FIX.THE.BATCH.ID"); }, without,
       "*** V.NUV.FIX.THE.BATCH.ID - RECORD MISSING FROM F.PGM.FILE" + attach},
      {"APPL.FOR.SUBR without BATCH",
       [](VersionCreation&) { write("F.PGM.FILE", "V.NUV.FIX.THE.BATCH.ID", marks("S^^^^^^^DRU.SERVICE")); },
       without, "*** V.NUV.FIX.THE.BATCH.ID - APPL.FOR.SUBR IN F.PGM.FILE SHOULD INCLUDE BATCH"},
      {"no EB.API record", [](VersionCreation&) { remove("F.EB.API", "V.NUV.FIX.THE.BATCH.ID"); }, without,
       "*** V.NUV.FIX.THE.BATCH.ID - RECORD MISSING FROM F.EB.API" + attach},
  };
  // The originals are read once and written back at the top of each row, so one row's removal or
  // rewrite cannot carry into the next.
  const Var pgm = read("F.PGM.FILE", "V.NUV.FIX.THE.BATCH.ID"), api = read("F.EB.API", "V.NUV.FIX.THE.BATCH.ID");
  for (const auto& row : rows) {
    write("F.PGM.FILE", "V.NUV.FIX.THE.BATCH.ID", pgm);
    write("F.EB.API", "V.NUV.FIX.THE.BATCH.ID", api);
    // Removed so every row creates BATCH,NUV afresh and sends exactly one request.
    remove("F.VERSION", "BATCH,NUV");
    row.arrange(*this);
    requests.clear();
    C().NUV_BCON_ERR_MSG = Var("");
    // The override exists only for the DOES NOT EXIST row; it empties the second argument of a
    // three-argument CHECK.ROUTINE.EXIST. Being held by the unique_ptr, it is destroyed at the end
    // of the iteration.
    std::unique_ptr<RoutineOverride> missing;
    if (row.notice.find("DOES NOT EXIST") != std::string::npos)
      missing = std::make_unique<RoutineOverride>(
          "CHECK.ROUTINE.EXIST", [](Var** a, int) { *a[1] = Var(""); }, 3);
    EXPECT_EQ(create("BATCH,NUV", "Y"), "Y") << row.name;
    EXPECT_EQ(requests, std::vector<std::string>{row.request}) << row.name;
    EXPECT_EQ(C().NUV_BCON_ERR_MSG.str(), row.notice) << row.name;
  }
}

TEST_F(VersionCreation, EveryCommaOfTheIdIsSentAsAQuestionMark) {
  // VERSION,NUV already exists here, so one request suffices; "CUSTOMER,NUV,TWO" is sent as
  // "CUSTOMER?NUV?TWO".
  create("CUSTOMER,NUV,TWO", "Y");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], message("VERSION,NUV", "CUSTOMER?NUV?TWO"));
}

// The failures go back to a package being verified in its own application,
// and end the run anywhere else.
TEST_F(VersionCreation, FailuresReturnWhileVerifyingAPackageAndEndTheRunOtherwise) {
  // With VERSION,NUV gone and no zero-auth version written, the third row has nothing to build it
  // from.
  remove("F.VERSION", "VERSION,NUV");
  const struct {
    const char* name;
    const char* version;
    const char* source;
    const char* text;
    const char* exists;
  } rows[] = {
      {"no name", "", "BCON", "VERSION.NAME TO CHECK - NOT SUPPLIED", ""},
      {"no source", "CUSTOMER,NUV", "", "OFS.SOURCE.ID - NOT SUPPLIED", "N"},
      {"no zero-auth version of VERSION", "VERSION,NUV", "BCON", "UNABLE TO FIND A ZERO AUTH VERSION FOR VERSION",
       "N"},
  };
  // Each failure puts the same text in the error message and in TEXT and sends nothing. With no
  // name, exists comes back "" rather than "N".
  for (const auto& row : rows) {
    C().NUV_BCON_ERR_MSG = Var("");
    EXPECT_EQ(create(row.version, "Y", row.source), row.exists) << row.name;
    EXPECT_EQ(C().NUV_BCON_ERR_MSG.str(), row.text) << row.name;
    EXPECT_EQ(H().TEXT.str(), row.text) << row.name;
    EXPECT_TRUE(requests.empty()) << row.name;
  }
  for (const char* function : {"I", "V"}) {
    H().V_FUNCTION = Var(function);
    C().NUV_BCON_MESSAGE = Var(std::string(function) == "V" ? "" : "VER");
    try {
      create("", "Y");
      ADD_FAILURE() << "the run goes on under " << function;
    } catch (const mv::Unwind& u) {
      EXPECT_EQ(H().TEXT.str(), "VERSION.NAME TO CHECK - NOT SUPPLIED");
    }
  }
}

// The request names no user: it runs as the verifying operator, who needs
// input rights on VERSION.
TEST_F(VersionCreation, AnOperatorWithoutRightsOnVersionGetsTheSecurityVerdict) {
  // PACKAGER's user record and sign-on name, so the sign-on below makes PACKAGER the operator the
  // request runs as.
  write("F.USER", "PACKAGER", marks("PACKAGER^PACKAGER^^1^GB0010001^BUILD.CONTROL^ALL"));
  write("F.USER.SIGN.ON.NAME", "PACKAGER", Var("PACKAGER"));
  host::SignOnRequest request;
  request.user = "PACKAGER";
  request.terminal = Var("7");
  ASSERT_TRUE(host::signOn(request).ok());
  // The verifying state is set again after the sign-on, so the failure is returned instead of
  // unwinding.
  H().APPLICATION = Var("BUILD.CONTROL");
  H().V_FUNCTION = Var("V");
  C().NUV_BCON_MESSAGE = Var("VER");
  EXPECT_EQ(create("CUSTOMER,NUV", "Y"), "N");
  // Exactly one reply, the refused creation, which is printed if the message differs.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(C().NUV_BCON_ERR_MSG.str(),
            "OFS.ERROR WHILE CREATING CUSTOMER,NUV - SECURITY VIOLATION - NOT ENOUGH RIGHTS")
      << replies[0];
}

// A change a user made to the version, waiting for authorisation, is never
// where the toolkit's request starts: nothing is sent, the version is not
// there, and the change keeps waiting.
TEST_F(VersionCreation, NothingIsCreatedOverAChangeThatWaits) {
  // A pending change to CUSTOMER,NUV sits in the unauthorised file while the live file has none.
  write("F.VERSION$NAU", "CUSTOMER,NUV", marks("^^0^^^^^^^^^SITE.BATCH.SHOW"));
  const std::string text = "CUSTOMER,NUV - A CHANGE TO IT WAITS FOR AUTHORISATION; NOT CREATED";
  EXPECT_EQ(create("CUSTOMER,NUV", "Y"), "N");
  EXPECT_TRUE(requests.empty());
  EXPECT_EQ(C().NUV_BCON_ERR_MSG.str(), text);
  EXPECT_FALSE(exists("F.VERSION", "CUSTOMER,NUV"));
  EXPECT_TRUE(exists("F.VERSION$NAU", "CUSTOMER,NUV"));
  // Outside a package's verification the run ends.
  H().V_FUNCTION = Var("I");
  EXPECT_THROW(create("CUSTOMER,NUV", "Y"), mv::Unwind);
  EXPECT_EQ(H().TEXT.str(), text);
  EXPECT_TRUE(requests.empty());
}

// Only the toolkit's own request is exempt: a request its version's routine
// sends inside it, by an operator without the shell, waits as any would.
TEST_F(VersionCreation, ARequestSentInsideTheToolkitsOwnRequestIsJudgedAsUsual) {
  host::SignOnRequest request;
  request.user = "AUTHORISER";
  request.terminal = Var("7");
  ASSERT_TRUE(host::signOn(request).ok());
  H().APPLICATION = Var("BUILD.CONTROL");
  H().V_FUNCTION = Var("V");
  C().NUV_BCON_MESSAGE = Var("VER");
  // Field 12 of VERSION,NUV names TEST.SENDS.INSIDE, so creating through VERSION,NUV calls the
  // override below.
  Var through = read("F.VERSION", "VERSION,NUV");
  through.replace(12, Var("TEST.SENDS.INSIDE"));
  write("F.VERSION", "VERSION,NUV", through);
  std::string nested;
  RoutineOverride inside{"TEST.SENDS.INSIDE", [&](Var**, int) {
                           // Sends only on the first call, so a later call of the routine cannot
                           // send the nested request again.
                           if (!nested.empty()) return;
                           nested = host::processOfsRequest(
                               "BCON",
                               "BATCH/I/PROCESS//0,//,NESTED1,JOB.NAME:1=WQ.CLEAR.FILE,DATA:1:1=F.OFS.CLEARING.LOG,",
                               host::OfsOrigin::Inside);
                         }};
  EXPECT_EQ(create("CUSTOMER,NUV", "Y"), "Y") << C().NUV_BCON_ERR_MSG.str();
  ASSERT_FALSE(nested.empty());
  // The nested BATCH lands in the unauthorised file, not the live one.
  EXPECT_FALSE(exists("F.BATCH", "NESTED1")) << nested;
  EXPECT_TRUE(exists("F.BATCH$NAU", "NESTED1")) << nested;
}

}  // namespace
