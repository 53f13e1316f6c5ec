/*
 * Checks two small string types and their use in DrawingEntity. InternedString keeps one pooled
 * copy per distinct text, so equal texts have the same id() and copies share it; BoxedString owns
 * its text separately and holds no storage while empty. Names repeated over many figures use the
 * first, and texts particular to one figure use the second. Both still have to read, compare and
 * convert like std::string.
 */
#include "core/figures/compact_string.h"
#include "core/figures/figure_model.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

using namespace korvane;

namespace {

TEST(InternedString, EqualTextsShareOneCopyAndCompareLikeStrings) {
  // Building the text at run time gives it storage apart from the literal, so the equal ids below
  // come from the pool and not from a shared literal.
  const std::string built = std::string("WA") + "LL";
  InternedString a("WALL");
  InternedString b(built);
  // This view is not null-terminated after its four characters; reading on past its length would
  // intern "WALLS".
  InternedString c(std::string_view("WALLS").substr(0, 4));
  EXPECT_EQ(a.id(), b.id());
  EXPECT_EQ(a.id(), c.id());
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == "WALL");
  EXPECT_TRUE(a == std::string("WALL"));
  EXPECT_TRUE(std::string("WALL") == a);
  EXPECT_TRUE(a == std::string_view("WALL"));
  EXPECT_FALSE(a == "WAL");
  EXPECT_TRUE(a != InternedString("DOOR"));
  EXPECT_TRUE(InternedString("A") < InternedString("B"));
  EXPECT_TRUE(a > "DOOR");

  const std::string& as_string = a;
  EXPECT_EQ(as_string, "WALL");
  EXPECT_EQ(a.size(), 4u);
  EXPECT_TRUE(a.starts_with("WA"));
  EXPECT_EQ(a.find('L'), 2u);
  EXPECT_EQ(a + "_1", "WALL_1");
  EXPECT_EQ("_" + a, "_WALL");
  std::ostringstream os;
  os << a;
  EXPECT_EQ(os.str(), "WALL");
}

TEST(InternedString, EmptyAndReassignedValues) {
  InternedString none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none, "");
  EXPECT_EQ(none.id(), InternedString("").id());
  EXPECT_STREQ(none.c_str(), "");

  InternedString v("A");
  InternedString copy = v;
  // Assignment points v at another pooled text and leaves the old one unchanged, which is why the
  // copy still reads "A".
  v = std::string("B");
  EXPECT_EQ(copy, "A");
  EXPECT_EQ(v, "B");
  v.clear();
  EXPECT_TRUE(v.empty());
}

TEST(InternedString, NamesWithBytesBeyondAsciiAndEmbeddedNulls) {
  const std::string japanese = "壁-仕上げ";
  EXPECT_EQ(InternedString(japanese), japanese);
  // The length is given explicitly because construction from a char pointer alone would stop at
  // the null and leave "A".
  const std::string with_null("A\0B", 3);
  InternedString n(with_null);
  EXPECT_EQ(n.size(), 3u);
  EXPECT_NE(n.id(), InternedString("A").id());
  EXPECT_EQ(n, with_null);
}

TEST(InternedString, KeysOrderedAndHashedSets) {
  // The set orders by text, not by pool address, so the sequence is predictable and the duplicate
  // "A" disappears.
  std::set<InternedString> ordered{InternedString("C"), InternedString("A"), InternedString("B"), InternedString("A")};
  std::vector<std::string> names(ordered.begin(), ordered.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));
  std::unordered_set<InternedString> hashed{InternedString("X"), InternedString(std::string("X")), InternedString("Y")};
  EXPECT_EQ(hashed.size(), 2u);
  std::map<std::string, int> by_name;
  ++by_name[InternedString("L1")];
  ++by_name[InternedString("L1")];
  EXPECT_EQ(by_name.at("L1"), 2);
}

// Figures are made on several conversion threads at once: every thread must
// get the same pooled copy for the same text, and the texts must stay intact.
TEST(InternedString, ConcurrentInterningFromSeveralThreadsAgrees) {
  constexpr int kThreads = 8;
  constexpr int kNames = 500;
  // Rows and columns are sized before the threads start. Each thread writes only its own row, so
  // no lock is needed and nothing is reallocated.
  std::vector<std::vector<const void*>> seen(kThreads, std::vector<const void*>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen] {
      // Each thread walks the names in its own order, many times over.
      for (int round = 0; round < 20; ++round) {
        for (int k = 0; k < kNames; ++k) {
          // 7 and 500 have no common factor, so each round visits every name exactly once, and
          // round 0 therefore fills the whole row. The thread offset varies the order so that
          // threads meet on different names.
          const int i = (k * 7 + t * 131 + round) % kNames;
          InternedString s("layer-" + std::to_string(i));
          // The first round records the id and later rounds compare against it. A mismatch leaves
          // nullptr behind, which makes the final check fail.
          if (round == 0) seen[t][i] = s.id();
          else if (seen[t][i] != s.id()) seen[t][i] = nullptr;
        }
      }
    });
  }
  // Joining comes first, since reading the rows while threads still write would be a data race.
  for (auto& th : threads) th.join();
  for (int i = 0; i < kNames; ++i) {
    const InternedString here("layer-" + std::to_string(i));
    EXPECT_EQ(here, "layer-" + std::to_string(i));
    // The strings that supplied these ids are long gone, so this relies on the pool keeping a text
    // at its address.
    for (int t = 0; t < kThreads; ++t) ASSERT_EQ(seen[t][i], here.id()) << "thread " << t << " name " << i;
  }
}

TEST(BoxedString, EmptyReadsAndFirstWrite) {
  BoxedString s;
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s, "");
  // A capacity of 0 shows that reading an empty value allocates nothing.
  EXPECT_EQ(s.capacity(), 0u);
  const std::string& read = s;
  EXPECT_TRUE(read.empty());

  s = "部屋名";
  EXPECT_EQ(s, "部屋名");
  EXPECT_EQ(s + "A", "部屋名A");
  s += "-2";
  EXPECT_EQ(s, "部屋名-2");
  s = std::string();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.capacity(), 0u);  // writing empty frees the box

  BoxedString appended;
  // Appending to a value that has no box yet must create one; mut() then hands out the same text
  // for writing.
  appended += 'x';
  appended.mut() += "yz";
  EXPECT_EQ(appended, "xyz");
}

TEST(BoxedString, CopiesAreIndependent) {
  BoxedString a("first");
  BoxedString b = a;
  // The copy has its own text, so appending to b does not reach a.
  b += " changed";
  EXPECT_EQ(a, "first");
  EXPECT_EQ(b, "first changed");
  a = b;
  b.clear();
  EXPECT_EQ(a, "first changed");
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(a == BoxedString("first changed"));
  // A value never written and one built from an empty text are equal.
  EXPECT_TRUE(BoxedString() == BoxedString(""));
}

TEST(DrawingEntityStrings, CopiedFiguresKeepTheirOwnTextsAndShareNames) {
  DrawingEntity e("TEXT", 7);
  EXPECT_EQ(e.layer, "0");
  EXPECT_EQ(e.linetype, "Continuous");
  EXPECT_TRUE(e.text().text_content.empty());
  e.layer = std::string("壁");
  e.text_mut().text_content = "洋室1";
  e.extra_mut().measure_purpose = "floor";

  // Writing through text_mut() and extra_mut() on the copy must not reach the original, even if
  // both began with the same contents. The layer name stays shared, as the equal ids show.
  DrawingEntity copy = e;
  copy.text_mut().text_content = "洋室2";
  copy.extra_mut().measure_purpose.clear();
  EXPECT_EQ(e.text().text_content, "洋室1");
  EXPECT_EQ(e.extra().measure_purpose, "floor");
  EXPECT_EQ(copy.text().text_content, "洋室2");
  EXPECT_TRUE(copy.extra().measure_purpose.empty());
  EXPECT_EQ(copy.layer.id(), e.layer.id());
  EXPECT_EQ(copy.entity_type, "TEXT");
}

}  // namespace
