// BCON.CHECK.ID: typed ids, generated ids from the day's counter (also with
// several processes drawing at once), the missing parameter record and the
// "/?" picker.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/prompts.h"
#include "package_fixture.h"
#include "run_command.h"

using packagetest::marks;
using packagetest::readable;
using mv::Var;

namespace {

constexpr char kCompany[] = "GB0010001";

class IdCheck : public packagetest::PackageTest {
 protected:
  void SetUp() override {
    packagetest::PackageTest::SetUp();
    H().ID_COMPANY = Var(kCompany);
    H().TODAY = Var("20110208");
    H().R_SPF_SYSTEM.replace(36, Var("SPF01XYZ1234"));
    parameters("", "NEW");
    counter("20110208^005");
  }
  void parameters(const std::string& initial, const std::string& keyword) {
    Var rec;
    rec.replace(nuv::package::bparam::kSiteInitial, Var(initial));
    rec.replace(nuv::package::bparam::kAutoIdKeyword, Var(keyword));
    rec.replace(nuv::package::bparam::kProgramBp, Var("ABC.BP"));
    write("F.BUILD.CONTROL.PARAMETER", kCompany, rec);
    host::clearReadCache();
  }
  void counter(const std::string& rec) { write("F.LOCKING", "F.BUILD.CONTROL", marks(rec)); }
  std::string counterRecord() { return readable(read("F.LOCKING", "F.BUILD.CONTROL")); }
  // The check on a typed id; the E it leaves.
  std::string checkId(const std::string& id) {
    H().ID_NEW = Var(id);
    H().E = Var("");
    H().ETEXT = Var("");
    call("BCON.CHECK.ID");
    return readable(H().E);
  }
  std::string id() { return H().ID_NEW.str(); }
};

TEST_F(IdCheck, TypedIdsTakeTheSitePrefix) {
  const std::string body22(22, 'P');
  const struct {
    const char *initial, *typed, *id, *error;
  } rows[] = {
      {"", "MYPKG", "XYZ1234-MYPKG", ""},
      {"", "-MYPKG", "XYZ1234-MYPKG", ""},
      {"", "ABCDEFG-MYPKG", "ABCDEFG-MYPKG", ""},  // only the prefix length counts
      {"", "AB-MYPKG", "AB-MYPKG", "EB-BANK.ID.DOES.NOT.MATCH.SPF"},
      {"", "XYZ1234-MY-PKG", "XYZ1234-MY", ""},
      {"ABC", "ABC.110208007", "ABC.110208007", ""},
      {"", "NEW", "XYZ1234-NEW", ""},  // the keyword alone is not typed: see below
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.typed);
    parameters(r.initial, std::string(r.typed) == "NEW" ? "" : "NEW");
    EXPECT_EQ(checkId(r.typed), r.error);
    EXPECT_EQ(id(), r.id);
  }
  parameters("", "NEW");
  EXPECT_EQ(checkId(body22), "");  // 8 + 22 = 30 characters
  EXPECT_EQ(id(), "XYZ1234-" + body22);
  EXPECT_EQ(checkId(body22 + "X"), "EB-TOO.MANY.CHARACTERS");
  EXPECT_EQ(id(), "XYZ1234-" + body22 + "X");
  EXPECT_EQ(counterRecord(), "20110208^005");  // typed ids draw no number
}

// The id becomes a folder name and part of removed paths: it must be one
// plain name, however it was formed.
TEST_F(IdCheck, IdsThatAreNotOnePlainNameAreRefused) {
  const struct {
    const char *typed, *shown;
  } rows[] = {
      {"x/../../../y", "/"}, {"MY PKG", "BLANK"}, {"MY\"PKG", "\""}, {"A\\B", "\\"}, {"A\x01" "B", "CHAR(1)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.typed);
    const std::string e = checkId(r.typed);
    EXPECT_NE(e.find("PACKAGE.NAME"), std::string::npos) << e;
    EXPECT_NE(e.find(std::string("NOT ") + r.shown), std::string::npos) << e;
  }
  H().ZEHACTIVE = Var(1);  // no picker under the transaction server: "/?" is typed
  EXPECT_NE(checkId("/?").find("NOT /"), std::string::npos);
  EXPECT_EQ(checkId(""), "EB-ID.MISSING");
}

TEST_F(IdCheck, TheKeywordDrawsTheNextNumberOfTheDay) {
  parameters("ABC", "NEW");
  const struct {
    const char *before, *id, *after;
  } rows[] = {
      {"20110207^005", "ABC.110208001", "20110208^002"},  // a new day starts at 001
      {"20110208^005", "ABC.110208005", "20110208^006"},
      {"20110208^999", "ABC.110208999", "20110208^1000"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.before);
    counter(r.before);
    EXPECT_EQ(checkId("NEW"), "");
    EXPECT_EQ(id(), r.id);
    EXPECT_EQ(counterRecord(), r.after);
  }
  // No number is left after 999: the id is refused, never repeated.
  const std::string e = checkId("NEW");
  EXPECT_NE(e.find("COUNTER"), std::string::npos) << e;
  EXPECT_EQ(id(), "NEW");
  EXPECT_EQ(counterRecord(), "20110208^1000");
}

TEST_F(IdCheck, AMissingCounterRefusesEveryIdUnderEveryFunction) {
  for (const char* rec : {"", "-"}) {
    for (const char* fn : {"I", "S"}) {
      SCOPED_TRACE(std::string(fn) + " " + rec);
      if (*rec) counter("");
      else {
        mv::File f;
        ASSERT_TRUE(host::openHostFile("F.LOCKING", f).ok());
        ASSERT_TRUE(f.remove(Var("F.BUILD.CONTROL")).ok());
      }
      H().V_FUNCTION = Var(fn);
      EXPECT_EQ(checkId("MYPKG"), "RECORD F.BUILD.CONTROL MISSING FROM FILE F.LOCKING");
      EXPECT_EQ(id(), "MYPKG");
    }
  }
}

TEST_F(IdCheck, AMissingParameterRecordIsAskedAbout) {
  mv::File f;
  ASSERT_TRUE(host::openHostFile("F.BUILD.CONTROL.PARAMETER", f).ok());
  ASSERT_TRUE(f.remove(Var(kCompany)).ok());
  host::clearReadCache();
  C().NUV_BCON_PARAM = Var("EARLIER");
  terminal_->answer("NO");
  // "NO" is reported, but the id step still runs, without a keyword.
  EXPECT_EQ(checkId("NEW"), "RECORD GB0010001 MISSING FROM FILE F.BUILD.CONTROL.PARAMETER");
  EXPECT_EQ(id(), "XYZ1234-NEW");
  EXPECT_EQ(C().NUV_BCON_PARAM, Var("EARLIER"));
  terminal_->answer("Y");
  EXPECT_EQ(checkId("MYPKG"), "");
  EXPECT_EQ(C().NUV_BCON_PARAM, Var(""));
  // Display functions never read the parameters, so never ask.
  H().V_FUNCTION = Var("S");
  C().NUV_BCON_PARAM = Var("EARLIER");
  EXPECT_EQ(checkId("MYPKG"), "");
  EXPECT_EQ(C().NUV_BCON_PARAM, Var(""));
}

// "/?" lists the package folders waiting in the release area; the chosen
// entry is the id, prefixed like a typed one. Leaving the list never yields
// an id.
TEST_F(IdCheck, ThePickerOffersTheReleaseArea) {
  const std::filesystem::path area = std::filesystem::path(root_.root()) / "F.BCON.DATA" / "RELEASE";
  for (const char* package : {"PKGB", "PKGA"}) {
    std::filesystem::create_directories(area / package);
    std::ofstream(area / package / (std::string("BCON_") + package)) << "INDEX";
  }
  // A stray file of the area is no package, though it sorts first.
  std::ofstream(area / "AAA.NOTES") << "NOTES";
  const struct {
    std::vector<std::string> answers;
    const char* id;
  } rows[] = {
      {{"Y", "2"}, "XYZ1234-PKGB"},
      {{"N"}, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.answers.front());
    for (const auto& a : r.answers) terminal_->answer(a);
    const std::string e = checkId("/?");
    if (r.id) {
      EXPECT_EQ(e, "");
      EXPECT_EQ(id(), r.id);
    } else {
      EXPECT_NE(e.find("NOT /"), std::string::npos) << e;
    }
    EXPECT_EQ(terminal_->pendingAnswers(), 0u);
  }
  EXPECT_EQ(terminal_->transcript().find("AAA.NOTES"), std::string::npos);
  // The back key at the list keeps "/?", which is refused.
  terminal_->answer("Y");
  terminal_->answer(H().C_U.str());
  EXPECT_NE(checkId("/?").find("NOT /"), std::string::npos);
}

// Four processes drawing ids at once never get the same number.
TEST_F(IdCheck, ProcessesDrawingAtOnceGetDistinctIds) {
  parameters("ABC", "NEW");
  counter("20110208^001");
  constexpr int kProcesses = 4, kEach = 5;
  std::vector<std::vector<std::string>> out(kProcesses);
  std::vector<std::thread> threads;
  for (int p = 0; p < kProcesses; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        auto r = testsupport::runTool({"nuv", "call", "--account", root_.root(), "--set", "V$FUNCTION=I", "--set", "ID.N=30.1.C",
                                       "--set", "ID.NEW=NEW", "--set", "TODAY=20110208", "--set",
                                       std::string("ID.COMPANY=") + kCompany, "--show", "ID.NEW", "--show",
                                       "E", "BCON.CHECK.ID"},
                                      "", "", root_.env());
        out[p].push_back(r.exitCode == 0 ? r.out : "FAILED " + r.err);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> ids;
  for (const auto& results : out)
    for (const std::string& o : results) {
      EXPECT_NE(o.find("ID.NEW=ABC.110208"), std::string::npos) << o;
      if (o.find("ID.NEW=") == std::string::npos) break;
      EXPECT_NE(o.find("E=\n"), std::string::npos) << o;
      ids.insert(o);
    }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kProcesses * kEach));
  EXPECT_EQ(counterRecord(), "20110208^021");
}

}  // namespace
