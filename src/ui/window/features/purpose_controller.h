// The measure purpose on the window side: the two purpose combos kept in
// step, the one setter that spreads a change, the banner that undoes the
// automatic switch on plan drawings, and the AI bulk button per purpose.
#pragma once

#include <QString>

#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace korvane {

class LearningController;
class WindowServices;

class PurposeController {
 public:
  // The panel widgets the purpose reaches (null until their panels are made)
  // and the other families a change of purpose tells.
  struct Panels {
    std::function<QComboBox*()> measure_combo;
    std::function<QComboBox*()> manual_combo;
    std::function<QFrame*()> nudge;
    std::function<QLabel*()> nudge_label;
    std::function<QPushButton*()> ai_suggest_button;
    std::function<QWidget*()> room_region_row;
    // The sash unit choice follows the purpose.
    std::function<void(const QString& purpose)> sync_sash_unit;
    // Whether the experimental room suggestion is switched on.
    std::function<bool()> room_closer_enabled;
    // A status text for `timeout_ms`, skipped before the status line exists.
    std::function<void(const QString& text, int timeout_ms)> timed_status;
  };

  PurposeController(WindowServices& window, LearningController& learning, Panels panels);

  // The manual combo's slot.
  void _on_purpose_changed_manual(int index);
  // The setter the combos and the start use (`source` names the combo that
  // made the change, or "restore").
  void _set_measure_purpose(const QString& purpose, const QString& source);
  void _maybe_nudge_purpose_by_drawing_type();
  void _apply_purpose_nudge();
  void _dismiss_purpose_nudge();
  void _hide_purpose_nudge();
  void _update_ai_suggest_button_for_purpose(const QString& purpose);

  // The drawing whose banner was shown or dismissed: it is not shown again
  // for it. Opening another drawing forgets it.
  const QString& nudge_dismissed_path() const { return _purpose_nudge_dismissed_path; }
  void forget_nudge_dismissal() { _purpose_nudge_dismissed_path.clear(); }
  // The purpose the banner's undo goes back to; forgotten, it goes back to glass.
  void forget_nudge_previous() { _purpose_nudge_prev.clear(); }

 private:
  WindowServices& _window;
  LearningController& _learning;
  Panels _panels;
  QString _purpose_nudge_prev;
  QString _purpose_nudge_dismissed_path;
};

}  // namespace korvane
