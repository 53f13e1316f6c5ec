/*
 * Edits a case, a JSON record whose "projects" array holds a path and a label per entry, and shows
 * the areas summed over it. _case is the data being edited and _case_path its file, empty until
 * the case is opened or saved. Operations that change them end in refresh, which computes _summary
 * from both and the rounding choice, then refills the label, the two tables and the total. Export
 * uses the stored _summary, so it writes what was last computed for the screen.
 */
#include "ui/tools/case_dialog.h"

#include "core/format/number_format.h"
#include "ui/tools/tool_common.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace korvane {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
QString m2(double v) { return q(_fmt_round(v, 2, true)); }

// Drops only the last suffix: "plan.v2.dxfprj" gives "plan.v2".
QString stem(const std::string& path) { return QFileInfo(q(path)).completeBaseName(); }

}  // namespace

CaseDialog::CaseDialog(WindowServices& window) : QDialog(window.window_widget()), _window(window) {
  setModal(false);
  setWindowTitle(QStringLiteral("🗂 案件（複数図面）の集計"));
  resize(900, 620);
  auto* lay = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral(
      "保存したプロジェクト（.dxfprj）を案件にまとめ、グループごとの面積を図面をまたいで合計します（図面は開きません）。"
      "同じ名前のグループを 1 行にまとめます。勾配補正・繰り返し（×N）は含めない水平の面積です。"));
  note->setWordWrap(true);
  lay->addWidget(note);

  // Makes a button that runs a member function; the lambda drops the checked flag that clicked
  // carries, as the operations take no arguments.
  auto button = [this](const QString& text, void (CaseDialog::*op)()) {
    auto* b = new QPushButton(text);
    connect(b, &QPushButton::clicked, this, [this, op] { (this->*op)(); });
    return b;
  };
  auto* row1 = new QHBoxLayout;
  _case_label = new QLabel;
  _case_label->setTextFormat(Qt::PlainText);  // names and paths of the user's files
  row1->addWidget(_case_label, 1);
  row1->addWidget(button(QStringLiteral("新しい案件"), &CaseDialog::_new_case));
  row1->addWidget(button(QStringLiteral("案件を開く…"), &CaseDialog::_open));
  row1->addWidget(button(QStringLiteral("案件を保存…"), &CaseDialog::_save));
  lay->addLayout(row1);

  auto* row2 = new QHBoxLayout;
  row2->addWidget(button(QStringLiteral("＋ プロジェクトを追加…"), &CaseDialog::_add));
  row2->addWidget(button(QStringLiteral("－ 外す"), &CaseDialog::_remove));
  row2->addWidget(button(QStringLiteral("名前を変える"), &CaseDialog::_rename));
  row2->addStretch(1);
  row2->addWidget(new QLabel(QStringLiteral("端数処理")));
  _mode = new QComboBox;
  // Empty data stands for "no override"; _chosen_mode turns it into nullopt.
  _mode->addItem(QStringLiteral("各プロジェクトの設定"), QString());
  _mode->addItem(QStringLiteral("切捨て"), QStringLiteral("truncate"));
  _mode->addItem(QStringLiteral("切上げ"), QStringLiteral("ceil"));
  _mode->addItem(QStringLiteral("四捨五入"), QStringLiteral("round"));
  // Connected after the items are added: the first addItem moves the current index from -1 to 0,
  // and a refresh then would use tables and labels that do not exist yet.
  connect(_mode, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { refresh(); });
  row2->addWidget(_mode);
  lay->addLayout(row2);

  auto* split = new QSplitter(Qt::Vertical);
  _projects = new QTableWidget(0, 4);
  _projects->setHorizontalHeaderLabels(
      {QStringLiteral("名前"), QStringLiteral("合計(m²)"), QStringLiteral("要確認"), QStringLiteral("ファイル")});
  _projects->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  _projects->horizontalHeader()->setStretchLastSection(true);
  _projects->setSelectionBehavior(QAbstractItemView::SelectRows);
  _groups = new QTableWidget;
  split->addWidget(_projects);
  split->addWidget(_groups);
  lay->addWidget(split, 1);

  _total = new QLabel;
  // The label can show exception text, which must appear as written and not be read as markup.
  _total->setTextFormat(Qt::PlainText);
  _total->setWordWrap(true);
  _total->setTextInteractionFlags(Qt::TextSelectableByMouse);
  lay->addWidget(_total);

  auto* row3 = new QHBoxLayout;
  row3->addStretch(1);
  row3->addWidget(button(QStringLiteral("💾 集計を CSV／Excel に保存"), &CaseDialog::_export));
  auto* close_btn = new QPushButton(QStringLiteral("閉じる"));
  connect(close_btn, &QPushButton::clicked, this, &QDialog::close);
  row3->addWidget(close_btn);
  lay->addLayout(row3);
  // Comes last because refresh writes to the labels and tables made above.
  refresh();
}

QString CaseDialog::_default_dir(const QString& name) const { return _window.window_default_dir(name); }

std::optional<std::string> CaseDialog::_chosen_mode() const {
  const QString mode = _mode->currentData().toString();
  if (mode.isEmpty()) return std::nullopt;
  return mode.toStdString();
}

void CaseDialog::_new_case() {
  _case = new_case();
  // With no path, the next save asks for a file instead of overwriting the previous case.
  _case_path.clear();
  refresh();
}

void CaseDialog::_open() {
  const QString path = prompter().open_file_name(this, QStringLiteral("案件を開く"), _default_dir(QString()), CASE_FILTER);
  if (!path.isEmpty()) open_case(path);
}

bool CaseDialog::open_case(const QString& path) {
  try {
    // If loading throws, the assignment does not happen, so the case and path already in the
    // window stay as they were.
    _case = load_case(path.toStdString());
  } catch (const std::exception& ex) {
    prompter().warning(this, QStringLiteral("案件を開けません"), QString::fromUtf8(ex.what()));
    return false;
  }
  _case_path = path;
  refresh();
  return true;
}

// Asks for a file only when the case has none yet; otherwise it writes to the known path without a
// dialog.
void CaseDialog::_save() {
  QString path = _case_path;
  if (path.isEmpty()) {
    path = prompter().save_file_name(this, QStringLiteral("案件を保存"), _default_dir(QStringLiteral("案件.kvcase")),
                                     CASE_FILTER);
    if (path.isEmpty()) return;
    // The comparison ignores case, so an extension typed in capitals is not added a second time.
    if (!path.endsWith(QString::fromUtf8(CASE_EXTENSION), Qt::CaseInsensitive)) path += QString::fromUtf8(CASE_EXTENSION);
  }
  save_case(path);
}

// Works on a copy and takes over the name and path only after the write succeeds, so a failed save
// leaves the window's case unchanged. A case without a usable name is named after the file:
// "north.kvcase" gives "north".
bool CaseDialog::save_case(const QString& path) {
  CaseJson c = _case;
  if (!c.contains("name") || !c["name"].is_string() || c["name"].get<std::string>().empty())
    c["name"] = QFileInfo(path).completeBaseName().toStdString();
  std::string written;
  try {
    // The namespace is spelled out because the member function of the same name would otherwise
    // hide the free one. The path it returns, not the one passed in, becomes the case's path.
    written = korvane::save_case(path.toStdString(), c);
  } catch (const std::exception& ex) {
    prompter().warning(this, QStringLiteral("案件を保存できません"), QString::fromUtf8(ex.what()));
    return false;
  }
  _case = c;
  _case_path = q(written);
  _window.window_status(QStringLiteral("💾 案件を保存しました: ") + _case_path);
  // A new path also changes the folder against which relative project paths are resolved, so the
  // tables are computed again.
  refresh();
  return true;
}

void CaseDialog::_add() {
  const QStringList paths = prompter().open_file_names(this, QStringLiteral("案件に入れるプロジェクトを選ぶ"),
                                                       _default_dir(QString()),
                                                       QStringLiteral("Korvane プロジェクト (*.dxfprj)"));
  add_paths(paths);
}

// Each path is tried by itself, so one failure is reported and the rest still go in. Of three
// paths where one throws and one is refused with false, the result is 1 and the window refreshes
// once. An empty list, as from a cancelled dialog, changes nothing.
int CaseDialog::add_paths(const QStringList& paths) {
  int added = 0;
  for (const QString& p : paths) {
    try {
      if (add_project(_case, p.toStdString())) ++added;
    } catch (const std::exception& ex) {
      prompter().information(this, QStringLiteral("案件"), QString::fromUtf8(ex.what()));
    }
  }
  if (added > 0) refresh();
  return added;
}

void CaseDialog::_remove() {
  // The table row serves directly as the index into "projects", because refresh writes one row per
  // entry in the same order. Sorting the table would break this here and in _rename. The row is -1
  // when nothing is current.
  const int row = _projects->currentRow();
  if (row < 0 || row >= static_cast<int>(_case["projects"].size())) return;
  remove_project(_case, row);
  refresh();
}

void CaseDialog::_rename() {
  const int row = _projects->currentRow();
  if (row < 0 || row >= static_cast<int>(_case["projects"].size())) return;
  CaseJson& entry = _case["projects"][static_cast<std::size_t>(row)];
  const auto text = prompter().text_input(this, QStringLiteral("名前を変える"), QStringLiteral("集計表での名前（例: 1階平面）"),
                                          q(entry.value("label", std::string())));
  if (!text) return;
  // An empty name is accepted and stored; refresh then falls back to the file's stem for a project
  // that the summary does not contain.
  entry["label"] = text->trimmed().toStdString();
  refresh();
}

// Recomputes the summary and redraws everything from it. The summary is made again even when only
// the rounding choice has changed.
void CaseDialog::refresh() {
  QString name = q(_case.value("name", std::string()));
  // The file's name is used for display only and is not written into the case; save_case does
  // that.
  if (name.isEmpty() && !_case_path.isEmpty()) name = QFileInfo(_case_path).completeBaseName();
  if (name.isEmpty()) name = QStringLiteral("（名前なし）");
  _case_label->setText(QStringLiteral("案件: ") + name + (_case_path.isEmpty() ? QString() : QStringLiteral("（%1）").arg(_case_path)));
  try {
    _summary = summarize_case(_case, _case_path.isEmpty() ? std::nullopt : std::optional<std::string>(_case_path.toStdString()),
                              _chosen_mode(), 2);
  } catch (const std::exception& ex) {
    // Dropping the old summary makes _export do nothing, so figures from an earlier state cannot
    // be saved after a failure.
    _summary.reset();
    _total->setText(QStringLiteral("集計できません: ") + QString::fromUtf8(ex.what()));
    return;
  }
  const CaseJson& s = *_summary;
  std::optional<std::filesystem::path> base;
  if (!_case_path.isEmpty()) base = std::filesystem::absolute(_case_path.toStdString()).parent_path();
  const auto& entries = _case["projects"];
  _projects->setRowCount(static_cast<int>(entries.size()));
  for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
    const CaseJson& e = entries[static_cast<std::size_t>(r)];
    const std::string stored = e.value("path", std::string());
    std::filesystem::path abs(stored);
    // A relative path counts from the case file's folder, or from the current directory while the
    // case is unsaved. For a case in /work/a, "../b/x.dxfprj" becomes /work/a/../b/x.dxfprj and
    // then, normalised, /work/b/x.dxfprj.
    if (abs.is_relative()) abs = (base ? *base : std::filesystem::current_path()) / abs;
    // The key is compared as an exact string with the summary's "path", so both sides must build
    // it in the same way. Normalising works on the text alone, so a file that no longer exists
    // still gets a key.
    const std::string key = abs.lexically_normal().string();
    // Stays null when the summary has no project with this path; the row then shows a message in
    // place of a total, and the stored label or the file's stem as the name.
    const CaseJson* found = nullptr;
    for (const CaseJson& p : s["projects"])
      if (p["path"].get<std::string>() == key) found = &p;
    const std::string label = e.value("label", std::string());
    const QString shown = found ? q((*found)["label"].get<std::string>()) : (label.empty() ? stem(stored) : q(label));
    _projects->setItem(r, 0, read_only_cell(shown));
    _projects->setItem(r, 1, read_only_cell(found ? m2((*found)["total_m2"].get<double>()) : QStringLiteral("見つからない／読めない"), found));
    const std::size_t open = found ? (*found)["unresolved"].size() : 0;
    // A count of zero is left blank, so only projects that need attention show a number.
    _projects->setItem(r, 2, read_only_cell(open > 0 ? QString::number(open) : QString(), true));
    _projects->setItem(r, 3, read_only_cell(q(stored)));
  }
  // The lower table is filled from the same rows that _export writes, so the two have the same
  // columns and lines.
  const TableRows rows = case_rows_for_export(s);
  _groups->clear();
  _groups->setColumnCount(rows.empty() ? 0 : static_cast<int>(rows[0].size()));
  QStringList head;
  if (!rows.empty())
    for (const TableCell& c : rows[0]) head << q(cell_text(c));
  _groups->setHorizontalHeaderLabels(head);
  // The first row is the header, so five rows make four table lines, and rows[r] goes to line r -
  // 1. With no rows the count is set to 0 directly, because subtracting would give -1.
  _groups->setRowCount(rows.empty() ? 0 : static_cast<int>(rows.size()) - 1);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const TableCell& v = rows[r][c];
      // Doubles go through m2 and whole numbers are printed as they are; a cell holding another
      // alternative gets no item and stays empty.
      if (std::holds_alternative<double>(v)) _groups->setItem(static_cast<int>(r - 1), static_cast<int>(c), read_only_cell(m2(std::get<double>(v)), true));
      else if (std::holds_alternative<long long>(v))
        _groups->setItem(static_cast<int>(r - 1), static_cast<int>(c), read_only_cell(QString::number(std::get<long long>(v)), true));
      else if (std::holds_alternative<std::string>(v)) _groups->setItem(static_cast<int>(r - 1), static_cast<int>(c), read_only_cell(q(std::get<std::string>(v))));
    }
  }
  _groups->resizeColumnsToContents();
  QString total = QStringLiteral("案件の合計: %1 m²（プロジェクト %2 件）").arg(m2(s["total_m2"].get<double>())).arg(s["projects"].size());
  // Shapes that could not be resolved are missing from the total, so the label says how many there
  // are.
  if (const long long n = s["unresolved_count"].get<long long>(); n > 0)
    total += QStringLiteral("\n⚠ 図面を開かないと決まらない図形が %1 件あり、合計に入れていません。そのプロジェクトを開いて上書き保存すると集計に入ります。").arg(n);
  if (!s["missing"].empty()) total += QStringLiteral("\n⚠ 見つからないプロジェクト %1 件").arg(s["missing"].size());
  if (!s["errors"].empty()) total += QStringLiteral("\n⚠ 読めないプロジェクト %1 件").arg(s["errors"].size());
  _total->setText(total);
}

void CaseDialog::_export() {
  if (!_summary) return;
  const std::string name = _case.value("name", std::string());
  // Uses only the name stored in the case: "A" suggests "A_集計.csv", and a case without a name
  // suggests "案件_集計.csv" even if it has a file.
  const QString file = (name.empty() ? QStringLiteral("案件") : q(name)) + QStringLiteral("_集計.csv");
  const auto path = ask_and_save_table(this, case_rows_for_export(*_summary), file, QStringLiteral("案件の集計"));
  // No path means that nothing was saved, so the status line is left alone.
  if (path) _window.window_status(QStringLiteral("💾 案件の集計を保存しました: ") + *path);
}

}  // namespace korvane
