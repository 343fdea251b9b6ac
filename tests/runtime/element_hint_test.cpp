// A Var remembers where the last value and sub-value it found or stored
// begin, so that walking a field's values or sub-values in order costs the
// field's length: whatever reads and changes come in between, every read and
// every store gives what it gives on a Var that remembers nothing.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>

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

// A record of nine fields, each of four values of three sub-values, long
// enough for a Var to keep what it found; `head` shifts every place in it.
std::string record(const std::string& head) {
  std::string r = head;
  for (int f = 1; f <= 9; ++f) {
    r += mv::kFieldMark;
    for (int v = 1; v <= 4; ++v) {
      if (v > 1) r += mv::kValueMark;
      for (int s = 1; s <= 3; ++s) {
        if (s > 1) r += mv::kSubValueMark;
        r += head + std::to_string(f) + "." + std::to_string(v) + "." + std::to_string(s);
      }
    }
  }
  return r;
}

// Leaves the Var remembering places deep in its text.
void walk(const Var& v) {
  v.extract(6, 2, 1);
  v.extract(7, 3, 2);
}

// Reads, searches and stores around and past the places `walk` leaves,
// each compared with a Var that starts from the same text remembering
// nothing.
void expectAsFresh(Var& v, const char* name) {
  Var fresh(v.str());
  const auto same = [&](const char* what) {
    for (long f : {7, 8, 6, 2, 1, 9, 10})
      for (long val = 0; val <= 5; ++val)
        for (long sub = 0; sub <= 4; ++sub)
          ASSERT_EQ(v.extract(f, val, sub).str(), fresh.extract(f, val, sub).str())
              << name << ", " << what << " <" << f << "," << val << "," << sub << ">";
    for (long f = 0; f <= 10; ++f) {
      long at = 0, freshAt = 0;
      ASSERT_EQ(v.locate(Var("7.4.1"), at, f), fresh.locate(Var("7.4.1"), freshAt, f)) << name << ", " << what;
      ASSERT_EQ(at, freshAt) << name << ", " << what << " locate in field " << f;
    }
  };
  same("read");
  const auto store = [&](const char* what, auto op) {
    op(v);
    op(fresh);
    ASSERT_EQ(v.str(), fresh.str()) << name << ", " << what;
    same(what);
  };
  store("replace", [](Var& x) { x.replace(7, 3, 3, Var("S")); });
  store("insert", [](Var& x) { x.insert(8, 1, Var("I")); });
  store("delete", [](Var& x) { x.remove(6, 2); });
  store("append to", [](Var& x) { x.appendTo(7, 4, 0, Var("A")); });
}

// Whatever happens to a Var's text, and whichever Var its remembered places
// travel to, they never answer for a text they were not found in.
TEST(ElementHint, NothingRememberedOutlivesTheTextItWasFoundIn) {
  const std::string a = record(""), b = record("moved-"), c = record("other text, longer-");
  using Event = Var (*)(Var&, const std::string& b, const std::string& c);
  const struct {
    const char* name;
    Event event;
  } cases[] = {
      {"a copy assigned", [](Var& v, const std::string& b, const std::string&) {
         const Var other(b);
         walk(other);
         v = other;
         return Var(std::move(v));
       }},
      {"a walked Var moved in", [](Var& v, const std::string& b, const std::string&) {
         Var other(b);
         walk(other);
         v = std::move(other);
         return Var(std::move(v));
       }},
      {"a new text moved in", [](Var& v, const std::string& b, const std::string&) {
         v = Var(b);
         return Var(std::move(v));
       }},
      {"moved into a new Var", [](Var& v, const std::string&, const std::string&) { return Var(std::move(v)); }},
      {"moved out, then given text", [](Var& v, const std::string& b, const std::string&) {
         const Var taken(std::move(v));
         v.cat(std::string_view(b));
         return Var(std::move(v));
       }},
      {"moved into a walked Var, then given text", [](Var& v, const std::string& b, const std::string& c) {
         Var target(b);
         walk(target);
         target = std::move(v);
         v.cat(std::string_view(c));
         return Var(std::move(v));
       }},
      {"moved into itself, then given text", [](Var& v, const std::string& b, const std::string&) {
         Var& self = v;
         v = std::move(self);
         v.cat(std::string_view(b));
         return Var(std::move(v));
       }},
      {"changed in place", [](Var& v, const std::string&, const std::string&) {
         v.raw().insert(0, std::string("Z") + mv::kFieldMark);
         v.touched();
         return Var(std::move(v));
       }},
      {"shrunk by deletes, then grown", [](Var& v, const std::string& b, const std::string&) {
         // To one field of one short value, far below the length at which
         // a Var starts to remember places, walked there, then long again.
         for (int k = 0; k < 8; ++k) v.remove(2);
         for (int k = 0; k < 3; ++k) v.remove(2, 1);
         walk(v);
         v.extract(2, 1, 2);
         v.cat(std::string_view(b));
         return Var(std::move(v));
       }},
      {"a short text assigned, then grown", [](Var& v, const std::string& b, const std::string&) {
         v = Var("a");
         walk(v);
         v.cat(std::string_view(b));
         return Var(std::move(v));
       }},
      {"grown from short by stores", [](Var& v, const std::string&, const std::string&) {
         v = Var("a");
         for (long n = 1; n <= 9; ++n)
           for (long val = 1; val <= 4; ++val) v.replace(n + 1, val, n % 3, Var("stored"));
         return Var(std::move(v));
       }},
  };
  // A long record keeps its places apart from it, a short one inline.
  const std::string shortRecord = marks::d("1^2]x^3]y\\z^4^5]p]q^6]r\\s^7]t\\u\\v]w^8").str();
  for (const std::string& start : {a, shortRecord}) {
    for (const auto& k : cases) {
      Var v(start);
      walk(v);
      Var got = k.event(v, b, c);
      expectAsFresh(got, k.name);
      expectAsFresh(v, k.name);  // the side moved from
    }
  }
}

}  // namespace
