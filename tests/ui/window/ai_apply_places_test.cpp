// Taking the AI room suggestion whole ("✓ すべて選択") in an offscreen window
// with a temporary learning store: a room full of floor boards stays
// selected, the column squares over its corners do not join it, and the
// status and the learning count what stays selected.
#include "window_fixture.h"

#include "core/learning/scoring_fixtures.h"
#include "support/scoped_env.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/ai_suggest_controller.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace korvane::testing {
namespace {

using testing_scoring::composed_rect;

EntityPtr plain_line(long long id, double x1, double y1, double x2, double y2) {
  auto l = std::make_shared<DrawingEntity>("LINE", id);
  l->points = {{x1, y1}, {x2, y2}};
  l->centroid = {(x1 + x2) / 2, (y1 + y2) / 2};
  return l;
}

class AiApplyPlaces : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    env.set("KORVANE_LEARNING_DB_DIR", (files.path() + QStringLiteral("/store")).toStdString());
  }
  ScopedEnv env;
};

TEST_F(AiApplyPlaces, RoomsFullOfDrawingStayAndOverlapsGo) {
  DrawingView& v = *window->_view;
  // A 4000 × 3000 living room with 39 floor-board lines across it, a
  // 3000 × 3000 room beside it behind a 100 wall, and two 150 column squares
  // over the living room's corners; a sheet frame far around.
  const EntityPtr living = composed_rect(900001, 0, 0, 4000, 3000);
  const EntityPtr next = composed_rect(900002, 4100, 0, 3000, 3000);
  const EntityPtr col_a = composed_rect(900003, -75, -75, 150, 150);
  const EntityPtr col_b = composed_rect(900004, 3925, 2925, 150, 150);
  EntityList all = {living, next, col_a, col_b};
  long long id = 1;
  for (int i = 1; i < 40; ++i) all.push_back(plain_line(id++, 0, i * 75.0, 4000, i * 75.0));
  const double frame[][4] = {{-20000, -20000, 20000, -20000},
                             {20000, -20000, 20000, 20000},
                             {20000, 20000, -20000, 20000},
                             {-20000, 20000, -20000, -20000}};
  for (const auto& f : frame) all.push_back(plain_line(id++, f[0], f[1], f[2], f[3]));
  v.set_entities(all);
  const EntityList candidates = {living, next, col_a, col_b};
  for (const EntityPtr& c : candidates) c->extra_mut()._highlight_color = Color{0, 255, 100, 100};
  window->ai_suggest().set_pending(candidates, {0, 1, 2, 3}, QStringLiteral("unspecified"));

  QSignalSpy learned(&v, &DrawingView::learningRecorded);
  window->ai_suggest()._ai_apply_all();
  // Only what stays selected is learned as accepted.
  ASSERT_EQ(learned.count(), 1);
  EXPECT_EQ(learned.at(0).at(1).toInt(), 2);
  EXPECT_TRUE(living->selected);
  EXPECT_TRUE(next->selected);
  EXPECT_FALSE(col_a->selected);
  EXPECT_FALSE(col_b->selected);
  EXPECT_TRUE(status().startsWith(QStringLiteral("✓ AI 提案: 2個を選択"))) << status().toStdString();
  EXPECT_FALSE(status().contains(QStringLiteral("巨大選択"))) << status().toStdString();
}

}  // namespace
}  // namespace korvane::testing
