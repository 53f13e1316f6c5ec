// The project file written from a fixture canvas and read back from disk.
#include "io/project/project_serializer.h"

#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "core/platform/app_version.h"
#include "core/tools/room_finish.h"
#include "io/learning/learning_samples.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include "io/dxf/dxf_tokenizer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>

namespace korvane {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string read_bytes(const fs::path& p) { return dxf::read_file_bytes(p.string()); }

Json read_json(const fs::path& p) { return Json::parse(read_bytes(p)); }

EntityPtr ent(long long id, std::string type, PointList pts, double area, PointF centroid) {
  auto e = std::make_shared<DrawingEntity>(std::move(type), id);
  e->points = std::move(pts);
  e->area = area;
  e->centroid = centroid;
  return e;
}

// Messages of the "Korvane" logger while a save runs.
std::vector<std::string> g_log;
void capture(QtMsgType, const QMessageLogContext& ctx, const QString& msg) {
  if (ctx.category && std::string(ctx.category) == "Korvane") g_log.push_back(msg.toStdString());
}

struct Fixture {
  CanvasModel c;
  Fixture() {
    c._measure_groups.push_back(MeasureGroup{2, "二階", 2});
    EntityList list;
    // 1: a measured square; its centroid x ties at 2 decimals (2.125 → 2.12).
    auto sq = ent(1, "LWPOLYLINE", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 100.0, {2.125, 2.375});
    sq->selected = true;
    list.push_back(sq);
    // 2: a polyline of 20 vertices, group index beyond the list.
    PointList many;
    for (int i = 0; i < 20; ++i) many.push_back({i * 1.04, (i % 2) * 3.06});
    auto poly = ent(2, "LWPOLYLINE", many, 0.0, {10, 1.5});
    poly->selected = true;
    poly->measure_group = 5;
    list.push_back(poly);
    // 3: a point without vertices to speak of and a centroid at the origin.
    auto dot = ent(3, "POINT", {{0.001, 0.002}}, 0.0, {0.001, 0.002});
    dot->selected = true;
    list.push_back(dot);
    auto del = ent(4, "LINE", {{0, 0}, {5, 0}}, 0.0, {2.5, 0});
    del->deleted = true;
    list.push_back(del);
    auto sub = ent(5, "LWPOLYLINE", {{20, 0}, {30, 0}, {30, 10}}, 50.0, {26.67, 3.33});
    sub->subtract = true;
    sub->is_noise = true;
    list.push_back(sub);
    c.set_entities(list);
    // A measured region put back from a project and a composed region at
    // the same whole-unit centroid.
    auto mr = ent(950, "POLYGON", {{40, 40}, {60, 40}, {60, 60}, {40, 60}}, 400.0, {50, 50});
    mr->selected = true;
    mr->is_measured_region = true;
    c.entities.push_back(mr);
    auto comp = ent(951, "POLYGON", {{40.6, 40}, {60, 40}, {60, 59.6}, {40.6, 59.6}}, 380.0, {50.3, 49.8});
    comp->selected = true;
    comp->is_composed = true;
    comp->source_ids = {1, 5};
    c.entities.push_back(comp);
    // An added line.
    auto added = ent(6, "LINE", {{1, 1}, {2, 2}}, 0.0, {1.5, 1.5});
    added->is_user_added = true;
    c.entities.push_back(added);

    auto shape = std::make_shared<ManualShape>(1);
    shape->vertices = {{0, 0}, {20, 0}, {20, 10}, {0, 10}};
    shape->closed = true;
    // A half circle bulging out of the right edge: centre (20, 5), radius 5.
    shape->arc_edges.set({1, 2}, ArcEdge{20, 5, 5, -90, 90});
    shape->compute_area();
    shape->slope_ratio = 0.0;
    c._manual_shapes.push_back(shape);
    auto open = std::make_shared<ManualShape>(2);
    open->vertices = {{0, 0}, {5, 5}};
    open->area = 999;  // whatever an older file says
    c._manual_shapes.push_back(open);
    c._manual_next_id = 3;

    auto g = std::make_shared<DistanceGroup>();
    g->id = 1;
    g->name = "計測1";
    g->color = {0, 200, 255};
    DistanceSegment s1{{0, 0}, {100, 0}, 100.0};
    s1.label = "計測1-A";
    s1.part_kind = "coping";
    DistanceSegment s2{{10, 0}, {0, 10}, 5 * std::numbers::pi};
    s2.label = "計測1-B";
    s2.part_kind = "inner";
    s2.is_arc = true;
    s2.arc = DistanceArc{0, 0, 10, 0, 90};
    g->segments = {s1, s2};
    g->total_mm = 100.0 + 5 * std::numbers::pi;
    c._dist_groups.push_back(g);
    c._dist_grp_counter = 1;
    c._dist_current_grp = 0;

    c._annotations.push_back(std::make_shared<TextAnnotation>(1, 3, 4, "注記"));
    c._scale_zones.push_back(ScaleZone{{0, 0, 100, 50}, 100.0, {255, 165, 0}, std::nullopt});
    c._measure_slope_overrides = {{"e:1", 0.0}, {"e:2", -1.0}};
    c._measure_thickness_overrides = {{"e:1", 150.0}};
    c._rounding_mode = "round";
    c._rounding_std = "kenchiku";
  }
};

const std::vector<std::string> kAlwaysKeys{
    "version", "app_version", "dxf_path", "dxf_encoding", "timestamp", "edit_lines", "dxf_max_entity_id",
    "selected_entities", "deleted_entities", "subtract_entities", "composed_selections", "measured_regions",
    "selected_entity_ids", "deleted_entity_ids", "subtract_entity_ids", "settings", "rounding", "dist_groups",
    "dist_grp_counter", "dist_current_grp", "unfold_profiles", "unfold_runs", "unfold_calcs", "measure_groups",
    "measure_grp_counter", "measure_group_map_v3", "measure_group_map", "manual_groups_def", "manual_grp_counter",
    "manual_shapes", "manual_next_id", "measure_thickness_overrides", "annotations", "preset_key", "project_info",
    "scale_zones", "base_scale", "connect_tol", "noise_line_threshold", "noise_entity_ids", "training_data"};

std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> out;
  for (const auto& [k, _] : j.items()) out.push_back(k);
  return out;
}

TEST(ProjectSerializer, FixtureCanvasWrittenAndReadBack) {
  QTemporaryDir dir;
  const fs::path tmp_path = dir.path().toStdString();
  Fixture f;
  const fs::path file = tmp_path / "現場.dxfprj";
  g_log.clear();
  const QtMessageHandler old = qInstallMessageHandler(capture);
  ProjectSerializer::save(file.string(), "", "", f.c, std::nullopt, std::nullopt, true);
  qInstallMessageHandler(old);

  const std::string text = read_bytes(file);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find("二階"), std::string::npos);  // written as is, not \u escapes
  const Json d = Json::parse(text);
  EXPECT_EQ(keys_of(d), kAlwaysKeys);  // optional keys absent: no slope > 0, no room inputs, no drawing
  EXPECT_EQ(d["version"], 3);
  EXPECT_EQ(d["app_version"], std::string("v") + APP_VERSION);
  EXPECT_EQ(d["preset_key"], "kenchiku");
  EXPECT_EQ(d["project_info"].size(), 21u);
  EXPECT_EQ(d["rounding"].dump(), R"({"mode":"round","sekisan_std":"kenchiku"})");
  EXPECT_EQ(d["connect_tol"], 5.0);
  EXPECT_EQ(d["noise_entity_ids"], Json::array({5}));
  EXPECT_EQ(d["dxf_max_entity_id"], 5);
  ASSERT_EQ(d["edit_lines"].size(), 1u);
  EXPECT_EQ(d["edit_lines"][0]["id"], 6);
  EXPECT_TRUE(std::regex_match(d["timestamp"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)")));

  // Selections leave out composed regions; fingerprints stop at 12 vertices.
  EXPECT_EQ(d["selected_entity_ids"], Json::parse("[1,2,3,950]"));
  EXPECT_EQ(d["deleted_entity_ids"], Json::parse("[4]"));
  EXPECT_EQ(d["subtract_entity_ids"], Json::parse("[5]"));
  const Json& fp = d["selected_entities"][1]["fp"];
  EXPECT_EQ(fp["pts"].size(), 12u);
  EXPECT_EQ(fp["pts"][11].dump(), "[11.4,3.1]");
  EXPECT_EQ(d["selected_entities"][0]["fp"].dump(),
            R"({"type":"LWPOLYLINE","layer":"0","area":100.0,"pts":[[0.0,0.0],[10.0,0.0],[10.0,10.0],[0.0,10.0]],)"
            R"("cx":2.1,"cy":2.4})");
  ASSERT_EQ(d["composed_selections"].size(), 1u);
  EXPECT_EQ(d["composed_selections"][0].dump(), R"({"cx":50.3,"cy":49.8,"area":380.0,"measure_group":0,"n_source":2})");

  // Measured regions: the composed region stood for by the measured one is
  // passed over without counting as missing; the point is left out and logged.
  const Json& mr = d["measured_regions"];
  ASSERT_EQ(mr.size(), 3u);
  EXPECT_EQ(mr[0]["cx"], 2.125);  // kept as it is, not rounded
  EXPECT_EQ(mr[0]["cy"], 2.375);
  EXPECT_EQ(mr[0]["color"].dump(), "[200,200,200]");
  // Figure-number order: numbered figures (those with an area) first.
  EXPECT_EQ(mr[1]["area"], 400.0);
  EXPECT_TRUE(mr[1]["is_composed"] == false);
  EXPECT_EQ(mr[2]["measure_group"], 5);  // not clamped
  EXPECT_EQ(mr[2]["points"].size(), 20u);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0],
            "ProjectSerializer.save: 1 selected entities could not be saved to measured_regions (no points and no "
            "centroid)");

  // Group indexes clamped only in the position records.
  EXPECT_EQ(d["measure_group_map"].dump(), R"({"1":0,"2":5,"3":0,"950":0,"951":0})");
  EXPECT_EQ(d["selected_entities"][1]["measure_group"], 5);
  const Json& v3 = d["measure_group_map_v3"];
  ASSERT_EQ(v3.size(), 5u);
  EXPECT_EQ(v3[1]["group_id"], 0);
  EXPECT_EQ(v3[4]["source_type"], "composed");
  EXPECT_EQ(v3[0]["source_type"], "primitive");
  EXPECT_EQ(d["measure_groups"].dump(),
            R"([{"id":0,"name":"グループ1","floor":1},{"id":2,"name":"二階","floor":2}])");

  // Training data: the closed manual shape, then the composed region with
  // its source layers.
  const Json& td = d["training_data"];
  ASSERT_EQ(td.size(), 2u);
  EXPECT_EQ(td[0]["source"], "manual");
  EXPECT_EQ(td[0]["n_vertices"], 4);
  EXPECT_EQ(td[1]["source"], "composed");
  EXPECT_EQ(td[1]["source_layers"], Json::parse(R"(["0"])"));
  // The learning import reads the file's list with a plain JSON reader.
  const auto samples = learning_samples_from_json(nlohmann::json::parse(td.dump()));
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0].source, "manual");
  EXPECT_EQ(samples[0].vertices.size(), 4u);
  EXPECT_EQ(samples[1].area_mm2, 380.0);

  // Manual shapes come back with the area of their outline: 20 × 10 plus
  // the half circle of radius 5, the open one with 0.
  const ManualShapeList shapes = ProjectSerializer::_deserialize_manual_shapes(d["manual_shapes"]);
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(d["manual_shapes"][0]["arc_edges"].dump(), R"({"1,2":{"cx":20.0,"cy":5.0,"r":5.0,"sa":-90.0,"ea":90.0}})");
  EXPECT_NEAR(shapes[0]->area, 200.0 + 12.5 * std::numbers::pi, 1e-9);
  EXPECT_EQ(shapes[0]->arc_edges.size(), 1u);
  EXPECT_EQ(shapes[1]->area, 0.0);
  EXPECT_FALSE(d["manual_shapes"][0].contains("slope_ratio"));

  // Distance segments keep their part tag and arc (read back too).
  const Json& seg = d["dist_groups"][0]["segments"][1];
  EXPECT_EQ(seg["part_kind"], "inner");
  EXPECT_EQ(seg["is_arc"], true);
  EXPECT_EQ(seg["arc"].dump(), R"({"cx":0.0,"cy":0.0,"r":10.0,"a1":0.0,"a2":90.0})");
  const DistanceGroupList groups = ProjectSerializer::_deserialize_dist_groups(d["dist_groups"]);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->segments[0].part_kind, "coping");
  EXPECT_EQ(groups[0]->segments[1].part_kind, "inner");
  EXPECT_EQ(groups[0]->deduct, false);  // a restored group always has the flag
  EXPECT_TRUE(groups[0]->segments[1].is_arc);
  EXPECT_EQ(groups[0]->segments[1].arc, (DistanceArc{0, 0, 10, 0, 90}));
  EXPECT_DOUBLE_EQ(groups[0]->segments[1].dist_mm, 5 * std::numbers::pi);
  EXPECT_EQ(groups[0]->color, (Color{0, 200, 255}));

  const AnnotationList notes = ProjectSerializer::_deserialize_annotations(d["annotations"]);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->text, "注記");
  EXPECT_EQ(d["scale_zones"][0].dump(), R"({"rect":[0.0,0.0,100.0,50.0],"scale":100.0,"print_scale":null,"color":[255,165,0]})");
}

TEST(ProjectSerializer, OptionalKeysWhenTheyHoldSomething) {
  QTemporaryDir dir;
  const fs::path tmp_path = dir.path().toStdString();
  Fixture f;
  f.c._measure_slope_overrides["e:5"] = 0.25;
  RoomFinishInputs inputs;
  inputs.height_mm = 2400;
  RoomFinishRoom bad;
  bad.height_mm = -5;  // cleaned away, and the room with it
  inputs.rooms["r1"] = bad;
  f.c._room_finish_inputs = std::make_shared<RoomFinishInputs>(inputs);
  // A Jw_cad drawing with every byte value: stored with its own path and bytes.
  std::string bytes = "JwwData.";
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  const fs::path drawing = tmp_path / "plan.jww";
  std::ofstream(drawing, std::ios::binary) << bytes;
  const fs::path file = tmp_path / "p.dxfprj";
  ProjectSerializer::save(file.string(), drawing.string(), "cp932", f.c, std::nullopt, std::string("mlit"), true);

  const Json d = read_json(file);
  std::vector<std::string> expected = kAlwaysKeys;
  expected.insert(expected.end(), {"measure_slope_overrides", "room_finish", "dxf_hash", "dxf_data"});
  EXPECT_EQ(keys_of(d), expected);
  // The embedded drawing's identity, as the window keeps it.
  EXPECT_EQ(d["dxf_hash"], ProjectSerializer::drawing_hash(bytes));
  EXPECT_EQ(ProjectSerializer::drawing_hash(""), "e3b0c44298fc1c14");
  EXPECT_EQ(d["measure_slope_overrides"].dump(), R"({"e:5":0.25})");
  EXPECT_EQ(d["room_finish"].dump(), R"({"height_mm":2400.0})");
  EXPECT_EQ(d["dxf_path"], drawing.string());
  EXPECT_EQ(d["preset_key"], "mlit");
  const std::string b64 = d["dxf_data"].get<std::string>();
  const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(b64), QByteArray::AbortOnBase64DecodingErrors);
  EXPECT_EQ(decoded.toStdString(), bytes);
  EXPECT_EQ(b64, QByteArray::fromStdString(bytes).toBase64().toStdString());

  // Without embedding, or with a drawing that is gone, the key is absent.
  ProjectSerializer::save(file.string(), drawing.string(), "cp932", f.c, std::nullopt, std::nullopt, false);
  EXPECT_FALSE(read_json(file).contains("dxf_data"));
  EXPECT_FALSE(read_json(file).contains("dxf_hash"));
  // A drawing path of its own for the file, the bytes from another (a copy
  // in a temporary folder).
  ProjectSerializer::save(file.string(), drawing.string(), "cp932", f.c, std::nullopt, std::nullopt, true,
                          std::string("/office/plans/plan.jww"));
  EXPECT_EQ(read_json(file)["dxf_path"], "/office/plans/plan.jww");
  EXPECT_TRUE(read_json(file).contains("dxf_data"));
  ProjectSerializer::save(file.string(), (tmp_path / "gone.jww").string(), "", f.c);
  EXPECT_FALSE(read_json(file).contains("dxf_data"));
}

TEST(ProjectSerializer, NothingMeasured) {
  QTemporaryDir dir;
  const fs::path tmp_path = dir.path().toStdString();
  CanvasModel c;
  const fs::path file = tmp_path / "empty.dxfprj";
  ProjectSerializer::save(file.string(), "", "", c);
  const Json d = read_json(file);
  for (const char* key : {"selected_entities", "composed_selections", "measured_regions", "measure_group_map_v3",
                          "training_data", "edit_lines"}) {
    EXPECT_EQ(d[key], Json::array()) << key;
  }
  EXPECT_EQ(d["measure_group_map"], Json::object());
  // An untouched canvas holds the program's default rounding.
  EXPECT_EQ(d["rounding"].dump(), R"({"mode":"truncate","sekisan_std":"manual"})");
}

TEST(ProjectSerializer, GroupMapKeepsTheLaterOfTwoEqualIds) {
  QTemporaryDir dir;
  const fs::path file = fs::path(dir.path().toStdString()) / "dup.dxfprj";
  CanvasModel c;
  c._measure_groups.push_back(MeasureGroup{2, "グループ2"});
  for (int g : {1, 0, 1}) {
    auto e = ent(g == 0 ? 8 : 7, "LWPOLYLINE", {{0, 0}, {1, 0}, {1, 1}}, 0.5, {0.67, 0.33});
    e->selected = true;
    e->measure_group = g;
    c.entities.push_back(e);
  }
  c.entities[2]->measure_group = 0;
  ProjectSerializer::save(file.string(), "", "", c);
  EXPECT_EQ(read_json(file)["measure_group_map"].dump(), R"({"7":0,"8":0})");
  EXPECT_EQ(read_json(file)["measure_group_map_v3"].size(), 3u);
}

TEST(ProjectSerializer, SavedAppVersionAndTheHugeRegionGuard) {
  struct Case {
    std::optional<std::string> text;  // none: key missing
    std::optional<ProjectSerializer::VersionTriple> version;
    bool guard;
  };
  using V = ProjectSerializer::VersionTriple;
  const Case cases[] = {
      {"v6.2.10", V{6, 2, 10}, false}, {"6.1", V{6, 1, 0}, true},       {"v6.1.1", V{6, 1, 1}, true},
      {"v6.1.2", V{6, 1, 2}, false},   {" v7.0.3-beta", V{7, 0, 3}, false}, {"6.1.", V{6, 1, 0}, true},
      {"", std::nullopt, true},        {std::nullopt, std::nullopt, true}, {"version 6.2", std::nullopt, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text.value_or("<missing>"));
    Json data = Json::object();
    if (k.text) data["app_version"] = *k.text;
    EXPECT_EQ(ProjectSerializer::saved_app_version(&data), k.version);
    EXPECT_EQ(ProjectSerializer::legacy_huge_region_guard(&data), k.guard);
  }
  EXPECT_TRUE(ProjectSerializer::legacy_huge_region_guard(nullptr));
}

}  // namespace
}  // namespace korvane
