/*
 * Shows the calculation basis in three text tabs and a fourth tab that lists the area checks. All
 * texts come from one set of panes built in the constructor, and the copy button uses the same
 * set. Clicking a check line colours its figure in the drawing by writing to the figure itself.
 * That colour has to be taken back when the user changes tabs or the dialog ends, and at most one
 * figure is coloured by the dialog at a time.
 */
#include "ui/dialogs/formula_dialog.h"

#include "core/checks/recalc_check.h"
#include "core/formula/basis_text.h"
#include "ui/canvas/drawing_view.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace korvane {

namespace {

// The texts line up in columns by spaces, so the font has a fixed pitch and long lines scroll
// instead of wrapping.
QPlainTextEdit* text_pane(const std::string& text) {
  auto* pane = new QPlainTextEdit;
  pane->setReadOnly(true);
  QFont font(QStringLiteral("Courier New"), 10);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  pane->setFont(font);
  pane->setLineWrapMode(QPlainTextEdit::NoWrap);
  pane->setStyleSheet(QStringLiteral("QPlainTextEdit { color: #d4d4d4; background-color: #1e1e1e; border: none; }"));
  pane->setPlainText(QString::fromStdString(text));
  return pane;
}

// A QLabel decides by itself whether its text is rich text. Callers that insert computed text
// therefore escape it or set the plain format afterwards.
QLabel* note_label(const QString& text, const QString& style) {
  auto* l = new QLabel(text);
  l->setStyleSheet(style);
  return l;
}

QString html_escape(const std::string& s) { return QString::fromStdString(s).toHtmlEscaped(); }

}  // namespace

FormulaDialog::FormulaDialog(BasisPaneInput in, DrawingView* view, QWidget* parent) : QDialog(parent), _view(view) {
  // Has to come first, so that the texts built on the next line are made under this setting.
  set_formula_display_dp(in.dp);
  _panes = build_basis_panes(in);
  _verify_ents = _panes.verify_ents;

  setWindowTitle(QStringLiteral("Korvane — 計算根拠"));
  resize(720, 580);
  auto* layout = new QVBoxLayout(this);
  auto* head = new QLabel(QStringLiteral("<b>計算根拠プレビュー</b>"));
  layout->addWidget(head);

  _tabs = new QTabWidget;
  _tabs->setStyleSheet(QStringLiteral(
      "QTabWidget::pane { border: 1px solid #555; background: #1e1e1e; }"
      "QTabBar::tab { background: #2d2d2d; color: #ccc; padding: 6px 16px; border: 1px solid #555;"
      " border-bottom: none; min-width: 80px; }"
      "QTabBar::tab:selected { background: #1e1e1e; color: white; font-weight: bold; }"
      "QTabBar::tab:hover { background: #3e3e3e; }"));
  // Pointers suffice here, as the strings live in the member `_panes`. The order of the entries is
  // the order of the tabs.
  const std::pair<const char*, const std::string*> panes[] = {
      {"面積一覧", &_panes.area_list}, {"計算根拠", &_panes.basis}, {"距離計測", &_panes.distances}};
  for (const auto& [title, text] : panes) {
    QPlainTextEdit* pane = text_pane(*text);
    _all_tabs_text.push_back(pane);
    _tabs->addTab(pane, QString::fromUtf8(title));
  }
  _tabs->addTab(_build_verify_tab(), QStringLiteral("面積照合"));
  // Connected once all tabs are in, because adding the first tab already emits currentChanged.
  connect(_tabs, &QTabWidget::currentChanged, this, [this] { _clear_highlight(); });
  layout->addWidget(_tabs, 1);

  auto* row = new QHBoxLayout;
  auto* copy = new QPushButton(QStringLiteral("📋 コピー"));
  connect(copy, &QPushButton::clicked, this, &FormulaDialog::_copy_all);
  row->addWidget(copy);
  row->addStretch(1);
  layout->addLayout(row);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

FormulaDialog::~FormulaDialog() = default;

// Lists the check lines with a summary below. With no items it returns a tab holding just a note,
// and `_verify_list` isn't created.
QWidget* FormulaDialog::_build_verify_tab() {
  auto* tab = new QWidget;
  auto* v = new QVBoxLayout(tab);
  v->setContentsMargins(4, 4, 4, 4);
  if (_panes.items.empty()) {
    v->addWidget(note_label(QStringLiteral("※ 面積照合の対象となる図形がありません。"),
                            QStringLiteral("color: #888; padding: 20px;")));
    v->addStretch(1);
    return tab;
  }
  v->addWidget(note_label(QStringLiteral("<b>座標精度:</b> ") + html_escape(_panes.precision_detail),
                          QStringLiteral("color: #d4d4d4; padding: 4px;")));

  _verify_list = new QListWidget;
  QFont font(QStringLiteral("Courier New"), 10);
  font.setStyleHint(QFont::Monospace);
  _verify_list->setFont(font);
  _verify_list->setStyleSheet(QStringLiteral(
      "QListWidget { background-color: #1e1e1e; color: #d4d4d4; border: none; }"
      "QListWidget::item { padding: 3px 6px; border-bottom: 1px solid #333; }"
      "QListWidget::item:selected { background-color: #264f78; }"
      "QListWidget::item:hover { background-color: #2a2d2e; }"));
  for (const BasisCheckItem& it : _panes.items) {
    auto* item = new QListWidgetItem(QString::fromStdString(it.text));
    if (it.color) item->setForeground(QColor(it.color->r, it.color->g, it.color->b));
    // Separators get no flags, so they can't be selected or clicked. A line with a figure carries
    // its position in `_verify_ents`; a line with neither has no data, which the click handler
    // takes as nothing to highlight.
    if (it.separator) {
      item->setFlags(Qt::NoItemFlags);
    } else if (it.figure_pos >= 0) {
      item->setData(Qt::UserRole, it.figure_pos);
    }
    _verify_list->addItem(item);
  }
  connect(_verify_list, &QListWidget::itemClicked, this, &FormulaDialog::_on_verify_clicked);
  v->addWidget(_verify_list, 1);

  const RecalcSummary& s = _panes.summary;
  // Each arg() call fills the lowest marker still left, so the calls must keep the order %1 to %9.
  // A new count in the middle means renumbering the markers after it.
  const QString summary =
      QStringLiteral("<b>照合サマリー:</b> 一致=%1 / 弓形補正=%2 / 差あり=%3（頂点の統合・補正 %4／座標の丸め %5／両方 %6／要確認 %7） / 自己交差=%8  (計%9図形)")
          .arg(s.match)
          .arg(s.curve)
          .arg(s.diff)
          .arg(s.diff_vertex)
          .arg(s.diff_round)
          .arg(s.diff_both)
          .arg(s.diff_mismatch)
          .arg(s.self_intersect)
          .arg(s.total);
  v->addWidget(note_label(summary, QStringLiteral("color: #d4d4d4; padding: 4px;")));
  auto* conclusion = note_label(QStringLiteral("→ ") + QString::fromStdString(_panes.conclusion),
                                QStringLiteral("color: %1; padding: 2px 4px;").arg(QString::fromStdString(_panes.conclusion_color)));
  // Keeps characters such as < or & in the text from being read as markup.
  conclusion->setTextFormat(Qt::PlainText);
  conclusion->setWordWrap(true);
  v->addWidget(conclusion);
  for (const char* note : {RECALC_METHOD_NOTE, RECALC_SOURCE_NOTE}) {
    auto* l = note_label(QString::fromUtf8(note), QStringLiteral("color: #888; font-size: 9pt; padding: 2px 4px;"));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    v->addWidget(l);
  }
  v->addWidget(note_label(QStringLiteral("💡 図形をクリックすると図面上でハイライトされます"),
                          QStringLiteral("color: #888; font-size: 9pt;")));
  return tab;
}

// Works as a switch: clicking the coloured figure's line again removes the colour, while clicking
// another line clears the old figure before colouring the new one.
void FormulaDialog::_on_verify_clicked(QListWidgetItem* item) {
  if (!item) return;
  const QVariant pos = item->data(Qt::UserRole);
  if (!pos.isValid()) return;
  const int i = pos.toInt();
  // The position is checked against the figure list before it is used as an index.
  if (i < 0 || i >= static_cast<int>(_verify_ents.size())) return;
  const EntityPtr& ent = _verify_ents[static_cast<std::size_t>(i)];
  if (ent == _highlight_ent) {
    ent->clear_highlight_color();
    _highlight_ent.reset();
  } else {
    if (_highlight_ent) _highlight_ent->clear_highlight_color();
    // The colour is stored on the shared figure, not in the dialog, so it would remain in the
    // drawing if nobody cleared it.
    ent->extra_mut()._highlight_color = Color{255, 255, 0, 180};
    _highlight_ent = ent;
  }
  if (_view) _view->update();
}

// Runs on each change of tabs and when the dialog ends; with no figure coloured it only asks the
// view to repaint.
void FormulaDialog::_clear_highlight() {
  if (_highlight_ent) {
    _highlight_ent->clear_highlight_color();
    _highlight_ent.reset();
  }
  if (_view) _view->update();
}

// Accepting, rejecting and closing a QDialog all pass through done(), so clearing here covers each
// way out. It comes before the base call, while the dialog is still open.
void FormulaDialog::done(int result) {
  _clear_highlight();
  QDialog::done(result);
}

// Builds the text from the stored panes rather than from the tabs, so the result doesn't depend on
// which tab is showing or what is selected.
void FormulaDialog::_copy_all() {
  if (QClipboard* cb = QApplication::clipboard()) cb->setText(QString::fromStdString(basis_copy_text(_panes)));
}

}  // namespace korvane
