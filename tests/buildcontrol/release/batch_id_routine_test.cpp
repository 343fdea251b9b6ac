// V.NUV.FIX.THE.BATCH.ID: "#" back to "/" in the id of the slash-id
// applications, and the whole road through the host: a BATCH record whose id
// holds "/" is input and authorised by requests that write it with "#".
#include <gtest/gtest.h>

#include <string>

#include "../../shared/toolkit_app_fixture.h"
#include "host/ofs.h"
#include "shared/nuvantis_common.h"

namespace {

using mv::Var;

class BatchIdRoutine : public toolkittest::ConfigTest {};

TEST_F(BatchIdRoutine, TurnsHashesBackIntoSlashesInTheIdItIsGiven) {
  const struct {
    const char* application;
    const char* idNew;
    const char* comi;
    const char* idAfter;
    const char* comiAfter;
  } rows[] = {
      {"BATCH", "BNK/B1", "X#Y", "BNK/B1", "X#Y"},
      {"BATCH", "A#B#C", "X#Y", "A/B/C", "X#Y"},  // every "#", COMI kept
      {"DRU.SERVICE", "", "BNK#S1", "", "BNK/S1"},
      {"DE.TRANSLATION", "", "A#B#C", "", "A/B/C"},
      {"BATCH", "A/B/C", "", "A/B/C", ""},  // a second run changes nothing
      {"CUSTOMER", "A#B", "C#D", "A#B", "C#D"},
  };
  for (const auto& row : rows) {
    H().APPLICATION = Var(row.application);
    H().ID_NEW = Var(row.idNew);
    H().COMI = Var(row.comi);
    H().E = Var("");
    call("V.NUV.FIX.THE.BATCH.ID");
    EXPECT_EQ(H().ID_NEW.str(), row.idAfter) << row.application << " " << row.idNew;
    EXPECT_EQ(H().COMI.str(), row.comiAfter) << row.application << " " << row.comi;
    EXPECT_EQ(H().E.str(), "");
  }
}

TEST_F(BatchIdRoutine, ABatchIdWithASlashTravelsAsAHashThroughTheCreatedVersion) {
  H().APPLICATION = Var("BUILD.CONTROL");
  H().V_FUNCTION = Var("V");
  nuv::nuvantisCommon().NUV_BCON_MESSAGE = Var("VER");
  Var name("BATCH,NUV"), yes("Y"), made, source("BCON");
  call("BCON.CREATE.VERSION", {&name, &yes, &made, &source});
  ASSERT_EQ(made.str(), "Y") << nuv::nuvantisCommon().NUV_BCON_ERR_MSG.str();
  ASSERT_EQ(read("F.VERSION", "BATCH,NUV").extract(7).str(), "V.NUV.FIX.THE.BATCH.ID");

  // An input that waits for its authoriser, then the authorisation the
  // release engine sends.
  Var held = read("F.VERSION", "BATCH,NUV");
  held.replace(3, Var("1"));
  write("F.VERSION", "BATCH,HELD", held);
  const std::string input =
      host::processOfsRequest("BCON", "BATCH,HELD/I/PROCESS,//,BNK#B1,BATCH.STAGE:1:1=D,", host::OfsOrigin::Inside);
  ASSERT_EQ(Var(input).field("/", 3).str().substr(0, 1), "1") << input;
  EXPECT_TRUE(exists("F.BATCH$NAU", "BNK/B1"));
  const std::string auth =
      host::processOfsRequest("BCON", "BATCH,NUV/A/PROCESS,//,BNK#B1,", host::OfsOrigin::Inside);
  ASSERT_EQ(Var(auth).field("/", 3).str().substr(0, 1), "1") << auth;
  EXPECT_EQ(read("F.BATCH", "BNK/B1").extract(1).str(), "D");
  EXPECT_FALSE(exists("F.BATCH$NAU", "BNK/B1"));
  EXPECT_FALSE(exists("F.BATCH", "BNK#B1"));
}

}  // namespace
