// Calculation bases held as recipes and made on first read: what copies
// share, what a write detaches, assignment and equality between made and
// unmade holders, a recipe that fails, and many threads reading at once.
#include "core/figures/lazy_boxed.h"

#include "core/conversion/entity_shapes.h"
#include "core/formula/formula_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace korvane {
namespace {

using Basis = LazyBoxed<FormulaRecord>;

// A figure holds its basis in one pointer, as it did when the record was
// boxed at once.
static_assert(sizeof(Basis) == sizeof(void*));
// Reading through a const holder never hands out a writable record.
static_assert(std::is_same_v<decltype(*std::declval<const Basis&>()), const FormulaRecord&>);

constexpr double kPi = std::numbers::pi;
const PointList kRoom{{0, 0}, {3640, 0}, {3640, 2730}, {0, 2730}};
const double kRoomArea = 3640.0 * 2730.0;

TEST(LazyBoxed, CopiesShareAnUnmadeRecipeAndEachMakesTheSameRecord) {
  const FormulaRecord eager = FormulaBuilder::for_circle(100, -200, 455, kPi * 455 * 455);
  Basis a = lazy_circle_formula(100, -200, 455, kPi * 455 * 455);
  EXPECT_TRUE(a.has_value());
  EXPECT_TRUE(static_cast<bool>(a));
  EXPECT_TRUE(a.unmade());  // asking whether there is one makes nothing

  Basis b = a;
  Basis c;
  c = b;
  EXPECT_TRUE(b.shares_recipe_with(a));
  EXPECT_TRUE(c.shares_recipe_with(a));
  EXPECT_TRUE(b.unmade());
  EXPECT_TRUE(c.unmade());

  EXPECT_EQ(*std::as_const(b), eager);
  EXPECT_FALSE(b.unmade());
  EXPECT_TRUE(a.unmade());  // each holder makes its own record
  EXPECT_TRUE(c.unmade());
  EXPECT_EQ(std::as_const(a)->formula_name, eager.formula_name);
  EXPECT_EQ(std::as_const(c).value(), eager);
  EXPECT_TRUE(b.shares_recipe_with(a));  // reading is no write

  // The recipe outlives the holder it was made for.
  Basis d;
  {
    const Basis first = lazy_circle_formula(1, 2, 3, kPi * 9);
    d = first;
  }
  EXPECT_TRUE(d.unmade());
  EXPECT_EQ(*std::as_const(d), FormulaBuilder::for_circle(1, 2, 3, kPi * 9));

  // A copy of a made holder that was never written shares the recipe too.
  Basis e = b;
  EXPECT_TRUE(e.unmade());
  EXPECT_EQ(*std::as_const(e), eager);
}

TEST(LazyBoxed, AWriteThroughOneHolderLeavesEveryOtherAlone) {
  const FormulaRecord eager = FormulaBuilder::for_polygon(kRoom, kRoomArea);
  Basis a = lazy_polygon_formula(EntityPoints(kRoom), kRoomArea);
  const Basis before = a;  // shares the recipe

  a->result = 1.0;  // a non-const access makes the record and owns it
  EXPECT_FALSE(a.unmade());
  EXPECT_FALSE(a.shares_recipe_with(before));
  EXPECT_EQ(a->result, 1.0);
  EXPECT_TRUE(before.unmade());
  EXPECT_EQ(*before, eager);

  // A copy of a written holder copies its record.
  Basis after = a;
  EXPECT_FALSE(after.unmade());
  EXPECT_FALSE(after.shares_recipe_with(a));
  EXPECT_EQ(after->result, 1.0);
  after->notes = "copy";
  EXPECT_EQ(std::as_const(a)->notes, eager.notes);

  // A reference handed out for writing, used after a copy was taken, changes
  // the holder it came from only.
  FormulaRecord& held = *a;
  const Basis snapshot = a;
  held.result = 2.0;
  EXPECT_EQ(snapshot->result, 1.0);
  EXPECT_EQ(std::as_const(a)->result, 2.0);

  // value() and emplace write as well.
  Basis v = before;
  v.value().steps.clear();
  EXPECT_TRUE(v->steps.empty());
  EXPECT_EQ(before->steps, eager.steps);
  Basis w = before;
  w.emplace(FormulaBuilder::for_circle(0, 0, 1, kPi)).unit = "m2";
  EXPECT_EQ(w->unit, "m2");
  EXPECT_EQ(w->formula_name, "円の面積公式");
  EXPECT_EQ(*before, eager);
}

TEST(LazyBoxed, ResetAssignmentAndEqualityBetweenMadeAndUnmade) {
  const FormulaRecord room = FormulaBuilder::for_polygon(kRoom, kRoomArea);
  const FormulaRecord circle = FormulaBuilder::for_circle(0, 0, 10, kPi * 100);
  const auto unmade_room = [&] { return lazy_polygon_formula(EntityPoints(kRoom), kRoomArea); };

  // Equality, both ways round, between every kind of holder and value.
  const Basis made_room = room;
  const Basis none;
  EXPECT_TRUE(unmade_room() == made_room);
  EXPECT_TRUE(made_room == unmade_room());
  EXPECT_TRUE(unmade_room() == unmade_room());
  EXPECT_TRUE(unmade_room() == room);
  EXPECT_TRUE(unmade_room() == std::optional<FormulaRecord>(room));
  EXPECT_FALSE(unmade_room() == std::nullopt);
  EXPECT_FALSE(unmade_room() == none);
  EXPECT_FALSE(none == unmade_room());
  EXPECT_TRUE(none == std::nullopt);
  EXPECT_TRUE(none == Basis(std::nullopt));
  EXPECT_FALSE(unmade_room() == circle);
  EXPECT_FALSE(unmade_room() == lazy_polygon_formula(EntityPoints(kRoom), kRoomArea + 1.0));

  // Resetting or assigning to an unmade holder leaves its copies as they were.
  Basis a = unmade_room();
  const Basis copy = a;
  a.reset();
  EXPECT_FALSE(a.has_value());
  EXPECT_FALSE(a);
  EXPECT_THROW(std::as_const(a).value(), std::bad_optional_access);
  EXPECT_THROW(a.value(), std::bad_optional_access);
  EXPECT_EQ(a.value_or(circle), circle);
  EXPECT_EQ(copy.value_or(circle), room);
  EXPECT_FALSE(a.as_optional().has_value());

  a = unmade_room();
  a = circle;
  EXPECT_FALSE(a.unmade());
  EXPECT_EQ(*a, circle);
  a = unmade_room();
  a = std::nullopt;
  EXPECT_FALSE(a.has_value());
  a = unmade_room();
  a = std::optional<FormulaRecord>();
  EXPECT_FALSE(a.has_value());
  a = std::optional<FormulaRecord>(circle);
  EXPECT_EQ(*a, circle);
  a = copy;
  EXPECT_TRUE(a.unmade());
  EXPECT_TRUE(a.shares_recipe_with(copy));
  a = Basis(a);  // through a temporary of itself
  EXPECT_EQ(*a, room);
  EXPECT_EQ(*copy, room);

  // To and from Boxed and std::optional, as the figure's kept records use it.
  Boxed<FormulaRecord> kept;
  kept = lazy_polygon_formula(EntityPoints(kRoom), kRoomArea);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, room);
  Basis back;
  back = kept;
  EXPECT_EQ(*back, room);
  back = Boxed<FormulaRecord>();
  EXPECT_FALSE(back.has_value());
  const std::optional<FormulaRecord> opt = unmade_room();
  EXPECT_EQ(opt, room);
}

TEST(LazyBoxed, ARecipeThatFailsLeavesTheHolderUnmadeForTheNextRead) {
  struct Flaky final : LazyBoxed<FormulaRecord>::Recipe {
    explicit Flaky(std::atomic<int>* c) : calls(c) {}
    FormulaRecord make() const override {
      if (calls->fetch_add(1) == 0) throw std::runtime_error("first read fails");
      return FormulaBuilder::for_circle(0, 0, 2, kPi * 4);
    }
    std::atomic<int>* calls;
  };
  std::atomic<int> calls{0};
  const Basis a = Basis::from_recipe<Flaky>(&calls);
  EXPECT_THROW(*a, std::runtime_error);
  EXPECT_TRUE(a.unmade());
  EXPECT_EQ(*a, FormulaBuilder::for_circle(0, 0, 2, kPi * 4));
  EXPECT_FALSE(a.unmade());
  EXPECT_EQ(a->result, kPi * 4);
  EXPECT_EQ(calls.load(), 2);  // made once it worked, never again
}

TEST(LazyBoxed, ThreadsReadingUnmadeRecordsAtOnceAllGetTheSameRecords) {
  // 64 unmade records of the three kinds, and copies sharing their recipes.
  std::vector<Basis> held;
  std::vector<FormulaRecord> eager;
  for (int i = 0; i < 64; ++i) {
    const double s = 100.0 + i;
    switch (i % 3) {
      case 0:
        held.push_back(lazy_circle_formula(s, -s, s / 2, kPi * s * s / 4));
        eager.push_back(FormulaBuilder::for_circle(s, -s, s / 2, kPi * s * s / 4));
        break;
      case 1: {
        const PointList v{{0, 0}, {s, 0}, {s, 2 * s}, {0, 2 * s}};
        const std::vector<double> bulges{i % 2 ? 0.5 : 0.0, 0, 0, 0};
        const PolylineShape shape = polyline_shape(v, bulges, true);
        held.push_back(
            lazy_polyline_formula(EntityPoints(shape.display_points), v, bulges, shape.area, shape.bulge_area));
        eager.push_back(polyline_formula(v, bulges, shape.area, shape.bulge_area));
        break;
      }
      default: {
        const PointList v{{0, 0}, {s, 0}, {s / 2, s}, {0, s}, {-s / 3, s / 2}};
        held.push_back(lazy_polygon_formula(EntityPoints(v), s * s));
        eager.push_back(FormulaBuilder::for_polygon(v, s * s));
        break;
      }
    }
  }
  const std::vector<Basis> copies = held;

  constexpr int kThreads = 6;
  std::vector<std::vector<FormulaRecord>> got(kThreads);
  std::vector<std::vector<FormulaRecord>> got_copies(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (std::size_t i = 0; i < held.size(); ++i) {
        // Half the threads read through const holders, half through
        // non-const ones (as code holding a figure pointer does); every
        // thread also copies the shared holders while the others read.
        const std::size_t k = t % 2 ? i : held.size() - 1 - i;
        got[t].push_back(t % 2 ? *std::as_const(held[k]) : *held[k]);
        const Basis mine = copies[k];
        got_copies[t].push_back(*mine);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < held.size(); ++i) {
      const std::size_t k = t % 2 ? i : held.size() - 1 - i;
      ASSERT_EQ(got[t][i], eager[k]) << "thread " << t << ", record " << k;
      ASSERT_EQ(got_copies[t][i], eager[k]) << "thread " << t << ", copy " << k;
    }
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    EXPECT_FALSE(held[i].unmade());
    EXPECT_TRUE(copies[i].unmade());  // the threads read copies of them, not them
  }
}

}  // namespace
}  // namespace korvane
