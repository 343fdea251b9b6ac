// A record of a host application goes out as a request built by DYN.TO.OFS,
// through the host's OFS manager, and comes back through OFS.TO.DYN.
#include <gtest/gtest.h>

#include <string>

#include "application_fixture.h"

using mv::Var;
using apptest::d;
using apptest::show;

namespace {

class OfsRoundTrip : public apptest::SignedOn {
 protected:
  // The request for `record` under `id`, sent through the toolkit's source;
  // the reply read back. ETEXT after the reply is read is left in H.
  Var roundTrip(const Var& record, const char* id, Var& addnl) {
    Var rec = record, app("CUSTOMER"), header("");
    header.replace(2, 4, Var(id));
    H->ETEXT = "";
    Var message = callFunction("DYN.TO.OFS", {&rec, &app, &header});
    EXPECT_EQ(H->ETEXT.str(), "");
    EXPECT_EQ(message.str().rfind("CUSTOMER/I/PROCESS//,//", 0), 0u) << message.str();
    Var source("BCON");
    call("OFS.ORVANE.MANAGER", {&source, &message});
    lastReply = message.str();
    return callFunction("OFS.TO.DYN", {&message, &app, &addnl});
  }
  std::string lastReply;
};

TEST_F(OfsRoundTrip, AcceptedRecordComesBackAsSent) {
  Var record("");
  record.replace(1, Var("SMITHCO"));
  record.replace(2, d("SMITH]AND SONS"));
  record.replace(3, Var("JOHN SMITH"));
  record.replace(178, d("GOLD]SILVER"));
  Var addnl;
  const Var back = roundTrip(record, "C100", addnl);
  EXPECT_EQ(H->ETEXT.str(), "") << lastReply;
  for (long f : {1L, 2L, 3L, 178L}) EXPECT_EQ(show(back.extract(f)), show(record.extract(f))) << f;
  EXPECT_EQ(back.extract(179).str(), "INAU") << "the audit fields come back too";
  EXPECT_EQ(addnl.extract(2, 4).str(), "C100");

  // The record waits for its authoriser in the unauthorised file.
  Var file("F.CUSTOMER$NAU"), id("C100"), stored, handle(""), err;
  call("F.READ", {&file, &id, &stored, &handle, &err});
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(show(stored.extract(2)), "SMITH]AND SONS");
}

TEST_F(OfsRoundTrip, RefusedRecordGivesTheHostsText) {
  Var record("");
  record.replace(1, Var("FAR TOO LONG A MNEMONIC"));
  Var addnl;
  const Var back = roundTrip(record, "C101", addnl);
  EXPECT_EQ(back.str(), "");
  EXPECT_EQ(addnl.str(), "");
  EXPECT_EQ(H->ETEXT.str().rfind("MNEMONIC:1:1=", 0), 0u) << H->ETEXT.str() << " / " << lastReply;
}

}  // namespace
