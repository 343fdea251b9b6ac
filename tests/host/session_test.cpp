/*
 * Tests sign-on and what surrounds it: the commons a sign-on fills, refusals that leave the
 * current session in place, the start-up hook, password hashing, the per-process memory of
 * verified passwords, and the on-disk sign-on ticket a later process may check against. It also
 * covers reading a password file, context guards that save and restore commons slots, and the
 * driver that runs a body signed on and turns unwinds into an Outcome. fullPasswordChecks counts
 * slow hash runs, and the tests use it to tell a full check from a remembered one. Resetting
 * process state and entering the root again is what a new process looks like here.
 */
#include "host/session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>

#include "context_probe.h"
#include "host/company.h"
#include "host/context_guard.h"
#include "host/users.h"
#include "signed_on_fixture.h"
#include "mv/calls.h"
#include "mv/files.h"
#include "mv/locks.h"

using testsupport::HostTest;

namespace {

class SignOn : public HostTest {};

TEST_F(SignOn, FillsTheSessionCommonsFromTheUsersRecords) {
  // The HostTest fixture has already signed on as INPUTTER to company GB0010001, so these values
  // come from that sign-on.
  host::Commons& h = H();
  EXPECT_EQ(h.OPERATOR.str(), "INPUTTER");
  EXPECT_EQ(h.R_USER.extract(2).str(), "INPUTTER");
  EXPECT_EQ(h.TNO.str(), "7");
  EXPECT_EQ(h.TTYPE.str(), "VT100");
  // RUNNING_IN_KESTA must be assigned and hold "", not be left unassigned.
  EXPECT_TRUE(h.RUNNING_IN_KESTA.assigned());
  EXPECT_EQ(h.RUNNING_IN_KESTA.str(), "");
  EXPECT_EQ(h.ID_COMPANY.str(), "GB0010001");
  EXPECT_EQ(h.R_COMPANY(3).str(), "BNK");
  EXPECT_EQ(h.TODAY.str(), "20240115");
  EXPECT_EQ(h.R_DATES(4).str(), "20240116");
  EXPECT_EQ(h.LCCY.str(), "GBP");
  EXPECT_EQ(h.R_SPF_SYSTEM.extract(8).str(), "R24");
  // Control words: five different texts no typed answer can equal.
  std::set<std::string> words;
  // Each control word starts with the escape character, and the set ends with five entries only if
  // all five texts differ.
  for (const mv::Var* w : {&h.C_U, &h.C_B, &h.C_F, &h.C_E, &h.C_V}) {
    ASSERT_FALSE(w->empty());
    EXPECT_EQ(w->str()[0], '\x1B');
    words.insert(w->str());
  }
  EXPECT_EQ(words.size(), 5u);
  EXPECT_FALSE(h.S_REVERSE_VIDEO_ON.empty());
  EXPECT_EQ(host::processKind(), host::ProcessKind::Online);
}

TEST_F(SignOn, ProcessKindsSetTheirCommons) {
  struct Case { host::ProcessKind kind; const char* phno; const char* zeh; const char* batch; };
  const Case cases[] = {
      {host::ProcessKind::Online, "", "", ""},
      {host::ProcessKind::Ofs, "", "1", ""},
      {host::ProcessKind::Phantom, "42", "", ""},
      {host::ProcessKind::Batch, "", "", "1"},
  };
  // The same kind of request is signed on four times, each time with a phantom number and batch
  // details. Only the kind decides which of PHNO, ZEHACTIVE and RUNNING_UNDER_BATCH is set, and
  // the others stay "". Each sign-on replaces the previous one, here with AUTHORISER in GB0010002,
  // whose company mnemonic is BR2.
  for (const Case& c : cases) {
    host::SignOnRequest r;
    r.user = "AUTHORISER";
    r.company = "GB0010002";
    r.kind = c.kind;
    r.phantomNo = "42";
    r.batchDetails = "JOB";
    ASSERT_TRUE(host::signOn(r).ok());
    EXPECT_EQ(H().PHNO.str(), c.phno);
    EXPECT_EQ(H().ZEHACTIVE.str(), c.zeh);
    EXPECT_EQ(H().RUNNING_UNDER_BATCH.str(), c.batch);
    EXPECT_EQ(host::processKind(), c.kind);
    EXPECT_EQ(H().OPERATOR.str(), "AUTHORISER");
    EXPECT_EQ(H().R_COMPANY(3).str(), "BR2");
  }
}

TEST_F(SignOn, RefusalsLeaveTheSessionAsItWas) {
  struct Case { const char* user; const char* company; const char* says; };
  const Case cases[] = {
      {"NOBODY", "", "UNKNOWN USER NOBODY"},
      {"NORIGHTS", "GB0010002", "MAY NOT SIGN ON TO COMPANY GB0010002"},
      {"INPUTTER", "GB0010077", "MAY NOT SIGN ON"},
  };
  // After each of the three refusals, the fixture's INPUTTER and GB0010001 are still in place.
  for (const Case& c : cases) {
    host::SignOnRequest r;
    r.user = c.user;
    r.company = c.company;
    host::Status s = host::signOn(r);
    EXPECT_NE(s.error.find(c.says), std::string::npos) << s.error;
    EXPECT_EQ(H().OPERATOR.str(), "INPUTTER");
    EXPECT_EQ(H().ID_COMPANY.str(), "GB0010001");
  }
}

TEST_F(SignOn, StartUpHookTakesUserAndCompanyFromTheEnvironment) {
  setenv("NUV_USER", "AUTHORISER", 1);
  setenv("NUV_COMPANY", "GB0010002", 1);
  // HOST.START.UP signs on with the user and company found in NUV_USER and NUV_COMPANY. An unknown
  // user ends it with an Unwind rather than a status.
  mv::call("HOST.START.UP", {});
  EXPECT_EQ(H().OPERATOR.str(), "AUTHORISER");
  EXPECT_EQ(H().ID_COMPANY.str(), "GB0010002");
  setenv("NUV_USER", "NOBODY", 1);
  EXPECT_THROW(mv::call("HOST.START.UP", {}), mv::Unwind);
  // EXPECT failures do not return early, so the variables are unset here even when a check above
  // failed.
  unsetenv("NUV_USER");
  unsetenv("NUV_COMPANY");
}

TEST_F(SignOn, PasswordsAreCheckedAgainstSaltedHashes) {
  EXPECT_TRUE(host::checkPassword("AUTHORISER", root_.password()).ok());
  const host::Status wrong = host::checkPassword("AUTHORISER", root_.password() + "x");
  const host::Status unknown = host::checkPassword("NOBODY", root_.password());
  EXPECT_FALSE(wrong.ok());
  // A wrong password and an unknown name give the same text, and that text never holds the
  // password tried.
  EXPECT_EQ(wrong.error, unknown.error) << "the refusal must not tell which part was wrong";
  EXPECT_EQ(wrong.error.find(root_.password()), std::string::npos);

  std::string a, b;
  ASSERT_TRUE(host::hashPassword("same", host::HashCost::Minimum, a).ok());
  ASSERT_TRUE(host::hashPassword("same", host::HashCost::Minimum, b).ok());
  // Two hashes of one password differ because each gets its own salt, yet both verify it. An empty
  // password cannot be hashed.
  EXPECT_NE(a, b) << "salted";
  EXPECT_TRUE(host::verifyPassword("same", a));
  EXPECT_FALSE(host::verifyPassword("other", a));
  EXPECT_FALSE(host::hashPassword("", host::HashCost::Minimum, a).ok());

  // setPassword replaces the hash at once: the new password passes and the old one fails.
  ASSERT_TRUE(host::setPassword("NORIGHTS", "changed", host::HashCost::Minimum).ok());
  EXPECT_TRUE(host::checkPassword("NORIGHTS", "changed").ok());
  EXPECT_FALSE(host::checkPassword("NORIGHTS", root_.password()).ok());
}

// A process pays the slow hash once per name and password; what it keeps
// never lets through a password the store does not hold.
TEST_F(SignOn, AVerifiedPasswordIsCheckedInFullOncePerProcess) {
  // Fresh hashes: copies of one seeded root share theirs, and an earlier
  // test of this process may have checked them.
  const std::string password = "fresh-" + root_.password();
  for (const char* user : {"AUTHORISER", "INPUTTER"})
    ASSERT_TRUE(host::setPassword(user, password, host::HashCost::Minimum).ok());
  const std::uint64_t start = host::fullPasswordChecks();
  auto checks = [&] { return host::fullPasswordChecks() - start; };
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(host::checkPassword("AUTHORISER", password).ok());
  // Three passes cost one full check, and the later two are answered from memory.
  EXPECT_EQ(checks(), 1u);
  // Failures are checked in full each time, and never remembered.
  for (int i = 0; i < 2; ++i) EXPECT_FALSE(host::checkPassword("AUTHORISER", "guess").ok());
  // Each failure costs a full check, which brings the count to 3, and the pass after them is
  // remembered, so the count stays at 3.
  EXPECT_EQ(checks(), 3u);
  EXPECT_TRUE(host::checkPassword("AUTHORISER", password).ok());
  EXPECT_EQ(checks(), 3u);
  // Another user with the same password is a pair of its own.
  EXPECT_TRUE(host::checkPassword("INPUTTER", password).ok());
  // The same password for INPUTTER is a new name-and-password pair, so the count rises to 4.
  EXPECT_EQ(checks(), 4u);
  // A changed password counts at once: the old one no longer passes.
  ASSERT_TRUE(host::setPassword("AUTHORISER", "renewed", host::HashCost::Minimum).ok());
  EXPECT_FALSE(host::checkPassword("AUTHORISER", password).ok());
  EXPECT_TRUE(host::checkPassword("AUTHORISER", "renewed").ok());
  EXPECT_TRUE(host::checkPassword("AUTHORISER", "renewed").ok());
  // After the change, the old password fails in full (5), the first "renewed" is checked in full
  // (6) and the second is remembered (still 6).
  EXPECT_EQ(checks(), 6u);
}

// Every refusal pays the slow hash once, so its time does not tell whether
// the name exists: an unknown name and a name without a stored hash are
// checked against a stand-in hash.
TEST_F(SignOn, EveryRefusalRunsTheHashOnce) {
  // The sign-on name record exists, but no password was ever set for it, so no hash is stored.
  write("F.USER.SIGN.ON.NAME", "NEWCOMER", mv::Var("NORIGHTS"));  // no hash stored for it
  const std::string refusal = host::checkPassword("AUTHORISER", "guess").error;
  // AUTHORISER is a known name with a hash, NEWCOMER a name without one and NOBODY no name at all.
  // Each must give the reference refusal taken above and cost exactly one full hash.
  for (const char* name : {"NOBODY", "NEWCOMER", "AUTHORISER"}) {
    SCOPED_TRACE(name);
    const std::uint64_t before = host::fullPasswordChecks();
    const host::Status s = host::checkPassword(name, "guess");
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.error, refusal);
    EXPECT_EQ(host::fullPasswordChecks() - before, 1u);
  }
}

// The sign-on ticket of a command from the command line: a password checked
// in full once is checked against the ticket by the next process, and
// anything that does not match its ticket is checked in full.
class SignOnTicket : public SignOn {
 protected:
  void SetUp() override {
    SignOn::SetUp();
    // Fresh hashes: copies of one seeded root share theirs.
    password_ = "fresh-" + root_.password();
    for (const char* user : {"AUTHORISER", "INPUTTER"})
      ASSERT_TRUE(host::setPassword(user, password_, host::HashCost::Minimum).ok());
  }
  // What a new process knows: nothing in memory, the account on disk.
  void newProcess() {
    // Forgets the passwords this process remembered. Entering the root again also puts back the
    // account that the ticket-to-another-account case moves away.
    mv::resetProcessState();
    root_.enter();
  }
  // Whether the check passed, and how many slow hashes it ran.
  std::pair<bool, std::uint64_t> check(const std::string& user, const std::string& password) {
    // The counter's rise around one call: 0 means the ticket or memory answered, and 1 means a
    // full hash ran.
    const std::uint64_t before = host::fullPasswordChecks();
    const bool ok = host::checkPasswordWithTicket(user, password).ok();
    return {ok, host::fullPasswordChecks() - before};
  }
  static std::time_t modified(const std::string& path) {
    struct stat st {};
    // Returns 0 when the file cannot be stat'ed, which fails any EXPECT_GE against a real time.
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
  }
  static void setModified(const std::string& path, std::time_t when) {
    // Sets both the access and the modification time to `when`, in whole seconds.
    const timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
  }
  std::string password_;
};

TEST_F(SignOnTicket, TheNextProcessIsCheckedAgainstTheTicketAndRefreshesIt) {
  // The first check is full and writes AUTHORISER's ticket, which its owner alone may read and
  // write and which holds neither the password nor the user name.
  EXPECT_EQ(check("AUTHORISER", password_), std::make_pair(true, std::uint64_t{1}));
  const std::string ticket = host::signOnTicketPath("AUTHORISER");
  struct stat st {};
  ASSERT_EQ(::stat(ticket.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(ticket);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find(password_), std::string::npos);
  EXPECT_EQ(text.find("AUTHORISER"), std::string::npos);

  newProcess();
  const std::time_t now = std::time(nullptr);
  // The ticket is made ten minutes idle. The check below shows that it still serves, with no hash,
  // and that using it moves its time to now.
  setModified(ticket, now - 600);
  EXPECT_EQ(check("AUTHORISER", password_), std::make_pair(true, std::uint64_t{0}));
  EXPECT_GE(modified(ticket), now - 5) << "a use starts the idle time again";

  // endSignOnTickets returns how many tickets it removed, and without the ticket the next process
  // pays the full hash again.
  EXPECT_EQ(host::endSignOnTickets("AUTHORISER"), 1);
  newProcess();
  EXPECT_EQ(check("AUTHORISER", password_), std::make_pair(true, std::uint64_t{1}));
}

TEST_F(SignOnTicket, WhatDoesNotMatchTheTicketIsCheckedInFull) {
  testsupport::TempRoot other(false);  // a copy of the same account elsewhere, same hashes
  ASSERT_TRUE(other.ok());
  const std::string ticket = host::signOnTicketPath("AUTHORISER");
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string user, password;
    bool ok;
  };
  const Case cases[] = {
      {"a wrong password", [] {}, "AUTHORISER", "guess", false},
      {"another user with the same password", [] {}, "INPUTTER", password_, true},
      {"idle too long",
       [&] { setModified(ticket, std::time(nullptr) - host::kTicketIdleSeconds - 60); }, "AUTHORISER",
       password_, true},
      {"readable by the group", [&] { ::chmod(ticket.c_str(), 0640); }, "AUTHORISER", password_, true},
      {"the password set again, same text",
       [&] { ASSERT_TRUE(host::setPassword("AUTHORISER", password_, host::HashCost::Minimum).ok()); },
       "AUTHORISER", password_, true},
      {"the ticket taken to another account",
       [&] {
         const std::string there = other.acct() + "/.nuv/private/tickets";
         std::filesystem::create_directories(there);
         std::filesystem::copy_file(ticket, there + "/" + std::filesystem::path(ticket).filename().string());
         std::filesystem::remove(other.acct() + "/.nuv/private/passwords");
         std::filesystem::copy_file(root_.acct() + "/.nuv/private/passwords",
                                    other.acct() + "/.nuv/private/passwords");
         // This account's passwords and ticket are copied into the other account, and that account
         // is made current, so the only difference from where the ticket was made is the account.
         mv::setAccountDir(other.acct());
       },
       "AUTHORISER", password_, true},
  };
  // Each case starts clean: all tickets are ended, and one full check writes a fresh ticket. Then
  // a new process applies the change and must pay exactly one full hash, pass or fail. Only the
  // wrong password fails, and every other case passes without being let through on the ticket.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    newProcess();
    host::endSignOnTickets("");
    ASSERT_EQ(check("AUTHORISER", password_), std::make_pair(true, std::uint64_t{1}));
    newProcess();
    c.change();
    EXPECT_EQ(check(c.user, c.password), std::make_pair(c.ok, std::uint64_t{1}));
  }
  // After a full check that passed, the user's ticket serves again.
  newProcess();
  ::chmod(ticket.c_str(), 0640);
  // A group-readable ticket is not used, but the full check that passes makes the ticket serve
  // again, so the next process needs no hash.
  ASSERT_EQ(check("AUTHORISER", password_), std::make_pair(true, std::uint64_t{1}));
  newProcess();
  EXPECT_EQ(check("AUTHORISER", password_), std::make_pair(true, std::uint64_t{0}));
}

TEST_F(SignOn, APasswordFileGivesOneShortFirstLine) {
  const std::string dir = root_.base();
  struct Case {
    std::string content;
    bool ok;
    std::string password;
  };
  // Only the first line counts. Its "\n" or "\r\n" is dropped, and a missing line end is accepted.
  // kMaxPasswordLength characters pass, one more fails, and so does an empty first line. A failure
  // leaves the output empty.
  const Case cases[] = {
      {"secret\nsecond line\n", true, "secret"},
      {"secret\r\n", true, "secret"},
      {"secret", true, "secret"},  // no line end
      {std::string(host::kMaxPasswordLength, 'p'), true, std::string(host::kMaxPasswordLength, 'p')},
      {std::string(host::kMaxPasswordLength + 1, 'p') + "\n", false, ""},
      {"\nsecret\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 20));
    {
      // The inner braces close the stream, which flushes the content, before the file's mode is
      // set and the file is read.
      std::ofstream(dir + "/pw", std::ios::binary | std::ios::trunc) << c.content;
    }
    ::chmod((dir + "/pw").c_str(), 0600);
    std::string password;
    EXPECT_EQ(host::readPassword(dir + "/pw", nullptr, false, password).ok(), c.ok);
    EXPECT_EQ(password, c.password);
  }
  // A file without end (a device) ends the read at the limit.
  std::string password;
  // /dev/zero never ends, so the read has to stop at the length limit and report the password as
  // longer than allowed.
  const host::Status endless = host::readPassword("/dev/zero", nullptr, false, password);
  EXPECT_FALSE(endless.ok());
  EXPECT_NE(endless.error.find("longer than"), std::string::npos) << endless.error;
}

class Context : public HostTest {};

TEST_F(Context, TheWholeContextComesBackWithTheCallersCompany) {
  host::Commons& h = H();
  h.APPLICATION = "BUILD.CONTROL";
  h.V_FUNCTION = "I";
  h.ID_NEW = "PKG1";
  h.R_NEW(3) = "THREE";
  h.R_OLD(1) = "OLD";
  h.T(5) = "A";
  h.COMI = "X";
  h.AF = "12";
  h.END_ERROR = "Y";
  h.INPUT_BUFFER = "Y N";
  h.OFS_SOURCE_REC = "SRC";
  {
    // kWhole saves every context slot, so everything changed in this scope, the company included,
    // comes back when the guard leaves it.
    const host::ContextGuard saved(host::context::kWhole);
    h.APPLICATION = "VERSION";
    h.V_FUNCTION = "A";
    h.ID_NEW = "OTHER";
    h.R_NEW.clear();
    h.R_OLD(1) = "";
    h.T(5) = "";
    h.COMI = "";
    h.AF.unassign();
    h.END_ERROR = "";
    h.INPUT_BUFFER = "";
    h.ZEHACTIVE = "1";
    h.OFS_SOURCE_REC = "";
    ASSERT_TRUE(host::loadCompany(mv::Var("GB0010002")).ok());
  }

  EXPECT_EQ(h.APPLICATION.str(), "BUILD.CONTROL");
  EXPECT_EQ(h.V_FUNCTION.str(), "I");
  EXPECT_EQ(h.ID_NEW.str(), "PKG1");
  EXPECT_EQ(h.R_NEW(3).str(), "THREE");
  EXPECT_EQ(h.R_OLD(1).str(), "OLD");
  EXPECT_EQ(h.T(5).str(), "A");
  EXPECT_EQ(h.COMI.str(), "X");
  EXPECT_EQ(h.AF.str(), "12");
  EXPECT_EQ(h.END_ERROR.str(), "Y");
  EXPECT_EQ(h.INPUT_BUFFER.str(), "Y N");
  // ZEHACTIVE was "" before the guard, so the "1" set inside is undone as well.
  EXPECT_EQ(h.ZEHACTIVE.str(), "");
  EXPECT_EQ(h.OFS_SOURCE_REC.str(), "SRC");
  EXPECT_EQ(h.ID_COMPANY.str(), "GB0010001");
  EXPECT_EQ(h.R_COMPANY(3).str(), "BNK");
  // With company BNK back, file names follow it again: F.CUSTOMER maps to FBNK.CUSTOMER.
  EXPECT_EQ(host::physicalName("F.CUSTOMER"), "FBNK.CUSTOMER");
}

TEST_F(Context, AGuardPutsBackOnlyItsSlotsHoweverTheScopeIsLeft) {
  host::Commons& h = H();
  h.COMI = "BEFORE";
  h.R_NEW(1) = "RECORD";
  try {
    const host::ContextGuard kept({host::ContextSlot::COMI, host::ContextSlot::R_NEW});
    // Changes every slot. While the guard lives, saved() and savedDim() return the kept values,
    // and a slot that was not kept reads "".
    testsupport::markEveryContextSlot(h);
    EXPECT_EQ(kept.saved(host::ContextSlot::COMI).str(), "BEFORE");
    EXPECT_EQ(kept.savedDim(host::ContextSlot::R_NEW)(1).str(), "RECORD");
    EXPECT_EQ(kept.saved(host::ContextSlot::ID_NEW).str(), "");  // not kept
    // Leaving by exception still runs the guard's destructor, which restores the kept slots.
    throw mv::Unwind(mv::UnwindKind::Fatal, "ENDED", "TEST");
  } catch (const mv::Unwind&) {
  }
  // Exactly the two kept slots lost their mark, so only they were put back and every other slot
  // kept the run's change.
  EXPECT_EQ(testsupport::unmarkedContextSlots(h), (std::vector<std::string>{"COMI", "R_NEW"}));
  EXPECT_EQ(h.COMI.str(), "BEFORE");
  EXPECT_EQ(h.R_NEW(1).str(), "RECORD");
}

// An array comes back exactly as it was, whatever mix of values, empty and
// unassigned elements it held and whatever the run put there; a reference
// to an element stays good, and the guard shows the array as it was kept.
TEST_F(Context, AnArrayComesBackElementByElement) {
  constexpr char kUnassigned[] = "<unassigned>";
  const struct {
    const char* name;
    std::vector<std::string> before;  // elements 1..; others stay unassigned
    bool clearFirst;                  // every element "" before the values
  } rows[] = {
      {"values then empty", {"A", "", "B"}, true},
      {"values then unassigned", {"A", "", "B"}, false},
      {"unassigned among empty at the end", {"A", "", kUnassigned, ""}, true},
      {"empty among unassigned at the end", {"A", kUnassigned, ""}, false},
      {"no values at all", {}, false},
  };
  host::Commons& h = H();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // With clearFirst, every element is set to "" first. Otherwise elements 0 through size() are
    // unassigned. The values then go in from element 1.
    if (row.clearFirst) h.R_NEW.clear();
    else for (std::size_t e = 0; e <= h.R_NEW.size(); ++e) h.R_NEW(e).unassign();
    for (std::size_t e = 0; e < row.before.size(); ++e) {
      if (row.before[e] == kUnassigned) h.R_NEW(e + 1).unassign();
      else h.R_NEW(e + 1) = mv::Var(row.before[e]);
    }
    // Each element's expected text and assigned state are taken from the array itself once it is
    // built, element 0 included.
    std::vector<std::pair<std::string, bool>> expected;
    for (std::size_t e = 0; e <= h.R_NEW.size(); ++e)
      expected.emplace_back(h.R_NEW(e).str(), h.R_NEW(e).assigned());
    // A reference held across the guard. Afterwards element 1 must be the same object, so
    // restoring writes into the existing elements instead of replacing the array's storage.
    mv::Var& first = h.R_NEW(1);
    {
      const host::ContextGuard kept({host::ContextSlot::R_NEW});
      // savedDim shows each element's assigned state as it was when the guard was made.
      for (std::size_t e = 0; e <= h.R_NEW.size(); ++e)
        EXPECT_EQ(kept.savedDim(host::ContextSlot::R_NEW)(e).assigned(), expected[e].second) << e;
      // The run fills every element with "RUN", unassigns element 2 and sets the last to "", so
      // each kind of change must be undone.
      h.R_NEW.clear(mv::Var("RUN"));
      h.R_NEW(2).unassign();
      h.R_NEW(h.R_NEW.size()) = mv::Var("");
    }
    EXPECT_EQ(&first, &h.R_NEW(1));
    for (std::size_t e = 0; e <= h.R_NEW.size(); ++e) {
      EXPECT_EQ(h.R_NEW(e).str(), expected[e].first) << e;
      EXPECT_EQ(h.R_NEW(e).assigned(), expected[e].second) << e;
    }
  }
}

class Driver : public HostTest {};

TEST_F(Driver, FatalErrorUnwindsToTheDriverWhichReleasesTheLocks) {
  bool after = false;
  // runSignedOn runs the body and turns the Unwind from FATAL.ERROR into an Outcome. An ASSERT
  // that fails inside the lambda returns from the lambda only.
  const host::Outcome o = host::runSignedOn([&] {
    mv::File f;
    ASSERT_TRUE(mv::openFile("F.LOCKING", f).ok());
    mv::Var rec;
    // readU takes the record lock that is counted below.
    ASSERT_TRUE(f.readU(mv::Var("F.BUILD.CONTROL"), rec).ok());
    ASSERT_EQ(mv::heldLockCount(), 1u);
    H().R_NEW(1) = "BEING INPUT";
    H().TEXT = "SOMETHING BROKE";
    mv::Var routine("MY.ROUTINE");
    mv::call("FATAL.ERROR", {&routine});
    after = true;
  });
  // FATAL.ERROR does not return, so the line after it never runs.
  EXPECT_FALSE(after);
  EXPECT_EQ(o.kind, host::Outcome::Kind::Fatal);
  EXPECT_EQ(o.text, "SOMETHING BROKE");
  EXPECT_EQ(o.routine, "MY.ROUTINE");
  // The driver releases every lock the body held and discards R_NEW. The routine and TEXT reach
  // the Outcome, the last session log entry and the terminal.
  EXPECT_EQ(mv::heldLockCount(), 0u);
  EXPECT_EQ(H().R_NEW(1).str(), "") << "the abandoned record is discarded";
  ASSERT_FALSE(host::sessionLog().empty());
  EXPECT_EQ(host::sessionLog().back().event, "FATAL.ERROR");
  EXPECT_EQ(host::sessionLog().back().routine, "MY.ROUTINE");
  EXPECT_EQ(host::sessionLog().back().text, "SOMETHING BROKE");
  EXPECT_NE(terminal_->transcript().find("MY.ROUTINE"), std::string::npos);
  EXPECT_NE(terminal_->transcript().find("SOMETHING BROKE"), std::string::npos);
}

TEST_F(Driver, SignOffStopAndMissingRoutinesEndTheBody) {
  // SIGN.OFF ends the body as SignedOff.
  EXPECT_EQ(host::runSignedOn([] { mv::call("SIGN.OFF", {}); }).kind, host::Outcome::Kind::SignedOff);
  // TEXT says why: a driver without a screen answers with it.
  const host::Outcome advised = host::runSignedOn([this] {
    H().TEXT = mv::Var("SIGN IN AGAIN");
    mv::call("SIGN.OFF", {});
  });
  EXPECT_EQ(advised.kind, host::Outcome::Kind::SignedOff);
  EXPECT_EQ(advised.text, "SIGN IN AGAIN");
  // Calling an unknown routine is fatal, and the text names the routine.
  const host::Outcome missing = host::runSignedOn([] { mv::call("NO.SUCH.ROUTINE", {}); });
  EXPECT_EQ(missing.kind, host::Outcome::Kind::Fatal);
  EXPECT_EQ(missing.text, "ROUTINE NOT FOUND: NO.SUCH.ROUTINE");
  // A body that returns normally counts as completed.
  EXPECT_TRUE(host::runSignedOn([] {}).completed());
  host::SignOnRequest nobody;
  nobody.user = "NOBODY";
  // runSession signs on first, and a refused sign-on gives SignOnFailed without the body ever
  // being called.
  EXPECT_EQ(host::runSession(nobody, [] { FAIL() << "must not run"; }).kind,
            host::Outcome::Kind::SignOnFailed);
}

}  // namespace
