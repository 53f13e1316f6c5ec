/*
 * Turns figure names into painted pixmaps and adds them to a text document as image resources that
 * guide HTML can refer to. install_diagrams() walks the wanted names, make_diagram() looks each
 * one up in DIAGRAMS, and paint_diagram() prepares the canvas and runs the painter found. Nothing
 * is cached, so a repeated call paints again.
 */
#include "ui/guide/guide_diagrams.h"

#include "ui/guide/guide_diagram_painters.h"
#include "ui/guide/guide_diagram_primitives.h"

#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

namespace korvane {

// The size is part of the type: an extra entry fails to compile, but a missing one leaves null
// pointers at the end. Change the 28 here and in the header together with the list.
const std::array<DiagramEntry, 28> DIAGRAMS = {
    DiagramEntry{"overview", &diagram::paint_overview},
    DiagramEntry{"open", &diagram::paint_open},
    DiagramEntry{"modes", &diagram::paint_modes},
    DiagramEntry{"click_area", &diagram::paint_click_area},
    DiagramEntry{"drag_select", &diagram::paint_drag_select},
    DiagramEntry{"add_subtract", &diagram::paint_add_subtract},
    DiagramEntry{"two_point", &diagram::paint_two_point},
    DiagramEntry{"corner_connect", &diagram::paint_corner_connect},
    DiagramEntry{"corner_cut", &diagram::paint_corner_cut},
    DiagramEntry{"snap", &diagram::paint_snap},
    DiagramEntry{"room_detect", &diagram::paint_room_detect},
    DiagramEntry{"ai_batch", &diagram::paint_ai_batch},
    DiagramEntry{"scale", &diagram::paint_scale},
    DiagramEntry{"manual", &diagram::paint_manual},
    DiagramEntry{"distance", &diagram::paint_distance},
    DiagramEntry{"edit_line", &diagram::paint_edit_line},
    DiagramEntry{"export", &diagram::paint_export},
    DiagramEntry{"save_restore", &diagram::paint_save_restore},
    DiagramEntry{"replace", &diagram::paint_replace},
    DiagramEntry{"slope", &diagram::paint_slope},
    DiagramEntry{"repeat", &diagram::paint_repeat},
    DiagramEntry{"split", &diagram::paint_split},
    DiagramEntry{"copy_paste", &diagram::paint_copy_paste},
    DiagramEntry{"survey", &diagram::paint_survey},
    DiagramEntry{"tools", &diagram::paint_tools},
    DiagramEntry{"symbol_count", &diagram::paint_symbol_count},
    DiagramEntry{"room_finish", &diagram::paint_room_finish},
    DiagramEntry{"compare", &diagram::paint_compare},
};

const std::array<ToolbarLabel, 15> TOOLBAR_LABELS = {
    ToolbarLabel{"open", "📂 開く"},
    ToolbarLabel{"save", "💾 保存"},
    ToolbarLabel{"restore", "📁 復元"},
    ToolbarLabel{"image", "🖼 画像出力"},
    ToolbarLabel{"output", "📤 出力"},
    ToolbarLabel{"help", "❓ ヘルプ"},
    ToolbarLabel{"measure", "📐 計測モード"},
    ToolbarLabel{"edit", "✏ 編集モード"},
    ToolbarLabel{"manual", "📌 手動計測モード"},
    ToolbarLabel{"distance", "📏 距離計測"},
    ToolbarLabel{"text", "✏ テキスト注記"},
    ToolbarLabel{"replace", "🔁 差し替え"},
    ToolbarLabel{"formula", "📐 計算根拠"},
    ToolbarLabel{"tools", "🧰 集計"},
    ToolbarLabel{"keys", "⌨ キー設定"},
};

QStringList diagram_names() {
  QStringList out;
  out.reserve(static_cast<qsizetype>(DIAGRAMS.size()));
  for (const DiagramEntry& e : DIAGRAMS) out << QString::fromLatin1(e.name);
  return out;
}

QString toolbar_label(std::string_view key) {
  for (const ToolbarLabel& l : TOOLBAR_LABELS) {
    if (key == l.key) return QString::fromUtf8(l.caption);
  }
  return {};
}

// The pixmap is declared before the painter, so it is still alive when the painter is destroyed.
QPixmap paint_diagram(DiagramPainter paint, int w, int h) {
  QPixmap pixmap;
  QPainter p;
  diagram::canvas(pixmap, p, w, h);
  try {
    paint(p, w, h);
  } catch (...) {
    p.end();
    throw;
  }
  // Painting must be over before the pixmap is handed out, since it is the painter's device until
  // then.
  p.end();
  return pixmap;
}

QPixmap make_diagram(const QString& name, int w, int h) {
  for (const DiagramEntry& e : DIAGRAMS) {
    if (name == QLatin1String(e.name)) return paint_diagram(e.paint, w, h);
  }
  return {};
}

int install_diagrams(QTextDocument* document, const QStringList& names) {
  if (document == nullptr) return 0;
  // An empty list stands for the whole table, so passing one cannot mean "no figures".
  const QStringList wanted = names.isEmpty() ? diagram_names() : names;
  int registered = 0;
  for (const QString& name : wanted) {
    const QPixmap pixmap = make_diagram(name);
    // Skipped names are not counted: "open", "nope", "scale" gives 2.
    if (pixmap.isNull()) continue;
    // The address must equal the image source written by _fig(). If a later painter throws, the
    // figures added so far stay in the document.
    document->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("diag:") + name), pixmap);
    ++registered;
  }
  return registered;
}

int install_diagrams(QTextEdit* browser, const QStringList& names) {
  return browser == nullptr ? 0 : install_diagrams(browser->document(), names);
}

}  // namespace korvane
