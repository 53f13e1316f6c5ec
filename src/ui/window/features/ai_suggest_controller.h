// The AI bulk suggestion of the measure panel: its refusals, the candidate
// pool, the scoring under a progress dialog, the green highlights with their
// result panel, and applying, cancelling or force-clearing a suggestion that
// waits for the user; the experimental switches' menu.
#pragma once

#include "core/figures/figure_model.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <functional>
#include <vector>

class QFrame;
class QLabel;
class QProgressDialog;
class QPushButton;
class QWidget;

namespace korvane {

class LearningController;
class PurposeController;
class WindowServices;

class AiSuggestController {
 public:
  struct Sources {
    // True when a drawing is loaded, else the warning.
    std::function<bool()> check_loaded;
    // The hash of the open drawing's bytes; empty when none is open.
    std::function<QString()> drawing_hash;
    // Deselects implausibly large figures; how many.
    std::function<int()> purge_huge_selections;
    // Whether the room suggestion on plans serves the unspecified purpose,
    // and that suggestion.
    std::function<bool()> room_closer_enabled;
    std::function<void()> suggest_plan_rooms;
    // A status text for `timeout_ms`.
    std::function<void(const QString& text, int timeout_ms)> timed_status;
  };
  // The widgets of the suggestion, made by its two builders.
  struct Widgets {
    QPushButton* suggest_btn = nullptr;
    QPushButton* experimental_btn = nullptr;
    QFrame* panel = nullptr;
    QLabel* summary_lbl = nullptr;
    QPushButton* apply_all_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* force_clear_btn = nullptr;
  };

  AiSuggestController(WindowServices& window, LearningController& learning, PurposeController& purpose,
                      Sources sources);

  // The highlight of a suggested figure (the room suggestion on plans too).
  static constexpr Color kSuggestColor{0, 255, 100, 100};

  // The measure panel's suggestion button (disabled until a purpose allows it).
  QPushButton* _build_ai_suggest_button();
  // The experimental switches' button (shown with the developer options).
  QPushButton* _build_ai_experimental_button();
  // The result panel of a waiting suggestion, hidden until one is shown.
  QFrame* _build_ai_result_panel();
  const Widgets& widgets() const { return _w; }

  double _compute_area_cap(const QString& purpose);
  void _ai_suggest_rooms();
  void _ai_suggest_rooms_impl();
  void _ai_score_and_show(QProgressDialog& dlg, const QString& purpose, const EntityList& candidates,
                          const nlohmann::ordered_json& training, long long accepts, long long rejects,
                          bool diagnostic, bool use_expander);
  void _ai_apply_all();
  void _ai_cancel();
  void _ai_force_clear_all();
  void _ai_end_pending();
  void _show_ai_experimental_menu();

  // The suggestion waiting for the user: the candidates, the positions of
  // the suggested ones, its purpose, and the figures put into the canvas's
  // list only to show it.
  const std::vector<int>& ai_suggested_indices() const { return _ai_suggested_indices; }
  const EntityList& ai_candidates() const { return _ai_candidates; }
  const QString& ai_purpose() const { return _ai_purpose; }
  const EntityList& ai_loose_added_on_highlight() const { return _ai_loose_added_on_highlight; }
  // Another suggestion (the rooms of a plan) takes the waiting place.
  void set_pending(EntityList candidates, std::vector<int> indices, QString purpose);
  void set_loose_added_on_highlight(EntityList shown_only) { _ai_loose_added_on_highlight = std::move(shown_only); }
  // The result panel with `html`, shown.
  void show_result_panel(const QString& html);
  // Forgets the waiting suggestion without touching the canvas.
  void forget_pending();

 private:
  WindowServices& _window;
  LearningController& _learning;
  PurposeController& _purpose;
  Sources _sources;
  Widgets _w;
  std::vector<int> _ai_suggested_indices;
  EntityList _ai_candidates;
  QString _ai_purpose;
  // Loose closures and pattern copies put into the entity list only to show a pending suggestion.
  EntityList _ai_loose_added_on_highlight;
  bool _paper_scale_cleaned = false;
};

}  // namespace korvane
