// An optional learned replacement of the scorer's fixed weights: one
// logistic regression per measure purpose over the eight raw signal values,
// fitted on scored candidates and whether each was right. Only signals whose
// ROC AUC lies far enough from 0.5 take part.
#pragma once

#include "core/learning/unified_scorer.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// "weighted" or "learned": KORVANE_SCORER_FUSION, else the setting
// `scorer_fusion` through the installed reader, else "weighted".
std::string fusion_mode();
// The window installs a reader of the `scorer_fusion` setting (the core
// layer has no settings store); an empty function removes it.
void set_scorer_fusion_setting_reader(std::function<std::optional<std::string>()> reader);

class LearnedFusion {
 public:
  static constexpr int _MIN_PER_CLASS = 8;
  static constexpr double _DEFAULT_C = 1.0;
  static constexpr double _MIN_SIGNAL_GAP = 0.04;

  using Sample = std::pair<SignalMap, int>;  // raw signals, label (1 = right)
  using Samples = std::vector<std::pair<std::string, std::vector<Sample>>>;

  LearnedFusion& fit(const Samples& samples_by_purpose);
  std::optional<double> predict(std::string_view purpose, const SignalMap& raw) const;
  bool has_model(std::string_view purpose) const;
  // All eight signals in signal order; 0.0 for unused ones.
  std::optional<std::vector<std::pair<std::string, double>>> coefficients(std::string_view purpose) const;
  // Mann–Whitney ROC AUC with average ranks for ties; nullopt with one class.
  static std::optional<double> _auc(const std::vector<double>& scores, const std::vector<int>& labels);

  std::vector<std::string> fitted_purposes;

 private:
  struct Model {
    std::vector<std::size_t> used;  // indices into the signal order
    std::vector<double> mean, scale;
    std::vector<double> w;  // one per used signal
    double bias = 0.0;
  };
  std::map<std::string, Model, std::less<>> models_;
};

}  // namespace korvane
