// The copy-on-write point list of a figure, and the canvas baseline that
// shares it until a figure is edited.
#include "core/figures/entity_points.h"

#include "core/canvas/canvas_model.h"
#include "core/figures/edit_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>
#include <numeric>
#include <thread>
#include <type_traits>
#include <vector>

namespace korvane {
namespace {

// Reading through a non-const list never hands out a writable element, so
// reading can never make a figure give up its shared buffer.
static_assert(std::is_same_v<decltype(std::declval<EntityPoints&>()[0]), const PointF&>);
static_assert(std::is_same_v<decltype(std::declval<EntityPoints&>().front()), const PointF&>);
static_assert(std::is_same_v<decltype(*std::declval<EntityPoints&>().begin()), const PointF&>);
static_assert(std::is_same_v<decltype(std::declval<EntityPoints&>().data()), const PointF*>);
// One pointer wide, so the points, their count and the recipe all have to live behind that
// pointer, and a figure carries no more than this for its list.
static_assert(sizeof(EntityPoints) == sizeof(void*));

// Four distinct points: the write cases below index up to begin() + 2 and end() - 1, and a change
// of order or of one value shows up in the comparison.
const PointList kSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};

// These two overloads let one generic lambda write to either kind of list. For EntityPoints the
// write goes through mut(), which is where a shared buffer is detached.
PointList& list_of(EntityPoints& pts) { return pts.mut(); }
PointList& list_of(PointList& pts) { return pts; }

TEST(EntityPoints, ACopySharesTheBufferAndComparesEqualAtOnce) {
  EntityPoints a = kSquare;
  EXPECT_EQ(a.use_count(), 1);
  EntityPoints b = a;
  EXPECT_TRUE(b.shares_with(a));
  EXPECT_EQ(a.use_count(), 2);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b, kSquare);
  EXPECT_EQ(kSquare, b);
  EXPECT_EQ(b.data(), a.data());
  const PointList& view = b;  // readers taking a plain list see the same buffer
  EXPECT_EQ(view.data(), a.data());

  EntityPoints c = kSquare;  // equal contents, own buffer
  EXPECT_FALSE(c.shares_with(a));
  EXPECT_EQ(c, a);
  // Assignment lets go of the buffer c had and joins the one of a and b, so the count becomes 3
  // and not 2.
  c = a;
  EXPECT_TRUE(c.shares_with(a));
  EXPECT_EQ(a.use_count(), 3);
  {
    EntityPoints gone = a;
    EXPECT_EQ(a.use_count(), 4);
  }
  EXPECT_EQ(a.use_count(), 3);
}

TEST(EntityPoints, AnEmptyListHoldsNoBuffer) {
  EntityPoints e;
  EXPECT_TRUE(e.empty());
  EXPECT_EQ(e.use_count(), 0);
  // Even without a buffer, the conversion has to yield a reference to a valid empty list, since
  // readers take a plain PointList.
  EXPECT_TRUE(static_cast<const PointList&>(e).empty());
  EXPECT_EQ(e.begin(), e.end());
  EXPECT_EQ(e, PointList{});
  EntityPoints f = e;
  EXPECT_FALSE(f.shares_with(e));  // nothing to share
  EXPECT_EQ(f, e);
  e = PointList{};
  EXPECT_EQ(e.use_count(), 0);
  e = kSquare;
  // Assigning an empty list releases the buffer instead of keeping an empty one, so the count
  // falls from 1 to 0.
  e = PointList{};
  EXPECT_EQ(e.use_count(), 0);
  EXPECT_THROW(e.at(0), std::out_of_range);
}

// Every way of writing: applied to a copy, it detaches that copy, leaves the
// other one as it was, and does exactly what it does to a plain list.
TEST(EntityPoints, EveryWriteDetachesAndLeavesTheOtherCopyAlone) {
  struct Case {
    const char* name;
    std::function<void(EntityPoints&)> on_shared;
    std::function<void(PointList&)> on_plain;
  };
  // The generic lambda op is stored twice, once instantiated for EntityPoints and once for
  // PointList, so both lists go through the same source code and the plain one supplies the
  // expected result.
  const auto make = [](const char* name, auto op) { return Case{name, op, op}; };
  const PointF p{5, 5};
  const std::vector<Case> cases{
      make("assign a list", [](auto& v) { v = PointList{{1, 1}, {2, 2}}; }),
      make("assign a moved list", [](auto& v) { PointList n{{3, 3}}; v = std::move(n); }),
      make("assign braces", [](auto& v) { v = {{7, 7}, {8, 8}, {9, 9}}; }),
      make("push_back", [p](auto& v) { v.push_back(p); }),
      make("emplace_back", [](auto& v) { v.emplace_back(PointF{4, 4}); }),
      make("insert one", [p](auto& v) { v.insert(v.begin() + 1, p); }),
      make("insert a range", [](auto& v) {
        const PointList more{{1, 2}, {3, 4}};
        v.insert(v.end(), more.begin(), more.end());
      }),
      make("insert its own points", [](auto& v) {
        // The iterators are taken from the shared buffer before insert detaches, so insert must
        // still read the old points correctly. A plain vector does not allow a range from itself,
        // hence the separate head in the other branch. Both give the first two points twice,
        // followed by the last two.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, EntityPoints>) {
          v.insert(v.begin() + 2, v.begin(), v.begin() + 2);
        } else {
          const PointList head(v.begin(), v.begin() + 2);
          v.insert(v.begin() + 2, head.begin(), head.end());
        }
      }),
      make("erase one", [](auto& v) { v.erase(v.begin() + 2); }),
      make("erase a range", [](auto& v) { v.erase(v.begin() + 1, v.end() - 1); }),
      make("pop_back", [](auto& v) { v.pop_back(); }),
      make("clear", [](auto& v) { v.clear(); }),
      make("resize smaller", [](auto& v) { v.resize(2); }),
      make("resize larger", [p](auto& v) { v.resize(6, p); }),
      make("assign a count", [p](auto& v) { v.assign(3, p); }),
      make("assign a range", [](auto& v) {
        const PointList src{{6, 6}, {7, 7}};
        v.assign(src.begin(), src.end());
      }),
      make("swap with a list", [](auto& v) {
        PointList other{{2, 3}};
        v.swap(other);
      }),
      make("write in place", [](auto& v) { list_of(v)[1].x += 0.5; }),
      make("sort in place", [](auto& v) {
        PointList& l = list_of(v);
        // Sorts by falling y, then falling x, giving (10,10), (0,10), (10,0), (0,0). This differs
        // from the order in kSquare, so a sort that did nothing would be noticed.
        std::sort(l.begin(), l.end(), [](const PointF& a, const PointF& b) { return a.y > b.y || (a.y == b.y && a.x > b.x); });
      }),
      make("transform in place", [](auto& v) {
        for (PointF& q : list_of(v)) q = {q.x * 2, q.y + 1};
      }),
      make("take", [](auto& v) {
        // A plain list has no take(). Clearing it is the matching effect, because take() hands out
        // the points and leaves the list empty.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, EntityPoints>) {
          EXPECT_EQ(v.take(), kSquare);
        } else {
          v.clear();
        }
      }),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntityPoints original = kSquare;
    EntityPoints copy = original;
    PointList expected = kSquare;
    c.on_shared(copy);
    c.on_plain(expected);
    EXPECT_FALSE(copy.shares_with(original));
    EXPECT_EQ(original, kSquare);
    // The count shows that the written copy has released the old buffer, not merely stopped
    // pointing at the same points.
    EXPECT_EQ(original.use_count(), 1);
    EXPECT_EQ(copy, expected);

    // Written alone, the list keeps its buffer and no copy is made.
    EntityPoints alone = kSquare;
    PointList expected_alone = kSquare;
    c.on_shared(alone);
    c.on_plain(expected_alone);
    EXPECT_EQ(alone, expected_alone);
    // The count is 1 for a list that still holds points and may be 0 after clear or take, which
    // leave it empty.
    EXPECT_LE(alone.use_count(), 1);
  }
}

TEST(EntityPoints, WritingAloneKeepsTheBufferAndSwapExchangesBuffers) {
  EntityPoints a = kSquare;
  // Room for 16 points keeps the push_back below from reallocating. The address could then change
  // only if the write made a copy.
  a.reserve(16);
  const PointF* before = a.data();
  a.push_back({1, 1});
  a.mut()[0] = {-1, -1};
  EXPECT_EQ(a.data(), before);

  EntityPoints b = PointList{{9, 9}};
  // This third handle keeps hold of b's buffer, so the test can tell after the swap that a
  // received that very buffer and not equal points.
  EntityPoints shared_b = b;
  a.swap(b);
  EXPECT_TRUE(a.shares_with(shared_b));
  EXPECT_EQ(b.data(), before);

  // Reserving on a shared list changes nothing a reader sees, so it may keep sharing.
  EntityPoints c = shared_b;
  c.reserve(1);
  EXPECT_TRUE(c.shares_with(shared_b));
}

TEST(EntityPoints, TakeMovesOutWhenAloneAndCopiesWhenShared) {
  EntityPoints a = kSquare;
  const PointF* buf = a.data();
  PointList out = a.take();
  // Moving a vector keeps its storage, so the same address proves that no point was copied.
  EXPECT_EQ(out.data(), buf);
  EXPECT_TRUE(a.empty());

  EntityPoints b = kSquare;
  EntityPoints c = b;
  PointList copied = c.take();
  EXPECT_EQ(copied, kSquare);
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(b, kSquare);
  // c gave up its share in take(), although it had to copy the points, so b is the sole holder
  // again.
  EXPECT_EQ(b.use_count(), 1);
}

// Paint bands and workers read and copy a figure's points while the GUI
// thread edits its own copy: the readers' copies never change.
TEST(EntityPoints, ReadersOnOtherThreadsKeepTheirCopyWhileAnotherIsWritten) {
  PointList pts;
  for (int i = 0; i < 2000; ++i) pts.push_back({double(i), double(-i)});
  // The x values are whole numbers adding up to 1999000, which a double holds exactly, so the
  // readers can compare their sums without a tolerance.
  const double expected_sum = std::accumulate(pts.begin(), pts.end(), 0.0, [](double s, const PointF& q) { return s + q.x; });
  EntityPoints shared = pts;
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<int> started{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&shared, &stop, &bad, &started, expected_sum] {
      // Each reader takes its copy before it reports itself as started. The main thread waits for
      // all four, so the writes below run while every reader holds the shared buffer.
      const EntityPoints mine = shared;
      ++started;
      while (!stop.load()) {
        EntityPoints again = mine;  // copies made and dropped on this thread
        double s = 0.0;
        for (const PointF& q : again) s += q.x;
        if (s != expected_sum || !again.shares_with(mine)) ++bad;
      }
    });
  }
  while (started.load() < 4) std::this_thread::yield();
  EntityPoints writer = shared;
  for (int round = 0; round < 5000; ++round) {
    writer = shared;  // share again, then detach by writing
    // The index stays below 2000 because each round starts again from the shared list. The point
    // appended in one round is discarded by the next assignment.
    writer.mut()[round % 2000].x += 1.0;
    writer.push_back({1, 1});
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(shared, pts);
  // The readers' copies ended with their threads and the writer detached in its last round, so
  // only shared itself is left. This holds only after the joins.
  EXPECT_EQ(shared.use_count(), 1);
  EXPECT_EQ(writer.size(), 2001u);
}

// A recipe list: a quarter turn of radius 10 in `n` points, counted as made.
std::atomic<int> recipe_reads{0};
std::size_t quarter_count(const PointRecipe::Params& p) { return static_cast<std::size_t>(p[0]); }
PointF quarter_at(const PointRecipe::Params& p, std::size_t i) {
  // Atomic, because several threads may be making lists at the same time in the test further down.
  ++recipe_reads;
  // The angle runs from 0 at the first point to a right angle at the last: with 50 points, index
  // 49 gives 49/49 of the quarter turn. A count of 1 would divide zero by zero, so the tests use 0
  // or at least 20.
  const double a = (std::numbers::pi / 2) * static_cast<double>(i) / (p[0] - 1);
  return {10 * std::cos(a), 10 * std::sin(a)};
}
constexpr PointRecipe kQuarter{&quarter_count, &quarter_at};

PointList quarter(int n) {
  PointList out;
  for (int i = 0; i < n; ++i) {
    // The operations come in the same order as in quarter_at, so the results can be compared
    // exactly.
    const double a = (std::numbers::pi / 2) * i / (n - 1.0);
    out.push_back({10 * std::cos(a), 10 * std::sin(a)});
  }
  return out;
}

TEST(EntityPointsRecipe, SizePointAndVisitAnswerWithoutMakingTheList) {
  const EntityPoints pts = EntityPoints::from_recipe(kQuarter, {50});
  EXPECT_TRUE(pts.unmade());
  EXPECT_EQ(pts.size(), 50u);
  EXPECT_FALSE(pts.empty());
  // A single point is computed straight from the recipe, and visit below does the same for each
  // point. Neither leaves a list behind, as the second unmade() check shows.
  EXPECT_EQ(pts.point(49), quarter(50)[49]);
  PointList seen;
  pts.visit([&](const PointF& p) { seen.push_back(p); });
  EXPECT_EQ(seen, quarter(50));
  EXPECT_TRUE(pts.unmade());
  // The first read of the whole list makes it, once.
  EXPECT_EQ(pts.list(), quarter(50));
  EXPECT_FALSE(pts.unmade());
  const int reads = recipe_reads.load();
  EXPECT_EQ(pts[10], quarter(50)[10]);
  EXPECT_EQ(pts.point(3), quarter(50)[3]);
  pts.visit([](const PointF&) {});
  // Once the list exists, indexing, point() and visit() all read from it. An unchanged counter
  // means that the recipe was not called again.
  EXPECT_EQ(recipe_reads.load(), reads);
  EXPECT_TRUE(EntityPoints::from_recipe(kQuarter, {0}).empty());
}

TEST(EntityPointsRecipe, CopiesShareTheRecipeAndWritesWorkOnTheMadePoints) {
  const EntityPoints original = EntityPoints::from_recipe(kQuarter, {20});
  EntityPoints copy = original;
  EXPECT_TRUE(copy.shares_with(original));
  // Made through one copy, made for both.
  EXPECT_EQ(copy.front(), quarter(20).front());
  // The made points belong to the shared state and not to one handle, so reading through copy has
  // made them for original too.
  EXPECT_FALSE(original.unmade());

  struct Case {
    const char* name;
    std::function<void(EntityPoints&)> write;
    // Takes the list by value, so each case can alter a fresh quarter turn and return it as the
    // expected result.
    std::function<PointList(PointList)> expected;
  } cases[] = {
      {"push_back", [](EntityPoints& p) { p.push_back({1, 2}); },
       [](PointList l) { l.push_back({1, 2}); return l; }},
      {"mut", [](EntityPoints& p) { p.mut()[0].x = -1; }, [](PointList l) { l[0].x = -1; return l; }},
      {"erase", [](EntityPoints& p) { p.erase(p.begin()); }, [](PointList l) { l.erase(l.begin()); return l; }},
      {"assign", [](EntityPoints& p) { p = PointList{{3, 3}}; }, [](PointList) { return PointList{{3, 3}}; }},
      {"reserve then push", [](EntityPoints& p) { p.reserve(100); p.push_back({0, 0}); },
       [](PointList l) { l.push_back({0, 0}); return l; }},
  };
  for (const Case& c : cases) {
    for (bool shared : {false, true}) {
      EntityPoints unmade = EntityPoints::from_recipe(kQuarter, {20});
      // In the unshared pass other is just an empty list. In the shared pass it holds the same
      // unmade recipe, and the write must not alter what it later reads.
      EntityPoints other = shared ? unmade : EntityPoints{};
      c.write(unmade);
      EXPECT_EQ(unmade.list(), c.expected(quarter(20))) << c.name;
      // Every write ends with real points, even the assignment, which replaces the recipe's points
      // without needing them.
      EXPECT_FALSE(unmade.unmade()) << c.name;
      if (shared) {
        EXPECT_EQ(other.list(), quarter(20)) << c.name;
        EXPECT_FALSE(other.shares_with(unmade)) << c.name;
      }
    }
  }
  EntityPoints taken = EntityPoints::from_recipe(kQuarter, {20});
  EXPECT_EQ(taken.take(), quarter(20));
  EXPECT_TRUE(taken.empty());
}

// Paint bands and workers may meet an unmade list at the same moment: one
// makes it, the others wait, and every one reads the same points.
TEST(EntityPointsRecipe, ThreadsReadingAnUnmadeListAtOnceAllGetTheSamePoints) {
  const PointList expected = quarter(500);
  for (int round = 0; round < 50; ++round) {
    std::vector<EntityPoints> lists;
    for (int i = 0; i < 64; ++i) lists.push_back(EntityPoints::from_recipe(kQuarter, {500}));
    std::atomic<int> ready{0}, bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t) {
      readers.emplace_back([&, t] {
        // Each thread announces itself and then spins until all six are here, so that they begin
        // reading together and not one after another as they are created.
        ++ready;
        while (ready.load() < 6) std::this_thread::yield();
        for (int k = 0; k < 64; ++k) {
          // Each thread visits all 64 lists but starts 11 further on than the one before: thread 1
          // at list 11, thread 5 at list 55. The modulo wraps the walk round.
          const EntityPoints& p = lists[static_cast<std::size_t>((k + t * 11) % 64)];
          // Odd threads ask for the whole list, which makes it, while even threads ask for one
          // point. A point may thus be requested before, during or after the making and must be
          // the same each time.
          if (t % 2 ? p.list() != expected : p.point(499) != expected[499]) ++bad;
          if (p.size() != 500) ++bad;
        }
      });
    }
    // The threads refer to lists, ready and bad by reference, so they must be joined before the
    // round ends and these are destroyed.
    for (std::thread& t : readers) t.join();
    ASSERT_EQ(bad.load(), 0) << round;
    for (const EntityPoints& p : lists) EXPECT_EQ(p.list(), expected);
  }
}

EntityPtr figure(long long id, PointList pts, const char* type = "LINE") {
  auto e = std::make_shared<DrawingEntity>(type, id);
  e->points = std::move(pts);
  return e;
}

TEST(EntityPointsBaseline, TheLoadBaselineSharesEveryFigureUntilOneIsEdited) {
  CanvasModel c;
  EntityList loaded;
  for (long long i = 0; i < 5; ++i) loaded.push_back(figure(i, {{0, double(i)}, {10, double(i)}}));
  PointList arc;
  // Sixty-five points on a circle of radius 50 around (100, 0), in steps of 0.05 radians, give the
  // edited figure a longer list than the two-point lines.
  for (int k = 0; k <= 64; ++k) arc.push_back({100 + 50 * std::cos(k * 0.05), 50 * std::sin(k * 0.05)});
  loaded.push_back(figure(5, arc, "ARC"));
  c.set_entities(loaded);

  ASSERT_EQ(c._original_points.size(), 6u);
  for (const EntityPtr& e : c.entities) {
    // Composed figures get no baseline entry, so at() would throw for their ids.
    if (e->is_composed) continue;
    SCOPED_TRACE(e->entity_id);
    EXPECT_TRUE(c._original_points.at(e->entity_id).shares_with(e->points));
  }
  const edit_diff::PointsById handed_out = edit_diff::original_points_of(c);
  // The map handed out shares the buffers too, so asking for the original points does not copy the
  // drawing's geometry.
  EXPECT_TRUE(handed_out.at(5).shares_with(loaded[5]->points));

  // Editing one figure copies that figure's points only.
  loaded[5]->points.mut()[3].y += 1.0;
  EXPECT_FALSE(c._original_points.at(5).shares_with(loaded[5]->points));
  EXPECT_EQ(c._original_points.at(5), arc);
  for (long long i = 0; i < 5; ++i) EXPECT_TRUE(c._original_points.at(i).shares_with(loaded[i]->points));
  // The baseline must still give the load-time arc through the public function, not just in the
  // canvas's own table.
  EXPECT_EQ(edit_diff::original_points_of(c).at(5), arc);
  const edit_diff::EditDiff diff = edit_diff::collect(c);
  ASSERT_EQ(diff.modified.size(), 1u);
  EXPECT_EQ(diff.modified[0]->entity_id, 5);

  // Putting the drawing back shares the baseline's buffer again.
  EXPECT_EQ(edit_diff::revert_to_original(c), 1);
  // The figure drops its edited buffer and takes the baseline's. Another edit after this has to
  // detach again, or it would change the baseline.
  EXPECT_TRUE(c._original_points.at(5).shares_with(loaded[5]->points));
  EXPECT_EQ(loaded[5]->points, arc);
  EXPECT_TRUE(edit_diff::collect(c).modified.empty());

  // A figure moved and moved back compares equal to the baseline again.
  loaded[2]->points.mut()[0].x = 4;
  EXPECT_EQ(edit_diff::collect(c).modified.size(), 1u);
  loaded[2]->points.mut()[0].x = 0;
  // The figure now has a buffer of its own, since the write detached it, yet it is not modified:
  // collect goes by the values of the points, and sharing is only a quick way to equality.
  EXPECT_TRUE(edit_diff::collect(c).modified.empty());
}

}  // namespace
}  // namespace korvane
