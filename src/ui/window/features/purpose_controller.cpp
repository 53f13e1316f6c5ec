/*
 * Keeps the chosen measuring purpose the same in the canvas, both combos, the stored settings and
 * the AI suggestion button. A change made by hand, by the automatic switch or by its undo goes
 * through _set_measure_purpose, which normalizes the key and then pushes it out in separate steps.
 * For a drawing that looks like a floor plan, a glass or sash purpose is switched to unspecified
 * and a notice offers the way back. The former purpose and the path of the drawing already handled
 * are remembered, so the switch does not repeat while that path stays recorded.
 */
#include "ui/window/features/purpose_controller.h"

#include "core/learning/candidate_features.h"
#include "core/learning/learning_vocabulary.h"
#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/learning_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/text_lines.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace korvane {

namespace {

// The length is passed along with the pointer, so the label's bytes need no terminating zero.
QString display_name(const QString& purpose) {
  return QString::fromUtf8(purpose_label(purpose.toStdString()).data(),
                           static_cast<qsizetype>(purpose_label(purpose.toStdString()).size()));
}

// Selects the item carrying `purpose` without running the combo's slot.
void select_silently(QComboBox* combo, const QString& purpose) {
  if (!combo) return;
  const QSignalBlocker block(combo);
  // A key with no matching item gives -1, and the combo then keeps its present choice.
  const int i = combo->findData(purpose);
  if (i >= 0) combo->setCurrentIndex(i);
}

}  // namespace

PurposeController::PurposeController(WindowServices& window, LearningController& learning, Panels panels)
    : _window(window), _learning(learning), _panels(std::move(panels)) {}

void PurposeController::_on_purpose_changed_manual(int index) {
  QComboBox* combo = _panels.manual_combo();
  if (!combo) return;
  // An index without data, such as -1 for an empty choice, gives an empty string and changes
  // nothing.
  const QString purpose = combo->itemData(index).toString();
  if (!purpose.isEmpty()) _set_measure_purpose(purpose, QStringLiteral("manual_combo"));
}

void PurposeController::_set_measure_purpose(const QString& purpose_in, const QString& source) {
  // Each step on its own: a failing one leaves the later ones to run.
  const QString purpose = QString::fromStdString(normalize_purpose(purpose_in.toStdString()));
  try {
    _window.window_canvas()._measure_purpose = purpose.toStdString();
  } catch (...) {
  }
  try {
    _panels.sync_sash_unit(purpose);
  } catch (...) {
  }
  try {
    _window.window_canvas().click_learning().schedule_composed_score_calc(300);
  } catch (...) {
  }
  try {
    // The combo the user picked from already shows the choice: "manual_combo" as source moves only
    // the measure combo, while an empty source moves both.
    if (source != QLatin1String("measure_combo")) select_silently(_panels.measure_combo(), purpose);
    if (source != QLatin1String("manual_combo")) select_silently(_panels.manual_combo(), purpose);
  } catch (...) {
  }
  try {
    // Automatic switches are stored too, so after a floor plan the saved purpose is "unspecified"
    // until another one is set.
    SettingsStore s(SettingsScope::Program);
    s.set_value(QStringLiteral("measure_purpose"), purpose);
    s.sync();
  } catch (...) {
  }
  try {
    _learning._update_learning_counters();
  } catch (...) {
  }
  try {
    _update_ai_suggest_button_for_purpose(purpose);
  } catch (...) {
  }
  // At the start the status line is not made yet; the start's own text follows.
  try {
    _panels.timed_status(QStringLiteral("🎯 計測目的を「%1」に切替えました").arg(display_name(purpose)), 5000);
  } catch (...) {
  }
  // The notice only makes sense beside a glass or sash purpose it could concern; any other choice
  // takes it down.
  if (purpose != QLatin1String("glass") && purpose != QLatin1String("sash")) _hide_purpose_nudge();
}

void PurposeController::_hide_purpose_nudge() {
  if (QFrame* nudge = _panels.nudge()) nudge->hide();
}

void PurposeController::_maybe_nudge_purpose_by_drawing_type() {
  QFrame* nudge = _panels.nudge();
  if (!nudge) return;
  const DrawingView& view = _window.window_canvas();
  const QString drawing = _window.window_drawing_path();
  const QString current = QString::fromStdString(view._measure_purpose);
  if (current != QLatin1String("glass") && current != QLatin1String("sash")) {
    _hide_purpose_nudge();
    return;
  }
  // One automatic switch per recorded path: a user who went back to glass on this drawing is not
  // switched again. The notice is left as it stands.
  if (_purpose_nudge_dismissed_path == drawing) return;
  EntityList texts;
  for (const EntityPtr& e : view.entities) {
    if (e && (e->entity_type == "TEXT" || e->entity_type == "MTEXT")) texts.push_back(e);
  }
  // If the detection throws, the guess stays "unknown", which counts as no plan, and the purpose
  // is kept.
  std::string guess = "unknown";
  try {
    guess = detect_drawing_type_local(drawing.toStdString(), &texts);
  } catch (...) {
  }
  if (guess != "plan") {
    _hide_purpose_nudge();
    return;
  }
  // Both are recorded before the switch: the undo needs the former purpose, and the path blocks a
  // second switch.
  _purpose_nudge_prev = current;
  _purpose_nudge_dismissed_path = drawing;
  _set_measure_purpose(QStringLiteral("unspecified"), QString());
  const QString name = display_name(current);
  if (QLabel* label = _panels.nudge_label()) {
    label->setText(
        QStringLiteral("💡 平面図のため、計測目的を「%1」→『未指定』に自動で切り替えました（部屋・一般図形の計測に最適）。"
                       "立面の%1を測る場合は［元に戻す］を押してください。")
            .arg(name));
  }
  // Shown last, because setting the purpose to "unspecified" above hides the notice.
  nudge->show();
}

void PurposeController::_apply_purpose_nudge() {
  // With no switch recorded, the undo falls back to glass.
  const QString prev = _purpose_nudge_prev.isEmpty() ? QStringLiteral("glass") : _purpose_nudge_prev;
  _set_measure_purpose(prev, QString());
  // Needed here because _set_measure_purpose leaves the notice up for glass and sash.
  _hide_purpose_nudge();
  _panels.timed_status(QStringLiteral("🎯 計測目的を「%1」に戻しました").arg(display_name(prev)), 6000);
}

void PurposeController::_dismiss_purpose_nudge() {
  // Closing the notice keeps the present purpose and only stops further switches for this drawing.
  _purpose_nudge_dismissed_path = _window.window_drawing_path();
  _hide_purpose_nudge();
}

void PurposeController::_update_ai_suggest_button_for_purpose(const QString& purpose_in) {
  QPushButton* button = _panels.ai_suggest_button();
  if (!button) return;
  const QString purpose = QString::fromStdString(normalize_purpose(purpose_in.toStdString()));
  QString text = QStringLiteral("🤖 AI提案（要 Purpose 指定）");
  // A purpose matched by none of the cases below leaves the button disabled, with the text asking
  // for a purpose.
  bool enabled = false;
  QString tip = QStringLiteral("計測目的（Purpose）を選択してから AI 提案ボタンを押してください");
  if (purpose == QLatin1String("glass")) {
    text = QStringLiteral("🤖 ガラスを一括認識");
    enabled = true;
    tip = QStringLiteral("ガラス Purpose の学習データから類似形状を一括選択します");
  } else if (purpose == QLatin1String("sash")) {
    text = QStringLiteral("🤖 サッシを一括認識");
    enabled = true;
    tip = QStringLiteral("サッシ Purpose の学習データから類似形状を一括選択します");
  } else if (purpose == QLatin1String("structure")) {
    text = QStringLiteral("🤖 構造物を一括認識");
    enabled = true;
    tip = QStringLiteral("その他構造物 Purpose の学習データから類似形状を一括選択します");
  }
  // Only "unspecified" with the room option on turns the button into room detection; with the
  // option off it stays disabled.
  const bool room_closer = purpose == QLatin1String("unspecified") && _panels.room_closer_enabled();
  if (room_closer) {
    text = QStringLiteral("🏠 部屋を一括検出（実験）");
    enabled = true;
    tip = QStringLiteral("平面図の部屋を壁polygonize+ドア開口の橋渡しで一括検出します\n"
                         "（室名ラベル TEXT のある面のみ・既定OFFの実験機能）");
  }
  button->setText(text);
  button->setEnabled(enabled);
  button->setToolTip(tip + QLatin1Char('\n') +
                              join_lines({"", "● 学習データ 10 件以上で動作", "━━━━━━━━━━━━━━━━━━━",
                                          "⚡ Ollama 不要: ローカル統計で基本動作", "🟢 Ollama があれば更に精度UP"}));
  if (QWidget* row = _panels.room_region_row()) {
    row->setVisible(room_closer);
    if (!room_closer) {
      try {
        // Only a range or an armed pick is dropped: the canvas reports the
        // drop in the status bar, which would otherwise follow every purpose change.
        DrawingView& view = _window.window_canvas();
        if (view.overlays().get_room_region() || view._room_region_mode) view.overlays().clear_room_region();
      } catch (...) {
      }
    }
  }
}

}  // namespace korvane
