#include "io/platform/recovery_save.h"

#include "core/canvas/canvas_model.h"
#include "core/figures/manual_shape.h"
#include "io/platform/atomic_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace korvane {

std::string recovery_file_path(const std::string& drawing_path) {
  if (drawing_path.empty()) return QDir(QDir::tempPath()).filePath(QStringLiteral("Korvane_recovery.json")).toStdString();
  const QFileInfo info(QString::fromStdString(drawing_path));
  return info.dir().filePath(info.completeBaseName() + QStringLiteral(".dxfprj_recovery")).toStdString();
}

std::string recovery_json(const CanvasModel& view, const std::string& local_time) {
  using nlohmann::json;
  json shapes = json::array();
  for (const auto& s : view._manual_shapes) {
    if (!s || s->vertices.empty()) continue;
    json verts = json::array();
    for (const PointF& p : s->vertices) verts.push_back({p.x, p.y});
    shapes.push_back({{"vertices", verts}, {"closed", s->closed}, {"subtract", s->subtract}, {"group_id", s->group_id}});
  }
  json groups = json::array();
  for (std::size_t i = 0; i < view._dist_groups.size(); ++i) {
    const auto& g = view._dist_groups[i];
    if (!g) continue;
    json segs = json::array();
    for (const DistanceSegment& seg : g->segments) {
      segs.push_back({{"p1", {seg.p1.x, seg.p1.y}},
                      {"p2", {seg.p2.x, seg.p2.y}},
                      {"dist_mm", seg.dist_mm},
                      {"label", seg.label},
                      {"subtract", seg.subtract}});
    }
    groups.push_back({{"id", g->id != 0 ? g->id : static_cast<long long>(i + 1)},
                      {"name", g->name},
                      {"segments", segs},
                      {"subtract", g->subtract}});
  }
  long long selected = 0;
  for (const EntityPtr& e : view.entities) {
    if (e && e->selected) ++selected;
  }
  const json doc{{"_recovery_version", 1},
                 {"_recovery_time", local_time},
                 {"manual_shapes", shapes},
                 {"dist_groups", groups},
                 {"selected_count", selected}};
  return doc.dump(1);
}

bool save_recovery_file(const CanvasModel& view, const std::string& drawing_path) noexcept {
  try {
    const std::string time =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    AtomicFile::write_bytes(recovery_file_path(drawing_path), recovery_json(view, time));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace korvane
