#include "core/canvas/canvas_model.h"
#include "core/canvas/kept_figures.h"

#include "canvas_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace korvane {
namespace {

using testing_canvas::make_entity;
using testing_canvas::make_line;
using testing_canvas::make_square;

// What a walk of the whole list gives.
struct Walked {
  EntityList selected, subtracted, composed, texts;
  std::optional<long long> highest;
};

Walked walk(const EntityList& list) {
  Walked w;
  for (const EntityPtr& e : list) {
    if (!e) continue;
    if (e->selected) w.selected.push_back(e);
    if (e->subtract) w.subtracted.push_back(e);
    if (e->is_composed) w.composed.push_back(e);
    if (e->entity_type == "TEXT" || e->entity_type == "MTEXT") w.texts.push_back(e);
    w.highest = w.highest ? std::max(*w.highest, e->entity_id) : e->entity_id;
  }
  return w;
}

EntityPtr make_region(long long id, double x, bool selected = false) {
  EntityPtr e = make_square(id, x, 50, 8, selected);
  e->entity_type = "POLYGON(LINE結合)";
  e->is_composed = true;
  return e;
}

EntityPtr make_text(long long id, double x) {
  EntityPtr e = make_entity(id % 2 ? "TEXT" : "MTEXT", id, {{x, 90}});
  e->text_mut().text_content = "洋室";
  return e;
}

// 400 lines, squares, regions and texts in a mix.
EntityList drawing(long long first_id) {
  EntityList out;
  for (long long i = 0; i < 400; ++i) {
    const long long id = first_id + i;
    const double x = 10.0 * static_cast<double>(i);
    switch (i % 4) {
      case 0: out.push_back(make_line(id, x, 0, x + 5, 0)); break;
      case 1: out.push_back(make_square(id, x, 10, 5, i % 9 == 1)); break;
      case 2: out.push_back(make_region(id, x, i % 10 == 2)); break;
      default: out.push_back(make_text(id, x)); break;
    }
  }
  return out;
}

// The figures as their addresses, for readable failures.
std::vector<const void*> places(const EntityList& list) {
  std::vector<const void*> out;
  for (const EntityPtr& e : list) out.push_back(e.get());
  return out;
}

// Runs the steps of `script` on the canvas, checking the kept lists against
// a walk after each; the number of list walks the kept lists made.
long long run(CanvasModel& c, const std::string& script) {
  std::istringstream in(script);
  std::string step;
  long long next_id = 90000;
  const long long walks_before = c.kept_figures().full_walks();
  while (in >> step) {
    const auto arg = [&] {
      std::size_t i = 0;
      in >> i;
      return std::min(i, c.entities.size() - 1);
    };
    if (step == "sel") {
      c.entities[arg()]->selected = true;
    } else if (step == "desel") {
      c.entities[arg()]->selected = false;
    } else if (step == "sub") {
      c.entities[arg()]->subtract = true;
    } else if (step == "unsub") {
      c.entities[arg()]->subtract = false;
    } else if (step == "flip") {  // selected and back before the lists look
      const EntityPtr e = c.entities[arg()];
      e->selected = !e->selected;
      e->selected = !e->selected;
    } else if (step == "delflag") {
      c.entities[arg()]->deleted = true;
    } else if (step == "erase") {
      c.entities.erase(c.entities.begin() + static_cast<std::ptrdiff_t>(arg()));
    } else if (step == "replace") {
      c.entities[arg()] = make_region(++next_id, 3.0, true);
    } else if (step == "add") {
      c.entities.push_back(make_region(++next_id, 7.0));
    } else if (step == "addsel") {
      c.entities.push_back(make_text(++next_id, 9.0));
      c.entities.back()->selected = true;
    } else if (step == "addnull") {
      c.entities.push_back(nullptr);
    } else if (step == "dup") {
      c.entities.push_back(c.entities[arg()]);
    } else if (step == "assign") {  // one figure copied over another of its kind
      const std::size_t to = arg();
      *c.entities[to] = *c.entities[arg()];
    } else if (step == "outside") {  // a figure not in the list changes
      EntityPtr loose = make_square(++next_id, 0, 0, 1);
      loose->selected = true;
    } else if (step == "many") {
      for (std::size_t i = 0; i < c.entities.size(); i += 1)
        if (c.entities[i]) c.entities[i]->selected = !c.entities[i]->selected;
    } else if (step == "snap") {
      c.measure_save_snapshot();
    } else if (step == "undo") {
      c.measure_undo();
    } else if (step == "redo") {
      c.measure_redo();
    } else if (step == "load") {
      c.set_entities(drawing(next_id += 1000));
    } else if (step == "clear") {
      c.entities.clear();
    } else {
      ADD_FAILURE() << "unknown step " << step;
    }
    const Walked w = walk(c.entities);
    const KeptFigures& k = c.kept_figures();
    EXPECT_EQ(places(k.selected()), places(w.selected)) << "after " << step << " in: " << script;
    EXPECT_EQ(places(k.subtracted()), places(w.subtracted)) << "after " << step << " in: " << script;
    EXPECT_EQ(places(k.composed()), places(w.composed)) << "after " << step << " in: " << script;
    EXPECT_EQ(places(k.texts()), places(w.texts)) << "after " << step << " in: " << script;
    EXPECT_EQ(k.highest_id(), w.highest) << "after " << step << " in: " << script;
  }
  return c.kept_figures().full_walks() - walks_before;
}

struct Sequence {
  const char* script;
  long long most_walks;  // a click's own changes are followed without walking the list
};

class KeptFiguresSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(KeptFiguresSequence, ListsEqualAWalkAfterEveryStep) {
  CanvasModel c;
  c.entities = drawing(1);
  c.entities.insert(c.entities.begin() + 5, nullptr);
  const long long walks = run(c, GetParam().script);
  EXPECT_LE(walks, GetParam().most_walks) << GetParam().script;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, KeptFiguresSequence,
    ::testing::Values(
        // selection changes and appended figures are followed
        Sequence{"sel 0 sel 399 sel 200 desel 200 desel 1 sel 1", 0},
        Sequence{"add add sel 401 addsel desel 402 addnull add sel 403", 0},
        Sequence{"sel 7 flip 7 flip 8 desel 7 flip 9", 0}, Sequence{"dup 6 sel 6 desel 6 dup 10 desel 401", 0},
        Sequence{"sel 2 assign 7 2 assign 2 11 sel 11", 0}, Sequence{"outside sel 4 outside desel 4", 0},
        Sequence{"delflag 6 sel 6 delflag 2", 0},
        // exclusions are followed like the selection, whether selected or not
        Sequence{"sub 6 sel 6 sub 8 unsub 6 dup 8 unsub 8 sub 8 addsel sub 402 assign 3 8", 0},
        // the measure history: a step back and forward restores every figure
        Sequence{"snap sel 3 snap sel 7 undo undo redo sel 11 undo redo redo", 20},
        Sequence{"sub 4 snap sel 3 sub 3 snap unsub 4 sel 7 undo undo redo unsub 3 undo redo", 20},
        // removing, replacing, loading and many changes walk the list again
        Sequence{"sel 4 erase 4 erase 0 sel 10 erase 399", 10}, Sequence{"replace 2 replace 3 desel 3 sel 2", 10},
        Sequence{"sel 1 load sel 1 add sel 400 load", 10}, Sequence{"many add many sel 3 many", 10},
        Sequence{"clear add addsel clear", 10}));

// The lists let go of a drawing once another is installed.
TEST(KeptFigures, InstallingADrawingLetsThePreviousFiguresGo) {
  CanvasModel c;
  c.entities = drawing(1);
  std::weak_ptr<DrawingEntity> old = c.entities[2];
  ASSERT_FALSE(c.kept_figures().composed().empty());
  c.set_entities(drawing(5000));
  EXPECT_TRUE(old.expired());
  EXPECT_EQ(c.kept_figures().highest_id(), 5399);
}

}  // namespace
}  // namespace korvane
