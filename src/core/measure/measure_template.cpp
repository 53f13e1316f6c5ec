/*
 * Carries measure groups, manual groups and output settings between the program's state and a JSON
 * template. clean_groups and clean_settings are the common gate: validate_template runs them
 * strictly and throws TemplateError on a malformed value, while extraction, applying and
 * describing run them leniently and drop what they cannot read. apply_groups combines a template's
 * groups with an existing JSON list, in the form measure_groups_json and manual_groups_json write,
 * and the from_json functions turn such a list back into structs. Groups are matched by trimmed
 * name, but their order matters too, because figures hold their group by position.
 */
#include "core/measure/measure_template.h"

#include "core/canvas/canvas_model.h"
#include "core/format/number_format.h"
#include "core/text/text_trim.h"
#include "core/text/unicode_text.h"

#include <cmath>
#include <map>
#include <optional>
#include <set>

namespace korvane {

namespace {

using json = TemplateJson;

// One output setting with its permitted values. The value is what a template stores; the labels
// appear only in messages and in describe.
struct Domain {
  const char* key;
  const char* label;
  std::vector<std::pair<const char*, const char*>> values;  // value → label
};

// Built on the first call and kept for the whole run, so references returned by domain stay valid.
// Each key in SETTINGS_KEYS needs an entry here, because clean_settings looks up each one it
// finds.
const std::vector<Domain>& setting_domains() {
  static const std::vector<Domain> d{
      {"rounding_mode", "端数処理", {{"truncate", "切捨て"}, {"ceil", "切上げ"}, {"round", "四捨五入"}}},
      {"sekisan_std",
       "積算基準",
       {{"manual", "手動設定"}, {"kenchiku", "建築基準法系"}, {"mlit", "国交省 公共建築数量積算基準"}}},
      {"calc_method", "計算根拠", {{"gauss", "座標求積法"}, {"sansa", "三斜求積法"}, {"heron", "ヘロンの公式"}}},
      {"unit", "単位（計測）", {{"mm2", "mm²"}, {"m2", "m²"}, {"cm2", "cm²"}, {"tsubo", "坪"}}},
      {"manual_unit", "単位（手動計測）", {{"mm2", "mm²"}, {"m2", "m²"}, {"cm2", "cm²"}, {"tsubo", "坪"}}},
      {"preset_key",
       "書式",
       {{"kenchiku", "建築確認"}, {"kancho", "官庁営繕"}, {"minkan", "民間設計"}, {"survey", "測量成果品"}}},
      {"measure_purpose",
       "計測目的",
       {{"unspecified", "未指定"}, {"glass", "ガラス"}, {"sash", "サッシ"}, {"structure", "その他構造物"}}},
  };
  return d;
}

const Domain& domain(std::string_view key) {
  for (const Domain& d : setting_domains())
    if (key == d.key) return d;
  // Signals a key missing from the table above, a mistake in the program and not in the template,
  // hence not a TemplateError.
  throw std::logic_error("unknown template setting");
}

const char* group_key_label(std::string_view key) {
  if (key == "name") return "名前";
  if (key == "deduct") return "差引";
  if (key == "thickness_mm") return "厚み";
  if (key == "slope_ratio") return "勾配";
  if (key == "repeat") return "繰り返し（×N）";
  // Any key not named above ends here, so a new group key needs its own line or messages will call
  // it a floor.
  return "階";
}

const char* kind_label(std::string_view kind) { return kind == "manual_groups" ? "手動計測グループ" : "計測グループ"; }

// The printed form of a value in messages: at most 40 characters.
std::string short_form(const json& v) {
  // The replace handler keeps dump from throwing on invalid UTF-8, which would otherwise hide the
  // error message being built.
  const std::string s = v.dump(-1, ' ', false, json::error_handler_t::replace);
  std::size_t cps = 0, i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of a UTF-8 character, so the cut never falls inside one: "階"
    // starts with 0xE9, 0xE9 >> 4 is 14, so 3 bytes are counted as one character.
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    // Tested only while text remains, so a value of exactly 40 characters comes back whole and the
    // 41st brings the ellipsis. The quotes around a JSON string count too.
    if (cps == 40) return s.substr(0, i) + "…";
    i += len;
    ++cps;
  }
  return s;
}

std::string trimmed(std::string_view s) { return std::string(trim_space(s)); }

// Accepts whole numbers in either JSON form: 3 and 3.0 both give 3, while 2.5, true and "3" give
// nothing.
std::optional<long long> integral(const json& v) {
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The bound keeps the cast within long long, whose maximum is about 9.22e18; converting a
    // larger double would be undefined.
    if (std::isfinite(d) && std::floor(d) == d && std::abs(d) < 9e18) return static_cast<long long>(d);
  }
  return std::nullopt;
}

std::optional<double> finite_number(const json& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// One group value normalised, or nothing when it fails.
std::optional<json> normal_value(std::string_view key, const json& v, bool from_state) {
  // The lenient path also takes 0 and 1 for a deduct flag, so a state holding numbers keeps its
  // setting; a template read strictly must hold true or false.
  if (key == "deduct") {
    if (v.is_boolean()) return v;
    if (from_state) {
      if (auto n = integral(v); n && (*n == 0 || *n == 1)) return json(*n == 1);
    }
    return std::nullopt;
  }
  if (key == "thickness_mm" || key == "slope_ratio") {
    // Zero is valid and stands for no thickness or no slope. Only thickness has an upper limit.
    auto d = finite_number(v);
    if (!d || *d < 0) return std::nullopt;
    if (key == "thickness_mm" && *d > TEMPLATE_MAX_THICKNESS_MM) return std::nullopt;
    // Stored as a floating-point number even when given as an integer, so 100 is written to the
    // file as 100.0.
    return json(static_cast<double>(*d));
  }
  auto n = integral(v);
  if (!n) return std::nullopt;
  if (key == "repeat") return *n >= 1 ? std::optional<json>(json(*n)) : std::nullopt;
  // Both limits are inclusive. A floor outside them is refused, not moved to the nearest limit.
  if (*n < TEMPLATE_FLOOR_MIN || *n > TEMPLATE_FLOOR_MAX) return std::nullopt;
  return json(*n);
}

// Returns a new array holding only readable groups, each with a non-empty name. Strict reading
// throws at the first bad element or value; lenient reading skips the element or leaves the value
// out. A null or absent list is an empty one in both cases.
json clean_groups(const json* list, std::string_view kind, bool strict) {
  json out = json::array();
  if (!list || list->is_null()) return out;
  const std::string k = kind_label(kind);
  if (!list->is_array()) {
    if (strict) throw TemplateError("計測テンプレートの" + k + "の形式を読めません（一覧になっていません）。");
    return out;
  }
  std::size_t n = 0;
  for (const json& el : *list) {
    // Counted before the element is checked, so positions in messages and substitute names refer
    // to the original list: leniently, [7, {}] gives one group named "グループ2".
    ++n;
    const std::string pos = std::to_string(n);
    if (!el.is_object()) {
      if (strict) throw TemplateError("計測テンプレートの" + k + " " + pos + " 番目の形式を読めません（" + short_form(el) + "）。");
      continue;
    }
    json g = json::object();
    std::string name;
    const auto it = el.find("name");
    if (it != el.end() && it->is_string()) name = trimmed(it->get<std::string>());
    if (name.empty()) {
      if (strict) {
        const json shown = it == el.end() ? json() : *it;
        throw TemplateError("計測テンプレートの" + k + " " + pos + " 番目の名前を読めません（" + short_form(shown) + "）。");
      }
      name = "グループ" + pos;
    }
    g["name"] = name;
    // Starts at 1 because the name was settled above with rules of its own.
    for (std::size_t ki = 1; ki < GROUP_KEYS.size(); ++ki) {
      const std::string key = GROUP_KEYS[ki];
      const auto v = el.find(key);
      // Null counts as absent even in strict reading. The key stays out of the result, so a merge
      // leaves the existing group's value as it is.
      if (v == el.end() || v->is_null()) continue;
      if (auto normal = normal_value(key, *v, !strict)) {
        g[key] = *normal;
      } else if (strict) {
        throw TemplateError("計測テンプレートの" + k + " " + pos + " 番目「" + name + "」の" + group_key_label(key) +
                            "の値を読めません（" + short_form(*v) + "）。");
      }
    }
    out.push_back(std::move(g));
  }
  return out;
}

// Keeps only settings that have a readable value, so an absent key means "leave the current
// setting alone". Strict reading objects to a wrong type only: a string outside the permitted
// values, such as "floor" for rounding_mode, is left out in both modes.
json clean_settings(const json* settings, bool strict) {
  json out = json::object();
  if (!settings || settings->is_null()) return out;
  if (!settings->is_object()) {
    if (strict) throw TemplateError("計測テンプレートの出力の設定の形式を読めません。");
    return out;
  }
  for (const char* key : SETTINGS_KEYS) {
    const auto v = settings->find(key);
    if (v == settings->end() || v->is_null()) continue;
    const Domain& d = domain(key);
    // The two unit settings may also be given as a position in UNIT_KEYS, and are then stored as
    // the key at that position.
    const bool unit = std::string_view(key) == "unit" || std::string_view(key) == "manual_unit";
    if (strict && !v->is_string() && !(unit && integral(*v))) {
      throw TemplateError(std::string("計測テンプレートの出力の設定「") + d.label + "」の値を読めません（" +
                          short_form(*v) + "）。");
    }
    if (unit && !v->is_string()) {
      // The range check must come before the look-up; a position outside the list leaves the
      // setting out.
      if (auto idx = integral(*v); idx && *idx >= 0 && *idx < static_cast<long long>(UNIT_KEYS.size()))
        out[key] = UNIT_KEYS[*idx];
      continue;
    }
    if (!v->is_string()) continue;
    const std::string s = v->get<std::string>();
    for (const auto& [value, label] : d.values) {
      if (s == value) {
        out[key] = s;
        break;
      }
    }
  }
  return out;
}

// The pointer leads into obj and holds only while obj lives and that entry is not replaced. Null
// is returned for a non-object as well as for a missing key.
const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Trimmed, so " 1F " and "1F" count as the same group when matching; empty when there is no
// readable name.
std::string group_name(const json& g) {
  if (!g.is_object()) return {};
  const auto it = g.find("name");
  return it != g.end() && it->is_string() ? trimmed(it->get<std::string>()) : std::string();
}

// The value a missing key stands for when apply_groups decides whether a merge changed anything;
// repeat and floor both default to 1.
json group_default(std::string_view key) {
  if (key == "deduct") return false;
  if (key == "thickness_mm" || key == "slope_ratio") return 0.0;
  return 1;
}

std::string brackets_join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += "「" + n + "」";
  return out;
}

// Rounding to two decimals first hides binary remainders, such as those from multiplying a slope
// ratio by 10.
std::string short_general(double v) {
  const double r = std::round(v * 100.0) / 100.0;
  return format_general(r, 6);
}

}  // namespace

std::string not_a_template_message() {
  return "Korvane の計測テンプレート（.kvtpl）ではありません。ファイルを選び直してください。";
}

// Returns a rebuilt template that holds known keys only; the input is not altered and unknown keys
// are dropped. Missing or null texts become empty strings, and missing groups or settings become
// empty containers.
TemplateJson validate_template(const TemplateJson& tpl) {
  // contains has to come before the look-up, since operator[] on a const object requires the key
  // to exist.
  if (!tpl.is_object() || !tpl.contains("format") || tpl["format"] != TEMPLATE_FORMAT)
    throw TemplateError(not_a_template_message());
  const json* ver = member(tpl, "version");
  // The version must be stored as an integer, so 1.0 is refused with the same message as a file of
  // another kind.
  if (!ver || !ver->is_number_integer() || ver->get<long long>() < 1) throw TemplateError(not_a_template_message());
  // Checked before the other fields, so a newer template gets the advice to update and not a
  // complaint about a field this version cannot read.
  if (ver->get<long long>() > TEMPLATE_VERSION) {
    throw TemplateError("この計測テンプレートは新しい版の Korvane で作られています（テンプレート形式 " +
                        std::to_string(ver->get<long long>()) + "・この版で読めるのは " +
                        std::to_string(TEMPLATE_VERSION) + " まで）。Korvane を更新してから開いてください。");
  }
  const std::pair<const char*, const char*> texts[] = {
      {"name", "名前"}, {"note", "メモ"}, {"created", "作成日"}, {"app_version", "作成した版"}};
  for (const auto& [key, label] : texts) {
    const json* v = member(tpl, key);
    if (v && !v->is_null() && !v->is_string())
      throw TemplateError(std::string("計測テンプレートの") + label + "を読めません（" + short_form(*v) + "）。");
  }
  auto text_of = [&](const char* key) {
    const json* v = member(tpl, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
  };
  json out = json::object();
  out["format"] = TEMPLATE_FORMAT;
  // Keeps the version as read and does not raise it to TEMPLATE_VERSION.
  out["version"] = *ver;
  out["name"] = trimmed(text_of("name"));
  out["note"] = trimmed(text_of("note"));
  out["created"] = text_of("created");
  if (const std::string app = text_of("app_version"); !app.empty()) out["app_version"] = app;
  out["measure_groups"] = clean_groups(member(tpl, "measure_groups"), "measure_groups", true);
  out["manual_groups"] = clean_groups(member(tpl, "manual_groups"), "manual_groups", true);
  out["settings"] = clean_settings(member(tpl, "settings"), true);
  return out;
}

// Writes the fields as they are, ids included, without range checks; extract_template does the
// cleaning. Array order follows the group order.
TemplateJson measure_groups_json(const std::vector<MeasureGroup>& groups) {
  json out = json::array();
  for (const MeasureGroup& g : groups) {
    out.push_back({{"id", g.id},
                   {"name", g.name},
                   {"deduct", g.deduct},
                   {"thickness_mm", g.thickness_mm},
                   {"slope_ratio", g.slope_ratio},
                   {"repeat", g.repeat},
                   {"floor", g.floor}});
  }
  return out;
}

TemplateJson manual_groups_json(const std::vector<ManualGroup>& groups) {
  json out = json::array();
  for (const ManualGroup& g : groups) {
    out.push_back({{"id", g.id},
                   {"name", g.name},
                   {"deduct", g.deduct},
                   {"thickness_mm", g.thickness_mm},
                   {"slope_ratio", g.slope_ratio},
                   {"repeat", g.repeat}});
  }
  return out;
}

namespace {

// Serves both group structs. A missing key keeps the struct's default; a present but unreadable id
// or measure becomes 0 and a repeat becomes 1, while an unreadable name or deduct is ignored.
template <class G>
void fill_common(G& g, const json& o) {
  if (auto id = o.find("id"); id != o.end()) g.id = integral(*id).value_or(0);
  if (auto v = o.find("name"); v != o.end() && v->is_string()) g.name = v->get<std::string>();
  if (auto v = o.find("deduct"); v != o.end() && v->is_boolean()) g.deduct = v->get<bool>();
  if (auto v = o.find("thickness_mm"); v != o.end()) g.thickness_mm = finite_number(*v).value_or(0.0);
  if (auto v = o.find("slope_ratio"); v != o.end()) g.slope_ratio = finite_number(*v).value_or(0.0);
  if (auto v = o.find("repeat"); v != o.end()) g.repeat = static_cast<int>(integral(*v).value_or(1));
}

}  // namespace

// Order is kept because build_measure_table uses a figure's measure_group as an index into the
// group list.
std::vector<MeasureGroup> measure_groups_from_json(const TemplateJson& groups) {
  std::vector<MeasureGroup> out;
  if (!groups.is_array()) return out;
  for (const json& o : groups) {
    if (!o.is_object()) continue;
    MeasureGroup g;
    fill_common(g, o);
    if (auto v = o.find("floor"); v != o.end()) g.floor = static_cast<int>(integral(*v).value_or(1));
    out.push_back(std::move(g));
  }
  return out;
}

// Manual groups have no floor, so a "floor" key in the JSON is ignored here.
std::vector<ManualGroup> manual_groups_from_json(const TemplateJson& groups) {
  std::vector<ManualGroup> out;
  if (!groups.is_array()) return out;
  for (const json& o : groups) {
    if (!o.is_object()) continue;
    ManualGroup g;
    fill_common(g, o);
    out.push_back(std::move(g));
  }
  return out;
}

// Cleans leniently, so an odd value in the current state costs only that value and does not stop
// the template from being made.
TemplateJson extract_template(const TemplateJson& measure_groups, const TemplateJson& manual_groups,
                              const TemplateJson& settings, std::string_view name, std::string_view note,
                              std::string_view created) {
  json out = json::object();
  out["format"] = TEMPLATE_FORMAT;
  out["version"] = TEMPLATE_VERSION;
  out["name"] = trimmed(name);
  out["note"] = trimmed(note);
  out["created"] = std::string(created);
  // The app version arrives among the settings but is stored at the top level; clean_settings does
  // not look for it.
  if (const json* app = member(settings, "app_version"); app && app->is_string() && !app->get<std::string>().empty())
    out["app_version"] = *app;
  out["measure_groups"] = clean_groups(&measure_groups, "measure_groups", false);
  out["manual_groups"] = clean_groups(&manual_groups, "manual_groups", false);
  out["settings"] = clean_settings(&settings, false);
  return out;
}

// Returns the new group list with a report of what was added, updated, kept or needs a warning.
// "replace" builds the list from the template alone; "merge" updates groups of the same name and
// appends the others. Neither input is modified.
std::pair<TemplateJson, GroupApplyReport> apply_groups(const TemplateJson& template_groups,
                                                       const TemplateJson& existing_groups, std::string_view mode,
                                                       long long id_start) {
  if (mode != "replace" && mode != "merge")
    throw TemplateError("反映の方法は replace か merge です（" + std::string(mode) + "）。");
  const json tpl = clean_groups(&template_groups, "measure_groups", false);
  const json existing = existing_groups.is_array() ? existing_groups : json::array();
  GroupApplyReport report;
  std::set<long long> used;
  long long counter = id_start;
  // Hands out the next free id from id_start upwards. In a merge with id_start 1 and existing ids
  // 1 and 2, the first new group gets 3.
  auto new_id = [&] {
    while (used.count(counter)) ++counter;
    used.insert(counter);
    return counter++;
  };
  // An empty template leaves the existing groups untouched even in replace mode, so it cannot wipe
  // the list.
  if (tpl.empty()) {
    for (const json& g : existing) report.kept.push_back(group_name(g));
    return {existing, report};
  }
  if (mode == "replace") {
    json out = json::array();
    std::vector<std::string> tpl_names;
    for (const json& g : tpl) {
      json item = json::object();
      // In replace mode used starts out empty, so ids run on from id_start and may equal those of
      // the groups being replaced.
      item["id"] = new_id();
      for (auto it = g.begin(); it != g.end(); ++it) item[it.key()] = it.value();
      out.push_back(std::move(item));
      tpl_names.push_back(group_name(g));
      report.added.push_back(group_name(g));
    }
    // Existing names the template lacks, each listed once. Groups without a name are passed over,
    // as there is nothing to show for them.
    std::vector<std::string> gone;
    for (const json& g : existing) {
      const std::string n = group_name(g);
      if (n.empty()) continue;
      if (std::find(tpl_names.begin(), tpl_names.end(), n) == tpl_names.end() &&
          std::find(gone.begin(), gone.end(), n) == gone.end())
        gone.push_back(n);
    }
    if (!gone.empty()) {
      report.warnings.push_back("テンプレートに無いグループは無くなります: " + brackets_join(gone) +
                                "。そのグループに入れた計測済みの図形があれば、所属が変わります。");
    }
    // Compares the first place of each name in both lists. Replacing [A, B] by [B, A] gives two
    // warnings, B from 2 to 1 and A from 1 to 2.
    std::set<std::string> seen;
    for (std::size_t j = 0; j < tpl_names.size(); ++j) {
      if (!seen.insert(tpl_names[j]).second) continue;
      for (std::size_t i = 0; i < existing.size(); ++i) {
        if (group_name(existing[i]) != tpl_names[j]) continue;
        if (i != j) {
          report.warnings.push_back("「" + tpl_names[j] + "」の順番が " + std::to_string(i + 1) + " 番目から " +
                                    std::to_string(j + 1) +
                                    " 番目に変わります（計測済みの図形はグループの順番で所属を持つため、所属が変わります）。");
        }
        break;
      }
    }
    return {out, report};
  }
  // Merge: existing groups keep their place, name and id.
  json out = existing;
  // All existing ids are reserved before the first call of new_id, including those of groups the
  // template does not mention, so a new group cannot share one.
  for (const json& g : out) {
    if (const json* id = member(g, "id"); id) {
      if (auto n = integral(*id)) used.insert(*n);
    }
  }
  std::vector<bool> matched(out.size(), false), changed(out.size(), false);
  std::set<std::string> warned;
  for (const json& g : tpl) {
    const std::string name = group_name(g);
    std::optional<std::size_t> at;
    int same = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (!out[i].is_object() || group_name(out[i]) != name) continue;
      ++same;
      if (!at && !matched[i]) at = i;
    }
    // A new group goes to the end, so the existing groups keep their positions and figures stay in
    // their group.
    if (!at) {
      json item = json::object();
      item["id"] = new_id();
      for (auto it = g.begin(); it != g.end(); ++it) item[it.key()] = it.value();
      out.push_back(std::move(item));
      report.added.push_back(name);
      continue;
    }
    matched[*at] = true;
    if (same > 1 && warned.insert(name).second)
      report.warnings.push_back("同じ名前のグループが複数あります（「" + name + "」）。前から順に対応させました。");
    json& target = out[*at];
    for (auto it = g.begin(); it != g.end(); ++it) {
      // The names already match after trimming, so the existing spelling is left alone.
      if (it.key() == "name") continue;
      const json* cur = member(target, it.key().c_str());
      // Copied before the write below, because cur points into target. A missing or null value
      // compares as its default: a group without "repeat" that receives 1 gains the key but still
      // counts as kept.
      const json current = cur && !cur->is_null() ? *cur : group_default(it.key());
      if (current != it.value()) changed[*at] = true;
      target[it.key()] = it.value();
    }
  }
  // Runs over the original length only; groups appended by the merge are already listed in added.
  for (std::size_t i = 0; i < existing.size(); ++i) {
    (changed[i] ? report.updated : report.kept).push_back(group_name(out[i]));
  }
  return {out, report};
}

// Returns just the settings to put into effect; a key that is not there leaves the current setting
// as it is.
TemplateJson apply_settings(const TemplateJson& tpl) {
  json s = clean_settings(member(tpl, "settings"), false);
  // The standard outranks the template's own rounding: "mlit" with "ceil" gives "round". "manual"
  // leaves rounding_mode as given.
  if (s.contains("sekisan_std")) {
    if (s["sekisan_std"] == "kenchiku") s["rounding_mode"] = "truncate";
    if (s["sekisan_std"] == "mlit") s["rounding_mode"] = "round";
  }
  json out = json::object();
  for (const char* key : SETTINGS_KEYS)
    if (s.contains(key)) out[key] = s[key];
  return out;
}

// Builds the summary text, one line per topic. It cleans the groups and settings itself, so a
// template that did not pass through validate_template can be described too, with unreadable
// values left out.
std::string describe(const TemplateJson& tpl) {
  std::vector<std::string> lines;
  auto text_of = [&](const char* key) {
    const json* v = member(tpl, key);
    return v && v->is_string() ? trimmed(v->get<std::string>()) : std::string();
  };
  const std::string name = text_of("name");
  std::string head = name.empty() ? "テンプレート（名前なし）" : "テンプレート「" + name + "」";
  std::vector<std::string> extra;
  const json* created = member(tpl, "created");
  if (created && created->is_string() && !created->get<std::string>().empty())
    extra.push_back(created->get<std::string>() + " 作成");
  if (const std::string app = text_of("app_version"); !app.empty()) extra.push_back(app);
  if (!extra.empty()) {
    head += "（";
    for (std::size_t i = 0; i < extra.size(); ++i) head += (i ? "・" : "") + extra[i];
    head += "）";
  }
  lines.push_back(head);
  for (const char* kind : {"measure_groups", "manual_groups"}) {
    const json groups = clean_groups(member(tpl, kind), kind, false);
    const std::string label = kind_label(kind);
    if (groups.empty()) {
      lines.push_back(label + ": なし");
      continue;
    }
    std::string line = label + " " + std::to_string(groups.size()) + " 件: ";
    // Only the first TEMPLATE_DESCRIBE_GROUPS groups are spelled out; the rest are given as a
    // count after the loop.
    for (std::size_t i = 0; i < groups.size() && i < TEMPLATE_DESCRIBE_GROUPS; ++i) {
      const json& g = groups[i];
      std::vector<std::string> marks;
      // Marks appear only for values that differ from the default, so a plain group shows its name
      // alone.
      if (g.value("deduct", false)) marks.push_back("差引");
      if (const double t = g.value("thickness_mm", 0.0); t > 0) marks.push_back("厚み" + short_general(t) + "mm");
      // The ratio is given as rise per 10: 0.45 shows as "4.5寸勾配".
      if (const double s = g.value("slope_ratio", 0.0); s > 0) marks.push_back(short_general(s * 10) + "寸勾配");
      if (const long long r = g.value("repeat", 1LL); r > 1) marks.push_back("×" + std::to_string(r));
      if (const long long f = g.value("floor", 1LL); f != 1) marks.push_back(std::to_string(f) + "F");
      // clean_groups gives each group a name, so this look-up finds one.
      std::string item = g["name"].get<std::string>();
      if (!marks.empty()) {
        item += "［";
        for (std::size_t m = 0; m < marks.size(); ++m) item += (m ? "・" : "") + marks[m];
        item += "］";
      }
      line += (i ? "／" : "") + item;
    }
    if (groups.size() > TEMPLATE_DESCRIBE_GROUPS)
      line += "／ほか " + std::to_string(groups.size() - TEMPLATE_DESCRIBE_GROUPS) + " 件";
    lines.push_back(line);
  }
  // Goes through apply_settings so the summary names the rounding that will take effect, not the
  // one the template stored.
  const json settings = apply_settings(tpl);
  if (settings.empty()) {
    lines.push_back("出力の設定: 含みません（今の設定のまま）");
  } else {
    std::string line = "出力の設定: ";
    bool first = true;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
      const Domain& d = domain(it.key());
      const std::string v = it.value().get<std::string>();
      std::string value_label = v;
      for (const auto& [value, label] : d.values)
        if (v == value) value_label = label;
      line += (first ? "" : "・") + std::string(d.label) + " " + value_label;
      first = false;
    }
    lines.push_back(line);
  }
  if (const std::string note = text_of("note"); !note.empty()) lines.push_back("メモ: " + note);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::string template_file_text(const TemplateJson& tpl) {
  return tpl.dump(2, ' ', false) + "\n";
}

}  // namespace korvane
