/*
 * Draws buttons inside item-view cells without making widgets, and turns left clicks on them into
 * a signal. Painting, size hint and mouse handling look up the index's KindRole text in looks_,
 * and an index whose kind is not registered gets plain QStyledItemDelegate behaviour. Painting and
 * hit testing share button_rect, so the clickable area is the rectangle that was drawn.
 */
#include "ui/panels/row_button_delegate.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace korvane {

void RowButtonDelegate::set_look(const QString& kind, const Look& look) { looks_.insert(kind, look); }

// Centres the button and shrinks it to fit a small cell. A 100 by 30 cell at (0, 0) gives x = (100
// - 42) / 2 = 29, y = (30 - 24) / 2 = 3 and the full 42 by 24; a cell 30 wide gives a button 30
// wide at the cell's own x.
QRect RowButtonDelegate::button_rect(const QRect& cell) {
  const int w = std::min(WIDTH, cell.width());
  const int h = std::min(HEIGHT, cell.height());
  return QRect(cell.x() + (cell.width() - w) / 2, cell.y() + (cell.height() - h) / 2, w, h);
}

void RowButtonDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto it = looks_.find(index.data(KindRole).toString());
  if (it == looks_.end()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QRect r = button_rect(option.rect);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const bool hover = option.state & QStyle::State_MouseOver;
  QPainterPath path;
  path.addRoundedRect(QRectF(r), 3, 3);
  painter->fillPath(path, hover ? it->hover : it->background);
  QFont f = option.font;
  f.setPixelSize(10);
  f.setBold(it->bold);
  painter->setFont(f);
  painter->setPen(Qt::white);
  painter->drawText(r, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
  painter->restore();
}

QSize RowButtonDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (looks_.contains(index.data(KindRole).toString())) return QSize(WIDTH + 6, HEIGHT + 4);
  return QStyledItemDelegate::sizeHint(option, index);
}

bool RowButtonDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  if (!looks_.contains(index.data(KindRole).toString())) {
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }
  switch (event->type()) {
    // A press or double click inside the button is only claimed as handled; the signal waits for
    // the release.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* me = static_cast<QMouseEvent*>(event);
      return me->button() == Qt::LeftButton && button_rect(option.rect).contains(me->position().toPoint());
    }
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() != Qt::LeftButton || !button_rect(option.rect).contains(me->position().toPoint())) return false;
      emit clicked(index);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace korvane
