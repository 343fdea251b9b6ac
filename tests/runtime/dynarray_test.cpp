/*
 * Tests the dynamic-array operations of mv::Var, which address elements by field, value and
 * sub-value, along with its delimiter, substring, search, case, mark-shifting and folding string
 * functions. Most tests are tables of cases built with the helpers from marks_notation.h and
 * compared through show, with the positions printed on failure. A Var keeps a remembered field for
 * extraction and a walk position for removeNext. RememberedFieldNeverGoesStale checks the first
 * against fresh copies after random stores, and RawChangesNeedTouched shows that edits through
 * raw() need a touched() call afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "marks_notation.h"
#include "mv/var.h"

using marks::d;
using marks::show;
using mv::Var;

namespace {

TEST(DynArray, Extract) {
  // A 0 for v or s means the whole enclosing element. A field of 0 or -1, or any position past the
  // end, gives an empty result.
  struct Case { const char* array; long f, v, s; const char* expected; };
  const Case cases[] = {
      {"A^B]C\\D^E", 1, 0, 0, "A"},
      {"A^B]C\\D^E", 2, 0, 0, "B]C\\D"},
      {"A^B]C\\D^E", 2, 2, 0, "C\\D"},
      {"A^B]C\\D^E", 2, 2, 2, "D"},
      {"A^B]C\\D^E", 3, 0, 0, "E"},
      {"A^B]C\\D^E", 3, 1, 0, "E"},   // a<f,1> of a field without VM: the field
      {"A^B]C\\D^E", 3, 1, 1, "E"},
      {"A^B]C\\D^E", 2, 0, 2, ""},    // v 0 with a sub-value: value 1
      {"A^B]C\\D^E", 2, 2, 3, ""},
      {"A^B]C\\D^E", 4, 0, 0, ""},    // beyond the end
      {"A^B]C\\D^E", 2, 3, 0, ""},
      {"A^B]C\\D^E", 0, 0, 0, ""},
      {"A^B]C\\D^E", -1, 0, 0, ""},
      {"", 1, 0, 0, ""},
      {"^^X", 3, 0, 0, "X"},
      {"A^", 2, 0, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(d(c.array).extract(c.f, c.v, c.s)), c.expected)
        << c.array << " <" << c.f << "," << c.v << "," << c.s << ">";
  }
}

TEST(DynArray, Replace) {
  struct Case { const char* array; long f, v, s; const char* value; const char* expected; };
  // A -1 at any level appends after the last element at that level, a 0 for v or s stores over the
  // whole enclosing element, and even an empty value creates the marks that reach its position.
  const Case cases[] = {
      // -1 appends; an empty target takes the value with no leading mark.
      {"", 2, -1, 0, "X", "^X"},
      {"A", 2, -1, 0, "X", "A^X"},
      {"A^^B", 2, -1, 0, "X", "A^X^B"},
      {"A^B]C", 2, -1, 0, "X", "A^B]C]X"},
      {"", -1, 0, 0, "X", "X"},
      {"A", -1, 0, 0, "X", "A^X"},
      {"A^", -1, 0, 0, "X", "A^^X"},
      {"A", 1, 1, -1, "X", "A\\X"},
      {"A", -1, 2, 0, "X", "A^]X"},
      // Marks are created to reach the position.
      {"", 3, 2, 2, "X", "^^]\\X"},
      {"A^B", 2, 3, 0, "X", "A^B]]X"},
      {"A", 4, 0, 0, "", "A^^^"},
      // Storing inside the array replaces just that element.
      {"A^B^C", 2, 0, 0, "", "A^^C"},
      {"A^B]C^D", 2, 2, 0, "Y", "A^B]Y^D"},
      {"A^B]C\\D^E", 2, 2, 1, "Y", "A^B]Y\\D^E"},
      {"A^B", 1, 0, 0, "X^Y", "X^Y^B"},
      {"A^B", 0, 0, 0, "X", "X^B"},  // field 0 is taken as field 1
  };
  for (const auto& c : cases) {
    Var a = d(c.array);
    a.replace(c.f, c.v, c.s, d(c.value));
    EXPECT_EQ(show(a), c.expected)
        << c.array << " <" << c.f << "," << c.v << "," << c.s << "> = " << c.value;
  }
}

TEST(DynArray, ReplaceCanStoreAValueIntoItself) {
  Var a = d("A^B");
  // replace reads the old A^B before storing it, so field 3 receives A^B and the array becomes
  // A^B^A^B.
  a.replace(3, a);
  EXPECT_EQ(show(a), "A^B^A^B");
  // appendTo also uses the value as it was before the store: A^B^A^B is added after A in field 1,
  // and the old fields 2 to 4 follow it.
  a.appendTo(1, 0, 0, a);
  EXPECT_EQ(show(a), "AA^B^A^B^B^A^B");
}

TEST(DynArray, ConcatenatingStore) {
  struct Case { const char* array; long f, v, s; const char* value; const char* expected; };
  // appendTo concatenates onto the element at the position. With v 0 it appends to the whole field
  // after its last value, and a missing position is first created with marks, as replace does.
  const Case cases[] = {
      {"A^B]C", 2, 1, 0, "Z", "A^BZ]C"},
      {"A^B]C", 2, 0, 0, "Z", "A^B]CZ"},
      {"", 2, 0, 0, "Z", "^Z"},
      {"A", 1, 2, 0, "Z", "A]Z"},
      {"A", -1, 0, 0, "Z", "A^Z"},
  };
  for (const auto& c : cases) {
    Var a = d(c.array);
    a.appendTo(c.f, c.v, c.s, d(c.value));
    EXPECT_EQ(show(a), c.expected) << c.array;
  }
}

TEST(DynArray, Insert) {
  struct Case { const char* array; long f, v, s; const char* expected; };
  // insert puts the value before the element at the position and shifts the later ones along. A
  // position past the end is padded with marks, and -1 adds the value after the last element.
  const Case cases[] = {
      {"O1]O2", 1, 1, 0, "N]O1]O2"},
      {"A^O1]O2", 2, 2, 0, "A^O1]N]O2"},
      {"A^^B", 2, 1, 0, "A^N^B"},         // empty list: the value alone
      {"A", 3, 1, 0, "A^^N"},             // past the last field
      {"A]B", 1, 4, 0, "A]B]]N"},         // past the last value
      {"A]B", 1, -1, 0, "A]B]N"},
      {"", 1, 0, 0, "N"},
      {"A^B", 1, 0, 0, "N^A^B"},
      {"A^B", 2, 0, 0, "A^N^B"},
      {"A^B", 3, 0, 0, "A^B^N"},
      {"A^", 2, 0, 0, "A^N^"},
      {"A^B", -1, 0, 0, "A^B^N"},
      {"A^B]C\\D", 2, 2, 2, "A^B]C\\N\\D"},
      {"A^B]C", 2, 2, 1, "A^B]N\\C"},
  };
  for (const auto& c : cases) {
    Var a = d(c.array);
    a.insert(c.f, c.v, c.s, Var("N"));
    EXPECT_EQ(show(a), c.expected) << c.array << " INS BEFORE <" << c.f << "," << c.v << "," << c.s << ">";
  }
  // INS "N" BEFORE a<87,1>, the stamp lists of a package record.
  Var rec;
  // Storing into field 87 of an empty Var creates 86 empty fields before it, so the field-mark
  // dcount below is 87.
  rec.replace(87, d("O1]O2"));
  rec.insert(87, 1, Var("N"));
  EXPECT_EQ(show(rec.extract(87)), "N]O1]O2");
  EXPECT_EQ(rec.dcount(std::string(1, mv::kFieldMark)), 87);
}

TEST(DynArray, Delete) {
  struct Case { const char* array; long f, v, s; const char* expected; };
  // remove deletes the element together with one mark that separated it. A position with nothing
  // there, or field 0, leaves the array unchanged.
  const Case cases[] = {
      {"A^B^C", 2, 0, 0, "A^C"},
      {"A^B^C", 1, 0, 0, "B^C"},
      {"A^B^C", 3, 0, 0, "A^B"},
      {"A", 1, 0, 0, ""},
      {"A^B^C", 5, 0, 0, "A^B^C"},   // nothing there: unchanged
      {"A]B]C", 1, 2, 0, "A]C"},
      {"A]B", 1, 2, 0, "A"},
      {"X^A]B^Y", 2, 1, 0, "X^B^Y"},
      {"X^A^Y", 2, 1, 0, "X^^Y"},    // the only value: the field stays, empty
      {"A]B\\C\\D", 1, 2, 2, "A]B\\D"},
      {"A]B", 1, 5, 0, "A]B"},
      {"A^B", 0, 0, 0, "A^B"},
  };
  for (const auto& c : cases) {
    Var a = d(c.array);
    a.remove(c.f, c.v, c.s);
    EXPECT_EQ(show(a), c.expected) << "DEL " << c.array << " <" << c.f << "," << c.v << "," << c.s << ">";
  }
}

TEST(DynArray, LocateUnordered) {
  // pos starts at -7 to show that locate sets it even on a miss. On a miss it becomes one past the
  // last element, which is where an append would go: for example 3 for A]B, and 4 for the three
  // fields of A^B]C^D.
  long pos = -7;
  EXPECT_FALSE(d("A]B").locate(Var("C"), pos, 1));
  EXPECT_EQ(pos, 3);
  EXPECT_FALSE(Var("").locate(Var("C"), pos, 1));
  EXPECT_EQ(pos, 1);
  EXPECT_FALSE(Var("").locate(Var("C"), pos));
  EXPECT_EQ(pos, 1);
  EXPECT_TRUE(d("A]B]C").locate(Var("B"), pos, 1));
  EXPECT_EQ(pos, 2);
  EXPECT_TRUE(d("X^A]]C").locate(Var(""), pos, 2));  // an empty value is an element
  EXPECT_EQ(pos, 2);
  EXPECT_TRUE(d("A^B]C^D").locate(Var("D"), pos));    // among the fields
  EXPECT_EQ(pos, 3);
  EXPECT_FALSE(d("A^B]C^D").locate(Var("C"), pos));   // "C" is no whole field
  EXPECT_EQ(pos, 4);
  // With a field and a value given, locate searches the sub-values of field 2, value 2.
  EXPECT_TRUE(d("A^B]C\\D").locate(Var("D"), pos, 2, 2));
  EXPECT_EQ(pos, 2);
  EXPECT_FALSE(d("A]B").locate(Var("A"), pos, 5));    // missing field: empty list
  EXPECT_EQ(pos, 1);
  EXPECT_FALSE(d("1]2").locate(Var("01"), pos, 1));   // matched as text
  EXPECT_EQ(pos, 3);
}

TEST(DynArray, LocateOrdered) {
  struct Case { const char* list; const char* x; const char* order; bool found; long pos; };
  // On a miss, an order code makes pos the place where x would be inserted to keep the list in
  // order. Under AR, 9 falls between 2 and 10. Under AL, 9 compares as text after both 2 and 10,
  // giving 3.
  const Case cases[] = {
      {"B]D]F", "D", "AL", true, 2},
      {"B]D]F", "C", "AL", false, 2},
      {"B]D]F", "A", "AL", false, 1},
      {"B]D]F", "G", "AL", false, 4},
      {"2]10]999", "9", "AR", false, 2},
      {"2]10]999", "9", "AL", false, 3},   // left-justified: "9" after "2" and "10"
      {"1]10]9", "2", "AL", false, 3},
      {"F]D]B", "C", "DL", false, 3},
      {"999]10]2", "9", "DR", false, 3},
      {"", "X", "AR", false, 1},
      {"AB]ABC", "B", "AR", false, 1},     // text right-justified: the shorter first
      {"2>A>1]10>B>1", "999>C>1", "AR", false, 3},
      {"2>A>1]999>C>1", "10>B>1", "AR", false, 2},
      {"10>A>1]10>B>1", "10>AA>1", "AR", false, 2},
  };
  for (const auto& c : cases) {
    long pos = 0;
    EXPECT_EQ(d(c.list).locate(Var(c.x), pos, 1, 0, c.order), c.found) << c.list << " " << c.x << " " << c.order;
    EXPECT_EQ(pos, c.pos) << c.list << " " << c.x << " " << c.order;
  }
}

// Keys "<release position>>FILE>REC" kept in order by inserting each at the
// position an "AR" search returns: whatever the input order, the list comes
// out by the leading number, and a repeated key is found, not added.
TEST(DynArray, LocateArKeepsKeysByTheirLeadingNumber) {
  // Sorting first lets next_permutation visit all 120 orders of the five keys.
  std::vector<std::string> keys = {"2>A>1", "10>B>1", "999>C>1", "1>Z>9", "10>B>2"};
  std::sort(keys.begin(), keys.end());
  do {
    Var list;
    for (const auto& k : keys) {
      long pos = 0;
      // The assertion requires each key to be absent before it is added. Inserting at the position
      // the failed AR search returns then keeps the list ordered after every step.
      ASSERT_FALSE(list.locate(Var(k), pos, 0, 0, "AR"));
      list.insert(pos, Var(k));
    }
    long pos = 0;
    EXPECT_TRUE(list.locate(Var("10>B>1"), pos, 0, 0, "AR"));
    // The expected list puts 10>B>1 before 10>B>2, so keys with the same leading number are
    // ordered by what follows it.
    EXPECT_EQ(show(list), "1>Z>9^2>A>1^10>B>1^10>B>2^999>C>1");
  } while (std::next_permutation(keys.begin(), keys.end()));
}

TEST(DynArray, Find) {
  // find sets f, v and s to the first whole element equal to the value, and counts a field without
  // marks as value 1, sub-value 1. On a miss all three are set to 0.
  long f = -1, v = -1, s = -1;
  EXPECT_TRUE(d("A^B]C\\D^E").find(Var("D"), f, v, s));
  EXPECT_EQ(std::vector<long>({f, v, s}), std::vector<long>({2, 2, 2}));
  EXPECT_TRUE(d("A^B]C\\D^E").find(Var("E"), f, v, s));
  EXPECT_EQ(std::vector<long>({f, v, s}), std::vector<long>({3, 1, 1}));
  EXPECT_TRUE(d("A^^C").find(Var(""), f, v, s));
  EXPECT_EQ(std::vector<long>({f, v, s}), std::vector<long>({2, 1, 1}));
  EXPECT_FALSE(d("A^BC").find(Var("B"), f, v, s));  // whole elements only
  EXPECT_EQ(std::vector<long>({f, v, s}), std::vector<long>({0, 0, 0}));
  // An empty Var holds no elements, so not even an empty value is found in it.
  EXPECT_FALSE(Var("").find(Var(""), f, v, s));
}

TEST(DynArray, CountsAndIndex) {
  // dcount counts pieces, so an empty string gives 0 and a trailing delimiter adds an empty last
  // piece. count counts non-overlapping occurrences and gives 0 for an empty pattern. index gives
  // the 1-based position of the nth occurrence, or 0 when there is none or n is 0.
  const std::string fm(1, mv::kFieldMark);
  EXPECT_EQ(Var("").dcount(fm), 0);
  EXPECT_EQ(Var("x").dcount(fm), 1);
  EXPECT_EQ(d("x^").dcount(fm), 2);
  EXPECT_EQ(d("a^b^c").dcount(fm), 3);
  EXPECT_EQ(Var("a<SPACE>b<SPACE>c").dcount("<SPACE>"), 3);
  EXPECT_EQ(Var("a/b/c").count("/"), 2);
  EXPECT_EQ(Var("aaaa").count("aa"), 2);  // occurrences do not overlap
  EXPECT_EQ(Var("abc").count(""), 0);
  EXPECT_EQ(Var("a.b.c").index(".", 1), 2);
  EXPECT_EQ(Var("a.b.c").index(".", 2), 4);
  EXPECT_EQ(Var("a.b.c").index(".", 3), 0);
  EXPECT_EQ(Var("a.b.c").index("x", 1), 0);
  EXPECT_EQ(Var("a.b.c").index(".", 0), 0);
}

TEST(DynArray, Field) {
  struct Case { const char* text; const char* delim; long start, count; const char* expected; };
  // field takes count pieces starting at start, joined by the delimiter. A start of 0 acts as 1,
  // and an empty delimiter returns the whole text.
  const Case cases[] = {
      {"a<SPACE>b", "<SPACE>", 2, 1, "b"},
      {"a,b,c", ",", 2, 5, "b,c"},     // fewer when the text ends
      {"a,b,c", ",", 1, 2, "a,b"},
      {"a,b,c", ",", 2, 0, "b"},       // count 0: one field
      {"a,b,c", ",", 4, 1, ""},
      {"a,b,c", ",", 0, 1, "a"},
      {"a,,c", ",", 2, 1, ""},
      {"", ",", 1, 1, ""},
      {"12 MAY 2011", " ", 3, 1, "2011"},
      {"abc", "", 1, 1, "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Var(c.text).field(c.delim, c.start, c.count).str(), c.expected)
        << c.text << " " << c.delim << " " << c.start << "," << c.count;
  }
}

TEST(DynArray, FieldStore) {
  struct Case { const char* text; const char* delim; long start, count; const char* value; const char* expected; };
  // fieldStore replaces count pieces from start with the value, which may itself contain the
  // delimiter. Storing past the end pads with empty pieces, and a count of 0 replaces one piece.
  const Case cases[] = {
      {"a,b,c,d", ",", 2, 1, "X", "a,X,c,d"},
      {"a,b,c,d", ",", 2, 2, "X", "a,X,d"},
      {"a,b,c,d", ",", 2, 2, "X,Y", "a,X,Y,d"},
      {"a,b,c,d", ",", 4, 3, "X", "a,b,c,X"},
      {"a,b", ",", 5, 1, "X", "a,b,,,X"},   // beyond the end: padded
      {"", ",", 3, 1, "X", ",,X"},
      {"a<S>b", "<S>", 3, 1, "X", "a<S>b<S>X"},
      {"a,b", ",", 1, 0, "X", "X,b"},
  };
  for (const auto& c : cases) {
    Var t(c.text);
    t.fieldStore(c.delim, c.start, c.count, Var(c.value));
    EXPECT_EQ(t.str(), c.expected) << c.text << " " << c.start << "," << c.count;
  }
  // A value stored into itself is the value as it was before the store.
  Var self("a,b");
  // The old a,b lands in piece 4, after an empty piece 3 that pads the gap.
  self.fieldStore(",", 4, 1, self);
  EXPECT_EQ(self.str(), "a,b,,a,b");
}

TEST(DynArray, Substrings) {
  EXPECT_EQ(Var("ABCDEF").substr(2, 3).str(), "BCD");
  EXPECT_EQ(Var("ABCDEF").substr(5, 10).str(), "EF");
  EXPECT_EQ(Var("ABCDEF").substr(7, 1).str(), "");
  EXPECT_EQ(Var("ABCDEF").substr(2, 0).str(), "");
  EXPECT_EQ(Var("ABCDEF").substr(3).str(), "CDEF");
  // substr counts from 1, so characters 9 and 10 of 08/02/2011 are 11.
  EXPECT_EQ(Var("08/02/2011").substr(9, 2).str(), "11");

  struct Case { const char* text; long start, length; const char* value; const char* expected; };
  // substrStore replaces length characters from the 1-based start with the value, so the text
  // grows or shrinks by the difference in length. A length of 0 inserts, and a length running past
  // the end is cut at the end.
  const Case cases[] = {
      {"ABCDEF", 2, 3, "xyz", "AxyzEF"},
      {"ABCDEF", 2, 3, "x", "AxEF"},      // another length changes the length
      {"ABCDEF", 2, 1, "xyz", "AxyzCDEF"},
      {"ABCDEF", 5, 5, "xyz", "ABCDxyz"},
      {"AB", 5, 2, "xy", "AB  xy"},       // beyond the end: blanks up to the start
      {"", 3, 1, "x", "  x"},
      {"ABC", 4, 0, "x", "ABCx"},
  };
  for (const auto& c : cases) {
    Var t(c.text);
    t.substrStore(c.start, c.length, Var(c.value));
    EXPECT_EQ(t.str(), c.expected) << c.text << "[" << c.start << "," << c.length << "]";
  }
}

TEST(DynArray, ChangeAndConvert) {
  EXPECT_EQ(Var("a.b.c.d").change(".", "::").str(), "a::b::c::d");
  // The third argument caps how many occurrences change, and the fourth picks the first occurrence
  // to change. 2 drops the first two dots, 1 from the second changes only the middle dot, and 0
  // from the third changes the third dot and any after it.
  EXPECT_EQ(Var("a.b.c.d").change(".", "", 2).str(), "abc.d");
  EXPECT_EQ(Var("a.b.c.d").change(".", "_", 1, 2).str(), "a.b_c.d");
  EXPECT_EQ(Var("a.b.c.d").change(".", "_", 0, 3).str(), "a.b.c_d");
  // Matches do not overlap and are taken from the left, so aaa gives b followed by the leftover a.
  EXPECT_EQ(Var("aaa").change("aa", "b").str(), "ba");
  EXPECT_EQ(Var("abc").change("", "x").str(), "abc");
  EXPECT_EQ(Var("abc").change("x", "y").str(), "abc");

  // convert maps each character of the first list to the character at the same place in the second
  // list.
  EXPECT_EQ(Var("a/b/c").convert("/", "\\").str(), "a\\b\\c");
  EXPECT_EQ(Var("12:05:09").convert(":", "").str(), "120509");
  EXPECT_EQ(Var("abcabc").convert("abc", "x").str(), "xx");  // no counterpart: deleted
  EXPECT_EQ(Var("abc").convert("aa", "xy").str(), "xbc");    // the first occurrence decides
  EXPECT_EQ(d("A^B]C\\D").convert(d("^]\\").str(), "___").str(), "A_B_C_D");
}

TEST(DynArray, TrimCaseAndQuotes) {
  // trim removes leading and trailing blanks and squeezes each inner run down to one blank.
  // trimFront and trimBack each touch only one end.
  EXPECT_EQ(Var("  a   b  c ").trim().str(), "a b c");
  EXPECT_EQ(Var("   ").trim().str(), "");
  EXPECT_EQ(Var("  a  b ").trimFront().str(), "a  b ");
  EXPECT_EQ(Var("  a  b ").trimBack().str(), "  a  b");
  EXPECT_EQ(Var("Mixed.Case 1").upcase().str(), "MIXED.CASE 1");
  EXPECT_EQ(Var("Mixed.Case 1").downcase().str(), "mixed.case 1");
  EXPECT_EQ(Var("x\xE9").upcase().str(), "X\xE9");  // bytes above ASCII stay
  EXPECT_EQ(Var("a b").quote().str(), "\"a b\"");
  EXPECT_EQ(Var("a b").squote().str(), "'a b'");
}

TEST(DynArray, RaiseAndLowerAreLossless) {
  // The text holds one of each mark, from the segment mark down to the text mark, so lower
  // followed by raise must restore every one of them.
  const std::string all = std::string("R") + mv::kSegmentMark + "1" + mv::kFieldMark + "2" +
                          mv::kValueMark + "3" + mv::kSubValueMark + "4" + mv::kTextMark + "5";
  const Var rec(all);
  EXPECT_EQ(rec.lower().raise().str(), all);
  // Each mark in the array is replaced by the next lower one, and the last becomes the mark that
  // show writes as <250>. raise reverses the shift.
  EXPECT_EQ(show(d("A^B]C\\D~E").lower()), "A]B\\C~D<250>E");
  EXPECT_EQ(show(d("A]B\\C").raise()), "A^B]C");
  // A buffer of lowered records, one per field, gives each record back.
  Var buffer;
  // These lowered records contain no field marks, so each fits in one field of buffer and raises
  // back intact.
  buffer.replace(-1, d("X^1]2").lower());
  buffer.replace(-1, d("Y^3\\4~5").lower());
  EXPECT_EQ(show(buffer.extract(2).raise()), "Y^3\\4~5");
  EXPECT_EQ(show(buffer.extract(1).raise()), "X^1]2");
}

// Walks the folded text with removeNext until the code is 0 and joins the pieces with one blank.
// This rebuilds the original text only if each break in fold removed exactly one blank.
std::string joinFolded(const Var& folded) {
  std::string r;
  int code = 1;
  Var walk = folded;
  bool first = true;
  while (code) {
    Var piece = walk.removeNext(code);
    if (!first) r += ' ';
    r += piece.str();
    first = false;
  }
  return r;
}

TEST(DynArray, Fold) {
  const std::string textA =
      "WITH RECORD.STATUS EQ \"INAU\" AND INPUTTER EQ \"1_R24.000.AB\"";
  // Every field of the result must be at most 35 characters long, and joining the fields must give
  // textA back exactly.
  const Var folded = Var(textA).fold(35);
  EXPECT_GT(folded.dcount(std::string(1, mv::kFieldMark)), 1);
  for (long i = 1; i <= folded.dcount(std::string(1, mv::kFieldMark)); ++i) {
    EXPECT_LE(folded.extract(i).len(), 35u);
  }
  EXPECT_EQ(joinFolded(folded), textA);

  EXPECT_EQ(show(Var("aaa bbb ccc").fold(7)), "aaa bbb^ccc");
  EXPECT_EQ(show(Var("aaa bbb ccc").fold(3)), "aaa^bbb^ccc");
  EXPECT_EQ(show(Var("abcdefgh ij").fold(3)), "abc^def^gh^ij");  // long words cut hard
  EXPECT_EQ(show(Var("short").fold(10)), "short");
  EXPECT_EQ(show(Var("").fold(10)), "");
  // The leading blank stays with WITH, and one of the two blanks at the break is dropped, which
  // joinFolded restores.
  EXPECT_EQ(show(Var(" WITH  A  B").fold(5)), " WITH^ A  B");
  EXPECT_EQ(joinFolded(Var(" WITH  A  B").fold(5)), " WITH  A  B");
}

TEST(DynArray, RemoveWalk) {
  // A walk goes on while the piece joined with its code is true.
  auto walk = [](Var list) {
    std::vector<std::string> seen;
    for (int guard = 0; guard < 100; ++guard) {
      int code = -1;
      Var x = list.removeNext(code);
      // The walk stops when the piece joined with its code is false. A last piece of 0 with code 0
      // gives 00 and ends the walk, while a piece of 0 followed by more gives 02 and the walk
      // continues.
      if (!mv::cat(x, Var(code)).truth()) break;
      seen.push_back(x.str());
    }
    return seen;
  };
  EXPECT_EQ(walk(d("A^^0^B")), (std::vector<std::string>{"A", "", "0", "B"}));
  EXPECT_EQ(walk(d("A^0")), (std::vector<std::string>{"A"}));
  EXPECT_EQ(walk(Var("")), (std::vector<std::string>{}));

  const std::string all = std::string("a") + mv::kSegmentMark + "b" + mv::kFieldMark + "c" +
                          mv::kValueMark + "d" + mv::kSubValueMark + "e" + mv::kTextMark + "f" +
                          mv::kMark250 + "g";
  Var list(all);
  std::string pieces;
  std::vector<int> codes;
  int code = -1;
  do {
    pieces += list.removeNext(code).str();
    codes.push_back(code);
  } while (code != 0);
  EXPECT_EQ(pieces, "abcdefg");
  // Each code names the mark that ended the piece, from 1 for the segment mark to 6 for mark 250.
  // Code 0 means the text ended.
  EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(list.removeNext(code).str(), "");  // past the end it stays there
  EXPECT_EQ(code, 0);

  // Assignment starts the walk again; a copy walks on its own.
  Var l = d("A^B");
  l.removeNext(code);
  Var copy = l;
  EXPECT_EQ(copy.removeNext(code).str(), "A");
  EXPECT_EQ(l.removeNext(code).str(), "B");
  l = d("X^Y");
  EXPECT_EQ(l.removeNext(code).str(), "X");
  // A store also restarts the walk, so the next piece is X again.
  l.replace(2, Var("Z"));
  EXPECT_EQ(l.removeNext(code).str(), "X");
}

// Extraction in order must use the remembered field; every store must leave
// it true. Each step's result is checked against a fresh copy of the same
// text, which has nothing remembered.
TEST(DynArray, RememberedFieldNeverGoesStale) {
  // A fixed seed makes every run take the same 20000 steps, so a failing step can be reproduced.
  std::mt19937 rng(20110208);
  auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
  const char* values[] = {"", "X", "LONGER TEXT", "^", "a^b", "]", "p]q\\r", "^^"};
  Var a = d("F1^F2]V2^F3^^F5]V\\S^F6");
  for (int step = 0; step < 20000; ++step) {
    // Walk part of the array (forwards or backwards) so a hint is in place.
    const long n = a.dcount(std::string(1, mv::kFieldMark)) + 2;
    const long from = pick(1, n);
    for (long f = from; f <= std::min(n, from + 3); ++f) {
      ASSERT_EQ(a.extract(f).str(), Var(a.str()).extract(f).str()) << "step " << step;
    }
    // An extra extraction at a random field moves the remembered position before the store is
    // made.
    if (pick(0, 1)) a.extract(pick(1, n));
    const Var x = d(values[pick(0, 7)]);
    const long f = pick(-1, n), v = pick(-1, 3), s = pick(-1, 2);
    switch (pick(0, 9)) {
      case 0: a.replace(f, x); break;
      case 1: a.replace(f, v, s, x); break;
      case 2: a.insert(f, v, x); break;
      case 3: a.insert(f, x); break;
      // remove is given an f of at least 1, and a v and s of at least 0.
      case 4: a.remove(std::max(f, 1L)); break;
      case 5: a.remove(std::max(f, 1L), std::max(v, 0L), std::max(s, 0L)); break;
      case 6: a.appendTo(f, v, 0, x); break;
      case 7: a.fieldStore(std::string(1, mv::kFieldMark), pick(1, n), pick(1, 2), x); break;
      case 8: a.substrStore(pick(1, static_cast<long>(a.len()) + 2), pick(0, 3), x); break;
      case 9: a.cat(x); break;
    }
    // Restarting with a short array once the text passes 400 characters keeps repeated appends
    // from making each step longer.
    if (a.len() > 400) a = d("G1^G2^G3");
    // Straight after the store, before any walk from field 1 could renew it.
    for (int probe = 0; probe < 3; ++probe) {
      const long g = pick(1, n + 1);
      ASSERT_EQ(a.extract(g).str(), Var(a.str()).extract(g).str()) << "step " << step << " field " << g;
    }
    // Every field up to one past n is then compared as well.
    for (long g = 1; g <= n + 1; ++g) {
      ASSERT_EQ(a.extract(g).str(), Var(a.str()).extract(g).str()) << "step " << step << " field " << g;
    }
  }
}

TEST(DynArray, RawChangesNeedTouched) {
  Var a = d("A^B^C");
  EXPECT_EQ(a.extract(3).str(), "C");
  // Editing through raw() shifts the fields. After touched(), extract(3) counts in the new text
  // and returns B.
  a.raw().insert(0, std::string("Z") + mv::kFieldMark);
  a.touched();
  EXPECT_EQ(a.extract(3).str(), "B");
}

TEST(DynArray, LongArraysInOrder) {
  const long n = 5000;
  Var a;
  // replace(-1, …) appends, so field i holds i for i from 1 to 5000.
  for (long i = 1; i <= n; ++i) a.replace(-1, Var(i));
  EXPECT_EQ(a.dcount(std::string(1, mv::kFieldMark)), n);
  // Reading forwards and then backwards uses the remembered field in both directions over a long
  // array.
  for (long i = 1; i <= n; ++i) ASSERT_EQ(a.extract(i).toInt(), i);
  for (long i = n; i >= 1; --i) ASSERT_EQ(a.extract(i).toInt(), i);
  // Each field is rewritten with its value plus one in the middle of an ordered walk, and the
  // checks that follow show the stores kept extraction correct.
  for (long i = 1; i <= n; ++i) a.replace(i, Var(a.extract(i) + Var(1)));
  EXPECT_EQ(a.extract(n).toInt(), n + 1);
  EXPECT_EQ(a.extract(1).toInt(), 2);
  long pos = 0;
  EXPECT_TRUE(a.locate(Var(n), pos));
  // After the increment no field holds 1, and 5000 sits in field 4999, which held 4999 before.
  EXPECT_EQ(pos, n - 1);
}

}  // namespace
