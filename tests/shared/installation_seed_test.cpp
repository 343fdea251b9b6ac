// The toolkit's part of an installation root, as its seed folders declare it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/apps.h"
#include "host/seed.h"
#include "mv/calls.h"
#include "mv/unwind.h"
#include "shared/template_main.h"
#include "temp_root.h"

namespace fs = std::filesystem;

TEST(ToolkitSeed, AreasAndDirectoryFilesBesideTheHostsOwn) {
  testsupport::TempRoot t;
  ASSERT_TRUE(t.ok());
  const fs::path root = t.root();
  for (const char* dir : {"F.BCON.DATA/SAVE", "F.BCON.DATA/RELEASE", "F.DL.DATA/DL.RESTORE", "interfaces",
                          "acct/NUV.DIAGS", "acct/DL.BP", "acct/FT.IN.TAPE", "acct/WQ.BP"})
    EXPECT_TRUE(fs::is_directory(root / dir)) << dir;
}

// Every application the seed folders list in PGM.FILE, the host's and the
// toolkit's, has its main, and every hook it names is there: a misspelt
// name fails here rather than at its first use.
TEST(ToolkitSeed, EveryApplicationsMainAndHooksResolveByName) {
  testsupport::TempRoot t;
  ASSERT_TRUE(t.ok());
  std::vector<host::SeedFile> seeds;
  ASSERT_TRUE(host::loadSeeds(std::string(NUV_SOURCE_DIR) + "/seed", seeds).ok());
  int applications = 0;
  for (const host::SeedFile& f : seeds) {
    if (f.name != "F.PGM.FILE" || f.dictionary) continue;
    for (const host::SeedRecord& r : f.records) {
      const std::string type = r.record.extract(1).str();
      if (type.size() != 1 || std::string_view("HULTWD").find(type[0]) == std::string_view::npos) continue;
      ++applications;
      const std::string& app = r.id;
      SCOPED_TRACE(f.source + ":" + std::to_string(r.line) + ": " + app);
      if (!mv::routineExists(app)) {
        ADD_FAILURE() << "no main routine " << app;
        continue;
      }
      std::vector<std::string> hooks;
      if (const host::ApplicationDefinition* def = host::hostApplication(app)) {
        if (!def->hookRoutinesOptional)
          for (const std::string& h : def->hookRoutines)
            if (!h.empty()) hooks.push_back(h);
      } else {
        // A toolkit main names its hooks in the member it builds; asking it
        // for its layout runs it far enough to show them.
        host::Layout layout;
        try {
          EXPECT_TRUE(host::layoutOf(app, layout));
        } catch (const mv::Unwind& u) {
          ADD_FAILURE() << "asking the main for its layout: " << u.text();
          continue;
        }
        const auto named = nuv::tpl::hooksNamedBy(app);
        if (!named) {
          ADD_FAILURE() << app << " is no template main";
          continue;
        }
        hooks = *named;
      }
      for (const std::string& h : hooks) EXPECT_TRUE(mv::routineExists(h)) << "hook " << h;
    }
  }
  EXPECT_GT(applications, 0) << "no application found in the seed";
}
