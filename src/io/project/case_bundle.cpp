/*
 * Keeps a list of projects in one JSON document and adds up their saved figure areas without
 * opening a drawing. Loading and saving both pass through validate, which makes paths absolute and
 * drops repeats; saving then rewrites them relative to the case file's folder. summarize_case
 * hands the projects it finds to summarize_project, which scales and rounds figures, sums them by
 * group and sets aside those it cannot decide. case_rows_for_export turns that summary into table
 * rows, so it depends on the keys the summary functions write.
 */
#include "io/project/case_bundle.h"

#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/text/unicode_text.h"
#include "io/platform/atomic_file.h"
#include "io/project/json_text.h"
#include "io/project/project_serializer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace korvane {

namespace fs = std::filesystem;
using json = CaseJson;

namespace {

// With a scale factor of 1, a stored area of 1,000,000 becomes 1 m².
constexpr double kM2PerUnit = 0.000001;

// Reasons for Unresolved entries, which keep a figure visible while its area stays out of the
// totals. With this one the area is known and passed along as reference.
const char* kReasonOldVersion =
    "古い版（v6.1.2 より前）で保存された計測図形です。開くときに図面の大きさや周りの図形の数で外すかどうかが決まるため、"
    "図面を開かないと集計に入るか分かりません（プロジェクトを開いて上書き保存すると、図面を開かずに集計できます）";
const char* kReasonOldFormat =
    "旧形式の保存データです（計測図形の座標が保存されていません）。図面の図形と照合しないと面積が決まらないため、"
    "プロジェクトを開いて上書き保存してください";
const char* kReasonUnreadable = "計測図形の保存データ（面積・座標）が読めません。プロジェクトを開いて確かめてください";
const char* kReasonZeroBase = "基準縮尺が 0 のため縮尺の換算ができません。プロジェクトを開いて縮尺を確かめてください";

// Makes an absolute path by text alone: the file need not exist and links are not followed. With
// base /w/case, "../p/a" gives "/w/p/a"; without a base the current folder is used. An already
// absolute path ignores the base.
fs::path resolve(const std::string& stored, const std::optional<fs::path>& base) {
  fs::path p(stored);
  if (p.is_relative()) p = base ? *base / p : fs::current_path() / p;
  return p.lexically_normal();
}

std::string with_place(const std::string& message, const std::optional<std::string>& where) {
  return where ? message + "（" + *where + "）" : message;
}

void check_projects(const json& c) {
  if (!c.is_object() || !c.contains("projects") || !c["projects"].is_array())
    throw CaseError("案件のデータが想定と違います（projects の一覧がありません）");
}

// Builds a fresh document instead of editing c: keys other than format, version, name, note and
// projects are dropped, as are extra keys of a project. The first problem throws CaseError, with
// `where` appended when given.
json validate(const json& c, const std::optional<fs::path>& base, const std::optional<std::string>& where) {
  if (!c.is_object()) throw CaseError(with_place("案件ファイルの中身が想定と違います（最上位がオブジェクトではありません）", where));
  const json fmt = c.contains("format") ? c["format"] : json();
  if (fmt != CASE_FORMAT)
    throw CaseError(with_place("Korvane の案件ファイルではありません（format が " + fmt.dump() + "）", where));
  const json ver = c.contains("version") ? c["version"] : json();
  // The type is tested before the value, since 1.5 would otherwise be cut to 1 and accepted, and a
  // text would throw a JSON error.
  if (!ver.is_number_integer() || ver.get<long long>() < 1)
    throw CaseError(with_place("案件ファイルの版（version）が読めません（" + ver.dump() + "）", where));
  if (ver.get<long long>() > CASE_VERSION)
    throw CaseError(with_place("新しい版の Korvane で作られた案件ファイルです（版 " + ver.dump() +
                                   "）。Korvane を更新してから開いてください",
                               where));
  auto text = [&](const char* key) -> std::string {
    if (!c.contains(key) || c[key].is_null()) return {};
    if (!c[key].is_string()) throw CaseError(with_place("案件名・メモは文字列で保存されている必要があります", where));
    return c[key].get<std::string>();
  };
  json out = json::object();
  out["format"] = CASE_FORMAT;
  out["version"] = ver;
  out["name"] = text("name");
  out["note"] = text("note");
  json projects = json::array();
  const json list = c.contains("projects") && !c["projects"].is_null() ? c["projects"] : json::array();
  if (!list.is_array()) throw CaseError(with_place("案件ファイルのプロジェクト一覧（projects）が読めません", where));
  std::set<std::string> seen;
  std::size_t n = 0;
  for (const json& e : list) {
    ++n;
    const std::string pos = std::to_string(n);
    if (!e.is_object()) throw CaseError(with_place(pos + " 件目のプロジェクトの記録が読めません", where));
    if (!e.contains("path") || !e["path"].is_string() || text::trim(e["path"].get<std::string>()).empty())
      throw CaseError(with_place(pos + " 件目のプロジェクトのパスがありません", where));
    std::string label;
    if (e.contains("label") && !e["label"].is_null()) {
      if (!e["label"].is_string()) throw CaseError(with_place(pos + " 件目のプロジェクトの表示名が文字列ではありません", where));
      label = e["label"].get<std::string>();
    }
    const std::string abs = resolve(e["path"].get<std::string>(), base).string();
    // Repeats are judged by the resolved path, so "a" and "./a" are one project; the first entry
    // and its label stay.
    if (!seen.insert(abs).second) continue;
    projects.push_back({{"path", abs}, {"label", label}});
  }
  out["projects"] = std::move(projects);
  return out;
}

std::string read_text(const fs::path& p, const char* missing, const char* not_utf8, const char* cannot_open) {
  std::error_code ec;
  // This overload does not throw; a lookup that fails gives false and is reported as not found.
  if (!fs::exists(p, ec)) throw CaseFileNotFound(std::string(missing) + p.string());
  std::ifstream in(p, std::ios::binary);
  if (!in) throw CaseError(std::string(cannot_open) + p.string() + "（" + std::strerror(errno) + "）");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The byte order mark goes first, so byte offsets in later parse errors count from the first
  // real character.
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
  if (!text::is_valid_utf8(bytes)) throw CaseError(std::string(not_utf8) + p.string());
  return bytes;
}

// The saved scale zones of a project with the canvas's real-size rule.
class ZoneMap {
 public:
  // Rectangles are left, top, right, bottom, with corners in any order: [10, 0, 0, 5] gives x 0 to
  // 10, y 0 to 5 and area 50. A rectangle or zone scale that is not numeric fails the whole
  // project, since dropping one zone would silently change areas.
  explicit ZoneMap(const json& project) {
    try {
      base_ = project.contains("base_scale") && project["base_scale"].is_number() ? project["base_scale"].get<double>() : 50.0;
      if (project.contains("scale_zones") && project["scale_zones"].is_array()) {
        for (const json& z : project["scale_zones"]) {
          json rect = z.contains("rect") ? z["rect"] : json::array({0, 0, 1, 1});
          const double l = rect.at(0).get<double>(), t = rect.at(1).get<double>();
          const double w = rect.at(2).get<double>() - l, h = rect.at(3).get<double>() - t;
          const double s = z.contains("scale") ? z["scale"].get<double>() : 50.0;
          zones_.push_back({std::min(l, l + w), std::min(t, t + h), std::max(l, l + w), std::max(t, t + h),
                            std::abs(w * h), w == 0 || h == 0, s});
        }
      }
    } catch (const std::exception&) {
      throw CaseError("縮尺ゾーンの保存データが読めません");
    }
  }
  bool empty() const { return zones_.empty(); }
  // Index of the ruling zone at a point, none outside every zone.
  std::optional<std::size_t> zone_at(double x, double y) const {
    // Edges belong to the zone. Where zones overlap the smallest rules, so a detail zone inside a
    // large one wins; with equal areas the earlier one stays because the comparison is strict.
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < zones_.size(); ++i) {
      const Zone& z = zones_[i];
      if (z.degenerate || x < z.x0 || x > z.x1 || y < z.y0 || y > z.y1) continue;
      if (!best || z.area < zones_[*best].area) best = i;
    }
    return best;
  }
  // Throws std::domain_error for a division by a base scale of 0.
  double zone_factor(std::size_t i) const {
    // Tested only when a zone's factor is wanted, so a base scale of 0 leaves figures outside the
    // zones countable at factor 1. Callers catch this type separately to give its own reason.
    if (base_ == 0.0) throw std::domain_error("zero base scale");
    return zones_[i].scale / base_;
  }
  double at(double x, double y) const {
    const auto i = zone_at(x, y);
    return i ? zone_factor(*i) : 1.0;
  }
  // Factor for a whole polygon. When its points fall in two or more zones, the factors are
  // averaged by point count and outside points count as 1: of 4 points, two at factor 2, one at
  // 0.5 and one outside give 1 + 0.125 + 0.25 = 1.375. Otherwise the zone at the given centre
  // decides.
  double region(const PointList& pts, double cx, double cy) const {
    if (zones_.empty()) return 1.0;
    if (pts.size() >= 3) {
      std::map<std::size_t, int> hits;
      int outside = 0;
      for (const PointF& p : pts) {
        if (auto i = zone_at(p.x, p.y)) ++hits[*i];
        else ++outside;
      }
      // One zone plus outside points is not averaged: it falls through to the centre, which gives
      // the zone's factor or 1.
      if (hits.size() >= 2) {
        const double n = static_cast<double>(pts.size());
        double f = outside / n;
        for (const auto& [i, count] : hits) f += zone_factor(i) * count / n;
        return f;
      }
    }
    return at(cx, cy);
  }

 private:
  struct Zone {
    double x0, y0, x1, y1, area;
    bool degenerate;
    double scale;
  };
  std::vector<Zone> zones_;
  double base_ = 50.0;
};

// Halves go away from zero. The last step turns a negative zero into plain 0: -0.001 at 2 places
// would otherwise give -0.0.
double round_dp(double v, int dp) {
  const double f = std::pow(10.0, dp);
  const double r = std::round(v * f) / f;
  return r == 0.0 ? 0.0 : r;
}

// The caller's mode wins and must be one of the three, or CaseError is thrown. A saved mode that
// is missing or unknown falls back to truncate without an error.
std::string resolve_rounding(const json& project, const std::optional<std::string>& explicit_mode) {
  auto known = [](const std::string& m) { return m == "truncate" || m == "ceil" || m == "round"; };
  if (explicit_mode) {
    if (!known(*explicit_mode))
      throw CaseError("端数処理の指定が違います（" + *explicit_mode + "）。truncate／ceil／round のどれかです");
    return *explicit_mode;
  }
  if (project.contains("rounding") && project["rounding"].is_object()) {
    const json& r = project["rounding"];
    const std::string mode = r.contains("mode") && r["mode"].is_string() ? r["mode"].get<std::string>() : "";
    if (known(mode)) {
      // The saved standard is read only when the mode is a known one, and can then override it:
      // mode ceil with mlit gives round.
      const std::string std_key = r.contains("sekisan_std") && r["sekisan_std"].is_string() ? r["sekisan_std"].get<std::string>() : "";
      if (std_key == "kenchiku") return "truncate";
      if (std_key == "mlit") return "round";
      return mode;
    }
  }
  return "truncate";
}

struct GroupDef {
  std::string name;
  bool deduct = false;
  int repeat = 1;  // ×N of the group, 1 when unset or invalid
};

// Copies malformed entries too, so positions still match the saved group numbers. A missing key or
// one that is not an array gives an empty list.
std::vector<json> group_list(const json& project, const char* key) {
  std::vector<json> out;
  if (project.contains(key) && project[key].is_array())
    for (const json& g : project[key]) out.push_back(g);
  return out;
}

// Accepts any index: a group without a usable record is named by its 1-based number, so index 2
// becomes グループ3, and is not deducted.
GroupDef group_def(const std::vector<json>& groups, int index) {
  if (index >= 0 && index < static_cast<int>(groups.size()) && groups[index].is_object()) {
    const json& g = groups[index];
    GroupDef d;
    d.name = g.contains("name") && g["name"].is_string() ? g["name"].get<std::string>() : "グループ" + std::to_string(index + 1);
    d.deduct = g.contains("deduct") && g["deduct"].is_boolean() && g["deduct"].get<bool>();
    if (g.contains("repeat") && g["repeat"].is_number_integer() && g["repeat"].get<long long>() >= 1 &&
        g["repeat"].get<long long>() <= 100000) {
      d.repeat = static_cast<int>(g["repeat"].get<long long>());
    }
    return d;
  }
  return {"グループ" + std::to_string(index + 1), false};
}

// Takes a whole number in range, 2.0 as well as 2. A fraction, a negative, a number too large or
// another type goes to group 0, so the figure is still counted.
int group_index(const json& value, std::size_t count) {
  if (value.is_number()) {
    const double d = value.get<double>();
    if (std::floor(d) == d && d >= 0 && d < static_cast<double>(std::max<std::size_t>(count, 1))) return static_cast<int>(d);
  }
  return 0;
}

// One figure with a settled area in m², already scaled and rounded. An excluded one is counted in
// its group but adds no area.
struct Row {
  int group;
  double value;
  bool excluded;
};
// One figure left undecided. index is its position in the list it was read from; reference holds
// the computed area when there is one.
struct Unresolved {
  int group;
  long long index;
  std::string reason;
  std::optional<double> reference;
};

// Sums the figures of one kind by group and returns the groups in index order, which the std::map
// gives. A group appears only if a row or an unresolved entry names it. total receives the sum
// over the groups, deducted ones subtracted.
json group_kind(const std::string& kind, const std::vector<json>& defs, const std::vector<Row>& rows,
                const std::vector<Unresolved>& unresolved, int dp, double& total) {
  std::map<int, json> groups;
  auto entry = [&](int g) -> json& {
    auto it = groups.find(g);
    if (it == groups.end()) {
      const GroupDef d = group_def(defs, g);
      it = groups.emplace(g, json{{"kind", kind}, {"index", g}, {"name", d.name}, {"deduct", d.deduct}, {"count", 0},
                                  {"excluded_count", 0}, {"area_m2", 0.0}, {"repeat", d.repeat},
                                  {"unresolved_count", 0}})
               .first;
    }
    return it->second;
  };
  for (const Row& r : rows) {
    json& e = entry(r.group);
    if (r.excluded) {
      e["excluded_count"] = e["excluded_count"].get<int>() + 1;
    } else {
      e["count"] = e["count"].get<int>() + 1;
      e["area_m2"] = e["area_m2"].get<double>() + r.value;
    }
  }
  for (const Unresolved& u : unresolved) {
    json& e = entry(u.group);
    e["unresolved_count"] = e["unresolved_count"].get<int>() + 1;
  }
  json out = json::array();
  total = 0.0;
  for (auto& [g, e] : groups) {
    // The group's ×N counts as in the window: its rows once, times N.
    const double once = round_dp(e["area_m2"].get<double>(), dp);
    const int repeat = e["repeat"].get<int>();
    if (repeat >= 2) e["once_m2"] = once;
    // With rows adding up to 12.34 and a repeat of 3, once_m2 is 12.34 and area_m2 37.02; rounding
    // after multiplying alone could make them disagree.
    e["area_m2"] = round_dp(once * repeat, dp);
    total += e["deduct"].get<bool>() ? -e["area_m2"].get<double>() : e["area_m2"].get<double>();
    out.push_back(e);
  }
  total = round_dp(total, dp);
  return out;
}

json unresolved_json(const std::string& kind, const std::vector<json>& defs, const std::vector<Unresolved>& items) {
  json out = json::array();
  for (const Unresolved& u : items) {
    out.push_back({{"kind", kind},
                   {"group", group_def(defs, u.group).name},
                   {"group_index", u.group},
                   {"index", u.index},
                   {"reason", u.reason},
                   {"reference_m2", u.reference ? json(*u.reference) : json()}});
  }
  return out;
}

std::string stem_of(const fs::path& p) { return p.stem().string(); }

}  // namespace

std::string case_kind_label(const std::string& kind) {
  if (kind == "measure") return "計測";
  if (kind == "manual") return "手動計測";
  return kind;
}

std::string case_rounding_label(const std::string& mode) {
  if (mode == "truncate") return "切捨て";
  if (mode == "ceil") return "切上げ";
  if (mode == "round") return "四捨五入";
  return mode;
}

json new_case(const std::string& name) {
  // projects must be an explicit array, since check_projects refuses null.
  return {{"format", CASE_FORMAT}, {"version", CASE_VERSION}, {"name", name}, {"note", ""}, {"projects", json::array()}};
}

// Stores the path absolute, so it no longer depends on the current folder. When an entry resolves
// to the same path it returns false and changes nothing, the label included.
bool add_project(json& c, const std::string& path, const std::string& label) {
  check_projects(c);
  if (text::trim(path).empty()) throw CaseError("プロジェクトのパスが空です");
  const std::string abs = resolve(path, std::nullopt).string();
  for (const json& e : c["projects"]) {
    if (e.is_object() && e.contains("path") && e["path"].is_string() && resolve(e["path"].get<std::string>(), std::nullopt).string() == abs)
      return false;
  }
  c["projects"].push_back({{"path", abs}, {"label", label}});
  return true;
}

// The index counts from 0, and a bad one throws before anything changes. The record is copied
// first because erase destroys it.
json remove_project(json& c, long long index) {
  check_projects(c);
  json& list = c["projects"];
  if (index < 0 || index >= static_cast<long long>(list.size()))
    throw CaseIndexError("指定の番号（" + std::to_string(index) + "）のプロジェクトは案件に入っていません（入っているのは " +
                         std::to_string(list.size()) + " 件）");
  json removed = list[static_cast<std::size_t>(index)];
  list.erase(list.begin() + index);
  return removed;
}

// Returns the absolute path written. Relative project paths in c are taken from the current
// folder, not from the target's. A failed write passes through as FileWriteError.
std::string save_case(const std::string& path, const json& c) {
  const fs::path target = fs::absolute(path).lexically_normal();
  const fs::path folder = target.parent_path();
  const json checked = validate(c, std::nullopt, std::string("保存する案件"));
  json out = json::object();
  out["format"] = CASE_FORMAT;
  out["version"] = CASE_VERSION;
  out["name"] = checked["name"];
  out["note"] = checked["note"];
  json projects = json::array();
  for (const json& e : checked["projects"]) {
    const fs::path abs(e["path"].get<std::string>());
    fs::path rel = abs.lexically_relative(folder);
    // With the case file in /w/case, project /w/p/a is stored as "../p/a", so the whole tree can
    // be moved. An empty result means there is no relative form, and the absolute path is kept.
    const std::string stored = rel.empty() ? abs.generic_string() : rel.generic_string();
    projects.push_back({{"path", stored}, {"label", e["label"]}});
  }
  out["projects"] = std::move(projects);
  AtomicFileOptions options;
  options.temp_prefix = ".kvcase_save_";
  options.sync_optional = true;
  // dump runs while the arguments are built, so text that is not UTF-8 throws before a temporary
  // file exists.
  AtomicFile::write_bytes(target.string(), out.dump(2, ' ', false) + "\n", options);
  return target.string();
}

// Returns the validated copy, not the raw JSON: stored relative paths come back absolute, resolved
// against the case file's own folder.
json load_case(const std::string& path) {
  const fs::path p = fs::absolute(path).lexically_normal();
  const std::string text = read_text(p, "案件ファイルが見つかりません: ", "案件ファイルの文字コードが UTF-8 ではありません: ",
                                     "案件ファイルを開けません: ");
  if (text::trim(text).empty())
    throw CaseError("案件ファイルが空です（書き込みが途中で止まった可能性があります）: " + p.string());
  json parsed;
  try {
    parsed = parse_json_text(text);
  } catch (const JsonTextError& e) {
    if (e.byte == 0) throw CaseError(std::string("案件ファイルの形式が読めません（") + e.what() + "）: " + p.string());
    // The byte offset of the error, turned into a 1-based line and column.
    const std::size_t at = std::min<std::size_t>(e.byte - 1, text.size());
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < at; ++i) {
      if (text[i] == '\n') ++line, col = 1;
      else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++col;
    }
    throw CaseError("案件ファイルの形式が読めません（" + std::to_string(line) + " 行目 " + std::to_string(col) +
                    " 文字目）: " + p.string());
  }
  return validate(parsed, p.parent_path(), p.filename().string());
}

// Works from the saved data alone. A figure ends as a row, as unresolved, or is left out; measured
// figures are handled first, then manual ones, and group_kind sums each kind. Without a
// rounding_mode the project's own is used. An unusable file throws CaseError, which summarize_case
// records.
json summarize_project(const std::string& path, const std::optional<std::string>& rounding_mode, int dp,
                       const std::string& label) {
  if (dp < 0) throw CaseError("小数桁数の指定が違います（" + std::to_string(dp) + "）");
  const fs::path p = fs::absolute(path).lexically_normal();
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) throw CaseFileNotFound("プロジェクトファイルが見つかりません: " + p.string());
  json data;
  try {
    data = ProjectSerializer::load(p.string());
  } catch (const ProjectLoadError& e) {
    throw CaseError("プロジェクトファイルを読めません: " + p.string() + "\n" + e.what());
  } catch (const ProjectOpenError& e) {
    throw CaseError("プロジェクトファイルを開けません: " + p.string() + "（" + e.what() + "）");
  }
  if (!data.is_object()) throw CaseError("プロジェクトファイルの中身が想定と違います: " + p.string());
  try {
    const std::string mode = resolve_rounding(data, rounding_mode);
    const ZoneMap zones(data);
    const bool guard = ProjectSerializer::legacy_huge_region_guard(&data);
    std::vector<json> measure_defs = group_list(data, "measure_groups");
    if (measure_defs.empty()) measure_defs.push_back({{"name", "グループ1"}});
    std::vector<json> manual_defs = group_list(data, "manual_groups_def");
    if (manual_defs.empty()) manual_defs.push_back({{"name", "グループ1"}});
    std::vector<Row> measure_rows, manual_rows;
    std::vector<Unresolved> measure_open, manual_open;
    std::vector<std::string> notes;

    const json regions = data.contains("measured_regions") && data["measured_regions"].is_array() ? data["measured_regions"] : json::array();
    // Without measured regions the older selection lists are tried. They show that figures existed
    // but give no area, so each entry becomes unresolved instead of vanishing.
    if (regions.empty()) {
      std::vector<json> selections;
      auto take = [&](const char* key) {
        if (data.contains(key) && data[key].is_array())
          for (const json& e : data[key]) selections.push_back(e);
      };
      take("measure_group_map_v3");
      // measure_group_map_v3 stands alone when it has entries. Otherwise composed_selections and
      // selected_entities are joined, and selected_entity_ids is read only when selected_entities
      // added nothing.
      if (selections.empty()) {
        take("composed_selections");
        const std::size_t before = selections.size();
        take("selected_entities");
        if (selections.size() == before) take("selected_entity_ids");
      }
      long long i = 0;
      for (const json& s : selections) {
        int g = 0;
        if (s.is_object()) g = group_index(s.contains("group_id") ? s["group_id"] : s.value("measure_group", json(0)), measure_defs.size());
        measure_open.push_back({g, i++, kReasonOldFormat, std::nullopt});
      }
    }
    int dropped = 0;
    // Starts at -1 and is raised at the top of the loop, so after any continue the index still
    // matches the position in the saved list.
    long long i = -1;
    for (const json& r : regions) {
      ++i;
      if (!r.is_object()) {
        measure_open.push_back({0, i, kReasonUnreadable, std::nullopt});
        continue;
      }
      const int g = group_index(r.value("measure_group", json(0)), measure_defs.size());
      // One unreadable figure must not lose the project: a JSON error inside, such as a point with
      // one coordinate, makes only this figure unresolved.
      try {
        PointList pts;
        if (r.contains("points") && r["points"].is_array())
          for (const json& pt : r["points"]) pts.push_back({pt.at(0).get<double>(), pt.at(1).get<double>()});
        const json area_v = r.contains("area") && !r["area"].is_null() ? r["area"] : json(0);
        const json cx_v = r.value("cx", json(0)), cy_v = r.value("cy", json(0));
        if (!area_v.is_number() || !cx_v.is_number() || !cy_v.is_number()) {
          measure_open.push_back({g, i, kReasonUnreadable, std::nullopt});
          continue;
        }
        const double area = area_v.get<double>(), cx = cx_v.get<double>(), cy = cy_v.get<double>();
        // Fewer than 2 points and a centre at exactly 0, 0 leave no position at all, so the figure
        // is only counted for the note. With another centre it goes on, as its area is stored
        // separately.
        if (pts.size() < 2) {
          if (cx == 0.0 && cy == 0.0) {
            ++dropped;
            continue;
          }
        }
        // Not an error: such a figure appears neither as a row nor as unresolved.
        if (area <= 0) continue;
        const bool excluded = r.value("subtract", false);
        double factor = 1.0;
        try {
          factor = zones.region(pts, cx, cy);
        } catch (const std::domain_error&) {
          // Caught here because std::domain_error is also a std::exception, and the outer handler
          // would report the figure as unreadable.
          measure_open.push_back({g, i, kReasonZeroBase, std::nullopt});
          continue;
        }
        // The factor is for lengths, hence squared: an area of 3,000,000 in a zone of scale 100
        // over base 50 gives 3,000,000 * 2 * 2 * 0.000001 = 12 m².
        const double value = _truncate_area(area * factor * factor * kM2PerUnit, dp, mode);
        bool boxed = false;
        if (pts.size() >= 3) {
          double x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
          for (const PointF& q : pts) x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
          boxed = (x1 - x0) * (y1 - y0) != 0.0;
        }
        // Tested after the value is known so that it can be passed on as reference. Excluded
        // figures stay rows, since they add no area either way.
        if (guard && !excluded && boxed) {
          measure_open.push_back({g, i, kReasonOldVersion, value});
          continue;
        }
        measure_rows.push_back({g, value, excluded});
      } catch (const std::exception&) {
        measure_open.push_back({g, i, kReasonUnreadable, std::nullopt});
      }
    }
    if (dropped > 0)
      notes.push_back("座標も重心も保存されていない計測図形 " + std::to_string(dropped) +
                      " 件は、開いたときにも戻らないため集計に含めていません");

    ManualShapeList shapes;
    try {
      shapes = ProjectSerializer::_deserialize_manual_shapes(data.contains("manual_shapes") ? data["manual_shapes"] : json::array());
    } catch (const std::exception&) {
      throw CaseError("手動計測図形の保存データが読めません（プロジェクトを開いても復元できない状態です）");
    }
    long long k = -1;
    for (const auto& s : shapes) {
      ++k;
      // Open or null shapes are passed over, but k still counts them, so the index stays the
      // position in the list.
      if (!s || !s->closed) continue;
      const int g = s->group_id >= 0 && s->group_id < static_cast<int>(manual_defs.size()) ? s->group_id : 0;
      double cx = 0, cy = 0;
      for (const PointF& q : s->vertices) cx += q.x, cy += q.y;
      // The mean of the vertices, not the centre of area. The zone at this one point decides the
      // factor, without the averaging that region does for measured figures.
      if (!s->vertices.empty()) cx /= static_cast<double>(s->vertices.size()), cy /= static_cast<double>(s->vertices.size());
      double factor = 1.0;
      try {
        factor = s->vertices.empty() ? 1.0 : zones.at(cx, cy);
      } catch (const std::domain_error&) {
        manual_open.push_back({g, k, kReasonZeroBase, std::nullopt});
        continue;
      }
      manual_rows.push_back({g, _truncate_area(s->area * factor * factor * kM2PerUnit, dp, mode), s->subtract});
    }

    double measure_total = 0, manual_total = 0;
    json groups = group_kind("measure", measure_defs, measure_rows, measure_open, dp, measure_total);
    for (json& g : group_kind("manual", manual_defs, manual_rows, manual_open, dp, manual_total)) groups.push_back(g);
    json unresolved = unresolved_json("measure", measure_defs, measure_open);
    for (json& u : unresolved_json("manual", manual_defs, manual_open)) unresolved.push_back(u);
    std::string drawing;
    if (data.contains("dxf_path") && data["dxf_path"].is_string()) {
      std::string d = data["dxf_path"].get<std::string>();
      // Where a backslash is no path separator, filename() would return the whole text;
      // C:\d\plan.dxf becomes plan.dxf this way.
      std::replace(d.begin(), d.end(), '\\', '/');
      drawing = fs::path(d).filename().string();
    }
    json out = json::object();
    out["path"] = p.string();
    out["label"] = label.empty() ? stem_of(p) : label;
    out["drawing"] = drawing;
    out["app_version"] = data.contains("app_version") && data["app_version"].is_string() ? data["app_version"].get<std::string>() : "";
    out["rounding_mode"] = mode;
    out["groups"] = std::move(groups);
    out["measure_total_m2"] = measure_total;
    out["manual_total_m2"] = manual_total;
    out["total_m2"] = round_dp(measure_total + manual_total, dp);
    out["unresolved"] = std::move(unresolved);
    out["notes"] = notes;
    return out;
  } catch (const CaseError&) {
    // Keeps the specific message, which the handler below would replace with a general one.
    throw;
  } catch (const std::exception&) {
    throw CaseError("プロジェクトファイルの中身が想定と違います: " + p.string());
  }
}

// One bad project does not stop the rest: those without a regular file go to missing, those that
// throw CaseError to errors, and neither adds to the totals. A wrong rounding_mode or a negative
// dp therefore shows up as an error of each project found, not as an exception.
json summarize_case(const json& c, const std::optional<std::string>& case_path,
                    const std::optional<std::string>& rounding_mode, int dp) {
  check_projects(c);
  std::optional<fs::path> base;
  if (case_path) base = fs::absolute(*case_path).lexically_normal().parent_path();
  json out = json::object();
  out["name"] = c.contains("name") && c["name"].is_string() ? c["name"].get<std::string>() : "";
  json projects = json::array(), missing = json::array(), errors = json::array();
  std::set<std::string> names, modes;
  long long unresolved = 0;
  double total = 0;
  for (const json& e : c["projects"]) {
    if (!e.is_object() || !e.contains("path") || !e["path"].is_string() || text::trim(e["path"].get<std::string>()).empty()) {
      errors.push_back({{"path", ""}, {"label", ""}, {"reason", "プロジェクトの記録にパスがありません"}});
      continue;
    }
    const fs::path p = resolve(e["path"].get<std::string>(), base);
    std::string name = e.contains("label") && e["label"].is_string() && !e["label"].get<std::string>().empty()
                           ? e["label"].get<std::string>()
                           : stem_of(p);
    // Labels must differ because they are keys in by_group and column heads in the export. A third
    // "A" after "A" and "A (2)" becomes "A (3)". Missing projects use up a name as well.
    if (names.count(name)) {
      for (int n = 2;; ++n) {
        const std::string candidate = name + " (" + std::to_string(n) + ")";
        if (!names.count(candidate)) {
          name = candidate;
          break;
        }
      }
    }
    names.insert(name);
    std::error_code ec;
    // Only a regular file counts: a device or pipe named in a received case would hang the read.
    if (!fs::is_regular_file(p, ec)) {
      missing.push_back(p.string());
      continue;
    }
    try {
      json s = summarize_project(p.string(), rounding_mode, dp, name);
      modes.insert(s["rounding_mode"].get<std::string>());
      unresolved += static_cast<long long>(s["unresolved"].size());
      total += s["total_m2"].get<double>();
      projects.push_back(std::move(s));
    } catch (const CaseError& ex) {
      errors.push_back({{"path", p.string()}, {"label", name}, {"reason", ex.what()}});
    }
  }
  json by_group = json::array();
  // Maps kind, name and deduct to a position in by_group, not to a reference, as push_back may
  // move the elements. With deduct in the key, added and deducted areas do not share a row.
  std::map<std::tuple<std::string, std::string, bool>, std::size_t> at;
  for (const json& s : projects) {
    for (const json& g : s["groups"]) {
      const auto key = std::make_tuple(g["kind"].get<std::string>(), g["name"].get<std::string>(), g["deduct"].get<bool>());
      auto it = at.find(key);
      if (it == at.end()) {
        it = at.emplace(key, by_group.size()).first;
        by_group.push_back({{"kind", g["kind"]}, {"name", g["name"]}, {"deduct", g["deduct"]}, {"area_m2", 0.0},
                            {"projects", json::object()}, {"unresolved_count", 0}});
      }
      json& m = by_group[it->second];
      m["area_m2"] = m["area_m2"].get<double>() + g["area_m2"].get<double>();
      const std::string label = s["label"].get<std::string>();
      // Two groups of one project can share a name, so their areas are added instead of the second
      // replacing the first.
      const double before = m["projects"].contains(label) ? m["projects"][label].get<double>() : 0.0;
      m["projects"][label] = round_dp(before + g["area_m2"].get<double>(), dp);
      m["unresolved_count"] = m["unresolved_count"].get<int>() + g["unresolved_count"].get<int>();
    }
  }
  for (json& m : by_group) m["area_m2"] = round_dp(m["area_m2"].get<double>(), dp);
  out["projects"] = std::move(projects);
  out["by_group"] = std::move(by_group);
  out["total_m2"] = round_dp(total, dp);
  out["missing"] = std::move(missing);
  out["errors"] = std::move(errors);
  out["unresolved_count"] = unresolved;
  out["rounding_modes"] = json(std::vector<std::string>(modes.begin(), modes.end()));
  return out;
}

// Needs a summary made by summarize_case, because operator[] on a const object must not be given a
// missing key. Project columns and the per-project cells below them line up only because both
// follow the order of projects.
TableRows case_rows_for_export(const json& summary) {
  TableRows rows;
  TableRow head{std::string("区分"), std::string("グループ"), std::string("差引")};
  std::vector<std::string> labels;
  for (const json& p : summary["projects"]) labels.push_back(p["label"].get<std::string>());
  for (const std::string& l : labels) head.push_back(l + "(m²)");
  head.push_back(std::string("合計(m²)"));
  head.push_back(std::string("要確認(件)"));
  const std::size_t width = head.size();
  rows.push_back(head);
  for (const json& g : summary["by_group"]) {
    TableRow r{case_kind_label(g["kind"].get<std::string>()), g["name"].get<std::string>(),
               std::string(g["deduct"].get<bool>() ? "差引(−)" : "")};
    for (const std::string& l : labels) {
      if (g["projects"].contains(l)) r.push_back(g["projects"][l].get<double>());
      else r.push_back(std::monostate{});
    }
    r.push_back(g["area_m2"].get<double>());
    r.push_back(static_cast<long long>(g["unresolved_count"].get<int>()));
    rows.push_back(std::move(r));
  }
  // Project totals are net of deductions, whereas the group rows above show deducted areas without
  // a minus, so a column does not simply add up to this row.
  TableRow total{std::string("合計"), std::monostate{}, std::monostate{}};
  for (const json& p : summary["projects"]) total.push_back(p["total_m2"].get<double>());
  total.push_back(summary["total_m2"].get<double>());
  total.push_back(summary["unresolved_count"].get<long long>());
  rows.push_back(std::move(total));
  if (summary["unresolved_count"].get<long long>() > 0) {
    TableRow r{std::string("要確認"), std::string("図面を開かないと決まらない図形（件）"), std::monostate{}};
    for (const json& p : summary["projects"]) r.push_back(static_cast<long long>(p["unresolved"].size()));
    r.push_back(std::monostate{});
    r.push_back(summary["unresolved_count"].get<long long>());
    rows.push_back(std::move(r));
  }
  for (const json& m : summary["missing"]) rows.push_back({std::string("見つからないプロジェクト"), m.get<std::string>(), std::monostate{}});
  for (const json& e : summary["errors"])
    rows.push_back({std::string("読めないプロジェクト"), e["path"].get<std::string>(), e["reason"].get<std::string>()});
  if (!summary["rounding_modes"].empty()) {
    std::string modes;
    for (const json& m : summary["rounding_modes"]) modes += (modes.empty() ? "" : "・") + case_rounding_label(m.get<std::string>());
    rows.push_back({std::string("端数処理"), modes, std::monostate{}});
  }
  // The rows have 3 cells or the full width, and the head has at least 5, so this only fills short
  // rows and cuts nothing.
  for (TableRow& r : rows) r.resize(width);
  return rows;
}

}  // namespace korvane
