/*
 * Builds the text of three panes (area list, calculation basis, distances) and the rows of a
 * recalculation check from measured figures and manual shapes. The PaneBuilder constructor splits
 * the input into included and excluded lists, fixes a scale factor per figure and files the lists
 * into slots by group. build() then runs one producer per pane over this shared state. Areas are
 * rounded per figure before they are added, so the printed rows add up to the printed subtotals.
 * basis_copy_text() joins the three text panes for copying and leaves the check out.
 */
#include "core/formula/basis_panes.h"

#include "core/checks/area_multi_check.h"
#include "core/conversion/hatch_rings.h"
#include "core/figures/effective_vertices.h"
#include "core/figures/figure_labels.h"
#include "core/figures/group_repeat.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/formula/basis_text.h"
#include "core/formula/manual_formula.h"
#include "core/formula/shape_summary.h"
#include "core/scale/dim_snap.h"
#include "core/measure/measure_table.h"
#include "core/tools/slope.h"
#include "core/tools/volume.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace korvane {

namespace {

// The tsubo lines of the area list and of the basis write this divisor out as text, so a change
// here needs both texts changed too.
constexpr double kTsuboM2 = 3.305785;

// n must not be negative: the cast would turn -1 into a huge length and the string constructor
// would throw.
std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string fx(double v, int dp) { return format_fixed(v, dp); }

// One slot of figures or shapes of one group index.
template <class T>
struct Slot {
  // The group number as the figures carry it, not the slot's position in its vector; the name and
  // deduct lookups take this number.
  int group = 0;
  std::vector<T> included;
  std::vector<T> excluded;
};

class PaneBuilder {
 public:
  // The order of steps matters. zones_ must be set before the loop because figure_factor() reads
  // it, and the included and excluded lists must be complete before build_slots() files them. The
  // input is held by reference and has to outlive the builder.
  explicit PaneBuilder(const BasisPaneInput& in) : in_(in), dp_(in.dp) {
    zones_ = in.canvas && !in.canvas->_scale_zones.empty();
    for (const EntityPtr& e : in.entities) {
      // The negated comparison drops a NaN area together with zero and negative ones, which a
      // plain "area <= 0" would let through.
      if (!e || !(e->area > 0)) continue;
      area_ents_.push_back(e);
      (e->subtract ? excluded_ : included_).push_back(e);
      factor_[e.get()] = figure_factor(*e);
    }
    for (const auto& s : in.manual_shapes) {
      // Open shapes and shapes without a formula stay out of the area list and the basis.
      // distance_lines() and check_list() select from the input by their own conditions, so their
      // counts can differ from these lists.
      if (!s || !s->closed || !s->formula) continue;
      (s->subtract ? excluded_shapes_ : included_shapes_).push_back(s);
    }
    std::function<FigureLabelMap()> canvas_labels;
    if (in.canvas) canvas_labels = [c = in.canvas] { return c->figure_labels(); };
    labels_ = build_figure_labels(area_ents_, canvas_labels);
    build_slots();
  }

  BasisPanes build() {
    BasisPanes out;
    out.area_list = join(area_list_lines());
    out.basis = join(basis_lines());
    out.distances = join(distance_lines());
    check_list(out);
    return out;
  }

 private:
  static std::string join(const std::vector<std::string>& lines) {
    std::string out;
    // Newlines go between lines only, so none is added after the last one; an empty entry becomes
    // a blank line.
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i) out += '\n';
      out += lines[i];
    }
    return out;
  }

  double figure_factor(const DrawingEntity& e) const {
    // Without scale zones the factor is 1. zones_ is true only when there is a canvas, so the
    // pointer needs no test below. If the canvas throws, the figure is still listed, at factor 1.
    if (!zones_) return 1.0;
    try {
      return in_.canvas->get_scale_factor_for_entity(e);
    } catch (const std::exception&) {
      return 1.0;
    }
  }
  // at() throws for a figure the constructor did not take, so this and the helpers built on it are
  // meant for members of area_ents_.
  double f(const EntityPtr& e) const { return factor_.at(e.get()); }
  // An area scales with the square of the factor, a length with the factor itself. With factor 2,
  // 3,000,000 mm² give 3,000,000 × 4 / 1,000,000 = 12 m², while a perimeter of 7,000 mm gives 14
  // m.
  double real_area(const EntityPtr& e) const { return e->area * f(e) * f(e) / 1'000'000.0; }
  double real_perim(const EntityPtr& e) const {
    return e->points.size() < 2 ? 0.0 : entity_perimeter_mm(*e) * f(e) / 1000.0;
  }
  // The canvas, when there is one, delivers the area in m²; otherwise the stored mm² value is
  // converted. shape_factor() is not multiplied in here, it serves the lengths.
  double shape_area(const ManualShape& s) const {
    return in_.canvas ? in_.canvas->get_manual_shape_area_m2(s) : s.area / 1'000'000.0;
  }
  double shape_factor(const ManualShape& s) const {
    if (!zones_ || s.vertices.empty()) return 1.0;
    try {
      return in_.canvas->get_scale_factor_for_manual(s);
    } catch (const std::exception&) {
      return 1.0;
    }
  }
  double shape_perim(const ManualShape& s) const {
    return s.outline_length() * shape_factor(s) / 1000.0;
  }
  // The area list rounds to AREA_LIST_DP places and the basis to the dp of the input, so the two
  // tabs can show different totals for the same figures. Truncated, 12.3456 is 12.34 at two places
  // but 12.345 at three.
  double list_rnd(double v) const { return _rnd_v614(v, AREA_LIST_DP, in_.rounding_mode); }
  double detail_rnd(double v) const { return _rnd_v614(v, dp_, in_.rounding_mode); }
  std::string list_s(double v) const { return fx(v, AREA_LIST_DP); }
  std::string detail_s(double v) const { return fx(v, dp_); }
  // An empty setting counts as truncation. The view points into the input or at a literal, so it
  // stays valid as long as the input does.
  std::string_view mode() const {
    return in_.rounding_mode.empty() ? std::string_view("truncate") : std::string_view(in_.rounding_mode);
  }
  // A figure's area at `dp` places as every other place shows it.
  std::string area_s(double v, int dp) const { return format_area(v, dp, mode()); }
  std::string label_of(const EntityPtr& e, const std::string& fallback) const {
    auto it = labels_.find(e.get());
    return it != labels_.end() ? it->second : fallback;
  }

  bool several_measure() const { return in_.measure_groups.size() > 1; }
  bool several_manual() const { return in_.manual_groups.size() > 1; }
  // A figure can carry a group number beyond the list. It then gets a name counted from one, so
  // number 3 becomes グループ4.
  std::string measure_name(int g) const {
    if (g >= 0 && static_cast<std::size_t>(g) < in_.measure_groups.size()) return in_.measure_groups[g].name;
    return "グループ" + std::to_string(g + 1);
  }
  std::string manual_name(int g) const {
    if (g >= 0 && static_cast<std::size_t>(g) < in_.manual_groups.size()) return in_.manual_groups[g].name;
    return "グループ" + std::to_string(g + 1);
  }
  // A number outside the list counts as an adding group, never as a deducting one.
  bool measure_deducts(int g) const {
    return g >= 0 && static_cast<std::size_t>(g) < in_.measure_groups.size() && in_.measure_groups[g].deduct;
  }
  bool manual_deducts(int g) const {
    return g >= 0 && static_cast<std::size_t>(g) < in_.manual_groups.size() && in_.manual_groups[g].deduct;
  }
  static std::string deduct_mark(bool deduct) { return deduct ? "  【差引−】" : ""; }

  // Measure slots: one per group of the list, then one per further group
  // carried by an included figure; manual slots the same way.
  void build_slots() {
    std::map<int, std::size_t> pos;
    // Finds the slot of group g or appends an empty one. It returns a position and not a
    // reference, because a later push_back may move the elements of the vector.
    auto slot_for = [&](auto& slots, std::map<int, std::size_t>& index, int g) -> std::size_t {
      auto it = index.find(g);
      if (it != index.end()) return it->second;
      index[g] = slots.size();
      slots.push_back({g, {}, {}});
      return slots.size() - 1;
    };
    // Seeding the listed groups first keeps them in list order, empty ones included. With two
    // groups in the list and an included figure of group 5, the slots stand for 0, 1 and 5.
    for (std::size_t g = 0; g < in_.measure_groups.size(); ++g) slot_for(mslots_, pos, static_cast<int>(g));
    for (const EntityPtr& e : included_) mslots_[slot_for(mslots_, pos, e->measure_group)].included.push_back(e);
    // An excluded figure opens no slot. One of group 5 is filed only if group 5 is in the list or
    // an included figure has already opened it, which is why the included ones are filed first.
    for (const EntityPtr& e : excluded_) {
      if (auto it = pos.find(e->measure_group); it != pos.end()) mslots_[it->second].excluded.push_back(e);
    }
    std::map<int, std::size_t> mpos;
    for (std::size_t g = 0; g < in_.manual_groups.size(); ++g) slot_for(cslots_, mpos, static_cast<int>(g));
    for (const auto& s : included_shapes_) cslots_[slot_for(cslots_, mpos, s->group_id)].included.push_back(s);
    for (const auto& s : excluded_shapes_) {
      if (auto it = mpos.find(s->group_id); it != mpos.end()) cslots_[it->second].excluded.push_back(s);
    }
  }

  // ---- tab 1 ---------------------------------------------------------------
  std::vector<std::string> area_list_lines() {
    std::vector<std::string> L;
    const std::string rule50 = repeat_text("═", 50);
    const bool any = !included_.empty() || !included_shapes_.empty() || !excluded_.empty() || !excluded_shapes_.empty();
    if (any) {
      double measure_total = 0.0, manual_total = 0.0, excluded_sum = 0.0;
      if (!included_.empty() || !excluded_.empty()) {
        L.insert(L.end(), {rule50, "  【計測モード 面積一覧】", rule50, ""});
        double perim = 0.0;
        for (const auto& slot : mslots_) {
          if (slot.included.empty() && slot.excluded.empty()) continue;
          const bool deduct = measure_deducts(slot.group);
          L.push_back("■ " + measure_name(slot.group) + deduct_mark(deduct));
          L.push_back("  " + ljust("No.", 5) + " " + ljust("レイヤー", 16) + " " + rjust("面積(m²)", 14) + "  形状");
          L.push_back("  " + repeat_text("─", 55));
          double sub = 0.0;
          for (const EntityPtr& e : slot.included) {
            // Each area is rounded before it is added, so a reader can check the subtotal against
            // the rows. Two areas of 1.239 m² truncated to two places give 1.23 + 1.23 = 2.46,
            // where the unrounded sum of 2.478 would show 2.47.
            const double a = list_rnd(real_area(e));
            sub += a;
            perim += real_perim(e);
            L.push_back("  " + ljust(label_of(e, "—"), 5) + " " + ljust(cut_chars(e->layer, 14), 16) + " " +
                        rjust(list_s(a), 14) + "  " + summary(e));
          }
          for (const EntityPtr& e : slot.excluded) {
            const double a = list_rnd(real_area(e));
            excluded_sum += a;
            L.push_back("  " + ljust(label_of(e, "✕除外"), 5) + " " + ljust(cut_chars(e->layer, 14), 16) + " " +
                        rjust(list_s(a), 14) + "  " + summary(e) + " （✕除外・合計に含まず・" +
                        (e->_auto_subtracted ? "自動=内部の穴" : "手動") + "）");
          }
          // A single figure in a single group gets no subtotal, as it would repeat the row above.
          if (slot.included.size() > 1 || several_measure()) {
            std::string tail = "  (" + std::to_string(slot.included.size()) + "個";
            if (!slot.excluded.empty()) tail += "・✕" + std::to_string(slot.excluded.size()) + "件除外";
            L.push_back("  " + sp(5) + " " + rjust("小計", 16) + " " + rjust(list_s(sub), 14) + tail + ")");
          }
          L.emplace_back();
          // A deducting group lowers the total, whereas an excluded figure leaves it alone and is
          // only reported at the end. An adding group of 100 m², a deducting one of 30 m² and an
          // excluded figure of 5 m² give a total of 70 m². The subtotal itself is printed without
          // a sign.
          measure_total += deduct ? -sub : sub;
        }
        // The edge sum takes in the figures of deducting groups as well, because the deduct sign
        // applies to areas only. It is added up unrounded and formatted once.
        if (!included_.empty() && perim > 0) {
          L.push_back("  " + sp(5) + " " + rjust("辺合計", 16) + " " + rjust(detail_s(perim), 14) +
                      " m  （辺の内訳は「距離計測」タブ）");
          L.emplace_back();
        }
      }
      if (!included_shapes_.empty()) {
        L.insert(L.end(), {rule50, "  【手動計測 面積一覧】", rule50, ""});
        double perim = 0.0;
        for (const auto& slot : cslots_) {
          if (slot.included.empty()) continue;
          const bool deduct = manual_deducts(slot.group);
          L.push_back("■ " + manual_name(slot.group) + deduct_mark(deduct));
          L.push_back("  " + ljust("No.", 5) + " " + ljust("ラベル", 16) + " " + rjust("面積(m²)", 14) + " " +
                      rjust("周長(m)", 10) + "  頂点数");
          L.push_back("  " + repeat_text("─", 55));
          double sub = 0.0;
          // Row numbers restart in each group here, while the distance pane numbers its shapes
          // straight through.
          int no = 0;
          for (const auto& s : slot.included) {
            const double a = list_rnd(shape_area(*s));
            const double p = shape_perim(*s);
            sub += a;
            perim += p;
            L.push_back("  " + ljust(std::to_string(++no), 5) + " " + ljust(s->label, 16) + " " + rjust(list_s(a), 14) +
                        " " + rjust(detail_s(p), 10) + "  " + std::to_string(s->vertices.size()) + "頂点");
          }
          for (const auto& s : slot.excluded) {
            const double a = list_rnd(shape_area(*s));
            excluded_sum += a;
            L.push_back("  " + ljust("✕除外", 4) + " " + ljust(s->label, 16) + " " + rjust(list_s(a), 14) + " " +
                        rjust(detail_s(shape_perim(*s)), 10) + "  " + std::to_string(s->vertices.size()) +
                        "頂点 （−・合計に含まず）");
          }
          if (slot.included.size() > 1 || several_manual()) {
            L.push_back("  " + sp(5) + " " + rjust("小計", 16) + " " + rjust(list_s(sub), 14) + "  (" +
                        std::to_string(slot.included.size()) + "個)");
          }
          L.emplace_back();
          manual_total += deduct ? -sub : sub;
        }
        if (perim > 0) {
          L.push_back("  " + sp(5) + " " + rjust("辺合計", 16) + " " + rjust(detail_s(perim), 14) +
                      " m  （辺の内訳は「距離計測」タブ）");
          L.emplace_back();
        }
      }
      L.push_back(repeat_text("━", 50));
      const double total = measure_total + manual_total;
      // The split by kind is printed only when both kinds have included figures; with one kind it
      // would equal the total.
      if (!included_.empty() && !included_shapes_.empty()) {
        L.push_back(" 【計測モード】 = " + list_s(measure_total) + " m²  (" + std::to_string(included_.size()) + "図形)");
        L.push_back(" 【手動計測】   = " + list_s(manual_total) + " m²  (" + std::to_string(included_shapes_.size()) +
                    "図形)");
        L.push_back(" " + repeat_text("─", 46));
      }
      L.push_back(" 合計面積 = " + list_s(total) + " m²");
      // The tsubo figure is worked out from the total of the rounded rows, not from raw areas, so
      // the printed division can be repeated by hand: 100 m² ÷ 3.305785 gives 30.25 坪.
      L.push_back(" " + list_s(total) + " m² ÷ 3.305785 = " + list_s(list_rnd(total / kTsuboM2)) + " 坪");
      const std::size_t n_ex = excluded_.size() + excluded_shapes_.size();
      if (n_ex > 0) {
        L.push_back(" ※ 除外(−): " + std::to_string(n_ex) + "件・計 " + list_s(excluded_sum) +
                    " m²（上記合計に含まず・内訳は各グループの ✕除外 行）");
      }
    } else {
      L.push_back("※ 面積データなし");
    }
    if (in_.canvas) {
      std::string note;
      // A canvas that throws costs the note, not the pane.
      try {
        note = in_.canvas->scale_reading_note();
      } catch (const std::exception&) {
        note.clear();
      }
      if (!note.empty()) L.insert(L.end(), {"", " " + note});
    }
    addon_lines(L);
    return L;
  }

  std::string summary(const EntityPtr& e) const {
    return _shape_summary(e->formula ? &*e->formula : nullptr, *e, mode(), f(e));
  }

  // Adds the volume, slope and repeat blocks, each with a heading only when it has rows. Each has
  // its own try, so a failure in one does not hide the next, and since the rows are built before
  // the first line is added, a failed build leaves no stray heading. None of them changes the
  // total printed above.
  void addon_lines(std::vector<std::string>& L) {
    std::map<int, std::string> names;
    for (std::size_t g = 0; g < in_.measure_groups.size(); ++g) names[static_cast<int>(g)] = in_.measure_groups[g].name;
    const std::string minus = "−";
    try {
      VolumeRows v = build_volume_rows(in_.entities, in_.manual_shapes, in_.canvas, &names, &in_.manual_groups, mode());
      if (!v.rows.empty()) {
        L.insert(L.end(), {"", repeat_text("━", 50), " 【体積（立米）】 体積 = 面積 × 厚み"});
        // A deducting row gets a minus and the others a space, so the columns stay aligned. By the
        // printed formula, 10 m² at 150 mm make 1.5 m³.
        for (const VolumeRow& r : v.rows) {
          L.push_back("  " + ljust(r.label, 7) + ljust(cut_chars(r.group, 14), 14) + " " + rjust(area_s(r.area_m2, AREA_LIST_DP), 10) +
                      "㎡ × " + format_general(r.thickness_mm, 6) + "mm = " + (r.deduct ? minus : " ") +
                      fx(r.volume_m3, 3) + "㎥");
        }
        L.push_back(" " + repeat_text("─", 46));
        L.push_back(" 総体積 = " + fx(v.total_m3, 3) + " ㎥");
      }
    } catch (const std::exception&) {
    }
    try {
      SlopeRows s = build_slope_rows(in_.entities, in_.manual_shapes, in_.canvas, &names, &in_.manual_groups, mode());
      if (!s.rows.empty()) {
        L.insert(L.end(), {"", repeat_text("━", 50), " 【勾配補正（実面積）】 実面積 = 水平面積 × √(1 + 勾配²)"});
        // By the formula in the heading, a slope of 0.75 has the factor √(1 + 0.5625) = 1.25, so
        // 100 m² on plan become 125 m².
        for (const SlopeRow& r : s.rows) {
          L.push_back("  " + ljust(r.label, 7) + ljust(cut_chars(r.group, 14), 14) + " " + rjust(area_s(r.area_m2, AREA_LIST_DP), 10) +
                      "㎡ × " + fx(r.factor, 4) + "（" + fmt_slope(r.slope) + "） = " + (r.deduct ? minus : " ") +
                      fx(r.slope_area_m2, 2) + "㎡");
        }
        L.push_back(" " + repeat_text("─", 46));
        L.push_back(" 勾配補正後の面積（勾配を設定した図形）= " + fx(s.total_m2, 2) + " ㎡");
      }
    } catch (const std::exception&) {
    }
    try {
      RepeatRows r = build_repeat_rows(in_.entities, in_.manual_shapes, in_.canvas, &names, &in_.manual_groups,
                                       mode(), AREA_LIST_DP);
      if (!r.rows.empty()) {
        L.insert(L.end(), {"", repeat_text("━", 50), " 【繰り返し（×N）】 繰り返し込み = グループ小計 × 回数（上の合計は 1 回分）"});
        // A group measured once at 25 m² with a count of 3 is shown here as 75 m², while the total
        // of the area list keeps counting 25 m².
        for (const RepeatRow& row : r.rows) {
          const std::string sign = row.deduct ? minus : " ";
          L.push_back("  " + ljust(row.kind == "measure" ? "計測" : "手動", 4) + ljust(cut_chars(row.group, 14), 14) + " " +
                      sign + rjust(fx(row.once_m2, 2), 10) + "㎡ × " + std::to_string(row.repeat) + " = " + sign +
                      fx(row.total_m2, 2) + "㎡");
        }
        L.push_back(" " + repeat_text("─", 46));
        L.push_back(" 繰り返し込みの面積 = " + fx(r.grand_total_m2, 2) + " ㎡");
      }
    } catch (const std::exception&) {
    }
  }

  // ---- tab 2 ---------------------------------------------------------------
  void figure_block(std::vector<std::string>& L, const EntityPtr& e, const std::string& head) {
    const double sf = f(e);
    // Edges come in one of two forms. If the ring lines exist they are used as they are and
    // `edges` stays empty; otherwise one line is made from the simplified outline, so the lengths
    // shown need not match the raw number of points.
    std::optional<std::vector<std::string>> rings = _ring_edge_lines(*e, sf, dp_);
    std::vector<double> edges;
    if (!rings) {
      const PointList eff = simplify_collinear_points(e->points);
      if (eff.size() >= 2) edges = closed_edge_lengths_m(eff, sf);
    }
    L.push_back(head);
    // A figure fitted to written dimensions says so, whatever method the
    // record was switched to.
    if (const auto& snap = e->extra().dim_snap) {
      if (const std::string note = dim_snap_note(*snap, snap->sf); !note.empty()) L.push_back(sp(6) + note);
    }
    if (!edges.empty()) L.push_back(sp(6) + edge_line_text(edges, dp_));
    if (rings) L.insert(L.end(), rings->begin(), rings->end());
    const auto tri = _triangle_text_lines(e->formula ? &*e->formula : nullptr, mode(), sf, real_area(e), "      ", e.get());
    L.insert(L.end(), tri.begin(), tri.end());
  }

  std::vector<std::string> basis_lines() {
    std::vector<std::string> L;
    double total = 0.0, perim = 0.0;
    for (const auto& slot : mslots_) {
      if (slot.included.empty()) continue;
      const bool deduct = measure_deducts(slot.group);
      L.push_back((several_measure() ? "■ " + measure_name(slot.group) + "（計測モード）" : "■ 加算図形（計測モード）") +
                  deduct_mark(deduct));
      L.emplace_back();
      double sub = 0.0;
      for (const EntityPtr& e : slot.included) {
        figure_block(L, e,
                     "  [" + label_of(e, "—") + "] " + summary(e) + "  レイヤー: " + cut_chars(e->layer, 14));
        // The same round-then-add rule as in the area list, but at dp places. The figures are
        // taken from the slots, so the groups appear in the same order in both tabs.
        const double a = detail_rnd(real_area(e));
        sub += a;
        perim += real_perim(e);
        L.push_back("      面積 = " + detail_s(a) + " m²");
        L.emplace_back();
      }
      if (slot.included.size() > 1 || several_measure()) {
        L.push_back("  小計 = " + detail_s(sub) + " m²  (" + std::to_string(slot.included.size()) + "個)");
        L.emplace_back();
      }
      total += deduct ? -sub : sub;
    }
    // Excluded figures are listed from the flat list and not from the slots, so one whose group
    // has no slot still shows its working here.
    if (!excluded_.empty()) {
      EntityList order = excluded_;
      if (in_.canvas) {
        FigureNumberMap nums;
        // If the canvas cannot number the figures, the sort runs with an empty map instead of
        // ending the pane.
        try {
          nums = in_.canvas->excluded_number_map();
        } catch (const std::exception&) {
          nums.clear();
        }
        order = sort_by_figure_number(order, nums);
      }
      L.push_back("■ 除外(−)図形（合計に含まず）");
      L.emplace_back();
      int no = 0;
      for (const EntityPtr& e : order) {
        // Counted in the sorted order and used only as a fallback, so a third figure without a
        // label is headed ✕3.
        ++no;
        figure_block(L, e,
                     "  [" + label_of(e, "✕" + std::to_string(no)) + "] " + summary(e) + "  レイヤー: " +
                         cut_chars(e->layer, 14) + "（" + (e->_auto_subtracted ? "自動=内部の穴として除外" : "手動で除外") +
                         "）");
        L.push_back("      面積 = " + area_s(real_area(e), dp_) + " m² ← 除外(−)・合計に含まず");
        L.emplace_back();
      }
    }
    for (const auto& slot : cslots_) {
      if (slot.included.empty()) continue;
      const bool deduct = manual_deducts(slot.group);
      L.push_back((several_manual() ? "■ " + manual_name(slot.group) + "（手動計測）" : "■ 加算図形（手動計測）") +
                  deduct_mark(deduct));
      L.emplace_back();
      double sub = 0.0;
      for (const auto& s : slot.included) {
        L.push_back("  [" + s->label + "] " + repeat_text("━", 14));
        try {
          // The whole formula is built before the loop adds its first line, so a throw leaves no
          // half-written formula above the area.
          for (const std::string& l : _simplify_formula(*s, s->formula ? &*s->formula : nullptr, mode(), in_.canvas)) {
            L.push_back(sp(4) + l);
          }
        } catch (const std::exception&) {
          // A record with an unreadable size shows its area only.
        }
        std::vector<double> edges;
        for (double len : s->edge_lengths()) {
          // Edges of practically no length are left out of the line. The others turn from mm into
          // m with the shape's factor: 2,500 mm at factor 2 are shown as 5 m.
          if (len > 1e-12) edges.push_back(len * shape_factor(*s) / 1000.0);  // along the arc for an arc edge
        }
        if (!edges.empty()) L.push_back(sp(4) + edge_line_text(edges, dp_));
        const double a = detail_rnd(shape_area(*s));
        sub += a;
        L.push_back("    面積 = " + detail_s(a) + " m²");
        L.emplace_back();
      }
      if (slot.included.size() > 1 || several_manual()) {
        L.push_back("  小計 = " + detail_s(sub) + " m²  (" + std::to_string(slot.included.size()) + "個)");
        L.emplace_back();
      }
      total += deduct ? -sub : sub;
    }
    // Blocks of excluded figures written above stay in place. The pane then does not begin with ※,
    // so basis_copy_text() keeps it.
    if (included_.empty() && included_shapes_.empty()) {
      L.push_back("※ 計算根拠を持つ図形がありません。");
      return L;
    }
    L.push_back(repeat_text("━", 50));
    L.push_back(" 合計面積 = " + detail_s(total) + " m²");
    L.push_back(" " + detail_s(total) + " m² ÷ 3.305785 = " + detail_s(detail_rnd(total / kTsuboM2)) + " 坪");
    if (!included_.empty() && perim > 0) {
      L.push_back(" 計測モード 辺合計 = " + detail_s(perim) + " m（辺の内訳は「距離計測」タブ）");
    }
    return L;
  }

  // ---- tab 3 ---------------------------------------------------------------
  std::vector<std::string> distance_lines() {
    std::vector<std::string> L;
    // P is the edge total handed in with the input, while the rows below add up their own
    // perimeters. That is why the breakdown has a separate sum line.
    const double P = in_.perim_mm / 1000.0;
    std::vector<std::shared_ptr<ManualShape>> m_shapes;
    double M = 0.0;
    for (const auto& s : in_.manual_shapes) {
      // No formula is required here, unlike in the constructor, so a closed shape without one
      // still counts with its edges.
      if (!s || !s->closed || s->subtract) continue;
      m_shapes.push_back(s);
      M += shape_perim(*s);
    }
    bool any_segments = false;
    for (const auto& g : in_.dist_groups) any_segments = any_segments || (g && !g->segments.empty());
    // The note replaces the whole pane only when all three sources are empty. Groups without
    // segments do not count as data.
    if (!any_segments && !(P > 0) && !(M > 0)) {
      L.push_back("※ 距離計測データなし");
      return L;
    }
    const std::string rule50 = repeat_text("═", 50);
    if (P > 0) {
      int counted = 0;
      for (const EntityPtr& e : in_.entities) counted += (e && e->area > 0 && !e->subtract && !e->deleted) ? 1 : 0;
      L.push_back(rule50);
      L.push_back("■ 計測モード 辺合計: " + detail_s(P) + " m  (" + std::to_string(counted) + "図形)");
      L.push_back(rule50);
      L.push_back("  " + ljust("No.", 5) + " " + ljust("レイヤー", 16) + " " + rjust("周長(m)", 12));
      L.push_back("  " + repeat_text("─", 40));
      int no = 0;
      double sum = 0.0;
      // Rows follow the slots, hence the group order, and the number runs on across groups.
      for (const auto& slot : mslots_) {
        for (const EntityPtr& e : slot.included) {
          const double p = real_perim(e);
          sum += p;
          L.push_back("  " + ljust(std::to_string(++no), 5) + " " + ljust(cut_chars(e->layer, 14), 16) + " " +
                      rjust(detail_s(p), 12));
        }
      }
      L.push_back("  " + sp(5) + " " + rjust("内訳計", 14) + " " + rjust(detail_s(sum), 12) + "  (" + std::to_string(no) +
                  "個)");
      L.emplace_back();
    }
    if (M > 0) {
      L.push_back(rule50);
      L.push_back("■ 手動計測 辺合計: " + detail_s(M) + " m  (" + std::to_string(m_shapes.size()) + "図形)");
      L.push_back(rule50);
      int no = 0;
      for (const auto& s : m_shapes) {
        ++no;
        L.push_back("  " + ljust(std::to_string(no), 5) + " " +
                    ljust(s->label.empty() ? "M" + std::to_string(no) : s->label, 20) + " " +
                    rjust(detail_s(shape_perim(*s)), 12));
      }
      L.emplace_back();
    }
    // D collects millimetres and becomes metres after the loop. Groups of 5,000 mm, 2,000 mm
    // deducting and 1,000 mm excluded leave 3,000 mm, shown as 3 m.
    double D = 0.0;
    int pos = 0;
    for (const auto& g : in_.dist_groups) {
      // Counted before the skip, so a group keeps the number of its place in the list: after an
      // empty second group, an unnamed third one is still 計測3.
      ++pos;
      if (!g || g->segments.empty()) continue;
      // An unset deduct flag means no deduction. Deduct is tested before subtract, so a group with
      // both flags set is taken off the sum and not just left out.
      const bool deduct = g->deduct.value_or(false);
      const std::string mark = deduct ? "【差引−】" : (g->subtract ? "【除外】" : "");
      double total = g->total_mm;
      if (deduct) {
        D -= total;
      } else if (!g->subtract) {
        D += total;
      }
      L.push_back("■ " + mark + (g->name.empty() ? "計測" + std::to_string(pos) : g->name) + "  合計: " +
                  detail_s(total / 1000.0) + " m  (" + std::to_string(g->segments.size()) + "区間)");
      L.push_back("  " + ljust("No.", 5) + " " + ljust("ラベル", 20) + " " + rjust("距離(m)", 12));
      L.push_back("  " + repeat_text("─", 40));
      int no = 0;
      for (const DistanceSegment& s : g->segments) {
        ++no;
        L.push_back("  " + ljust(std::to_string(no), 5) + " " + ljust(s.label.empty() ? std::to_string(no) : s.label, 20) +
                    " " + rjust(detail_s(s.dist_mm / 1000.0), 12));
      }
      L.emplace_back();
    }
    D /= 1000.0;
    L.push_back(repeat_text("━", 50));
    int written = 0;
    if (P > 0) L.push_back(" 計測辺合計    " + detail_s(P) + " m"), ++written;
    if (M > 0) L.push_back(" 手動辺合計    " + detail_s(M) + " m"), ++written;
    if (any_segments) L.push_back(" 距離合計      " + detail_s(D) + " m"), ++written;
    // The rule stands above the sum only if at least two parts were written.
    if (written > 1) L.push_back(" " + repeat_text("─", 21));
    // The sum is formed from the unrounded parts and formatted once, so its last digit can differ
    // from the sum of the printed parts.
    L.push_back(" m合計   = " + detail_s(P + M + D) + " m");
    return L;
  }

  // ---- tab 4 ---------------------------------------------------------------
  static std::string icon_of(const std::string& verdict) {
    if (verdict.starts_with("◎")) return "✅";
    if (verdict.starts_with("△")) return "⚠️";
    if (verdict.starts_with("×")) return "❌";
    return "・";
  }
  // No value means that the row has no colour of its own, which covers ◎ and unknown verdicts.
  static std::optional<Color> color_of(const std::string& verdict) {
    if (verdict.starts_with("×")) return Color{255, 100, 100};
    if (verdict.starts_with("△")) return Color{255, 200, 100};
    return std::nullopt;
  }
  // The first match wins: a note replaces the figures, a curve shows its arc correction, and the
  // rest show the difference split into a vertex part and a rounding part.
  static std::string detail_of(const RecalcVerification& rv) {
    if (!rv.note.empty()) return rv.note;
    if (rv.has_curve) return "弓形補正 " + format_fixed(rv.arc_corr_m2, 4, {.sign = true}) + " m²";
    return "差 " + _recalc_signed6(rv.diff_m2) + " m²（頂点の統合・補正 " + _recalc_signed6(rv.vertex_m2) + "／座標の丸め " +
           _recalc_signed6(rv.round_m2) + " m²）";
  }

  // Recalculates the area of each included outline with at least three points and adds one row per
  // result, figures first and manual shapes after a separator. Both kinds feed one result list,
  // from which the summary and the conclusion are drawn.
  void check_list(BasisPanes& out) {
    std::vector<std::shared_ptr<ManualShape>> shapes;
    for (const EntityPtr& e : area_ents_) {
      if (e->points.size() >= 3 && !e->subtract) out.verify_ents.push_back(e);
    }
    for (const auto& s : in_.manual_shapes) {
      if (s && s->closed && !s->subtract && s->vertices.size() >= 3 && s->area > 0) shapes.push_back(s);
    }
    // With nothing to check, the summary, the precision text and the conclusion keep the values of
    // a fresh BasisPanes.
    if (out.verify_ents.empty() && shapes.empty()) return;
    // Up to 20 points per outline go into the precision estimate, so one outline with thousands of
    // points cannot outweigh the others: 5 and 300 points contribute 5 and 20.
    PointList sample;
    for (const EntityPtr& e : out.verify_ents) {
      sample.insert(sample.end(), e->points.begin(), e->points.begin() + std::min<std::size_t>(20, e->points.size()));
    }
    for (const auto& s : shapes) {
      sample.insert(sample.end(), s->vertices.begin(),
                    s->vertices.begin() + std::min<std::size_t>(20, s->vertices.size()));
    }
    out.precision_detail = sample.empty() ? "データなし" : _estimate_coordinate_precision(sample).details;
    std::vector<RecalcVerification> results;
    int no = 0;
    for (const EntityPtr& e : out.verify_ents) {
      RecalcVerification rv = _recalc_verification(*e, f(e));
      const std::string verdict = rv.verdict.empty() ? "—" : rv.verdict;
      // The third value is the index into verify_ents and must stay in step with it, so it counts
      // from 0 while the text shows no + 1. Manual rows and the separator carry -1, as they have
      // no entry there.
      out.items.push_back({icon_of(verdict) + " " + rjust(std::to_string(no + 1), 3) + "  " + verdict + "  面積: " +
                               area_s(rv.adopted_m2, AREA_DETAIL_DP) + " m²  " + detail_of(rv),
                           color_of(verdict), no, false});
      ++no;
      results.push_back(std::move(rv));
    }
    if (!shapes.empty()) {
      out.items.push_back({"── 手動計測 ──", Color{100, 200, 255}, -1, true});
      for (std::size_t i = 0; i < shapes.size(); ++i) {
        const ManualShape& s = *shapes[i];
        // The shape is turned into a figure so that the same _recalc_verification judges both
        // kinds. Each one gets its own number, 4000000 for the first and 4000001 for the next.
        const DrawingEntity adapter = s.as_check_figure(4'000'000 + static_cast<long long>(i));
        double sf = 1.0;
        if (zones_) {
          try {
            sf = in_.canvas->get_scale_factor_for_manual(s);
          } catch (const std::exception&) {
            sf = 1.0;
          }
        }
        RecalcVerification rv = _recalc_verification(adapter, sf);
        const std::string verdict = rv.verdict.empty() ? "—" : rv.verdict;
        const std::string label = s.label.empty() ? "M" + std::to_string(i + 1) : s.label;
        out.items.push_back({icon_of(verdict) + " " + rjust(label, 3) + "  " + verdict + "  面積: " +
                                 area_s(rv.adopted_m2, AREA_DETAIL_DP) + " m²  " + detail_of(rv),
                             color_of(verdict), -1, false});
        results.push_back(std::move(rv));
      }
    }
    out.summary = _recalc_summary(results);
    const RecalcSummary& sm = out.summary;
    // The order of the tests sets the priority. One self-intersection outranks everything else,
    // even if no area differs. With three differences, one from vertices and two from rounding,
    // the third branch is taken and its text gives both counts; the last branch is left for
    // differences with none of the vertex, both or mismatch kind.
    if (sm.self_intersect > 0) {
      out.conclusion = "頂点列の自己交差を検出しました。頂点の順序・入力座標の確認を推奨します。";
      out.conclusion_color = "#f48771";
    } else if (sm.diff == 0) {
      out.conclusion = "記載座標から再計算した面積が、採用値と ±0.0001 m² 以内で一致しています。";
      out.conclusion_color = "#4ec9b0";
    } else if (sm.diff_vertex + sm.diff_both + sm.diff_mismatch > 0) {
      out.conclusion = "採用面積（端点統合前の生座標から算出）と記載座標（端点統合後の頂点）の出どころの違いにより、差が許容差を超える図形があります（頂点の統合・補正 " +
                       std::to_string(sm.diff_vertex) + "件／両方 " + std::to_string(sm.diff_both) + "件／座標の丸め " +
                       std::to_string(sm.diff_round) + "件／要確認 " + std::to_string(sm.diff_mismatch) + "件）。";
      out.conclusion_color = "#dcdcaa";
    } else {
      out.conclusion = "記載座標の丸めによる差が許容差を超える図形があります（座標の桁数をご確認ください）。";
      out.conclusion_color = "#dcdcaa";
    }
  }

  const BasisPaneInput& in_;
  int dp_;
  bool zones_ = false;
  EntityList area_ents_, included_, excluded_;
  std::vector<std::shared_ptr<ManualShape>> included_shapes_, excluded_shapes_;
  // Filled once in the constructor, so the panes work with the same factor and the canvas is asked
  // once per figure. The raw pointer keys belong to entries of area_ents_.
  std::unordered_map<const DrawingEntity*, double> factor_;
  FigureLabelMap labels_;
  std::vector<Slot<EntityPtr>> mslots_;
  std::vector<Slot<std::shared_ptr<ManualShape>>> cslots_;
};

// Strips only the four ASCII characters named; a full-width space counts as text. Input made of
// nothing else gives an empty string.
std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

// The builder lives only for this call, and the panes are returned by value, so they hold no
// reference to it.
BasisPanes build_basis_panes(const BasisPaneInput& in) { return PaneBuilder(in).build(); }

std::string basis_copy_text(const BasisPanes& panes) {
  std::vector<std::string> parts;
  const std::pair<const char*, const std::string*> tabs[] = {
      {"【面積一覧】", &panes.area_list}, {"【計算根拠】", &panes.basis}, {"【距離計測】", &panes.distances}};
  for (const auto& [title, text] : tabs) {
    const std::string t = trimmed(*text);
    // A pane that opens with ※ carries a "no data" note and is left out whole, title included.
    if (t.empty() || t.starts_with("※")) continue;
    // The empty third part gives a blank line between two sections and a single newline at the end
    // of the text.
    parts.insert(parts.end(), {title, t, ""});
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\n';
    out += parts[i];
  }
  return out;
}

}  // namespace korvane
