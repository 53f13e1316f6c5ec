// Reading project files back (broken files, backups, versions), matching
// saved lists to a drawing, restoring the working state and putting the
// measured figures back — on real files in a temporary folder.
#include "io/project/project_putback.h"
#include "io/project/project_serializer.h"

#include "core/canvas/distance_records.h"
#include "core/checks/recalc_check.h"
#include "core/figures/area_math.h"
#include "core/formula/formula_builder.h"
#include "core/figures/manual_shape.h"
#include "core/figures/selection_dedup.h"
#include "core/scale/dim_snap.h"
#include "io/platform/user_folders.h"
#include "io/reader/window_dxf_read.h"
#include "core/format/number_format.h"
#include "core/tools/override_keys.h"
#include "core/tools/room_finish.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  // The stream is closed on return, so the bytes are on disk when the caller opens the file.
  out << bytes;
}
// A file that cannot be opened gives an empty string, so a missing log shows up as a difference in
// the comparison and not as an exception.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Area and centroid are taken as passed and are not worked out from the points. A caller has to
// keep them in agreement, or set them afterwards.
EntityPtr ent(long long id, std::string type, PointList pts, double area, PointF c, std::string layer = "0") {
  auto e = std::make_shared<DrawingEntity>(std::move(type), id);
  e->points = std::move(pts);
  e->area = area;
  e->centroid = c;
  e->layer = std::move(layer);
  return e;
}

// A closed square polyline of side `s` with its lower-left corner at (x, y).
EntityPtr square(long long id, double x, double y, double s, std::string layer = "0") {
  // square(1, 0, 0, 1000) has an area of 1,000,000 and its centroid at (500, 500), the numbers
  // that the saved records below refer to.
  return ent(id, "LWPOLYLINE", {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}}, s * s, {x + s / 2, y + s / 2},
             std::move(layer));
}

// Returns the message for damaged content. Any exception that is not a ProjectLoadError goes on to
// the test and fails it.
std::string load_error(const fs::path& p) {
  try {
    ProjectSerializer::load(p.string());
  } catch (const ProjectLoadError& e) {
    return e.what();
  }
  return "(loaded)";
}

// ---- load -------------------------------------------------------------------------------

TEST(ProjectLoad, BrokenFilesBackupsAndVersions) {
  QTemporaryDir dir;
  const fs::path d = dir.path().toStdString();
  const std::string good = R"({"version":3,"dxf_path":"a.dxf"})";
  // The two openings tell whether a backup was tried: this one stands where there is no ".bak"
  // file, the next where there is one that cannot be read either.
  const std::string head_broken = "プロジェクトファイルが空または破損しています（保存中の中断の可能性）。\n";
  const std::string head_both = "プロジェクトファイルが空または破損しており、バックアップ(.bak)も読めません。\n";
  const std::string hint =
      "同フォルダの『元のDXF名.dxfprj_recovery』があれば、アプリ再起動時の\n"
      "復元提案で手動計測・距離計測データを復旧できます。\n\n詳細: ";
  struct Case {
    // The name is more than a label: it becomes the file name, and "_with_bak" in it means that
    // the data is expected to come from the backup.
    const char* name;
    std::string main;
    std::optional<std::string> bak;
    std::string expected;  // error text, or "" for a successful load of `good`
  };
  // Positions count from 1. In bad_utf8 six bytes come before the FF, so it is byte 7. The text
  // cut to 20 bytes ends too early at byte 21. In deep_without_bak the object is level 1 and 63
  // arrays reach level 64, so the 64th bracket, byte 5 + 64 = 69, is the first one too deep. A
  // file with version 4 is well-formed, so it is refused although a good backup lies beside it,
  // and a file without a version is read.
  const std::vector<Case> cases{
      {"empty_with_bak", "", good, ""},
      {"blank_with_bak", " \n\t", good, ""},
      {"empty_without_bak", "", std::nullopt, head_broken + hint + "ファイルが空です（書き込み中断の可能性）"},
      {"bad_utf8", std::string("{\"a\":\"\xff\xfe\"}"), std::nullopt, head_broken + hint + "UTF-8として読めません（7バイト目）"},
      {"truncated_and_bad_bak", good.substr(0, 20), std::string("{\"ver"), head_both + hint + "JSONとして読めません（21バイト目付近）"},
      {"version_4", R"({"version":4})", good, "未対応のプロジェクトバージョン: 4"},
      {"version_4_in_bak", "", std::string(R"({"version":4})"), "未対応のプロジェクトバージョン: 4"},
      {"no_version", R"({"dxf_path":"a.dxf"})", std::nullopt, ""},
      // Nesting far beyond any project, and a number beyond a double: broken
      // files that fall back to the ".bak" copy, or say why in Japanese.
      {"deep_with_bak", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", good, ""},
      {"deep_without_bak", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", std::nullopt,
       head_broken + hint + "入れ子が深すぎます（64段を超えています・69バイト目）"},
      {"huge_number_with_bak", R"({"version":3,"base_scale":1e999})", good, ""},
      {"huge_number_without_bak", R"({"version":3,"base_scale":1e999})", std::nullopt,
       head_broken + hint + "扱えない大きさの数値があります（範囲外の数値）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = d / (std::string(c.name) + ".dxfprj");
    write_file(p, c.main);
    // The backup has the full name of the project with ".bak" added, so "x.dxfprj" goes with
    // "x.dxfprj.bak".
    if (c.bak) write_file(p.string() + ".bak", *c.bak);
    if (c.expected.empty()) {
      ProjectSerializer::LoadInfo info;
      const Json data = ProjectSerializer::load(p.string(), &info);
      EXPECT_EQ(data["dxf_path"], "a.dxf");
      // The caller is told when older data was read, so that the user can be warned. A main file
      // that is good must not be reported as a backup.
      EXPECT_EQ(info.from_backup, std::string(c.name).find("_with_bak") != std::string::npos);
      if (info.from_backup) {
        EXPECT_EQ(info.backup_path, p.string() + ".bak");
        EXPECT_EQ(info.backup_time.size(), 16u);  // YYYY-MM-DD HH:MM
        // The reason why the main file was given up is kept even though the load succeeded.
        EXPECT_FALSE(info.failure.empty());
      }
    } else {
      EXPECT_EQ(load_error(p), c.expected);
    }
  }
  // A missing file is an error of opening, not of the content, and it says
  // that the file is missing (its folder is there).
  try {
    // This folder has no backup of that name either. The error has a type of its own, because the
    // hint about damaged files would mislead here.
    ProjectSerializer::load((d / "missing.dxfprj").string());
    ADD_FAILURE() << "loaded";
  } catch (const ProjectOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "プロジェクトファイルが見つかりません: " + (d / "missing.dxfprj").string());
  }
  try {
    // With the folder gone as well, the message names the folder and not the file, as that is what
    // the user has to look for.
    ProjectSerializer::load((d / "no_folder" / "p.dxfprj").string());
    ADD_FAILURE() << "loaded";
  } catch (const ProjectOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("フォルダが見つかりません"), std::string::npos) << e.what();
  }
  // A folder is no project file either.
  EXPECT_THROW(ProjectSerializer::load(d.string()), ProjectOpenError);
}

// ---- matching ---------------------------------------------------------------------------

Json fp_record(long long id, const std::string& type, const std::string& layer, double area, std::optional<PointF> c,
               int group = 0, Json pts = Json::array()) {
  // The fingerprint describes the figure without its id, so a record can still be matched when the
  // ids of the drawing have changed.
  Json fp{{"type", type}, {"layer", layer}, {"area", area}, {"pts", pts}};
  // Without a centroid both keys are left out and not set to 0, which would count as a real
  // position at the origin.
  if (c) {
    fp["cx"] = c->x;
    fp["cy"] = c->y;
  }
  return Json{{"id", id}, {"fp", fp}, {"measure_group", group}};
}

TEST(ProjectMatch, IdFingerprintAndPlainForms) {
  // Entities 1 and 2 are alike but for their place, 1000 apart, so only the distance can tell
  // which one a record means.
  EntityList ents{square(1, 0, 0, 100, "壁"),                 // centroid (50, 50), area 10000
                  square(2, 1000, 0, 100, "壁"),              // centroid (1050, 50)
                  ent(3, "LINE", {{0, 0}, {1, 0}}, 0.0, {3000, 3000}, "壁")};
  // Each record runs alone against the same entities, so no other record can take its match first.
  struct Case {
    const char* name;
    Json record;
    std::optional<long long> matched;  // the entity id it should find
    int by_id;
  };
  // The record beyond_500 is about 744 from entity 1 and 743 from entity 2, too far for both
  // although type, layer and area agree. In other_type the place and the area fit exactly, and the
  // type alone rules the match out. In id_near the record is 10 from its own entity, so the id is
  // accepted directly.
  const std::vector<Case> cases{
      // Type 3 + layer 2 + area 3 + centroid 300 away 1 = 9.
      {"area_at_300", fp_record(77, "LWPOLYLINE", "壁", 10000, PointF{350, 50}), 1, 0},
      // Type 3 + layer 2 + centroid 20 away 6 = 11, area far off.
      {"layer_at_20", fp_record(77, "LWPOLYLINE", "壁", 1, PointF{1070, 50}), 2, 0},
      // Present id, 250 away: the fingerprint pass takes it (3+2+3+1 = 9).
      {"id_far_goes_to_fp", fp_record(1, "LWPOLYLINE", "壁", 10000, PointF{300, 50}), 1, 0},
      {"id_near", fp_record(1, "LWPOLYLINE", "壁", 10000, PointF{60, 50}), 1, 1},
      {"beyond_500", fp_record(77, "LWPOLYLINE", "壁", 10000, PointF{551, 600}), std::nullopt, 0},
      {"other_type", fp_record(77, "CIRCLE", "壁", 10000, PointF{50, 50}), std::nullopt, 0},
      // Same type and layer only (5) is not enough without a centroid.
      {"no_centroid", fp_record(77, "LWPOLYLINE", "壁", 1, std::nullopt), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json data{{"selected_entities", Json::array({c.record})}};
    // The result holds a map from the id of each matched entity to its group, and a line for the
    // report that opens with the word passed in.
    const auto m = ProjectSerializer::_match_saved_list(data, "selected_entities", "selected_entity_ids", "選択", ents);
    if (c.matched) {
      ASSERT_EQ(m.groups.size(), 1u);
      EXPECT_EQ(m.groups.begin()->first, *c.matched);
      // Exactly one of the two counters takes the record, so the line also shows which pass found
      // it.
      EXPECT_EQ(m.line, c.by_id ? "選択: 1個中 ID照合1 + FP照合0 = 1個復元" : "選択: 1個中 ID照合0 + FP照合1 = 1個復元");
    } else {
      EXPECT_TRUE(m.groups.empty());
      EXPECT_EQ(m.line, "選択: 1個中 ID照合0 + FP照合0 = 0個復元 (未照合1)");
    }
  }
  // The earliest form: plain ids only, group 0.
  const Json plain{{"selected_entity_ids", Json::array({1, 3, 99})}};
  // Plain ids carry nothing to compare, so presence in the drawing is enough. Id 99 does not exist
  // and is counted as a mismatch; there is no fingerprint to try instead.
  const auto m = ProjectSerializer::_match_saved_list(plain, "selected_entities", "selected_entity_ids", "選択", ents);
  EXPECT_EQ(m.line, "選択: 3個中 2個照合 (ID不一致1)");
  EXPECT_EQ(m.groups.at(1), 0);
  EXPECT_EQ(m.groups.at(3), 0);
  // Neither key is in the data. The report says so, which keeps this case apart from a saved list
  // that is empty or matched nothing.
  const auto none = ProjectSerializer::_match_saved_list(Json::object(), "deleted_entities", "deleted_entity_ids", "削除", ents);
  EXPECT_EQ(none.line, "削除: 保存データなし");
}

// ---- restore ----------------------------------------------------------------------------

struct Drawing {
  CanvasModel c;
  Drawing() {
    // Three squares of 1,000,000 each with gaps of 1000 between them, and a line. The highest id
    // is 4, so a restored or new entity can be recognised by id 5.
    c.set_entities({square(1, 0, 0, 1000), square(2, 2000, 0, 1000), square(3, 4000, 0, 1000, "建具"),
                    ent(4, "LINE", {{0, 5000}, {1000, 5000}}, 0.0, {500, 5000})});
  }
};

// Restores one hand-written project in which the steps depend on each other, then checks the
// report and the model.
TEST(ProjectRestore, EditsBeforeMatchingLabelsAndZones) {
  Drawing dr;
  // A saved project: an added line 5 (deleted afterwards), selections by id,
  // unnamed segments, manual labels that the file gets wrong.
  Json d = Json::parse(R"({
    "version": 3,
    "edit_lines": [{"action": "add", "id": 5, "type": "LINE", "layer": "0", "points": [[0,6000],[500,6000]]}],
    "dxf_max_entity_id": 4,
    "selected_entities": [{"id": 1, "fp": {"type": "LWPOLYLINE", "layer": "0", "area": 1000000.0, "cx": 500.0, "cy": 500.0}, "measure_group": 1}],
    "deleted_entities": [{"id": 5, "fp": {"type": "LINE", "layer": "0", "area": 0, "cx": 250.0, "cy": 6000.0}}],
    "subtract_entity_ids": [3],
    "measure_groups": [{"id": 0, "name": "グループ1"}, {"id": 1, "name": "二階"}],
    "dist_groups": [{"id": 2, "name": "計測2", "segments": []}],
    "manual_shapes": [{"shape_id": 0, "label": "X", "vertices": [[0,0],[10,0],[10,10]], "closed": true},
                      {"shape_id": 26, "label": "Y", "vertices": [[0,0],[10,0],[10,10]], "closed": true}],
    "annotations": [{"ann_id": 7, "x": 1, "y": 2, "text": "注記"}],
    "base_scale": 100,
    "settings": {"label_font_size": 12, "manual_dp": 8}
  })");
  Json segs = Json::array();
  // 28 segments take the numbering past Z: indexes 0 to 25 give A to Z, 26 gives AA and 27 gives
  // AB.
  for (int i = 0; i < 28; ++i) segs.push_back(Json{{"p1", {0, i}}, {"p2", {10, i}}, {"dist_mm", 10.0}, {"label", ""}});
  d["dist_groups"][0]["segments"] = segs;
  // The model already holds a zone, as after reading a drawing. The file has a base scale and no
  // zones, and this saved choice has to win over the zone that was found.
  dr.c._scale_zones.push_back(ScaleZone{{0, 0, 10, 10}, 100.0});  // detected at load
  const std::string diag = ProjectSerializer::restore(d, dr.c);

  EXPECT_EQ(diag,
            "選択: 1個中 ID照合1 + FP照合0 = 1個復元\n"
            "削除: 1個中 ID照合1 + FP照合0 = 1個復元\n"
            "差引: 1個中 1個照合\n"
            "編集復元: 追加1線 + 変更0線\n"
            "縮尺: 保存時の設定を復元（基準縮尺 1/100・ゾーン無し）＝読込時の自動認識ゾーン 1 件は破棄");
  // Regions composed from line work are skipped, so that an id always means an entity that was
  // read or added. An unknown id gives a null pointer, so callers assert before they use it.
  const auto by_id = [&](long long id) {
    for (const EntityPtr& e : dr.c.entities) {
      if (e->entity_id == id && !e->is_composed) return e;
    }
    return EntityPtr{};
  };
  ASSERT_TRUE(by_id(5));
  EXPECT_TRUE(by_id(5)->deleted);
  EXPECT_TRUE(by_id(1)->selected);
  EXPECT_EQ(by_id(1)->measure_group, 1);
  EXPECT_TRUE(by_id(3)->subtract);
  // The zone pushed above is gone; the last line of the report tells the user about it.
  EXPECT_TRUE(dr.c._scale_zones.empty());
  EXPECT_EQ(dr.c._base_scale, 100.0);
  // Segments with an empty label get the name of their group and a letter, so the last of the 28
  // ends in AB.
  EXPECT_EQ(dr.c._dist_groups[0]->segments[27].label, "計測2-AB");
  EXPECT_EQ(dr.c._dist_groups[0]->segments[0].label, "計測2-A");
  // The file says "X" and "Y". The labels are made again from the shape ids, 0 giving A and 26
  // giving AA.
  EXPECT_EQ(dr.c._manual_shapes[0]->label, "A");
  EXPECT_EQ(dr.c._manual_shapes[1]->label, "AA");
  // The file holds no area for this shape; it comes from the vertices, 10 × 10 / 2.
  EXPECT_DOUBLE_EQ(dr.c._manual_shapes[0]->area, 50.0);
  // The next id follows the highest saved one, 7, so a new note cannot take the id of a restored
  // one.
  EXPECT_EQ(dr.c._ann_next_id, 8);
  EXPECT_EQ(dr.c._label_font_size, 12);
  EXPECT_EQ(dr.c._manual_dp, 8);
  EXPECT_EQ(dr.c._dist_font_size, 8);  // the file's default, not the panel's
}

// A project is taken whole or not at all. The first list has content of the wrong shape, the
// second has values of the right shape but out of range.
TEST(ProjectRestore, MalformedContentChangesNothing) {
  const std::vector<std::pair<const char*, std::string>> cases{
      {"record_without_id", R"({"selected_entities":[{"fp":{"type":"LINE"}}]})"},
      {"settings_not_a_map", R"({"settings":[1,2]})"},
      {"colour_not_numbers", R"({"annotations":[{"ann_id":1,"x":0,"y":0,"text":"a","color":["r","g","b"]}]})"},
      {"zone_rect_short", R"({"scale_zones":[{"rect":[0,0,1]}]})"},
      {"modify_points_bad", R"({"edit_lines":[{"action":"modify","id":1,"points":[[0,"x"]]}]})"},
  };
  // Values out of range are damage too, named by their field.
  const std::vector<std::pair<std::string, std::string>> ranges{
      {"scale_zones.scale", R"({"scale_zones":[{"rect":[0,0,10,10],"scale":0}]})"},
      {"scale_zones.scale", R"({"scale_zones":[{"rect":[0,0,10,10],"scale":-100}]})"},
      {"scale_zones.print_scale", R"({"scale_zones":[{"rect":[0,0,10,10],"scale":100,"print_scale":-1}]})"},
      {"scale_zones.rect", R"({"scale_zones":[{"rect":[0,0,1e308,10],"scale":100}]})"},
      {"base_scale", R"({"base_scale":0})"},
      {"measured_regions.points", R"({"measured_regions":[{"points":[[0,0],[1e308,0],[1e308,1e308]],"area":1}]})"},
      {"measured_regions.cx", R"({"measured_regions":[{"points":[],"cx":1e308,"cy":0,"area":1}]})"},
      {"measured_regions.area", R"({"measured_regions":[{"points":[[0,0],[1,0],[1,1]],"area":1e300}]})"},
      {"manual_shapes.vertices", R"({"manual_shapes":[{"shape_id":0,"vertices":[[0,0],[1e308,0],[0,1]]}]})"},
      {"annotations.x", R"({"annotations":[{"ann_id":1,"x":1e308,"y":0,"text":"a"}]})"},
      {"dist_groups.segments", R"({"dist_groups":[{"id":0,"segments":[{"p1":[0,0],"p2":[1e308,0]}]}]})"},
      {"measure_thickness_overrides", R"({"measure_thickness_overrides":{"1.0,1.0":1e308}})"},
  };
  for (const auto& [field, text] : ranges) {
    SCOPED_TRACE(text);
    Drawing dr;
    try {
      // The check needs only the data and no drawing, so a project can be refused before anything
      // is touched.
      ProjectSerializer::check(Json::parse(text));
      ADD_FAILURE() << "accepted";
    } catch (const ProjectLoadError& e) {
      EXPECT_EQ(std::string(e.what()), "プロジェクトファイルの内容が壊れています（" + field + "）。\n図面と計測データは変更していません。");
    }
    // restore has to refuse the same data by itself, for callers that did not run the check first.
    EXPECT_THROW(ProjectSerializer::restore(Json::parse(text), dr.c), ProjectLoadError);
  }
  // Sane values pass.
  EXPECT_NO_THROW(ProjectSerializer::check(Json::parse(
      R"({"base_scale":50,"scale_zones":[{"rect":[0,0,10,10],"scale":100,"print_scale":0}],"measured_regions":[{"points":[[0,0],[1,0],[1,1]],"area":0.5,"cx":0.6,"cy":0.3}]})")));
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    Drawing dr;
    // The selection, the font size and the zone below are put in first, so that a restore that
    // stops halfway has something to spoil. On an untouched model, a reset to the initial state
    // would pass unseen.
    dr.c.entities[1]->selected = true;
    dr.c._label_font_size = 11;
    dr.c._scale_zones.push_back(ScaleZone{{0, 0, 10, 10}, 100.0});
    const std::size_t n = dr.c.entities.size();
    // Several of these errors lie deep in a list, behind parts that could already have been
    // applied. The counts and values after it show that reading everything comes before changing
    // anything.
    EXPECT_THROW(ProjectSerializer::restore(Json::parse(text), dr.c), ProjectLoadError);
    EXPECT_EQ(dr.c.entities.size(), n);
    EXPECT_TRUE(dr.c.entities[1]->selected);
    EXPECT_EQ(dr.c._label_font_size, 11);
    EXPECT_EQ(dr.c._scale_zones.size(), 1u);
  }
}

// ---- put-back ---------------------------------------------------------------------------

struct Boxes {
  // Title and text of each box in the order of appearance. Information and warnings share the
  // list, so the kind of box is not kept.
  std::vector<std::pair<std::string, std::string>> shown;
  int purges = 0;
  // The functions point back to this object, so it has to outlive the host. Passing boxes.host()
  // straight into a call is fine, as `boxes` is still there.
  PutBackHost host() {
    PutBackHost h;
    h.information = [this](const std::string& t, const std::string& x) { shown.emplace_back(t, x); };
    h.warning = [this](const std::string& t, const std::string& x) { shown.emplace_back(t, x); };
    // The comma counts the call and then returns 0, so tests can see whether the purge was asked
    // for without one taking place.
    h.purge_huge_selections = [this] { return ++purges, 0; };
    return h;
  }
};

// One saved region with every field that the tests look at. The colour is unusual on purpose:
// finding it on the entity shows that it came from the file.
Json region(PointList pts, double area, PointF c, int group = 0, std::string type = "LWPOLYLINE") {
  Json p = Json::array();
  for (const PointF& q : pts) p.push_back({q.x, q.y});
  return Json{{"points", p},          {"area", area},   {"cx", c.x},      {"cy", c.y},
              {"entity_type", type},  {"layer", "0"},  {"measure_group", group}, {"is_composed", false},
              {"subtract", false},    {"color", {1, 2, 3}}, {"text_label", ""}};
}

// Only entities made from a saved region are returned. A figure of the drawing that was merely
// selected again does not have the mark.
EntityList selected_measured(const CanvasModel& c) {
  EntityList out;
  for (const EntityPtr& e : c.entities) {
    if (e->selected && e->is_measured_region) out.push_back(e);
  }
  return out;
}

TEST(ProjectPutBack, MeasuredRegionsHugeGuardAndPoints) {
  QTemporaryDir dir;
  const std::string prj = (fs::path(dir.path().toStdString()) / "p.dxfprj").string();
  // The drawing spans 0..5000 × 0..5000 through line 4's end and a far point.
  const auto drawing = [] {
    auto d = std::make_unique<Drawing>();
    // The line runs through the whole box, so its size is 5000 × 5000 = 25,000,000, the base for
    // the share that a region takes up.
    d->c.entities.push_back(ent(9, "LINE", {{0, 0}, {5000, 5000}}, 0.0, {2500, 2500}));
    return d;
  };
  // 80 % of the drawing's box: 4472 × 4472.
  const double s = std::sqrt(0.8) * 5000;
  const Json big = region({{0, 0}, {s, 0}, {s, s}, {0, s}}, s * s, {s / 2, s / 2});
  struct Case {
    const char* name;
    std::string version;
    Json regions;
    int created;
    int huge;
    std::vector<std::string> boxes;
  };
  // The same large region is put back for the newer version and left out with a notice for the
  // older one. A region with no points, no area and its centroid at the origin has no place to go
  // back to, so it is reported as not restored. With an area and a real centroid it returns as a
  // point.
  const std::vector<Case> cases{
      {"current_keeps_80pct", "v6.2.15", Json::array({big}), 1, 0, {}},
      {"old_leaves_out", "v6.1.1", Json::array({big}), 0, 1, {"自動除去通知"}},
      {"no_points_at_origin", "v6.2.15", Json::array({region({}, 0, {0, 0})}), 0, 0, {"復元警告"}},
      {"one_point", "v6.2.15", Json::array({region({}, 5, {10, 20}, 0, "POINT")}), 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dr = drawing();
    Boxes boxes;
    const Json data{{"app_version", c.version}, {"measured_regions", c.regions}};
    const PutBackResult r = put_back_measured_figures(dr->c, data, prj, boxes.host());
    // The data has measured_regions, which selects this way of putting figures back.
    EXPECT_EQ(r.generation, 1);
    EXPECT_EQ(r.created, c.created);
    EXPECT_EQ(r.left_out_huge, c.huge);
    std::vector<std::string> titles;
    for (const auto& [t, _] : boxes.shown) titles.push_back(t);
    // The whole list is compared, so a box too many fails as well as a missing one.
    EXPECT_EQ(titles, c.boxes);
    if (std::string(c.name) == "no_points_at_origin") {
      EXPECT_EQ(boxes.shown[0].second,
                "計測データの復元に未復元項目があります。\n\n保存データ: 1個\n復元成功: 0個\n未復元: 1個\n\n"
                "未復元データは手動で再選択してください。\n詳細: Korvane_v3_restore_diag.txt");
    }
    if (std::string(c.name) == "one_point") {
      const EntityList m = selected_measured(dr->c);
      ASSERT_EQ(m.size(), 1u);
      // The region was saved without points, so its centroid serves as the only one.
      EXPECT_EQ(m[0]->points, (PointList{{10, 20}}));
      EXPECT_EQ(m[0]->entity_type, "POINT");
      // There is no outline to build a formula from. The saved area of 5 is shown as it stands,
      // marked as restored data.
      EXPECT_EQ(m[0]->formula->formula_name, "(復元データ) 5.00 mm²");
    }
    if (std::string(c.name) == "current_keeps_80pct") {
      const EntityList m = selected_measured(dr->c);
      ASSERT_EQ(m.size(), 1u);
      EXPECT_DOUBLE_EQ(m[0]->area, s * s);
      // The ids in the drawing are 1 to 4 and 9. The new one is the highest plus 1, not the first
      // gap, so it cannot clash.
      EXPECT_EQ(m[0]->entity_id, 10);  // above every id of the drawing
      EXPECT_EQ(m[0]->color, (Color{1, 2, 3}));
      ASSERT_TRUE(m[0]->formula);
    }
    // The purge of very large selections is asked for once, and only for the project of the older
    // version.
    EXPECT_EQ(boxes.purges, c.version == "v6.1.1" ? 1 : 0);
  }
}

TEST(ProjectPutBack, AGroupNumberNamingNoGroupGoesToTheFirstGroup) {
  QTemporaryDir dir;
  const std::string prj = (fs::path(dir.path().toStdString()) / "p.dxfprj").string();
  Drawing dr;
  const Json data{{"measure_groups", {{{"id", 0}, {"name", "居室"}}, {{"id", 1}, {"name", "廊下"}}}},
                  {"measured_regions",
                   {region({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 100, {5, 5}, 1000000000, "HATCH"),
                    region({{20, 0}, {30, 0}, {30, 10}, {20, 10}}, 100, {25, 5}, 1, "HATCH")}}};
  // This comes first, so that the model has the groups 0 and 1 when the regions are put back and a
  // number can be told to name no group.
  ProjectSerializer::restore(data, dr.c);
  Boxes boxes;
  const PutBackResult put = put_back_measured_figures(dr.c, data, prj, boxes.host());
  // Only the first region is counted as repaired. The second names group 1, which exists, and
  // keeps it.
  EXPECT_EQ(put.groups_repaired, 1);
  const EntityList m = selected_measured(dr.c);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0]->measure_group, 0);
  EXPECT_EQ(m[1]->measure_group, 1);
}

// Older projects have no measured_regions, so their records are matched by position. Each case
// holds one record and lists what is selected afterwards.
TEST(ProjectPutBack, PositionRecordsComposedPassesAndRescue) {
  QTemporaryDir dir;
  const std::string prj = (fs::path(dir.path().toStdString()) / "p.dxfprj").string();
  // No entity has the id 999, so a match can come only from the place, the area, the layer and the
  // source type.
  const auto record = [](PointF c, double area, const std::string& layer, const std::string& src) {
    return Json{{"cx", c.x}, {"cy", c.y}, {"area", area}, {"type", "LWPOLYLINE"}, {"layer", layer},
                {"group_id", 0}, {"source_type", src}, {"entity_id", 999}};
  };
  struct Case {
    const char* name;
    Json data;
    std::vector<long long> selected;  // ids of the selected entities afterwards
    int rescued;
  };
  // Entity 1 sits at (500, 500) on layer "0" with area 1,000,000.
  const std::vector<Case> cases{
      {"layer_differs_at_300", Json{{"measure_group_map_v3", {record({500, 800}, 1e6, "別", "primitive")}}}, {}, 0},
      {"any_at_1500", Json{{"measure_group_map_v3", {record({500, 2000}, 1.0, "別", "primitive")}}}, {1}, 0},
      {"composed_kind_never_plain", Json{{"measure_group_map_v3", {record({500, 500}, 1e6, "0", "composed")}}}, {}, 0},
      // A 40 % larger entry 80 away fails the 100 and 500 passes, the 1000 pass takes it.
      {"gen3_general_1000",
       Json{{"composed_selections", {Json{{"cx", 580.0}, {"cy", 500.0}, {"area", 1.4e6}, {"measure_group", 0}}}}},
       {1},
       0},
      // Nothing within 500: a new entity at the saved points.
      {"rescue_new_entity",
       Json{{"selected_entities",
             {fp_record(50, "LINE", "0", 0, PointF{10000, 10000}, 0, Json::parse("[[9990,10000],[10010,10000]]"))}}},
       {5},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new drawing for each case, since the selection left by one would show up in the next.
    Drawing dr;
    Boxes boxes;
    // No restore runs before this, so whatever is selected afterwards was selected by the put-back
    // alone.
    const PutBackResult r = put_back_measured_figures(dr.c, c.data, prj, boxes.host());
    std::vector<long long> ids;
    for (const EntityPtr& e : dr.c.entities) {
      if (e->selected) ids.push_back(e->entity_id);
    }
    EXPECT_EQ(ids, c.selected);
    EXPECT_EQ(r.rescued, c.rescued);
  }
}

TEST(ProjectPutBack, DiagnosticFilesOfASmallFixture) {
  QTemporaryDir dir;
  const fs::path folder = dir.path().toStdString();
  const std::string prj = (folder / "p.dxfprj").string();
  Drawing dr;
  // The saved centroid has y = 512.5 and the entity y = 500. The difference of 12.5 is above the
  // 10 mm limit of the position check, which gives the MISMATCH line below.
  const Json data{{"app_version", "v6.2.15"},
                  {"selected_entities", {fp_record(1, "LWPOLYLINE", "0", 1e6, PointF{500.0, 512.5}, 1)}},
                  {"measured_regions", {region({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, 1e6, {500, 500}, 1)}}};
  // Selection and group are set by hand, standing for what a restore would have done before the
  // first report is written.
  dr.c.entities[0]->selected = true;
  dr.c.entities[0]->measure_group = 1;
  dr.c._measure_groups = {MeasureGroup{0, "グループ1", 1}, MeasureGroup{1, "グループ2", 1}};
  // The log opens with the state before the put-back and goes on with its result, so the two calls
  // have to stay in this order.
  write_restore_diag_first(dr.c, data, prj);
  Boxes boxes;
  put_back_measured_figures(dr.c, data, prj, boxes.host());
  // The logs go to the per-user log folder, never beside the project.
  const std::string diag_path = diagnostic_log_path("Korvane_restore_diag.txt");
  // With an empty path the comparison below would read nothing, so the test stops here.
  ASSERT_FALSE(diag_path.empty());
  EXPECT_FALSE(fs::exists(folder / "Korvane_restore_diag.txt"));
  EXPECT_FALSE(fs::exists(folder / "Korvane_v3_restore_diag.txt"));
  EXPECT_EQ(read_file(diag_path),
            "=== Korvane Restore Diagnostic ===\n"
            "Project: " + prj + "\n"
            "Total entities: 4\n\n"
            "--- SAVED sel_data (1 entries) ---\n"
            "  ID=1  type=LWPOLYLINE  layer=0  area=1000000.0  cx=500.0  cy=512.5  composed=False\n\n"
            "--- SELECTED after restore (1 entities) ---\n"
            "  ID=1  type=LWPOLYLINE  layer=0  area=1000000.0  cx=500.0  cy=500.0  composed=False\n\n"
            "--- COMPOSED selected: 0 ---\n\n"
            "--- UNEXPECTED selections (not in save data): 0 ---\n\n"
            "--- POSITION CHECK (saved vs actual, >10mm diff) ---\n"
            "  MISMATCH ID=1 type=LWPOLYLINE  saved=(500.0,512.5) actual=(500.0,500.0)  dist=12.5mm  composed=False\n\n"
            "=== END ===\n"
            "Log saved to: " + diag_path + "\n"
            "\n=== COMPOSED RESTORE RESULT (v5.18.5) ===\n"
            "restore_path: measured_regions (PRIMARY)\n"
            "measured_regions entries: 1\n"
            "force_deselected (double prevention): 0\n"
            "composed restored: 0\n"
            "dedup removed: 0\n"
            "FINAL selected: 1 (primitive: 1, composed: 0)\n"
            "group distribution: {1: 1}\n"
            "\n--- UNMATCHED composed_selections: 1 ---\n"
            "  MISS cx=500.0 cy=500.0 area=1000000.0 grp=1  no_candidate\n"
            "=== END COMPOSED RESTORE ===\n");
  // The saved region lies exactly on entity 1, so it is linked to that entity and no new one is
  // made: 1 of 1 restored, 100.0 %.
  EXPECT_EQ(read_file(diagnostic_log_path("Korvane_v3_restore_diag.txt")),
            "=== MEASURED_REGIONS RESTORE (v5.18.5) ===\n"
            "measured_regions: 1 entries\n"
            "linked to existing entity: 1\n"
            "created as new entity: 0\n"
            "total restored: 1\n"
            "restore rate: 100.0%\n"
            "composed restored: 0\n"
            "FINAL selected: 1\n"
            "group distribution: {1: 1}\n"
            "=== END ===\n");
}

// ---- round trip on real drawings -----------------------------------------------------------

struct Loaded {
  CanvasModel c;
  // Each object reads the file again from disk, so two of them share no entities. This stands for
  // opening the drawing in a new session.
  explicit Loaded(const std::string& path) {
    DxfReadOutcome read = read_dxf_for_window(path, 0.2);
    c.set_entities(std::move(read.entities));
  }
  EntityList closed_figures() const {
    EntityList out;
    for (const EntityPtr& e : c.entities) {
      // Three points and a positive area make a figure that can be measured. Composed regions are
      // included, so a caller that needs only what was read has to look at is_composed.
      if (e->points.size() >= 3 && e->area > 0.0) out.push_back(e);
    }
    return out;
  }
};

std::string data_file(const char* rel) { return std::string(KORVANE_TEST_DATA_DIR) + "/" + rel; }

// Fills a model with one of nearly everything a project holds, saves it, opens it over a fresh
// read of the drawing and compares. Then it opens the project a second time and saves once more,
// to show that nothing doubles.
TEST(ProjectRoundTrip, SaveOpenFreshRestorePutBack) {
  QTemporaryDir dir;
  const std::string prj = (fs::path(dir.path().toStdString()) / "往復.dxfprj").string();
  // All rounds write to the same project path, so from the second round on the save also replaces
  // an existing file.
  for (const char* drawing : {"dxf/1_polylines.dxf", "dxf/hatches_1.dxf", "dxf/small_r13.dxf"}) {
    SCOPED_TRACE(drawing);
    Loaded a(data_file(drawing));
    const EntityList figs = a.closed_figures();
    // The test needs two figures: the first stays plain in group 0, the second goes to group 1 and
    // is subtracted. Only this difference shows that group and sign return to the right figure.
    ASSERT_GE(figs.size(), 2u);
    a.c._measure_groups.push_back(MeasureGroup{1, "二階", 2});
    // The group was pushed directly into the list, so the counter has to be moved on by hand to
    // stay beyond the numbers 0 and 1.
    a.c._measure_grp_counter = 2;
    figs[0]->selected = true;
    figs[1]->selected = true;
    figs[1]->measure_group = 1;
    figs[1]->subtract = true;
    EntityPtr gone;
    for (const EntityPtr& e : a.c.entities) {
      // The loop does not stop at the first hit, so `gone` ends as the last entity that fits.
      // Composed regions are passed over, because they are built anew on each load.
      if (!e->is_composed && !e->selected) gone = e;
    }
    ASSERT_TRUE(gone);
    gone->deleted = true;
    auto shape = std::make_shared<ManualShape>(0);
    shape->vertices = {{0, 0}, {3000, 0}, {3000, 2000}};
    shape->closed = true;
    // The area is worked out from the vertices, so this has to follow them: 3000 × 2000 / 2 =
    // 3,000,000.
    shape->compute_area();
    a.c._manual_shapes.push_back(shape);
    a.c._manual_next_id = 1;
    auto g = std::make_shared<DistanceGroup>();
    g->id = 1;
    g->name = "計測1";
    DistanceSegment s{{0, 0}, {0, 4000}, 4000.0};
    s.label = "計測1-A";
    s.part_kind = "gutter";
    g->segments = {s};
    // The total is a field of its own, so it is set to the sum of the segments, here one of 4000.
    g->total_mm = 4000;
    a.c._dist_groups.push_back(g);
    a.c._dist_grp_counter = 1;
    a.c._dist_current_grp = 0;
    a.c._annotations.push_back(std::make_shared<TextAnnotation>(3, 10, 20, "注記"));
    a.c._scale_zones.push_back(ScaleZone{{0, 0, 5000, 5000}, 100.0, {255, 165, 0}, 100.0});
    a.c._base_scale = 1.0;
    a.c._connect_tol = 0.7;
    a.c._label_decimals = 3;
    a.c._rounding_mode = "ceil";
    a.c._measure_thickness_overrides = {{"e:1", 150.0}};
    a.c._measure_slope_overrides = {{"e:1", 0.5}};
    // A figure fitted to written dimensions keeps its record.
    auto snap = std::make_shared<DimSnapResult>();
    snap->orig_points = figs[0]->points;
    snap->area_raw = figs[0]->area;
    snap->sf = 1.0;
    // A fixed text, so that the same string can be looked for after the round trip.
    snap->applied_at = "2026-12-26T10:00:00";
    figs[0]->extra_mut().dim_snap = snap;
    ProjectSerializer::save(prj, data_file(drawing), "utf-8", a.c);

    // Nothing but the project file links this model to the first one, so a value found here was
    // really saved.
    Loaded b(data_file(drawing));
    const Json data = ProjectSerializer::load(prj);
    // The restore sets up groups, edits and selection; the put-back then works on that state, so
    // the order matters.
    ProjectSerializer::restore(data, b.c);
    Boxes boxes;
    put_back_measured_figures(b.c, data, prj, boxes.host());
    // A full return is silent. Any box would mean that something was reported as left out or not
    // restored.
    EXPECT_TRUE(boxes.shown.empty());

    // Each measured drawing figure comes back once: as the drawing's own
    // figure, not as a second one over it.
    EntityList back;
    int subtracted = 0;
    for (const EntityPtr& e : b.c.entities) {
      if (e->selected && !e->deleted) back.push_back(e);
      // Counted over all entities and not just the selected ones, so a second, unselected copy
      // with the mark would be noticed.
      subtracted += e->subtract;
    }
    // Composed regions are rebuilt on every load and come back as measured
    // regions at their saved coordinates.
    const bool composed = figs[0]->is_composed;
    // The test stops unless there are exactly two, since the code below uses the indexes 0 and 1.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(subtracted, 1);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(back[i]->is_measured_region, composed);
      if (!composed) EXPECT_EQ(back[i]->entity_id, figs[i]->entity_id);
    }
    const FigureLabelMap labels = b.c.figure_labels();
    for (std::size_t i = 0; i < 2; ++i) {
      // Half a unit of the second decimal, the most that rounding to two decimals can move a
      // value.
      EXPECT_NEAR(back[i]->area, figs[i]->area, 0.005);
      // A straight-edged figure's area is its outline's, up to the 2-decimal points.
      if (std::abs(std::abs(_precision_shoelace(figs[i]->points)) - figs[i]->area) < 1e-6 * figs[i]->area) {
        // Moving each vertex by up to 0.005 can change the area by about 0.005 for each unit of
        // outline. For a square of side 10,000 the perimeter is 40,000, and the allowed difference
        // is 200.01. Figures with arcs never get here, since their area is not that of the
        // straight outline.
        double perimeter = 0.0;
        for (std::size_t k = 0; k < figs[i]->points.size(); ++k) {
          const PointF& p = figs[i]->points[k];
          // The remainder leads from the last vertex back to the first, so the closing side counts
          // too.
          const PointF& q = figs[i]->points[(k + 1) % figs[i]->points.size()];
          perimeter += std::hypot(q.x - p.x, q.y - p.y);
        }
        EXPECT_NEAR(std::abs(_precision_shoelace(back[i]->points)), figs[i]->area, 0.005 * perimeter + 0.01);
      }
      // The points are compared pairwise below, so a different count has to stop the test first.
      ASSERT_EQ(back[i]->points.size(), figs[i]->points.size());
      for (std::size_t k = 0; k < back[i]->points.size(); ++k) {
        EXPECT_NEAR(back[i]->points[k].x, figs[i]->points[k].x, 0.005);
        EXPECT_NEAR(back[i]->points[k].y, figs[i]->points[k].y, 0.005);
      }
    }
    // The first figure of the first group. It would get another label if a second copy of it came
    // before.
    EXPECT_EQ(labels.at(back[0].get()), "1-A");
    EXPECT_EQ(back[1]->measure_group, 1);
    EXPECT_TRUE(back[1]->subtract);
    // The record of the fit to written dimensions belongs to the figure itself and has to come
    // back attached to it.
    ASSERT_TRUE(back[0]->extra().dim_snap);
    EXPECT_EQ(back[0]->extra().dim_snap->applied_at, "2026-12-26T10:00:00");
    bool deleted = false;
    // The deleted entity is still in the list with its mark set. It is found by its id, so any
    // entity with that id and the mark is enough.
    for (const EntityPtr& e : b.c.entities) deleted |= e->entity_id == gone->entity_id && e->deleted;
    EXPECT_TRUE(deleted);
    ASSERT_EQ(b.c._measure_groups.size(), 2u);
    EXPECT_EQ(b.c._measure_groups[1].name, "二階");
    EXPECT_EQ(b.c._measure_groups[1].floor, 2);
    EXPECT_EQ(b.c._measure_grp_counter, 2);
    ASSERT_EQ(b.c._manual_shapes.size(), 1u);
    EXPECT_DOUBLE_EQ(b.c._manual_shapes[0]->area, 3'000'000.0);
    ASSERT_EQ(b.c._dist_groups.size(), 1u);
    EXPECT_EQ(b.c._dist_groups[0]->segments[0].part_kind, std::optional<std::string>("gutter"));
    EXPECT_DOUBLE_EQ(b.c._dist_groups[0]->total_mm, 4000.0);
    EXPECT_EQ(b.c._dist_current_grp, 0);
    ASSERT_EQ(b.c._annotations.size(), 1u);
    EXPECT_EQ(b.c._annotations[0]->text, "注記");
    ASSERT_EQ(b.c._scale_zones.size(), 1u);
    EXPECT_EQ(b.c._scale_zones[0].print_scale, std::optional<double>(100.0));
    EXPECT_EQ(b.c._base_scale, 1.0);
    EXPECT_EQ(b.c._connect_tol, std::optional<double>(0.7));
    EXPECT_EQ(b.c._label_decimals, 3);
    EXPECT_EQ(b.c._measure_thickness_overrides.at("e:1"), 150.0);
    EXPECT_EQ(b.c._measure_slope_overrides.at("e:1"), 0.5);

    // Opening it again over the same drawing adds no second set.
    const Json again = ProjectSerializer::load(prj);
    // The same project is laid over a model that already holds its figures, as when the user opens
    // it twice.
    ProjectSerializer::restore(again, b.c);
    put_back_measured_figures(b.c, again, prj, boxes.host());
    int measured = 0, selected = 0;
    for (const EntityPtr& e : b.c.entities) {
      measured += e->is_measured_region;
      selected += e->selected && !e->deleted;
    }
    // Without a check for figures already put back, composed regions would be measured four times
    // instead of twice. Drawings with figures of their own have no measured copies at all.
    EXPECT_EQ(measured, composed ? 2 : 0);
    EXPECT_EQ(selected, 2);
    // The check of a second save looks at ids, and composed regions come back as new entities, so
    // it is left out for them.
    if (composed) continue;

    // Saved again, the file holds one exclusion record, and the next open
    // finds it.
    ProjectSerializer::save(prj, data_file(drawing), "utf-8", b.c);
    const Json third = ProjectSerializer::load(prj);
    EXPECT_EQ(third["subtract_entities"].size(), 1u);
    EXPECT_EQ(third["measured_regions"].size(), 2u);
    Loaded c(data_file(drawing));
    const std::string diag = ProjectSerializer::restore(third, c.c);
    // The exclusion is found by its id and not only by its fingerprint, on a drawing read for the
    // third time.
    EXPECT_NE(diag.find("差引: 1個中 ID照合1 + FP照合0 = 1個復元"), std::string::npos) << diag;
  }
}

// The round trip above allows for rounding; this one does not. Points, area, formula, shown text
// and verdict have to be equal to the last bit.
TEST(ProjectRoundTrip, EveryFigureComesBackWithItsOwnBasis) {
  QTemporaryDir dir;
  const std::string prj = (fs::path(dir.path().toStdString()) / "basis.dxfprj").string();
  for (const char* drawing : {"dxf/1_polylines.dxf", "dxf/hatches_1.dxf"}) {
    SCOPED_TRACE(drawing);
    Loaded a(data_file(drawing));
    for (const EntityPtr& e : a.closed_figures()) e->selected = true;
    // A 4.500 × 1.900 m rectangle of the two-point tool whose corners carry
    // CAD noise below 0.01 mm, far from the drawing's own figures.
    const double n = 0.0001;
    auto rect = ent(800001, "LWPOLYLINE", {{1e6 + n, 1e6}, {1e6 + 4500, 1e6 - n}, {1e6 + 4500 + n, 1e6 + 1900}, {1e6, 1e6 + 1900 + n}},
                    0.0, {1e6 + 2250, 1e6 + 950});
    // ent() was given 0 for the area, so it is worked out here, from the corners with their noise.
    // It differs slightly from 4500 × 1900 = 8,550,000, and the formula is built on this exact
    // value.
    rect->area = std::abs(_precision_shoelace(rect->points));
    rect->formula = FormulaBuilder::for_rectangle(rect->points, rect->area);
    ASSERT_TRUE(rect->formula);
    rect->selected = true;
    // A 23-gon traced round a curve, its vertices on a circle of r 2000.123.
    PointList ring;
    // The 23 vertices stand about 15.65° apart, so nearly all coordinates have more digits than a
    // short decimal can hold.
    for (int k = 0; k < 23; ++k) {
      const double t = 2 * 3.14159265358979 * k / 23;
      ring.push_back({2e6 + 2000.123 * std::cos(t), 2e6 + 2000.123 * std::sin(t)});
    }
    // The sign of the shoelace sum depends on the direction of the outline, so the absolute value
    // is taken.
    auto gon = ent(800002, "LWPOLYLINE", ring, std::abs(_precision_shoelace(ring)), mean_point(ring));
    gon->is_composed = true;
    gon->formula = FormulaBuilder::for_polygon(gon->points, gon->area, "mm2", true);
    gon->selected = true;
    // Neither figure is in the drawing file, so after reopening they can come only from the
    // project.
    a.c.entities.push_back(rect);
    a.c.entities.push_back(gon);
    // Overlapping selections are cleared on every reopen; start without them.
    _dedup_overlapping_selection(a.c.entities);
    struct Seen {
      PointList points;
      double area;
      FormulaRecord formula;
      std::string shown, verdict;
    };
    // In the order of their outlines, whatever order the file keeps.
    const auto seen = [](const EntityList& figs) {
      std::vector<Seen> out;
      // Copies are taken, so the list stays as it is whatever happens to the entities later. A
      // figure without a formula gets an empty record, which can still be compared.
      for (const EntityPtr& e : figs) {
        out.push_back({e->points, e->area, e->formula.value_or(FormulaRecord{}), FormulaBuilder::display_formula_name(*e, 1.0),
                       _recalc_verification(*e).verdict});
      }
      std::sort(out.begin(), out.end(), [](const Seen& l, const Seen& r) {
        const auto key = [](const Seen& s) {
          // The first point is the main key and the area settles two figures that start at the
          // same place. An empty outline counts as 0, since points[0] must not be read then.
          return std::tuple(s.points.empty() ? 0.0 : s.points[0].x, s.points.empty() ? 0.0 : s.points[0].y, s.area);
        };
        return key(l) < key(r);
      });
      return out;
    };
    // Gathered after the overlaps were cleared, so it holds only what is saved as selected.
    EntityList before;
    for (const EntityPtr& e : a.c.entities) {
      if (e->selected && !e->deleted) before.push_back(e);
    }
    const std::vector<Seen> was = seen(before);
    ProjectSerializer::save(prj, data_file(drawing), "utf-8", a.c);

    Loaded b(data_file(drawing));
    const Json data = ProjectSerializer::load(prj);
    ProjectSerializer::restore(data, b.c);
    Boxes boxes;
    put_back_measured_figures(b.c, data, prj, boxes.host());
    // The drawing's own figures are selected again, the others rebuilt.
    EntityList back;
    for (const EntityPtr& e : b.c.entities) {
      if (e->selected && !e->deleted) back.push_back(e);
    }
    // A lost or doubled figure stops the round here, before the two sorted lists are compared by
    // index.
    ASSERT_EQ(back.size(), before.size());
    const std::vector<Seen> is = seen(back);
    for (std::size_t i = 0; i < was.size(); ++i) {
      SCOPED_TRACE(was[i].formula.formula_name);
      // Exact equality on purpose: a tolerance would hide points that were rounded on the way.
      EXPECT_EQ(is[i].points, was[i].points);
      EXPECT_EQ(is[i].area, was[i].area);
      EXPECT_EQ(is[i].formula, was[i].formula);
      EXPECT_EQ(is[i].shown, was[i].shown);
      EXPECT_EQ(is[i].verdict, was[i].verdict);
    }
  }
  // A file of the earlier form (rounded points, no kept basis) still opens,
  // its basis rebuilt from the points.
  Loaded c(data_file("dxf/1_polylines.dxf"));
  Boxes boxes;
  // Only outline, area and centroid are given. With no formula in the file, the result has to be
  // worked out from the points: 4500 × 1900 = 8,550,000.
  const Json old{{"app_version", "v6.2.15"},
                 {"measured_regions", Json::array({Json{{"points", Json::array({Json::array({0, 0}), Json::array({4500.0, 0}),
                                                                                 Json::array({4500.0, 1900.0}), Json::array({0, 1900.0})})},
                                                       {"area", 8'550'000.0},
                                                       {"cx", 2250.0},
                                                       {"cy", 950.0}}})}};
  put_back_measured_figures(c.c, old, prj, boxes.host());
  const EntityList m = selected_measured(c.c);
  ASSERT_EQ(m.size(), 1u);
  // Asserted first, because the next line reads through the optional.
  ASSERT_TRUE(m[0]->formula);
  EXPECT_EQ(m[0]->formula->result, 8'550'000.0);
}

}  // namespace
}  // namespace korvane

// ---- per-figure inputs over save and reopen ---------------------------------------------

namespace korvane {
namespace {

// The closed figures of real drawings: read primitives and the regions
// composed from their line work.
std::vector<std::unique_ptr<Loaded>> real_drawings() {
  // Held by pointer, so the models stay where they are while the list grows.
  std::vector<std::unique_ptr<Loaded>> out;
  for (const char* f : {"dxf/1_polylines.dxf", "dxf/hatches_1.dxf", "dxf/small_r13.dxf", "dxf/POLI-ALL210_12.DXF",
                        "dxf/dxfparser_polylines.dxf", "dxf/text_negative_extrusion.dxf"}) {
    out.push_back(std::make_unique<Loaded>(data_file(f)));
    // Composes the closed regions from the line work, so closed_figures() returns them next to the
    // figures read from the file.
    out.back()->c._rebuild_composed(true);
  }
  return out;
}

TEST(OverrideKeysOverReopen, KeysOfRealFiguresSurviveTheProjectsRounding) {
  int figures = 0;
  for (const auto& d : real_drawings()) {
    for (const EntityPtr& e : d->closed_figures()) {
      ++figures;
      // The figure as the project puts it back: centroid and area to 2 decimals.
      DrawingEntity kept = *e;
      kept.centroid = {round_to_decimals(e->centroid.x, 2), round_to_decimals(e->centroid.y, 2)};
      kept.area = round_to_decimals(e->area, 2);
      EXPECT_EQ(entity_keys(kept), entity_keys(*e)) << e->entity_type << " at " << e->centroid.x << "," << e->centroid.y;
    }
  }
  // Guards against a test that passes with nothing to compare, for instance when the drawings give
  // no closed figures.
  EXPECT_GE(figures, 40);
}

TEST(OverrideKeysOverReopen, ThicknessSlopeAndRoomFinishComeBackForEveryFigure) {
  QTemporaryDir dir;
  int checked = 0;
  for (const char* drawing : {"dxf/1_polylines.dxf", "dxf/hatches_1.dxf", "dxf/small_r13.dxf"}) {
    SCOPED_TRACE(drawing);
    // Each drawing has its own project file, named after it.
    const std::string prj = (fs::path(dir.path().toStdString()) / (fs::path(drawing).stem().string() + ".dxfprj")).string();
    Loaded a(data_file(drawing));
    a.c._rebuild_composed(true);
    const EntityList figs = a.closed_figures();
    ASSERT_FALSE(figs.empty());
    auto finish = std::make_shared<RoomFinishInputs>();
    // Values told apart by figure: 100 + i mm, slope i / 100 + 0.1.
    struct Set {
      PointF c;
      double area, thickness;
    };
    std::vector<Set> expected;
    // The value tells the index: figure 3 gets a thickness of 103, a slope of 0.13 and a height of
    // 2003. A value that ends up on the wrong figure is therefore seen at once.
    for (std::size_t i = 0; i < figs.size(); ++i) {
      const EntityPtr& e = figs[i];
      e->selected = true;
      set_override(a.c._measure_thickness_overrides, *e, 100.0 + static_cast<double>(i), &a.c.entities, true);
      set_override(a.c._measure_slope_overrides, *e, 0.1 + static_cast<double>(i) / 100.0, &a.c.entities, false);
      RoomFinishRoom room;
      room.height_mm = 2000.0 + static_cast<double>(i);
      // The inputs for room finishes are kept under the area key with "m:" before it, so the
      // look-up after reopening has to build the same text from the rounded centroid and area.
      finish->rooms["m:" + area_key(e->centroid.x, e->centroid.y, e->area)] = room;
      expected.push_back({e->centroid, e->area, 100.0 + static_cast<double>(i)});
    }
    a.c._room_finish_inputs = finish;
    ProjectSerializer::save(prj, data_file(drawing), "utf-8", a.c);

    Loaded b(data_file(drawing));
    const Json data = ProjectSerializer::load(prj);
    ProjectSerializer::restore(data, b.c);
    Boxes boxes;
    put_back_measured_figures(b.c, data, prj, boxes.host());
    ASSERT_TRUE(b.c._room_finish_inputs);
    for (const EntityPtr& e : b.c.entities) {
      if (!e->selected || e->deleted) continue;
      // The figure's own value: the one set at its place (within the kept
      // rounding); two figures of one place and area share their keys, the
      // later value counts.
      const auto it = std::find_if(expected.rbegin(), expected.rend(), [&](const Set& x) {
        // Rounding to two decimals moves a value by at most 0.005. The small extra keeps a
        // difference of just that size from failing through the binary form of the numbers.
        return std::abs(x.c.x - e->centroid.x) <= 0.006 && std::abs(x.c.y - e->centroid.y) <= 0.006 &&
               std::abs(x.area - e->area) <= 0.006;
      });
      ASSERT_NE(it, expected.rend());
      const double thickness = it->thickness;
      // Gets the index back from the thickness, 103 giving 3, so slope and height can be worked
      // out the same way as when they were set.
      const double i = thickness - 100.0;
      EXPECT_EQ(lookup_override(b.c._measure_thickness_overrides, *e), thickness) << e->centroid.x << "," << e->centroid.y;
      EXPECT_DOUBLE_EQ(lookup_override(b.c._measure_slope_overrides, *e), 0.1 + i / 100.0);
      const auto room = b.c._room_finish_inputs->rooms.find("m:" + area_key(e->centroid.x, e->centroid.y, e->area));
      ASSERT_NE(room, b.c._room_finish_inputs->rooms.end());
      EXPECT_EQ(room->second.height_mm, std::optional<double>(2000.0 + i));
      ++checked;
    }
  }
  // A lower bound and not an exact number, because overlapping selections are cleared on reopening
  // and fewer figures may return than were saved.
  EXPECT_GE(checked, 10);
}

// A project written by an older program keyed its figures by the unrounded
// centroid: x = 2000.052 gave "2000.1". Its figure, put back at 2000.05,
// still finds its value.
TEST(OverrideKeysOverReopen, KeysOfOlderFilesAreStillFound) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", 1);
  e->points = {{1950.05, 0}, {2050.05, 0}, {2050.05, 100}, {1950.05, 100}};
  e->centroid = {2000.05, 50.0};
  e->area = 10000.0;
  // The fourth case shows that the key of today for x = 2000.05 is "2000.0", so the keys with
  // "2000.1" are found only through the older forms. In the third case the mark "*" says that
  // values by area are kept at this place. The one there is for an area near 20,000 and not
  // 10,000, so the mark's own 0.0 is returned and not 90.
  const std::vector<std::pair<OverrideMap, double>> cases{
      {{{"2000.1,50.0|1e+04", 150.0}, {"2000.1,50.0|*", 0.0}}, 150.0},  // area key and mark
      {{{"2000.1,50.0", 120.0}}, 120.0},                                 // the oldest position key
      {{{"2000.1,50.0|*", 0.0}, {"2000.1,50.0|2e+04", 90.0}}, 0.0},     // another figure's key there
      {{{"2000.0,50.0|1e+04", 80.0}, {"2000.1,50.0|1e+04", 150.0}}, 80.0},  // the current key wins
  };
  for (const auto& [map, value] : cases) {
    SCOPED_TRACE(map.begin()->first);
    // The look-up gets the figure as it was put back, with its rounded centroid, and has to reach
    // a key written from the unrounded one.
    EXPECT_EQ(lookup_override(map, *e), value);
  }
  // The older forms have to include the neighbour "2000.1", since the unrounded x may have been up
  // to 0.005 higher, enough to pass the border between the two texts.
  const LegacyKeys legacy = legacy_keys(2000.05, 50.0, 10000.0);
  EXPECT_NE(std::find(legacy.area_keys.begin(), legacy.area_keys.end(), "2000.1,50.0|1e+04"), legacy.area_keys.end());
  EXPECT_NE(std::find(legacy.pos_keys.begin(), legacy.pos_keys.end(), "2000.1,50.0"), legacy.pos_keys.end());
}

}  // namespace
}  // namespace korvane
