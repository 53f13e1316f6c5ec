// The non-modal window in which the user checks the scale detected for a
// drawing: what was found and how sure it is, the written dimensions checked
// against the line lengths at the chosen scale, and a choice of another
// scale. Accepting hands the conversion to measure with (and the printed
// scale to show) to the window; the drawing stays usable while it is open.
#pragma once

#include "core/scale/scale_detector.h"

#include <QDialog>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace korvane {

class ScaleConfirmDialog : public QDialog {
  Q_OBJECT
 public:
  // The detector's standard denominators, offered in the scale choice.
  static constexpr const auto& STANDARD_SCALES = ScaleDetector::STANDARD_SCALES;

  explicit ScaleConfirmDialog(const ScaleDetectionResult& detection, QWidget* parent = nullptr);

  // The conversion to measure with: the chosen scale, or the best-matching
  // one when the automatic adjustment is on, or the refined measured value
  // when the refinement is on and applies to it; times the drawing unit's
  // millimetres for a drawing in inches or metres.
  double effective_scale() const;
  // Millimetres per drawing unit from the drawing's header (1 for mm).
  double drawing_unit_mm() const { return _unit_mm; }
  // What the window applies; the same as effective_scale().
  double selected_scale() const { return effective_scale(); }
  // The user's choice, treated as the drawing's printed scale.
  double chosen_scale() const { return _selected_scale; }
  // The printed scale to show in labels, or none.
  std::optional<double> print_scale() const;
  bool user_overridden() const { return _user_overridden; }

  // The stored "do not show again" preference ("ScaleConfirm/skip"); the one
  // place that reads or writes it. set_skip answers whether it was stored.
  static bool should_skip();
  static bool set_skip(bool skip);
  static bool reset_skip() { return set_skip(false); }

  // Widgets that tests and the window look at.
  QComboBox* scale_combo() const { return _combo; }
  QCheckBox* auto_adjust_box() const { return _chk_auto; }
  QCheckBox* refine_box() const { return _chk_refine; }
  QCheckBox* skip_box() const { return _chk_skip; }
  QPushButton* accept_button() const { return _btn_accept; }
  QPushButton* manual_button() const { return _btn_manual; }
  QLabel* summary_label() const { return _lbl_summary; }
  QLabel* adjust_note_label() const { return _lbl_adjust; }
  QLabel* refine_note_label() const { return _lbl_refine; }
  QLabel* reference_label() const { return _lbl_reference; }
  QLabel* confidence_label() const { return _lbl_confidence; }
  const std::vector<QLabel*>& check_row_labels() const { return _row_labels; }

 private:
  void _build_content(QWidget* content);
  void _on_choice_changed(int index);
  void _refresh_verification();
  void _refresh_adjust_note(int n);
  void _refresh_refine_note();
  void _update_manual_enabled();
  void _store_skip();
  void _on_accept_clicked();
  void _on_manual_clicked();
  void _fit_to_content();
  // The scale the verification rows use: the choice's value, else the detected one.
  int _verification_scale() const;
  // effective_scale() in the drawing's own unit.
  double _effective_ratio() const;
  // The accept button's text for choice `n` measured at ratio `ratio`.
  QString _accept_text(int n, std::optional<double> ratio = std::nullopt) const;
  bool _refine_applicable() const { return _refined_scale && _refined_base; }

  ScaleDetectionResult _detection;
  double _selected_scale = 100.0;
  bool _user_overridden = false;
  std::optional<int> _best_n;
  int _best_hits = 0;
  bool _evidence_ok = false;
  std::optional<double> _refined_scale;
  std::optional<int> _refined_base;
  bool _low_confidence = false;
  bool _skip_next_time = false;
  double _confidence = 0.0;
  double _unit_mm = 1.0;

  QScrollArea* _scroll = nullptr;
  QWidget* _content = nullptr;
  QComboBox* _combo = nullptr;
  QCheckBox* _chk_auto = nullptr;
  QCheckBox* _chk_refine = nullptr;
  QCheckBox* _chk_skip = nullptr;
  QPushButton* _btn_accept = nullptr;
  QPushButton* _btn_manual = nullptr;
  QLabel* _lbl_summary = nullptr;
  QLabel* _lbl_adjust = nullptr;
  QLabel* _lbl_refine = nullptr;
  QLabel* _lbl_reference = nullptr;
  QLabel* _lbl_confidence = nullptr;
  std::vector<QLabel*> _row_labels;
};

}  // namespace korvane
