// Writing the drawing back as DXF: the user's geometry edits written into a
// copy of the kept document, the measurement layers added to the LAYER
// table and the measurement entities appended to the ENTITIES section of
// the written file.
//
// The kept document is never edited: scale detection, room closing and the
// symbol scans read it again later, so edits go into clone_doc()'s copy.
// The byte-level operations change a file already on disk without parsing
// it, so every other byte (texts in any code page included) stays as it was.
#pragma once

#include "core/figures/edit_diff.h"
#include "core/figures/figure_model.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

namespace dxf {
class Document;
}

// What apply_edits wrote and what it could not write.
struct EditStats {
  int added = 0;
  int moved = 0;
  int deleted = 0;
  // Reason key → count, in the order each reason first occurred.
  std::vector<std::pair<std::string, int>> skipped;
  void skip(const std::string& key);
  int skipped_count(const std::string& key) const;
};

// Layer name → ACI colour, written in this order.
using LayerDefs = std::vector<std::pair<std::string, int>>;

// The measurement layers of the DXF output.
const LayerDefs& measurement_layers();

class DXFWriter {
 public:
  DXFWriter() = delete;

  // Reason key → the user's text.
  static const std::vector<std::pair<std::string, std::string>>& SKIP_REASONS();

  // ---- geometry edits
  // An independent copy of the document with every handle kept.
  static std::shared_ptr<dxf::Document> clone_doc(const dxf::Document& doc);
  // Writes the edits into `doc` (a copy from clone_doc) in place. A figure
  // that cannot be written is counted under its reason; nothing is saved.
  static EditStats apply_edits(dxf::Document& doc, const edit_diff::EditDiff& diff,
                               const edit_diff::PointsById& original_points);
  // "・" + reason text + ": " + count + " 件", one line per reason.
  static std::vector<std::string> skipped_text(const std::vector<std::pair<std::string, int>>& skipped);

  // ---- byte-level changes of a written file
  // Adds the layers missing from the file's LAYER table (a file without a
  // recognisable LAYER table is left alone). Files of R13 and later get
  // entries with handle, owner and subclass markers, and the table count
  // and $HANDSEED follow.
  static void inject_layers(const std::string& dxf_path, const LayerDefs& layer_defs,
                            const std::string& encoding = "");
  // Inserts `entities_text` (the builders' entity text) as the last entities
  // of the ENTITIES section; in files of R13 and later the entities get
  // handles, the modelspace as owner and subclass markers. Throws
  // std::runtime_error "ENTITIESセクションが見つかりません" or
  // "ENTITIESセクションのENDSECが見つかりません".
  static void raw_append_entities(const std::string& dxf_path, const std::string& entities_text,
                                  const std::string& encoding = "");
  // Turns the drawing's white entities (colour 7, SOLID excepted) grey (8).
  static void dim_original_entities(const std::string& dxf_path);

  // ---- entity text builders (LF line ends, coordinates with six decimals)
  static std::string make_dxf_line(PointF p1, PointF p2, const std::string& layer = "0", int color = 4);
  static std::string make_dxf_text(const std::string& text, double x, double y, double height = 100,
                                   const std::string& layer = "0", int color = 4, double rotation = 0,
                                   bool center = false);
  static std::string to_ascii_label(const std::string& text);
  static std::string make_dxf_lwpolyline(const PointList& pts, const std::string& layer = "0", int color = 3,
                                         bool closed = true);
  static std::string make_dxf_solid(double x1, double y1, double x2, double y2, const std::string& layer = "LABEL_BG",
                                    int color = 9);
  static std::string make_dxf_marker(double x, double y, double radius, const std::string& layer = "0",
                                     int color = 3, int thickness = 0, bool fill = false);
  static std::string _make_layer_def(const std::string& name, int color, const std::string& newline);
};

// ---- the drawing written to the target path, before the byte-level steps

// Where the drawing being output came from.
struct DxfOutputSource {
  std::shared_ptr<dxf::Document> kept_doc;  // the document kept since loading (may be null for a DXF file)
  std::string opened_path;                  // the opened drawing file
  std::string drawing_kind;                 // "dxf", "dwg", "jww", "jwc"
  std::optional<std::string> detected_encoding;  // the encoding the load settled on
  // True when the load needed a repair rung (the reader's repair summary
  // was not empty right after the load): such a file is written from the
  // repaired document, never copied.
  bool loaded_by_repair = false;
};

enum class DxfOutputRoad { EditedCopy, ByteCopy, SavedDocument };

struct DxfOutputResult {
  DxfOutputRoad road = DxfOutputRoad::ByteCopy;
  std::string encoding;            // for the byte-level steps
  std::optional<EditStats> stats;  // set on the edited-copy road
  // Characters of the measurement texts that the file's encoding cannot
  // hold (beyond the Basic Multilingual Plane in a file before AutoCAD 2007,
  // whose texts are not UTF-8), written as "?"; each once (UTF-8).
  std::string unwritable;
};

struct DxfLoadResult;
// The source of a DXF drawing just loaded by DXFParser::load. Call it right
// after that load: it reads the reader's report of the most recent load.
DxfOutputSource dxf_output_source(const DxfLoadResult& loaded, const std::string& path);

// Writes the drawing to `out_path`: an edited copy when there are edits, a
// byte copy (time stamps kept) of an ASCII DXF file that loaded by a strict
// read, else the kept document saved. Throws on failure.
DxfOutputResult write_drawing_dxf(const DxfOutputSource& src, const edit_diff::EditDiff& diff,
                                  const edit_diff::PointsById& original_points, const std::string& out_path);

// The byte-level steps after write_drawing_dxf: the measurement layers and,
// unless blank, the measurement entity text.
void add_measurement_output(const std::string& out_path, const std::string& measurement_text,
                            const std::string& encoding);

// The drawing as write_drawing_dxf would write it, in memory.
struct DxfOutputBytes {
  std::string bytes;
  DxfOutputResult result;
  std::string times_from;  // the source whose time stamps a byte copy keeps, else ""
};
DxfOutputBytes drawing_dxf_bytes(const DxfOutputSource& src, const edit_diff::EditDiff& diff,
                                 const edit_diff::PointsById& original_points);
// The byte-level steps on the bytes of a DXF file; true when they changed.
// Throws like add_measurement_output, leaving `bytes` with the layers only.
// Characters the encoding cannot hold are added to `unwritable`.
bool add_measurement_bytes(std::string& bytes, const std::string& measurement_text, const std::string& encoding,
                           std::string* unwritable = nullptr);

// The whole DXF output in one step: the drawing, its measurement layers and
// entities built in memory and written through one temporary file beside
// the target that replaces it at the end. Any failure (a full disk, a file
// the entities cannot be placed in) leaves the previous output as it was.
// Throws std::runtime_error (FileWriteError for the file itself).
DxfOutputResult write_dxf_output(const DxfOutputSource& src, const edit_diff::EditDiff& diff,
                                 const edit_diff::PointsById& original_points, const std::string& measurement_text,
                                 const std::string& out_path);

}  // namespace korvane
