#include "io/export/pdf_story.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextTable>
#include <QTextTableCell>
#include <QTextTableFormat>
#include <QUrl>

#include <numeric>
#include <stdexcept>

// Lengths in text formats are in units of 1/qt_defaultDpiY() inch; the
// document layout scales them to the paint device.
Q_GUI_EXPORT int qt_defaultDpiY();

namespace korvane::pdf {

std::string Paragraph::text() const {
  std::string s;
  for (const Run& r : runs) s += r.text;
  return s;
}

double Table::width_mm() const { return std::accumulate(widths_mm.begin(), widths_mm.end(), 0.0); }

std::vector<std::string> Table::row_texts(size_t r) const {
  std::vector<std::string> out;
  if (r >= rows.size()) return out;
  for (const Cell& c : rows[r]) out.push_back(c.para ? c.para->text() : c.text);
  return out;
}

std::vector<std::string> story_texts(const Story& story) {
  std::vector<std::string> out;
  for (const Flowable& f : story) {
    if (const auto* p = std::get_if<Paragraph>(&f)) {
      out.push_back(p->text());
    } else if (const auto* t = std::get_if<Table>(&f)) {
      for (size_t r = 0; r < t->rows.size(); ++r) {
        for (std::string& s : t->row_texts(r)) out.push_back(std::move(s));
      }
    }
  }
  return out;
}

namespace {

Qt::Alignment qt_align(Align a) {
  switch (a) {
    case Align::Center:
      return Qt::AlignHCenter;
    case Align::Right:
      return Qt::AlignRight;
    case Align::Left:
      break;
  }
  return Qt::AlignLeft;
}

QColor colour(const std::string& c, QColor fallback = QColor(0, 0, 0)) {
  if (c.empty()) return fallback;
  QColor q(QString::fromStdString(c));
  return q.isValid() ? q : fallback;
}

// Text as typed; a line feed stays inside its paragraph.
QString plain(const std::string& s) {
  QString q = QString::fromStdString(s);
  q.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return q;
}

// Stands in for the real layout while the content goes in: some cursor
// operations create a document's layout on the way, and a live layout would
// lay a growing table out again after every cell.
class IdleLayout : public QAbstractTextDocumentLayout {
 public:
  using QAbstractTextDocumentLayout::QAbstractTextDocumentLayout;
  void draw(QPainter*, const PaintContext&) override {}
  int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
  int pageCount() const override { return 1; }
  QSizeF documentSize() const override { return {}; }
  QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
  QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }

 protected:
  void documentChanged(int, int, int) override {}
};

class StoryBuilder {
 public:
  // `unit_dpi`: format units per inch; `frame_width` in format units.
  StoryBuilder(QTextDocument& doc, double unit_dpi, double frame_width)
      : doc_(doc), cursor_(&doc), mm_(unit_dpi / 25.4), pt_(unit_dpi / 72.0), frame_w_(frame_width) {}

  // One edit block over the whole build: the document rescans its frames
  // once at the end instead of after every table.
  void begin() { cursor_.beginEditBlock(); }

  void add(const Flowable& f) {
    std::visit([this](const auto& v) { this->put(v); }, f);
  }

  void finish() {
    if (fresh_) collapse_current();
    cursor_.endEditBlock();
  }

 private:
  QTextCharFormat char_format(const std::string& font, double size, const std::string& color, bool bold,
                              bool italic) const {
    QTextCharFormat cf;
    if (!font.empty()) cf.setFontFamilies({QString::fromStdString(font)});
    cf.setFontPointSize(size > 0 ? size : 8.0);
    cf.setForeground(colour(color));
    cf.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    cf.setFontItalic(italic);
    return cf;
  }

  QTextBlockFormat para_block(const ParaStyle& st) {
    QTextBlockFormat bf;
    bf.setAlignment(qt_align(st.align));
    bf.setTopMargin(st.space_before * pt_);
    bf.setBottomMargin(st.space_after * pt_);
    if (st.leading > 0) bf.setLineHeight(st.leading * pt_, QTextBlockFormat::FixedHeight);
    if (!st.background.empty()) bf.setBackground(colour(st.background));
    take_break(bf);
    return bf;
  }

  void take_break(QTextFormat& f) {
    if (break_next_) f.setProperty(QTextFormat::PageBreakPolicy, int(QTextFormat::PageBreak_AlwaysBefore));
    break_next_ = false;
  }

  void new_block(const QTextBlockFormat& bf, const QTextCharFormat& cf) {
    if (fresh_) {
      cursor_.setBlockFormat(bf);
      cursor_.setBlockCharFormat(cf);
      cursor_.setCharFormat(cf);
      fresh_ = false;
    } else {
      cursor_.insertBlock(bf, cf);
    }
  }

  // An empty block that Qt keeps around a table takes no height.
  void collapse_current() {
    QTextBlockFormat bf;
    bf.setLineHeight(0.01, QTextBlockFormat::FixedHeight);
    bf.setTopMargin(0);
    bf.setBottomMargin(0);
    QTextCharFormat cf;
    cf.setFontPointSize(1);
    cursor_.setBlockFormat(bf);
    cursor_.setBlockCharFormat(cf);
  }

  void insert_runs(QTextCursor& c, const ParaStyle& st, const std::vector<Run>& runs) {
    for (const Run& r : runs) {
      c.insertText(plain(r.text), char_format(st.font, st.size, st.color, r.bold, r.italic));
    }
  }

  void put(const Paragraph& p) {
    const QTextCharFormat cf = char_format(p.style.font, p.style.size, p.style.color, false, false);
    new_block(para_block(p.style), cf);
    insert_runs(cursor_, p.style, p.runs);
  }

  void put(const Space& s) {
    QTextBlockFormat bf;
    bf.setLineHeight(std::max(s.mm, 0.01) * mm_, QTextBlockFormat::FixedHeight);
    take_break(bf);
    QTextCharFormat cf;
    cf.setFontPointSize(1);
    new_block(bf, cf);
  }

  void put(const Rule& r) {
    const double h = std::max(r.thickness_pt * pt_, 1.0);
    QTextBlockFormat bf;
    bf.setLineHeight(h, QTextBlockFormat::FixedHeight);
    take_break(bf);
    QTextCharFormat cf;
    cf.setFontPointSize(1);
    new_block(bf, cf);
    put_image(solid_image(colour(r.color)), frame_w_, h);
  }

  void put(const Image& im) {
    QImage img;
    if (!im.bytes.isEmpty()) {
      img.loadFromData(im.bytes);
    } else if (!im.path.empty()) {
      img.load(QString::fromStdString(im.path));
    }
    if (img.isNull()) return;
    QTextBlockFormat bf;
    bf.setAlignment(Qt::AlignHCenter);
    take_break(bf);
    new_block(bf, QTextCharFormat());
    put_image(img, im.width_mm * mm_, im.height_mm * mm_);
  }

  void put(const PageBreak&) { break_next_ = true; }

  void put(const Table& t) {
    if (t.widths_mm.empty() || t.rows.empty()) return;
    if (fresh_) collapse_current();
    const int ncols = static_cast<int>(t.widths_mm.size());
    const int nrows = static_cast<int>(t.rows.size());
    QTextTableFormat tf;
    QList<QTextLength> widths;
    for (double w : t.widths_mm) widths.push_back(QTextLength(QTextLength::FixedLength, w * mm_));
    tf.setColumnWidthConstraints(widths);
    tf.setWidth(QTextLength(QTextLength::FixedLength, t.width_mm() * mm_));
    tf.setHeaderRowCount(std::min(t.header_rows, nrows));
    tf.setBorder(t.grid_pt * pt_);
    tf.setBorderBrush(colour(t.grid_color, QColor(0x80, 0x80, 0x80)));
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tf.setBorderCollapse(true);
    tf.setCellSpacing(0);
    tf.setCellPadding(0);
    tf.setMargin(0);
    tf.setAlignment(Qt::AlignHCenter);
    take_break(tf);
    QTextTable* table = cursor_.insertTable(nrows, ncols, tf);
    const int last = t.stripe_last < 0 ? nrows : t.stripe_last;
    for (int r = 0; r < nrows; ++r) {
      int col = 0;
      std::string row_bg;
      if (!t.row_colors.empty() && r >= t.stripe_first && r < last) {
        row_bg = t.row_colors[static_cast<size_t>(r - t.stripe_first) % t.row_colors.size()];
      }
      for (const Cell& cell : t.rows[static_cast<size_t>(r)]) {
        if (col >= ncols) break;
        QTextTableCell qc = table->cellAt(r, col);
        QTextTableCellFormat cf;
        cf.setTopPadding(t.pad_top_pt * pt_);
        cf.setBottomPadding(t.pad_bottom_pt * pt_);
        cf.setLeftPadding(t.pad_side_pt * pt_);
        cf.setRightPadding(t.pad_side_pt * pt_);
        const std::string& bg = cell.background.empty() ? row_bg : cell.background;
        if (!bg.empty()) cf.setBackground(colour(bg));
        if (t.grid_pt > 0) {
          cf.setBorder(t.grid_pt * pt_);
          cf.setBorderBrush(colour(t.grid_color, QColor(0x80, 0x80, 0x80)));
          cf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        }
        cf.setVerticalAlignment(t.top ? QTextCharFormat::AlignTop : QTextCharFormat::AlignMiddle);
        qc.setFormat(cf);
        QTextCursor c = qc.firstCursorPosition();
        if (cell.para) {
          QTextBlockFormat bf = para_block(cell.para->style);
          bf.setTopMargin(0);
          bf.setBottomMargin(0);
          c.setBlockFormat(bf);
          insert_runs(c, cell.para->style, cell.para->runs);
        } else {
          QTextBlockFormat bf;
          bf.setAlignment(qt_align(cell.align.value_or(t.align)));
          c.setBlockFormat(bf);
          c.insertText(plain(cell.text), char_format(t.font, cell.size > 0 ? cell.size : t.size,
                                                     cell.color, cell.bold, false));
        }
        const int span = std::clamp(cell.span, 1, ncols - col);
        if (span > 1) table->mergeCells(r, col, 1, span);
        col += span;
      }
    }
    cursor_.movePosition(QTextCursor::End);
    fresh_ = true;
  }

  QImage solid_image(const QColor& c) {
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(c);
    return img;
  }

  void put_image(const QImage& img, double w, double h) {
    const QString name = QStringLiteral("story-image-%1").arg(++images_);
    doc_.addResource(QTextDocument::ImageResource, QUrl(name), QVariant(img));
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(w);
    f.setHeight(h);
    cursor_.insertImage(f);
  }

  QTextDocument& doc_;
  QTextCursor cursor_;
  double mm_;
  double pt_;
  double frame_w_;
  bool fresh_ = true;  // the cursor's block is empty and not yet used
  bool break_next_ = false;
  int images_ = 0;
};

}  // namespace

int paint_story(QPainter& painter, QPagedPaintDevice& device, const Story& story, bool new_page_first) {
  const double dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : 72.0;
  const double w = device.width();
  const double h = device.height();
  QTextDocument doc;
  doc.setUndoRedoEnabled(false);
  doc.setDocumentMargin(0);
  doc.setDocumentLayout(new IdleLayout(&doc));
  const double unit_dpi = qt_defaultDpiY() > 0 ? qt_defaultDpiY() : 96.0;
  StoryBuilder builder(doc, unit_dpi, w * unit_dpi / dpi);
  builder.begin();
  for (const Flowable& f : story) builder.add(f);
  builder.finish();
  doc.setDocumentLayout(nullptr);  // the real layout, made on first use
  doc.documentLayout()->setPaintDevice(&device);
  doc.setPageSize(QSizeF(w, h));
  const int pages = std::max(doc.pageCount(), 1);
  for (int p = 0; p < pages; ++p) {
    if (p > 0 || new_page_first) device.newPage();
    painter.save();
    painter.translate(0, -p * h);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = QRectF(0, p * h, w, h);
    ctx.palette.setColor(QPalette::Text, Qt::black);
    doc.documentLayout()->draw(&painter, ctx);
    painter.restore();
  }
  return pages;
}

QByteArray render_a4_pdf(const Story& story, const std::string& title, int* pages) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  int n = 0;
  {
    QPdfWriter writer(&buffer);
    writer.setCreator(QStringLiteral("Korvane"));
    writer.setTitle(QString::fromStdString(title));
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                     QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer)) throw std::runtime_error("PDFを書き出せませんでした。");
    n = paint_story(painter, writer, story);
    if (!painter.end()) throw std::runtime_error("PDFを書き出せませんでした。");
  }
  if (pages) *pages = n;
  return bytes;
}

}  // namespace korvane::pdf
