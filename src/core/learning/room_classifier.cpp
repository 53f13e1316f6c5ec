/*
 * Picks rooms among candidate regions with gradient-boosted trees learned from accept and reject
 * rows, and falls back to the room profile matcher. Training turns rows into feature vectors, fits
 * a scaler, scales the vectors and fits a booster; prediction must pass through that same scaler
 * before that booster. General and per-type models are stored as bytes and loaded again, while a
 * model for glass, sash or structure is fitted on request and not stored. Methods that open the
 * store catch its exceptions and answer with false, an empty model or the matcher's result.
 */
#include "core/learning/room_classifier.h"

#include "core/learning/candidate_features.h"
#include "core/learning/learning_vocabulary.h"
#include "core/learning/ml_availability.h"
#include "core/learning/room_pattern_matcher.h"

#include <xgboost/c_api.h>

#include <cmath>
#include <cstring>
#include <numeric>

namespace korvane {

namespace {

// The order in which rows of other purposes are gathered as borrowed rejects; the seeded draw
// picks by position, so changing it changes which rows are chosen.
constexpr std::array<std::string_view, 4> kPurposeOrder = {"glass", "sash", "structure", "unspecified"};
// Leading bytes and version of the scaler blob. from_bytes refuses a blob in which either differs,
// so raise the version when the layout changes.
constexpr std::uint8_t kScalerMagic[4] = {'K', 'V', 'S', 'C'};
constexpr std::uint32_t kScalerVersion = 1;

// Writes the low byte first whatever the host's byte order, so 1 becomes 01 00 00 00.
void put_u32(ModelBytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_f64(ModelBytes& out, double d) {
  std::uint64_t v;
  std::memcpy(&v, &d, sizeof v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The caller must have checked that at + n stays inside the buffer; n may be at most 8.
std::uint64_t get_le(const ModelBytes& in, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(in[at + i]) << (8 * i);
  return v;
}

// Owns a DMatrix handle for one call.
struct Matrix {
  DMatrixHandle h = nullptr;
  ~Matrix() {
    if (h) XGDMatrixFree(h);
  }
};

// "unspecified" and unknown purposes give no value, which selects the general and per-type models
// instead of a purpose model.
std::optional<std::string> effective_purpose(std::string_view purpose) {
  if (purpose == "glass" || purpose == "sash" || purpose == "structure") return std::string(purpose);
  return std::nullopt;
}

// A total alone is not enough, since a model needs both classes to learn a boundary. Any label
// other than "accept" counts as a reject.
bool enough_labels(const std::vector<TrainingRow>& rows) {
  if (rows.size() < static_cast<std::size_t>(SmartRoomClassifier::MIN_SAMPLES)) return false;
  std::size_t a = 0;
  for (const auto& r : rows) a += r.label == "accept";
  const std::size_t rej = rows.size() - a;
  return a >= SmartRoomClassifier::MIN_PER_CLASS && rej >= SmartRoomClassifier::MIN_PER_CLASS;
}

// The room profile matcher's answer, the candidates brought to real size.
std::vector<std::size_t> matcher_answer(const std::vector<TrainingRow>& rows, const EntityList& candidates,
                                        double scale, const std::optional<nlohmann::json>& file_profile) {
  std::vector<RoomTrainingRow> profile_rows;
  profile_rows.reserve(rows.size());
  for (const TrainingRow& r : rows) {
    RoomTrainingRow t;
    t.area_mm2 = r.area_mm2;
    // Zero or negative values are left out, so the field keeps its default rather than passing as
    // a measurement.
    if (r.n_vertices > 0) t.n_vertices = r.n_vertices;
    if (r.fill_ratio > 0.0) t.fill_ratio = r.fill_ratio;
    profile_rows.push_back(t);
  }
  if (scale == 1.0 || !(scale > 0.0)) return RoomPatternMatcher::suggest(profile_rows, candidates, 0.45, file_profile);
  EntityList real;
  real.reserve(candidates.size());
  for (const EntityPtr& c : candidates) {
    // Null entries keep their place so that positions in `real` stay positions in `candidates`.
    if (!c) {
      real.push_back(c);
      continue;
    }
    // The copy leaves the caller's drawing untouched. Coordinates grow by the scale and the area
    // by its square: at scale 10 an area of 2 becomes 200.
    auto copy = std::make_shared<DrawingEntity>(*c);
    PointList pts = c->points.list();
    for (PointF& p : pts) p = {p.x * scale, p.y * scale};
    copy->points = std::move(pts);
    copy->area = c->area * scale * scale;
    real.push_back(std::move(copy));
  }
  return RoomPatternMatcher::suggest(profile_rows, real, 0.45, file_profile);
}

}  // namespace

// ---- scaler -------------------------------------------------------------------

FeatureScaler FeatureScaler::fit(const std::vector<FeatureRow>& rows) {
  FeatureScaler s;
  s.scale.fill(1.0);
  if (rows.empty()) return s;
  const double n = static_cast<double>(rows.size());
  // Takes the mean and the population standard deviation of each column: values 2 and 4 give mean
  // 3 and scale 1, and so become -1 and 1.
  for (std::size_t c = 0; c < ROOM_FEATURE_COUNT; ++c) {
    double sum = 0.0;
    for (const auto& r : rows) sum += r[c];
    const double mean = sum / n;
    double var = 0.0;
    for (const auto& r : rows) var += (r[c] - mean) * (r[c] - mean);
    const double sd = std::sqrt(var / n);
    s.mean[c] = mean;
    // A constant column has no spread; scale 1 avoids a division by zero and turns the column into
    // 0.
    s.scale[c] = sd > 0.0 ? sd : 1.0;
  }
  return s;
}

FeatureRow FeatureScaler::transform(const FeatureRow& row) const {
  FeatureRow out{};
  for (std::size_t c = 0; c < ROOM_FEATURE_COUNT; ++c) out[c] = (row[c] - mean[c]) / scale[c];
  return out;
}

// Layout: four magic bytes, version, feature count, then the means and the scales, with each
// number little-endian. from_bytes reads the same offsets, so both must change together.
ModelBytes FeatureScaler::to_bytes() const {
  ModelBytes out(std::begin(kScalerMagic), std::end(kScalerMagic));
  put_u32(out, kScalerVersion);
  put_u32(out, static_cast<std::uint32_t>(ROOM_FEATURE_COUNT));
  for (double m : mean) put_f64(out, m);
  for (double s : scale) put_f64(out, s);
  return out;
}

std::optional<FeatureScaler> FeatureScaler::from_bytes(const ModelBytes& in) {
  // 12 header bytes plus two doubles per feature, 172 bytes for ten features. The exact size is
  // tested first because the reads after it do not check bounds.
  constexpr std::size_t want = 12 + 2 * 8 * ROOM_FEATURE_COUNT;
  if (in.size() != want || std::memcmp(in.data(), kScalerMagic, 4) != 0) return std::nullopt;
  if (get_le(in, 4, 4) != kScalerVersion || get_le(in, 8, 4) != ROOM_FEATURE_COUNT) return std::nullopt;
  FeatureScaler s;
  for (std::size_t c = 0; c < 2 * ROOM_FEATURE_COUNT; ++c) {
    const std::uint64_t bits = get_le(in, 12 + 8 * c, 8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) return std::nullopt;
    (c < ROOM_FEATURE_COUNT ? s.mean[c] : s.scale[c - ROOM_FEATURE_COUNT]) = d;
  }
  for (double sc : s.scale)
    if (!(sc > 0.0)) return std::nullopt;
  return s;
}

// ---- booster ------------------------------------------------------------------

RoomBooster::~RoomBooster() {
  if (handle_) XGBoosterFree(handle_);
}

// Rows, classes and weights run in parallel, and the rows must already be scaled. A failing
// XGBoost call gives null.
std::shared_ptr<RoomBooster> RoomBooster::fit(const std::vector<FeatureRow>& rows, const std::vector<int>& classes,
                                              const std::vector<double>& weights) {
  if (rows.empty() || rows.size() != classes.size() || rows.size() != weights.size()) return nullptr;
  std::vector<float> data;
  data.reserve(rows.size() * ROOM_FEATURE_COUNT);
  for (const auto& r : rows)
    for (double v : r) data.push_back(static_cast<float>(v));
  Matrix m;
  if (XGDMatrixCreateFromMat(data.data(), rows.size(), ROOM_FEATURE_COUNT, std::nanf(""), &m.h) != 0) return nullptr;
  std::vector<float> labels(classes.begin(), classes.end());
  std::vector<float> w(weights.begin(), weights.end());
  if (XGDMatrixSetFloatInfo(m.h, "label", labels.data(), labels.size()) != 0) return nullptr;
  if (XGDMatrixSetFloatInfo(m.h, "weight", w.data(), w.size()) != 0) return nullptr;
  BoosterHandle b = nullptr;
  if (XGBoosterCreate(&m.h, 1, &b) != 0) return nullptr;
  std::shared_ptr<RoomBooster> out(new RoomBooster(b));
  // A fixed seed, one thread and no subsampling make training repeatable on the same rows.
  const std::pair<const char*, const char*> params[] = {
      {"objective", "binary:logistic"}, {"max_depth", "3"}, {"eta", "0.1"},      {"seed", "42"},
      {"tree_method", "exact"},         {"nthread", "1"},   {"verbosity", "0"}, {"subsample", "1"}};
  for (const auto& [k, v] : params)
    if (XGBoosterSetParam(b, k, v) != 0) return nullptr;
  // Each round adds one tree of depth 3 at most, and the outputs of the 50 trees are summed before
  // the logistic step.
  for (int it = 0; it < 50; ++it)
    if (XGBoosterUpdateOneIter(b, it, m.h) != 0) return nullptr;
  return out;
}

std::shared_ptr<RoomBooster> RoomBooster::from_bytes(const ModelBytes& ubj) {
  if (ubj.empty()) return nullptr;
  BoosterHandle b = nullptr;
  if (XGBoosterCreate(nullptr, 0, &b) != 0) return nullptr;
  std::shared_ptr<RoomBooster> out(new RoomBooster(b));
  if (XGBoosterLoadModelFromBuffer(b, ubj.data(), ubj.size()) != 0) return nullptr;
  // A model of another shape is no room classifier.
  bst_ulong features = 0;
  if (XGBoosterGetNumFeature(b, &features) != 0 || features != ROOM_FEATURE_COUNT) return nullptr;
  XGBoosterSetParam(b, "nthread", "1");
  return out;
}

ModelBytes RoomBooster::to_bytes() const {
  bst_ulong len = 0;
  const char* buf = nullptr;
  if (XGBoosterSaveModelToBuffer(handle_, R"({"format":"ubj"})", &len, &buf) != 0) return {};
  // The buffer belongs to the booster and may be overwritten by a later call on it, so the bytes
  // are copied out.
  return ModelBytes(reinterpret_cast<const std::uint8_t*>(buf), reinterpret_cast<const std::uint8_t*>(buf) + len);
}

std::optional<double> RoomBooster::predict(const FeatureRow& scaled) const {
  float data[ROOM_FEATURE_COUNT];
  for (std::size_t c = 0; c < ROOM_FEATURE_COUNT; ++c) data[c] = static_cast<float>(scaled[c]);
  Matrix m;
  if (XGDMatrixCreateFromMat(data, 1, ROOM_FEATURE_COUNT, std::nanf(""), &m.h) != 0) return std::nullopt;
  bst_ulong len = 0;
  const float* res = nullptr;
  // The zeros ask for the ordinary transformed output from all trees, which with binary:logistic
  // is the probability of class 1, the accepts.
  if (XGBoosterPredict(handle_, m.h, 0, 0, 0, &len, &res) != 0 || len < 1) return std::nullopt;
  const double p = res[0];
  if (!std::isfinite(p)) return std::nullopt;
  return std::clamp(p, 0.0, 1.0);
}

// ---- sampling -------------------------------------------------------------------

std::vector<std::size_t> sample_without_replacement(std::size_t n, std::size_t k, std::uint64_t seed) {
  std::vector<std::size_t> pool(n);
  std::iota(pool.begin(), pool.end(), 0);
  if (k >= n) return pool;
  std::mt19937_64 gen(seed);
  // Unbiased draw from [0, bound): reject the top slice that does not divide evenly.
  auto bounded = [&gen](std::uint64_t bound) {
    // limit is a multiple of bound. For bound 8, max % 8 is 7, so limit is 2^64 - 8 and each
    // remainder has equally many accepted values.
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % bound;
    std::uint64_t v;
    do v = gen();
    while (v >= limit);
    return v % bound;
  };
  std::vector<std::size_t> out;
  out.reserve(k);
  // Partial Fisher-Yates shuffle: step i swaps a random index from the unpicked tail into place i,
  // so none repeats. With k below n, the bound n - i stays above zero.
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t j = i + static_cast<std::size_t>(bounded(n - i));
    std::swap(pool[i], pool[j]);
    out.push_back(pool[i]);
  }
  return out;
}

// ---- classifier -------------------------------------------------------------------

FeatureRow SmartRoomClassifier::row_of(const TrainingRow& r) {
  // The order here must match the other row_of and any stored model, because scaler and booster
  // know features only by position; loading checks their number, not their meaning.
  return {r.area_mm2,          static_cast<double>(r.n_vertices), r.fill_ratio, r.aspect_ratio,
          r.convexity,         static_cast<double>(r.has_room_text), static_cast<double>(r.has_window_text),
          r.wall_layer_ratio,  static_cast<double>(r.neighbor_count), static_cast<double>(r.drawing_type)};
}

FeatureRow SmartRoomClassifier::row_of(const CandidateFeatures& f) {
  return {f.area_mm2,         static_cast<double>(f.n_vertices), f.fill_ratio, f.aspect_ratio,
          f.convexity,        static_cast<double>(f.has_room_text), static_cast<double>(f.has_window_text),
          f.wall_layer_ratio, static_cast<double>(f.neighbor_count), static_cast<double>(f.drawing_type)};
}

bool SmartRoomClassifier::blobs_usable(const ModelBytes& clf, const ModelBytes& scaler) {
  return RoomBooster::from_bytes(clf) != nullptr && FeatureScaler::from_bytes(scaler).has_value();
}

// Counts accepts and rejects together, so a store with one label only can pass; enough_labels
// makes the stricter test later.
bool SmartRoomClassifier::is_available(std::optional<std::string> purpose, const LearnedStoreOpener& open_store) {
  if (!ml_available()) return false;
  try {
    StoreLease db(nullptr, open_store);
    if (db.failed()) return false;
    OptPurpose p;
    if (purpose) p = *purpose;
    const auto counts = db.get()->label_counts(p);
    long long n = 0;
    if (auto it = counts.find("accept"); it != counts.end()) n += it->second;
    if (auto it = counts.find("reject"); it != counts.end()) n += it->second;
    return n >= MIN_SAMPLES;
  } catch (...) {
    return false;
  }
}

// `weights` must line up with `rows`. The returned scaler belongs with this booster alone, as it
// holds the spread of these very rows.
RoomModel SmartRoomClassifier::fit_model(const std::vector<TrainingRow>& rows, const std::vector<double>& weights) {
  try {
    std::vector<FeatureRow> x;
    std::vector<int> y;
    x.reserve(rows.size());
    for (const auto& r : rows) {
      x.push_back(row_of(r));
      y.push_back(r.label == "accept" ? 1 : 0);
    }
    // One NaN would make the mean of its column NaN and spoil that feature in all rows, so no
    // model is fitted.
    for (const auto& row : x)
      for (double v : row)
        if (!std::isfinite(v)) return {};
    auto scaler = std::make_shared<FeatureScaler>(FeatureScaler::fit(x));
    for (auto& row : x) row = scaler->transform(row);
    auto clf = RoomBooster::fit(x, y, weights);
    if (!clf) return {};
    return {std::move(clf), std::move(scaler)};
  } catch (...) {
    return {};
  }
}

bool SmartRoomClassifier::_train_one(LearnedQueries& db, const std::vector<TrainingRow>& all,
                                     std::optional<int> drawing_type) {
  std::vector<TrainingRow> rows;
  for (const auto& r : all)
    if (!drawing_type || r.drawing_type == *drawing_type) rows.push_back(r);
  if (!enough_labels(rows)) return false;
  std::vector<double> w;
  for (const auto& r : rows) w.push_back(r.label == "accept" ? 1.0 : REJECT_WEIGHT);
  const RoomModel m = fit_model(rows, w);
  if (!m) return false;
  std::size_t right = 0;
  // Accuracy is measured on the training rows themselves, so it shows fit rather than performance
  // on new drawings; a failed prediction counts as wrong. 18 right of 20 gives 0.9.
  for (const auto& r : rows) {
    const auto p = m.clf->predict(m.scaler->transform(row_of(r)));
    if (p && ((*p >= 0.5) == (r.label == "accept"))) ++right;
  }
  const double accuracy = static_cast<double>(right) / static_cast<double>(rows.size());
  const ModelBytes clf = m.clf->to_bytes(), scaler = m.scaler->to_bytes();
  if (clf.empty()) return false;
  if (drawing_type)
    db.save_model_by_type(*drawing_type, clf, scaler, static_cast<long long>(rows.size()), accuracy);
  else
    db.save_model(clf, scaler, static_cast<long long>(rows.size()), accuracy);
  return true;
}

bool SmartRoomClassifier::train(const LearnedStoreOpener& open_store) {
  if (!ml_available()) return false;
  try {
    StoreLease db(nullptr, open_store);
    if (db.failed()) return false;
    const auto rows = db.get()->training_data(std::nullopt);
    bool any = _train_one(*db.get(), rows, std::nullopt);
    // The call stands before `|| any` so that short-circuiting cannot skip a type once an earlier
    // model succeeded.
    for (int code = 0; code <= 4; ++code) any = _train_one(*db.get(), rows, code) || any;
    return any;
  } catch (...) {
    return false;
  }
}

// Makes up for too few rejects by relabelling accepts of the other purposes: what was accepted as
// glass serves as a counterexample for sash. This happens only when the purpose has enough accepts
// of its own.
std::vector<TrainingRow> SmartRoomClassifier::purpose_training_rows(LearnedQueries& db, std::string_view purpose) {
  std::vector<TrainingRow> rows = db.training_data(purpose);
  std::size_t a = 0;
  for (const auto& r : rows) a += r.label == "accept";
  const std::size_t rej = rows.size() - a;
  if (a >= static_cast<std::size_t>(MIN_PER_CLASS) && rej < static_cast<std::size_t>(MIN_PER_CLASS)) {
    std::vector<TrainingRow> pseudo;
    for (std::string_view other : kPurposeOrder) {
      if (other == purpose) continue;
      try {
        for (auto r : db.training_data(other)) {
          if (r.label != "accept") continue;
          r.label = "reject";
          pseudo.push_back(std::move(r));
        }
      } catch (...) {
        continue;
      }
    }
    // At most as many borrowed rejects as accepts are kept, so they cannot swamp them: 10 accepts
    // and 60 borrowed rows leave 10. The fixed seed repeats the choice for the same rows.
    if (pseudo.size() > a) {
      std::vector<TrainingRow> kept;
      for (std::size_t i : sample_without_replacement(pseudo.size(), a, 42)) kept.push_back(pseudo[i]);
      pseudo = std::move(kept);
    }
    for (auto& r : pseudo) rows.push_back(std::move(r));
  }
  return rows;
}

namespace {

// The cached model of the drawing type (the general one when the type has
// none), or none when neither is stored or readable.
RoomModel cached_model(LearnedQueries& db, int code) {
  const StoredModelBytes b = db.load_model_by_type(code, &SmartRoomClassifier::blobs_usable);
  if (!b.clf || !b.scaler) return {};
  auto clf = RoomBooster::from_bytes(*b.clf);
  auto sc = FeatureScaler::from_bytes(*b.scaler);
  if (!clf || !sc) return {};
  return {std::move(clf), std::make_shared<FeatureScaler>(*sc)};
}

}  // namespace

// A named purpose is fitted afresh from its rows. Otherwise the cached model is used, and if there
// is none, train fills the store and the cache is read once more. An empty model means the caller
// has no classifier to use.
RoomModel SmartRoomClassifier::prepare_model_for_purpose(std::string_view purpose, std::string_view drawing_type,
                                                         LearnedQueries* shared, const LearnedStoreOpener& open_store) {
  if (!ml_available()) return {};
  try {
    const std::optional<std::string> eff = effective_purpose(purpose);
    if (!is_available(eff, open_store)) return {};
    const int code = drawing_type_number(drawing_type);
    StoreLease db(shared, open_store);
    if (db.failed()) return {};
    if (eff) {
      const std::vector<TrainingRow> rows = purpose_training_rows(*db.get(), *eff);
      if (!enough_labels(rows)) return {};
      // Source weight times label weight: an accept from "manual" counts 3.0 and one from "auto"
      // 0.5, while rejects are multiplied by REJECT_WEIGHT as well. Borrowed rejects keep the
      // weight of their own source.
      std::vector<double> w;
      for (const auto& r : rows)
        w.push_back(weight_for_source(r.source.empty() ? "click" : r.source) *
                    (r.label == "accept" ? 1.0 : REJECT_WEIGHT));
      return fit_model(rows, w);
    }
    RoomModel m = cached_model(*db.get(), code);
    if (m) return m;
    if (!train(open_store)) return {};
    return cached_model(*db.get(), code);
  } catch (...) {
    return {};
  }
}

// 0.0 also stands for no model, no features or a failure, so it does not prove a rejection. Pass
// the scaler that came with the booster; without one the raw row is predicted.
double SmartRoomClassifier::predict_proba_with_model(const RoomBooster* clf, const FeatureScaler* scaler,
                                                     const DrawingEntity& candidate, const EntityList* text_entities,
                                                     const EntityList* all_entities, std::string_view drawing_type,
                                                     double scale) {
  if (!clf || !ml_available()) return 0.0;
  try {
    const auto f = compute_extended_features(candidate, text_entities, all_entities, drawing_type, scale);
    if (!f) return 0.0;
    FeatureRow row = row_of(*f);
    if (scaler) row = scaler->transform(row);
    return clf->predict(row).value_or(0.0);
  } catch (...) {
    return 0.0;
  }
}

// `rows` feed only the matcher; the classifier reads its own training data from the store. The
// classifier's answer holds positions in `candidates`, most probable first.
std::vector<std::size_t> SmartRoomClassifier::suggest(const std::vector<TrainingRow>& rows,
                                                      const EntityList& candidates, const EntityList* text_entities,
                                                      const EntityList* all_entities,
                                                      const LearnedStoreOpener& open_store,
                                                      std::string_view drawing_type, double threshold,
                                                      std::string_view purpose, double scale,
                                                      const std::optional<nlohmann::json>& file_profile) {
  const auto fallback = [&] { return matcher_answer(rows, candidates, scale, file_profile); };
  try {
    const std::optional<std::string> eff = effective_purpose(purpose);
    if (!ml_available() || !is_available(eff, open_store)) return fallback();
    RoomModel model;
    {
      // The lease ends with this block, so it is not held while the candidates are scored.
      StoreLease db(nullptr, open_store);
      if (db.failed()) return fallback();
      if (eff) {
        // The purpose's own rows train here without borrowed rejects and are weighted by label
        // alone, unlike in prepare_model_for_purpose.
        const std::vector<TrainingRow> own = db.get()->training_data(*eff);
        if (!enough_labels(own)) return fallback();
        std::vector<double> w;
        for (const auto& r : own) w.push_back(r.label == "accept" ? 1.0 : REJECT_WEIGHT);
        model = fit_model(own, w);
      } else {
        const int code = drawing_type_number(drawing_type);
        model = cached_model(*db.get(), code);
        if (!model) {
          if (!train(open_store)) return fallback();
          model = cached_model(*db.get(), code);
        }
      }
    }
    if (!model) return fallback();
    std::vector<std::pair<std::size_t, double>> kept;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (!candidates[i]) continue;
      const auto f = compute_extended_features(*candidates[i], text_entities, all_entities, drawing_type, scale);
      if (!f) continue;
      const std::optional<double> p = model.clf->predict(model.scaler->transform(row_of(*f)));
      // One failed prediction hands the whole answer to the matcher, so the two rankings are not
      // mixed.
      if (!p) return fallback();
      if (*p >= threshold) kept.emplace_back(i, *p);
    }
    // Stable, so equal probabilities keep candidate order. With threshold 0.5, probabilities 0.6,
    // 0.4 and 0.9 give positions 2, 0.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::size_t> out;
    out.reserve(kept.size());
    for (const auto& k : kept) out.push_back(k.first);
    return out;
  } catch (...) {
    return fallback();
  }
}

}  // namespace korvane
