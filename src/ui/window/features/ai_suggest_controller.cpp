// The AI bulk suggestion of the window: refusals, the candidate pool, the
// scoring under a progress dialog, the green highlights with their result
// panel, and applying, cancelling or force-clearing a pending suggestion.
#include "ui/window/features/ai_suggest_controller.h"

#include "core/figures/selection_dedup.h"
#include "core/figures/selection_places.h"
#include "ui/panels/panel_widgets.h"
#include "ui/window/features/learning_controller.h"
#include "ui/window/features/purpose_controller.h"
#include "ui/window/features/window_services.h"

#include "core/format/number_format.h"
#include "core/platform/dev_options.h"
#include "core/geometry/loose_closure_detector.h"
#include "core/figures/manual_shape.h"
#include "core/geometry/manual_pattern_expander.h"
#include "core/geometry/pattern_detector.h"
#include "core/learning/ai_suggestion.h"
#include "core/learning/candidate_features.h"
#include "core/learning/learned_statistics.h"
#include "core/learning/learning_vocabulary.h"
#include "core/learning/ml_availability.h"
#include "core/learning/room_classifier.h"
#include "core/learning/unified_scorer.h"
#include "core/llm/ollama_client.h"
#include "io/learning/learned_queries_db.h"
#include "io/learning/learning_db.h"
#include "io/learning/learning_db_writer.h"
#include "io/learning/shape_cluster_manager.h"
#include "io/learning/sqlite_connection.h"

#include <sqlite3.h>
#include "io/platform/atomic_file.h"
#include "io/platform/settings_store.h"
#include "io/platform/user_folders.h"
#include "io/project/project_serializer.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/ollama_status_wait.h"
#include "ui/window/prompter.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <optional>
#include <typeinfo>
#include <unordered_set>

namespace korvane {

namespace {

// Turns the stored purpose key into the name shown to the user. An unknown key, "unspecified"
// included, comes back unchanged.
QString purpose_name(const QString& p) {
  if (p == QLatin1String("glass")) return QStringLiteral("ガラス");
  if (p == QLatin1String("sash")) return QStringLiteral("サッシ");
  if (p == QLatin1String("structure")) return QStringLiteral("その他構造物");
  return p;
}

// Reads the settings anew on each call, so a switch flipped in the experimental menu counts from
// the next run. The fallback serves both a missing key and unreadable settings; it has to agree
// with the one in the menu's table, or the menu would show another state than the one in force.
bool setting_on(const char* key, bool fallback) {
  try {
    return SettingsStore(SettingsScope::Program).value(QString::fromLatin1(key), fallback).toBool();
  } catch (...) {
    return fallback;
  }
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The demangler allocates its result with malloc, hence std::free and not delete. On failure the
// raw type name is used, and freeing a null pointer is allowed.
std::string demangled_type_name(const std::exception& e) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : typeid(e).name();
  std::free(name);
  return out;
}

// Moves the progress bar and lets Qt repaint and take a press on Cancel. Other pending events are
// served too, so callers must not hold iterators into the canvas's lists across a step. An empty
// label keeps the text shown before.
void step(QProgressDialog& dlg, const QString& label, int value) {
  if (!label.isEmpty()) dlg.setLabelText(label);
  dlg.setValue(value);
  QApplication::processEvents();
}

// Compares by address: two figures built separately with the same outline count as different here
// and are left to the later merge of nested suggestions.
bool in_list(const EntityList& list, const DrawingEntity* e) {
  return std::any_of(list.begin(), list.end(), [e](const EntityPtr& x) { return x.get() == e; });
}

// Gives the short and long sides of the hand-measured shapes, against which the size gate compares
// the suggestions.
std::vector<SizePair> size_templates(const ManualShapeList& shapes) {
  ManualShapePtrList ptrs;
  for (const auto& s : shapes) ptrs.push_back(s);
  std::vector<SizePair> out;
  for (const auto& t : ManualPatternExpander::extract_templates(ptrs)) out.emplace_back(t.short_side, t.long_side);
  return out;
}

}  // namespace

AiSuggestController::AiSuggestController(WindowServices& window, LearningController& learning, PurposeController& purpose,
                                         Sources sources)
    : _window(window), _learning(learning), _purpose(purpose), _sources(std::move(sources)) {}

QPushButton* AiSuggestController::_build_ai_suggest_button() {
  _w.suggest_btn = panel::button(QStringLiteral("🤖 AI提案（要 Purpose 指定）"),
                                 QStringLiteral("計測目的の学習データから一括で認識します（学習記録10件以上が必要）。\n"
                                                "ローカルLLMがあれば精度が上がります。"),
                                 30);
  _w.suggest_btn->setStyleSheet(QStringLiteral("background: #e65100; color: white;"));
  _w.suggest_btn->setEnabled(false);
  // The button is also the connection's context object, so the connection ends with the button.
  QObject::connect(_w.suggest_btn, &QPushButton::clicked, _w.suggest_btn, [this] { _ai_suggest_rooms(); });
  return _w.suggest_btn;
}

QPushButton* AiSuggestController::_build_ai_experimental_button() {
  _w.experimental_btn = panel::button(QStringLiteral("🧪 AI実験設定"),
                                      QStringLiteral("AIの実験的な設定（手動パターン展開・診断ログ。どちらも既定はOFF）"), 24);
  // Outside developer mode the button is still built but hidden, so the layout code need not tell
  // the two cases apart.
  _w.experimental_btn->setVisible(dev_options_enabled());
  QObject::connect(_w.experimental_btn, &QPushButton::clicked, _w.experimental_btn,
                   [this] { _show_ai_experimental_menu(); });
  return _w.experimental_btn;
}

// Builds the panel hidden and without a parent; whoever places it in a layout gives it its owner.
// Its three buttons are the ways to end a pending suggestion: apply, cancel, or the emergency
// clear.
QFrame* AiSuggestController::_build_ai_result_panel() {
  _w.panel = new QFrame;
  _w.panel->setObjectName(QStringLiteral("aiPanel"));
  _w.panel->setStyleSheet(QStringLiteral("QFrame#aiPanel { background: #1b3a4a; border: 2px solid #4caf50; border-radius: 4px; }"));
  {
    auto* v = new QVBoxLayout(_w.panel);
    _w.summary_lbl = new QLabel;
    _w.summary_lbl->setWordWrap(true);
    _w.apply_all_btn = panel::button(QStringLiteral("✓ すべて選択"));
    _w.cancel_btn = panel::button(QStringLiteral("✕ キャンセル"));
    _w.force_clear_btn = panel::button(QStringLiteral("🆘 すべての選択 + ハイライトを強制解除（緊急用）"),
                                       QStringLiteral("すべての選択とハイライトを緊急解除します（Undo履歴は残ります）"));
    auto* h = new QHBoxLayout;
    h->addWidget(_w.apply_all_btn);
    h->addWidget(_w.cancel_btn);
    v->addWidget(_w.summary_lbl);
    v->addLayout(h);
    v->addWidget(_w.force_clear_btn);
  }
  _w.panel->hide();
  QObject::connect(_w.apply_all_btn, &QPushButton::clicked, _w.panel, [this] { _ai_apply_all(); });
  QObject::connect(_w.cancel_btn, &QPushButton::clicked, _w.panel, [this] { _ai_cancel(); });
  QObject::connect(_w.force_clear_btn, &QPushButton::clicked, _w.panel, [this] { _ai_force_clear_all(); });
  return _w.panel;
}

// The indices are positions in `candidates`, so the two belong together and must be replaced in
// one go.
void AiSuggestController::set_pending(EntityList candidates, std::vector<int> indices, QString purpose) {
  _ai_candidates = std::move(candidates);
  _ai_suggested_indices = std::move(indices);
  _ai_purpose = std::move(purpose);
}

void AiSuggestController::show_result_panel(const QString& html) {
  _w.summary_lbl->setText(html);
  _w.panel->show();
}

// Drops the controller's own record only. Highlight colours, the result panel and the canvas's
// highlight flag stay as they are; _ai_cancel is the call that also takes those back.
void AiSuggestController::forget_pending() {
  _ai_suggested_indices.clear();
  _ai_candidates.clear();
  _ai_purpose.clear();
}

// Answers the largest plausible area for the purpose in real mm², from the areas learned so far.
// "unspecified" asks for the statistics without a purpose filter, and when the store cannot be
// read the fixed limit of the purpose is used.
double AiSuggestController::_compute_area_cap(const QString& purpose) {
  const std::string p = purpose.toStdString();
  try {
    LearningDB db;
    return compute_area_cap(p, db.get_area_stats(p == "unspecified" ? OptPurpose{} : OptPurpose{p}));
  } catch (...) {
    return absolute_area_limit(p);
  }
}

// Entry point of the button. It keeps standard exceptions from the stages below out of Qt's event
// loop and shows them in a box instead.
void AiSuggestController::_ai_suggest_rooms() {
  if (!_sources.check_loaded()) return;
  try {
    _ai_suggest_rooms_impl();
  } catch (const std::exception& e) {
    // No stack is kept with a C++ exception: its type stands in for it.
    const QString trace = QString::fromStdString(demangled_type_name(e)).left(1500);
    prompter().message(QMessageBox::Critical, _window.window_widget(), QStringLiteral("AI提案エラー"),
                       QStringLiteral("エラーが発生しました:\n") + QString::fromUtf8(e.what()) + QStringLiteral("\n\n") + trace,
                       QMessageBox::Ok, QMessageBox::Ok);
  }
}

// Goes through the refusals, the upkeep of the learning store, the collection of training data and
// the gathering of candidates, then passes the filtered pool to _ai_score_and_show. The optional
// sources each have their own guard, so a failure there costs only that source and not the whole
// run.
void AiSuggestController::_ai_suggest_rooms_impl() {
  DrawingView& v = _window.window_canvas();
  const QString purpose = QString::fromStdString(v._measure_purpose.empty() ? "unspecified" : v._measure_purpose);
  const std::string p = purpose.toStdString();
  const QString name = purpose_name(purpose);
  // Without a purpose the run can only go to the plan-room detection, and only when that is
  // switched on. This comes before the count of labelled rows, so that way needs no learning data.
  if (purpose == QLatin1String("unspecified") && _sources.room_closer_enabled()) {
    _sources.suggest_plan_rooms();
    return;
  }
  if (purpose == QLatin1String("unspecified")) {
    prompter().information(
        _window.window_widget(), QStringLiteral("AI提案 — Purpose 未指定"),
        QStringLiteral("計測目的（Purpose）を指定してください。\n\n計測パネルまたは手動計測パネルの「🎯 計測目的」コンボから、\n"
                       "「ガラス」「サッシ」「その他構造物」のいずれかを選択してください。\n\nPurpose を指定すると、その目的の学習データだけを使って\n"
                       "類似形状を一括認識します。"));
    return;
  }
  // 3-4. Labelled rows of the purpose.
  long long accepts = 0, rejects = 0;
  try {
    LearningDB db;
    const auto bd = db.get_purpose_breakdown();
    if (auto it = bd.find(p); it != bd.end()) {
      accepts = it->second.count("accept") ? it->second.at("accept") : 0;
      rejects = it->second.count("reject") ? it->second.at("reject") : 0;
    }
  } catch (...) {
    // A store that cannot be read counts as no data, so the run ends in the message below and not
    // in an error.
    accepts = rejects = 0;
  }
  const long long labelled = accepts + rejects;
  // Rejects count as much as accepts: 6 accepts and 1 reject make 7, and the message asks for 3
  // more.
  if (labelled < 10) {
    prompter().information(
        _window.window_widget(), QStringLiteral("AI提案 — 学習データ不足"),
        QStringLiteral("「%1」の学習データが不足しています。\n\n現在の %1 の学習件数: %2 件\n  ・accept: %3 件\n  ・reject: %4 件\n\n"
                       "AI 提案には %1 の学習データが 10 件以上必要です\n（あと %5 件）。\n\n【データの増やし方】\n"
                       "1. Purpose を「%1」のままにする\n2. 計測モードで該当する図形をクリックして選択（accept）\n"
                       "3. 不要な図形を選択してしまったらもう一度クリックで解除（reject）\n4. 蓄積されたら再度この AI 提案ボタンを押してください")
            .arg(name)
            .arg(labelled)
            .arg(accepts)
            .arg(rejects)
            .arg(10 - labelled));
    return;
  }
  // The bar runs from 0 to 1000, shared out among the stages. Being application-modal, the dialog
  // keeps the user from editing the drawing while step() serves events. Cancel is read only in the
  // scoring loop, so a press during an earlier stage takes effect there.
  QProgressDialog dlg(QStringLiteral("AI 提案を準備中…"), QStringLiteral("キャンセル"), 0, 1000, _window.window_widget());
  dlg.setWindowTitle(QStringLiteral("🤖 AI 提案（%1）").arg(name));
  dlg.setMinimumDuration(0);
  dlg.setWindowModality(Qt::ApplicationModal);
  dlg.setAutoClose(true);
  dlg.setAutoReset(false);
  step(dlg, {}, 0);
  // 6. Earlier measurements as templates.
  try {
    step(dlg, QStringLiteral("既存手動計測を学習データに遡及記録中…"), 10);
    // Store work on a worker while the dialog repaints.
    const int added = run_off_gui_thread([&] { return v.click_learning().migrate_measurements_to_shape_templates(p); });
    // The count is only reported. These templates improve the scoring but are not required, so a
    // failure passes silently.
    if (added > 0) _sources.timed_status(QStringLiteral("📚 既存手動計測 %1 件を学習データに追加").arg(added), 5000);
  } catch (...) {
  }
  // 7. One-time cleanup of paper-scale templates.
  if (!_paper_scale_cleaned) {
    try {
      run_off_gui_thread([] {
        LearningDB db;
        // The clusters are rebuilt only when rows were removed, since they were formed from
        // templates that no longer exist. Each purpose has its own guard, so one failed rebuild
        // does not stop the next.
        if (db.cleanup_paper_scale_templates(100.0) > 0)
          for (const char* x : {"glass", "sash", "structure"}) try {
              ShapeClusterManager::rebuild_for_purpose(x, db);
            } catch (...) {
            }
      });
      // Set only after the worker has returned, so an exception that arrives here leaves it false
      // and the next run tries again.
      _paper_scale_cleaned = true;
    } catch (...) {
    }
  }
  // 8-9. Training collection.
  step(dlg, QStringLiteral("学習データ収集中…"), 20);
  const ProjectSerializer::Json training = ProjectSerializer::_collect_training_data(v);
  // A second gate besides the ten labelled rows: this data is collected from the canvas, and the
  // store can hold rows while it is empty.
  if (training.empty()) {
    dlg.close();
    // The LLM client's own check honours the configured server address.
    const bool llm = run_off_gui_thread([] { return OllamaClient::is_available(); });
    prompter().information(
        _window.window_widget(), QStringLiteral("AI提案 — 学習データなし"),
        QStringLiteral("AI提案には計測データの蓄積が必要です。\n\n【使い方】\n1. 手動計測モードまたは計測モードで部屋を計測\n"
                       "2. プロジェクトを保存（学習データが自動収集されます）\n3. 目安: 10部屋以上の計測で基本的な提案が可能\n\n"
                       "━━━━━━━━━━━━━━━━━━━\nOllama: %1\n\n💡 今すぐ使える機能:\n  • 部屋検出 — TEXTから部屋名を自動検出（Ollama不要）\n"
                       "  • 計測モード/手動計測モードで Purpose を指定して計測蓄積")
            .arg(llm ? QStringLiteral("✅ 検出済み") : QStringLiteral("❌ Ollama未検出（ローカル統計で動作可）")));
    return;
  }
  // 10-12. Strict candidates and the first filters.
  step(dlg, QStringLiteral("候補図形を抽出中…"), 40);
  EntityList candidates;
  // Strict candidates are composed regions that enclose an area and are neither selected nor
  // deleted. Figures already selected are left out because applying the suggestion would only
  // select them again.
  for (const EntityPtr& e : v.entities)
    if (e && e->is_composed && !e->selected && !e->deleted && e->area > 0.0 && e->points.size() >= 3)
      candidates.push_back(e);
  try {
    // When a filter throws, the assignment is not reached and the list stays as it was, so a
    // failed filter lets more through instead of losing candidates.
    candidates = filter_huge(candidates, drawing_extent(v.entities));
  } catch (...) {
  }
  try {
    candidates = filter_already_selected(candidates, v.entities);
  } catch (...) {
  }
  // The cap is real mm²; the detectors and the last filter work in drawing units².
  const double scale = v._learn_scale();
  const double cap = _compute_area_cap(purpose);
  // Areas shrink with the square of the scale: a cap of 10,000,000 mm² at scale 50 is 10,000,000 /
  // 2500 = 4000 drawing units².
  const double cap_units = cap / (scale * scale);
  bool diagnostic = setting_on("ai_diagnostic", false);
  // 15. Loose closures, on a worker while the dialog repaints.
  try {
    step(dlg, QStringLiteral("Loose Closure 検出中（多段階 tol）…"), 80);
    EntityList existing;
    for (const EntityPtr& e : v.entities)
      if (e && e->is_composed) existing.push_back(e);
    // The worker walks a copy of the list, because events served during the wait could change the
    // canvas's own. The copy shares the figures themselves, so only the list is protected.
    const EntityList all = v.entities;
    EntityList loose = run_off_gui_thread(
        [&] { return LooseClosureDetector::detect(all, p, existing, std::nullopt, 300, true, cap_units); });
    step(dlg, {}, 150);
    std::vector<MeasuredRegion> measured;
    for (const EntityPtr& e : all) {
      if (!e || e->points.size() < 3) continue;
      // Places measured so far guide the second search: measured regions, selected composed
      // figures and, below, closed manual shapes. A centroid that is not finite is replaced by 0,
      // so no NaN reaches the distance tests.
      if (e->is_measured_region || (e->is_composed && e->selected)) {
        const bool c = std::isfinite(e->centroid.x) && std::isfinite(e->centroid.y);
        measured.push_back({e->points, c ? e->centroid.x : 0.0, c ? e->centroid.y : 0.0});
      }
    }
    for (const auto& s : v._manual_shapes) {
      if (!s || !s->closed || s->vertices.size() < 3) continue;
      // A manual shape's centre is taken as the mean of its vertices: corners (0,0), (4,0), (4,2)
      // and (0,2) give (2,1).
      double cx = 0, cy = 0;
      for (const auto& pt : s->vertices) {
        cx += pt.x;
        cy += pt.y;
      }
      measured.push_back({s->vertices, cx / s->vertices.size(), cy / s->vertices.size()});
    }
    if (!measured.empty()) {
      step(dlg, QStringLiteral("手動計測 %1 件の近傍を集中検索中…").arg(measured.size()), 180);
      EntityList near = run_off_gui_thread(
          [&] { return LooseClosureDetector::detect_near_measured(all, measured, p, 3.0, 200, cap_units); });
      for (const EntityPtr& e : near)
        if (!in_list(loose, e.get())) loose.push_back(e);
    }
    // The finds join the pool only here, at the end of the guarded block. If either search throws,
    // the strict candidates go on alone and no half-finished list is mixed in.
    candidates.insert(candidates.end(), loose.begin(), loose.end());
  } catch (...) {
  }
  // 16. Pattern copies of the traced windows.
  const bool use_expander = setting_on("use_pattern_expander", false);
  // Switching the expander on also forces the diagnostic log, which is why `diagnostic` is not
  // const. Without manual shapes there is no pattern to copy, so the search is skipped.
  if (use_expander) {
    diagnostic = true;
    if (!v._manual_shapes.empty()) {
      try {
        step(dlg, QStringLiteral("計測窓の同一コピーを検出中（幾何マッチ）…"), 190);
        ManualShapePtrList shapes(v._manual_shapes.begin(), v._manual_shapes.end());
        const EntityList all = v.entities;
        EntityList copies = run_off_gui_thread(
            [&] { return ManualPatternExpander::expand_by_edges(shapes, all, p, {}, cap_units, 300); });
        for (const EntityPtr& e : copies)
          if (!in_list(candidates, e.get())) candidates.push_back(e);
      } catch (...) {
      }
    }
  }
  // Loose closures and copies are found again where the user already measured:
  // the same filter keeps those places out, so nothing is measured twice.
  // The filters walk the whole drawing: on a worker while the dialog repaints.
  const EntityList all_now = v.entities;
  // The worker changes `candidates` through the reference, so this method must not touch the list
  // until the call returns. Each filter has its own guard: if one throws, the next still works on
  // the list left by the one before.
  run_off_gui_thread([&] {
    try {
      candidates = filter_already_selected(candidates, all_now);
    } catch (...) {
    }
    try {
      candidates = filter_oversize(candidates, drawing_extent(all_now));
    } catch (...) {
    }
    try {
      candidates = filter_area_cap(candidates, cap, scale);
    } catch (...) {
    }
  });
  if (candidates.empty()) {
    dlg.close();
    prompter().information(_window.window_widget(), QStringLiteral("AI提案"),
                           QStringLiteral("提案可能な候補図形がありません。\nloose composed 検出も実施しましたが追加候補なし。"));
    return;
  }
  _ai_score_and_show(dlg, purpose, candidates, training, accepts, rejects, diagnostic, use_expander);
}

// Scores the pool, merges and promotes the ranked results, applies the size gate and the optional
// LLM choice, then highlights what is left and stores it as pending. Positions in `candidates` are
// the common key: `ranked`, `suggested` and the stored indices all refer to them, so the list must
// not be reordered or thinned out on the way.
void AiSuggestController::_ai_score_and_show(QProgressDialog& dlg, const QString& purpose, const EntityList& candidates,
                                    const nlohmann::ordered_json& training, long long accepts, long long rejects,
                                    bool diagnostic, bool use_expander) {
  DrawingView& v = _window.window_canvas();
  const std::string p = purpose.toStdString();
  const QString name = purpose_name(purpose);
  step(dlg, QStringLiteral("AI スコアリング中（%1・%2 件）...").arg(name).arg(candidates.size()), 200);
  // What the workers below read; timers served meanwhile leave it alone.
  const EntityList all = v.entities;
  EntityList texts;
  const std::string path = _window.window_drawing_path().toStdString();
  // The worker fills `texts` as well as finding the drawing type; the scoring context reads the
  // same list later.
  const std::string dtype = run_off_gui_thread([&] {
    for (const EntityPtr& e : all)
      if (e && !e->deleted && (e->entity_type == "TEXT" || e->entity_type == "MTEXT")) texts.push_back(e);
    return detect_drawing_type_local(path, &texts);
  });
  std::vector<StandardSize> specs;
  try {
    specs = v.click_learning().standard_specs();
  } catch (...) {
  }
  // The classifier takes part only when both the ML support and a classifier for this purpose are
  // available. Otherwise the model stays default-constructed and the scoring goes on without it.
  const bool use_ml = ml_available() && SmartRoomClassifier::is_available(p, learning_db_opener());
  // The store is optional from here on. When it cannot be opened, the upkeep below is skipped, the
  // query object stays empty and the scorer receives a null pointer.
  std::unique_ptr<LearningDB> db;
  try {
    db = std::make_unique<LearningDB>();
  } catch (...) {
    db.reset();
  }
  std::optional<LearningDbQueries> q;
  if (db) q.emplace(*db);
  TemplateHousekeeping hk;
  if (db) {
    try {
      // A purpose without shape templates but with at least 50 accepted rows gets the offer to
      // derive templates from those rows; with 49 nothing is asked.
      if (db->get_shape_template_count(p) == 0) {
        const long long accepted = db->get_purpose_count(p, "accept");
        if (accepted >= 50) {
          const long long added = _learning._offer_template_migration(*db, purpose, accepted);
          if (added > 0) hk.migrated = added;
        }
      }
      const long long n = db->get_shape_template_count(p);
      long long small = 0;
      if (n > 0) {
        try {
          SqliteStatement st = db->conn().prepare(
              "SELECT COUNT(*) FROM shape_templates WHERE purpose = ? AND (width_mm < 5.0 OR height_mm < 5.0)");
          st.bind_all(p);
          if (st.step()) small = st.column_int(0);
        } catch (...) {
          // A count that fails reads as none, which makes the cleanup below do nothing instead of
          // deleting on a wrong number.
          small = 0;
        }
      }
      // Templates with a side under 5 mm are removed only when larger ones remain. With 6 small
      // ones out of 40 the cleanup runs; with 40 out of 40 it would empty the purpose, so they
      // stay and the skip is noted for the panel.
      if (n > 0 && small > 0 && small < n) hk.cleaned = db->cleanup_paper_scale_templates(5.0, p);
      else if (n > 0 && small >= n) hk.cleanup_skipped = true;
      hk.n_clusters = static_cast<long long>(ShapeClusterManager::_load_clusters(*db, p).size());
      hk.n_templates = db->get_shape_template_count(p);
      // Clusters are built when there are none yet, or when the cleanup changed their basis, and
      // in both cases only from 10 templates up. If 12 templates lose 3, the remaining 9 are too
      // few and no rebuild follows.
      if ((hk.n_clusters == 0 && hk.n_templates >= 10) || (hk.cleaned > 0 && hk.n_templates >= 10)) {
        step(dlg, QStringLiteral("形状クラスタを再構築中... (%1 %2 件)").arg(name).arg(hk.n_templates), dlg.value());
        ShapeClusterManager::rebuild_for_purpose(p, *db);
        hk.rebuilt = true;
        hk.n_clusters = static_cast<long long>(ShapeClusterManager::_load_clusters(*db, p).size());
      }
    } catch (...) {
    }
  }
  RoomModel model;
  if (use_ml) model = SmartRoomClassifier::prepare_model_for_purpose(p, dtype, q ? &*q : nullptr, learning_db_opener());
  std::vector<LayerTrainingItem> training_items;
  for (const auto& item : training) {
    LayerTrainingItem t;
    // Missing fields, and fields that are not strings, stay empty; the item is still passed on, so
    // one odd record does not end the run.
    if (item.contains("label") && item["label"].is_string()) t.label = item["label"].get<std::string>();
    if (item.contains("purpose") && item["purpose"].is_string()) t.purpose = item["purpose"].get<std::string>();
    if (item.contains("layer") && item["layer"].is_string()) t.layer = item["layer"].get<std::string>();
    training_items.push_back(std::move(t));
  }
  // The context holds plain pointers to locals of this method: the lists, the query object and the
  // scene. They all have to outlive the last score call, so none may be moved into a narrower
  // scope.
  ScoringContext ctx;
  ctx.all_entities = &all;
  ctx.text_entities = &texts;
  ctx.training_data = &training_items;
  ctx.standard_specs = &specs;
  // A base scale that is not finite or not positive would spoil every size taken from it, so 50 is
  // used instead. The value is needed again after the loop, for the promotion and the log.
  ctx.scale_denom = (std::isfinite(v._base_scale) && v._base_scale > 0.0) ? v._base_scale : 50.0;
  // Each candidate at its own real scale, as learning records are written.
  ctx.scale_for = [&v](const DrawingEntity& e) { return v._learn_scale(&e); };
  ctx.drawing_type = dtype;
  ctx.db = q ? &*q : nullptr;
  ctx.open_store = learning_db_opener();
  ctx.ml_clf = model.clf;
  ctx.ml_scaler = model.scaler;
  if (q) {
    try {
      // Loads the purpose's clusters once for the whole loop. If that fails, the cache stays unset
      // and the scoring still runs.
      ctx.shape_clusters_cache = std::map<std::string, std::vector<ShapeCluster>>{{p, q->clusters(p)}};
    } catch (...) {
    }
  }
  // The scene, and the scorer's caches filled by its first call (keyword
  // texts, classifier index, layer counts), walk the whole drawing: built on a
  // worker while the dialog repaints. The first score is the loop's own.
  std::optional<PatternScene> scene;
  std::optional<ScoreResult> first;
  std::exception_ptr first_failure;
  run_off_gui_thread([&] {
    scene.emplace(all);
    ctx.pattern_scene = &*scene;
    if (candidates.empty()) return;
    try {
      first = UnifiedScorer::score(candidates[0].get(), p, &ctx);
    } catch (...) {
      first_failure = std::current_exception();
    }
  });
  RankedList ranked;
  std::vector<DiagnosticRow> rows;
  bool cancelled = false;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (dlg.wasCanceled()) {
      cancelled = true;
      break;
    }
    try {
      // A failure of the first score was caught on the worker and is raised again here, so
      // candidate 0 is skipped by the same guard as any other candidate that cannot be scored.
      if (i == 0 && first_failure) std::rethrow_exception(first_failure);
      ScoreResult r = i == 0 && first ? std::move(*first) : UnifiedScorer::score(candidates[i].get(), p, &ctx);
      const bool pass = UnifiedScorer::passes(r);
      // The log row takes its copy before the result is moved into `ranked`; the other way round
      // it would record an emptied result. It is written for refused candidates as well, which is
      // what the log is for.
      if (diagnostic) rows.push_back({i, candidates[i], r, pass});
      if (pass) ranked.emplace_back(i, std::move(r));
    } catch (...) {
    }
    if (i % 5 == 0) {
      step(dlg,
           QStringLiteral("AI スコアリング中（%1）...\n進捗: %2/%3 件 (該当: %4 件)")
               .arg(name)
               .arg(i)
               .arg(candidates.size())
               .arg(ranked.size()),
           200 + static_cast<int>(600 * i / std::max<std::size_t>(candidates.size(), 1)));
    }
  }
  // Taken down in the reverse order of dependence: the context points at the query object, and
  // that one uses the open store. The promotions below open the store for themselves.
  ctx.db = nullptr;
  q.reset();
  db.reset();
  step(dlg, {}, 800);
  // A cancelled run throws away the scores gathered so far. No figure has been highlighted and no
  // pending suggestion stored up to here, so there is nothing on the canvas to undo.
  if (cancelled) {
    dlg.close();
    _sources.timed_status(QStringLiteral("AI提案をキャンセルしました"), 5000);
    return;
  }
  // Highest total first. The sort is stable, so equal scores keep the order of the pool: strict
  // regions before loose closures, and those before pattern copies.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second.total > b.second.total; });
  // Decides which outline survives when several lie inside one another: the smallest for glass,
  // the middle one for sashes, the best-scored for other purposes.
  const std::string keep = p == "glass" ? "smallest" : p == "sash" ? "median" : "best_score";
  PromotionCounts promoted;
  try {
    const std::size_t before = ranked.size();
    ranked = UnifiedScorer::dedup_nested_suggestions(ranked, candidates, 30.0, 0.45, keep);
    if (ranked.size() < before) step(dlg, QStringLiteral("入れ子候補を統合: %1 → %2 件").arg(before).arg(ranked.size()), 810);
  } catch (...) {
  }
  try {
    const std::size_t before = ranked.size();
    ranked = UnifiedScorer::promote_cluster_members(ranked, candidates, p, learning_db_opener(), 3.0, *ctx.scale_denom);
    // The gain is the difference of two unsigned sizes, here and in the two promotions below, so a
    // promotion may add entries but must never drop one.
    promoted.cluster = ranked.size() - before;
    if (promoted.cluster) step(dlg, QStringLiteral("同クラスタ昇格: +%1 件").arg(promoted.cluster), 815);
  } catch (...) {
  }
  try {
    const std::size_t before = ranked.size();
    ranked = UnifiedScorer::promote_similar_to_selected(ranked, candidates, v.entities, p, 0.2, 0.3, 0.2);
    promoted.similar = ranked.size() - before;
    if (promoted.similar) step(dlg, QStringLiteral("直接類似検索昇格: +%1 件").arg(promoted.similar), 820);
  } catch (...) {
  }
  try {
    EntityList refs = v.entities;
    for (const auto& s : v._manual_shapes) {
      if (!s || !s->closed || s->vertices.size() < 3 || s->area == 0.0) continue;
      auto r = std::make_shared<DrawingEntity>("COMPOSED", -1);
      r->points = s->vertices;
      r->area = s->area;
      r->is_composed = true;
      r->selected = true;
      refs.push_back(r);
    }
    const std::size_t before = ranked.size();
    ranked = UnifiedScorer::promote_by_dimension_hash(ranked, candidates, refs, p, 30.0, 1);
    promoted.size_hash = ranked.size() - before;
    if (promoted.size_hash) step(dlg, QStringLiteral("寸法ハッシュ完全一致: +%1 件").arg(promoted.size_hash), 825);
  } catch (...) {
  }
  // The promotions may bring back an outline the nested merge folded into
  // another at the same place (a loose closure found again on a strict
  // region); confirming both would measure one window twice.
  try {
    ranked = UnifiedScorer::dedup_nested_suggestions(ranked, candidates, 30.0, 0.45, keep);
  } catch (...) {
  }
  std::vector<int> suggested;
  // Keeps the ranking order, so the best suggestion comes first in the list that the gate and the
  // LLM merge receive.
  for (const auto& [i, r] : ranked) suggested.push_back(static_cast<int>(i));
  const bool gate = setting_on("ai_size_gate", true);
  const std::vector<SizePair> templates = size_templates(v._manual_shapes);
  int gate_removed = 0;
  if (gate) {
    try {
      // If the gate throws, the assignment is not made, and the suggestions go on ungated with a
      // removed count of 0.
      std::tie(suggested, gate_removed) = apply_size_gate(suggested, candidates, templates);
    } catch (...) {
    }
  }
  if (diagnostic) {
    // The log has its own guard, so a report that cannot be built or written does not cost the
    // user the suggestions.
    try {
      DiagnosticInputs in;
      in.timestamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
      in.dxf_path = path;
      in.purpose = p;
      in.drawing_type = dtype;
      in.accepts = accepts;
      in.rejects = rejects;
      in.scale_denom = *ctx.scale_denom;
      in.manual_shapes = v._manual_shapes.size();
      in.templates = templates;
      in.use_pattern_expander = use_expander;
      for (const auto& c : candidates) {
        // Tested in this order so that each candidate falls into exactly one class: a copy that is
        // also a loose closure counts as a copy, and the three counts add up to the size of the
        // pool.
        if (c->is_pattern_expanded) ++in.copies;
        else if (c->is_loose_closure) ++in.loose;
        else ++in.strict;
      }
      in.candidates = candidates.size();
      in.rows = rows;
      in.size_gate = gate;
      in.gate_removed = gate_removed;
      in.suggested = suggested;
      // In the per-user log folder, in one step: a link of that name is
      // replaced, never written through.
      const std::string file = diagnostic_log_path("Korvane_ai_diag.txt");
      if (!file.empty()) {
        AtomicFileOptions options;
        options.sync = false;
        AtomicFile::write_bytes(file, diagnostic_report(in), options);
        _sources.timed_status(QStringLiteral("診断ログ出力: %1").arg(QString::fromStdString(file)), 8000);
      }
    } catch (...) {
    }
  }
  // Averaged over the scorer's ranked list, before the LLM has its say. The size gate works on
  // `suggested` alone, so figures it removed still count in these averages.
  const auto averages = signal_averages(ranked);
  bool llm_used = false;
  // The LLM only adjusts an existing result. When scoring and gate left nothing it is not asked,
  // and an empty answer or an exception leaves the suggestions as they were.
  if (setting_on("use_ollama_in_ai_suggest", false) && !suggested.empty()) {
    try {
      if (run_off_gui_thread([] { return OllamaClient::is_available(); })) {
        // Needed only for the progress text; the request below does not receive the name.
        const std::string model_name = run_off_gui_thread([] { return OllamaClient::select_model().first.value_or(""); });
        step(dlg, QStringLiteral("Ollama AI で結果を補強中（オプション）... (モデル: %1)").arg(qs(model_name)), 820);
        std::vector<LlmTrainingRow> llm_rows;
        for (const auto& item : training) {
          LlmTrainingRow r;
          r.source = item.value("source", std::string());
          r.area_mm2 = item.value("area_mm2", 0.0);
          llm_rows.push_back(std::move(r));
        }
        std::vector<LlmCandidate> llm_cands;
        // The whole pool goes out in its own order, so that the positions in the answer mean the
        // same figures as those in `suggested`.
        for (const auto& c : candidates) llm_cands.push_back({c->is_composed, c->points, c->area});
        const std::vector<int> chosen =
            run_off_gui_thread([&] { return OllamaClient::suggest_rooms(llm_rows, llm_cands); });
        if (!chosen.empty()) {
          suggested = merge_llm_choice(suggested, chosen);
          llm_used = true;
        }
      }
    } catch (...) {
    }
  }
  if (suggested.empty()) {
    dlg.close();
    prompter().information(
        _window.window_widget(), QStringLiteral("AI提案"),
        QStringLiteral("学習データ%1件を分析しましたが、\n閾値（%2）以上の%3候補は見つかりませんでした。\n個別シグナル OR 採用も該当なし。\n\n"
                       "データを増やすか、Purpose 別の学習を多く重ねてから再試行してください。")
            .arg(training.size())
            .arg(qs(format_fixed(UnifiedScorer::DEFAULT_THRESHOLD, 2)))
            .arg(name));
    return;
  }
  try {
    step(dlg, QStringLiteral("結果ハイライト中…"), 850);
    // From here on the list names the loose closures that this run puts on the canvas just for
    // display; cancelling removes them again.
    _ai_loose_added_on_highlight.clear();
    std::size_t highlighted = 0, loose_count = 0;
    std::unordered_set<const DrawingEntity*> present;
    for (const EntityPtr& e : v.entities) present.insert(e.get());
    for (std::size_t k = 0; k < suggested.size(); ++k) {
      const int idx = suggested[k];
      // Indices may have come through the LLM merge, so each one is checked against the pool
      // before use.
      if (idx >= 0 && static_cast<std::size_t>(idx) < candidates.size()) {
        const EntityPtr& c = candidates[idx];
        // The colour is more than display: _ai_apply_all selects only those suggestions that still
        // carry it, so taking the colour off a figure rejects it.
        c->extra_mut()._highlight_color = kSuggestColor;
        if (c->is_loose_closure) {
          ++loose_count;
          // A loose closure found by the detector is not part of the drawing's list yet and could
          // be neither drawn nor clicked. Strict regions come from that list, and `present` keeps
          // a figure from entering it twice.
          if (!present.count(c.get())) {
            v.entities.push_back(c);
            present.insert(c.get());
            _ai_loose_added_on_highlight.push_back(c);
          }
        }
        ++highlighted;
      }
      // Highlighting fills the part from 850 to 950: figure 10 of 40 stands at 850 + 100 * 10 / 40
      // = 875.
      if (k % 5 == 0) step(dlg, {}, 850 + static_cast<int>(100 * k / std::max<std::size_t>(suggested.size(), 1)));
    }
    step(dlg, QStringLiteral("画面更新中…"), 950);
    v.update();
    // The repaint requested above is only queued; these rounds give it the chance to reach the
    // screen before the dialog closes.
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
    step(dlg, {}, 1000);
    dlg.close();
    // Becomes the pending suggestion that the panel's buttons work on. The indices are meaningless
    // without this very pool, so both are stored together, with the purpose the scoring used.
    _ai_suggested_indices = suggested;
    _ai_candidates = candidates;
    _ai_purpose = purpose;
    SuggestionSummary s;
    s.highlighted = highlighted;
    s.llm_used = llm_used;
    s.purpose_name = name.toStdString();
    s.labelled = accepts + rejects;
    s.training = training.size();
    s.signal_text = signal_summary(averages);
    if (loose_count > 0) s.loose = "\n📐 内 " + std::to_string(loose_count) + " 件は loose closure";
    s.statistics = statistics_text(highlighted, candidates.size(), promoted);
    s.diagnosis = diagnosis_text(hk, static_cast<bool>(model), UnifiedScorer::DEFAULT_THRESHOLD);
    s.warning = warning_text(hk);
    _w.summary_lbl->setText(qs(summary_html(s)));
    _w.panel->show();
    v._ai_highlight_active = true;
    // Removals noted for an earlier suggestion must not carry over to this one.
    v._ai_removed_highlights.clear();
    _sources.timed_status(
        QStringLiteral("🤖 AI 提案: %1件をハイライト中 — 不要な提案は個別クリックで解除できます").arg(highlighted), 15000);
  } catch (const std::exception& e) {
    dlg.close();
    prompter().message(QMessageBox::Warning, _window.window_widget(), QStringLiteral("AI提案エラー"),
                       QStringLiteral("AI分析中にエラーが発生しました:\n%1").arg(QString::fromUtf8(e.what())),
                       QMessageBox::Ok, QMessageBox::Ok);
    _sources.timed_status(QString(), 0);
  }
}

// The common ending of applying, cancelling and force-clearing. It does not touch highlight
// colours or the canvas's figure list, so the callers settle those first, while the indices still
// exist. The panel may be null when it was never built.
void AiSuggestController::_ai_end_pending() {
  if (_w.panel) _w.panel->hide();
  _ai_suggested_indices.clear();
  _ai_candidates.clear();
  _ai_purpose.clear();
  try {
    _window.window_canvas()._ai_highlight_active = false;
  } catch (...) {
  }
}

// Turns the pending suggestion into a real selection: it collects the figures still highlighted,
// selects them, removes what cannot stay, teaches the store only what is left, and then announces
// the new selection. The order matters, because a figure dropped by the clean-up must not be
// learned as accepted.
void AiSuggestController::_ai_apply_all() {
  DrawingView& v = _window.window_canvas();
  if (_ai_suggested_indices.empty() || _ai_candidates.empty()) {
    _ai_cancel();
    return;
  }
  EntityList surviving;
  // The colour tells whether the user still wants a figure: of 12 suggestions with 3 clicked away,
  // 9 go on.
  for (int idx : _ai_suggested_indices)
    if (idx >= 0 && static_cast<std::size_t>(idx) < _ai_candidates.size() && _ai_candidates[idx]->extra()._highlight_color)
      surviving.push_back(_ai_candidates[idx]);
  if (surviving.empty()) {
    prompter().information(_window.window_widget(), QStringLiteral("AI 提案"),
                           QStringLiteral("選択するハイライトが残っていません。\n全て解除されているため、AI 提案をキャンセルします。"));
    // Goes through the cancel, so that loose closures shown only for the suggestion leave the
    // canvas as well.
    _ai_cancel();
    return;
  }
  const int n = static_cast<int>(surviving.size());
  // The range is one unit per figure plus two for the index and the table update. The null text
  // gives the dialog no cancel button, since a half-applied selection is not wanted.
  QProgressDialog dlg(QStringLiteral("AI 提案を適用中… %1 件を選択").arg(n), QString(), 0, std::max(n + 2, 1), _window.window_widget());
  dlg.setWindowTitle(QStringLiteral("選択を反映中"));
  dlg.setMinimumDuration(0);
  dlg.setWindowModality(Qt::ApplicationModal);
  dlg.setAutoClose(false);
  dlg.setAutoReset(false);
  step(dlg, {}, 0);
  try {
    // Taken before the first change, so that undoing returns to the selection as it was before the
    // apply.
    v.measure_save_snapshot();
    // The purpose stored with the suggestion comes first: the user may have switched the canvas to
    // another one since, and the figures were scored for the old one.
    const std::string purpose = !_ai_purpose.isEmpty() ? _ai_purpose.toStdString()
                                : v._measure_purpose.empty() ? "unspecified"
                                                             : v._measure_purpose;
    EntityList texts;
    for (const EntityPtr& e : v.entities)
      if (e && !e->deleted && (e->entity_type == "TEXT" || e->entity_type == "MTEXT")) texts.push_back(e);
    const std::string dtype = detect_drawing_type_local(_window.window_drawing_path().toStdString(), &texts);
    // The store is opened in its own guard: without it the suggestions are
    // still selected, only the learning is skipped.
    std::unique_ptr<LearningDB> db;
    try {
      db = std::make_unique<LearningDB>();
    } catch (...) {
      db.reset();
    }
    std::unordered_set<const DrawingEntity*> present;
    for (const EntityPtr& e : v.entities) present.insert(e.get());
    int selected = 0, loose_added = 0, rows_written = 0;
    // Every row of the apply in one commit: one sync of the file instead of
    // two per suggestion. The lock is taken without waiting: while another
    // writer holds it, the rows go to the learning writer's queue instead,
    // so the window never waits on the store.
    std::optional<SqliteTransaction> tx;
    if (db) try {
        // With no waiting time a held lock makes the next line throw at once; `tx` then stays
        // empty, which sends the rows to the queue.
        sqlite3_busy_timeout(db->conn().handle(), 0);
        tx.emplace(db->conn());
      } catch (...) {
        tx.reset();
      }
    std::vector<FeedbackWrite> queued;
    for (const EntityPtr& c : surviving) {
      // Selecting replaces highlighting: the figure joins the current measuring group and loses
      // its suggestion colour. A loose closure that is not on the canvas is added, so that the
      // selection never refers to a figure the drawing does not hold.
      c->selected = true;
      c->measure_group = v._measure_cur_grp;
      c->clear_highlight_color();
      if (c->is_loose_closure && !present.count(c.get())) {
        v.entities.push_back(c);
        present.insert(c.get());
        ++loose_added;
      }
    }
    // What cannot stay goes before anything is learned: implausibly large
    // figures, and all but one figure per place (a room, not the column
    // squares or jamb pieces inside it; not the boxes between dimension lines).
    int purged = 0;
    try {
      purged = _sources.purge_huge_selections();
    } catch (...) {
      purged = 0;
    }
    int overlapping = 0;
    try {
      overlapping = _dedup_overlapping_selection(v.entities) + deselect_dimension_regions(v.entities) +
                    v._keep_one_figure_per_place();
    } catch (...) {
      overlapping = 0;
    }
    for (int k = 0; k < n; ++k) {
      const EntityPtr& c = surviving[k];
      // Figures the clean-up above deselected are neither counted nor learned.
      if (!c->selected) continue;
      ++selected;
      if (db && c->is_composed && c->points.size() >= 3 && c->area > 0.0) {
        try {
          // Each figure is learned at its own real scale, which the features and the shape
          // template share; with different scales the two would describe different sizes.
          const double s = v._learn_scale(c.get());
          const auto f = compute_extended_features(*c, &texts, &v.entities, dtype, s);
          if (f) {
            FeedbackWrite w;
            w.entity_id = c->entity_id;
            w.label = "accept";
            w.features = *f;
            w.dxf_hash = _sources.drawing_hash().toStdString();
            w.purpose = purpose;
            w.source = "auto";
            w.shape_template = template_of_shape(c->points, c->area, s, purpose, 2.0, "ai_accept");
            // `tx` does not change during the loop, so one apply uses either the transaction or
            // the queue, never both.
            if (tx) store_feedback(*db, w);
            else queued.push_back(std::move(w));
            // Queued rows are counted in advance; the count is taken back below for each one the
            // writer fails to store.
            ++rows_written;
          }
        } catch (...) {
        }
      }
      if (k % 5 == 0) step(dlg, {}, k);
    }
    if (tx) try {
        tx->commit();
      } catch (...) {
        rows_written = 0;  // nothing of it was kept
      }
    // Ends the transaction before anything else happens; after a failed commit it must not stay
    // open and hold the lock.
    tx.reset();
    if (!queued.empty()) {
      LearningDbWriter writer;
      for (const FeedbackWrite& w : queued) {
        try {
          writer.write(w);
        } catch (...) {
          --rows_written;
        }
      }
    }
    try {
      emit v.learningRecorded(QStringLiteral("accept"), rows_written, QStringLiteral("ai_batch"));
    } catch (...) {
    }
    step(dlg, QStringLiteral("空間インデックス再構築中…"), n);
    // Only figures added to the list call for a new index. Selecting alone changes no geometry.
    if (loose_added > 0) try {
        v._rebuild_spatial_index();
      } catch (...) {
      }
    step(dlg, QStringLiteral("計測テーブル更新中…"), n + 1);

    // Gathered from the whole drawing and not from the suggestion, because the signal carries the
    // complete selection, earlier choices included.
    EntityList sel;
    for (const EntityPtr& e : v.entities)
      if (e && e->selected) sel.push_back(e);
    emit v.selectionChanged(sel);
    v.update();
    QString note = purged > 0 ? QStringLiteral(" / ⚠ 巨大選択 %1 件除去").arg(purged) : QString();
    if (overlapping > 0) note += QStringLiteral(" / 重なり・寸法線の図形 %1 件を選択から除外").arg(overlapping);
    if (!db) note += QStringLiteral(" / 学習DBを開けないため学習は省略");
    _sources.timed_status(
        QStringLiteral("✓ AI 提案: %1個を選択 + 学習に追加 (loose closure 追加: %2個%3)").arg(selected).arg(loose_added).arg(note),
        15000);
  } catch (...) {
  }
  // Reached after an exception too, so the progress dialog always closes and the pending state
  // ends.
  dlg.setValue(n + 2);
  dlg.close();
  _ai_end_pending();
}

// Takes back what highlighting did: the colours go, and so do the loose closures added for
// display. The selection is not changed, so neither an undo snapshot nor a selection signal is
// needed.
void AiSuggestController::_ai_cancel() {
  DrawingView& v = _window.window_canvas();
  try {
    for (int idx : _ai_suggested_indices)
      if (idx >= 0 && static_cast<std::size_t>(idx) < _ai_candidates.size()) _ai_candidates[idx]->clear_highlight_color();
    if (!_ai_loose_added_on_highlight.empty()) {
      std::unordered_set<const DrawingEntity*> drop;
      // A loose closure the user selected in the meantime has become a measurement and stays on
      // the canvas.
      for (const EntityPtr& e : _ai_loose_added_on_highlight)
        if (!e->selected) drop.insert(e.get());
      std::erase_if(v.entities, [&](const EntityPtr& e) { return drop.count(e.get()) > 0; });
      _ai_loose_added_on_highlight.clear();
    }
    v.update();
    _sources.timed_status(QStringLiteral("AI 提案をキャンセルしました"), 5000);
  } catch (...) {
  }
  _ai_end_pending();
}

// Works on the whole canvas and not only on the pending suggestion, so it also helps when
// highlights are left without a record. Unlike the plain cancel it clears the user's own
// selection, hence the snapshot first.
void AiSuggestController::_ai_force_clear_all() {
  DrawingView& v = _window.window_canvas();
  try {
    v.measure_save_snapshot();
    std::unordered_set<const DrawingEntity*> was_selected;
    int sel = 0, hl = 0, removed = 0;
    for (const EntityPtr& e : v.entities) {
      if (!e) continue;
      if (e->selected) {
        // Remembered before the mark is cleared, since afterwards nothing would tell a measured
        // loose closure from one that was only shown.
        was_selected.insert(e.get());
        e->selected = false;
        ++sel;
      }
      if (e->extra()._highlight_color) {
        e->clear_highlight_color();
        ++hl;
      }
    }
    std::unordered_set<const DrawingEntity*> display_only;
    for (const EntityPtr& e : _ai_loose_added_on_highlight) display_only.insert(e.get());
    const std::size_t before = v.entities.size();
    // Removes the display-only figures and the loose closures that were not selected. Of 5 loose
    // closures with 2 selected, 3 leave the list; the other 2 stay, now unselected.
    std::erase_if(v.entities, [&](const EntityPtr& e) {
      return e && !was_selected.count(e.get()) && (display_only.count(e.get()) || e->is_loose_closure);
    });
    removed = static_cast<int>(before - v.entities.size());
    _ai_loose_added_on_highlight.clear();
    // The list is empty because nothing is selected any more; listeners such as the measurement
    // table follow from it.
    emit v.selectionChanged({});
    v.update();
    _sources.timed_status(QStringLiteral("🆘 緊急解除: 選択 %1件 + ハイライト %2件 + loose %3件 を解除 (Ctrl+Z で復元可能)")
                              .arg(sel)
                              .arg(hl)
                              .arg(removed),
                          10000);
  } catch (...) {
  }
  _ai_end_pending();
}

}  // namespace korvane

namespace korvane {

// Shows the switches with their present state, flips the chosen one and stores it. The position in
// the table is used again for the separators, the indentation and the status messages below, so a
// new or moved entry needs changes in all of these places and in the array sizes.
void AiSuggestController::_show_ai_experimental_menu() {
  struct Switch {
    const char* key;
    bool fallback;
    const char* text;
    const char* tip;
  };
  static const Switch switches[] = {
      {"ai_size_gate", true, "計測寸法でゲート＝同サイズのみ選択",
       "ON(既定): 手動計測がある時、AI 提案は『計測した寸法に一致する候補だけ』を\n    最終選択する（1個計測→同サイズだけ拾う）。無差別な全選択を防ぐ。\nOFF: 従来どおりスコアで通った候補を全て選択（全サイズ混在）。"},
      {"use_pattern_expander", false, "計測した窓の同一コピーを検出",
       "ON: 手動計測した窓の『線パターン』を図面内で平行移動し、完全一致する\n    同一窓コピーを検出して AI 提案候補に加える（alpha44 幾何マッチ・実験的）。\n    計測済み窓は除外。窓固有の線で局在化しハッチ/グリッドに頑健。\n    ※ ON にすると診断ログ(Korvane_ai_diag.txt)も自動で出力されます。\nOFF(既定): 従来の loose closure のみ使う。"},
      {"use_room_closer", false, "平面の部屋クロージャを使う",
       "ON: 計測目的=未指定（部屋）のとき、壁レイヤを面に分割し、ドア開口を橋渡しして\n    平面の部屋を作り、候補に加える。室名の文字（TEXT/MTEXT）を含む面だけを採るので\n    記号などで図面が埋まらない。壁の端が閉じていない図面や実寸の敷地図（1/1）で特に有効。\n    形状演算ライブラリが必要。\nOFF(既定): 従来の候補生成のみ。"},
      {"room_closer_include_unlabeled", false, "室名ラベルの無い区画も検出",
       "ON: 部屋クロージャで『室名ラベルの無い閉区画（柱・水槽スペース・小部屋など）』も\n    検出する。角がわずかに開いた図形も room-closer の大きな橋渡しで閉じて\n    『面』として選択・計測できるようになる。\n    ★氾濫しやすいので『🔲 検出範囲を指定』で対象を囲んでから実行すること。\nOFF(既定): 室名ラベルのある面のみ（氾濫を抑制）。"},
      {"ai_diagnostic", false, "AI診断ログを出力",
       "ON: AI 提案実行時に Korvane_ai_diag.txt を出力（候補生成 vs スコアリング\n    の切り分け監査ログ）。ユーザーごとのログフォルダ（Korvane/logs）。\nOFF(既定): 出力しない。"},
  };
  bool state[5];
  // Read once on opening, so the menu text and the flip below start from the same state.
  for (int i = 0; i < 5; ++i) state[i] = setting_on(switches[i].key, switches[i].fallback);
  QMenu menu(_window.window_widget());
  QAction* actions[5] = {};
  for (int i = 0; i < 5; ++i) {
    if (i == 1 || i == 2) menu.addSeparator();
    QString text = QString::fromUtf8(state[i] ? "✓ " : "□ ") + QString::fromUtf8(switches[i].text) +
                   (state[i] ? QStringLiteral(" (現在 ON)") : QStringLiteral(" (現在 OFF)"));
    // A full-width space indents this entry to show that it belongs to the room closer above it.
    if (i == 3) text = QString(QChar(0x3000)) + text;
    actions[i] = menu.addAction(text);
    actions[i]->setToolTip(QString::fromUtf8(switches[i].tip));
  }
  menu.setToolTipsVisible(true);
  // Opens below the button when that exists, else at the mouse pointer.
  const QPoint at = _w.experimental_btn ? _w.experimental_btn->mapToGlobal(_w.experimental_btn->rect().bottomLeft())
                                         : QCursor::pos();
  QAction* chosen = prompter().exec_menu(menu, at);
  // Closing the menu without a choice gives null and changes nothing.
  if (!chosen) return;
  for (int i = 0; i < 5; ++i) {
    if (chosen != actions[i]) continue;
    const bool now = !state[i];
    try {
      SettingsStore s(SettingsScope::Program);
      s.set_value(QString::fromLatin1(switches[i].key), now);
      s.sync();
    } catch (...) {
    }
    const QString onoff = now ? QStringLiteral("ON") : QStringLiteral("OFF");
    switch (i) {
      case 0:
        _sources.timed_status(QStringLiteral("計測寸法ゲート: %1 に切替えました").arg(onoff), 5000);
        break;
      case 1:
        _sources.timed_status(QStringLiteral("手動計測パターン展開: %1 に切替えました").arg(onoff), 5000);
        break;
      case 2:
        try {
          // This switch decides whether a run without a purpose is possible, so the suggestion
          // button is brought up to date at once; the size gate, the pattern expander and the log
          // are simply read at the next run.
          _purpose._update_ai_suggest_button_for_purpose(QString::fromStdString(_window.window_canvas()._measure_purpose));
        } catch (...) {
        }
        _sources.timed_status(QStringLiteral("平面の部屋クロージャ: %1 に切替えました").arg(onoff) +
                                  (now ? QStringLiteral("（計測目的=未指定で『🏠 部屋を一括検出』が押せます）") : QString()),
                              7000);
        break;
      case 3:
        _sources.timed_status(
            QStringLiteral("室名無し区画の検出: %1 に切替えました").arg(onoff) +
                (now ? QStringLiteral("（柱/水槽スペース等も検出。『🔲 検出範囲を指定』で囲んでから実行を推奨）") : QString()),
            8000);
        break;
      default:
        _sources.timed_status(QStringLiteral("AI診断ログ出力: %1 に切替えました").arg(onoff), 5000);
        break;
    }
  }
}

}  // namespace korvane
