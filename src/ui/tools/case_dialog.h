// The case window: saved project files bundled into a case, each project's
// total and the per-group areas across all of them, the rounding choice,
// case files and the exported table. No drawing is opened.
#pragma once

#include "io/project/case_bundle.h"

#include <QDialog>
#include <QStringList>

#include <optional>

class QComboBox;
class QLabel;
class QTableWidget;

namespace korvane {

class WindowServices;

class CaseDialog : public QDialog {
  Q_OBJECT
 public:
  inline static const QString CASE_FILTER = QStringLiteral("Korvane 案件 (*.kvcase)");

  // `window` gives the dialogs' parent, the folders and the status line.
  explicit CaseDialog(WindowServices& window);

  bool open_case(const QString& path);
  bool save_case(const QString& path);
  int add_paths(const QStringList& paths);
  void refresh();

  // The buttons' operations.
  void _new_case();
  void _open();
  void _save();
  void _add();
  void _remove();
  void _rename();
  void _export();

  const CaseJson& case_data() const { return _case; }
  const QString& case_path() const { return _case_path; }
  const std::optional<CaseJson>& summary() const { return _summary; }
  QLabel* case_label() const { return _case_label; }
  QComboBox* mode_combo() const { return _mode; }
  QTableWidget* projects_table() const { return _projects; }
  QTableWidget* groups_table() const { return _groups; }
  QLabel* total_label() const { return _total; }

 private:
  QString _default_dir(const QString& name) const;
  std::optional<std::string> _chosen_mode() const;

  WindowServices& _window;
  CaseJson _case = new_case();
  QString _case_path;
  std::optional<CaseJson> _summary;
  QLabel* _case_label = nullptr;
  QComboBox* _mode = nullptr;
  QTableWidget* _projects = nullptr;
  QTableWidget* _groups = nullptr;
  QLabel* _total = nullptr;
};

}  // namespace korvane
