// The window's side of learning: importing the samples of earlier project
// files, the offer to rebuild shape templates from accepts, reselecting the
// regions accepted before on a drawing opened again, and the counters and
// status page that show what was learned.
#pragma once

#include "core/learning/learning_event.h"

#include <QPointer>
#include <QString>
#include <QTextBrowser>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QTimer;

namespace korvane {

class LearningDB;
class WindowServices;

class LearningController {
 public:
  struct Sources {
    // The hash of the open drawing's bytes; empty when none is open.
    std::function<QString()> drawing_hash;
    // The counter labels of the measure and manual panels (null until made).
    std::function<std::vector<QLabel*>()> counter_labels;
    // A status text for `timeout_ms`, skipped before the status line exists.
    std::function<void(const QString& text, int timeout_ms)> timed_status;
  };

  LearningController(WindowServices& window, Sources sources);

  void _import_dxfprj_for_learning();
  // Offers to rebuild the purpose's shape templates from its accepts; the
  // number of templates added.
  long long _offer_template_migration(LearningDB& shared_db, const QString& purpose, long long n_accept_feedback);
  void _offer_project_learning_restore();
  long long _get_bundled_learning_samples() const;
  std::pair<std::map<std::string, std::string>, long long> _get_bundled_profile_metadata() const;
  QString _build_learning_status_html();
  QString _build_learning_counter_html();
  void _update_learning_counters();
  void _on_learning_recorded(const QString& label, int delta, const QString& source);
  void _refresh_learning_status_tab();
  void _on_similar_highlights_changed(int count);
  // Whether the room classifier can classify (a trained general model is stored).
  bool _room_classifier_available();

  // The help dialog's learning page while it is open, refreshed after a
  // feedback is recorded.
  void set_learning_status_view(QTextBrowser* page) { _learning_status_view = page; }
  QTextBrowser* learning_status_view() const { return _learning_status_view; }
  // The room profile file read by the counters and the status page; empty
  // reads the bundled one.
  void set_room_profile_file(std::filesystem::path file) { _room_profile_file = std::move(file); }

 private:
  WindowServices& _window;
  Sources _sources;
  std::optional<LearningEvent> _last_learning_event;
  QTimer* _learning_status_timer = nullptr;
  QPointer<QTextBrowser> _learning_status_view;
  std::filesystem::path _room_profile_file;
};

}  // namespace korvane
