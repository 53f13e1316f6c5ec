// Conversion of a parsed JWW drawing into a DXF drawing in real-size
// millimetres, the way Jw_cad's own DXF export lays it out: one scale (the
// drawing's main scale) for every layer group, the origin moved from the
// paper's centre to its lower-left corner, block definitions as DXF blocks
// with INSERT references, and records on layers Jw_cad hides skipped unless
// asked for.
#pragma once

#include "io/jww/jww_records.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvane::jww {

// Jw_cad's character height times this is the DXF text height (1 / 1.42).
inline constexpr double JW_TEXT_HEIGHT_TO_DXF = 0.7042253521126761;

struct Point2 {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point2&, const Point2&) = default;
};

// DXF attributes every converted entity carries.
struct EntityAttribs {
  std::string layer;
  std::optional<std::string> linetype;      // none: by layer
  std::optional<int> aci;                   // none: by layer
  std::optional<std::uint32_t> true_color;  // 0xRRGGBB
  friend bool operator==(const EntityAttribs&, const EntityAttribs&) = default;
};

// What the conversion needs of a new DXF document. Entities go into the
// modelspace, or into the block named by the last begin_block() until
// end_block(). Errors of the document pass to the caller of convert().
class JwwDxfSink {
 public:
  virtual ~JwwDxfSink() = default;

  virtual void set_header_int(const std::string& var, int value) = 0;
  virtual void set_header_double(const std::string& var, double value) = 0;
  virtual void append_custom_var(const std::string& tag, const std::string& value) = 0;

  virtual bool has_layer(const std::string& name) const = 0;
  virtual void add_layer(const std::string& name, bool off) = 0;
  virtual bool has_linetype(const std::string& name) const = 0;
  virtual void add_linetype(const std::string& name, const std::string& description,
                            const std::vector<double>& pattern, double total_length) = 0;
  virtual bool has_style(const std::string& name) const = 0;
  // May throw when the style cannot be made.
  virtual void add_style(const std::string& name, const std::string& font_file) = 0;

  // A new block definition with its base point at the origin.
  virtual void begin_block(const std::string& name) = 0;
  virtual void end_block() = 0;

  virtual void add_line(Point2 start, Point2 end, const EntityAttribs& a) = 0;
  virtual void add_circle(Point2 center, double radius, const EntityAttribs& a) = 0;
  // Angles in degrees, counter-clockwise.
  virtual void add_arc(Point2 center, double radius, double start_deg, double end_deg,
                       const EntityAttribs& a) = 0;
  // Parameters in radians.
  virtual void add_ellipse(Point2 center, Point2 major_axis, double ratio, double start_param,
                           double end_param, const EntityAttribs& a) = 0;
  virtual void add_point(Point2 at, const EntityAttribs& a) = 0;
  virtual void add_text(Point2 insert, double height, const std::string& text, double rotation_deg,
                        double width_factor, const std::string& style, const EntityAttribs& a) = 0;
  // Corners in DXF order.
  virtual void add_solid(const std::array<Point2, 4>& corners, const EntityAttribs& a) = 0;
  virtual void add_insert(const std::string& block, Point2 at, double sx, double sy, double rotation_deg,
                          const EntityAttribs& a) = 0;

  // One pass of explosion: replaces every INSERT of the modelspace by its
  // block's content placed by the reference (nested references come out as
  // INSERTs). `inserts` counts the references met, `failed` those left in
  // place because they could not be exploded.
  struct ExplodePass {
    long long inserts = 0;
    long long failed = 0;
  };
  virtual ExplodePass explode_modelspace_inserts() = 0;
  // Deletes a block definition without checking for references; may throw.
  virtual void delete_block(const std::string& name) = 0;
};

// The conversion's counters.
struct ConversionCounts {
  long long lines = 0, arcs = 0, circles = 0, ellipses = 0, points = 0, texts = 0, solids = 0,
            inserts = 0, blocks = 0, dims = 0, skipped = 0, hidden_skipped = 0;
  std::optional<long long> exploded;  // only when blocks were exploded
  friend bool operator==(const ConversionCounts&, const ConversionCounts&) = default;
};

// The layer groups' scale denominators ordered for the main scale: more
// top-level records first (hidden ones left out when `respect_visibility`),
// a scale other than 1/1 before 1/1 on equal counts, then the smaller
// denominator. Without records: the write layer group's scale alone.
std::vector<double> ordered_scales(const JwwDrawing& drawing, bool respect_visibility);

// First scale that is positive and not 1/1 (within 1e-9); 1.0 when none.
double main_scale_of(const std::vector<double>& scales);

// True when the record is skipped as hidden at top level (judged by its own
// Base, a dimension by its outer one).
bool is_hidden_record(const JwwDrawing& drawing, const Record& record);

// DXF block names by block number: "JWW_0012_扉", "JWW_BLOCK0012", unique
// case-insensitively, at most 200 characters.
std::map<std::uint32_t, std::string> block_names(const JwwDrawing& drawing);

// Converts one drawing once into a sink. The drawing is never changed.
class Converter {
 public:
  // Computes the main scale and prepares the document (units, line-type
  // scales, the line types) at once.
  Converter(const JwwDrawing& drawing, JwwDxfSink& sink, std::string source = {},
            bool respect_visibility = true);
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  void convert(bool explode_blocks = true);

  const ConversionCounts& stats() const { return stats_; }
  const std::vector<double>& scales() const { return scales_; }
  double main_scale() const { return main_scale_; }
  // (group, layer) of every record skipped as hidden.
  const std::set<std::pair<int, int>>& hidden_pairs() const { return hidden_pairs_; }

 private:
  void add(const Record& record, bool top);
  void add_sen(const Sen& r, bool top);
  void add_enko(const Enko& r, bool top);
  void add_ten(const Ten& r, bool top);
  void add_moji(const Moji& r, bool top);
  void add_solid(const Solid& r, bool top);
  void add_block_ref(const BlockRef& r, bool top);
  void add_sunpou(const Sunpou& r, bool top);

  // True when every value is a finite number; otherwise counts the record
  // as skipped: a damaged record must not put NaN or infinity into the
  // document, which no DXF reader takes back.
  bool drawable(std::initializer_list<double> values);
  Point2 pt(double x, double y, bool top) const;
  double len(double v, bool top) const { return top ? v * main_scale_ : v; }
  std::string layer(const Base& b);
  EntityAttribs attribs(const Base& b);
  std::string style(const std::string& font);
  void explode();
  void append_header_vars(bool exploded);

  const JwwDrawing& drawing_;
  JwwDxfSink& sink_;
  std::string source_;
  bool respect_visibility_;
  ConversionCounts stats_;
  std::set<std::pair<int, int>> hidden_pairs_;
  std::map<std::string, std::string> styles_;  // font name → style name
  std::set<std::string> layers_;
  std::map<std::uint32_t, std::string> block_names_;
  double half_w_ = 0.0, half_h_ = 0.0;
  std::vector<double> scales_;
  double main_scale_ = 1.0;
};

}  // namespace korvane::jww
