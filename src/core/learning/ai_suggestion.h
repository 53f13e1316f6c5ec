// The headless half of the AI bulk suggestion: the area cap, the filters of
// the candidate pool, the size gate, the LLM merge and the texts of the
// result panel and the diagnostic report. The window runs the stages.
#pragma once

#include "core/figures/figure_model.h"
#include "core/learning/learning_records.h"
#include "core/learning/unified_scorer.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// Absolute area limit of a purpose, real mm².
double absolute_area_limit(std::string_view purpose);
// The absolute limit, tightened to max(8 × median, 2 × p95) once at least
// 10 templates are known.
double compute_area_cap(std::string_view purpose, const std::optional<AreaStats>& stats);

// Bounding box of every point of every undeleted entity with points.
std::optional<BBox> drawing_extent(const EntityList& entities);

// Candidate pool filters; each keeps the order of the rest.
EntityList filter_huge(const EntityList& candidates, const std::optional<BBox>& extent);
EntityList filter_already_selected(const EntityList& candidates, const EntityList& entities);
EntityList filter_oversize(const EntityList& candidates, const std::optional<BBox>& extent);
// `scale` real mm per drawing unit: a candidate's area × scale² is compared with the cap.
EntityList filter_area_cap(const EntityList& candidates, double cap_mm2, double scale);

// (short, long) sizes of manual shapes, drawing units.
using SizePair = std::pair<double, double>;
// Keeps the suggestions whose box matches a template within max(0.5, 12 %)
// on both sides; when none matches, the list stays whole. Answers the list
// and the number removed.
std::pair<std::vector<int>, int> apply_size_gate(const std::vector<int>& suggested, const EntityList& candidates,
                                                 const std::vector<SizePair>& templates);
// Indices both hold (suggestion order), then only the suggestion's, then only the LLM's; each once.
std::vector<int> merge_llm_choice(const std::vector<int>& suggested, const std::vector<int>& llm);

// Mean of each signal's breakdown over the ranked list, signal order.
std::vector<std::pair<std::string, double>> signal_averages(const RankedList& ranked);
// "\n主要寄与: " and the three highest above 0.02; empty without averages.
std::string signal_summary(const std::vector<std::pair<std::string, double>>& averages);

struct TemplateHousekeeping {
  long long n_templates = 0;
  long long n_clusters = 0;
  long long cleaned = 0;
  bool rebuilt = false;
  bool cleanup_skipped = false;
  long long migrated = 0;
};

struct PromotionCounts {
  std::size_t cluster = 0, similar = 0, size_hash = 0;
};

std::string statistics_text(std::size_t highlighted, std::size_t candidates, const PromotionCounts& promoted);
std::string diagnosis_text(const TemplateHousekeeping& h, bool classifier, double threshold);
std::string warning_text(const TemplateHousekeeping& h);

struct SuggestionSummary {
  std::size_t highlighted = 0;
  bool llm_used = false;
  std::string purpose_name;
  long long labelled = 0;
  std::size_t training = 0;
  std::string signal_text, loose, statistics, diagnosis, warning;
};
std::string summary_html(const SuggestionSummary& s);

// One scored candidate of the run, for the report.
struct DiagnosticRow {
  std::size_t index = 0;
  EntityPtr candidate;
  ScoreResult result;
  bool passed = false;
};

struct DiagnosticInputs {
  std::string timestamp;  // "%Y-%m-%d %H:%M:%S"
  std::string dxf_path, purpose, drawing_type;
  long long accepts = 0, rejects = 0;
  double scale_denom = 50.0;
  std::size_t manual_shapes = 0;
  std::vector<SizePair> templates;
  bool use_pattern_expander = false;
  std::size_t strict = 0, loose = 0, copies = 0, candidates = 0;
  double threshold = UnifiedScorer::DEFAULT_THRESHOLD;
  std::vector<DiagnosticRow> rows;
  bool size_gate = true;
  int gate_removed = 0;
  std::vector<int> suggested;
};
// The report's lines joined by "\n" with a final "\n".
std::string diagnostic_report(const DiagnosticInputs& in);

}  // namespace korvane
