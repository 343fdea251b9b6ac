/*
 * Checks the process's active select list against independent SelectList values. readNext consumes
 * the active list one id at a time, clearSelect and takeActiveList empty it, and a list made with
 * fromDynArray is read without touching it. The last test stores a list in &SAVEDLISTS& and reads
 * it back.
 */
#include "mv/select.h"
#include "temp_account.h"

using mv::SelectList;
using mv::Var;
using testsupport::marks;
using testsupport::TempAccount;

TEST(SelectList, ActiveListIsReadOnceAndCleared) {
  mv::writeList(marks("A^B^C"));
  Var id;
  ASSERT_TRUE(mv::readNext(id));
  EXPECT_EQ(id.str(), "A");
  // What readNext has taken is gone; the rest of the list is all toDynArray gives.
  EXPECT_EQ(mv::activeList().toDynArray().str(), marks("B^C").str());
  mv::clearSelect();
  EXPECT_FALSE(mv::readNext(id));

  mv::writeList(marks("X^Y"));
  // takeActiveList moves the remaining ids into its result and leaves nothing for readNext.
  SelectList taken = mv::takeActiveList();
  EXPECT_EQ(taken.ids(), (std::vector<std::string>{"X", "Y"}));
  EXPECT_FALSE(mv::readNext(id));  // the command consumed it

  // An empty string gives a list with no ids at all, and text without marks gives a list of one
  // id.
  mv::writeList("");
  EXPECT_TRUE(mv::activeList().exhausted());
  mv::writeList("ONLY");
  ASSERT_TRUE(mv::readNext(id));
  EXPECT_FALSE(mv::readNext(id));
}

TEST(SelectList, ListVariablesLeaveTheActiveListAlone) {
  mv::writeList(marks("A0"));
  SelectList mine = SelectList::fromDynArray(marks("1^2"));
  Var id;
  ASSERT_TRUE(mine.readNext(id));
  ASSERT_TRUE(mine.readNext(id));
  EXPECT_EQ(id.str(), "2");
  EXPECT_FALSE(mine.readNext(id));
  ASSERT_TRUE(mv::readNext(id));
  EXPECT_EQ(id.str(), "A0");
}

TEST(SelectList, SavedListsRoundTrip) {
  TempAccount acct;
  ASSERT_TRUE(mv::createDirectoryFile("&SAVEDLISTS&").ok());
  ASSERT_TRUE(mv::saveList("REL.R.DATA", SelectList({"F.A>1", "F.B>2"})).ok());
  SelectList back;
  ASSERT_TRUE(mv::getList("REL.R.DATA", back).ok());
  EXPECT_EQ(back.ids(), (std::vector<std::string>{"F.A>1", "F.B>2"}));
  // A saved list is a directory item with one id per line, each followed by a newline.
  EXPECT_EQ(testsupport::slurp(acct.dir() + "/&SAVEDLISTS&/REL.R.DATA"), "F.A>1\nF.B>2\n");
  EXPECT_EQ(mv::getList("NOPE", back).outcome, mv::Outcome::NotFound);
  // A failed getList still empties the list passed to it, which held two ids before.
  EXPECT_EQ(back.size(), 0u);
}
