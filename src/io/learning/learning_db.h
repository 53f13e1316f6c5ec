// The per-user learning store: one SQLite file "learning.db" that keeps
// every accept and reject choice with its candidate features, the accepted
// shapes (templates), the per-purpose shape clusters and the trained
// classifiers.
//
// Use: open for one operation and let the object go out of scope (or call
// close()); one open store may also be kept for a longer run. Every write is
// committed at once, so several open stores (on one thread or several
// processes) read while another writes; a connection that meets a write
// lock waits up to 5 s. An instance belongs to the thread that made it.
//
// Units: areas are real-size mm², widths and heights real-size mm, the
// position of a feedback row is the figure's centroid in drawing units.
//
// Failures: the constructor, close(), record_feedback(), get_training_data(),
// get_label_counts(), get_purpose_breakdown(), the classifier-cache saves and
// a failing query of the cache loads throw (LearningDbError from the
// constructor, SqliteError otherwise). Every other operation logs a warning
// and answers a neutral value (empty list, 0, 0.0, false).
#pragma once

#include "core/learning/candidate_features.h"
#include "core/learning/learning_records.h"
#include "io/learning/sqlite_connection.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// The store could not be opened; the message is Japanese and names the file.
class LearningDbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A purpose argument; nullopt means "no purpose given".
using OptPurpose = std::optional<std::string_view>;

// The serialised classifier and scaler as stored; the classifier decides
// their content, the store keeps them as bytes.
struct LoadedModel {
  std::optional<SqliteBlob> clf;
  std::optional<SqliteBlob> scaler;
};

// Whether a pair of stored blobs can be used (decodes); an empty check accepts any.
using ModelCheck = std::function<bool(const SqliteBlob& clf, const SqliteBlob& scaler)>;

using ModelCacheInfo = ClassifierInfo;

struct ModelStats {
  std::optional<ModelCacheInfo> general;
  std::map<int, ModelCacheInfo> by_type;        // by drawing-type number
  std::map<std::string, long long> counts;      // label → feedback rows
};

class LearningDB {
 public:
  static constexpr std::string_view _DB_NAME = "learning.db";
  static constexpr std::string_view DB_DIR_ENV = "KORVANE_LEARNING_DB_DIR";
  // The copy made before older rows are cleared by the switch to real-size millimetres.
  static constexpr std::string_view BACKUP_SUFFIX = ".papermm_pre_alpha45";
  static constexpr std::string_view UNIT_BASIS = "real_mm_alpha45";

  // The store's folder: KORVANE_LEARNING_DB_DIR (trimmed; blank counts as
  // unset), else "Korvane" in APPDATA, else in the home folder. Created with
  // its parents at every call. Throws LearningDbError when it cannot be made.
  static std::filesystem::path db_folder();
  // db_folder() / "learning.db".
  static std::filesystem::path db_path();

  // Opens the file (creating it), switches to write-ahead logging, brings
  // the schema up to date and runs the one-time unit migration. Later
  // openings of the same file (by name and identity) in this process skip
  // the schema work; a file deleted or replaced since is brought up to date
  // again. Throws LearningDbError; a damaged file is left as it is.
  LearningDB();
  ~LearningDB();
  LearningDB(const LearningDB&) = delete;
  LearningDB& operator=(const LearningDB&) = delete;

  // Closes the connection; later calls fail. Safe to call twice.
  void close();
  // The open connection, for the statements of the shape clusters.
  SqliteDatabase& conn() { return *_conn; }
  const std::filesystem::path& path() const { return path_; }

  // ---- classifier cache (stores and loads nothing while machine learning is off)
  void save_model(const SqliteBlob& clf, const SqliteBlob& scaler, long long n_samples, double accuracy);
  void save_model_by_type(int drawing_type_int, const SqliteBlob& clf, const SqliteBlob& scaler,
                          long long n_samples, double accuracy);
  // The general model; (none, none) without a row or with an empty model
  // blob; an empty scaler blob gives no scaler. `usable` rejects blobs that
  // do not decode (then (none, none)).
  LoadedModel load_model(const ModelCheck& usable = {});
  // The model of one drawing type when its row has two usable blobs, else the general model.
  LoadedModel load_model_by_type(int drawing_type_int, const ModelCheck& usable = {});
  ModelStats get_model_stats();

  // ---- feedback
  // One feedback row: the purpose outside PURPOSES becomes "unspecified",
  // a source other than "manual", "click", "auto" becomes "click".
  void record_feedback(long long entity_id, std::string_view label, const CandidateFeatures& features,
                       std::string_view dxf_hash = "", std::string_view purpose = "unspecified",
                       std::string_view source = "click");
  std::vector<TrainingRow> get_training_data(OptPurpose purpose = std::nullopt);
  std::map<std::string, long long> get_label_counts(OptPurpose purpose = std::nullopt);
  // Every purpose of PURPOSES with "accept" and "reject" (0 when absent), plus whatever else the table holds.
  std::map<std::string, std::map<std::string, long long>> get_purpose_breakdown();
  // Rows within `radius` of (cx, cy), nearest first.
  std::vector<PositionMatch> find_similar_at_position(double cx, double cy, double radius = 2000.0,
                                                      std::optional<double> area_mm2 = std::nullopt,
                                                      double area_tolerance = 0.3, std::string_view dxf_hash = "",
                                                      OptPurpose purpose = std::nullopt);
  // Distance-weighted accept/reject vote of every drawing's rows near the point, in [−1, 1].
  double get_position_score(double cx, double cy, double radius = 1500.0,
                            std::optional<double> area_mm2 = std::nullopt, OptPurpose purpose = std::nullopt);
  long long get_purpose_count(OptPurpose purpose, std::string_view label = "accept");
  // Statistics of the positive template areas.
  AreaStats get_area_stats(OptPurpose purpose = std::nullopt);
  // Ascending accepted areas of every drawing, thinned to `max_count`.
  std::vector<double> get_accept_areas(OptPurpose purpose = std::nullopt, std::size_t max_count = 8000);
  std::map<std::string, long long> get_layer_freq(OptPurpose purpose = std::nullopt,
                                                  std::string_view label = "accept");
  std::vector<AcceptRecord> get_accept_records_by_hash(std::string_view dxf_hash, OptPurpose purpose = std::nullopt,
                                                       int max_count = 2000);
  std::vector<PointF> get_learned_endpoints(OptPurpose purpose = std::nullopt, int max_count = 200,
                                            std::optional<std::string_view> dxf_hash = std::nullopt);

  // ---- shape templates
  // Stores an accepted shape and keeps the purpose's clusters up; answers
  // whether the row was stored (refused sizes and failures: false).
  bool record_shape_template(double area_mm2, double aspect_ratio, int n_vertices, double width_mm = 0.0,
                             double height_mm = 0.0, double fill_ratio = 1.0,
                             std::string_view purpose = "unspecified", double weight = 1.0,
                             std::string_view source = "click");
  // Weighted similarity in [0, 1] of the shape to the templates within the
  // area window ±2 × area_tolerance.
  double get_shape_score(double area_mm2, double aspect_ratio, int n_vertices, double width_mm = 0.0,
                         double height_mm = 0.0, OptPurpose purpose = std::nullopt, double area_tolerance = 0.15);
  long long get_shape_template_count(OptPurpose purpose = std::nullopt);
  long long cleanup_corrupted_shape_templates(double max_dim_mm = 100.0);
  long long migrate_feedback_to_shape_templates(OptPurpose purpose = std::nullopt, double min_area_mm2 = 10.0,
                                                int max_records = 5000, double weight = 0.5,
                                                bool skip_if_exists = true);
  // Templates and accept rows from the learning samples of one project
  // file; each sample is brought to real size by its own scale. The
  // templates are written in one transaction; answers how many (0 when that
  // write fails; the feedback rows written before it stay).
  long long import_dxfprj_training(const std::vector<LearningSample>& training_data,
                                   std::string_view purpose = "unspecified",
                                   std::string_view source_label = "dxfprj_import", double weight = 1.0);
  long long cleanup_paper_scale_templates(double min_dim_mm = 100.0, OptPurpose purpose = std::nullopt);

 private:
  void open_schema();
  bool run_unit_migration();

  std::filesystem::path path_;
  std::unique_ptr<SqliteDatabase> _conn;
};

}  // namespace korvane
