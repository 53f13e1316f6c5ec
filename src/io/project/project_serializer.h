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
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvane {

struct DistanceGroup;
struct ManualShape;

// A project file that cannot be used: empty or broken (and its backup too),
// a newer format, or content that does not have the project's form. The
// message is a complete Japanese text for the user.
class ProjectLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file itself could not be opened or read (missing, no permission, no
// regular file).
class ProjectOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
  // the bytes of `dxf_path` and their hash ("dxf_hash"). `recorded_dxf_path`
  // is the drawing path the file names when it differs from the file the
  // bytes come from (a drawing opened from a project's embedded copy lives
  // in a temporary folder). Throws FileWriteError when the file cannot be
  // written; the previous file is then untouched.
  static void save(const std::string& filepath, const std::string& dxf_path, const std::string& dxf_encoding,
                   CanvasModel& view, const std::optional<ProjectInfo>& project_info = std::nullopt,
                   const std::optional<std::string>& preset_key = std::nullopt, bool embed_dxf = true,
                   const std::optional<std::string>& recorded_dxf_path = std::nullopt);

  // The drawing's identity as the window keeps it: the first 16 hex
  // characters of the SHA-256 of its bytes.
  static std::string drawing_hash(std::string_view bytes);

  // The whole object as save writes it (without writing).
  static Json build(const std::string& dxf_path, const std::string& dxf_encoding, CanvasModel& view,
                    const std::optional<ProjectInfo>& project_info, const std::optional<std::string>& preset_key,
                    bool embed_dxf);

  // The (major, minor, patch) of a loaded project's "app_version", or none.
  static std::optional<VersionTriple> saved_app_version(const Json* data);
  // True when restores of this project leave out huge measured regions.
  static bool legacy_huge_region_guard(const Json* data);

  // What load found: whether the broken file's ".bak" copy was used.
  struct LoadInfo {
    bool from_backup = false;
    std::string backup_path;
    std::string backup_time;  // local modification time "YYYY-MM-DD HH:MM"
    std::string failure;      // why the file itself was unusable
  };

  // Reads a project file into its map; a broken file falls back to its
  // ".bak" copy (reported in `info`). Throws ProjectLoadError (broken
  // without usable backup, newer version) or ProjectOpenError.
  static Json load(const std::string& filepath, LoadInfo* info = nullptr);

  // Checks every record of a loaded project for its form and its value
  // ranges (scales above 0, coordinates and areas of drawing size); throws
  // ProjectLoadError naming the first field that fails. The window calls it
  // before it touches the open drawing; `restore` calls it too.
  static void check(const Json& data);

  // Applies a loaded project to the canvas that shows its drawing and
  // returns the diagnostic text. Every record is read before the canvas is
  // touched: malformed content throws ProjectLoadError with nothing changed.
  static std::string restore(const Json& data, CanvasModel& view);

  // A saved list matched to the canvas's entities: entity id → the saved
  // record's measure group, and the diagnostic line.
  struct ListMatch {
    std::unordered_map<long long, int> groups;
    std::string line;
    int by_id = 0;
    int by_fingerprint = 0;
  };
  // `key` is the record list ("selected_entities"), `ids_key` the plain id
  // list read when it is missing; `label` names it in the line.
  static ListMatch _match_saved_list(const Json& data, const char* key, const char* ids_key, const std::string& label,
                                     const EntityList& entities);

  static Json _entity_fingerprint(const DrawingEntity& e);
  static std::optional<Json> _rounding_of(const CanvasModel& view);

  static Json _serialize_dist_groups(const DistanceGroupList& groups);
  static DistanceGroupList _deserialize_dist_groups(const Json& data);
  // A figure's calculation basis as kept in a measured-region record, and
  // back; nothing for a record that is not one.
  static Json _formula_json(const FormulaRecord& f);
  static std::optional<FormulaRecord> _formula_from_json(const Json& data);
  static Json _serialize_manual_shapes(const ManualShapeList& shapes);
  static ManualShapeList _deserialize_manual_shapes(const Json& data);
  static Json _serialize_annotations(const AnnotationList& annotations);
  static AnnotationList _deserialize_annotations(const Json& data);

  // The room-detection samples of the canvas: closed manual shapes, then
  // selected composed regions.
  static Json _collect_training_data(const CanvasModel& view);
};

}  // namespace korvane
