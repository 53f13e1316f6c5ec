/*
 * Turns the canvas's hand-traced shapes and distance groups into one line of JSON and writes it to
 * a file. save_recovery_file stamps the local time, gets the path from recovery_file_path and the
 * text from recovery_json, and hands both to AtomicFile. Nothing is kept between calls, and the
 * canvas is only read, so no other thread may change it meanwhile.
 */
#include "io/platform/recovery_save.h"

#include "core/canvas/canvas_model.h"
#include "core/figures/manual_shape.h"
#include "io/platform/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

namespace korvane {

namespace {

using Json = nlohmann::ordered_json;

// JSON text in the spaced one-line form: ", " between members and items,
// ": " between a name and its value.
void dump_spaced(const Json& v, std::string& out) {
  // Recurses through objects and arrays and lets the library write names and plain values, so
  // quoting and escaping stay correct. [1,[2,3]] comes out as [1, [2, 3]]. Invalid UTF-8 is
  // replaced instead of throwing, so one bad label cannot cost the whole record.
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [k, x] : v.items()) {
      if (!first) out += ", ";
      first = false;
      out += Json(k).dump(-1, ' ', false, Json::error_handler_t::replace);
      out += ": ";
      dump_spaced(x, out);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i) out += ", ";
      dump_spaced(v[i], out);
    }
    out += ']';
  } else {
    out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

Json point(const PointF& p) { return Json::array({p.x, p.y}); }

}  // namespace

std::string recovery_file_path(const std::string& drawing_path) {
  if (drawing_path.empty()) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty()) folder = QDir(QDir::homePath()).filePath(QStringLiteral(".local/share/Korvane"));
    // Permissions are set only on a folder made here; one that already exists keeps its own.
    if (!QFileInfo(folder).isDir() && QDir().mkpath(folder)) {
      QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return QDir(folder).filePath(QStringLiteral("Korvane_recovery.json")).toStdString();
  }
  const QFileInfo info(QString::fromStdString(drawing_path));
  // Only the last extension goes: plan.v2.dxf gives plan.v2.dxfprj_recovery.
  return info.dir().filePath(info.completeBaseName() + QStringLiteral(".dxfprj_recovery")).toStdString();
}

std::string recovery_json(const CanvasModel& view, const std::string& local_time) {
  Json shapes = Json::array();
  for (const auto& s : view._manual_shapes) {
    // Shapes without vertices are left out, so the list may be shorter than the canvas's.
    if (!s || s->vertices.empty()) continue;
    Json verts = Json::array();
    for (const PointF& p : s->vertices) verts.push_back(point(p));
    Json r;
    r["vertices"] = std::move(verts);
    r["closed"] = s->closed;
    r["subtract"] = s->subtract;
    r["group_id"] = s->group_id;
    shapes.push_back(std::move(r));
  }
  Json groups = Json::array();
  for (std::size_t i = 0; i < view._dist_groups.size(); ++i) {
    const auto& g = view._dist_groups[i];
    if (!g) continue;
    Json segs = Json::array();
    for (const DistanceSegment& seg : g->segments) {
      Json s;
      s["p1"] = point(seg.p1);
      s["p2"] = point(seg.p2);
      s["dist_mm"] = seg.dist_mm;
      s["label"] = seg.label;
      s["subtract"] = seg.subtract;
      segs.push_back(std::move(s));
    }
    Json r;
    // An id of 0 is replaced by the 1-based position, which also counts null groups passed over:
    // index 2 gives 3.
    r["id"] = g->id != 0 ? g->id : static_cast<long long>(i + 1);
    r["name"] = g->name;
    r["segments"] = std::move(segs);
    r["subtract"] = g->subtract;
    groups.push_back(std::move(r));
  }
  long long selected = 0;
  for (const EntityPtr& e : view.entities) {
    if (e && e->selected) ++selected;
  }
  Json doc;
  doc["_recovery_version"] = 1;
  doc["_recovery_time"] = local_time;
  doc["manual_shapes"] = std::move(shapes);
  doc["dist_groups"] = std::move(groups);
  doc["selected_count"] = selected;
  std::string out;
  dump_spaced(doc, out);
  return out;
}

bool save_recovery_file(const CanvasModel& view, const std::string& drawing_path) noexcept {
  // The path and the JSON are built inside the try as well, since an exception leaving a noexcept
  // function would end the program.
  try {
    const std::string time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    AtomicFileOptions options;
    options.sync = false;
    options.temp_prefix = ".recovery_";
    AtomicFile::write_bytes(recovery_file_path(drawing_path), recovery_json(view, time), options);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace korvane
