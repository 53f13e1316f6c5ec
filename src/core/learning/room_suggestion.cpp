/*
 * Compares regions as GEOS polygons and words the outcome of a room search for the user.
 * region_polygon turns an entity into a polygon or null, and overlap_ratio measures two of them;
 * drop_repeated_rooms uses the pair to thin out near-identical rooms, take_region_outline to
 * decide whether a room may adopt another region's shape. no_room_text and room_panel_html are
 * independent of the geometry and only build text, for an empty and a successful search.
 */
#include "core/learning/room_suggestion.h"

#include "core/conversion/hatch_rings.h"
#include "core/figures/area_math.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Keeps a count that was not recorded apart from a real 0.
std::string count_or_mark(const std::optional<int>& n) { return n ? std::to_string(*n) : std::string("?"); }

}  // namespace

// The first ring not marked as a hole becomes the shell and the hole rings are cut from it;
// without ring data the plain points serve. Null covers a missing shell, too few points, an empty
// result and a GEOS error, so callers must test for it.
geos::GeomPtr region_polygon(const DrawingEntity& e) {
  try {
    geos::GeomPtr poly;
    if (const std::optional<RingList> rings = entity_rings(e)) {
      const auto outer = std::find_if(rings->begin(), rings->end(), [](const HatchRing& r) { return !r.is_hole; });
      if (outer == rings->end()) return nullptr;
      std::vector<PointList> holes;
      for (const HatchRing& r : *rings)
        if (r.is_hole) holes.push_back(r.pts);
      poly = geos::make_polygon(outer->pts, holes);
    } else {
      if (e.points.size() < 3) return nullptr;
      poly = geos::make_polygon(e.points);
    }
    // A zero-width buffer rebuilds an invalid shape, such as a self-crossing outline, and may
    // leave it empty, hence the test that follows.
    if (!geos::is_valid(*poly)) poly = geos::buffer(*poly, 0.0);
    if (!poly || geos::is_empty(*poly)) return nullptr;
    return poly;
  } catch (const geos::GeosError&) {
    return nullptr;
  }
}

// Shared area over united area: areas 100 and 80 sharing 60 give 60 / 120 = 0.5. Nullopt when the
// union is not above zero.
std::optional<double> overlap_ratio(const GEOSGeometry& a, const GEOSGeometry& b) {
  const double inter = geos::area(*geos::intersection(a, b));
  const double uni = geos::area(a) + geos::area(b) - inter;
  if (!(uni > 0.0)) return std::nullopt;
  return inter / uni;
}

// Labelled rooms come first, then larger ones, and each is compared with those already kept. With
// a limit of 0.8, a labelled room of 90 inside an unlabelled one of 100 overlaps by 0.9, so the
// smaller, labelled room survives. The result follows this sorted order, not the input order.
EntityList drop_repeated_rooms(const EntityList& rooms, double limit) {
  EntityList order;
  for (const EntityPtr& r : rooms)
    if (r) order.push_back(r);
  std::stable_sort(order.begin(), order.end(), [](const EntityPtr& a, const EntityPtr& b) {
    const bool na = !a->text().text_label.empty(), nb = !b->text().text_label.empty();
    if (na != nb) return na;
    return a->area > b->area;
  });
  EntityList kept;
  std::vector<geos::GeomPtr> kept_polys;
  for (const EntityPtr& r : order) {
    geos::GeomPtr poly = region_polygon(*r);
    if (!poly) continue;
    bool repeated = false;
    for (const geos::GeomPtr& k : kept_polys) {
      const std::optional<double> q = overlap_ratio(*poly, *k);
      if (q && *q >= limit) {
        repeated = true;
        break;
      }
    }
    if (repeated) continue;
    kept.push_back(r);
    kept_polys.push_back(std::move(poly));
  }
  // When no room yields a polygon, the input comes back as it was, null entries included.
  return kept.empty() ? rooms : kept;
}

// All tests precede the first write, so a false return leaves the room unchanged.
bool take_region_outline(DrawingEntity& room, const DrawingEntity& region, double limit) {
  if (region.points.size() < 3) return false;
  const geos::GeomPtr a = region_polygon(room);
  const geos::GeomPtr b = region_polygon(region);
  if (!a || !b || !geos::is_valid(*a) || !geos::is_valid(*b)) return false;
  const std::optional<double> q = overlap_ratio(*a, *b);
  if (!q || *q < limit) return false;
  // Points, ring data, area and centroid must change together, or the room would mix two shapes;
  // the box is recomputed from the new points.
  room.points = region.points;
  room.extra_mut().hatch_ring_ends = region.extra().hatch_ring_ends;
  room.extra_mut().hatch_ring_holes = region.extra().hatch_ring_holes;
  room.area = region.area;
  room.centroid = region.centroid;
  room._bbox = bbox_of(room.points);
  // Without a formula in the region, the room keeps its own.
  if (region.formula) room.formula = region.formula;
  return true;
}

std::string no_room_text(const std::optional<RoomStageRecord>& plain, const std::optional<RoomStageRecord>& exploded) {
  const auto segments = [](const std::optional<RoomStageRecord>& r) {
    return r ? std::optional<int>(r->n_segments) : std::nullopt;
  };
  const auto walls = [](const std::optional<RoomStageRecord>& r) { return r ? r->n_wall : std::nullopt; };
  // The exploded run counts when it read more line work.
  const bool use_exploded = exploded && (!plain || exploded->n_segments > plain->n_segments);
  // A tie goes to the plain run; with neither record this is empty and the counts show as "?".
  const std::optional<RoomStageRecord>& main = use_exploded ? exploded : plain;
  std::vector<std::string> lines = {"部屋候補が見つかりませんでした。（縮尺非依存・基準縮尺に依存しません）", "",
                                    "🔬 診断:"};
  lines.push_back("  線分: 素 " + count_or_mark(segments(plain)) + "(壁 " + count_or_mark(walls(plain)) +
                  ") / ブロック展開後 " + count_or_mark(segments(exploded)) + "(壁 " + count_or_mark(walls(exploded)) +
                  ")");
  const std::optional<int> texts = main ? std::optional<int>(main->n_texts) : std::nullopt;
  lines.push_back("  室名TEXT " + count_or_mark(main ? main->n_room_texts : std::nullopt) + "/" + count_or_mark(texts) +
                  " / 生成面 " + count_or_mark(main ? main->n_faces : std::nullopt) + " → 充填OK " +
                  count_or_mark(main ? main->n_faces_fill : std::nullopt) + " → 室名含有 " +
                  std::to_string(main ? main->n_rooms : 0));
  lines.emplace_back();
  const std::string stage = main && main->stage ? *main->stage : std::string();
  // A missing count is "?" in the figures above but 0 here, so an unknown wall count selects the
  // first hint. The tests run in order: fewer than 20 walls outranks any stage, and "no_faces"
  // outranks missing room texts.
  const int n_wall = main ? main->n_wall.value_or(0) : 0;
  const int n_room_texts = main ? main->n_room_texts.value_or(0) : 0;
  if (n_wall < 20)
    lines.emplace_back(
        "→ 壁線がほとんど読めていません。壁が外部参照(XREF)内にある可能性（XREFは外部ファイルのため展開できません→結合が必要）。");
  else if (stage == "no_faces")
    lines.emplace_back("→ 壁線はあるが閉じた面ができていません。ドア開口が大きい/通り芯のみ、等の可能性。");
  else if (n_room_texts == 0)
    lines.emplace_back("→ 室名ラベル(TEXT)が見つかりません。室名がブロック内/別レイヤ、または英数字のみの可能性。");
  else if (stage == "all_filtered_by_text")
    lines.emplace_back("→ 部屋面はできたが室名ラベルを内部に含む面がありません。室名TEXTの位置/レイヤをご確認ください。");
  else
    lines.emplace_back("・室名ラベル(TEXT/MTEXT)のある平面図で有効です。");
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string room_panel_html(std::size_t rooms, std::size_t named) {
  return "<b style='color:#4caf50;'>🏠 部屋クロージャ: " + std::to_string(rooms) +
         "室を検出</b> <span style='color:#ccc;'>(壁polygonize+ドア橋渡し+室名含有)</span><br><span "
         "style='color:#aaa;font-size:10px;'>室名ラベル付き " +
         std::to_string(named) +
         " 室 / 縮尺非依存・既定OFFの実験機能</span><br><b style='color:#ff5722;font-size:11px;'>⚠ "
         "まだ計測に反映されていません！</b><br><span style='color:#ffa726;font-size:10px;'>① 緑ハイライトを確認 → ② "
         "不要な部屋はクリックで解除 → ③ 下の <b>【✓ すべて選択】</b> で確定</span>";
}

}  // namespace korvane
