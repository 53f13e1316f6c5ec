// The numbers that learning keeps of a closed candidate region: its size and
// form, the texts and regions around it and the kind of drawing it lies in.
// Pure functions over the figure model; no database.
#pragma once

#include "core/figures/figure_model.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The candidate features of one region. Default values are what a feedback
// row stores for a feature nobody filled in.
struct CandidateFeatures {
  double area_mm2 = 0.0;      // stored area × scale², real-size mm²
  int n_vertices = 0;
  double fill_ratio = 0.0;    // area / bounding-box area
  double aspect_ratio = 0.0;  // longer / shorter bounding-box side
  double convexity = 0.0;     // area / area enclosed by the points, at most 1
  int has_room_text = 0;
  int has_window_text = 0;
  double wall_layer_ratio = 0.0;
  int neighbor_count = 0;
  int drawing_type = 4;  // drawing-type number
  std::string layer_name;
  double cx = 0.0;  // centroid, drawing coordinates; (0, 0) means no position
  double cy = 0.0;
};

// A text near a figure.
struct NearbyText {
  const DrawingEntity* entity = nullptr;
  double distance = 0.0;
  std::string text;  // trimmed text content
};

// The texts (trimmed, non-empty, at most 30 characters) whose centroid lies
// strictly within `radius` drawing units of the figure's centroid, nearest
// first; equal distances keep the input order. Null or empty texts: empty.
std::vector<NearbyText> find_nearby_texts(const DrawingEntity& ent, const EntityList* text_entities,
                                          double radius = 5000.0);

// A guess of the drawing type without an LLM: keywords of the file name (the
// last path component only) first, then the balance of room and window texts.
// Answers "plan", "elevation", "section", "detail" or "unknown".
std::string detect_drawing_type_local(std::string_view dxf_path = {}, const EntityList* text_entities = nullptr);
// The same for a drawing's texts, kept for the last path and texts (which
// figures they are) asked about, so that a repeated question does not read
// every text again.
std::string detect_drawing_type_kept(std::string_view dxf_path, const EntityList& text_entities);

// The candidate features of `ent`, or nullopt when the figure is refused
// (fewer than 3 points, area not above 0, a bounding-box side below 1).
// `scale` is real millimetres per drawing unit; 0, negative or NaN count as
// 1.0. Only `area_mm2` depends on it. Texts and `all_entities` may be null.
// Linear in the size of `all_entities`.
std::optional<CandidateFeatures> compute_extended_features(const DrawingEntity& ent,
                                                           const EntityList* text_entities = nullptr,
                                                           const EntityList* all_entities = nullptr,
                                                           std::string_view drawing_type = "unknown",
                                                           double scale = 1.0);

// Narrows the lists that compute_extended_features walks to the entries that
// can matter for one candidate (texts and composed regions whose centroid
// lies near it, entities named by its source ids), in list order, so that
// the features over the narrowed lists equal those over the whole lists.
// For scoring many candidates of one drawing; the lists must outlive it.
class FeatureIndex {
 public:
  FeatureIndex(const EntityList* text_entities, const EntityList* all_entities);
  void narrow(const DrawingEntity& candidate, EntityList& texts_out, EntityList& all_out) const;

 private:
  struct Grid {
    std::unordered_map<long long, std::vector<std::uint32_t>> cells;
    void add(double x, double y, std::uint32_t i);
    void near(double x, double y, std::vector<std::uint32_t>& out) const;
  };
  const EntityList* texts_;
  const EntityList* all_;
  Grid text_grid_, region_grid_;
  std::unordered_map<long long, std::vector<std::uint32_t>> by_id_;
};

}  // namespace korvane
