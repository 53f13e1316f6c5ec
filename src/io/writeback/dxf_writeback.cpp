// The document half of the DXF output: the copy of the kept document, the
// user's geometry edits written into it, and the choice of road by which
// the drawing reaches the target file.
#include "io/writeback/dxf_writeback.h"

#include "core/conversion/hatch_rings.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"
#include "io/dxf/dxf_writer.h"
#include "io/platform/atomic_file.h"
#include "io/reader/dxf_load_report.h"
#include "io/reader/dxf_parser.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

namespace korvane {

namespace {

// Python-style modulo: the result has the sign of the divisor.
double mod360(double a) {
  // fmod keeps the sign of its first argument, so a negative angle needs one more turn: -90 stays
  // -90 here and becomes 270 below, while 450 comes out as 90 straight away.
  double r = std::fmod(a, 360.0);
  if (r < 0) r += 360.0;
  return r;
}

// Holds either an entity with a null reason or a null entity with a reason, so callers test
// `entity` first. The reasons are string literals that serve as keys into SKIP_REASONS().
struct Lookup {
  dxf::Entity* entity = nullptr;
  const char* reason = nullptr;
};

// The copy's entity behind a figure read from the file.
Lookup find_in_copy(dxf::Document& doc, const DrawingEntity& fig) {
  if (!fig._raw) return {nullptr, "no_raw"};
  const std::uint64_t handle = fig._raw->handle_value;
  // A handle of 0 counts as having no handle, so such a figure cannot be matched to an entity.
  if (handle == 0) return {nullptr, "no_raw"};
  dxf::Entity* e = doc.by_handle(handle);
  // The document can hand back an entity that is no longer alive, and apply_edits runs the
  // deletions before the moves, so finding one is not enough.
  if (!e || !e->is_alive()) return {nullptr, "no_raw"};
  // Geometry inside a block definition is shared by the block's inserts, so editing it for one
  // figure would change the others too.
  if (!e->in_modelspace()) return {nullptr, "block"};
  return {e, nullptr};
}

// A bulge of 0 is a straight segment and 1 a half circle; values within 1e-10 of zero count as
// straight. A figure without bulge data has no arcs.
bool has_arc_segment(const DrawingEntity& fig) {
  if (!fig._bulge_vals) return false;
  for (double b : *fig._bulge_vals) {
    if (std::abs(b) > 1e-10) return true;
  }
  return false;
}

// Writes only the points that differ from `old_pts` into the matching entity of the copy, leaving
// its other data alone. Each call ends in one count: moved, or skipped under a reason.
void apply_move(dxf::Document& doc, const DrawingEntity& fig, const PointList& old_pts, EditStats& st) {
  const Lookup found = find_in_copy(doc, fig);
  if (!found.entity) {
    st.skip(found.reason);
    return;
  }
  dxf::Entity& ent = *found.entity;
  const PointList& cur = fig.points;
  // An index past the end of the old list counts as changed, which also keeps the comparison from
  // reading outside it.
  const auto differs = [&](std::size_t i) { return i >= old_pts.size() || cur[i] != old_pts[i]; };
  try {
    const std::string& type = ent.type();
    // Both point lists need two ends to compare; a shorter one falls through to the last branch
    // and is counted as "kind".
    if (type == "LINE" && cur.size() >= 2 && old_pts.size() >= 2) {
      if (cur.front() != old_pts.front()) {
        // Figures carry only x and y, so the z already in the file is read back and kept. Group 10
        // is the start of a LINE and group 11 its end.
        const dxf::Vec3 s = ent.get_point_or(10, {});
        ent.set_point(10, {cur.front().x, cur.front().y, s.z});
      }
      if (cur.back() != old_pts.back()) {
        const dxf::Vec3 e = ent.get_point_or(11, {});
        ent.set_point(11, {cur.back().x, cur.back().y, e.z});
      }
      ++st.moved;
    } else if (type == "LWPOLYLINE") {
      const dxf::LwPolyline pl = dxf::lwpolyline_of(ent);
      // Vertices are written by index, so the figure, the entity and the old points must agree in
      // number. A mismatch is reported under the same key as an arc.
      if (has_arc_segment(fig) || cur.size() != pl.vertices.size() || cur.size() != old_pts.size()) {
        st.skip("bulge");
        return;
      }
      for (std::size_t i = 0; i < cur.size(); ++i) {
        // The throw leads to the catch below, which counts the figure as "kind".
        if (differs(i) && !dxf::set_lwpolyline_point(ent, i, cur[i].x, cur[i].y)) throw std::runtime_error("vertex");
      }
      ++st.moved;
    } else if (type == "POLYLINE" && dxf::polyline_of(ent).kind == dxf::PolylineKind::Polyline2d) {
      const dxf::Polyline pl = dxf::polyline_of(ent);
      bool arc = false;
      for (const dxf::PolyVertex& v : pl.vertices) {
        if (std::abs(v.bulge) > 1e-10) arc = true;
      }
      if (arc || cur.size() != pl.vertices.size() || cur.size() != old_pts.size()) {
        st.skip("bulge");
        return;
      }
      for (std::size_t i = 0; i < cur.size(); ++i) {
        if (differs(i) && !dxf::set_polyline_point(ent, i, cur[i].x, cur[i].y)) throw std::runtime_error("vertex");
      }
      ++st.moved;
    } else {
      st.skip("kind");
    }
  } catch (const std::exception&) {
    // One entity that cannot be changed is counted and the remaining edits still go ahead.
    st.skip("kind");
  }
}

dxf::Vec3 v3(PointF p) { return {p.x, p.y, 0.0}; }

// Only x and y are passed on, so no bulge is given for any vertex.
std::vector<dxf::LwVertex> lw_vertices(const PointList& pts) {
  std::vector<dxf::LwVertex> v;
  v.reserve(pts.size());
  for (const PointF& p : pts) v.push_back({p.x, p.y});
  return v;
}

// True when the pasted copy still stands where it was pasted and its source
// could be copied instead; then the copy has been added.
bool add_pasted_copy(dxf::Document& doc, const DrawingEntity& fig) {
  // A pasted LINE is left to add_figure, as is a figure that lacks the source handle or the points
  // recorded at pasting.
  if (fig.entity_type == "LINE" || !fig.extra()._paste_src_handle || !fig.extra()._paste_pts0) return false;
  // The source is copied with the paste offset, so that copy is right only while no point has
  // changed since; the comparison is exact.
  if (fig.points != *fig.extra()._paste_pts0) return false;
  dxf::Entity* src = doc.by_handle(*fig.extra()._paste_src_handle);
  if (!src || !src->is_alive() || !src->in_modelspace()) return false;
  // The caller's attributes are not used on this path, so neither the figure's layer nor the
  // colour for user-added figures is applied to the copy.
  return dxf::copy_entity(doc, *src, {fig.extra()._paste_dx, fig.extra()._paste_dy, 0.0}) != nullptr;
}

// Adds a new figure by its type; false when it yields nothing.
bool add_figure(dxf::Document& doc, const DrawingEntity& fig, const dxf::EntityAttribs& a) {
  // The branches are tried in order, and a figure that fails its own type's condition, such as an
  // ARC without a positive radius, falls through to the polyline code at the end. `fig.points`
  // must not be empty, because the text branch reads its first point; apply_add ensures this.
  const std::string& t = fig.entity_type;
  const PointList& pts = fig.points;
  if (t == "LINE" && pts.size() >= 2) {
    dxf::add_entity(doc, dxf::make_line(doc, v3(pts.front()), v3(pts.back()), a));
    return true;
  }
  if (t == "ARC" && fig.arc().arc_r > 0) {
    dxf::add_entity(doc, dxf::make_arc(doc, {fig.arc().arc_cx, fig.arc().arc_cy, 0.0}, fig.arc().arc_r, mod360(fig.arc().arc_sa),
                                       mod360(fig.arc().arc_ea), a));
    return true;
  }
  if (t == "CIRCLE" && pts.size() >= 3) {
    // The radius is the distance from the centroid to the first point: centre (10, 10) and first
    // point (13, 14) give 5.
    const double r = std::hypot(pts.front().x - fig.centroid.x, pts.front().y - fig.centroid.y);
    dxf::add_entity(doc, dxf::make_circle(doc, v3(fig.centroid), r, a));
    return true;
  }
  if ((t == "TEXT" || t == "MTEXT") && !fig.text().text_content.empty()) {
    dxf::TextOptions o;
    // A height of zero or one that is not finite becomes 100, and a rotation that is not finite
    // becomes 0, so neither reaches the file.
    o.height = fig.text().text_height != 0 && std::isfinite(fig.text().text_height) ? fig.text().text_height : 100.0;
    o.rotation = std::isfinite(fig.text().text_rotation) ? fig.text().text_rotation : 0.0;
    dxf::add_entity(doc, dxf::make_text(doc, v3(pts.front()), fig.text().text_content, o, a));
    return true;
  }
  if (pts.size() < 2) return false;
  // A figure with rings gives one closed polyline per ring, yet the caller counts it as a single
  // addition.
  if (const auto rings = entity_rings(fig)) {
    for (const HatchRing& ring : *rings) {
      dxf::add_entity(doc, dxf::make_lwpolyline(doc, lw_vertices(ring.pts), true, a));
    }
    return true;
  }
  PointList p = pts;
  const bool closed = fig.area > 0 && p.size() >= 3;
  // The closed flag already draws the segment back to the start, so a repeated first point would
  // add a zero-length one. A square stored as five points is written as four.
  if (closed && p.size() > 1 && p.front() == p.back()) p.pop_back();
  dxf::add_entity(doc, dxf::make_lwpolyline(doc, lw_vertices(p), closed, a));
  return true;
}

// Puts one new figure into the copy, creating its layer if needed. A figure that was drawn and
// deleted again, or has no points, leaves no trace in the counts.
void apply_add(dxf::Document& doc, const DrawingEntity& fig, EditStats& st) {
  if (fig.deleted || fig.points.empty()) return;
  dxf::EntityAttribs a;
  a.layer = fig.layer.empty() ? "0" : fig.layer.str();
  // The layer must exist before an entity refers to it. Whether add_layer reports failure or
  // throws, the figure lands on layer "0" instead of being lost.
  if (!doc.layer(a.layer)) {
    try {
      if (!dxf::add_layer(doc, a.layer)) a.layer = "0";
    } catch (const std::exception&) {
      a.layer = "0";
    }
  }
  if (fig.is_user_added) a.color = 3;
  try {
    // The short circuit matters: add_figure runs only when no pasted copy was added, otherwise the
    // figure would appear twice. If both return false, nothing is counted.
    if (add_pasted_copy(doc, fig) || add_figure(doc, fig, a)) ++st.added;
  } catch (const std::exception&) {
    st.skip("kind");
  }
}

// A file that is missing or shorter than the sentinel gives a short read and therefore false.
bool is_binary_dxf_file(const std::string& path) {
  static constexpr std::string_view kSentinel = "AutoCAD Binary DXF";
  std::ifstream in(path, std::ios::binary);
  std::string head(kSentinel.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  return in.gcount() == static_cast<std::streamsize>(kSentinel.size()) && head == kSentinel;
}

// True when the file holds a byte outside ASCII.
bool has_non_ascii_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string buf(1 << 16, '\0');
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last block is usually short and ends the loop, but gcount still tells how many bytes
    // arrived, so they are scanned too. A file that cannot be opened gives false.
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < got; ++i) {
      // char may be signed, in which case bytes from 0x80 up would be negative and the test would
      // miss them without the cast.
      if (static_cast<unsigned char>(buf[i]) >= 0x80) return true;
    }
  }
  return false;
}

// Binary mode keeps line ends exactly as they are in the file, which a byte copy depends on.
std::string read_source_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("図面ファイル「" + path + "」を読み込めませんでした。");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file is normal; only bad() tells a read error from it, so a truncated
  // copy is not passed on.
  if (in.bad()) throw std::runtime_error("図面ファイル「" + path + "」を読み込めませんでした。");
  return bytes;
}

std::string text_encoding_of(const dxf::Document& doc) { return doc.output_encoding(); }

}  // namespace

// A linear search keeps the reasons in order of first occurrence: "kind", "block", "kind" gives
// kind 2, block 1.
void EditStats::skip(const std::string& key) {
  for (auto& [k, n] : skipped) {
    if (k == key) {
      ++n;
      return;
    }
  }
  skipped.emplace_back(key, 1);
}

int EditStats::skipped_count(const std::string& key) const {
  for (const auto& [k, n] : skipped) {
    if (k == key) return n;
  }
  return 0;
}

// The keys must match those passed to EditStats::skip; skipped_text shows the bare key for one
// that is not listed here.
const std::vector<std::pair<std::string, std::string>>& DXFWriter::SKIP_REASONS() {
  static const std::vector<std::pair<std::string, std::string>> reasons = {
      {"block", "ブロック（部品）の中の図形の移動・削除"},
      {"bulge", "円弧を含むポリラインの頂点の移動"},
      {"kind", "円・円弧・塗り・文字などの点の移動"},
      {"no_raw", "元の図面と対応が取れない図形"},
  };
  return reasons;
}

std::shared_ptr<dxf::Document> DXFWriter::clone_doc(const dxf::Document& doc) { return dxf::clone(doc); }

// Deletions run first, then moves, then additions. The order shows in pasted figures: if the
// source was deleted in the same diff, add_pasted_copy finds it gone and add_figure draws the
// figure from its own points.
EditStats DXFWriter::apply_edits(dxf::Document& doc, const edit_diff::EditDiff& diff,
                                 const edit_diff::PointsById& original_points) {
  EditStats st;
  for (const EntityPtr& fig : diff.deleted) {
    if (!fig) continue;
    const Lookup found = find_in_copy(doc, *fig);
    if (!found.entity) {
      st.skip(found.reason);
      continue;
    }
    // Stays false when delete_entity throws, so an exception and a plain refusal are both counted
    // as "no_raw".
    bool ok = false;
    try {
      ok = dxf::delete_entity(doc, *found.entity);
    } catch (const std::exception&) {
    }
    if (ok) ++st.deleted;
    else st.skip("no_raw");
  }
  // Stands in for the old points of a figure that has none recorded. With it a LINE is skipped as
  // "kind" and a polyline with vertices as "bulge", since there is nothing to compare against.
  static const PointList kNone;
  for (const EntityPtr& fig : diff.modified) {
    if (!fig) continue;
    const auto it = original_points.find(fig->entity_id);
    apply_move(doc, *fig, it == original_points.end() ? kNone : it->second.list(), st);
  }
  for (const EntityPtr& fig : diff.added) {
    if (fig) apply_add(doc, *fig, st);
  }
  return st;
}

std::vector<std::string> DXFWriter::skipped_text(const std::vector<std::pair<std::string, int>>& skipped) {
  std::vector<std::string> lines;
  for (const auto& [key, count] : skipped) {
    if (count <= 0) continue;
    // Starts as the key so that an unlisted reason still gets a readable line.
    std::string text = key;
    for (const auto& [k, t] : SKIP_REASONS()) {
      if (k == key) text = t;
    }
    lines.push_back("・" + text + ": " + std::to_string(count) + " 件");
  }
  return lines;
}

DxfOutputSource dxf_output_source(const DxfLoadResult& loaded, const std::string& path) {
  DxfOutputSource src;
  src.kept_doc = loaded.doc;
  src.opened_path = path;
  src.drawing_kind = "dxf";
  // Left unset when the load names no encoding, so that the value_or defaults further down apply.
  if (!loaded.encoding.empty()) src.detected_encoding = loaded.encoding;
  src.loaded_by_repair = !DXFParser::_last_repair_info().empty();
  return src;
}

namespace {

// A file whose texts were read as UTF-8 although its version and code page
// want another encoding: the additions would be in that encoding, so a copy
// would mix two encodings in one file. It is written from the document,
// all in one encoding.
bool texts_in_another_encoding(const DxfOutputSource& src) {
  // An encoding that was not detected compares as empty and so never counts as UTF-8.
  if (!src.kept_doc || src.detected_encoding.value_or("") != "utf-8") return false;
  if (text_encoding_of(*src.kept_doc) == "utf-8") return false;
  // Checked last because it may read the whole file. With ASCII bytes only, there is no text in
  // the file that could clash with the encoding of the additions.
  return has_non_ascii_bytes(src.opened_path);
}

}  // namespace

// Chooses one of three roads: edits go into a clone that is serialised, an unedited file is copied
// byte for byte where that is possible, and otherwise the kept document is serialised. Nothing is
// written to disk here.
DxfOutputBytes drawing_dxf_bytes(const DxfOutputSource& src, const edit_diff::EditDiff& diff,
                                 const edit_diff::PointsById& original_points) {
  DxfOutputBytes out;
  DxfOutputResult& result = out.result;
  bool live_added = false;
  for (const EntityPtr& e : diff.added) {
    // Figures that were added and then deleted do not count, so drawing something and removing it
    // again still allows the byte copy.
    if (e && !e->deleted) live_added = true;
  }
  // Modified and deleted figures count even if apply_edits later skips them all; the road is
  // settled before the edits are tried.
  const bool has_edits = live_added || !diff.modified.empty() || !diff.deleted.empty();
  if (has_edits) {
    if (!src.kept_doc) throw std::runtime_error("編集を書き込む元の図面データがありません");
    auto copy = DXFWriter::clone_doc(*src.kept_doc);
    result.stats = DXFWriter::apply_edits(*copy, diff, original_points);
    out.bytes = dxf::to_dxf_string(*copy);
    result.road = DxfOutputRoad::EditedCopy;
    result.encoding = text_encoding_of(*copy);
    return out;
  }
  // A file that needed a repair would carry its faults into the output, and a
  // binary file cannot take the text additions: both are written from the
  // kept document instead of copied.
  const bool copyable = src.drawing_kind == "dxf" && !src.loaded_by_repair &&
                        !(src.kept_doc && src.kept_doc->was_binary()) && !is_binary_dxf_file(src.opened_path) &&
                        !texts_in_another_encoding(src);
  // Without a kept document there is nothing to serialise, so the byte copy is the only road left,
  // even when `copyable` is false.
  if (copyable || !src.kept_doc) {
    if (src.drawing_kind != "dxf" || src.opened_path.empty()) {
      throw std::runtime_error("書き出す図面がありません");
    }
    out.bytes = read_source_bytes(src.opened_path);
    // Set on this road alone; on the other two it stays empty, as their bytes are newly generated.
    out.times_from = src.opened_path;
    result.road = DxfOutputRoad::ByteCopy;
    // The file's own version and code page decide, not the encoding its
    // read settled on: a pure-ASCII R12 file reads as UTF-8, yet every
    // reader decodes what is added to it by its code page.
    if (src.kept_doc) {
      result.encoding = text_encoding_of(*src.kept_doc);
    } else {
      result.encoding = src.detected_encoding.value_or("cp932");
      // Covers a detected encoding that is present but empty, which value_or lets through.
      if (result.encoding.empty()) result.encoding = "cp932";
    }
    return out;
  }
  // The kept document cannot be null here, because the branch above takes that case.
  out.bytes = dxf::to_dxf_string(*src.kept_doc);
  result.road = DxfOutputRoad::SavedDocument;
  result.encoding = text_encoding_of(*src.kept_doc);
  return out;
}

DxfOutputResult write_drawing_dxf(const DxfOutputSource& src, const edit_diff::EditDiff& diff,
                                  const edit_diff::PointsById& original_points, const std::string& out_path) {
  // The bytes are complete before the target is touched, so a failure while building them leaves
  // it alone, and the target may even be the opened file itself.
  DxfOutputBytes out = drawing_dxf_bytes(src, diff, original_points);
  AtomicFileOptions options;
  options.times_from = out.times_from;
  AtomicFile::write_bytes(out_path, out.bytes, options);
  return out.result;
}

DxfOutputResult write_dxf_output(const DxfOutputSource& src, const edit_diff::EditDiff& diff,
                                 const edit_diff::PointsById& original_points, const std::string& measurement_text,
                                 const std::string& out_path) {
  // `result.encoding` describes these bytes and has to be passed on to add_measurement_bytes, so
  // that the added texts match those already in the drawing.
  DxfOutputBytes out = drawing_dxf_bytes(src, diff, original_points);
  AtomicFileOptions options;
  // A byte copy that gained nothing keeps its source's time stamps.
  if (!add_measurement_bytes(out.bytes, measurement_text, out.result.encoding, &out.result.unwritable))
    options.times_from = out.times_from;
  // Reached only if the drawing and the measurements were both built without an exception, so the
  // target never receives a drawing with half of its additions.
  AtomicFile::write_bytes(out_path, out.bytes, options);
  return out.result;
}

}  // namespace korvane
