/*
 * Trains and applies one logistic regression per purpose with liblinear, and resolves the mode
 * that chooses between fixed weights and the learned model. Fitting turns samples into rows of
 * eight signals, skips purposes with too few examples of either class, keeps the signals that
 * separate the classes well enough, standardises them and trains. Prediction repeats that
 * selection and scaling from the mean and scale stored with the model. A new fit discards all
 * earlier models first, so queries answer nullopt for a purpose whose last fit gave nothing. The
 * setting reader is process-wide and guarded by a mutex; the models carry no lock.
 */
#include "core/learning/learned_fusion.h"

#include "core/learning/ml_availability.h"

#include <linear.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numeric>

namespace korvane {

namespace {

std::mutex g_reader_mutex;
std::function<std::optional<std::string>()> g_reader;

std::string trimmed_lower(std::string s) {
  auto sp = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && sp(s.back())) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && sp(s[i])) ++i;
  s.erase(0, i);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The whole trimmed value must parse as a finite number: "0.5x", "nan" and a blank text all give
// the fallback. The range is not checked here.
double env_real(const char* name, double fallback) {
  const char* v = std::getenv(name);
  if (!v) return fallback;
  const std::string s = trimmed_lower(v);
  if (s.empty()) return fallback;
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0' || !std::isfinite(d)) return fallback;
  return d;
}

// Print callback for liblinear that swallows the training log.
void silent(const char*) {}

// A missing signal counts as 0.0 in fitting and in prediction alike, so a model meets gaps the way
// it was trained on them.
double raw_of(const SignalMap& raw, std::string_view key) { return signal_value(raw, key).value_or(0.0); }

}  // namespace

void set_scorer_fusion_setting_reader(std::function<std::optional<std::string>()> reader) {
  std::lock_guard lock(g_reader_mutex);
  g_reader = std::move(reader);
}

// An environment value counts only if it is one of the two modes after trimming and lowercasing: "
// Learned " gives "learned", while any other word falls through to the reader.
std::string fusion_mode() {
  if (const char* env = std::getenv("KORVANE_SCORER_FUSION")) {
    const std::string v = trimmed_lower(env);
    if (v == "weighted" || v == "learned") return v;
  }
  try {
    // The reader is copied under the lock and called outside it, so a reader that installs another
    // one cannot deadlock.
    std::function<std::optional<std::string>()> reader;
    {
      std::lock_guard lock(g_reader_mutex);
      reader = g_reader;
    }
    if (reader) {
      if (auto s = reader()) {
        const std::string v = trimmed_lower(*s);
        if (v == "weighted" || v == "learned") return v;
      }
    }
  } catch (...) {
  }
  // Reached with no reader, an empty or unknown answer, or a reader that threw.
  return "weighted";
}

// Takes the rank sum of the positives, subtracts the smallest sum they could have and divides by
// the number of positive-negative pairs. Scores 1, 2, 2, 3 with labels 0, 0, 1, 1 get ranks 1,
// 2.5, 2.5, 4, so (6.5 − 3) / 4 = 0.875.
std::optional<double> LearnedFusion::_auc(const std::vector<double>& scores, const std::vector<int>& labels) {
  if (scores.size() != labels.size() || scores.empty()) return std::nullopt;
  std::size_t pos = 0;
  for (int l : labels) pos += l == 1;
  const std::size_t neg = labels.size() - pos;
  if (pos == 0 || neg == 0) return std::nullopt;
  std::vector<std::size_t> order(scores.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] < scores[b]; });
  double rank_sum = 0.0;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j + 1 < order.size() && scores[order[j + 1]] == scores[order[i]]) ++j;
    // i and j are zero-based ends of a run of ties, ranks start at 1: a run at 1 and 2 gets 2.5.
    const double avg = (static_cast<double>(i) + static_cast<double>(j)) / 2.0 + 1.0;
    for (std::size_t k = i; k <= j; ++k)
      if (labels[order[k]] == 1) rank_sum += avg;
    i = j + 1;
  }
  const double p = static_cast<double>(pos), n = static_cast<double>(neg);
  return (rank_sum - p * (p + 1.0) / 2.0) / (p * n);
}

LearnedFusion& LearnedFusion::fit(const Samples& samples_by_purpose) {
  // Cleared before the availability check, so a call without the library leaves no stale models
  // behind.
  models_.clear();
  fitted_purposes.clear();
  if (!ml_available()) return *this;
  const double C = env_real("KORVANE_FUSION_C", _DEFAULT_C);
  const double gap = env_real("KORVANE_FUSION_SIGNAL_GAP", _MIN_SIGNAL_GAP);
  set_print_string_function(&silent);
  for (const auto& [purpose, samples] : samples_by_purpose) {
    if (samples.empty()) continue;
    try {
      std::vector<std::array<double, 8>> rows;
      std::vector<int> y;
      for (const auto& [raw, label] : samples) {
        std::array<double, 8> r{};
        for (std::size_t k = 0; k < 8; ++k) r[k] = raw_of(raw, FUSION_SIGNAL_KEYS[k]);
        rows.push_back(r);
        y.push_back(label == 1 ? 1 : 0);
      }
      const std::size_t pos = static_cast<std::size_t>(std::count(y.begin(), y.end(), 1));
      const std::size_t neg = y.size() - pos;
      if (pos < static_cast<std::size_t>(_MIN_PER_CLASS) || neg < static_cast<std::size_t>(_MIN_PER_CLASS)) continue;
      Model m;
      const double n = static_cast<double>(rows.size());
      for (std::size_t k = 0; k < 8; ++k) {
        std::vector<double> col;
        for (const auto& r : rows) col.push_back(r[k]);
        const double mean = std::accumulate(col.begin(), col.end(), 0.0) / n;
        double var = 0.0;
        for (double v : col) var += (v - mean) * (v - mean);
        const double sd = std::sqrt(var / n);
        // A constant signal tells nothing and would make the standardising below divide by almost
        // zero.
        if (sd <= 1e-9) continue;
        const auto auc = _auc(col, y);
        if (!auc) continue;
        // The distance counts on both sides: with a gap of 0.04 an AUC of 0.40 is kept, since the
        // model can give it a negative weight, and 0.52 is dropped.
        if (std::abs(*auc - 0.5) >= gap) {
          m.used.push_back(k);
          m.mean.push_back(mean);
          m.scale.push_back(sd);
        }
      }
      if (m.used.empty()) continue;
      // liblinear rows: used features standardised, then a bias column.
      const int nf = static_cast<int>(m.used.size());
      std::vector<std::vector<feature_node>> nodes(rows.size());
      std::vector<feature_node*> xs(rows.size());
      std::vector<double> ys(rows.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        for (int f = 0; f < nf; ++f)
          nodes[i].push_back({f + 1, (rows[i][m.used[f]] - m.mean[f]) / m.scale[f]});
        // Feature indexes start at 1 in liblinear; the constant 1.0 takes the index after the last
        // signal, and index −1 ends the row.
        nodes[i].push_back({nf + 1, 1.0});
        nodes[i].push_back({-1, 0.0});
        // Taken after the last push_back to the row, because growth would move its data.
        xs[i] = nodes[i].data();
        ys[i] = y[i];
      }
      problem prob{};
      prob.l = static_cast<int>(rows.size());
      prob.n = nf + 1;
      prob.y = ys.data();
      prob.x = xs.data();
      // A negative bias stops liblinear from adding its own term; the rows already hold the
      // column, which is why prob.n is nf + 1.
      prob.bias = -1;
      // Balanced class weights: n / (2 × count of the class).
      int labels[2] = {0, 1};
      // With 30 rows of which 10 are right, a wrong row weighs 0.75 and a right one 1.5.
      double weights[2] = {n / (2.0 * static_cast<double>(neg)), n / (2.0 * static_cast<double>(pos))};
      parameter param{};
      param.solver_type = L2R_LR;
      param.C = C;
      param.eps = 1e-4;
      param.nr_weight = 2;
      // Both arrays live on the stack, so destroy_param, which frees them, must not be called on
      // this parameter.
      param.weight_label = labels;
      param.weight = weights;
      // Also stops a C from the environment that is not above 0.
      if (check_parameter(&prob, &param) != nullptr) continue;
      model* fitted = train(&prob, &param);
      if (!fitted) continue;
      // liblinear's first label is the class of the first row; w is for that label.
      const double sign = fitted->label[0] == 1 ? 1.0 : -1.0;
      for (int f = 0; f < nf; ++f) m.w.push_back(sign * fitted->w[f]);
      m.bias = sign * fitted->w[nf];
      free_and_destroy_model(&fitted);
      models_[purpose] = std::move(m);
      fitted_purposes.push_back(purpose);
    } catch (...) {
      // A failure costs only this purpose; the loop goes on with the next.
      continue;
    }
  }
  return *this;
}

bool LearnedFusion::has_model(std::string_view purpose) const { return models_.find(purpose) != models_.end(); }

std::optional<double> LearnedFusion::predict(std::string_view purpose, const SignalMap& raw) const {
  auto it = models_.find(purpose);
  if (it == models_.end()) return std::nullopt;
  const Model& m = it->second;
  double z = m.bias;
  // f runs over the parallel vectors w, mean and scale, while used[f] gives the place in the
  // signal order.
  for (std::size_t f = 0; f < m.used.size(); ++f)
    z += m.w[f] * (raw_of(raw, FUSION_SIGNAL_KEYS[m.used[f]]) - m.mean[f]) / m.scale[f];
  const double p = 1.0 / (1.0 + std::exp(-z));
  // NaN in a signal ends here. A very negative z does not: exp overflows to infinity and p becomes
  // 0.
  if (!std::isfinite(p)) return std::nullopt;
  return std::clamp(p, 0.0, 1.0);
}

// The weights refer to standardised signals, so they compare with each other but not with raw
// values. Rounding to four decimals is for display; predict uses the full ones.
std::optional<std::vector<std::pair<std::string, double>>> LearnedFusion::coefficients(std::string_view purpose) const {
  auto it = models_.find(purpose);
  if (it == models_.end()) return std::nullopt;
  std::vector<std::pair<std::string, double>> out;
  for (std::string_view k : FUSION_SIGNAL_KEYS) out.emplace_back(std::string(k), 0.0);
  for (std::size_t f = 0; f < it->second.used.size(); ++f)
    out[it->second.used[f]].second = std::round(it->second.w[f] * 10000.0) / 10000.0;
  return out;
}

}  // namespace korvane
