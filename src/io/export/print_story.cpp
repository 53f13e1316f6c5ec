/*
 * Builds the plain-text lines of the calculation pages from the measured figures and manual
 * shapes, then paints such lines down a paged device. The first step only gathers text and rounds
 * areas, so it needs no painter; the second knows nothing of figures and decides size, weight,
 * colour and page breaks from each line's kind. Every listed area is rounded before it is added,
 * so the printed totals are sums of the printed values.
 */
#include "io/export/print_story.h"

#include "core/figures/figure_labels.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>

namespace korvane {

namespace {

QString area_text(double m2) { return QString::fromStdString(format_fixed(m2, 2, FixedStyle{.thousands = true})); }

}  // namespace

std::vector<StoryLine> build_story(const StoryInputs& in) {
  using K = StoryLine::Kind;
  // Lines are appended in print order, and the painter keeps that order.
  std::vector<StoryLine> out;
  out.push_back({K::Title, QStringLiteral("Korvane 計算根拠")});
  out.push_back({K::Body, QStringLiteral("元ファイル: ") + QFileInfo(in.drawing_path).fileName() +
                              QStringLiteral("\u3000\u3000") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyy年MM月dd日 HH:mm"))});
  out.push_back({K::Space, {}});

  const bool zones = in.canvas && !in.canvas->_scale_zones.empty();
  // Areas are taken as mm² and divided by 1,000,000 for m². The scale factor is a length ratio, so
  // it enters squared: an area of 3,000,000 with factor 2 gives 12 m². Without scale zones the
  // factor is 1.
  const auto real_m2 = [&](const DrawingEntity& e) {
    const double sf = zones ? in.canvas->get_scale_factor_for_entity(e) : 1.0;
    return e.area * sf * sf / 1'000'000.0;
  };
  std::function<FigureLabelMap()> canvas_labels;
  // Captures the canvas pointer by value; with no canvas the function stays empty.
  if (in.canvas) canvas_labels = [c = in.canvas] { return c->figure_labels(); };
  const FigureLabelMap labels = build_figure_labels(in.figures, canvas_labels);
  // Labels are keyed by the entity's address, so the lookup needs the same objects that went into
  // the label map; an unknown one gets an empty label.
  const auto label_of = [&](const DrawingEntity& e) {
    const auto it = labels.find(&e);
    return it == labels.end() ? QString() : QString::fromStdString(it->second);
  };

  out.push_back({K::Heading, QStringLiteral("面積一覧")});
  double total = 0.0;
  for (const EntityPtr& e : in.figures) {
    // Written as a negated comparison so that a NaN area is skipped along with zero and negative
    // ones.
    if (!e || !(e->area > 0.0) || e->deleted) continue;
    const double list = _truncate_area(real_m2(*e), 2, in.rounding_mode);
    // A subtract figure is still listed but left out of the total; its area is not deducted.
    if (!e->subtract) total += list;
    out.push_back({K::Body, label_of(*e) + QStringLiteral("  ") +
                                QString::fromStdString(_resolve_group_name(*e, in.group_names)) + QStringLiteral("  ") +
                                area_text(list) + QStringLiteral(" m²")});
  }
  out.push_back({K::Bold, QStringLiteral("合計: ") + area_text(total) + QStringLiteral(" m²")});

  double manual_total = 0.0;
  bool any_manual = false;
  for (const auto& s : in.manual_shapes) {
    if (!s || !s->closed) continue;
    // The heading waits for the first closed shape, so a story without any has no empty section.
    if (!any_manual) {
      out.push_back({K::Space, {}});
      out.push_back({K::Heading, QStringLiteral("手動計測 面積一覧")});
      any_manual = true;
    }
    // This plain conversion stands when there is no canvas or its calculation throws, because the
    // assignment below happens only after a successful return.
    double m2 = s->area / 1'000'000.0;
    if (in.canvas) {
      try {
        m2 = in.canvas->get_manual_shape_area_m2(*s);
      } catch (...) {
      }
    }
    const double list = _truncate_area(m2, 2, in.rounding_mode);
    if (!s->subtract) manual_total += list;
    out.push_back({K::Body, QString::fromStdString(s->label) + QStringLiteral("  ") + area_text(list) +
                                QStringLiteral(" m²")});
  }
  if (any_manual) {
    out.push_back({K::Bold, QStringLiteral("■ 総合計（計測 + 手動）: ") +
                                area_text(_truncate_area(total + manual_total, 2, in.rounding_mode)) +
                                QStringLiteral(" m²")});
  }
  if (in.canvas) {
    try {
      const std::string note = in.canvas->scale_reading_note();
      if (!note.empty()) out.push_back({K::Body, QString::fromStdString(note)});
    } catch (...) {
    }
  }

  out.push_back({K::Space, {}});
  out.push_back({K::Heading, QStringLiteral("計算根拠")});
  for (const EntityPtr& e : in.figures) {
    // Same filter as the area list plus a formula, so each entry here also appears there with the
    // same rounded result.
    if (!e || !(e->area > 0.0) || e->deleted || !e->formula) continue;
    QString head = QStringLiteral("【") + label_of(*e) + QStringLiteral("】") +
                   QString::fromStdString(_resolve_group_name(*e, in.group_names));
    if (e->subtract) head += QStringLiteral("（除外・合計に含まず）");
    out.push_back({K::Bold, head});
    out.push_back({K::Body, QStringLiteral("結果: ") + area_text(_truncate_area(real_m2(*e), 2, in.rounding_mode)) +
                                QStringLiteral(" m²")});
  }
  return out;
}

void paint_story(QPainter& painter, QPagedPaintDevice& device, const QRectF& frame,
                 const std::vector<StoryLine>& story, int font_size, bool monochrome) {
  const int body = std::clamp(font_size, 5, 18);
  const double dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : 72.0;
  // Converts points to device units: at 1200 dpi one point is about 16.7 units.
  const double pt = dpi / 72.0;  // device units per point
  double y = frame.top();
  for (const StoryLine& line : story) {
    if (line.kind == StoryLine::Kind::Space) {
      // A space only moves the position; a page break, if due, comes with the next text line.
      y += body * pt;
      continue;
    }
    QFont font(QStringLiteral("IPAGothic"));
    int size = body;
    // Sizes follow the clamped body size: a requested 30 becomes 18, giving titles of 26 and
    // headings of 21.
    if (line.kind == StoryLine::Kind::Title) size = body + 8;
    if (line.kind == StoryLine::Kind::Heading) size = body + 3;
    font.setPointSizeF(size);
    font.setBold(line.kind != StoryLine::Kind::Body);
    painter.setFont(font);
    painter.setPen(monochrome || line.kind == StoryLine::Kind::Body ? QColor(0, 0, 0) : QColor(0x1F, 0x4E, 0x79));
    // Metrics are taken for the device, so the height is in the same units as the frame and `y`.
    const QFontMetricsF fm(font, &device);
    const double h = fm.height() * 1.3;
    // Checked before drawing, so a line that does not fit starts at the top of the next page.
    if (y + h > frame.bottom()) {
      device.newPage();
      y = frame.top();
    }
    painter.drawText(QRectF(frame.left(), y, frame.width(), h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     line.text);
    y += h;
  }
}

}  // namespace korvane
