#include "io/export/workbook_writer.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace korvane {

WorkbookInUseError::WorkbookInUseError() : WorkbookWriteError(WORKBOOK_IN_USE_MESSAGE) {}

namespace {

lxw_color_t to_color(const std::string& hex) { return static_cast<lxw_color_t>(std::stoul(hex, nullptr, 16)); }

void check(lxw_error err, const std::string& what) {
  if (err == LXW_NO_ERROR) return;
  throw WorkbookWriteError("Excelファイルを作成できませんでした（" + what + "）: " + lxw_strerror(err));
}

uint8_t h_align(HAlign a) {
  switch (a) {
    case HAlign::Left: return LXW_ALIGN_LEFT;
    case HAlign::Center: return LXW_ALIGN_CENTER;
    case HAlign::Right: return LXW_ALIGN_RIGHT;
    case HAlign::None: break;
  }
  return LXW_ALIGN_NONE;
}

uint8_t v_align(VAlign a) {
  switch (a) {
    case VAlign::Top: return LXW_ALIGN_VERTICAL_TOP;
    case VAlign::Center: return LXW_ALIGN_VERTICAL_CENTER;
    case VAlign::Bottom: return LXW_ALIGN_VERTICAL_BOTTOM;
    case VAlign::None: break;
  }
  return LXW_ALIGN_NONE;
}

// One library format per distinct style; cells share them.
class FormatCache {
 public:
  explicit FormatCache(lxw_workbook* book) : book_(book) {}

  lxw_format* get(const CellStyle& s) {
    // Neighbouring cells mostly share their style.
    if (last_ && s == last_->first) return last_->second;
    if (s == CellStyle{}) return nullptr;
    auto it = cache_.find(s);
    if (it != cache_.end()) {
      last_ = &*it;
      return it->second;
    }
    lxw_format* f = workbook_add_format(book_);
    if (!f) throw WorkbookWriteError("Excelファイルを作成できませんでした（書式を追加できません）。");
    if (s.bold) format_set_bold(f);
    if (s.italic) format_set_italic(f);
    if (s.size > 0) format_set_font_size(f, s.size);
    if (!s.font_color.empty()) format_set_font_color(f, to_color(s.font_color));
    if (!s.fill.empty()) {
      format_set_pattern(f, LXW_PATTERN_SOLID);
      format_set_bg_color(f, to_color(s.fill));
    }
    if (s.border) format_set_border(f, LXW_BORDER_THIN);
    if (s.h_align != HAlign::None) format_set_align(f, h_align(s.h_align));
    if (s.v_align != VAlign::None) format_set_align(f, v_align(s.v_align));
    if (s.wrap) format_set_text_wrap(f);
    if (!s.num_format.empty()) format_set_num_format(f, s.num_format.c_str());
    if (s.bottom_border) format_set_bottom(f, s.bottom_medium ? LXW_BORDER_MEDIUM : LXW_BORDER_THIN);
    if (!s.border_color.empty()) format_set_border_color(f, to_color(s.border_color));
    if (!s.font_name.empty()) format_set_font_name(f, s.font_name.c_str());
    last_ = &*cache_.emplace(s, f).first;
    return f;
  }

 private:
  lxw_workbook* book_;
  std::map<CellStyle, lxw_format*> cache_;
  const std::pair<const CellStyle, lxw_format*>* last_ = nullptr;
};

void write_cell(lxw_worksheet* ws, lxw_row_t r, lxw_col_t c, const SheetCell& cell, lxw_format* f) {
  lxw_error err;
  if (const auto* d = std::get_if<double>(&cell.value)) {
    err = worksheet_write_number(ws, r, c, *d, f);
  } else if (const auto* t = std::get_if<std::string>(&cell.value)) {
    err = worksheet_write_string(ws, r, c, t->c_str(), f);
  } else {
    err = worksheet_write_blank(ws, r, c, f);
  }
  if (err != LXW_NO_ERROR) check(err, cell_ref(static_cast<int>(r) + 1, static_cast<int>(c) + 1));
}

void write_sheet(lxw_workbook* book, FormatCache& formats, const SheetModel& sheet) {
  lxw_worksheet* ws = workbook_add_worksheet(book, sheet.name().c_str());
  if (!ws) throw WorkbookWriteError("Excelファイルを作成できませんでした（シート「" + sheet.name() + "」を追加できません）。");

  const PageSetup& p = sheet.page();
  worksheet_set_paper(ws, static_cast<uint8_t>(p.paper));
  if (p.landscape)
    worksheet_set_landscape(ws);
  else
    worksheet_set_portrait(ws);
  worksheet_set_margins(ws, p.margin_left, p.margin_right, p.margin_top, p.margin_bottom);
  // Header and footer margins other than the format's 0.3 inch.
  if (p.margin_header != 0.3 && p.margin_header > 0) {
    lxw_header_footer_options o{};
    o.margin = p.margin_header;
    check(worksheet_set_header_opt(ws, "", &o), sheet.name() + " ヘッダー余白");
  }
  if (p.margin_footer != 0.3 && p.margin_footer > 0) {
    lxw_header_footer_options o{};
    o.margin = p.margin_footer;
    check(worksheet_set_footer_opt(ws, "", &o), sheet.name() + " フッター余白");
  }
  if (p.center_horizontally) worksheet_center_horizontally(ws);
  worksheet_fit_to_pages(ws, static_cast<uint16_t>(p.fit_width), static_cast<uint16_t>(p.fit_height));

  for (const auto& [col, width] : sheet.widths()) {
    auto c = static_cast<lxw_col_t>(col - 1);
    check(worksheet_set_column(ws, c, c, width, nullptr), sheet.name() + " 列幅");
  }
  for (const auto& [row, height] : sheet.heights())
    check(worksheet_set_row(ws, static_cast<lxw_row_t>(row - 1), height, nullptr), sheet.name() + " 行高");

  // Merged ranges carry the text and style of their first cell; the other
  // cells of a range are written as styled blanks by the library.
  std::map<std::pair<int, int>, bool> merged;
  for (const auto& m : sheet.merges()) {
    const SheetCell* first = nullptr;
    if (auto it = sheet.cells().find({m.first_row, m.first_col}); it != sheet.cells().end()) first = &it->second;
    std::string text;
    lxw_format* f = nullptr;
    if (first) {
      if (const auto* t = std::get_if<std::string>(&first->value)) text = *t;
      f = formats.get(first->style);
    }
    check(worksheet_merge_range(ws, static_cast<lxw_row_t>(m.first_row - 1), static_cast<lxw_col_t>(m.first_col - 1),
                                static_cast<lxw_row_t>(m.last_row - 1), static_cast<lxw_col_t>(m.last_col - 1),
                                text.c_str(), f),
          sheet.name() + " " + cell_ref(m.first_row, m.first_col));
    if (first && std::holds_alternative<double>(first->value))
      write_cell(ws, static_cast<lxw_row_t>(m.first_row - 1), static_cast<lxw_col_t>(m.first_col - 1), *first, f);
    merged[{m.first_row, m.first_col}] = true;
  }

  for (const auto& [pos, cell] : sheet.cells()) {
    if (merged.count(pos)) continue;
    lxw_format* f = formats.get(cell.style);
    if (std::holds_alternative<std::monostate>(cell.value) && !f) continue;
    write_cell(ws, static_cast<lxw_row_t>(pos.first - 1), static_cast<lxw_col_t>(pos.second - 1), cell, f);
  }
}

struct BookCloser {
  void operator()(lxw_workbook* b) const {
    if (b) workbook_close(b);
  }
};

bool access_denied(int err) { return err == EACCES || err == EPERM || err == EBUSY || err == ETXTBSY; }

lxw_workbook* new_book(const std::filesystem::path& path) {
  lxw_workbook* wb = workbook_new(path.string().c_str());
  if (!wb) throw WorkbookWriteError("Excelファイルを作成できませんでした（メモリ不足）。");
  return wb;
}

// Saves a workbook whose sheets are all added; the library creates the
// file only here.
void close_book(lxw_workbook* wb, const std::filesystem::path& path) {
  errno = 0;
  lxw_error err = workbook_close(wb);
  int sys_err = errno;
  if (err == LXW_NO_ERROR) return;
  if (err == LXW_ERROR_CREATING_XLSX_FILE) {
    if (access_denied(sys_err)) throw WorkbookInUseError();
    std::string reason = sys_err == ENOENT ? std::string("保存先のフォルダが見つかりません")
                                           : std::string(std::strerror(sys_err ? sys_err : EIO));
    throw WorkbookWriteError("Excelファイルを作成できませんでした: " + path.string() + "\n（" + reason + "）");
  }
  throw WorkbookWriteError("Excelファイルを保存できませんでした: " + path.string() + "\n（" + lxw_strerror(err) + "）");
}

}  // namespace

void write_workbook(const WorkbookModel& book, const std::filesystem::path& path) {
  // A workbook that fails half-way is freed without being closed.
  lxw_workbook* wb = new_book(path);
  try {
    FormatCache formats(wb);
    for (const auto& sheet : book.sheets) write_sheet(wb, formats, sheet);
  } catch (...) {
    lxw_workbook_free(wb);
    throw;
  }
  close_book(wb, path);
}

// The library workbook is touched by the writer thread only, until
// finish() has joined it.
struct WorkbookStream::Impl {
  explicit Impl(const std::filesystem::path& p) : path(p), book(new_book(p)), formats(book) {}

  std::filesystem::path path;
  lxw_workbook* book = nullptr;
  FormatCache formats;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<SheetModel> queue;
  bool closing = false;
  std::exception_ptr failure;
  std::thread thread;

  void run() {
    for (;;) {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return closing || !queue.empty(); });
      if (queue.empty()) return;
      SheetModel sheet = std::move(queue.front());
      queue.pop_front();
      const bool failed = failure != nullptr;
      lock.unlock();
      if (failed) continue;  // the rest is only freed
      try {
        write_sheet(book, formats, sheet);
      } catch (...) {
        std::lock_guard relock(mutex);
        failure = std::current_exception();
      }
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      closing = true;
    }
    ready.notify_one();
    if (thread.joinable()) thread.join();
  }
};

WorkbookStream::WorkbookStream(const std::filesystem::path& path) : impl_(std::make_unique<Impl>(path)) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

WorkbookStream::~WorkbookStream() {
  if (!impl_) return;
  impl_->stop();
  if (impl_->book) lxw_workbook_free(impl_->book);
}

void WorkbookStream::add(SheetModel sheet) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->failure) std::rethrow_exception(impl_->failure);
    impl_->queue.push_back(std::move(sheet));
  }
  impl_->ready.notify_one();
}

void WorkbookStream::finish() {
  impl_->stop();
  lxw_workbook* wb = std::exchange(impl_->book, nullptr);
  if (impl_->failure) {
    lxw_workbook_free(wb);
    std::rethrow_exception(impl_->failure);
  }
  close_book(wb, impl_->path);
}

}  // namespace korvane
