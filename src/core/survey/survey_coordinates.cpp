/*
 * Turns survey files into parcels of north/east points, and measures them or maps them to drawing
 * coordinates. Raw bytes are first decoded to UTF-8, the form both parsers expect. The SIMA parser
 * walks the lines once, so a coordinate record must come before the vertex that refers to it; the
 * CSV parser picks a separator from the head of the text and then reads each row by its shape.
 * Both drop a repeated closing vertex and share the helper that makes one parcel of a plain point
 * list. Rows without usable coordinates are skipped, while an oversized CSV field raises an error.
 */
#include "core/survey/survey_coordinates.h"

#include "core/figures/area_math.h"
#include "core/text/unicode_text.h"
#include "core/text/text_codecs.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>

namespace korvane {

namespace {

constexpr std::size_t kSniffChars = 4096;
// Python's csv module refuses fields longer than this; keep the same limit
// so that a binary file given by mistake fails instead of filling memory.
constexpr std::size_t kFieldLimit = 131072;

std::optional<double> survey_number(std::string_view cell) {
  return text::parse_decimal(text::trim(cell), /*fullwidth_point=*/true);
}

// Splits at every line-end convention (\n, \r\n, \r and the Unicode line
// and paragraph separators).
std::vector<std::string_view> split_lines(std::string_view s) {
  // The views point into s, which must outlive them. Scanning bytes is enough because in UTF-8 no
  // byte below 0x80 occurs inside a multi-byte character.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    if (c == '\n' || c == '\v' || c == '\f' || c == 0x1C || c == 0x1D || c == 0x1E) {
      len = 1;
    } else if (c == '\r') {
      len = (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) {
      len = 2;
    } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      len = 3;
    }
    if (len > 0) {
      lines.push_back(s.substr(start, i - start));
      i += len;
      start = i;
    } else {
      ++i;
    }
  }
  // A text that ends with a line break gives no empty last line: "a\n" yields one line, "a\n\nb"
  // yields three.
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

std::vector<std::string> split_fields(std::string_view line, char sep) {
  // Gives at least one field, since an empty line yields one empty string. Quotes have no meaning
  // here: "A01,1,P1," gives four fields, the last one empty.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t pos = line.find(sep, start);
    if (pos == std::string_view::npos) {
      out.push_back(text::trim(line.substr(start)));
      break;
    }
    out.push_back(text::trim(line.substr(start, pos - start)));
    start = pos + 1;
  }
  return out;
}

// CSV records with double-quote quoting: a quote at the start of a field
// opens a quoted part ("" is a literal quote), a quote elsewhere is literal,
// records end at \n, \r\n or \r outside quotes. A text that ends inside a
// quoted field keeps what was read.
std::vector<std::vector<std::string>> csv_records(std::string_view s, char sep, bool enforce_limit) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> rec;
  std::string field;
  bool in_quotes = false;
  bool at_field_start = true;
  bool record_has_content = false;
  auto end_field = [&] {
    rec.push_back(std::move(field));
    field.clear();
    at_field_start = true;
  };
  auto end_record = [&] {
    end_field();
    records.push_back(std::move(rec));
    rec.clear();
    record_has_content = false;
  };
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (in_quotes) {
      if (c == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') {
          field.push_back('"');
          i += 2;
          continue;
        }
        // at_field_start stays false after the closing quote, so text up to the separator joins
        // the same field and a later lone quote is literal: "ab"c reads as abc.
        in_quotes = false;
        ++i;
        continue;
      }
      field.push_back(c);
      ++i;
    } else if (c == '"' && at_field_start) {
      in_quotes = true;
      at_field_start = false;
      // Set here so that a record made only of a pair of quotes counts as one empty field and not
      // as a blank line.
      record_has_content = true;
      ++i;
      continue;
    } else if (c == sep) {
      record_has_content = true;
      end_field();
      ++i;
      continue;
    } else if (c == '\n' || c == '\r') {
      if (record_has_content || !field.empty()) {
        end_record();
      } else {
        // A blank line is an empty record.
        field.clear();
        rec.clear();
        records.emplace_back();
      }
      i += (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
      continue;
    } else {
      field.push_back(c);
      at_field_start = false;
      record_has_content = true;
      ++i;
    }
    if (enforce_limit && field.size() > kFieldLimit) {
      throw SurveyReadError("CSVの項目が長すぎます（" + std::to_string(kFieldLimit) +
                            " 文字を超えています）。CSVファイルか確かめてください。");
    }
  }
  if (record_has_content || !field.empty() || in_quotes) end_record();
  return records;
}

// First `n` code points of `s`.
std::string_view head_code_points(std::string_view s, std::size_t n, bool* cut) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Counts the bytes that are not UTF-8 continuation bytes, so the cut falls between whole
    // characters. With n = 2, "aあb" is cut at byte 4, where the third character starts.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (count == n) {
        *cut = true;
        return s.substr(0, i);
      }
      ++count;
    }
  }
  *cut = false;
  return s;
}

void drop_closing_point(std::vector<SurveyCoord>& pts, std::vector<std::string>& names) {
  if (pts.size() < 2) return;
  const SurveyCoord& a = pts.front();
  const SurveyCoord& b = pts.back();
  if (std::fabs(a.X - b.X) <= 1e-9 && std::fabs(a.Y - b.Y) <= 1e-9) {
    // The sizes must be compared before the point is removed; the name goes too only while the two
    // lists run in parallel.
    if (names.size() == pts.size()) names.pop_back();
    pts.pop_back();
  }
}

std::vector<SurveyParcel> single_parcel(std::vector<SurveyCoord> pts, std::vector<std::string> names) {
  drop_closing_point(pts, names);
  // Counted after the closing point is gone, so A, B, A leaves two points and gives no parcel.
  if (pts.size() < 3) return {};
  SurveyParcel p;
  p.name = "敷地";
  p.pts = std::move(pts);
  p.point_names = std::move(names);
  return {std::move(p)};
}

}  // namespace

double SurveyParcel::area_m2() const { return polygon_area_m2(pts); }

std::string SurveyParcel::to_string() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", area_m2());
  return "SurveyParcel(" + name + ", " + std::to_string(pts.size()) + "点, " + buf + " m²)";
}

std::string survey_decode_text(std::string_view data) {
  std::string_view body = data;
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  // UTF-8 has to be tried first, because many UTF-8 byte sequences also decode as cp932, into
  // wrong characters. The cp932 attempts read data whole, so only the UTF-8 path drops the mark.
  if (text::is_valid_utf8(body)) return std::string(body);
  if (auto s = codec::decode_cp932_strict(data)) return codec::u32_to_utf8(*s);
  return codec::u32_to_utf8(codec::decode_cp932_replace(data));
}

bool is_sima_text(std::string_view path, std::string_view text) {
  std::string lower(path);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto ends_with = [&](std::string_view suffix) {
    return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  if (ends_with(".sim") || ends_with(".sima")) return true;
  // Trimming lets blank lines precede the first record. The 4096 counts bytes here, and a head
  // shorter than a tag just compares unequal.
  std::string head = text::to_upper(text::trim(text.substr(0, std::min<std::size_t>(text.size(), 4096))));
  for (std::string_view tag : {"G00", "Z00", "A00", "A01"}) {
    if (head.compare(0, tag.size(), tag) == 0) return true;
  }
  return false;
}

std::vector<SurveyParcel> parse_sima(std::string_view text_in) {
  struct Coord {
    SurveyCoord pt;
    std::string display;
  };
  std::map<std::string, Coord> by_number;
  std::map<std::string, Coord> by_name;
  std::vector<SurveyCoord> all_pts;
  std::vector<std::string> all_names;

  struct Open {
    std::string name;
    std::vector<SurveyCoord> pts;
    std::vector<std::string> names;
    int missing = 0;
  };
  std::optional<Open> open;
  std::vector<SurveyParcel> parcels;

  for (std::string_view line : split_lines(text_in)) {
    std::vector<std::string> f = split_fields(line, ',');
    if (f.empty() || f[0].empty()) continue;
    const std::string tag = text::to_upper(f[0]);
    // k counts from one, and a field past the end of the line reads as empty.
    auto field = [&](std::size_t k) -> std::string { return k <= f.size() ? f[k - 1] : std::string(); };
    if (tag == "A01") {
      if (f.size() < 5) continue;
      auto x = survey_number(f[3]);
      auto y = survey_number(f[4]);
      if (!x || !y) continue;
      Coord c{{*x, *y}, !f[2].empty() ? f[2] : f[1]};
      // A repeated number or name overwrites the earlier entry, while all_pts keeps both points.
      if (!f[1].empty()) by_number[f[1]] = c;
      if (!f[2].empty()) by_name[f[2]] = c;
      all_pts.push_back(c.pt);
      all_names.push_back(c.display);
    } else if (tag == "D00") {
      std::string name;
      if (f.size() >= 3 && !f[2].empty()) {
        name = f[2];
      } else if (f.size() >= 2) {
        name = f[1];
      }
      if (name.empty()) name = "画地" + std::to_string(parcels.size() + 1);
      // Starting a new block discards one still open, so a block counts only once its D99 is read.
      open = Open{name, {}, {}, 0};
    } else if (tag == "B01") {
      if (!open) continue;
      const std::string number = field(2);
      const std::string pname = field(3);
      const Coord* c = nullptr;
      // The number wins over the name; the name is looked up only when the number is empty or
      // unknown.
      if (auto it = by_number.find(number); !number.empty() && it != by_number.end()) {
        c = &it->second;
      } else if (auto jt = by_name.find(pname); !pname.empty() && jt != by_name.end()) {
        c = &jt->second;
      }
      if (c) {
        open->pts.push_back(c->pt);
        open->names.push_back(c->display);
      } else {
        ++open->missing;
      }
    } else if (tag == "D99") {
      if (!open) continue;
      drop_closing_point(open->pts, open->names);
      if (open->pts.size() >= 3) {
        SurveyParcel p;
        p.name = std::move(open->name);
        p.pts = std::move(open->pts);
        p.point_names = std::move(open->names);
        p.missing = open->missing;
        parcels.push_back(std::move(p));
      }
      open.reset();
    }
  }
  // When no block survived, which includes blocks dropped for having fewer than three points, the
  // A01 points are used in file order.
  if (!parcels.empty()) return parcels;
  return single_parcel(std::move(all_pts), std::move(all_names));
}

char detect_csv_separator(std::string_view text_in) {
  bool cut = false;
  std::string_view sample = head_code_points(text_in, kSniffChars, &cut);
  char best = ',';
  std::size_t best_fields = 0;
  for (char sep : {',', '\t', ';'}) {
    auto records = csv_records(sample, sep, /*enforce_limit=*/false);
    // The last record of a cut sample may be incomplete.
    if (cut && !records.empty()) records.pop_back();
    std::size_t fields = 0;
    bool consistent = true;
    for (const auto& r : records) {
      if (r.empty()) continue;
      if (fields == 0) {
        fields = r.size();
      } else if (r.size() != fields) {
        consistent = false;
        break;
      }
    }
    // The strict comparison keeps the earlier candidate on a tie. A row "P1;10.5;20.5" is one
    // field for the comma and the tab but three for the semicolon, so the semicolon is chosen.
    if (consistent && fields >= 2 && fields > best_fields) {
      best = sep;
      best_fields = fields;
    }
  }
  return best;
}

std::vector<SurveyParcel> parse_csv(std::string_view text_in) {
  const char sep = detect_csv_separator(text_in);
  std::vector<SurveyCoord> pts;
  std::vector<std::string> names;
  for (auto& raw : csv_records(text_in, sep, /*enforce_limit=*/true)) {
    std::vector<std::string> cells;
    cells.reserve(raw.size());
    for (const auto& c : raw) cells.push_back(text::trim(c));
    while (!cells.empty() && cells.back().empty()) cells.pop_back();
    if (cells.empty()) continue;
    std::optional<double> x, y;
    std::string name;
    const bool first_is_number = survey_number(cells[0]).has_value();
    if (cells.size() == 2) {
      x = survey_number(cells[0]);
      y = survey_number(cells[1]);
      // Numbered by the points accepted so far, so a skipped heading row uses up no number.
      name = std::to_string(pts.size() + 1);
    } else if (!first_is_number) {
      // A lone word ("abc", a closing remark, a line of markup) holds no
      // point.
      if (cells.size() < 3) continue;
      x = survey_number(cells[1]);
      y = survey_number(cells[2]);
      name = cells[0];
    } else if (cells.size() < 3) {
      continue;
    } else if (cells.size() >= 4 && !survey_number(cells[1])) {
      // The second cell is not numeric, as in "1,P1,100,200", which gives P1 at (100, 200). An
      // empty name falls back to the number.
      x = survey_number(cells[2]);
      y = survey_number(cells[3]);
      name = !cells[1].empty() ? cells[1] : cells[0];
    } else {
      // "1,100,200,5.2" lands here because its second cell is a number; the point is (100, 200)
      // and the height is ignored.
      x = survey_number(cells[1]);
      y = survey_number(cells[2]);
      name = cells[0];
    }
    // This also drops heading rows, whose coordinate cells do not parse as numbers.
    if (!x || !y) continue;
    pts.push_back({*x, *y});
    names.push_back(std::move(name));
  }
  return single_parcel(std::move(pts), std::move(names));
}

double polygon_area_m2(const std::vector<SurveyCoord>& pts) {
  if (pts.size() < 3) return 0.0;
  // Plane-rectangular coordinates lie far from their origin: the shared
  // shoelace sums about the vertex mean, so no digits are lost there.
  PointList xy;
  xy.reserve(pts.size());
  // X and Y go in unswapped: exchanging the axes would only flip the sign of the sum, which fabs
  // removes.
  for (const SurveyCoord& p : pts) xy.push_back({p.X, p.Y});
  return std::fabs(_precision_shoelace(xy));
}

PointList to_cad_points(const std::vector<SurveyCoord>& pts, PointF origin_cad, double units_per_m,
                        bool swap_axes) {
  PointList out;
  if (pts.empty()) return out;
  out.reserve(pts.size());
  double mx = 0.0;
  double my = 0.0;
  for (const SurveyCoord& p : pts) {
    PointF q = swap_axes ? PointF{p.X, p.Y} : PointF{p.Y, p.X};
    out.push_back(q);
    mx += q.x;
    my += q.y;
  }
  // The mean is taken over the already ordered x/y, so it fits either axis order. Without
  // swap_axes, points (X 10, Y 20) and (X 14, Y 26) become (20, 10) and (26, 14) with mean (23,
  // 12); at 1000 units per metre and origin (0, 0) they end at (-3000, -2000) and (3000, 2000).
  mx /= static_cast<double>(pts.size());
  my /= static_cast<double>(pts.size());
  for (PointF& q : out) {
    q = {(q.x - mx) * units_per_m + origin_cad.x, (q.y - my) * units_per_m + origin_cad.y};
  }
  return out;
}

}  // namespace korvane
