/*
 * Keeps the fixed table of keyboard actions and answers questions about a user's key map against
 * it. The lookups, the conflict report, the store changes and the help page go through the same
 * table, so its order fixes their results. A map entry overrides the table default, and an entry
 * with empty text means that the action has no key. The help page is assembled as one HTML string
 * by a small builder that leaves out rows for actions without a key.
 */
#include "core/platform/key_bindings.h"

#include <algorithm>

namespace korvane::shortcuts {

namespace {

// Order matters: when two actions hold the same key, action_for_key_text returns the earlier one.
// The ids are also the keys of a KeyMap, so renaming one detaches the entries saved under the old
// id.
const std::vector<KeyAction> kActions = {
    {"undo", "戻る（Undo）", "Ctrl+Z", KeyScope::View},
    {"redo", "進む（Redo）", "Ctrl+Y", KeyScope::View},
    {"copy", "コピー（編集＝線／計測・手動計測＝計測した図形）", "Ctrl+C", KeyScope::View},
    {"paste", "貼り付け（編集＝線／計測・手動計測＝手動計測の図形として）", "Ctrl+V", KeyScope::View},
    {"delete", "削除（編集＝選んだ線／距離＝選んだ線分／手動計測＝光らせた図形）", "Del", KeyScope::View},
    {"select_similar", "似た形の候補を一括選択（計測モード）", "Tab", KeyScope::View},
    {"constraint_h", "線分を水平に固定（編集モード）", "H", KeyScope::View},
    {"constraint_v", "線分を垂直に固定（編集モード）", "V", KeyScope::View},
    {"save_project", "プロジェクト保存", "Ctrl+S", KeyScope::Window},
    {"open_project", "プロジェクト復元", "Ctrl+O", KeyScope::Window},
    {"open_drawing", "図面を開く", "", KeyScope::Window},
    {"replace_drawing", "図面を差し替える（計測を引き継ぐ）", "", KeyScope::Window},
    {"mode_measure", "計測モードへ", "", KeyScope::Window},
    {"mode_edit", "編集モードへ", "", KeyScope::Window},
    {"mode_manual", "手動計測モードへ", "", KeyScope::Window},
    {"mode_text", "テキスト注記モードへ", "", KeyScope::Window},
    {"mode_distance", "距離計測モードへ", "", KeyScope::Window},
    {"show_formula", "計算根拠を見る", "", KeyScope::Window},
    {"export_image", "図面を画像出力", "", KeyScope::Window},
    {"help", "ヘルプ", "", KeyScope::Window},
};

const std::vector<FixedKey> kFixedKeys = {
    {"Esc", "操作中の取消し（取消すものが無ければ 1 つ戻す）"},
    {"マウスホイール", "ズーム"},
    {"中ボタンドラッグ", "パン（スクロール）"},
};

}  // namespace

const std::vector<KeyAction>& key_actions() { return kActions; }

// The pointer stays valid for as long as the table does, since the table is constant; an unknown
// id gives null.
const KeyAction* find_key_action(std::string_view id) {
  for (const auto& a : kActions) {
    if (a.id == id) return &a;
  }
  return nullptr;
}

const std::vector<FixedKey>& fixed_keys() { return kFixedKeys; }

bool is_shift_tolerant(std::string_view id) { return id == "constraint_h" || id == "constraint_v"; }

std::string key_or_default(const KeyMap& keymap, std::string_view id) {
  auto it = keymap.find(std::string(id));
  // An entry with empty text is returned as it is, so an action whose key was cleared does not
  // fall back to its default.
  if (it != keymap.end()) return it->second;
  const KeyAction* a = find_key_action(id);
  return a ? std::string(a->default_key) : std::string();
}

// Works on effective keys, so a default can clash with a changed entry: a map holding just copy =
// "Ctrl+Z" yields {"Ctrl+Z", [undo, copy]}.
std::vector<KeyConflict> conflicts(const KeyMap& keymap) {
  std::vector<KeyConflict> groups;
  for (const auto& a : kActions) {
    std::string key = key_or_default(keymap, a.id);
    // Actions without a key are skipped; otherwise all of them would form one group under the
    // empty text.
    if (key.empty()) continue;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const KeyConflict& g) { return g.key == key; });
    if (it == groups.end()) {
      groups.push_back({key, {std::string(a.id)}});
    } else {
      it->ids.emplace_back(a.id);
    }
  }
  std::vector<KeyConflict> result;
  for (auto& g : groups) {
    if (g.ids.size() >= 2) result.push_back(std::move(g));
  }
  // Esc is reported even for a single action. If two actions hold it, the result has their shared
  // group and then one entry for each of them.
  for (const auto& a : kActions) {
    if (key_or_default(keymap, a.id) == "Esc") result.push_back({"Esc", {std::string(a.id)}});
  }
  return result;
}

std::optional<std::string> action_for_key_text(const KeyMap& keymap, std::string_view key_text,
                                               std::string_view shift_base,
                                               std::optional<KeyScope> scope) {
  if (key_text.empty()) return std::nullopt;
  auto in_scope = [&](const KeyAction& a) { return !scope || a.scope == *scope; };
  for (const auto& a : kActions) {
    if (!in_scope(a)) continue;
    // Unlike key_or_default, this does not fall back to the table default: an action missing from
    // the map cannot match, so callers need a map that already holds the defaults.
    auto it = keymap.find(std::string(a.id));
    if (it != keymap.end() && !it->second.empty() && it->second == key_text) {
      return std::string(a.id);
    }
  }
  // Runs after the exact pass has failed for all actions in scope, so a binding of its own on
  // "Shift+H" wins. Without one, key text "Shift+H" with base "H" finds constraint_h.
  if (!shift_base.empty()) {
    for (const auto& a : kActions) {
      if (!is_shift_tolerant(a.id) || !in_scope(a)) continue;
      auto it = keymap.find(std::string(a.id));
      if (it != keymap.end() && !it->second.empty() && it->second == shift_base) {
        return std::string(a.id);
      }
    }
  }
  return std::nullopt;
}

std::vector<std::pair<std::string, std::optional<std::string>>> keymap_store_changes(
    const KeyMap& keymap, const std::function<std::string(std::string_view)>& normalize) {
  std::vector<std::pair<std::string, std::optional<std::string>>> changes;
  for (const auto& a : kActions) {
    // Both sides are normalized before comparing, so a different spelling of the default counts as
    // unchanged.
    const std::string def = normalize(a.default_key);
    auto it = keymap.find(std::string(a.id));
    const std::string value = it != keymap.end() ? normalize(it->second) : def;
    if (value == def) {
      changes.emplace_back(std::string(a.id), std::nullopt);
    } else {
      // This includes an empty value where the default is not empty: a cleared "Ctrl+Z" is written
      // as empty text, because removing the entry would bring the default back.
      changes.emplace_back(std::string(a.id), value);
    }
  }
  return changes;
}

namespace {

constexpr std::string_view kTableOpen =
    "<table style=\"font-size:18px; color:#e0e0e0; line-height:2.0;\" cellpadding=\"8\">";
constexpr std::string_view kH2Open = "<h2 style=\"color:#00d4aa; font-size:22px;\">";

// Collects the page in html_ while the caller adds rows in display order. It keeps references to
// the map and the display function, so both must outlive it.
class HelpPage {
 public:
  HelpPage(const KeyMap& keymap, const std::function<std::string(std::string_view)>& display)
      : keymap_(keymap), display_(display) {}

  std::string key(std::string_view id) const { return key_or_default(keymap_, id); }
  std::string shown(std::string_view id) const { return display_(key(id)); }

  void table_begin() { html_ += kTableOpen; }
  void table_end() { html_ += "</table>"; }

  // `wide`: the first row of a table, whose key cell sets the column width.
  void row(std::string_view key_cell, std::string_view text, bool wide = false) {
    html_ += "<tr><td style=\"color:#81d4fa; font-weight:bold;";
    if (wide) html_ += " width:200px;";
    html_ += "\">";
    html_ += key_cell;
    html_ += "</td><td>";
    html_ += text;
    html_ += "</td></tr>";
  }
  // A row for an action, left out when the action has no key.
  void action_row(std::string_view id, std::string_view text, bool wide = false) {
    if (key(id).empty()) return;
    row(shown(id), text, wide);
  }
  void h2(std::string_view title) {
    html_ += "<br>";
    html_ += kH2Open;
    html_ += title;
    html_ += "</h2>";
  }
  void raw(std::string_view s) { html_ += s; }
  // Moves the text out, so this is the last call on a page.
  std::string take() { return std::move(html_); }

 private:
  const KeyMap& keymap_;
  const std::function<std::string(std::string_view)>& display_;
  std::string html_;
};

}  // namespace

std::string shortcut_help_html(const KeyMap& given, std::string_view /*app_version*/,
                               const std::function<std::string(std::string_view)>& display) {
  KeyMap defaults;
  for (const auto& a : kActions) defaults[std::string(a.id)] = std::string(a.default_key);
  // Just a wholly empty map is replaced. In a partly filled one, key() still supplies the default
  // of each missing action. `defaults` lives in this scope because the page keeps a reference to
  // the map.
  const KeyMap& keymap = given.empty() ? defaults : given;
  HelpPage p(keymap, display);

  p.raw("<div style=\"padding:20px;\">");
  p.raw("<h1 style=\"color:#4FC3F7; font-size:28px;\">⌨️ ショートカット一覧</h1>");
  p.raw("<p style=\"color:#aaa; font-size:15px;\">キーはツールバーの「⌨ キー設定」で変えられます"
        "（空いている操作にもキーを付けられます）。</p>");
  p.raw("<hr style=\"border-color:#333;\">");

  p.table_begin();
  p.row("ESC",
        "操作中のキャンセル（2点で枠の1点目・コーナー操作・線分追加・線で分けるの1点目など）<br>"
        "キャンセルするものが無ければ 1つ戻す（Undo）",
        true);
  p.action_row("undo", "戻る（Undo）");
  p.action_row("redo", "進む（Redo）");
  p.action_row("save_project", "プロジェクト保存");
  p.action_row("open_project",
               "プロジェクト復元（保存した .dxfprj を開く）<br>"
               "<span style=\"color:#888; font-size:14px;\">DXF/DWG/JWW 図面は「📂 開く」ボタン、"
               "またはウィンドウへドラッグ&amp;ドロップ</span>");
  for (std::string_view id : {"open_drawing", "replace_drawing", "mode_measure", "mode_edit",
                              "mode_manual", "mode_text", "mode_distance", "show_formula",
                              "export_image", "help"}) {
    // The result is dereferenced unchecked, so each id in this list must exist in kActions.
    p.action_row(id, find_key_action(id)->label);
  }
  p.row("マウスホイール", "ズーム");
  p.row("中ボタンドラッグ", "パン（スクロール）");
  p.table_end();

  p.h2("📐 計測モード固有");
  p.table_begin();
  p.row("Ctrl+ドラッグ", "範囲選択（追加）＝素の左ドラッグと同じ", true);
  p.row("Shift+ドラッグ", "範囲解除");
  p.row("Ctrl+クリック", "コーナー接続（離れた線を角でつなぐ）");
  p.row("Alt+クリック / Alt+ドラッグ", "コーナーカット / 範囲一括トリム");
  p.action_row("select_similar", "類似形状の候補が出ているとき一括選択");
  p.action_row("copy", "選んだ図形の形をコピー（貼り付けは手動計測の図形として）");
  p.action_row("paste", "コピーした形を手動計測の図形として貼り付け（マウスの位置へ）");
  p.table_end();

  p.h2("✏ 編集モード固有");
  p.table_begin();
  p.action_row("constraint_h", "線分を水平に固定（もう一度押すと🧲自動へ戻る）", true);
  p.action_row("constraint_v", "線分を垂直に固定（もう一度押すと🧲自動へ戻る）");
  p.action_row("delete", "選択した図形を削除");
  {
    // Joins the keys that are set: "Ctrl+C / Ctrl+V" with both, one alone without a separator, and
    // no row when both are cleared.
    std::string keys;
    for (std::string_view id : {"copy", "paste"}) {
      if (p.key(id).empty()) continue;
      if (!keys.empty()) keys += " / ";
      keys += p.shown(id);
    }
    if (!keys.empty()) p.row(keys, "選択図形のコピー / ペースト");
  }
  p.table_end();

  p.h2("📌 手動計測モード固有");
  p.table_begin();
  p.action_row("delete", "集計の行クリックで光らせた図形を削除", true);
  p.action_row("copy", "光らせた図形（無ければ最後に確定した図形）の形をコピー");
  p.action_row("paste", "コピーした形を貼り付け（マウスの位置へ）");
  p.row("ESC", "線で分けるの1点目 → 作業中の図形の順に取り消し");
  p.table_end();

  p.raw("<br>");
  // The heading depends on the same key as the section's one row, so clearing the delete key
  // removes the section instead of leaving an empty table.
  if (!p.key("delete").empty()) {
    p.raw(kH2Open);
    p.raw("📏 距離計測モード固有</h2>");
    p.table_begin();
    p.row(p.shown("delete") + " / Backspace", "選んだ線分を削除", true);
    p.table_end();
    p.raw("<br>");
  }
  p.raw("</div>");
  return p.take();
}

}  // namespace korvane::shortcuts
