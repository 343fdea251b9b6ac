// The dictionary, local-table and authorisation activities of a released
// package without programs, and the versions the release's authorisation
// creates or leaves alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "release_end_to_end_fixture.h"

namespace releasee2e {
namespace {

// The dictionary, local-table and authorisation activities after the
// restore, in the same verification (a package without programs is not
// signed off): the package's new local table is authorised
// before the local-reference entry that names it is released, and every
// restored record is authorised out of "$NAU".
TEST_F(ReleaseEndToEnd, DictionaryLocalTablesAndRestoredRecordsAreReleased) {
  save();
  transport();
  packageRecord();
  Var r = read("F.BUILD.CONTROL", kId);
  r.replace(pkgfield::kRelStage, Var(""));
  dictionaryAndLocalTable(r);
  r.replace(pkgfield::kReleaseOrder, Var("VERSION"));
  r.replace(pkgfield::kAuthSplInstr, Var("OVERWRITE"));
  write("F.BUILD.CONTROL", kId, r);
  const std::string reply = verify();
  EXPECT_EQ(Var(reply).field("/", 3).str().substr(0, 1), "1") << reply;

  const Var package = read("F.BUILD.CONTROL", kId);
  EXPECT_EQ(readable(package.extract(pkgfield::kRelStage)),
            "REL.FILES.TO.CREATE]REL.DL.DEFINE]REL.PROGRAM]BUILD.NEW.DICT]REL.DICT]REL.LOCAL.TABLE]"
            "REL.GEN.TABLE]AUTH.DL.RESTORE");
  EXPECT_EQ(readable(package.extract(pkgfield::kProcessErr)), "") << readable(package.extract(pkgfield::kProcessInfo));
  EXPECT_NE(readable(package.extract(pkgfield::kProcessInfo, 3)).find("NO PROGRAMS TO BE RELEASED"), std::string::npos);

  const Var ss = read("F.STANDARD.SELECTION", "CUSTOMER");
  EXPECT_NE(readable(ss.extract(15)).find("XX.USR1"), std::string::npos) << readable(ss);
  EXPECT_FALSE(exists("F.STANDARD.SELECTION$NAU", "CUSTOMER"));
  const Var lrt = read("F.LOCAL.REF.TABLE", "CUSTOMER");
  EXPECT_EQ(readable(lrt.extract(1)), "XX.LT9");
  EXPECT_EQ(readable(lrt.extract(2)), "XX.");
  EXPECT_FALSE(exists("F.LOCAL.REF.TABLE$NAU", "CUSTOMER"));
  EXPECT_TRUE(exists("F.VERSION", "CUSTOMER,NUV.TEST"));
  EXPECT_FALSE(exists("F.VERSION$NAU", "CUSTOMER,NUV.TEST"));
  EXPECT_TRUE(exists("F.LOCAL.TABLE", "XX.LT9"));
  EXPECT_FALSE(exists("F.LOCAL.TABLE$NAU", "XX.LT9"));
  EXPECT_TRUE(exists("F.BUILD.CONTROL", kId));
  std::vector<std::string> packages;
  mv::File f;
  ASSERT_TRUE(host::openHostFile("F.BUILD.CONTROL", f).ok());
  ASSERT_TRUE(f.selectIds(packages).ok());
  EXPECT_EQ(packages, std::vector<std::string>{kId});
}

// The release's own authorisation never creates a version over a user's
// change to it that waits: it says so in the release's log, and the change
// and the records that would go through that version keep waiting.
TEST_F(ReleaseEndToEnd, AReleaseCreatesNoVersionOverAChangeThatWaits) {
  save();
  transport();
  packageRecord();
  const std::string mine =
      ofs("VERSION/I/PROCESS//0,//,LOCAL.TABLE?NUV,DESCRIPTION=mine,AUTH.RTN:1=V.NUV.FIX.THE.BATCH.ID,", "AUTHORISER");
  ASSERT_EQ(Var(mine).field("/", 3).str().substr(0, 1), "1") << mine;
  ASSERT_TRUE(exists("F.VERSION$NAU", "LOCAL.TABLE,NUV"));
  Var r = read("F.BUILD.CONTROL", kId);
  r.replace(pkgfield::kRelStage, Var(""));
  r.replace(pkgfield::kAuthSplInstr, Var("OVERWRITE"));
  write("F.BUILD.CONTROL", kId, r);
  verify();
  const Var package = read("F.BUILD.CONTROL", kId);
  const std::string log = readable(package.extract(pkgfield::kProcessInfo)) + " " +
                          readable(package.extract(pkgfield::kProcessErr));
  EXPECT_NE(log.find("LOCAL.TABLE,NUV - A CHANGE TO IT WAITS FOR AUTHORISATION; NOT CREATED"), std::string::npos)
      << log;
  EXPECT_FALSE(exists("F.VERSION", "LOCAL.TABLE,NUV"));
  EXPECT_NE(readable(read("F.VERSION$NAU", "LOCAL.TABLE,NUV")).find("V.NUV.FIX.THE.BATCH.ID"), std::string::npos);
  EXPECT_FALSE(exists("F.LOCAL.TABLE", "XX.LT9"));
  EXPECT_TRUE(exists("F.VERSION", "CUSTOMER,NUV.TEST")) << log;
}

}  // namespace
}  // namespace releasee2e
