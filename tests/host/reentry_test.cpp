// Routines that lead back into the template they were called from: a version
// naming a template step or an application main. Such a run must end in a
// rejection, never in a crash or a loop that eats memory; and the VERSION
// application does not take such a name in the first place.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/ofs.h"
#include "host/versions.h"
#include "template_fixture.h"
#include "test_helpers.h"

namespace {

namespace tt = templatetest;

class Reentry : public tt::TemplateTest {};

// Each request runs in a child with a bounded address space and a time
// limit, so a fault shows as a failed case instead of taking the test binary
// with it.
TEST_F(Reentry, AVersionRoutineLeadingBackIntoTheTemplateEndsInARejection) {
  const struct {
    long field;
    const char* routine;
    const char* function;
  } cases[] = {
      {host::kVersionStartRtn, "HOST.TEST", "I"},
      {host::kVersionStartRtn, "MATRIX.UPDATE", "I"},
      {host::kVersionRecordRtn, "HOST.TEST", "I"},
      {host::kVersionInputRtn, "AUTH.RECORD.WRITE", "I"},
      {host::kVersionInputRtn, "UNAUTH.RECORD.WRITE", "I"},
      {host::kVersionInputRtn, "RECORDID.INPUT", "I"},
      {host::kVersionInputRtn, "HOST.TEST", "I"},
      {host::kVersionAuthRtn, "AUTH.RECORD.WRITE", "A"},
      {host::kVersionAuthRtn, "HOST.TEST", "A"},
      {host::kVersionIdRtn, "HOST.TEST", "I"},
  };
  write("F.HOST.TEST$NAU", "R1", mv::Var("WAITING"));
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "LOOP" + std::to_string(++n);
    version(name, {{c.field, c.routine}});
    const std::string request =
        "HOST.TEST," + name + "/" + c.function + "/PROCESS,,R1,NAME=X,";
    const int rc = testsupport::inChild([&] {
      ::alarm(15);
      const rlimit cap{rlim_t(1) << 30, rlim_t(1) << 30};
      ::setrlimit(RLIMIT_AS, &cap);
      const std::string reply =
          host::processOfsRequest("BCON", request, host::OfsOrigin::Inside);
      std::fprintf(stderr, "%s -> %s\n", request.c_str(), reply.c_str());
      const std::size_t slash = reply.find('/');
      const std::size_t status = slash == std::string::npos ? slash : reply.find('/', slash + 1);
      return status != std::string::npos && reply.compare(status, 4, "/-1/") == 0 ? 0 : 1;
    });
    EXPECT_EQ(rc, 0) << c.routine << " in field " << c.field;
  }
}

// A hook that sends a request to its own application, which runs the hook
// again: the requests nest only so deep, the innermost is rejected, and each
// outer one goes on.
TEST_F(Reentry, RequestsSentFromInsideNestOnlySoDeep) {
  int depth = 0;
  std::string deepest;
  tt::hook(host::HookPoint::Crossval) = [&](host::Commons&) {
    ++depth;
    const std::string r =
        host::processOfsRequest("BCON", "HOST.TEST/I/PROCESS,,R1,NAME=X,", host::OfsOrigin::Inside);
    if (deepest.empty() && r.find("/-1/") != std::string::npos) deepest = r;
  };
  const std::string outer =
      host::processOfsRequest("BCON", "HOST.TEST/I/PROCESS,,R1,NAME=X,", host::OfsOrigin::Inside);
  EXPECT_NE(deepest.find("APPLICATIONS NESTED DEEPER THAN 16"), std::string::npos) << deepest;
  EXPECT_LE(depth, 16);
  EXPECT_EQ(outer.find("/-1/"), std::string::npos) << outer;
}

// The VERSION application takes no such name in the first place: each
// routine field, any value of it, with or without the leading "@".
TEST_F(Reentry, AVersionNamingATemplateStepOrAnApplicationIsRefused) {
  const auto send = [](const std::string& fields) {
    return host::processOfsRequest("BCON", "VERSION,NUV/I/PROCESS,//,HOST.TEST?V1," + fields,
                                   host::OfsOrigin::Inside);
  };
  const auto rejected = [](const std::string& reply) {
    return reply.find("/-1/") != std::string::npos;
  };
  const char* refused[] = {
      "START.RTN:1:1=HOST.TEST",
      "START.RTN:1:1=MATRIX.UPDATE",
      "RECORD.RTN:1:1=@RECORD.READ",
      "INPUT.RTN:1:1=TEMPLATE.TEST.FIX.ID,INPUT.RTN:2:1=AUTH.RECORD.WRITE",
      "AUTH.RTN:1:1=VERSION",
      "ID.RTN:1:1=RECORDID.INPUT",
      "INPUT.RTN:1:1=PGM.FILE",  // an application PGM.FILE lists
  };
  for (const char* fields : refused) {
    const std::string reply = send(fields);
    EXPECT_TRUE(rejected(reply)) << fields << " -> " << reply;
    EXPECT_NE(reply.find("CANNOT RUN FROM A VERSION"), std::string::npos) << reply;
    EXPECT_FALSE(exists("F.VERSION", "HOST.TEST,V1")) << fields;
  }
  // Other routines are taken as before.
  const std::string reply = send("ID.RTN:1:1=TEMPLATE.TEST.FIX.ID,INPUT.RTN:1:1=STORE.END.ERROR");
  EXPECT_FALSE(rejected(reply)) << reply;
  EXPECT_TRUE(exists("F.VERSION", "HOST.TEST,V1"));
}

}  // namespace
