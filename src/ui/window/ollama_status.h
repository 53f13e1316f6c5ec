// The LLM status label of the status bar: a probe on a thread of its own
// paints it and re-arms its timer; its context menu switches the AI step's
// LLM use, fixes or frees the model and shows the detailed status.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <optional>
#include <string>

namespace korvane {

// One probe: availability, model choice, free memory and the vision order.
class OllamaProbe : public QObject {
  Q_OBJECT
 public:
  void run();
 signals:
  void done(bool available, QString model, int timeout_s, double ram_gb);
};

class OllamaStatus : public QObject {
  Q_OBJECT
 public:
  // `label` and `timer` belong to `window`; the timer is single-shot.
  OllamaStatus(QMainWindow* window, QLabel* label, QTimer* timer);
  ~OllamaStatus() override;

  // Re-arm intervals in ms while the server answers and while it does not.
  void set_intervals(int up_ms, int down_ms) {
    up_ms_ = up_ms;
    down_ms_ = down_ms;
  }
  bool probe_running() const { return probe_thread_ != nullptr; }
  // The label it paints; null once the label is gone.
  QLabel* label() const { return label_; }

  void _update_ollama_status_label();
  void _on_ollama_probe_done(bool available, const QString& model, int timeout_s, double ram_gb);
  void _apply_ollama_status(bool available, const QString& model, int timeout_s, double ram_gb);
  void _show_ollama_context_menu(const QPoint& global_pos);

 private:
  void show_timed(const QString& text, int ms);

  QMainWindow* window_;
  QPointer<QLabel> label_;
  QPointer<QTimer> timer_;
  QThread* probe_thread_ = nullptr;
  OllamaProbe* probe_worker_ = nullptr;
  int up_ms_ = 300000;
  int down_ms_ = 1800000;
};

// Adds the LLM status label to `window`'s status bar with its probe and
// re-arm timer, probes once at once and again after five minutes; null when
// the label could not be made.
OllamaStatus* add_ollama_status_label(QMainWindow* window);

// Runs `fn` on a worker thread while a local event loop keeps the window
// painting; answers its result or rethrows its failure.
template <class Fn>
auto run_off_gui_thread(Fn fn) -> decltype(fn());

}  // namespace korvane

#include "ui/window/ollama_status_wait.h"
