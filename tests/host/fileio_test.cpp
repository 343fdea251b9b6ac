/*
 * Tests the host's file routines, each called through mv::call with its arguments as Vars: OPF,
 * the F.READ family with F.WRITE and F.RELEASE, CACHE.READ, DBR, EB.READLIST and DE.GET.KEY. Each
 * test runs on the signed-on HostTest fixture, whose company, ETEXT and operator sit in H(). A
 * failure shows in one of three ways: text in H().ETEXT, text in an error argument, or an
 * mv::Unwind that ends the run. The lock test sets a short lock wait and puts the second holder in
 * a child process from inChild, so it can check contention within one test.
 */
#include "host/fileio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "host/company.h"
#include "signed_on_fixture.h"
#include "mv/calls.h"
#include "mv/clock.h"
#include "mv/locks.h"
#include "mv/select.h"
#include "test_helpers.h"

using testsupport::HostTest;
using testsupport::inChild;
using mv::Var;

namespace {

// Joins the given texts with field marks and adds no mark before the first one, so fm({"F.NOPE",
// "NO.FATAL.ERROR"}) gives field 1 "F.NOPE" and field 2 "NO.FATAL.ERROR". An empty list gives "".
Var fm(std::initializer_list<const char*> fields) {
  Var v("");
  bool first = true;
  for (const char* f : fields) {
    if (!first) v.cat(mv::FM);
    v.cat(Var(f));
    first = false;
  }
  return v;
}

class FileRoutines : public HostTest {};

// Either option text in field 2 of the name turns a fatal failure into an ETEXT message. The
// handle, seeded as "old", comes back empty, and the option field stays in the name.
TEST_F(FileRoutines, OpfFailureIsReportedOrFatalByTheSecondField) {
  for (const char* option : {"NO.FATAL.ERROR", "DONT FATAL OUT"}) {
    Var name = fm({"F.NOPE", option}), handle("old");
    H().ETEXT = "";
    mv::call("OPF", {&name, &handle});
    EXPECT_EQ(H().ETEXT.str(), "UNABLE TO OPEN F.NOPE") << option;
    EXPECT_EQ(handle.str(), "");
    EXPECT_EQ(name.extract(2).str(), option);
  }
  // A bare name has no field 2, so the failure is fatal: the Unwind names OPF and carries the same
  // text.
  Var name("F.NOPE"), handle;
  try {
    mv::call("OPF", {&name, &handle});
    FAIL() << "OPF of a missing file without the option must end the run";
  } catch (const mv::Unwind& u) {
    EXPECT_EQ(u.kind(), mv::UnwindKind::Fatal);
    EXPECT_EQ(u.routine(), "OPF");
    EXPECT_EQ(u.text(), "UNABLE TO OPEN F.NOPE");
  }
}

TEST_F(FileRoutines, OpfRefusesNamesWithMarksOrControlCharacters) {
  // Covers a control character, a value mark (\xFD), an embedded newline and a lone \xFB mark.
  // Each one is refused before any open is tried.
  for (const char* bad : {"F.COMPANY\x01", "F.COMPANY\xFD" "X", "F.CO\nMPANY", "\xFB"}) {
    Var name = fm({bad, "NO.FATAL.ERROR"}), handle;
    H().ETEXT = "";
    mv::call("OPF", {&name, &handle});
    EXPECT_NE(H().ETEXT.str().find("INVALID FILE NAME"), std::string::npos) << H().ETEXT.str();
    EXPECT_EQ(handle.str(), "");
    EXPECT_EQ(name.extract(1).str(), bad) << "the name is left as given";
  }
  Var name("F.COMPANY\x07"), handle;
  // Without the option, a refused name ends the run just as a missing file does.
  EXPECT_THROW(mv::call("OPF", {&name, &handle}), mv::Unwind);
}

// OPF writes the physical name back into field 1 of its name argument. LOAD.COMPANY chooses the
// mnemonic, for example FBNK for GB0010001 and FBR2 for GB0010002, and a $NAU suffix carries over.
TEST_F(FileRoutines, OpfLeavesTheCompanysPhysicalName) {
  struct Case { const char* company; const char* logical; const char* physical; };
  const Case cases[] = {
      {"GB0010001", "F.CUSTOMER", "FBNK.CUSTOMER"},
      {"GB0010002", "F.CUSTOMER", "FBR2.CUSTOMER"},
      {"GB0010002", "F.ACCOUNT$NAU", "FBR2.ACCOUNT$NAU"},
      {"GB0010002", "F.COMPANY", "F.COMPANY"},  // one file for the installation
      {"GB0010002", "FBNK.CUSTOMER", "FBNK.CUSTOMER"},  // physical names stay
      {"GB0010001", "F.LOCKING", "F.LOCKING"},  // no FILE.CONTROL record
      {"GB0010001", "&SAVEDLISTS&", "&SAVEDLISTS&"},
  };
  for (const Case& c : cases) {
    Var company(c.company);
    mv::call("LOAD.COMPANY", {&company});
    Var name = fm({c.logical, "NO.FATAL.ERROR"}), handle;
    H().ETEXT = "";
    mv::call("OPF", {&name, &handle});
    EXPECT_EQ(H().ETEXT.str(), "") << c.logical;
    EXPECT_EQ(name.extract(1).str(), c.physical);
    EXPECT_EQ(name.extract(2).str(), "NO.FATAL.ERROR");
    ASSERT_NE(host::fileOf(handle), nullptr);
  }
  // LOAD.COMPANY of an unknown company ends the run and keeps the company.
  Var unknown("GB0010077");
  // The unknown company is the third row here, and the run still has GB0010001 loaded from the
  // earlier rows.
  EXPECT_THROW(mv::call("LOAD.COMPANY", {&unknown}), mv::Unwind);
  EXPECT_EQ(H().ID_COMPANY.str(), "GB0010001");
}

// Physical names and the files opened by name are kept between opens; a
// FILE.CONTROL record written in between must still change them at once.
TEST_F(FileRoutines, ThePhysicalNameFollowsFileControlAsItIsWritten) {
  // What OPF opened, or why it could not.
  const auto opened = [this] {
    // Gives the name OPF opened on success, or the ETEXT that stopped it.
    Var name = fm({"F.LOCKING", "NO.FATAL.ERROR"}), handle;
    H().ETEXT = "";
    mv::call("OPF", {&name, &handle});
    return H().ETEXT.empty() ? name.extract(1).str() : H().ETEXT.str();
  };
  EXPECT_EQ(host::physicalName("F.LOCKING"), "F.LOCKING");
  EXPECT_EQ(opened(), "F.LOCKING");
  mv::File control;
  ASSERT_TRUE(mv::openFile("F.FILE.CONTROL", control).ok());
  Var rec("");
  // Classification CUS gives F.LOCKING a company physical name, FBNK.LOCKING. No such file exists,
  // so the open fails, which shows the cached name was dropped at once.
  rec.replace(host::kFileControlClassification, Var("CUS"));
  ASSERT_TRUE(control.write(Var("LOCKING"), rec).ok());
  EXPECT_EQ(host::physicalName("F.LOCKING"), "FBNK.LOCKING");
  EXPECT_EQ(opened(), "UNABLE TO OPEN F.LOCKING");
  // Classification INT gives back the plain name, and the open works again.
  rec.replace(host::kFileControlClassification, Var("INT"));
  ASSERT_TRUE(control.write(Var("LOCKING"), rec).ok());
  EXPECT_EQ(host::physicalName("F.LOCKING"), "F.LOCKING");
  EXPECT_EQ(opened(), "F.LOCKING");
}

TEST_F(FileRoutines, ReadsGiveRecordNotFoundAndAnEmptyNameIsNoFatal) {
  Var name("F.COMPANY"), id("GB0010001"), rec("stale"), handle, err("stale");
  // The arguments are name, id, record, handle and error. The error is seeded as "stale" to prove
  // that success clears it.
  mv::call("F.READ", {&name, &id, &rec, &handle, &err});
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(rec.extract(3).str(), "BNK");
  ASSERT_NE(host::fileOf(handle), nullptr) << "F.READ opens the file into the handle";

  Var missing("NO.SUCH");
  mv::call("F.READ", {&name, &missing, &rec, &handle, &err});
  EXPECT_EQ(rec.str(), "");
  EXPECT_EQ(err.str(), "RECORD NOT FOUND");

  // An empty name comes back as an error text, not an Unwind, and the record is still cleared.
  Var empty(""), noHandle;
  rec = "stale";
  mv::call("F.READ", {&empty, &id, &rec, &noHandle, &err});
  EXPECT_EQ(rec.str(), "");
  EXPECT_EQ(err.str(), "FILE NAME MISSING");

  // F.READV takes the field number as its fourth argument and returns just that field, here the
  // company's BNK.
  Var value, field("3"), vHandle;
  mv::call("F.READV", {&name, &id, &value, &field, &vHandle, &err});
  EXPECT_EQ(value.str(), "BNK");
  EXPECT_EQ(err.str(), "");
  mv::call("F.READV", {&name, &missing, &value, &field, &vHandle, &err});
  EXPECT_EQ(value.str(), "");
  EXPECT_EQ(err.str(), "RECORD NOT FOUND");
}

TEST_F(FileRoutines, ReadULocksUntilWriteOrReleaseAndWaitsBoundedly) {
  Var name("F.LOCKING"), id("F.BUILD.CONTROL"), rec, handle, err, retry("");
  // The last argument is the retry option. An empty value waits up to the lock wait timeout for a
  // lock held elsewhere.
  mv::call("F.READU", {&name, &id, &rec, &handle, &err, &retry});
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(rec.extract(2).str(), "001");
  EXPECT_EQ(mv::heldLockCount(), 1u);

  // Another process: at once with a retry option, after the lock wait without.
  mv::setLockWaitTimeout(std::chrono::milliseconds(50));
  const int rc = inChild([] {
    Var n("F.LOCKING"), i("F.BUILD.CONTROL"), r, h, e, noWait("N"), wait("");
    // "N" returns at once, with an empty record and RECORD LOCKED.
    mv::call("F.READU", {&n, &i, &r, &h, &e, &noWait});
    if (e.str() != "RECORD LOCKED" || !r.empty()) return 1;
    mv::call("F.READU", {&n, &i, &r, &h, &e, &wait});
    if (e.str() != "RECORD LOCKED") return 2;
    return 0;
  });
  EXPECT_EQ(rc, 0);

  rec.replace(2, Var("002"));
  // F.WRITE releases the lock that F.READU took, so the count drops to zero.
  mv::call("F.WRITE", {&name, &id, &rec});
  EXPECT_EQ(mv::heldLockCount(), 0u);
  mv::call("F.READU", {&name, &id, &rec, &handle, &err, &retry});
  EXPECT_EQ(rec.extract(2).str(), "002");
  mv::call("F.RELEASE", {&name, &id, &handle});
  EXPECT_EQ(mv::heldLockCount(), 0u);
  // Puts back the 30 second wait so later tests are not run with the short timeout.
  mv::setLockWaitTimeout(std::chrono::seconds(30));
}

TEST_F(FileRoutines, CacheReadListsIdsAndIsNeverStaleForItsOwnWrites) {
  Var name("F.DATES"), id("GB0010001"), rec, err;
  mv::call("CACHE.READ", {&name, &id, &rec, &err});
  EXPECT_EQ(rec.extract(1).str(), "20240115");

  // The id "SelectIDs" asks for every id in the file, joined by field marks (\xFE), in place of a
  // record.
  Var all("SelectIDs");
  mv::call("CACHE.READ", {&name, &all, &rec, &err});
  EXPECT_EQ(rec.str(), "GB0010001\xFEGB0010002\xFEGB0010099");

  // Written through the host ...
  Var changed = fm({"20240116"});
  mv::call("F.WRITE", {&name, &id, &changed});
  mv::call("CACHE.READ", {&name, &id, &rec, &err});
  EXPECT_EQ(rec.str(), "20240116");
  // ... and straight through the runtime, a new record included.
  mv::File f;
  ASSERT_TRUE(mv::openFile("F.DATES", f).ok());
  // These writes bypass the host routines, yet CACHE.READ still sees them, the new id included.
  ASSERT_TRUE(f.write(id, Var("20240117")).ok());
  ASSERT_TRUE(f.write(Var("GB0010003"), Var("20240118")).ok());
  mv::call("CACHE.READ", {&name, &id, &rec, &err});
  EXPECT_EQ(rec.str(), "20240117");
  mv::call("CACHE.READ", {&name, &all, &rec, &err});
  // Three seeded ids plus GB0010003 give 4.
  EXPECT_EQ(rec.dcount("\xFE"), 4);
  ASSERT_TRUE(f.remove(Var("GB0010003")).ok());
  Var gone("GB0010003");
  mv::call("CACHE.READ", {&name, &gone, &rec, &err});
  EXPECT_EQ(rec.str(), "");
  EXPECT_EQ(err.str(), "RECORD NOT FOUND");
}

// The spec is file name, field mark, field number. Field 0 gives back the id if the record exists.
// A missing record gives "" and overwrites "stale".
TEST_F(FileRoutines, DbrGivesTheFieldOrTheIdForFieldZero) {
  struct Case { const char* spec; const char* id; const char* value; };
  const Case cases[] = {
      {"COMPANY\xFE" "0", "GB0010002", "GB0010002"},
      {"COMPANY\xFE" "0", "GB0010077", ""},
      {"COMPANY\xFE" "3", "GB0010002", "BR2"},
      {"COMPANY\xFE" "3", "GB0010077", ""},
  };
  for (const Case& c : cases) {
    Var spec(c.spec), id(c.id), value("stale");
    mv::call("DBR", {&spec, &id, &value});
    EXPECT_EQ(value.str(), c.value) << c.spec << " " << c.id;
  }
}

TEST_F(FileRoutines, ReadListMapsNamesRunsTheQueryAndLeavesTheActiveListAlone) {
  // The active list set here must outlive every EB.READLIST call below.
  mv::writeList(Var("KEEP1\xFEKEEP2"));
  mv::File cust;
  ASSERT_TRUE(mv::openFile("FBNK.CUSTOMER", cust).ok());
  ASSERT_TRUE(cust.clear().ok());  // without the seeded demonstration customers
  ASSERT_TRUE(cust.write(Var("100"), Var("C100")).ok());

  struct Case { const char* query; const char* list; long count; };
  const Case cases[] = {
      {"SSELECT F.COMPANY WITH CONSOLIDATION.MARK EQ \"N\"", "GB0010001\xFEGB0010002", 2},
      {"SSELECT F.COMPANY BY @ID", "GB0010001\xFEGB0010002\xFEGB0010099", 3},
      {"SELECT F.CUSTOMER", "100", 1},
      {"SELECT F.VERSION LIKE VERSION,... AND WITH NO.OF.AUTH EQ 0 AND WITH AUTOM.FIELD.NO EQ \"\"",
       "VERSION,NUV", 1},
      {"SELECT F.BATCH LIKE .../...", "", 0},
  };
  for (const Case& c : cases) {
    Var query(c.query), list("stale"), opt(""), count, err;
    // The arguments are query, result list, option, count and error. The result list is field-mark
    // joined.
    mv::call("EB.READLIST", {&query, &list, &opt, &count, &err});
    EXPECT_EQ(err.str(), "") << c.query;
    EXPECT_EQ(list.str(), c.list) << c.query;
    EXPECT_EQ(count.toInt(), c.count) << c.query;
  }
  // Covers an unknown file, a verb that is not a select, an unfinished WITH and an empty query.
  // Each sets the error, empties the list and sets the count to "0".
  for (const char* bad : {"SELECT F.NOPE", "LIST F.COMPANY", "SELECT F.COMPANY WITH", ""}) {
    Var query(bad), list("stale"), opt(""), count, err;
    mv::call("EB.READLIST", {&query, &list, &opt, &count, &err});
    EXPECT_NE(err.str(), "") << bad;
    EXPECT_EQ(list.str(), "");
    EXPECT_EQ(count.str(), "0");
  }
  EXPECT_EQ(mv::activeList().toDynArray().str(), "KEEP1\xFEKEEP2");
  // Clears the active list so later tests start without one.
  mv::clearSelect();
}

TEST_F(FileRoutines, QueueKeysAreUniqueAndSortInCreationOrder) {
  // The fixed clock makes the keys predictable. Each call gives a higher key that sorts after the
  // one before, and neither call leaves a lock held.
  mv::useFixedClock(20469, 0);  // 15 JAN 2024
  Var a, b;
  mv::call("DE.GET.KEY", {&a});
  mv::call("DE.GET.KEY", {&b});
  // Puts back the real clock before the checks, so a failed expectation cannot leave time frozen.
  mv::useSystemClock();
  EXPECT_EQ(a.str(), "Q202401150000000001");
  EXPECT_EQ(b.str(), "Q202401150000000002");
  EXPECT_EQ(mv::heldLockCount(), 0u);
}

}  // namespace
