// The DXF reader: loading a file (encoding detection, ranked strict reads,
// repair reads, composition of closed regions) and the conversion of a
// document into the shared entity list: one DrawingEntity per drawable
// entity (points, area and calculation basis, arc and text fields, colour
// and line type), block references expanded with their MINSERT grids and
// nesting, entities of a mirrored or tilted plane (OCS) placed in drawing
// coordinates.
//
// DXFParser has no instances; its operations are static.
#pragma once

#include "core/figures/figure_model.h"
#include "core/conversion/placement.h"
#include "io/dxf/dxf_recover.h"
#include "io/reader/dxf_load_report.h"
#include "io/reader/figure_slab.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvane {

namespace dxf {
class Entity;
struct Block;
}  // namespace dxf

// What one conversion run could not convert, by DXF type, for the load notes.
struct ConversionNotes {
  std::map<std::string, int> failed;  // entity type → count
  // Block expansion stopped at the memory budget after this many figures
  // (0: not cut).
  std::size_t cut_at_figures = 0;
  // Blocks that insert themselves, by name, each expanded once only.
  std::set<std::string> self_inserting;
  void count(const std::string& type) { ++failed[type]; }
  bool empty() const { return failed.empty() && cut_at_figures == 0 && self_inserting.empty(); }
  // "変換できなかった図形: HATCH 2件、SPLINE 1件", the cut and the
  // self-inserting blocks, joined by "  ", or "" when nothing happened.
  std::string message() const;
};

// State of one conversion run: the document, the notes, and the converted
// block contents in block coordinates, reused by every reference to a block.
struct ConversionRun {
  explicit ConversionRun(std::shared_ptr<dxf::Document> d) : doc(std::move(d)) {}
  std::shared_ptr<dxf::Document> doc;
  ConversionNotes notes;
  // Block contents placed so far (figures and their estimated memory), and
  // the most memory a run places: a broken or hostile file (a MINSERT grid
  // of 30,000 x 30,000, eight levels of nested references) must not exhaust
  // memory. Expansion stops at the budget and the notes say where.
  std::size_t placed = 0;
  std::size_t placed_bytes = 0;
  std::size_t max_placed_bytes = kDefaultPlacedBytes;
  static constexpr std::size_t kDefaultPlacedBytes = std::size_t{256} << 20;
  bool budget_spent() const { return placed_bytes >= max_placed_bytes; }
  // The blocks being expanded, outermost first: a block met again inside
  // itself is not expanded a second time.
  std::vector<const dxf::Block*> expanding;
  std::unordered_map<const dxf::Entity*, std::shared_ptr<const DrawingEntity>> block_parts;
  // Where the placed block contents are allocated (made on first use).
  FigureSlab& slab() {
    if (!_slab) _slab = std::make_unique<FigureSlab>();
    return *_slab;
  }

 private:
  std::unique_ptr<FigureSlab> _slab;
};

class DXFParser {
 public:
  DXFParser() = delete;

  // One entity as a figure, or nothing for types that are not converted and
  // unusable figures. Throws for entities whose data cannot be read; the
  // caller counts and drops them.
  static std::optional<DrawingEntity> _parse(const dxf::Entity& e, long long eid,
                                             const std::shared_ptr<dxf::Document>& doc);

  // True when every coordinate, the centroid, the area and the arc fields
  // of a figure are finite numbers.
  static bool _is_finite_figure(const DrawingEntity& e);

  // Display colour of an entity: true colour, else its colour number
  // (BYLAYER through the layer table, BYBLOCK as 7); near-black shows grey.
  static Color _resolve_color(const dxf::Entity& e);
  static Color _col(int index);

  // Repaired plain text of a TEXT or MTEXT ("" when it has none).
  static std::string _safe_text(const dxf::Entity& e, const std::string& etype);
  // Plausibility (0-100) of the first 50 modelspace texts, or nothing when
  // the modelspace holds no TEXT or MTEXT.
  static std::optional<int> _text_quality_score(const dxf::Document& doc);
  // True when those texts show half-width katakana inside Latin words, the
  // mark of a Western code page read as cp932.
  static bool _kana_in_latin_words(const dxf::Document& doc);

  // The extrusion of an entity when it is not the default, else nothing.
  static std::optional<Vec3> _extrusion_of(const dxf::Entity& e);
  // The OCS placement step of an entity stored in a non-default OCS.
  static std::optional<PlacementStep> _entity_ocs_step(const dxf::Entity& e);
  // One placement step per grid position of an INSERT or MINSERT (at most `max_steps`).
  static std::vector<PlacementStep> _insert_steps(const dxf::Entity& insert, const dxf::Block& block,
                                                  std::size_t max_steps = static_cast<std::size_t>(-1));

  // The block contents of an INSERT, placed, with ids start_eid, start_eid + 1, ...
  // A reference more than 8 levels deep or to an undefined block yields nothing.
  // Entities that cannot be converted are counted in the run's notes and left out.
  static EntityList _expand_insert(const dxf::Entity& insert, long long start_eid, ConversionRun& run,
                                   int _depth = 0, const PlacementChain& _outer = {});

  // The modelspace in stored order: block references expanded, other entities
  // converted and placed from their OCS; ids from 0 without gaps.
  static EntityList _convert_modelspace(ConversionRun& run);

  // ---- Loading a DXF file (dxf_load.cpp, dxf_repair_reads.cpp)

  static constexpr std::size_t _LOAD_COMPOSE_GATE = 1500;  // LINE entities; above it no composition

  // Reads one DXF file into the entity list: the modelspace figures (ids
  // from 0), then the regions composed from its lines, arcs and open
  // splines with `line_connect_tol` (drawing units) as the join distance.
  // Tries strict reads in the detected and then the usual encodings, keeps
  // the one whose texts look most plausible, and climbs the repair ladder
  // when none succeeds. Throws DxfLoadError when no read succeeds. Runs on
  // the caller's thread; one load at a time (the report below is
  // process-wide).
  static DxfLoadResult load(const std::string& filepath, double line_connect_tol = 5.0);

  // The line connector's regions that look like real closed areas of a
  // drawing whose extent has `bounds_area` (> 0): at least 3 points, below
  // 0.3 of the extent in area and box, filling at least 0.3 of their box,
  // and of rectangle quality 0.5 or more from their first four points (a
  // line-and-arc outline from any of its real corners).
  static EntityList _filter_composed(EntityList regions, double bounds_area);

  // Report of the most recent load by any caller, reset at its start. Safe
  // to read from any thread.
  // "" after a strict read, else the one-line summary of the repair read.
  static std::string _last_repair_info();
  // Empty after a strict read, else kind, severity, items and audit counts.
  static RepairDetail _last_repair_detail();
  // The line connector's notice on layers skipped for too many pieces, or "".
  static std::string _skipped_layers_info();
  // Composition skipped for size, or the topology engine's record; none
  // when the line connector ran by choice.
  static std::optional<LoadTopologyInfo> _last_topology_info();

  // The text encoding of a DXF file: "utf-8" for a byte-order mark or valid
  // UTF-8, else the declared $DWGCODEPAGE ("cp932", "cp936", "cp1252",
  // "cp1251"), else by counting Shift-JIS pairs against UTF-8 sequences in
  // the first 100,000 bytes; nothing when undecided or unreadable.
  static std::optional<std::string> _detect_encoding(const std::string& filepath);
  static std::optional<std::string> _detect_encoding_of(std::string_view bytes);

  // ---- Repair reads, mildest first (dxf_repair_reads.cpp)

  // The declaration value of an encoding ("cp932" → "ANSI_932"), or nothing.
  static std::optional<std::string> _codepage_name(const std::string& encoding);
  // Writes the repair detail, adding the audit's fix and error lines.
  static void _set_repair_detail(const std::string& kind, const std::vector<std::string>& items,
                                 const dxf::Audit* auditor = nullptr, const std::string& severity = "info");
  // Path of a temporary copy of the file with a $DWGCODEPAGE declaration
  // for `enc` after $ACADVER, or nothing (no declaration for the encoding,
  // one present already, no $ACADVER). The caller deletes the copy.
  static std::optional<std::string> _inject_dwgcodepage(const std::string& filepath, const std::string& enc);

  struct SanitizedRead {
    std::shared_ptr<dxf::Document> doc;  // null when renaming cannot help
    std::optional<std::string> encoding;  // none for the library's own choice
    int renamed = 0;                      // names changed
    std::optional<dxf::Audit> audit;      // when the recover read stood in
  };
  // Renames table entries and blocks whose names hold characters DXF
  // forbids, with every reference to them (layers, line types, text and
  // dimension styles, block references), and reads the result.
  static SanitizedRead _read_with_name_sanitize(const std::string& filepath);

  // Drops every line that breaks the code/value pairing and reads what is
  // left. Throws DxfLoadError when no document can be made.
  static std::pair<std::shared_ptr<dxf::Document>, std::optional<std::string>> _repair_and_read(
      const std::string& filepath);

  // The library's recover read as the ladder uses it; tests replace it.
  using RecoverRead = std::function<dxf::RecoverResult(const std::string& path, const dxf::ReadOptions& opts)>;
  // The four repair reads in turn after every strict read failed; fills
  // the repair report. Throws DxfLoadError with the combined message when
  // the last one fails too.
  static std::pair<std::shared_ptr<dxf::Document>, std::optional<std::string>> _repair_ladder(
      const std::string& filepath, const std::optional<std::string>& detected, const RecoverRead& recover = {});

 private:
  static void reset_report();
  static void set_repair_info(std::string info);
  static void set_repair_detail_record(RepairDetail detail);
  static void set_topology_info(std::optional<LoadTopologyInfo> info);
  static SanitizedRead read_with_name_sanitize(const std::string& filepath, const RecoverRead& recover);
  static std::pair<std::shared_ptr<dxf::Document>, std::optional<std::string>> repair_and_read(
      const std::string& filepath, const RecoverRead& recover);
};

}  // namespace korvane
