// Push buttons drawn inside table cells: a cell whose item carries a
// button kind (RowButtonDelegate::KindRole) is painted as a small rounded
// button with the item's text, and a left click inside it emits `clicked`.
// Tables of thousands of rows keep one item per button instead of one
// widget per button, so a rebuild stays quick.
#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace korvane {

class RowButtonDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int KindRole = Qt::UserRole + 1;
  static constexpr int WIDTH = 42;
  static constexpr int HEIGHT = 24;

  // The look of one kind of button.
  struct Look {
    QColor background;
    QColor hover;
    bool bold = false;
  };

  using QStyledItemDelegate::QStyledItemDelegate;
  // Registers a kind (the text stored under KindRole).
  void set_look(const QString& kind, const Look& look);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  // The button's rectangle inside a cell rectangle.
  static QRect button_rect(const QRect& cell);

 signals:
  void clicked(const QModelIndex& index);

 private:
  QHash<QString, Look> looks_;
};

}  // namespace korvane
