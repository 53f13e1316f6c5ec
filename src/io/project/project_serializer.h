// The project file (".dxfprj"): the whole working state of one drawing as
// one JSON object — measured figures, groups, line edits, manual shapes,
// distances, notes, zones, settings, add-on quantities, learning samples and
// optionally the drawing file itself. Written atomically: a failed or
// killed save leaves the previous file in place.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/format/output_presets.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>

namespace korvane {

struct DistanceGroup;
struct ManualShape;

class ProjectSerializer {
 public:
  ProjectSerializer() = delete;

  using Json = nlohmann::ordered_json;
  using VersionTriple = std::array<int, 3>;

  static constexpr int VERSION = 3;
  static constexpr VersionTriple LEGACY_HUGE_REGION_GUARD_BEFORE{6, 1, 2};

  // The prefix of the temporary file a save writes beside the target.
  static constexpr const char* TEMP_PREFIX = ".dxfprj_save_";

  // Writes the canvas's working state to `filepath` (through a temporary
  // file, keeping the previous file as "<filepath>.bak"). `embed_dxf` adds
  // the bytes of `dxf_path`. Throws FileWriteError when the file cannot be
  // written; the previous file is then untouched.
  static void save(const std::string& filepath, const std::string& dxf_path, const std::string& dxf_encoding,
                   CanvasModel& view, const std::optional<ProjectInfo>& project_info = std::nullopt,
                   const std::optional<std::string>& preset_key = std::nullopt, bool embed_dxf = true);

  // The whole object as save writes it (without writing).
  static Json build(const std::string& dxf_path, const std::string& dxf_encoding, CanvasModel& view,
                    const std::optional<ProjectInfo>& project_info, const std::optional<std::string>& preset_key,
                    bool embed_dxf);

  // The (major, minor, patch) of a loaded project's "app_version", or none.
  static std::optional<VersionTriple> saved_app_version(const Json* data);
  // True when restores of this project leave out huge measured regions.
  static bool legacy_huge_region_guard(const Json* data);

  static Json _entity_fingerprint(const DrawingEntity& e);
  static std::optional<Json> _rounding_of(const CanvasModel& view);

  static Json _serialize_dist_groups(const DistanceGroupList& groups);
  static DistanceGroupList _deserialize_dist_groups(const Json& data);
  static Json _serialize_manual_shapes(const ManualShapeList& shapes);
  static ManualShapeList _deserialize_manual_shapes(const Json& data);
  static Json _serialize_annotations(const AnnotationList& annotations);
  static AnnotationList _deserialize_annotations(const Json& data);

  // The room-detection samples of the canvas: closed manual shapes, then
  // selected composed regions.
  static Json _collect_training_data(const CanvasModel& view);
};

}  // namespace korvane
