/*
 * Lays out a story of paragraphs, tables, images, rules and spaces and paints it as pages, either
 * on a given paged device or into the bytes of an A4 PDF. StoryLayout first turns the whole story
 * into per-page lists of fill, line, text and image operations while a vertical position moves
 * down the current page. Only then does paint_page replay those lists in order, so the page count
 * is known before anything is drawn. The operations point at text layouts and images that
 * StoryLayout owns, so it has to outlive the painting.
 */
#include "io/export/pdf_story.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <tuple>

namespace korvane::pdf {

std::string Paragraph::text() const {
  std::string s;
  for (const Run& r : runs) s += r.text;
  return s;
}

double Table::width_mm() const { return std::accumulate(widths_mm.begin(), widths_mm.end(), 0.0); }

// A row index past the end gives an empty list. A cell's paragraph takes precedence over its plain
// text, the same choice lay_row makes when it lays the cell out.
std::vector<std::string> Table::row_texts(size_t r) const {
  std::vector<std::string> out;
  if (r >= rows.size()) return out;
  for (const Cell& c : rows[r]) out.push_back(c.para ? c.para->text() : c.text);
  return out;
}

// Texts come out in story order, a table's row by row and left to right. Spaces, rules, images and
// page breaks add nothing, while an empty cell still adds an empty string.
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

// An empty string and a name QColor can't parse both end in the fallback, so callers need no check
// of their own.
QColor colour(const std::string& c, QColor fallback = QColor(0, 0, 0)) {
  if (c.empty()) return fallback;
  QColor q(QString::fromStdString(c));
  return q.isValid() ? q : fallback;
}

// Text as typed; a line feed stays inside its paragraph.
QString plain(const std::string& s) {
  QString q = QString::fromStdString(s);
  // QTextLayout breaks a line at U+2028. The swap is one character for one, so lengths and format
  // positions are unaffected.
  q.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return q;
}

// The runs' texts joined, with a bold or italic range for each marked run.
QString runs_text(const std::vector<Run>& runs, QList<QTextLayout::FormatRange>& formats) {
  QString text;
  for (const Run& r : runs) {
    const QString t = plain(r.text);
    if (r.bold || r.italic) {
      QTextLayout::FormatRange fr;
      // Positions count UTF-16 units of the joined QString, not bytes of the std::string, so they
      // are taken after conversion. A plain run "ab" followed by a bold "cd" gives start 2, length
      // 2.
      fr.start = static_cast<int>(text.size());
      fr.length = static_cast<int>(t.size());
      fr.format.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
      fr.format.setFontItalic(r.italic);
      formats.push_back(fr);
    }
    text += t;
  }
  return text;
}

// One laid-out text: its lines broken to a width, in device units.
struct TextBox {
  std::unique_ptr<QTextLayout> layout;
  std::vector<double> line_tops;  // top of each line, from the box's top
  double height = 0.0;
};

// The page operations of one page, painted in order.
struct FillOp {
  QRectF rect;
  QColor colour;
};
struct LineOp {
  QLineF line;
  double width;
  QColor colour;
};
// Draws lines first_line up to but not including end_line. A paragraph split over pages has one
// such operation per page, all sharing a single layout.
struct TextOp {
  const QTextLayout* layout;
  int first_line;
  int end_line;
  QPointF origin;  // the layout's origin for these lines
  QColor ink;
};
struct ImageOp {
  const QImage* image;
  QRectF rect;
};
using PageOp = std::variant<FillOp, LineOp, TextOp, ImageOp>;
using Page = std::vector<PageOp>;

// Lays a story out on pages of the device's page rectangle: paragraphs line
// by line, table rows whole with their header rows repeated on every page,
// images whole, page breaks where asked.
class StoryLayout {
 public:
  // Positions are in device units. At 300 dpi one millimetre is 300 / 25.4, about 11.81 units, and
  // one point is 300 / 72, about 4.17. The first page is created here because page() needs at
  // least one to exist.
  StoryLayout(QPaintDevice& device, double width, double height)
      : device_(device), w_(width), h_(height) {
    const double dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : 72.0;
    mm_ = dpi / 25.4;
    pt_ = dpi / 72.0;
    pages_.emplace_back();
  }

  void add(const Flowable& f) {
    std::visit([this](const auto& v) { this->put(v); }, f);
  }

  std::vector<Page>& pages() { return pages_; }

 private:
  // Fonts are cached by the requested values. Binding the font to the device makes its point size
  // resolve at the device's resolution, so measured widths match what is painted. A size of zero
  // or less becomes 8 points, and an empty family leaves Qt's default.
  QFont font_of(const std::string& family, double size, bool bold, bool italic) {
    const FontKey key{family, size, bold, italic};
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    QFont f;
    if (!family.empty()) f.setFamilies({QString::fromStdString(family)});
    f.setPointSizeF(size > 0 ? size : 8.0);
    f.setBold(bold);
    f.setItalic(italic);
    return fonts_.emplace(key, QFont(f, &device_)).first->second;
  }

  // `leading` > 0: that fixed distance between line tops (device units).
  TextBox& lay_text(const QString& text, const QFont& base, const QList<QTextLayout::FormatRange>& formats,
                    Qt::Alignment align, double width, double leading) {
    auto box = std::make_unique<TextBox>();
    box->layout = std::make_unique<QTextLayout>(text, base, &device_);
    QTextOption opt(align);
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    box->layout->setTextOption(opt);
    if (!formats.isEmpty()) box->layout->setFormats(formats);
    // Keeps the shaped glyphs after endLayout(), as the lines are drawn later, when the pages are
    // painted.
    box->layout->setCacheEnabled(true);
    box->layout->beginLayout();
    double y = 0.0;
    for (QTextLine line = box->layout->createLine(); line.isValid(); line = box->layout->createLine()) {
      // Padding can leave a narrow cell with no width or a negative one; one unit is the least a
      // line gets.
      line.setLineWidth(std::max(width, 1.0));
      line.setPosition(QPointF(0, y));
      box->line_tops.push_back(y);
      y += leading > 0 ? leading : line.height();
    }
    box->layout->endLayout();
    box->height = y;
    texts_.push_back(std::move(box));
    return *texts_.back();
  }

  Page& page() { return pages_.back(); }

  void new_page() {
    pages_.emplace_back();
    y_ = 0.0;
  }

  // Starts a new page when `height` does not fit under the current position
  // (never on an empty page).
  void fit(double height) {
    // A pending page break is used up here, by the next item that takes room, so breaks in a row
    // count as one and a break at the end of the story adds no page. The height needs no check
    // afterwards, because the position is then at the top of a page.
    if (break_next_) {
      break_next_ = false;
      if (!page().empty() || y_ > 0) new_page();
      return;
    }
    // The 0.01 of slack keeps rounding in summed heights from pushing out something that fits
    // exactly.
    if (y_ > 0 && y_ + height > h_ + 0.01) new_page();
  }

  void put(const Paragraph& p) {
    const ParaStyle& st = p.style;
    QList<QTextLayout::FormatRange> formats;
    const QString text = runs_text(p.runs, formats);
    const QFont font = font_of(st.font, st.size, false, false);
    TextBox& box = lay_text(text, font, formats, qt_align(st.align), w_, st.leading > 0 ? st.leading * pt_ : 0.0);
    const QColor ink = colour(st.color);
    const std::optional<QColor> bg =
        st.background.empty() ? std::nullopt : std::optional<QColor>(colour(st.background));
    const int n = static_cast<int>(box.line_tops.size());
    const double before = st.space_before * pt_;
    // The first line's height is the distance to the second line's top, or the whole box if there
    // is just one line. Asking for it together with the space before keeps that space from being
    // left alone at the foot of a page.
    const double first_h = n > 0 ? (n > 1 ? box.line_tops[1] : box.height) : 0.0;
    fit(before + first_h);
    // Space before is dropped at the top of a page.
    if (y_ > 0) y_ += before;
    int line = 0;
    while (line < n) {
      // the lines that fit on this page
      int end = line;
      const double top0 = box.line_tops[static_cast<size_t>(line)];
      while (end < n) {
        const double bottom = (end + 1 < n ? box.line_tops[static_cast<size_t>(end + 1)] : box.height) - top0;
        // The first line of each round is taken even if it is too tall for the page, so the outer
        // loop always moves on.
        if (end > line && y_ + bottom > h_ + 0.01) break;
        ++end;
      }
      const double bottom = (end < n ? box.line_tops[static_cast<size_t>(end)] : box.height) - top0;
      if (bg) page().push_back(FillOp{QRectF(0, y_, w_, bottom), *bg});
      // The origin is shifted up by the first line's own top, so that this line lands at y_. With
      // tops 0, 50 and 100 and a new page starting at the third line, top0 is 100 and the origin
      // is -100.
      page().push_back(TextOp{box.layout.get(), line, end, QPointF(0, y_ - top0), ink});
      y_ += bottom;
      line = end;
      if (line < n) new_page();
    }
    y_ += st.space_after * pt_;
  }

  void put(const Space& s) {
    fit(0);
    // A negative space counts as zero. If the space runs past the bottom, the rest of it is not
    // carried over to the next page.
    y_ += std::max(s.mm, 0.0) * mm_;
    if (y_ > h_) new_page();
  }

  void put(const Rule& r) {
    const double t = std::max(r.thickness_pt * pt_, 0.5);
    fit(t);
    page().push_back(FillOp{QRectF(0, y_, w_, t), colour(r.color)});
    y_ += t;
  }

  void put(const Image& im) {
    auto img = std::make_unique<QImage>();
    if (!im.bytes.isEmpty()) {
      img->loadFromData(im.bytes);
    } else if (!im.path.empty()) {
      img->load(QString::fromStdString(im.path));
    }
    // An image that can't be loaded takes no room, and a pending page break stays pending for the
    // next item.
    if (img->isNull()) return;
    const double iw = im.width_mm * mm_, ih = im.height_mm * mm_;
    fit(ih);
    // The operation keeps the address of the QImage itself, which doesn't change when the owning
    // pointer moves into images_.
    page().push_back(ImageOp{img.get(), QRectF((w_ - iw) / 2.0, y_, iw, ih)});
    images_.push_back(std::move(img));
    y_ += ih;
  }

  void put(const PageBreak&) { break_next_ = true; }

  // x is measured from the table's left edge, and text stays null for the filler cells of a short
  // row.
  struct CellBox {
    const TextBox* text = nullptr;
    double x = 0.0, width = 0.0;
    std::optional<QColor> background;
    QColor ink;
  };
  struct RowBox {
    std::vector<CellBox> cells;
    double height = 0.0;
  };

  // Measures a row without placing it, so the result doesn't depend on the page and a header row
  // can be painted again from the same RowBox.
  RowBox lay_row(const Table& t, size_t r, const std::vector<double>& col_x) {
    RowBox row;
    const int ncols = static_cast<int>(t.widths_mm.size());
    const double pad_side = t.pad_side_pt * pt_;
    const double pad_v = (t.pad_top_pt + t.pad_bottom_pt) * pt_;
    std::string row_bg;
    // stripe_last is exclusive, and a negative value means up to the last row. With stripe_first 1
    // and two colours, rows 1, 2 and 3 take colours 0, 1 and 0.
    const int last = t.stripe_last < 0 ? static_cast<int>(t.rows.size()) : t.stripe_last;
    const int ri = static_cast<int>(r);
    if (!t.row_colors.empty() && ri >= t.stripe_first && ri < last) {
      row_bg = t.row_colors[static_cast<size_t>(ri - t.stripe_first) % t.row_colors.size()];
    }
    int col = 0;
    double content = 0.0;
    for (const Cell& cell : t.rows[r]) {
      if (col >= ncols) break;
      // A span is cut to the columns left: in a four-column table, a span of 5 starting at column
      // 3 becomes 1. The break above guarantees that at least one is left, as clamp needs its
      // upper bound not below 1.
      const int span = std::clamp(cell.span, 1, ncols - col);
      CellBox cb;
      cb.x = col_x[static_cast<size_t>(col)];
      cb.width = col_x[static_cast<size_t>(col + span)] - cb.x;
      const std::string& bg = cell.background.empty() ? row_bg : cell.background;
      if (!bg.empty()) cb.background = colour(bg);
      const double inner = cb.width - 2 * pad_side;
      if (cell.para) {
        const ParaStyle& st = cell.para->style;
        QList<QTextLayout::FormatRange> formats;
        const QString text = runs_text(cell.para->runs, formats);
        cb.text = &lay_text(text, font_of(st.font, st.size, false, false), formats, qt_align(st.align), inner,
                            st.leading > 0 ? st.leading * pt_ : 0.0);
        cb.ink = colour(st.color);
      } else {
        cb.text = &lay_text(plain(cell.text), font_of(t.font, cell.size > 0 ? cell.size : t.size, cell.bold, false),
                            {}, qt_align(cell.align.value_or(t.align)), inner, 0.0);
        cb.ink = colour(cell.color);
      }
      // The tallest cell sets the row's height.
      content = std::max(content, cb.text->height);
      row.cells.push_back(std::move(cb));
      col += span;
    }
    // columns that a short row leaves out still show its background and grid
    for (; col < ncols; ++col) {
      CellBox cb;
      cb.x = col_x[static_cast<size_t>(col)];
      cb.width = col_x[static_cast<size_t>(col + 1)] - cb.x;
      if (!row_bg.empty()) cb.background = colour(row_bg);
      row.cells.push_back(std::move(cb));
    }
    row.height = content + pad_v;
    return row;
  }

  void paint_row(const Table& t, const RowBox& row, double x0, double width) {
    const double grid = t.grid_pt * pt_;
    const QColor grid_colour = colour(t.grid_color, QColor(0x80, 0x80, 0x80));
    const double pad_top = t.pad_top_pt * pt_;
    const double pad_v = (t.pad_top_pt + t.pad_bottom_pt) * pt_;
    for (const CellBox& c : row.cells) {
      const QRectF rect(x0 + c.x, y_, c.width, row.height);
      if (c.background) page().push_back(FillOp{rect, *c.background});
      if (!c.text) continue;
      // Spare height of this cell against the tallest one. With a content height of 100 and a text
      // of 50, a centred text starts 25 below the top padding.
      const double free = row.height - pad_v - c.text->height;
      const double top = t.top ? pad_top : pad_top + free / 2.0;
      const int n = static_cast<int>(c.text->line_tops.size());
      if (n > 0) {
        page().push_back(TextOp{c.text->layout.get(), 0, n, QPointF(rect.x() + t.pad_side_pt * pt_, y_ + top), c.ink});
      }
    }
    // The grid goes in after the row's fills so that they don't cover it. A row draws its top and
    // vertical lines only; its bottom line is the next row's top or comes from close_table.
    // Spanned columns get no line inside the span.
    if (grid > 0) {
      page().push_back(LineOp{QLineF(x0, y_, x0 + width, y_), grid, grid_colour});
      for (const CellBox& c : row.cells) {
        page().push_back(LineOp{QLineF(x0 + c.x, y_, x0 + c.x, y_ + row.height), grid, grid_colour});
      }
      page().push_back(LineOp{QLineF(x0 + width, y_, x0 + width, y_ + row.height), grid, grid_colour});
    }
    y_ += row.height;
  }

  // Draws the line under the last row painted on a page, so it has to run while y_ still stands at
  // that row's bottom, before new_page() resets it.
  void close_table(const Table& t, double x0, double width) {
    if (t.grid_pt > 0) {
      page().push_back(LineOp{QLineF(x0, y_, x0 + width, y_), t.grid_pt * pt_,
                              colour(t.grid_color, QColor(0x80, 0x80, 0x80))});
    }
  }

  void put(const Table& t) {
    if (t.widths_mm.empty() || t.rows.empty()) return;
    // Left edges of the columns plus the right edge of the last, one entry more than there are
    // columns: widths of 20 and 30 mm give 0, 20 and 50 mm in device units. That is why lay_row
    // may index col + span.
    std::vector<double> col_x{0.0};
    for (double w : t.widths_mm) col_x.push_back(col_x.back() + w * mm_);
    const double width = col_x.back();
    // Centres the table; one wider than the page overhangs equally on both sides.
    const double x0 = (w_ - width) / 2.0;
    std::vector<RowBox> rows;
    rows.reserve(t.rows.size());
    for (size_t r = 0; r < t.rows.size(); ++r) rows.push_back(lay_row(t, r, col_x));
    const size_t heads = std::min<size_t>(static_cast<size_t>(std::max(t.header_rows, 0)), rows.size());
    double head_h = 0.0;
    for (size_t r = 0; r < heads; ++r) head_h += rows[r].height;
    // Asks for the header rows and the first body row together, so a header isn't left alone at
    // the foot of a page.
    fit(head_h + (rows.size() > heads ? rows[heads].height : 0.0));
    for (size_t r = 0; r < rows.size(); ++r) {
      if (y_ > 0 && y_ + rows[r].height > h_ + 0.01) {
        close_table(t, x0, width);
        new_page();
        // If the break falls within the header rows themselves, none are repeated, as the loop is
        // still painting them.
        if (r >= heads) {
          for (size_t k = 0; k < heads; ++k) paint_row(t, rows[k], x0, width);
        }
      }
      paint_row(t, rows[r], x0, width);
    }
    close_table(t, x0, width);
  }

  // Serves as the map key for fonts_, which needs the strict ordering given by operator<.
  struct FontKey {
    std::string family;
    double size;
    bool bold, italic;
    bool operator<(const FontKey& o) const {
      return std::tie(family, size, bold, italic) < std::tie(o.family, o.size, o.bold, o.italic);
    }
  };

  QPaintDevice& device_;
  double w_, h_;
  double mm_ = 1.0, pt_ = 1.0;
  // Distance from the top of the current page to where the next item goes; zero means nothing has
  // taken room there yet.
  double y_ = 0.0;
  bool break_next_ = false;
  std::vector<Page> pages_;
  std::map<FontKey, QFont> fonts_;
  std::vector<std::unique_ptr<TextBox>> texts_;
  std::vector<std::unique_ptr<QImage>> images_;
};

void paint_page(QPainter& painter, const Page& page) {
  for (const PageOp& op : page) {
    if (const auto* f = std::get_if<FillOp>(&op)) {
      painter.fillRect(f->rect, f->colour);
    } else if (const auto* l = std::get_if<LineOp>(&op)) {
      QPen pen(l->colour);
      pen.setWidthF(l->width);
      // Square caps extend each end by half the pen width, which closes the corners where grid
      // lines meet.
      pen.setCapStyle(Qt::SquareCap);
      painter.setPen(pen);
      painter.drawLine(l->line);
    } else if (const auto* t = std::get_if<TextOp>(&op)) {
      painter.setPen(t->ink);
      for (int i = t->first_line; i < t->end_line; ++i) t->layout->lineAt(i).draw(&painter, t->origin);
    } else if (const auto* im = std::get_if<ImageOp>(&op)) {
      painter.drawImage(im->rect, *im->image);
    }
  }
}

}  // namespace

// Returns the number of pages painted, at least one even for an empty story. Pass new_page_first
// when the device's current page is already in use. The progress callback runs before each page
// with its zero-based index and the total; returning false throws StoryCancelled, leaving the
// earlier pages painted.
int paint_story(QPainter& painter, QPagedPaintDevice& device, const Story& story, bool new_page_first,
                const StoryProgress& progress) {
  StoryLayout layout(device, device.width(), device.height());
  for (const Flowable& f : story) layout.add(f);
  std::vector<Page>& pages = layout.pages();
  while (pages.size() > 1 && pages.back().empty()) pages.pop_back();
  const int n = static_cast<int>(pages.size());
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (int p = 0; p < n; ++p) {
    if (progress && !progress(p, n)) throw StoryCancelled();
    // The device already has a current page when painting begins, so a new one is needed only
    // between pages or on request.
    if (p > 0 || new_page_first) device.newPage();
    paint_page(painter, pages[static_cast<size_t>(p)]);
  }
  return n;
}

// The page count is written to `pages` only after the PDF has been completed, and a null pointer
// is accepted. StoryCancelled from the progress callback passes through to the caller.
QByteArray render_a4_pdf(const Story& story, const std::string& title, int* pages, const StoryProgress& progress) {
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
    // Declared after the writer so that it is destroyed first, also when an exception leaves the
    // block; a painter must not outlive its device.
    QPainter painter;
    if (!painter.begin(&writer)) throw std::runtime_error("PDFを書き出せませんでした。");
    n = paint_story(painter, writer, story, false, progress);
    if (!painter.end()) throw std::runtime_error("PDFを書き出せませんでした。");
  }
  if (pages) *pages = n;
  return bytes;
}

}  // namespace korvane::pdf
