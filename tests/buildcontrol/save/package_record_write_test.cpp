// The save's write of its package record is looked at: one that fails
// leaves the record on disk saying something else than the save did, so
// the verification is a refusal naming it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "buildcontrol/package/package.h"
#include "buildcontrol/save/save.h"
#include "host/fileio.h"
#include "save_fixture.h"

namespace savetest {
namespace {

// The package file's table renamed (`undo` names it back), so its writes
// fail under the open handles.
void packageFileTable(bool undo) {
  mv::File f;
  ASSERT_TRUE(host::openHostFile("F.BUILD.CONTROL", f).ok());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(f.status().extract(20).str().c_str(), &db), SQLITE_OK);
  const char* sql = undo ? "ALTER TABLE gone RENAME TO records" : "ALTER TABLE records RENAME TO gone";
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

void tableGone(nuv::save::SaveCall&) { packageFileTable(false); }

class PackageRecordWrite : public SaveTest {};

TEST_F(PackageRecordWrite, AWriteThatFailsIsNotedAsLeftUndone) {
  nuv::registerActivity<nuv::Engine::Save>("TEST.TABLE.GONE", tableGone);
  nuv::package::leftUndone() = mv::Var("");
  save("TEST.TABLE.GONE");
  packageFileTable(true);
  const std::string undone = readable(nuv::package::leftUndone());
  EXPECT_NE(undone.find(std::string("PACKAGE ") + kPackage + " - ITS RECORD CANNOT BE WRITTEN"), std::string::npos)
      << undone;
}

}  // namespace
}  // namespace savetest
