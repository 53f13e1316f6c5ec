// The side panel of the text mode (TextPanel).
#include "ui/panels/text_panel.h"

#include "ui/canvas/drawing_view.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace korvane {

namespace {

// Longest part of a note shown in the list, counted in code points; longer text is cut without a
// mark.
constexpr int kListedChars = 30;
// The same colour as #ffff64, which the colour button starts with.
const QColor kDefaultNoteColor(255, 255, 100);

QPushButton* coloured_button(const QString& text, const char* background, bool bold, const QString& tip) {
  auto* b = new QPushButton(text);
  b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white;%2 }")
                       .arg(QLatin1String(background), bold ? QStringLiteral(" font-weight: bold;") : QString()));
  b->setToolTip(tip);
  return b;
}

// The first `n` characters of `text` (whole characters, not UTF-16 units).
QString first_chars(const std::string& text, int n) {
  // An emoji outside the basic plane takes two UTF-16 units but one entry here, so cutting by
  // entries cannot leave half a surrogate pair.
  const QList<uint> ucs4 = QString::fromStdString(text).toUcs4();
  if (ucs4.size() <= n) return QString::fromStdString(text);
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs4.constData()), n);
}

}  // namespace

// Only references are kept, so the window services and the exports controller must outlive this
// object.
TextPanel::TextPanel(WindowServices& window, ExportsController& exports) : _window(window), _exports(exports) {}

DrawingView& TextPanel::view() const { return _window.window_canvas(); }

// Builds the widget tree and records its controls in _w. The returned panel has no parent, so the
// caller has to place or own it. The connections use the panel as context and end with it, but
// their lambdas call into this object, which must therefore live as long as the panel can send
// signals. The pointers in _w are valid only while the panel exists.
QWidget* TextPanel::_build_text_panel() {
  auto* panel = new QWidget;
  auto* lay = new QVBoxLayout(panel);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(6);

  auto* hint = new QLabel(QStringLiteral("<b>✏ テキスト注記モード</b><br>"
                                         "<span style='color:#aaa; font-size:10px;'>"
                                         "クリック → テキスト入力<br>"
                                         "ドラッグ → 位置を移動<br>"
                                         "右クリック → 編集・色変更・削除<br>"
                                         "図面を PNG/PDF 出力可能</span>"));
  hint->setWordWrap(true);
  lay->addWidget(hint);

  lay->addWidget(new QLabel(QStringLiteral("配置済み注記:")));
  _w._ann_list = new QListWidget;
  _w._ann_list->setStyleSheet(QStringLiteral("QListWidget { background: #1a1a1a; color: #eee; }"));
  lay->addWidget(_w._ann_list);

  auto* buttons = new QHBoxLayout;
  _w._btn_ann_add = coloured_button(QStringLiteral("➕ 注記を追加"), "#1565c0", false,
                                 QStringLiteral("図面上をクリックして文字を配置します"));
  QObject::connect(_w._btn_ann_add, &QPushButton::clicked, panel, [this] { _add_annotation_dialog(); });
  _w._btn_ann_delete = coloured_button(QStringLiteral("🗑 選択を削除"), "#7b1fa2", false,
                                    QStringLiteral("選択中の注記を削除します（Ctrl+Z で戻せます）"));
  QObject::connect(_w._btn_ann_delete, &QPushButton::clicked, panel, [this] { _delete_selected_annotation(); });
  buttons->addWidget(_w._btn_ann_add);
  buttons->addWidget(_w._btn_ann_delete);
  lay->addLayout(buttons);

  auto* style = new QGroupBox(QStringLiteral("選択中の注記スタイル"));
  auto* form = new QFormLayout(style);
  _w._ann_size_spin = new QSpinBox;
  _w._ann_size_spin->setRange(6, 72);
  // The starting value is set before the signal is connected, so building the panel does not run
  // _apply_ann_style.
  _w._ann_size_spin->setValue(12);
  QObject::connect(_w._ann_size_spin, &QSpinBox::valueChanged, panel, [this](int) { _apply_ann_style(); });
  form->addRow(QStringLiteral("サイズ(px):"), _w._ann_size_spin);
  _w._ann_bold_chk = new QCheckBox(QStringLiteral("太字"));
  QObject::connect(_w._ann_bold_chk, &QCheckBox::toggled, panel, [this](bool) { _apply_ann_style(); });
  form->addRow(QStringLiteral("スタイル:"), _w._ann_bold_chk);
  _w._ann_color_btn = new QPushButton(QStringLiteral("●  色を選択"));
  _w._ann_color_btn->setStyleSheet(QStringLiteral("color: #ffff64;"));
  _w._ann_color_btn->setToolTip(QStringLiteral("選択中の注記の文字色を変更します"));
  QObject::connect(_w._ann_color_btn, &QPushButton::clicked, panel, [this] { _pick_ann_color(); });
  form->addRow(QStringLiteral("色:"), _w._ann_color_btn);
  lay->addWidget(style);

  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet(QStringLiteral("color: #444;"));
  lay->addWidget(line);

  _w._btn_ann_png = coloured_button(QStringLiteral("🖼 図面を PNG 出力（印刷枠設定）"), "#2e7d32", true,
                                 QStringLiteral("印刷枠を指定して、注記・計測結果を含む図面を PNG 画像で保存します"));
  QObject::connect(_w._btn_ann_png, &QPushButton::clicked, panel, [this] { _exports._export_drawing_image(QStringLiteral("png")); });
  lay->addWidget(_w._btn_ann_png);
  _w._btn_ann_pdf = coloured_button(QStringLiteral("📄 図面を PDF 出力（印刷枠設定）"), "#1F4E79", true,
                                 QStringLiteral("印刷枠を指定して、注記・計測結果を含む図面を PDF で保存します"));
  QObject::connect(_w._btn_ann_pdf, &QPushButton::clicked, panel, [this] { _exports._export_drawing_image(QStringLiteral("pdf")); });
  lay->addWidget(_w._btn_ann_pdf);
  lay->addStretch();
  return panel;
}

// Lists the live notes in canvas order. _delete_selected_annotation finds a note by counting in
// the same way, so the skip test and the order must stay the same in both.
void TextPanel::_on_annotations_changed(const AnnotationList& annotations) {
  if (!_w._ann_list) return;
  _w._ann_list->clear();
  for (const auto& note : annotations) {
    if (!note || note->deleted) continue;
    _w._ann_list->addItem(QStringLiteral("[") + QString::number(note->ann_id) + QStringLiteral("] ") +
                       first_chars(note->text, kListedChars));
  }
}

void TextPanel::_add_annotation_dialog() {
  DrawingView& v = view();
  const auto answer = prompter().text_input(_window.window_widget(), QStringLiteral("注記を追加"), QStringLiteral("テキストを入力:"), {});
  if (!answer) return;
  // Text of blanks alone trims to nothing and is dropped like a cancelled dialog, before any undo
  // state is saved.
  const QString text = answer->trimmed();
  if (text.isEmpty()) return;
  // The view's centre is converted from pixels to drawing coordinates: an 800 by 600 view passes
  // (400, 300).
  const PointF at = v._to_dxf(v.width() / 2.0, v.height() / 2.0);
  // Saved before the note is added, so that undo returns to the list without it.
  v.tools().text.save_state();
  // The note takes the current counter value and the counter moves on: with 7 next, the note gets
  // 7 and the following one 8.
  auto note = std::make_shared<TextAnnotation>(v._ann_next_id++, at.x, at.y, text.toStdString());
  v._annotations.push_back(note);
  // The new note is selected before the signal goes out, so listeners already see it as the
  // selection.
  v._ann_selected = note;
  emit v.annotationsChanged(v._annotations);
  v.update();
}

// Turns the list's row into a note by counting live notes. With notes A, B (deleted) and C, the
// list shows A and C; row 1 passes A at count 0, skips B and reaches C at count 1. With no current
// row nothing happens.
void TextPanel::_delete_selected_annotation() {
  DrawingView& v = view();
  if (!_w._ann_list) return;
  const int row = _w._ann_list->currentRow();
  if (row < 0) return;
  int live = 0;
  for (const auto& note : v._annotations) {
    if (!note || note->deleted) continue;
    if (live++ == row) {
      v.tools().text.delete_note(note);
      // Leaves the loop at once, since the deletion may have changed the list being walked.
      return;
    }
  }
}

// Runs on each change of the size or weight box and writes both values to the note selected on the
// canvas, which need not be the one chosen in the list.
void TextPanel::_apply_ann_style() {
  DrawingView& v = view();
  const auto& note = v._ann_selected;
  if (!note || note->deleted || !_w._ann_size_spin || !_w._ann_bold_chk) return;
  const int size = _w._ann_size_spin->value();
  const bool bold = _w._ann_bold_chk->isChecked();
  // Equal values return before save_state, so setting the boxes to what the note already has adds
  // no undo step.
  if (note->font_size == size && note->bold == bold) return;
  v.tools().text.save_state();
  note->font_size = size;
  note->bold = bold;
  v.update();
}

void TextPanel::_pick_ann_color() {
  DrawingView& v = view();
  // A copy of the shared pointer, not a reference: it keeps this note alive and remains the target
  // even if the selection changes while the dialog is open.
  const auto note = v._ann_selected;
  const QColor start = note ? QColor(note->color.r, note->color.g, note->color.b) : kDefaultNoteColor;
  const auto chosen = prompter().color_choice(_window.window_widget(), start, QStringLiteral("注記の色"));
  if (!chosen || !chosen->isValid()) return;
  // The button takes the new colour even when no note is selected; the note is checked only
  // afterwards, and may have been deleted in the meantime.
  if (_w._ann_color_btn) _w._ann_color_btn->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(chosen->name()));
  if (!note || note->deleted) return;
  v.tools().text.save_state();
  note->color = Color{chosen->red(), chosen->green(), chosen->blue()};
  v.update();
}

}  // namespace korvane
