// The save engine's tests: a signed-on process on a fresh root, a package in
// R.NEW as the per-record set-up leaves it (areas of the root in the slots),
// and the engine called one activity at a time.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../shared/toolkit_app_fixture.h"
#include "buildcontrol/package/package.h"
#include "shared/nuvantis_common.h"

namespace savetest {

namespace fs = std::filesystem;
namespace pkgfield = nuv::package::pkgfield;
using toolkittest::marks;
using toolkittest::readable;

inline constexpr char kPackage[] = "NUVDEV1-PKG";

class SaveTest : public toolkittest::ConfigTest {
 protected:
  void SetUp() override {
    toolkittest::ConfigTest::SetUp();
    resetPackage();
  }

  // The package in R.NEW and the engine's slots, as the set-up leaves them.
  void resetPackage() {
    call("BCON.FIELD.DEFINITIONS");
    H().APPLICATION = mv::Var("BUILD.CONTROL");
    H().V_FUNCTION = mv::Var("B");
    H().ID_NEW = mv::Var(kPackage);
    H().R_NEW.clear();
    set(pkgfield::kDesc, "A PACKAGE");
    set(pkgfield::kAction, "SAVE");
    set(pkgfield::kSavePath, "../F.BCON.DATA/SAVE");
    set(pkgfield::kDlSavePath, "../F.DL.DATA");
    C().NUV_BCON_MESSAGE = mv::Var("VER");
    C().NUV_BCON_UPDATE_PROCESS_INFO = mv::Var(1);
    C().FN_BCON_SAVE = mv::Var("../F.BCON.DATA/SAVE");
    C().FN_DL_DATA = mv::Var("../F.DL.DATA");
  }

  static nuv::NuvantisCommon& C() { return nuv::nuvantisCommon(); }
  void set(long field, const std::string& value) { H().R_NEW(field) = marks(value); }
  std::string field(long f) { return readable(H().R_NEW(f)); }

  // One activity; returns slot 0 as the call left it.
  std::string save(const std::string& activity) {
    C().NUV_BCON_SAVE_ACTIVITY = mv::Var(activity);
    call("BUILD.CONTROL.SAVE");
    return readable(C().NUV_BCON_ERR_MSG);
  }
  // The lines the last activity logged into field 82, one string each.
  std::vector<std::string> logOf(const std::string& activity) {
    long p = 0;
    if (!H().R_NEW(pkgfield::kActivity).locate(mv::Var(activity), p, 1)) return {};
    const mv::Var value = H().R_NEW(pkgfield::kProcessInfo).extract(1, p);
    std::vector<std::string> out;
    const long n = value.dcount(std::string(1, mv::kSubValueMark));
    for (long i = 1; i <= n; ++i) out.push_back(readable(value.extract(1, 1, i)));
    return out;
  }
  static bool hasLine(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  static long indexOf(const std::vector<std::string>& log, const std::string& line) {
    const auto it = std::find(log.begin(), log.end(), line);
    return it == log.end() ? -1 : static_cast<long>(it - log.begin());
  }

  std::string inRoot(const std::string& rel) const { return root_.root() + "/" + rel; }
  std::string packageFolder() const { return inRoot(std::string("F.BCON.DATA/SAVE/") + kPackage); }
  void put(const std::string& rel, const std::string& bytes) {
    fs::create_directories(fs::path(inRoot(rel)).parent_path());
    std::ofstream(inRoot(rel), std::ios::binary) << bytes;
  }
  std::vector<std::string> items(const std::string& rel) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(inRoot(rel), ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // A program file in the account, with items.
  void programFile(const std::string& name, const std::vector<std::string>& ids) {
    fs::create_directories(root_.acct() + "/" + name);
    for (const std::string& id : ids) std::ofstream(root_.acct() + "/" + name + "/" + id) << "* " << id << "\n";
  }
  void savedList(const std::string& name, const std::string& ids) { write("&SAVEDLISTS&", name, marks(ids)); }
};

}  // namespace savetest
