/*
 * Lays out lengths, rings and triangle tables as finished text lines. The padding and cutting
 * helpers share one byte test, so Japanese labels and digits follow the same column arithmetic.
 * Edge lines run from vertices through closed_edge_lengths_m to edge_line_text; the triangle table
 * arrives from FormulaBuilder with its cells already text and is only aligned here. The digit
 * setting is the one piece of shared state, and the formatters here take their digits as arguments
 * instead of reading it.
 */
#include "core/formula/basis_text.h"

#include "core/conversion/hatch_rings.h"
#include "core/format/number_format.h"
#include "core/formula/formula_builder.h"

#include <atomic>
#include <cmath>

namespace korvane {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code points:
// "面積" is six bytes and counts as 2.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::atomic<int> g_display_dp{AREA_DETAIL_DP};

}  // namespace

int char_count(std::string_view text) {
  int n = 0;
  for (unsigned char c : text) {
    if (!is_continuation(c)) ++n;
  }
  return n;
}

std::string ljust(std::string_view text, int width) {
  std::string out(text);
  const int n = char_count(text);
  if (n < width) out.append(static_cast<std::size_t>(width - n), ' ');
  return out;
}

std::string rjust(std::string_view text, int width) {
  const int n = char_count(text);
  std::string out;
  if (n < width) out.assign(static_cast<std::size_t>(width - n), ' ');
  out.append(text);
  return out;
}

std::string cut_chars(std::string_view text, int n) {
  int seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    // Tested only at the first byte of a character, so a cut never splits one: "面積表" with n = 2
    // stops at byte 6.
    if (seen == n) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

std::string repeat_text(std::string_view unit, int n) {
  std::string out;
  // A negative n would turn into a huge size in the cast; clamped to 0 it yields an empty text.
  out.reserve(unit.size() * static_cast<std::size_t>(std::max(n, 0)));
  for (int i = 0; i < n; ++i) out.append(unit);
  return out;
}

std::optional<double> param_number(std::string_view value, std::string_view stop) {
  std::size_t start = value.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view rest = value.substr(start);
  std::size_t end = rest.find(' ');
  // A blank or stop that is not found gives npos, the largest size, so min picks the other one,
  // and two misses take the whole rest.
  if (!stop.empty()) end = std::min(end, rest.find(stop));
  auto v = parse_float(rest.substr(0, end));
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::vector<double> closed_edge_lengths_m(std::span<const PointF> pts, double sf) {
  std::vector<double> out;
  const std::size_t n = pts.size();
  if (n < 2) return out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& a = pts[i];
    const PointF& b = pts[(i + 1) % n];
    const double len = std::hypot(b.x - a.x, b.y - a.y) * sf / 1000.0;
    // Drops the zero-length closing edge of a ring whose last vertex repeats the first, so the
    // result can be shorter than pts.
    if (len > 1e-12) out.push_back(len);
  }
  return out;
}

std::string edge_list_text(const std::vector<double>& lengths_m, int dp) {
  std::string out;
  const std::size_t shown = std::min<std::size_t>(lengths_m.size(), 16);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) out += " / ";
    out += format_fixed(lengths_m[i], dp);
  }
  if (lengths_m.size() > 16) out += " …(全" + std::to_string(lengths_m.size()) + "辺)";
  return out;
}

std::string edge_line_text(const std::vector<double>& lengths_m, int dp) {
  double sum = 0.0;
  // The perimeter adds every unrounded length, also those past the 16 listed, so it can differ
  // from the sum of the printed figures.
  for (double v : lengths_m) sum += v;
  return "辺長 = " + edge_list_text(lengths_m, dp) + " m（周長 " + format_fixed(sum, dp) + " m）";
}

// Relaxed order is enough here and in the setter, because the number stands alone and no other
// data depends on it.
int formula_display_dp() { return g_display_dp.load(std::memory_order_relaxed); }

void set_formula_display_dp(int dp) { g_display_dp.store(dp, std::memory_order_relaxed); }

double _rnd_v614(double value, int dp, std::string_view rounding_mode) {
  if (!std::isfinite(value)) return value;
  return _truncate_area(value, dp, rounding_mode.empty() ? std::string_view("truncate") : rounding_mode);
}

std::vector<std::string> _triangle_text_lines(const FormulaRecord* f, std::string_view mode, double sf,
                                              std::optional<double> adopted_m2,
                                              std::string_view indent_text, const DrawingEntity* ent) {
  std::vector<std::string> lines;
  if (!f) return lines;
  std::optional<TriangleTable> tb;
  try {
    tb = FormulaBuilder::triangle_breakdown(*f, mode, sf, adopted_m2, ent);
  } catch (const std::exception&) {
    // A failing table only costs its own lines; the caller gets an empty list, the same as for no
    // record.
    return lines;
  }
  if (!tb) return lines;
  const std::string indent(indent_text);
  lines.push_back(indent + "計算方法: " + tb->title);
  if (tb->omitted) {
    lines.push_back(indent + "（頂点数が " + std::to_string(tb->n_vertices) + " のため、三角形ごとの内訳は省略）");
    return lines;
  }
  for (std::size_t i = 0; i < tb->vertices.size(); i += 3) {
    std::string row;
    for (std::size_t j = i; j < std::min(i + 3, tb->vertices.size()); ++j) {
      const auto& [label, x, y] = tb->vertices[j];
      if (j > i) row += "  ";
      row += label + "(" + x + ", " + y + ")";
    }
    // Continuation rows get 14 blanks because the label is 10 characters, four of them kanji that
    // take two columns each.
    lines.push_back(indent + (i == 0 ? std::string("頂点座標 (m): ") : std::string(14, ' ')) + row);
  }
  // Counts the middle columns: two cells come before them, and a result and a remark after. A
  // header of 7 cells gives k = 3; fewer than 4 cells give a negative k, which skips the table but
  // still prints the totals.
  const int k = static_cast<int>(tb->header.size()) - 4;
  auto table_line = [&](const std::vector<std::string>& cells) {
    // Missing cells read as blank, so a short row keeps its later columns in place.
    auto cell = [&](int i) { return i < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(i)] : std::string(); };
    std::string line = indent + rjust(cell(0), 4) + " " + ljust(cell(1), 12);
    for (int c = 0; c < k; ++c) line += rjust(cell(2 + c), 10);
    line += rjust(cell(2 + k), 11);
    if (static_cast<int>(cells.size()) > 3 + k && !cell(3 + k).empty()) line += "  " + cell(3 + k);
    return line;
  };
  if (k >= 0) {
    lines.push_back(table_line(tb->header));
    for (const TriangleRow& row : tb->rows) lines.push_back(table_line(row.cells));
  }
  lines.push_back(indent + "合計（各行の和）       = " + tb->total_s + " m²");
  if (tb->has_adopted) {
    lines.push_back(indent + "採用面積（座標求積法） = " + tb->adopted_s + " m²");
    lines.push_back(indent + "差（合計 − 採用面積）  = " + tb->diff_s + " m²");
  }
  for (const std::string& note : tb->notes) lines.push_back(indent + "※ " + note);
  return lines;
}

std::optional<std::vector<std::string>> _ring_edge_lines(const DrawingEntity& ent, double sf, int dp) {
  std::optional<RingList> rings;
  try {
    rings = entity_ring_display(ent);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!rings) return std::nullopt;
  const std::vector<std::string> names = ring_labels(*rings);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < rings->size(); ++i) {
    const std::vector<double> lengths = closed_edge_lengths_m((*rings)[i].pts, sf);
    // Skipping by index keeps each remaining ring paired with its own label.
    if (lengths.empty()) continue;
    // Cuts the leading "辺長 = " so the ring name can go inside it; the literal must match the one
    // in edge_line_text byte for byte.
    lines.push_back("      辺長（" + names[i] + "） = " + edge_line_text(lengths, dp).substr(std::string("辺長 = ").size()));
  }
  if (lines.empty()) return std::nullopt;
  return lines;
}

}  // namespace korvane
