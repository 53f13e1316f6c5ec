/*
 * Places a print frame on the canvas and saves the area as a PNG, a one-page PDF or a PDF with
 * calculation tables behind the drawing. The choices of format, paper and orientation are written
 * to the canvas, and a frame already shown is then placed again. An export needs a shown frame; it
 * renders one image under temporary label sizes and hands it to one of three writers. Each writer
 * builds the whole file in memory and touches the disk last. Cancelling or closing switches the
 * frame tool off and drops the frame's rectangle.
 */
#include "ui/dialogs/print_frame_dialog.h"

#include "io/export/pdf_exporter.h"
#include "io/platform/atomic_file.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/prompter.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace korvane {

namespace {

// Reads each part as UTF-8, which the Japanese literals need, and puts line breaks only between
// parts: three parts give two breaks and none at the end.
QString lines(std::initializer_list<const char*> parts) {
  QStringList out;
  for (const char* p : parts) out << QString::fromUtf8(p);
  return out.join(QLatin1Char('\n'));
}

// Every name other than A1, A2 and A4 gives A3, the same fallback the paper list uses in the
// constructor.
QPageSize page_size_of(const std::string& paper) {
  if (paper == "A1") return QPageSize(QPageSize::A1);
  if (paper == "A2") return QPageSize(QPageSize::A2);
  if (paper == "A4") return QPageSize(QPageSize::A4);
  return QPageSize(QPageSize::A3);
}

// Puts the canvas's label and distance sizes back when an export ends.
class LabelSizeGuard {
 public:
  // The old sizes are saved in the initializer list, before the body overwrites them. Distances
  // are drawn one step smaller than labels but not below 4: a label size of 9 gives 8, and 4 stays
  // 4.
  LabelSizeGuard(DrawingView& v, int label_size) : _v(v), _label(v._label_font_size), _dist(v._dist_font_size) {
    _v._label_font_size = label_size;
    _v._dist_font_size = std::max(4, label_size - 1);
  }
  // Runs on every way out of the scope, an exception included, so a failed export leaves the
  // canvas with its former sizes.
  ~LabelSizeGuard() {
    _v._label_font_size = _label;
    _v._dist_font_size = _dist;
  }
  // A copy would write the saved sizes back a second time, at the end of its own life.
  LabelSizeGuard(const LabelSizeGuard&) = delete;
  LabelSizeGuard& operator=(const LabelSizeGuard&) = delete;

 private:
  // Held by reference, so the canvas must outlive the guard.
  DrawingView& _v;
  int _label, _dist;
};

// Returns nothing, so callers learn of a failed write only through an exception: export_png()
// catches it itself, the PDF writers let it reach _do_export().
void write_file(const QString& path, const QByteArray& bytes) {
  AtomicFile::write_bytes(path.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace

// `canvas` must not be null and must outlive the dialog, since the constructor and most later
// steps read or write it directly. The paper, orientation and label size controls start from the
// canvas's current values.
PrintFrameDialog::PrintFrameDialog(DrawingView* canvas, QWidget* parent, const QString& initial_format,
                                   PrintFrameServices services)
    : QDialog(parent), _canvas(canvas), _services(std::move(services)) {
  setWindowTitle(QStringLiteral("Korvane — 図面出力 / 印刷枠設定"));
  // CustomizeWindowHint drops the default title bar controls, so only the title and the close
  // button named here remain; Tool keeps the window above its parent.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Must stay modeless: the user drags and resizes the frame on the canvas while this window is
  // open.
  setModal(false);
  setMinimumWidth(460);
  if (parent) setStyleSheet(parent->styleSheet());

  auto* lay = new QVBoxLayout(this);
  lay->setSpacing(10);
  lay->setContentsMargins(12, 12, 12, 12);

  _header = new QLabel(this);
  _header->setTextFormat(Qt::RichText);
  lay->addWidget(_header);

  auto* form = new QFormLayout;
  _fmt_combo = new QComboBox(this);
  _fmt_combo->addItem(QStringLiteral("📄 PDF"), QStringLiteral("pdf"));
  _fmt_combo->addItem(QStringLiteral("🖼 PNG（画像）"), QStringLiteral("png"));
  // Any initial format other than "pdf" selects PNG.
  _fmt_combo->setCurrentIndex(initial_format == QStringLiteral("pdf") ? 0 : 1);
  form->addRow(QStringLiteral("出力形式:"), _fmt_combo);
  lay->addLayout(form);

  auto* paper_group = new QGroupBox(QStringLiteral("用紙サイズ設定（PDF出力時）"), this);
  paper_group->setStyleSheet(QStringLiteral("font-size: 11px;"));
  auto* paper_form = new QFormLayout(paper_group);
  _paper_combo = new QComboBox(paper_group);
  for (const char* p : {"A1", "A2", "A3", "A4"}) _paper_combo->addItem(QString::fromLatin1(p));
  const int paper_idx = _paper_combo->findText(QString::fromStdString(normalized_paper_name(canvas->_print_frame_paper)));
  // A paper that is not in the list gives -1 from findText() and falls back to index 2, which is
  // A3.
  _paper_combo->setCurrentIndex(paper_idx >= 0 ? paper_idx : 2);
  _orient_combo = new QComboBox(paper_group);
  _orient_combo->addItem(QStringLiteral("横（ランドスケープ）"), QStringLiteral("landscape"));
  _orient_combo->addItem(QStringLiteral("縦（ポートレート）"), QStringLiteral("portrait"));
  _orient_combo->setCurrentIndex(canvas->_print_frame_orient == "landscape" ? 0 : 1);
  paper_form->addRow(QStringLiteral("用紙:"), _paper_combo);
  paper_form->addRow(QStringLiteral("向き:"), _orient_combo);
  lay->addWidget(paper_group);

  auto* form2 = new QFormLayout;
  _dpi_combo = new QComboBox(this);
  for (const char* t : {"150（低画質・軽量）", "200（標準）", "300（高画質）", "600（印刷品質）"}) {
    _dpi_combo->addItem(QString::fromUtf8(t));
  }
  // Index 2 is 300 DPI. dpi() maps by index, so reordering the entries above means changing its
  // switch too.
  _dpi_combo->setCurrentIndex(2);
  form2->addRow(QStringLiteral("解像度 (DPI):"), _dpi_combo);
  _lbl_size_spin = new QSpinBox(this);
  _lbl_size_spin->setRange(4, 30);
  _lbl_size_spin->setSuffix(QStringLiteral(" pt"));
  _lbl_size_spin->setFixedWidth(70);
  // A size of zero or less starts at 9; the range set above limits the rest, so 40 would show as
  // 30.
  _lbl_size_spin->setValue(canvas->_label_font_size > 0 ? canvas->_label_font_size : 9);
  _lbl_size_spin->setToolTip(
      lines({"出力画像・PDFに描画するラベルの文字サイズ", "DPI 300: 推奨 9〜14pt", "DPI 600: 推奨 14〜20pt"}));
  form2->addRow(QStringLiteral("ラベル文字サイズ:"), _lbl_size_spin);
  lay->addLayout(form2);

  _chk_mono = new QCheckBox(QStringLiteral("モノクロ（白黒）で出力"), this);
  _chk_mono->setStyleSheet(QStringLiteral("font-size: 11px;"));
  _chk_mono->setToolTip(lines({"ONのとき出力画像をグレースケールに変換します", "モノクロ印刷機・白黒PDFへの変換に対応"}));
  lay->addWidget(_chk_mono);
  _chk_combined = new QCheckBox(QStringLiteral("PDF出力時に計算根拠テーブルを2ページ目以降に追加"), this);
  _chk_combined->setStyleSheet(QStringLiteral("font-size: 11px; color: #64B5F6;"));
  _chk_combined->setToolTip(lines({"ONにすると、図面画像の後に計算根拠テーブルを追加した",
                                   "統合PDFを出力します（図面+計算根拠が1つのPDFに）。"}));
  lay->addWidget(_chk_combined);
  _chk_floor_info = new QCheckBox(QStringLiteral("出力に階別面積・建蔽率/容積率を表示"), this);
  _chk_floor_info->setStyleSheet(QStringLiteral("font-size: 11px; color: #81d4fa;"));
  _chk_floor_info->setToolTip(lines({"ONにすると印刷/PDF/PNG出力の右下に階別面積集計と",
                                     "法規チェック（建蔽率・容積率）を表示します。",
                                     "敷地面積が案件情報に入力されている場合のみ法規表示されます。"}));
  _chk_floor_info->setChecked(true);
  lay->addWidget(_chk_floor_info);

  _instructions = new QLabel(this);
  _instructions->setWordWrap(true);
  _instructions->setStyleSheet(QStringLiteral("color: #aaa; font-size: 11px;"));
  lay->addWidget(_instructions);

  auto* buttons = new QHBoxLayout;
  _btn_frame = new QPushButton(QStringLiteral("📐 印刷枠を表示"), this);
  _btn_frame->setStyleSheet(QStringLiteral("background: #1565C0; color: white; font-weight: bold;"));
  _btn_export = new QPushButton(this);
  _btn_export->setStyleSheet(QStringLiteral("background: #2e7d32; color: white; font-weight: bold;"));
  _btn_cancel = new QPushButton(QStringLiteral("✕ キャンセル"), this);
  _btn_cancel->setStyleSheet(QStringLiteral("background: #555; color: white;"));
  buttons->addWidget(_btn_frame);
  buttons->addWidget(_btn_export);
  buttons->addWidget(_btn_cancel);
  lay->addLayout(buttons);

  _status = new QLabel(QStringLiteral("まず「印刷枠を表示」で出力範囲を配置してください。"), this);
  _status->setWordWrap(true);
  _status->setStyleSheet(QStringLiteral("color: #FFD700; font-size: 11px;"));
  lay->addWidget(_status);

  // Connected only after the controls have their first values, so that filling them runs no
  // handler. The _on_fmt_changed() call at the end then sets the header, the instructions and the
  // export button's text, which are still empty.
  connect(_fmt_combo, &QComboBox::currentIndexChanged, this, [this] { _on_fmt_changed(); });
  connect(_paper_combo, &QComboBox::currentIndexChanged, this, [this] { _on_settings_changed(); });
  connect(_orient_combo, &QComboBox::currentIndexChanged, this, [this] { _on_settings_changed(); });
  connect(_btn_frame, &QPushButton::clicked, this, [this] {
    _activate_frame();
    _canvas->setFocus();
  });
  connect(_btn_export, &QPushButton::clicked, this, [this] { _do_export(); });
  connect(_btn_cancel, &QPushButton::clicked, this, [this] { _on_cancel(); });
  _on_fmt_changed();
}

QString PrintFrameDialog::format() const { return _fmt_combo->currentData().toString(); }

// Goes by index because the entry texts carry quality notes beside the number. The default branch
// covers index 2 as well as an empty selection.
int PrintFrameDialog::dpi() const {
  switch (_dpi_combo->currentIndex()) {
    case 0: return 150;
    case 1: return 200;
    case 3: return 600;
    default: return 300;
  }
}

std::string PrintFrameDialog::paper() const { return _paper_combo->currentText().toStdString(); }
std::string PrintFrameDialog::orient() const { return _orient_combo->currentData().toString().toStdString(); }
// Both conditions are needed: the tool can be active before a rectangle has been placed, and an
// export needs the rectangle.
bool PrintFrameDialog::frame_shown() const { return _canvas->tools().print_frame.active() && _canvas->_print_frame_world; }

void PrintFrameDialog::status(const QString& text) { _status->setText(text); }

void PrintFrameDialog::_on_fmt_changed() {
  const bool pdf = format() == QStringLiteral("pdf");
  // Set before place() is called below, so that the frame is placed with the lock of the new
  // format already in force.
  _canvas->_print_frame_aspect_lock = pdf;
  _header->setText(QStringLiteral("<b style='font-size:13px; color:#4ECDC4;'>") +
                   (pdf ? QStringLiteral("📄 PDF出力 — 印刷範囲設定") : QStringLiteral("🖼 PNG出力 — 印刷範囲設定")) +
                   QStringLiteral("</b>"));
  _instructions->setText(pdf ? lines({"① 用紙サイズ・向きを選択してから印刷枠を表示。",
                                      "② 図面上に用紙アスペクト比の印刷枠が表示されます。",
                                      "③ 枠の内部をドラッグで移動、コーナーをドラッグでリサイズ。",
                                      "④ 範囲が決まったらPDF出力で保存。"})
                             : lines({"① 用紙サイズで枠の比率をリセットするか、コーナーで自由に変形。",
                                      "② 枠内をドラッグで移動 / コーナーハンドルでリサイズ。", "③ DPIを選択してPNG出力で保存。",
                                      "※ PNG時はアスペクト比フリー。枠のピクセルサイズで保存されます。"}));
  _btn_export->setText(pdf ? QStringLiteral("📄 PDF出力") : QStringLiteral("🖼 PNG出力"));
  // A frame is placed again only if one is shown; switching the format must not make one appear
  // before the user asks for it.
  if (frame_shown()) _canvas->tools().print_frame.place();
}

// The canvas takes the values even while no frame is shown, and a dialog opened later on the same
// canvas starts from them.
void PrintFrameDialog::_on_settings_changed() {
  _canvas->_print_frame_paper = paper();
  _canvas->_print_frame_orient = orient();
  if (frame_shown()) _canvas->tools().print_frame.place();
}

void PrintFrameDialog::_activate_frame() {
  // Written here as well because the combo boxes' first values run no handler. If the canvas held
  // an unknown paper name, the box shows A3, and this line is what brings the canvas into step.
  _canvas->_print_frame_paper = paper();
  _canvas->_print_frame_orient = orient();
  _canvas->tools().print_frame.set_active(true);
  _canvas->tools().print_frame.place();
  _canvas->setFocus();
  _canvas->setCursor(Qt::SizeAllCursor);
  // From now on the same button places the frame anew, so its text changes to a reset.
  _btn_frame->setText(QStringLiteral("🔄 枠をリセット"));
  if (format() == QStringLiteral("pdf")) {
    status(QStringLiteral("印刷枠が表示されました（") + QString::fromStdString(paper()) + QStringLiteral(" ") +
           (orient() == "landscape" ? QStringLiteral("横") : QStringLiteral("縦")) +
           QStringLiteral("）。図面上でドラッグして調整してください。"));
  } else {
    status(QStringLiteral("印刷枠が表示されました。図面上でドラッグ移動・コーナーでリサイズして出力範囲を決めてください。"));
  }
  _canvas->update();
}

// Draws with the label sizes the canvas holds at this moment, so _do_export() must have its
// LabelSizeGuard in place first. Grey conversion comes after rendering and therefore covers
// everything in the image.
QImage PrintFrameDialog::render_image() {
  QImage image = _canvas->images().render_print_area(dpi(), _chk_floor_info->isChecked());
  if (_chk_mono->isChecked()) image = image.convertToFormat(QImage::Format_Grayscale8);
  return image;
}

void PrintFrameDialog::_do_export() {
  if (!frame_shown()) {
    prompter().warning(this, QStringLiteral("注意"), QStringLiteral("先に「印刷枠を表示」を押して、出力範囲を設定してください。"));
    return;
  }
  status(QStringLiteral("レンダリング中..."));
  // Lets the status text be painted before rendering blocks the event loop.
  QApplication::processEvents();
  try {
    // Lives until the end of the try block, so the sizes are also put back after a cancelled file
    // choice, and before the handler below opens its error box.
    const LabelSizeGuard sizes(*_canvas, _lbl_size_spin->value());
    // Rendered before a file name is asked for, so cancelling the save dialog discards a finished
    // image.
    const QImage image = render_image();
    // PNG asks for its own file name in export_png(), so it leaves before the PDF questions; the
    // combined option has no effect on it.
    if (format() == QStringLiteral("png")) {
      export_png(image);
      return;
    }
    const QString name = QStringLiteral("drawing_") + QString::fromStdString(paper()) + QStringLiteral(".pdf");
    const QString start = _services.default_path ? _services.default_path(name) : name;
    const QString path = prompter().save_file_name(this, QStringLiteral("PDF保存"), start, QStringLiteral("PDF Files (*.pdf)"));
    if (path.isEmpty()) {
      status(QStringLiteral("キャンセルされました。"));
      return;
    }
    if (_chk_combined->isChecked()) export_combined(image, path);
    else export_pdf(image, path);
  } catch (const std::exception& ex) {
    // The messages thrown by the PDF writers are UTF-8 Japanese text and must be decoded as such.
    const QString text = QString::fromUtf8(ex.what());
    status(QStringLiteral("❌ エラー: ") + text);
    prompter().critical(this, QStringLiteral("エラー"), text);
  }
}

void PrintFrameDialog::export_png(const QImage& image) {
  const QString name = QStringLiteral("drawing.png");
  const QString start = _services.default_path ? _services.default_path(name) : name;
  const QString path = prompter().save_file_name(this, QStringLiteral("PNG保存"), start, QStringLiteral("PNG Images (*.png)"));
  if (path.isEmpty()) {
    status(QStringLiteral("キャンセルされました。"));
    return;
  }
  // Collects encoding and writing failures alike, so both end in the one PNG message below instead
  // of the general handler in _do_export().
  bool saved = false;
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // PNG is lossless, so the 50 affects compression effort and file size, not the pixels.
    saved = image.save(&buffer, "PNG", 50);
  }
  if (saved) {
    try {
      write_file(path, bytes);
    } catch (const std::exception&) {
      saved = false;
    }
  }
  if (!saved) {
    status(QStringLiteral("❌ PNG保存に失敗しました。"));
    prompter().critical(this, QStringLiteral("エラー"), QStringLiteral("PNG保存に失敗しました。"));
    return;
  }
  report_saved(QStringLiteral("PNG"), path, image);
}

void PrintFrameDialog::export_pdf(const QImage& image, const QString& path) {
  QByteArray bytes;
  {
    // This block ends before `bytes` is written: painter, writer and buffer are destroyed in
    // reverse order, and the document is complete by then.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setCreator(QStringLiteral("Korvane"));
    // Page size, orientation, margins and resolution come before begin(), because the pw and ph
    // read below depend on them.
    pdf.setPageSize(page_size_of(paper()));
    pdf.setPageOrientation(orient() == "portrait" ? QPageLayout::Portrait : QPageLayout::Landscape);
    pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
    pdf.setResolution(dpi());
    QPainter painter;
    if (!painter.begin(&pdf)) throw std::runtime_error("PDFを書き出せませんでした。");
    const double pw = pdf.width(), ph = pdf.height();
    const double iw = image.width(), ih = image.height();
    // The smaller ratio lets the whole image fit without distortion. A 2000×1000 image on a
    // 4000×3000 page gives min(2, 3) = 2, so it is drawn 4000×2000 at offset (0, 500), centred in
    // the spare height.
    const double s = std::min(pw / iw, ph / ih);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRect(static_cast<int>((pw - iw * s) / 2), static_cast<int>((ph - ih * s) / 2),
                            static_cast<int>(iw * s), static_cast<int>(ih * s)),
                      image);
    // end() completes the document; if it fails, the exception skips write_file() and nothing is
    // written to `path`.
    if (!painter.end()) throw std::runtime_error("PDFを書き出せませんでした。");
  }
  write_file(path, bytes);
  report_saved(QStringLiteral("PDF"), path, image);
}

void PrintFrameDialog::report_saved(const QString& kind, const QString& path, const QImage& image) {
  status(QStringLiteral("✅ ") + kind + QStringLiteral("保存完了: ") + path);
  // The arg() calls apply to the last literal only, not to the joined text, so a "%1" inside the
  // path stays as it is.
  prompter().information(this, QStringLiteral("完了"),
                         kind + QStringLiteral(" を保存しました:\n") + path +
                             QStringLiteral("\n解像度: %1 DPI  (%2×%3 px)").arg(dpi()).arg(image.width()).arg(image.height()));
}

void PrintFrameDialog::export_combined(const QImage& image, const QString& path) {
  status(QStringLiteral("統合PDF生成中..."));
  // Paints the new status before the tables are built, which also blocks the event loop.
  QApplication::processEvents();

  EntityList figures;
  // The presence of the callback decides, not its result: an empty list from ordered_targets()
  // stays empty and does not fall back to the selection. Only figures from the callback are
  // switched to the chosen calculation method.
  if (_services.ordered_targets) {
    figures = _services.ordered_targets();
    if (_services.apply_calc_method) _services.apply_calc_method(figures);
  } else {
    for (const EntityPtr& e : _canvas->entities) {
      if (e && e->selected) figures.push_back(e);
    }
  }
  std::map<int, std::string> group_names;
  for (std::size_t i = 0; i < _canvas->_measure_groups.size(); ++i) {
    // Keyed by the group's position in the canvas's list.
    group_names[static_cast<int>(i)] = _canvas->_measure_groups[i].name;
  }
  std::string rounding = "truncate";
  // An absent callback, an empty answer and an exception all leave "truncate", so a problem with
  // this setting does not stop the export.
  try {
    const std::string mode = _services.rounding_mode ? _services.rounding_mode() : std::string();
    if (!mode.empty()) rounding = mode;
  } catch (...) {
    rounding = "truncate";
  }
  const QString drawing_path = _services.drawing_path ? _services.drawing_path() : QString();
  const pdf::Story story = PdfExporter::build_story(figures, drawing_path.toStdString(), group_names, 8,
                                                    _chk_mono->isChecked(), rounding, _canvas,
                                                    _canvas->_manual_shapes);

  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setCreator(QStringLiteral("Korvane"));
    pdf.setResolution(72);  // device units are points
    pdf.setPageSize(page_size_of(paper()));
    pdf.setPageOrientation(orient() == "portrait" ? QPageLayout::Portrait : QPageLayout::Landscape);
    pdf.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(&pdf)) throw std::runtime_error("PDFを書き出せませんでした。");
    const QSizeF page = pdf.pageLayout().fullRectPoints().size();
    const double mm = 72.0 / 25.4;
    // Takes 24 mm off each direction: 20 mm for the two margins and 4 mm to spare. One mm is about
    // 2.83 points, so A4 landscape, 842×595 points, leaves about 774×527.
    const double aw = page.width() - 24 * mm, ah = page.height() - 24 * mm;
    const double iw = image.width(), ih = image.height();
    // The lower bound of 1 avoids dividing by zero for an empty image, and 0.98 leaves a little
    // more room. On that A4 page a 3000×2000 image gives min(0.258, 0.263) × 0.98 ≈ 0.253, so
    // about 758×506 points.
    const double scale = std::min(aw / std::max(iw, 1.0), ah / std::max(ih, 1.0)) * 0.98;
    const double w = iw * scale, h = ih * scale;
    // The width inside the margins, where the painter's origin lies too; centring on the full page
    // width would push the image to the right.
    const double frame_w = pdf.width();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF((frame_w - w) / 2.0, 0.0, w, h), image);
    // Has to follow the drawing, because a PDF writer only moves forward through its pages and the
    // message below names the drawing as page 1.
    pdf::paint_story(painter, pdf, story, true);
    if (!painter.end()) throw std::runtime_error("PDFを書き出せませんでした。");
  }
  write_file(path, bytes);
  status(QStringLiteral("✅ 統合PDF保存完了: ") + path);
  prompter().information(this, QStringLiteral("完了"),
                         QStringLiteral("統合PDFを保存しました:\n") + path +
                             QStringLiteral("\n・1ページ目: 図面画像 (%1×%2 px)\n・2ページ目〜: 計算根拠テーブル")
                                 .arg(image.width())
                                 .arg(image.height()));
}

// Clears the canvas before reject() hides the window, so no frame without its controls is left on
// the drawing, and gives the canvas its cross cursor back.
void PrintFrameDialog::_on_cancel() {
  _canvas->tools().print_frame.set_active(false);
  _canvas->_print_frame_world.reset();
  _canvas->setCursor(Qt::CrossCursor);
  _canvas->update();
  reject();
}

// The title bar's close button does not pass through _on_cancel(), so the tool and the rectangle
// are cleared here as well. Clearing twice does no harm.
void PrintFrameDialog::closeEvent(QCloseEvent* event) {
  _canvas->tools().print_frame.set_active(false);
  _canvas->_print_frame_world.reset();
  _canvas->update();
  QDialog::closeEvent(event);
}

}  // namespace korvane
