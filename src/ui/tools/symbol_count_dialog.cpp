/*
 * Counts the symbols of the open drawing, both placed blocks and typed text patterns, and shows
 * them by category and by name. A count starts in run(), which rebuilds the region choices, passes
 * the chosen polygon, the hidden layers and the patterns to run_count, and stores the result
 * together with its region name and nested setting. _fill_tables then draws both tables from that
 * stored state and prepares the points behind the rows. Row clicks and saving read the same stored
 * state rather than the input widgets, so they keep describing the last successful count even
 * after the inputs have been edited.
 */
#include "ui/tools/symbol_count_dialog.h"

#include "core/canvas/tool_marks.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "ui/canvas/drawing_view.h"
#include "ui/tools/tool_common.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace korvane {

namespace {

// Built from pointer and length, so the source text needs no terminating zero.
const QString kTextCategory = QString::fromUtf8(TEXT_SYMBOL_CATEGORY.data(), TEXT_SYMBOL_CATEGORY.size());

// The count passes through double, which holds whole numbers exactly up to 2^53.
QString grouped(long long n) { return QString::fromStdString(_fmt_round(static_cast<double>(n), 0, true)); }

QString text_row_name(const std::string& pattern) {
  return QStringLiteral("文字「") + QString::fromStdString(pattern) + QStringLiteral("」");
}

// "DOOR(3)、WIN(2)": each layer with its count, in layer-name order.
QString layers_text(const std::map<std::string, long long>& layers) {
  QStringList parts;
  for (const auto& [name, n] : layers) parts << QString::fromStdString(name) + "(" + grouped(n) + ")";
  return parts.join(QStringLiteral("、"));
}

}  // namespace

// The whole drawing comes first and has no polygon; _refill_regions relies on it being index 0.
// Measured figures follow, then closed manual shapes, and outlines with fewer than three points
// are left out because they enclose no area.
std::vector<SymbolRegionChoice> region_choices(CanvasModel& canvas) {
  std::vector<SymbolRegionChoice> out;
  out.push_back({QString::fromUtf8(WHOLE_DRAWING_CHOICE), std::nullopt});
  CanvasModel* const view = &canvas;
  // One try spans the whole loop, so an exception ends the figures at that point. Choices already
  // added remain, and the manual shapes below still follow.
  try {
    const FigureLabelMap labels = view->figure_labels();
    for (const EntityPtr& e : view->figure_plus_order()) {
      PointList pts = xy_list(e->points);
      if (pts.size() < 3) continue;
      const auto it = labels.find(e.get());
      // A figure without a label, or with an empty one, is still offered and shows "?" in its
      // name.
      const QString label = it == labels.end() || it->second.empty() ? QStringLiteral("?")
                                                                      : QString::fromStdString(it->second);
      out.push_back({QStringLiteral("計測した図形 ") + label + QStringLiteral(" の中"), std::move(pts)});
    }
  } catch (...) {
    // The figures stay out of the choice; the rest is still offered.
  }
  for (const auto& shape : view->_manual_shapes) {
    if (!shape || !shape->closed) continue;
    const ManualShape& s = *shape;
    PointList pts = xy_list(s.vertices);
    if (pts.size() < 3) continue;
    out.push_back({QStringLiteral("手動計測の図形 ") + QString::fromStdString(s.label) + QStringLiteral(" の中"),
                   std::move(pts)});
  }
  return out;
}

// Pieces are trimmed and empty ones dropped, while order and repeats are kept. "SW, ◎、,C" gives
// SW, ◎ and C; blank input gives an empty list, which makes run_count skip the text count.
std::vector<std::string> parse_patterns(const QString& text) {
  QString t = text;
  // The Japanese comma becomes an ASCII one first, so a single split handles both.
  t.replace(QStringLiteral("、"), QStringLiteral(","));
  std::vector<std::string> out;
  for (const QString& piece : t.split(',')) {
    const QString p = piece.trimmed();
    if (!p.isEmpty()) out.push_back(p.toStdString());
  }
  return out;
}

// A region of nullopt stands for the whole drawing. What was left out is reported by the block
// count alone; the text count adds nothing to it.
SymbolCountResult run_count(const dxf::Document* doc, const std::optional<PointList>& region,
                            const std::set<std::string>& hidden_layers, bool include_nested,
                            const std::vector<std::string>& patterns) {
  SymbolCountResult r;
  r.blocks = count_inserts(doc, region, hidden_layers, include_nested, &r.left_out);
  if (!patterns.empty()) r.texts = count_texts(doc, patterns, region, hidden_layers);
  // Categories are summed from block and text rows together, so both counts must be finished
  // before this step.
  std::vector<SymbolTally> tallies;
  for (const SymbolBlockRow& b : r.blocks) tallies.push_back(tally_of(b));
  for (const SymbolTextRow& t : r.texts) tallies.push_back(tally_of(t));
  r.categories = summarize_by_category(tallies);
  return r;
}

// Returns an empty string when nothing was left out, which _fill_tables uses to omit the second
// summary line.
QString left_out_text(const SymbolLeftOut& left_out) {
  QStringList parts;
  long long hidden = 0;
  QStringList layers;
  for (const auto& [layer, n] : left_out.hidden_layers) {
    hidden += n;
    layers << QString::fromStdString(layer);
  }
  // Both values go into one arg call, which replaces them in a single pass. With chained calls, a
  // layer name containing "%2" would itself be taken for a placeholder.
  if (hidden > 0)
    parts << QStringLiteral("非表示にしたレイヤー（%1）の記号 %2 個").arg(layers.join(QStringLiteral("、")), grouped(hidden));
  if (left_out.undefined_blocks > 0)
    parts << QStringLiteral("図面に定義のないブロックの記号 %1 個").arg(grouped(left_out.undefined_blocks));
  if (parts.isEmpty()) return {};
  return QStringLiteral("数えていないもの: ") + parts.join(QStringLiteral("、")) + QStringLiteral("（図面に表示されていないため）");
}

// Lays out a title, the region, the category table and the symbol table, with an empty row before
// each table. Counts are stored as numbers, not as the formatted text shown on screen. With
// include_nested, headings and rows must gain the extra cell at the same position, or the later
// columns shift.
TableRows table_rows(const std::vector<SymbolBlockRow>& blocks, const std::vector<SymbolTextRow>& texts,
                     const std::vector<SymbolCategoryRow>& cats, const QString& region_name, bool include_nested) {
  TableRows rows;
  rows.push_back({std::string("記号・個数の集計")});
  rows.push_back({std::string("範囲"), region_name.toStdString()});
  rows.push_back({});
  TableRow head{std::string("種類"), std::string("個数")};
  if (include_nested) head.push_back(std::string("ブロックの中"));
  head.push_back(std::string("記号の名前"));
  rows.push_back(head);
  for (const SymbolCategoryRow& c : cats) {
    TableRow row{c.category, c.count};
    if (include_nested) row.push_back(c.nested.value_or(0));
    std::string names;
    // The separator goes before every name but the first, so A, B and C give "A、B、C".
    for (std::size_t i = 0; i < c.names.size(); ++i) names += (i ? "、" : "") + c.names[i];
    row.push_back(names);
    rows.push_back(std::move(row));
  }
  rows.push_back({});
  TableRow head2{std::string("記号の名前"), std::string("種類"), std::string("個数")};
  if (include_nested) head2.push_back(std::string("ブロックの中"));
  head2.push_back(std::string("レイヤー"));
  rows.push_back(head2);
  for (const SymbolBlockRow& b : blocks) {
    TableRow row{b.name, b.category, b.count};
    if (include_nested) row.push_back(b.nested.value_or(0));
    row.push_back(layers_text(b.layers).toStdString());
    rows.push_back(std::move(row));
  }
  for (const SymbolTextRow& t : texts) {
    TableRow row{text_row_name(t.pattern).toStdString(), std::string(TEXT_SYMBOL_CATEGORY), t.count};
    // Text rows carry no nested count, so a cell without a value holds the column and keeps the
    // layer cell under its heading.
    if (include_nested) row.push_back(std::monostate{});
    row.push_back(std::monostate{});
    rows.push_back(std::move(row));
  }
  return rows;
}

SymbolCountDialog::SymbolCountDialog(const ToolHost& host) : ToolDialog(host) {
  setWindowTitle(QString::fromUtf8(SYMBOL_COUNT_TITLE));
  resize(820, 600);
  auto* lay = new QVBoxLayout(this);

  auto* note = new QLabel(QStringLiteral(
      "図面に置かれた記号（ブロック）を名前ごとに数えます。種類はブロックの名前から推定しています（例: 名前に DOOR・ドア → "
      "ドア）。線だけで描いた記号は数えられません。画面で非表示にしたレイヤーの記号は数えません。"));
  note->setWordWrap(true);
  lay->addWidget(note);

  auto* region_row = new QHBoxLayout;
  region_row->addWidget(new QLabel(QStringLiteral("範囲")));
  _region_combo = new QComboBox;
  region_row->addWidget(_region_combo, 1);
  _nested_box = new QCheckBox(QStringLiteral("ブロックの中の記号も数える"));
  _nested_box->setToolTip(QStringLiteral("住戸ユニットなど、ブロックの中に置かれた記号も数えます（別の列に出します）"));
  region_row->addWidget(_nested_box);
  lay->addLayout(region_row);

  auto* text_row = new QHBoxLayout;
  text_row->addWidget(new QLabel(QStringLiteral("文字で数える")));
  _pattern_edit = new QLineEdit;
  _pattern_edit->setPlaceholderText(QStringLiteral("例: SW, ◎, C（文字だけで書いた記号を「,」区切りで）"));
  text_row->addWidget(_pattern_edit, 1);
  auto* count_btn = new QPushButton(QStringLiteral("数える"));
  connect(count_btn, &QPushButton::clicked, this, [this] { run(); });
  text_row->addWidget(count_btn);
  lay->addLayout(text_row);

  auto* split = new QSplitter(Qt::Vertical);
  _cat_table = new QTableWidget;
  _cat_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  _cat_table->verticalHeader()->setVisible(false);
  connect(_cat_table, &QTableWidget::cellClicked, this, [this](int row, int) { _mark_category_row(row); });
  _sym_table = new QTableWidget;
  _sym_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  _sym_table->horizontalHeader()->setStretchLastSection(true);
  _sym_table->verticalHeader()->setVisible(false);
  connect(_sym_table, &QTableWidget::cellClicked, this, [this](int row, int) { _mark_symbol_row(row); });
  split->addWidget(_cat_table);
  split->addWidget(_sym_table);
  lay->addWidget(split, 1);

  _summary = new QLabel;
  _summary->setTextFormat(Qt::PlainText);  // layer names of the file
  lay->addWidget(_summary);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* save_btn = new QPushButton(QStringLiteral("💾 CSV／Excel に保存"));
  connect(save_btn, &QPushButton::clicked, this, [this] { save_table(); });
  buttons->addWidget(save_btn);
  auto* close_btn = new QPushButton(QStringLiteral("閉じる"));
  connect(close_btn, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(close_btn);
  lay->addLayout(buttons);

  // Filling from the still empty result sets the column headings, so they are there even when
  // run() returns early for lack of a drawing.
  _fill_tables();
  run();
}

// Combo entries and _choices are rebuilt in the same order, because run() uses the combo index
// directly as an index into _choices.
void SymbolCountDialog::_refill_regions() {
  // The selection is remembered by its text, and before clear(), since positions can shift when
  // figures are added or removed.
  const QString keep = _region_combo->currentText();
  _choices = region_choices(canvas());
  const QSignalBlocker block(_region_combo);
  _region_combo->clear();
  for (const SymbolRegionChoice& c : _choices) _region_combo->addItem(c.name);
  // findText gives -1 when the remembered entry is gone; the selection then falls back to the
  // whole drawing.
  const int at = _region_combo->findText(keep);
  _region_combo->setCurrentIndex(at >= 0 ? at : 0);
}

// Runs from the constructor and the count button; changing the region, the checkbox or the
// patterns does not start a count by itself. Without a document, only the summary text changes.
void SymbolCountDialog::run() {
  const dxf::Document* doc = _host.document ? _host.document() : nullptr;
  if (!doc) {
    _summary->setText(QStringLiteral("図面を開いてから数えてください。"));
    return;
  }
  // Figures may have changed since the last count, so the choices are renewed before the index is
  // read.
  _refill_regions();
  const int at = _region_combo->currentIndex();
  std::optional<PointList> region;
  QString name = QString::fromUtf8(WHOLE_DRAWING_CHOICE);
  if (at >= 0 && at < static_cast<int>(_choices.size())) {
    region = _choices[at].polygon;
    name = _choices[at].name;
  }
  const std::set<std::string> hidden = canvas()._hidden_layers;
  const bool nested = _nested_box->isChecked();
  try {
    // The assignment takes place only once run_count has returned, so an exception leaves the
    // previous result and its tables in place.
    _result = run_count(doc, region, hidden, nested, parse_patterns(_pattern_edit->text()));
  } catch (const std::exception& ex) {
    prompter().warning(this, QStringLiteral("数えられません"),
                       QStringLiteral("記号を数えられませんでした。\n") + QString::fromUtf8(ex.what()));
    return;
  }
  // Set only after a successful count, so the region name and nested setting always belong to the
  // stored result.
  _region_name = name;
  _nested = nested;
  _fill_tables();
}

// Uses the stored _nested rather than the checkbox, so the columns match the counts being shown.
void SymbolCountDialog::_fill_tables() {
  QStringList cat_head{QStringLiteral("種類"), QStringLiteral("個数")};
  QStringList sym_head{QStringLiteral("記号の名前"), QStringLiteral("種類"), QStringLiteral("個数")};
  if (_nested) {
    cat_head << QStringLiteral("ブロックの中");
    sym_head << QStringLiteral("ブロックの中");
  }
  sym_head << QStringLiteral("レイヤー");

  // clear() also removes the headings, so they have to be set again after it.
  _cat_table->clear();
  _cat_table->setColumnCount(cat_head.size());
  _cat_table->setHorizontalHeaderLabels(cat_head);
  _cat_table->setRowCount(static_cast<int>(_result.categories.size()));
  for (int r = 0; r < static_cast<int>(_result.categories.size()); ++r) {
    const SymbolCategoryRow& c = _result.categories[r];
    _cat_table->setItem(r, 0, read_only_cell(QString::fromStdString(c.category)));
    _cat_table->setItem(r, 1, read_only_cell(grouped(c.count), true));
    if (_nested) _cat_table->setItem(r, 2, read_only_cell(grouped(c.nested.value_or(0)), true));
  }

  _sym_table->clear();
  _sym_table->setColumnCount(sym_head.size());
  _sym_table->setHorizontalHeaderLabels(sym_head);
  const int rows = static_cast<int>(_result.blocks.size() + _result.texts.size());
  _sym_table->setRowCount(rows);
  // One point list per table row, blocks first and then texts. This order must match the rows
  // filled below, because a click looks up its points by row number.
  _row_points.assign(rows, {});
  int r = 0;
  long long total = 0, nested_total = 0, text_total = 0;
  for (const SymbolBlockRow& b : _result.blocks) {
    // The running column index lets the layer cell land in column 3, or in column 4 when the
    // nested column is present.
    int col = 0;
    _sym_table->setItem(r, col++, read_only_cell(QString::fromStdString(b.name)));
    _sym_table->setItem(r, col++, read_only_cell(QString::fromStdString(b.category)));
    _sym_table->setItem(r, col++, read_only_cell(grouped(b.count), true));
    if (_nested) _sym_table->setItem(r, col++, read_only_cell(grouped(b.nested.value_or(0)), true));
    _sym_table->setItem(r, col++, read_only_cell(layers_text(b.layers)));
    // Direct and nested positions are joined, so clicking the row marks both, though they are
    // counted in separate columns.
    PointList& pts = _row_points[r];
    pts = b.points;
    pts.insert(pts.end(), b.nested_points.begin(), b.nested_points.end());
    total += b.count;
    nested_total += b.nested.value_or(0);
    ++r;
  }
  for (const SymbolTextRow& t : _result.texts) {
    int col = 0;
    _sym_table->setItem(r, col++, read_only_cell(text_row_name(t.pattern)));
    _sym_table->setItem(r, col++, read_only_cell(kTextCategory));
    _sym_table->setItem(r, col++, read_only_cell(grouped(t.count), true));
    if (_nested) _sym_table->setItem(r, col++, read_only_cell(grouped(0), true));
    _sym_table->setItem(r, col++, read_only_cell(QString()));
    _row_points[r] = t.points;
    text_total += t.count;
    ++r;
  }

  // The number of kinds is the number of block rows: DOOR with 3 and WIN with 2 read as 5 symbols
  // of 2 kinds. Nested and text counts are given separately and are not part of the 5.
  QString summary = QStringLiteral("記号 %1 個（%2 種類）").arg(grouped(total), grouped(static_cast<long long>(_result.blocks.size())));
  if (_nested) summary += QStringLiteral("・ブロックの中 %1 個").arg(grouped(nested_total));
  if (!_result.texts.empty()) summary += QStringLiteral("・文字 %1 個").arg(grouped(text_total));
  summary += QStringLiteral("　行を選ぶと図面に位置を示します");
  if (const QString left = left_out_text(_result.left_out); !left.isEmpty()) summary += QLatin1Char('\n') + left;
  _summary->setText(summary);
  // Marks set from an earlier count may no longer match any row, so they are removed.
  clear_marks();
}

// Each call builds a new ToolMarks, so an object handed over earlier is not altered here.
void SymbolCountDialog::_set_marks(PointList points) {
  auto marks = std::make_shared<ToolMarks>();
  marks->points = std::move(points);
  canvas().tools().marks.set(std::move(marks));
}

// The table row is used directly as the index, so sorting the view would break the match. The
// points are copied, which lets the same row be clicked again.
void SymbolCountDialog::_mark_symbol_row(int row) {
  if (row < 0 || row >= static_cast<int>(_row_points.size())) return;
  _set_marks(_row_points[row]);
}

// Category rows have no point list of their own, so the positions are gathered from the matching
// block rows on each click.
void SymbolCountDialog::_mark_category_row(int row) {
  if (row < 0 || row >= static_cast<int>(_result.categories.size())) return;
  const std::string& cat = _result.categories[row].category;
  PointList pts;
  for (const SymbolBlockRow& b : _result.blocks) {
    if (b.category != cat) continue;
    pts.insert(pts.end(), b.points.begin(), b.points.end());
    pts.insert(pts.end(), b.nested_points.begin(), b.nested_points.end());
  }
  // A separate test rather than an alternative to the loop: a block row with this same category
  // keeps its points, and the text positions are added to them.
  if (cat == TEXT_SYMBOL_CATEGORY) {
    for (const SymbolTextRow& t : _result.texts) pts.insert(pts.end(), t.points.begin(), t.points.end());
  }
  _set_marks(std::move(pts));
}

// Writes the last stored count with the region and nested setting it was made with. A drawing
// named "plan" suggests "plan_記号の数.csv"; without a name, "図面" takes its place.
void SymbolCountDialog::save_table() {
  const QString base = base_name(services().window_drawing_path());
  const QString name = (base.isEmpty() ? QStringLiteral("図面") : base) + QStringLiteral("_記号の数.csv");
  const TableRows rows = table_rows(_result.blocks, _result.texts, _result.categories, _region_name, _nested);
  const auto path = ask_and_save_table(this, rows, name, QStringLiteral("記号の数"));
  // Without a returned path, no status message is shown.
  if (path) services().window_status(QStringLiteral("💾 記号の数を保存しました: ") + *path);
}

}  // namespace korvane
