// What the measure click teaches the learning store and asks of it: the
// accept and reject rows and shape templates of the user's decisions, the
// learned ranking of nested candidates under a click, the similar-shape
// highlights offered after an accept, and the hint scoring of the visible
// composed regions. Sizes handed to the store are real millimetres (the
// learning scale of each region), as the store keeps them.
#pragma once

#include "core/figures/figure_model.h"
#include "core/geometry/standard_specs.h"
#include "core/learning/learned_queries.h"
#include "ui/canvas/tools/canvas_tool.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

class LearningDB;
class LearningWriter;
struct OwnedScoringContext;

class ClickLearning {
 public:
  explicit ClickLearning(ToolCanvas canvas) : canvas_(canvas) {}
  ClickLearning(const ClickLearning&) = delete;
  ClickLearning& operator=(const ClickLearning&) = delete;

  // ---- feedback rows and shape templates ----
  // Accept/reject rows (and accept templates) for the composed regions of
  // the list; one batch signal when rows were written.
  void record_entity_feedback(const EntityList& list, const std::string& label);
  // Re-records the measurements on the canvas as shape templates; the number added.
  int migrate_measurements_to_shape_templates(std::optional<std::string> purpose_override = std::nullopt);
  // A shape template (weight 3.0) unless an equal one of the purpose is
  // stored; true when a row was added.
  bool add_shape_template_idempotent(LearningDB& db, const PointList& points, double area, const std::string& source,
                                     const std::string& purpose);
  // One region's row (and, for an accept, its template of weight 1.0) in an
  // open store; true when the row was written.
  bool record_region_feedback(LearningDB& db, const EntityPtr& region, const std::string& label,
                              const EntityList& texts, const std::string& drawing_type, const std::string& hash);
  // The texts and drawing type the feedback rows describe their region with.
  EntityList feedback_texts() const;
  // Where learning feedback goes (the manual tool's shapes among it); null
  // writes nothing.
  const std::shared_ptr<LearningWriter>& learning_writer() const { return _learning_writer; }
  void set_learning_writer(std::shared_ptr<LearningWriter> writer) { _learning_writer = std::move(writer); }

  // ---- learned ranking and similar shapes ----
  // The hits under a click, best first by what was learned; as they are
  // when nothing scores.
  EntityList reorder_hits_by_learning(const EntityList& hits);
  // Standard fitting sizes, read once from the symbols file.
  const std::vector<StandardSize>& standard_specs();
  // Replaces the sizes read (none: read again at the next ask).
  void set_standard_specs(std::optional<std::vector<StandardSize>> specs) { _standard_specs_cache = std::move(specs); }
  // Folders searched for the symbols file; empty: the program's own folders.
  void set_standard_specs_folders(std::vector<std::filesystem::path> folders) {
    _standard_specs_folders = std::move(folders);
  }
  // How near a four-cornered width × height (mm) comes to a standard size:
  // 1 for an exact one, 0 for other corner counts.
  double compute_spec_score(double width_mm, double height_mm, double aspect, int n_vertices);
  // Highlights the unselected composed regions close to a cluster of the
  // purpose after `accepted` was accepted.
  void detect_similar_shapes(const EntityPtr& accepted, const std::string& purpose);

  // ---- hint scoring: a chain of single-shot timers ----
  // Starts a pass over the visible composed regions in measure mode, unless
  // one is under way; 20 regions a tick.
  void schedule_composed_score_calc(int delay_ms = 200);
  // What the scorer reads: the figures, texts, standard sizes and scales.
  std::shared_ptr<OwnedScoringContext> build_composed_score_context();
  // Opens the learning store for the hint scorer's learned signals; tests may replace it.
  void set_hint_store_opener(LearnedStoreOpener opener) { _hint_store_opener = std::move(opener); }

 private:
  void run_composed_score_chunk();

  ToolCanvas canvas_;
  std::optional<std::vector<StandardSize>> _standard_specs_cache;
  std::vector<std::filesystem::path> _standard_specs_folders;
  LearnedStoreOpener _hint_store_opener;
  std::shared_ptr<LearningWriter> _learning_writer;
};

}  // namespace korvane
