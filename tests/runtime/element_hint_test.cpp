// A Var remembers where the last value and sub-value it found or stored
// begin, so that walking a field's values or sub-values in order costs the
// field's length: whatever reads and changes come in between, every read and
// every store gives what it gives on a Var that remembers nothing.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "marks_notation.h"
#include "mv/var.h"

using mv::Var;

namespace {

// A Var with the same text and no remembered positions.
Var fresh(const Var& v) { return Var(v.str()); }

TEST(ElementHint, EveryReadAndStoreAgreesWithAVarThatRemembersNothing) {
  std::mt19937 random(20261215);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  const char marks[] = {mv::kFieldMark, mv::kValueMark, mv::kSubValueMark};
  for (int round = 0; round < 200; ++round) {
    Var v("");
    for (int k = 0, n = pick(0, 30); k < n; ++k)
      v.cat(pick(0, 3) ? "abc"[pick(0, 2)] : marks[pick(0, 2)]);
    for (int step = 0; step < 200; ++step) {
      // Mostly walks along one field, as the template's loops do.
      const long f = pick(0, 3), val = pick(-1, 6), sub = pick(-1, 6);
      Var expected = fresh(v);
      switch (pick(0, 8)) {
        case 0:
        case 1:
        case 2:
          if (f >= 1 && val >= 0 && sub >= 0) {
            ASSERT_EQ(v.extract(f, val, sub).str(), expected.extract(f, val, sub).str())
                << round << "/" << step << " <" << f << "," << val << "," << sub << ">";
          }
          continue;
        case 3:
        case 4: {
          const Var x(std::string(static_cast<std::size_t>(pick(0, 2)), 'x'));
          v.replace(f, val, sub, x);
          expected.replace(f, val, sub, x);
          break;
        }
        case 5:
          v.insert(f, val, sub, Var("i"));
          expected.insert(f, val, sub, Var("i"));
          break;
        case 6:
          if (f >= 1 && val >= 0 && sub >= 0) {
            v.remove(f, val, sub);
            expected.remove(f, val, sub);
          }
          break;
        case 7:
          v.appendTo(f < 1 ? 1 : f, val < 0 ? 0 : val, sub < 0 ? 0 : sub, Var("z"));
          expected.appendTo(f < 1 ? 1 : f, val < 0 ? 0 : val, sub < 0 ? 0 : sub, Var("z"));
          break;
        case 8:  // bytes at the end: what is remembered stays true
          v.cat(pick(0, 1) ? 'q' : marks[pick(0, 2)]);
          expected.cat(v.str().back());
          break;
      }
      ASSERT_EQ(v.str(), expected.str()) << round << "/" << step;
    }
  }
}

// The walk the hint is for: storing and reading values one after another
// of a field, with a store in between that lengthens an earlier value.
TEST(ElementHint, AWalkOfOneFieldReadsWhatWasStored) {
  Var record("");
  for (long n = 1; n <= 2000; ++n) record.replace(2, n, Var("v" + std::to_string(n)));
  for (long n = 1; n <= 2000; ++n) ASSERT_EQ(record.extract(2, n).str(), "v" + std::to_string(n));
  record.replace(2, 7, Var("longer than before"));
  for (long n = 8; n <= 2000; ++n) ASSERT_EQ(record.extract(2, n).str(), "v" + std::to_string(n));
  for (long s = 1; s <= 500; ++s) record.replace(3, 1, s, Var("s" + std::to_string(s)));
  for (long s = 1; s <= 500; ++s) ASSERT_EQ(record.extract(3, 1, s).str(), "s" + std::to_string(s));
  record.replace(3, 1, 2, Var(""));
  EXPECT_EQ(record.extract(3, 1, 3).str(), "s3");
  EXPECT_EQ(record.extract(2, 2000).str(), "v2000");
}

// A store finds the value it names without first looking for its field's
// end: the value marks of the fields after it, and a long run of a field's
// last value, never count as its values.
TEST(ElementHint, AValueStoreEndsWhereItsFieldEnds) {
  const std::string longValue(300, 'x');
  const struct {
    std::string before;
    long f, v, s;
    const char* stored;
    std::string after;
  } cases[] = {
      {"a]b^c]d^e]f", 1, 3, 0, "X", "a]b]X^c]d^e]f"},
      {"a]b^c]d^e]f", 2, 2, 0, "Y", "a]b^c]Y^e]f"},
      {"a]b^c]d^e]f", 2, 4, 0, "Z", "a]b^c]d]]Z^e]f"},
      {"a]b^c]d^e]f", 3, 3, 0, "W", "a]b^c]d^e]f]W"},
      {"a]b^c]d^e]f", 2, 2, 2, "T", "a]b^c]d\\T^e]f"},
      {"a]b^c", 4, 2, 0, "V", "a]b^c^^]V"},
      {"^" + longValue + "^]]", 2, 2, 0, "L", "^" + longValue + "]L^]]"},
  };
  for (const auto& c : cases) {
    Var v = marks::d(c.before);
    v.replace(c.f, c.v, c.s, Var(c.stored));
    EXPECT_EQ(marks::show(v), c.after) << c.before << " <" << c.f << "," << c.v << "," << c.s << ">";
  }
}

}  // namespace
