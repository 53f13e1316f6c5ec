// The print-frame output window: shows the print frame on the canvas, lets
// the user choose format, paper, orientation, resolution and label size,
// and saves the framed area as PNG, a one-page PDF or a combined PDF with
// the calculation-basis pages behind the drawing.
#pragma once

#include "core/canvas/canvas_model.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace korvane {

class DrawingView;

// What the window needs of the main window; every member may be empty.
struct PrintFrameServices {
  // A start path for a save dialog from a file name (the bare name when empty).
  std::function<QString(const QString&)> default_path;
  std::function<QString()> drawing_path;
  // The figures of the combined PDF in figure-number order; without it the
  // canvas's selected figures in canvas order.
  std::function<EntityList()> ordered_targets;
  // Switches the figures' calculation bases to the chosen method.
  std::function<void(const EntityList&)> apply_calc_method;
  // The output panel's rounding mode ("truncate" when empty).
  std::function<std::string()> rounding_mode;
};

class PrintFrameDialog : public QDialog {
  Q_OBJECT
 public:
  PrintFrameDialog(DrawingView* canvas, QWidget* parent = nullptr, const QString& initial_format = QStringLiteral("pdf"),
                   PrintFrameServices services = {});

  // "pdf" or "png".
  QString format() const;
  // 150, 200, 300 or 600 from the resolution choice.
  int dpi() const;

  void _on_fmt_changed();
  void _on_settings_changed();
  void _activate_frame();
  void _do_export();
  void _on_cancel();

  // Controls, top to bottom.
  QLabel* _header = nullptr;
  QComboBox* _fmt_combo = nullptr;
  QComboBox* _paper_combo = nullptr;
  QComboBox* _orient_combo = nullptr;
  QComboBox* _dpi_combo = nullptr;
  QSpinBox* _lbl_size_spin = nullptr;
  QCheckBox* _chk_mono = nullptr;
  QCheckBox* _chk_combined = nullptr;
  QCheckBox* _chk_floor_info = nullptr;
  QLabel* _instructions = nullptr;
  QPushButton* _btn_frame = nullptr;
  QPushButton* _btn_export = nullptr;
  QPushButton* _btn_cancel = nullptr;
  QLabel* _status = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool frame_shown() const;
  std::string paper() const;
  std::string orient() const;
  void status(const QString& text);
  // The framed image at the chosen resolution (greyscale when asked).
  QImage render_image();
  void export_png(const QImage& image);
  void export_pdf(const QImage& image, const QString& path);
  void export_combined(const QImage& image, const QString& path);
  // The status and the "完了" box of a saved PNG or PDF ("PNG", "PDF").
  void report_saved(const QString& kind, const QString& path, const QImage& image);

  DrawingView* _canvas;
  PrintFrameServices _services;
};

}  // namespace korvane
