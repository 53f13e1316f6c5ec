// What the measure click teaches the learning store and asks of it:
// feedback rows and shape templates for the user's decisions, the learned
// ranking of nested candidates under a click, the similar-shape highlights
// offered after an accept, and the hint scoring of the visible composed
// regions. Sizes handed to the store are real millimetres (the learning
// scale of each region), as the store keeps them.
#include "ui/canvas/click_learning.h"

#include "core/canvas/canvas_model.h"
#include "core/figures/area_math.h"
#include "core/figures/figure_model.h"
#include "core/figures/manual_shape.h"
#include "core/geometry/building_shape_analyzer.h"
#include "core/learning/candidate_features.h"
#include "core/learning/composed_scorer.h"
#include "core/learning/learned_statistics.h"
#include "core/learning/global_size_seed.h"
#include "core/learning/shape_cluster_math.h"
#include "io/learning/learned_queries_db.h"
#include "io/learning/learning_db.h"
#include "io/learning/learning_db_writer.h"
#include "io/learning/shape_cluster_manager.h"
#include "io/learning/sqlite_connection.h"

#include <QString>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numeric>

namespace korvane {

namespace {

struct ShapeSizes {
  double width = 0.0;   // bounding box, drawing units
  double height = 0.0;
  double aspect = 1.0;  // larger ÷ smaller side, the smaller floored at 1.0
};

// Fewer than three points give nullopt. Callers that have already checked the point count
// dereference the result without a test, so this must stay the only reason for an empty result.
std::optional<ShapeSizes> sizes_of(const PointList& pts) {
  if (pts.size() < 3) return std::nullopt;
  const BBox b = bbox_of(pts);
  ShapeSizes s{b.max_x - b.min_x, b.max_y - b.min_y, 1.0};
  // The floor of 1.0 avoids a division by zero for a flat box: 1200 by 400 gives 3, while 30 by
  // 0.5 gives 30 / 1 = 30.
  s.aspect = std::max(s.width, s.height) / std::max(std::min(s.width, s.height), 1.0);
  return s;
}

// The five shape features of a region at real size; nullopt when unusable.
std::optional<ShapeVector> real_features(const DrawingEntity& e, double scale) {
  // Written as !(area > 0) so that a NaN area is refused too; area <= 0 would let it through.
  if (e.points.size() < 3 || !(e.area > 0.0)) return std::nullopt;
  const std::optional<ShapeSizes> s = sizes_of(e.points);
  if (!s || !(s->width > 0.0) || !(s->height > 0.0)) return std::nullopt;
  // The area takes the square of the factor, the sides the factor itself, and the aspect and
  // vertex count none. With a factor of 50, a 20 by 30 rectangle of area 600 becomes 1,500,000
  // mm², 1000 by 1500 mm, aspect 1.5.
  return _features_from_shape(e.area * scale * scale, s->aspect, static_cast<double>(e.points.size()),
                              s->width * scale, s->height * scale);
}

}  // namespace

// ---- feedback ----

EntityList ClickLearning::feedback_texts() const {
  EntityList texts;
  for (const EntityPtr& e : canvas_.model().kept_figures().texts()) {
    if (!e->deleted) texts.push_back(e);
  }
  return texts;
}

// Builds one feedback row from the region's features and hands it on. False means no features
// could be computed and nothing was written; true means the row was handed over, which with a
// writer set may be before it is stored.
bool ClickLearning::record_region_feedback(LearningDB& db, const EntityPtr& region, const std::string& label,
                                           const EntityList& texts, const std::string& drawing_type,
                                           const std::string& hash) {
  const CanvasModel& m = canvas_.model();
  // One factor serves both the features and the shape template, so the two parts of a row agree in
  // size.
  const double s = m._learn_scale(region.get());
  // Without source figures only the composed regions count (neighbours).
  const EntityList* all = region->source_ids.empty() ? &m.kept_figures().composed() : &m.entities;
  const std::optional<CandidateFeatures> features = compute_extended_features(*region, &texts, all, drawing_type, s);
  if (!features) return false;
  FeedbackWrite w;
  w.entity_id = region->entity_id;
  w.label = label;
  w.features = *features;
  w.dxf_hash = hash;
  w.purpose = m._measure_purpose;
  w.source = "click";
  // Only an accept teaches a shape. A row with another label goes out without a template.
  if (label == "accept" && region->area > 0.0) {
    try {
      w.shape_template = template_of_shape(region->points, region->area, s, m._measure_purpose, 1.0, "click");
    } catch (const std::exception&) {
      // The row is written and the region counted without one.
    }
  }
  // The canvas's writer stores it, or queues it while another writer holds
  // the store's lock: the window never waits on the store.
  if (_learning_writer) _learning_writer->write(w);
  else store_feedback(db, w);
  return true;
}

// Works in measure mode only. Texts, drawing type and hash are gathered once and shared by the
// whole list, since they belong to the drawing and not to a region.
void ClickLearning::record_entity_feedback(const EntityList& list, const std::string& label) {
  if (canvas_.model().app_mode != AppMode::MEASURE || list.empty()) return;
  int count = 0;
  try {
    LearningDB db;
    const EntityList texts = feedback_texts();
    const std::string dtype = detect_drawing_type_kept(canvas_.drawing_path(), texts);
    const std::string hash = canvas_.drawing_hash();
    for (const EntityPtr& e : list) {
      // Only composed regions with a real outline teach anything; other entities in the list are
      // passed over and not counted.
      if (!e || !e->is_composed || e->points.size() < 3) continue;
      if (record_region_feedback(db, e, label, texts, dtype, hash)) ++count;
    }
  } catch (const std::exception&) {
    return;
  }
  // Listeners hear of the batch once, with the number of regions handed over, and not at all when
  // there were none.
  if (count > 0) canvas_.learning_recorded(QString::fromStdString(label), count, QStringLiteral("batch"));
}

// Refuses a shape whose like is already stored for the purpose, so a migration can be repeated
// without piling up copies. Returns true only when a new row went in.
bool ClickLearning::add_shape_template_idempotent(LearningDB& db, const PointList& points, double area,
                                                  const std::string& source, const std::string& purpose) {
  if (points.size() < 3 || !(area > 0.0)) return false;
  // The point count is checked above, so sizes_of has a value here.
  const ShapeSizes z = *sizes_of(points);
  if (!(z.width > 0.0) || !(z.height > 0.0)) return false;
  // Share of the bounding box that the outline fills. A 1000 by 800 box with an area of 200,000
  // gives 0.25 and is refused as too sparse; a right triangle fills 0.5 and passes.
  const double fill = area / std::max(z.width * z.height, 1.0);
  if (fill < 0.3) return false;
  const ShapeTemplate t = template_of_shape(points, area, canvas_.model()._learn_scale(), purpose, 3.0, source);
  const double real_area = t.area_mm2;
  const double real_w = t.width_mm;
  try {
    SqliteStatement q = db.conn().prepare(
        "SELECT 1 FROM shape_templates WHERE purpose = ? AND ABS(area_mm2 - ?) <= ? AND ABS(width_mm - ?) <= ? LIMIT 1");
    // Same purpose, and area and width each within 0.5 %, count as the same shape. For 1,500,000
    // mm² and 1000 mm wide that is ±7,500 mm² and ±5 mm. The height is not compared; for shapes of
    // like fill it follows from the other two.
    q.bind(1, purpose).bind(2, real_area).bind(3, real_area * 0.005).bind(4, real_w).bind(5, real_w * 0.005);
    if (q.step()) return false;
  } catch (const std::exception&) {
    // A failing lookup counts as no match.
  }
  // Only a stored row counts: the store refuses sizes it cannot use.
  return db.record_shape_template(t.area_mm2, t.aspect_ratio, t.n_vertices, t.width_mm, t.height_mm, t.fill_ratio,
                                  t.purpose, t.weight, t.source);
}

// Turns what is already measured in the drawing into templates, in three passes: measured regions,
// selected composed regions, closed manual shapes. Uses the active purpose unless one is given,
// and returns how many templates were new.
int ClickLearning::migrate_measurements_to_shape_templates(std::optional<std::string> purpose_override) {
  const CanvasModel& m = canvas_.model();
  const std::string purpose = purpose_override.value_or(m._measure_purpose);
  int added = 0;
  try {
    LearningDB db;
    for (const EntityPtr& e : m.entities) {
      if (e && e->is_measured_region && e->points.size() >= 3 && e->area > 0.0 &&
          add_shape_template_idempotent(db, e->points, e->area, "migration_measured", purpose))
        ++added;
    }
    for (const EntityPtr& e : m.entities) {
      // Measured regions were dealt with in the pass before, so they are left out here and each
      // keeps its own source name.
      if (e && e->selected && e->is_composed && !e->is_measured_region && e->points.size() >= 3 && e->area > 0.0 &&
          add_shape_template_idempotent(db, e->points, e->area, "migration_selected", purpose))
        ++added;
    }
    for (const auto& shape : m._manual_shapes) {
      if (shape && shape->closed && shape->vertices.size() >= 3 && shape->area > 0.0 &&
          add_shape_template_idempotent(db, shape->vertices, shape->area, "migration_manual", purpose))
        ++added;
    }
    // The clusters are derived from the templates, so they are rebuilt only when a template was
    // added. If the rebuild throws, the count of added templates still stands.
    if (added > 0) {
      try {
        ShapeClusterManager::rebuild_for_purpose(purpose, db);
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception& ex) {
    std::cerr << "shape_template migration failed: " << ex.what() << '\n';
  }
  return added;
}

// ---- learned ranking ----

const std::vector<StandardSize>& ClickLearning::standard_specs() {
  // The sizes are read from the seed folders on first use and kept. Folders set later have no
  // effect while the cache is filled, and the returned reference is good only as long as the cache
  // is not replaced.
  if (!_standard_specs_cache) {
    _standard_specs_cache =
        get_standard_specs(_standard_specs_folders.empty() ? default_seed_folders() : _standard_specs_folders);
  }
  return *_standard_specs_cache;
}

// Rates how near a four-cornered shape comes to a standard size, from 0 to 1. Other vertex counts
// and unusable sizes score 0.
double ClickLearning::compute_spec_score(double width_mm, double height_mm, double /*aspect*/, int n_vertices) {
  if (n_vertices != 4 || !(width_mm > 0.0) || !(height_mm > 0.0)) return 0.0;
  const std::vector<StandardSize>& specs = standard_specs();
  // Long side is compared with long side and short with short, so a size lying on its side matches
  // as well as an upright one.
  const double lo = std::max(width_mm, height_mm);
  const double sh = std::min(width_mm, height_mm);
  double best = 0.0;
  for (const StandardSize& z : specs) {
    if (!(z.width_mm > 0.0) || !(z.height_mm > 0.0)) continue;
    const double zl = std::max(z.width_mm, z.height_mm);
    const double zs = std::min(z.width_mm, z.height_mm);
    // Sum of the two relative deviations. 900 by 2100 against 1000 by 2000 gives 100/2100 +
    // 100/1000 = 0.148, hence exp(-0.886), about 0.41; an exact match gives 1.
    const double d = std::abs(lo - zl) / std::max(lo, zl) + std::abs(sh - zs) / std::max(sh, zs);
    best = std::max(best, std::exp(-6.0 * d));
  }
  return best;
}

// Sorts the candidates under a click by a score mixed from shape quality, standard sizes, learned
// shapes and positions, and the purpose. The hits themselves are unchanged, none is dropped, and
// whenever the scores are missing or too weak the given order is returned.
EntityList ClickLearning::reorder_hits_by_learning(const EntityList& hits) {
  if (hits.size() <= 1) return hits;
  const CanvasModel& m = canvas_.model();
  const std::string purpose = m._measure_purpose;
  // An unspecified purpose becomes an empty filter, so the learned queries are not tied to one
  // purpose.
  const OptPurpose filter = purpose == "unspecified" ? OptPurpose{} : OptPurpose{purpose};
  const std::vector<StandardSize>& specs = standard_specs();

  // A plain line or arc is rated through the composed region it is a source of. Null means there
  // is nothing to rate: the hit keeps score 0 but stays in the result.
  const auto scored_of = [&m](const EntityPtr& h) -> EntityPtr {
    EntityPtr f = h;
    if ((h->entity_type == "LINE" || h->entity_type == "ARC") && !h->is_composed) {
      const auto it = m._source_to_composed.find(h->entity_id);
      if (it != m._source_to_composed.end() && it->second) f = it->second;
    }
    const bool usable = f->is_composed && f->area > 0.0 && f->points.size() >= 3 &&
                        std::isfinite(f->centroid.x) && std::isfinite(f->centroid.y);
    return usable ? f : nullptr;
  };

  std::vector<double> scores(hits.size(), 0.0);
  try {
    LearningDB db;
    std::vector<EntityPtr> figures(hits.size());
    std::vector<double> areas(hits.size(), 0.0);
    double a_min = std::numeric_limits<double>::infinity();
    double a_max = -std::numeric_limits<double>::infinity();
    // A first pass is needed because the size rank of a candidate depends on the smallest and
    // largest area of all of them. Areas are taken in real mm², as candidates may lie in zones of
    // different scale.
    for (std::size_t i = 0; i < hits.size(); ++i) {
      figures[i] = scored_of(hits[i]);
      if (!figures[i]) continue;
      const double s = m._learn_scale(figures[i].get());
      areas[i] = figures[i]->area * s * s;
      a_min = std::min(a_min, areas[i]);
      a_max = std::max(a_max, areas[i]);
    }
    // With no usable figure the limits are still infinite and are replaced by plain numbers.
    if (!std::isfinite(a_min)) a_min = 0.0;
    if (!std::isfinite(a_max)) a_max = 1.0;
    // False when the usable figures all have one area, which includes a lone one. It guards the
    // division in the rank below.
    const bool spread = a_max > a_min && a_min > 0.0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
      const EntityPtr& f = figures[i];
      if (!f) continue;
      const double s = m._learn_scale(f.get());
      const ShapeSizes z = *sizes_of(f->points);
      const double w = z.width * s, h = z.height * s, a = areas[i];
      const int n = static_cast<int>(f->points.size());
      double rect = 0.0, spec = 0.0, shape = 0.0, pos = 0.0;
      // Each part is guarded on its own and stays 0 if it fails, so one failing query costs its
      // share of the score and not the whole ranking.
      try {
        rect = BuildingShapeAnalyzer::rect_quality_score(f->points, f->area);
      } catch (const std::exception&) {
      }
      if (!specs.empty()) spec = BuildingShapeAnalyzer::best_spec_match(w, h, specs).second;
      try {
        shape = db.get_shape_score(a, std::max(w, h) / std::max(std::min(w, h), 1.0), n, w, h, filter, 0.15);
      } catch (const std::exception&) {
        shape = 0.0;
      }
      try {
        pos = db.get_position_score(f->centroid.x, f->centroid.y, 1500.0, a, filter);
      } catch (const std::exception&) {
        pos = 0.0;
      }
      // Position between the smallest (0) and the largest (1) area. Areas of 1, 2 and 5 m² rank 0,
      // 0.25 and 1; glass, which favours the small, gets 1, 0.75 and 0, structure gets the ranks
      // as they are, and sash the better of rank and standard-size match.
      const double rank = spread ? (a - a_min) / (a_max - a_min) : 0.0;
      double bonus = 0.0;
      if (purpose == "glass") bonus = spread ? 1.0 - rank : 0.5;
      else if (purpose == "sash") bonus = std::max(spec, spread ? rank : 0.5);
      else if (purpose == "structure") bonus = rank;
      // The weights add up to 1. With rect 0.9, bonus 1, spec 0.4 and nothing learned the score is
      // 0.27 + 0.30 + 0.06 = 0.63, so the order has a basis even with an empty store.
      scores[i] = 0.30 * rect + 0.30 * bonus + 0.15 * spec + 0.20 * shape + 0.05 * pos;
    }
  } catch (const std::exception&) {
    return hits;
  }
  // Scores all below 0.10 are too weak to overrule the order the hits came in.
  if (std::none_of(scores.begin(), scores.end(), [](double v) { return std::abs(v) >= 0.10; })) return hits;
  std::vector<std::size_t> order(hits.size());
  std::iota(order.begin(), order.end(), 0);
  // Indices are sorted, since scores are looked up by the original position. The sort must be
  // stable: equal scores, and the unrated hits at 0, keep their order among themselves.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
  EntityList out;
  out.reserve(hits.size());
  for (std::size_t i : order) out.push_back(hits[i]);
  return out;
}

// ---- similar-shape highlights ----

void ClickLearning::detect_similar_shapes(const EntityPtr& accepted, const std::string& purpose) {
  CanvasModel& m = canvas_.model();
  // Switched off, old highlights are removed, and the change is announced only if there were any.
  if (!m._show_similar_highlights) {
    if (!m._similar_highlights.empty()) {
      m._similar_highlights.clear();
      canvas_.similar_highlights_changed(0);
    }
    return;
  }
  if (purpose.empty() || purpose == "unspecified") return;
  m._similar_highlights.clear();
  if (!accepted) return;
  const std::optional<ShapeVector> own = real_features(*accepted, m._learn_scale(accepted.get()));
  if (!own) return;
  EntityList found;
  try {
    // The clusters are copied out so that the store is closed before the regions are scanned.
    std::vector<ShapeCluster> clusters;
    {
      LearningDB db;
      clusters = ShapeClusterManager::_load_clusters(db, purpose);
    }
    // No finite distance means there is no cluster to compare with, so a search would find
    // nothing.
    if (!std::isfinite(nearest_of(*own, clusters).second)) return;
    for (const EntityPtr& e : m.kept_figures().composed()) {
      if (e == accepted || e->selected || e->deleted) continue;
      const std::optional<ShapeVector> f = real_features(*e, m._learn_scale(e.get()));
      // Regions are measured against the learned clusters of the purpose, not against the accepted
      // region itself.
      if (f && nearest_of(*f, clusters).second <= DISTANCE_THRESHOLD_LOOSE) found.push_back(e);
    }
  } catch (const std::exception&) {
    // A failure part way drops what was found so far, so no partial set is shown.
    found.clear();
  }
  m._similar_highlights = std::move(found);
  // The count is read from the model because found has been moved from.
  canvas_.similar_highlights_changed(static_cast<int>(m._similar_highlights.size()));
  canvas_.repaint();
}

// ---- hint scoring ----
//
// A chain of single-shot timers on the GUI thread, 20 regions a tick, marks
// the regions the scorer rates as likely measurements for the active purpose.

std::shared_ptr<OwnedScoringContext> ClickLearning::build_composed_score_context() {
  // Scoring runs on over several timer ticks after this returns, so the context owns its lists and
  // is shared. It also keeps a pointer to the model, which must outlive it.
  CanvasModel& m = canvas_.model();
  auto owned = std::make_shared<OwnedScoringContext>();
  owned->all_entities = m.entities;
  for (const EntityPtr& e : m.entities)
    if (e && (e->entity_type == "TEXT" || e->entity_type == "MTEXT")) owned->text_entities.push_back(e);
  try {
    owned->standard_specs = standard_specs();
  } catch (...) {
    owned->standard_specs.reset();
  }
  // Sizes are compared in real millimetres: the base scale, and for each
  // region its own scale zone, as learning records are written.
  owned->context.scale_denom = m._base_scale > 0.0 ? m._base_scale : 50.0;
  owned->context.scale_for = [model = &m](const DrawingEntity& e) { return model->_learn_scale(&e); };
  owned->context.open_store = _hint_store_opener ? _hint_store_opener : learning_db_opener();
  owned->bind();
  return owned;
}

void ClickLearning::schedule_composed_score_calc(int delay_ms) {
  CanvasModel& m = canvas_.model();
  // The active flag allows one timer chain at a time; a request during a running chain is ignored.
  if (!m._composed_score_calc || m.app_mode != AppMode::MEASURE || m._composed_score_timer_active) return;
  try {
    if (should_skip(m.entities)) {
      // The scores of an earlier pass belong to regions that may be gone.
      m._composed_score_calc->reset();
      return;
    }
    const EntityList candidates = filter_visible_composed(m.entities, m._viewport_dxf_rect(), 200);
    if (candidates.empty()) return;
    m._composed_score_calc->reset(candidates, m._measure_purpose, build_composed_score_context());
  } catch (...) {
    return;
  }
  // With nothing to score no timer is started, and the flag must stay false, since only a running
  // tick clears it.
  if (m._composed_score_calc->remaining() == 0) return;
  m._composed_score_timer_active = true;
  // Qt drops the call if the context object is destroyed first. The lambda holds this, so the
  // object must live as long as that context.
  QTimer::singleShot(delay_ms, canvas_.timer_context(), [this] { run_composed_score_chunk(); });
}

// Scores one chunk, then either ends the chain or books the next tick. Every way out that books no
// tick clears the active flag, or no later pass could start.
void ClickLearning::run_composed_score_chunk() {
  CanvasModel& m = canvas_.model();
  if (!m._composed_score_calc) {
    m._composed_score_timer_active = false;
    return;
  }
  std::size_t taken = 0;
  bool ended = false;
  try {
    taken = m._composed_score_calc->score_next_chunk();
  } catch (...) {
    taken = 0;
    // An exception ends the chain instead of retrying the same chunk for ever.
    ended = true;
  }
  // Repainting after each chunk lets the marks appear bit by bit.
  if (taken > 0) canvas_.repaint();
  if (ended || m._composed_score_calc->is_completed()) {
    m._composed_score_timer_active = false;
    return;
  }
  // The pause between chunks gives the event loop time for input and painting.
  QTimer::singleShot(30, canvas_.timer_context(), [this] { run_composed_score_chunk(); });
}

}  // namespace korvane
