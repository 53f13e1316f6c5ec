// The GUI application, PDF read-back through poppler's tools and story
// look-ups for the PDF report tests.
#pragma once

#include "core/formula/formula_builder.h"
#include "io/export/pdf_exporter.h"
#include "io/export/workbook_fixtures.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace korvane::testing_pdf {

using testing_workbook::TempDir;

// Fonts and text layout need a QGuiApplication; io_tests has none of its
// own, so the first PDF test makes one (offscreen) for the whole run.
inline void ensure_gui_app() {
  static int argc = 1;
  static char name[] = "io_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
}

// Standard output of a command (paths in tests are plain temporary paths).
inline std::string run(const std::string& cmd) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  if (!p) return out;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p.get())) > 0) out.append(buf.data(), n);
  return out;
}

inline bool have_poppler() { return !run("command -v pdftotext pdffonts pdfinfo 2>/dev/null").empty(); }

// The text of each page (pdftotext splits pages by form feeds).
inline std::vector<std::string> pdf_pages(const std::string& path) {
  const std::string all = run("pdftotext -layout '" + path + "' - 2>/dev/null");
  std::vector<std::string> pages;
  size_t start = 0;
  for (size_t p = all.find('\f'); p != std::string::npos; p = all.find('\f', start)) {
    pages.push_back(all.substr(start, p - start));
    start = p + 1;
  }
  if (start < all.size() && all.find_first_not_of(" \n", start) != std::string::npos) pages.push_back(all.substr(start));
  return pages;
}

inline std::string pdf_text(const std::string& path) { return run("pdftotext -layout '" + path + "' - 2>/dev/null"); }

// Positions of the texts in order; npos for one not found after the last.
inline std::vector<size_t> positions_in_order(const std::string& hay, const std::vector<std::string>& needles) {
  std::vector<size_t> out;
  size_t from = 0;
  for (const std::string& n : needles) {
    const size_t p = hay.find(n, from);
    out.push_back(p);
    if (p != std::string::npos) from = p + n.size();
  }
  return out;
}

// A regular polygon of n vertices about (cx, cy), radius r, with its exact
// area.
inline EntityPtr regular_polygon(long long id, int n, double r, double cx = 0, double cy = 0) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    e->points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  e->area = FormulaBuilder::polygon_area(e->points);
  e->centroid = {cx, cy};
  return e;
}

// The paragraphs of a story, by text.
inline std::vector<const pdf::Paragraph*> paragraphs(const pdf::Story& s) {
  std::vector<const pdf::Paragraph*> out;
  for (const auto& f : s)
    if (const auto* p = std::get_if<pdf::Paragraph>(&f)) out.push_back(p);
  return out;
}
inline std::vector<const pdf::Table*> tables(const pdf::Story& s) {
  std::vector<const pdf::Table*> out;
  for (const auto& f : s)
    if (const auto* t = std::get_if<pdf::Table>(&f)) out.push_back(t);
  return out;
}
inline const pdf::Paragraph* find_para(const pdf::Story& s, const std::string& text) {
  for (const auto* p : paragraphs(s))
    if (p->text() == text) return p;
  return nullptr;
}
inline bool has_para_starting(const pdf::Story& s, const std::string& head) {
  for (const auto* p : paragraphs(s))
    if (p->text().rfind(head, 0) == 0) return true;
  return false;
}
// Index of the flowable that is a paragraph with `text`, or -1.
inline int index_of_para(const pdf::Story& s, const std::string& text) {
  for (size_t i = 0; i < s.size(); ++i)
    if (const auto* p = std::get_if<pdf::Paragraph>(&s[i]); p && p->text() == text) return static_cast<int>(i);
  return -1;
}
// The first table after flowable `from`.
inline const pdf::Table* table_after(const pdf::Story& s, int from) {
  for (size_t i = static_cast<size_t>(std::max(from, 0)); i < s.size(); ++i)
    if (const auto* t = std::get_if<pdf::Table>(&s[i])) return t;
  return nullptr;
}

}  // namespace korvane::testing_pdf
