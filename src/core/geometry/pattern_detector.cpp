/*
 * Scores how strongly the lines and hatches inside a candidate's box resemble a drafting symbol.
 * The public scoring calls go through gather, which measures the box and collects the line work,
 * either by walking the entity list or by asking a PatternScene. glass_of, sash_of and
 * structure_of then turn that collection into a number, judging lengths relative to the box so
 * that drawing scale does not matter. Building a scene once pays off when many candidates are
 * scored over the same list.
 */
#include "core/geometry/pattern_detector.h"

#include "core/figures/area_math.h"
#include "core/geometry/candidate_shapes.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace korvane {

// Names must stay upper case: structure_score_of upper-cases the entity's pattern and compares for
// equality, so a lower-case row would never match.
const std::array<HatchPatternPurpose, 27> HATCH_PATTERN_PURPOSE_MAP = {{
    {"ANSI31", "structure", 0.85},   {"ANSI32", "structure", 0.8},
    {"ANSI33", "structure", 0.75},   {"ANSI34", "structure", 0.7},
    {"ANSI35", "structure", 0.7},    {"ANSI36", "structure", 0.7},
    {"ANSI37", "structure", 0.85},   {"ANSI38", "structure", 0.7},
    {"AR-CONC", "structure", 0.95},  {"AR-RROOF", "structure", 0.7},
    {"AR-RSHKE", "structure", 0.7},  {"AR-PARQ1", "structure", 0.7},
    {"AR-SAND", "structure", 0.85},  {"AR-BRSTD", "structure", 0.85},
    {"AR-BRELM", "structure", 0.8},  {"AR-BRHEX", "structure", 0.8},
    {"AR-HBONE", "structure", 0.75}, {"BRICK", "structure", 0.85},
    {"CONCRETE", "structure", 0.95}, {"EARTH", "structure", 0.85},
    {"STEEL", "structure", 0.85},    {"NET", "glass", 0.5},
    {"GLASS", "glass", 0.95},        {"CROSS", "sash", 0.6},
    {"DOTS", "structure", 0.7},      {"GRASS", "structure", 0.5},
    {"HONEY", "structure", 0.6},
}};

namespace {

// Angle bounds are inclusive; this slack keeps a stroke drawn at exactly a
// bound from falling out through the rounding of atan2.
constexpr double kAngleSlackDeg = 1e-9;

// Sizes the detectors scale by. A box of 30 by 40 gives diag 50 and area 1200, so glass strokes
// there must be 10 to 47.5 long and sash diagonals at least 30.
struct Frame {
  BBox box;
  double diag = 0.0;
  double area = 0.0;
};

// The candidate's box; nothing for fewer than 3 points, a flat box or an
// unreadable one.
std::optional<Frame> frame_of(const DrawingEntity& candidate) {
  if (candidate.points.size() < 3) return std::nullopt;
  const auto box = _bbox_of(candidate.points);
  if (!box) return std::nullopt;
  const double w = box->max_x - box->min_x, h = box->max_y - box->min_y;
  // The negated comparisons also reject NaN. A zero area must not get through, as structure_of
  // divides by its root.
  if (!(w > 0.0) || !(h > 0.0) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  return Frame{*box, std::hypot(w, h), w * h};
}

bool in_box(const BBox& b, PointF p) {
  return p.x >= b.min_x && p.x <= b.max_x && p.y >= b.min_y && p.y <= b.max_y;
}

double structure_score_of(const std::string& pattern) {
  if (pattern.empty()) return 0.0;
  std::string upper = pattern;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // With the input folded, ansi31 gives 0.85, while GLASS is found but gives 0.0 because its
  // purpose is not structure.
  for (const auto& row : HATCH_PATTERN_PURPOSE_MAP) {
    if (row.pattern == upper) return row.purpose == "structure" ? row.score : 0.0;
  }
  return 0.0;
}

std::optional<PatternLine> line_record(const DrawingEntity& e) {
  if (e.entity_type != "LINE" || e.deleted || e.is_composed || e.points.size() < 2) {
    return std::nullopt;
  }
  PatternLine r;
  r.entity = &e;
  r.a = e.points[0];
  r.b = e.points[1];
  const double dx = r.b.x - r.a.x, dy = r.b.y - r.a.y;
  r.length = std::hypot(dx, dy);
  r.angle = line_direction_deg(dx, dy);
  return r;
}

std::optional<PatternHatch> hatch_record(const DrawingEntity& e) {
  if (e.entity_type != "HATCH" || e.deleted || e.points.size() < 2) return std::nullopt;
  const double s = structure_score_of(e.extra().hatch_pattern);
  if (!(s > 0.0)) return std::nullopt;
  return PatternHatch{&e, e.points[0], e.points[1], s};
}

bool line_inside(const PatternLine& l, const BBox& box) { return in_box(box, l.a) && in_box(box, l.b); }
// One of the two points inside is enough for a hatch, whereas a line that runs on past the box is
// not a stroke of it.
bool hatch_inside(const PatternHatch& h, const BBox& box) { return in_box(box, h.a) || in_box(box, h.b); }

// The line work of one candidate, gathered once for all three detectors.
struct Gathered {
  Frame frame;
  std::vector<PatternLine> lines;
  std::vector<PatternHatch> hatches;
};

std::optional<Gathered> gather(const DrawingEntity& candidate, const EntityList* list,
                               const PatternScene* scene, bool want_hatches) {
  auto frame = frame_of(candidate);
  if (!frame) return std::nullopt;
  Gathered g{*frame, {}, {}};
  // The list is dereferenced only when there is no scene, so a caller without a scene must pass a
  // list.
  if (scene) {
    scene->lines_in(frame->box, &candidate, g.lines);
    if (want_hatches) scene->hatches_in(frame->box, g.hatches);
    return g;
  }
  const BBox& box = frame->box;
  for (const EntityPtr& e : *list) {
    if (!e || e.get() == &candidate || e->deleted || e->points.size() < 2) continue;
    // The box test comes first: it is cheap and rules out almost everything.
    const PointF& a = e->points[0];
    const PointF& b = e->points[1];
    const bool a_in = in_box(box, a), b_in = in_box(box, b);
    if (!a_in && !b_in) continue;
    // A LINE wholly inside is finished here. What is left, including entities with just one point
    // inside, can still count as a hatch.
    if (a_in && b_in) {
      if (auto l = line_record(*e)) {
        g.lines.push_back(*l);
        continue;
      }
    }
    if (want_hatches) {
      if (auto h = hatch_record(*e)) g.hatches.push_back(*h);
    }
  }
  return g;
}

bool angle_in(double a, double lo, double hi) {
  return a >= lo - kAngleSlackDeg && a <= hi + kAngleSlackDeg;
}

// Smallest angle between two undirected lines, for inputs in [0, 180). Directions 5 and 175 differ
// by 170, which folds to 10.
double folded_difference(double a, double b) {
  double d = std::fabs(a - b);
  if (d > 90.0) d = 180.0 - d;
  return d;
}

double glass_of(const Gathered& g) {
  std::vector<double> angles;
  for (const PatternLine& l : g.lines) {
    if (l.length < 0.2 * g.frame.diag || l.length > 0.95 * g.frame.diag) continue;
    if (angle_in(l.angle, 25.0, 65.0) || angle_in(l.angle, 115.0, 155.0)) angles.push_back(l.angle);
  }
  const std::size_t n = angles.size();
  // The count weighs more than the directions, which matter only for a pair: 40 and 48 degrees
  // give 0.85, 45 and 135 give 0.55. From four strokes on the score falls by 0.05 a stroke, from
  // 0.45 at four to zero at 13.
  if (n == 0) return 0.0;
  if (n == 1) return 0.65;
  if (n == 2) return folded_difference(angles[0], angles[1]) <= 10.0 ? 0.85 : 0.55;
  if (n == 3) return 0.75;
  return std::max(0.0, 0.5 - 0.05 * static_cast<double>(n - 3));
}

double sash_of(const Gathered& g) {
  std::vector<double> angles;
  for (const PatternLine& l : g.lines) {
    if (l.length < 0.6 * g.frame.diag) continue;
    if (angle_in(l.angle, 30.0, 60.0) || angle_in(l.angle, 120.0, 150.0)) angles.push_back(l.angle);
  }
  // A lone diagonal is weak evidence, and three or more give 0.0 just like none. Two at 45 and 135
  // degrees differ by 90 and score 0.85; two at 40 and 50 score 0.55.
  if (angles.size() == 1) return 0.45;
  if (angles.size() != 2) return 0.0;
  const double d = folded_difference(angles[0], angles[1]);
  return d >= 60.0 && d <= 90.0 ? 0.85 : 0.55;
}

double structure_of(const Gathered& g) {
  double best = 0.0;
  for (const PatternHatch& h : g.hatches) best = std::max(best, h.structure);
  // A structure hatch settles the score even where stroke density would give more: a lone GRASS
  // hatch returns 0.5.
  if (best > 0.0) return best;
  int strokes = 0;
  double total = 0.0;
  for (const PatternLine& l : g.lines) {
    if (l.length < 0.25 * g.frame.diag) {
      ++strokes;
      total += l.length;
    }
  }
  // Fewer than five short strokes do not make a field. Dividing by the root of the area keeps the
  // ratio free of scale: in a 100 by 100 box, ten strokes of 10 total 100 and give 0.5, and a
  // total of 170 or more meets the cap.
  if (strokes < 5) return 0.0;
  return std::min(0.85, 0.5 * total / std::sqrt(g.frame.area));
}

}  // namespace

PatternScene::PatternScene(const EntityList& all_entities) : _source_size(all_entities.size()) {
  for (const EntityPtr& e : all_entities) {
    if (!e) continue;
    if (auto l = line_record(*e)) {
      // A line with an unreadable end is never inside any box.
      if (std::isfinite(l->a.x) && std::isfinite(l->a.y) && std::isfinite(l->b.x) &&
          std::isfinite(l->b.y)) {
        // Keeping NaN out also protects the sort and the binary searches on a.x, which need a
        // consistent order.
        _lines.push_back(*l);
      }
    } else if (auto h = hatch_record(*e)) {
      _hatches.push_back(*h);
    }
  }
  // Sorting indexes leaves _lines in entity order. _sorted_x repeats the keys for binary search
  // and must stay parallel to _by_x.
  _by_x.resize(_lines.size());
  for (std::uint32_t i = 0; i < _by_x.size(); ++i) _by_x[i] = i;
  std::stable_sort(_by_x.begin(), _by_x.end(),
                   [&](std::uint32_t p, std::uint32_t q) { return _lines[p].a.x < _lines[q].a.x; });
  _sorted_x.reserve(_by_x.size());
  for (std::uint32_t i : _by_x) _sorted_x.push_back(_lines[i].a.x);
}

void PatternScene::lines_in(const BBox& box, const DrawingEntity* exclude,
                            std::vector<PatternLine>& out) const {
  // A line inside the box has its first point inside too, so this range of a.x holds every
  // possible hit; line_inside then checks y and the second point.
  const auto lo = std::lower_bound(_sorted_x.begin(), _sorted_x.end(), box.min_x);
  const auto hi = std::upper_bound(lo, _sorted_x.end(), box.max_x);
  std::vector<std::uint32_t> hits;
  for (auto it = lo; it != hi; ++it) {
    const std::uint32_t i = _by_x[static_cast<std::size_t>(it - _sorted_x.begin())];
    if (_lines[i].entity != exclude && line_inside(_lines[i], box)) hits.push_back(i);
  }
  // Back into entity order, so sums and pairings match the plain walk.
  std::sort(hits.begin(), hits.end());
  for (std::uint32_t i : hits) out.push_back(_lines[i]);
}

void PatternScene::hatches_in(const BBox& box, std::vector<PatternHatch>& out) const {
  // A plain scan, because either point may be the one inside: a search on the first point's x
  // alone would miss hatches that qualify by the second.
  for (const PatternHatch& h : _hatches) {
    if (hatch_inside(h, box)) out.push_back(h);
  }
}

double PatternDetector::score(const DrawingEntity& candidate, const std::string& purpose,
                              const PatternContext& context) {
  const PatternScene* scene = context.scene;
  const EntityList* list = context.all_entities;
  // A scene takes precedence over the list, and counts as empty when the list it was built from
  // was.
  if (scene ? scene->source_size() == 0 : (!list || list->empty())) return 0.0;
  const bool glass = purpose == "glass", sash = purpose == "sash", structure = purpose == "structure";
  const bool all = !glass && !sash && !structure;
  const auto g = gather(candidate, list, scene, structure || all);
  if (!g) return 0.0;
  if (glass) return glass_of(*g);
  if (sash) return sash_of(*g);
  if (structure) return structure_of(*g);
  return std::max({glass_of(*g), sash_of(*g), structure_of(*g)});
}

double PatternDetector::detect_glass_pattern(const DrawingEntity& candidate,
                                             const EntityList& all_entities) {
  const auto g = gather(candidate, &all_entities, nullptr, false);
  return g ? glass_of(*g) : 0.0;
}

double PatternDetector::detect_sash_pattern(const DrawingEntity& candidate,
                                            const EntityList& all_entities) {
  const auto g = gather(candidate, &all_entities, nullptr, false);
  return g ? sash_of(*g) : 0.0;
}

double PatternDetector::detect_concrete_pattern(const DrawingEntity& candidate,
                                                const EntityList& all_entities) {
  const auto g = gather(candidate, &all_entities, nullptr, true);
  return g ? structure_of(*g) : 0.0;
}

PatternExplanation PatternDetector::explain(const DrawingEntity& candidate,
                                            const EntityList& all_entities) {
  const auto g = gather(candidate, &all_entities, nullptr, true);
  if (!g) return {};
  return {glass_of(*g), sash_of(*g), structure_of(*g)};
}

}  // namespace korvane
