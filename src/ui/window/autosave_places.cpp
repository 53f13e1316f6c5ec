/*
 * Works out where a drawing's autosave may lie, keeps the list of drawings that got one, and
 * judges whether an autosave is worth offering. The list sits under one key of the main settings
 * and is rewritten as a whole with each remembered drawing. Settings that cannot be read count as
 * an empty list, and a failed write is dropped, so remembering never disturbs the save itself.
 */
#include "ui/window/autosave_places.h"

#include "io/platform/settings_store.h"
#include "io/platform/user_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace korvane {

namespace {

const QString kSuffix = QStringLiteral(".dxfprj_autosave");
const QString kRememberedKey = QStringLiteral("autosaved_drawings");
constexpr int kRemembered = 30;
// An autosave larger than this is no project this program wrote.
constexpr qint64 kMaxAutosaveBytes = qint64{1} << 30;

// Works on the text of the path without resolving links. The tag and the remembered list both use
// it, so one drawing reached by a relative and an absolute path counts once.
QString absolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// A non-empty array at `key`.
bool has_items(const nlohmann::json& doc, const char* key) {
  const auto it = doc.find(key);
  return it != doc.end() && it->is_array() && !it->empty();
}

}  // namespace

QString autosave_beside(const QString& drawing) {
  if (drawing.isEmpty()) return {};
  const QFileInfo info(drawing);
  return info.dir().filePath(info.completeBaseName() + kSuffix);
}

QString autosave_in_user_folder(const QString& drawing) {
  if (drawing.isEmpty()) return {};
  const QString folder = user_data_folder(QStringLiteral("autosave"));
  if (folder.isEmpty()) return {};
  // Drawings of the same name from different folders share this folder, so ten hex digits of the
  // path's hash keep them apart: "plan.dxf" gives "plan-", the digits and the suffix.
  const QString tag = QString::fromLatin1(
      QCryptographicHash::hash(absolute(drawing).toUtf8(), QCryptographicHash::Sha256).toHex().left(10));
  return QDir(folder).filePath(QFileInfo(drawing).completeBaseName() + QLatin1Char('-') + tag + kSuffix);
}

QStringList autosave_places(const QString& drawing) {
  QStringList out;
  for (const QString& p : {autosave_beside(drawing), autosave_in_user_folder(drawing)})
    if (!p.isEmpty()) out << p;
  return out;
}

QStringList autosaved_drawings() {
  try {
    return SettingsStore(SettingsScope::Main).value(kRememberedKey).toStringList();
  } catch (...) {
    return {};
  }
}

void remember_autosaved_drawing(const QString& drawing) {
  if (drawing.isEmpty()) return;
  try {
    QStringList list = autosaved_drawings();
    const QString path = absolute(drawing);
    // Removing first moves a known drawing to the front instead of listing it twice.
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > kRemembered) list.removeLast();
    SettingsStore store(SettingsScope::Main);
    store.set_value(kRememberedKey, list);
    store.sync();
  } catch (...) {
  }
}

bool autosave_has_work(const QString& autosave) {
  QFile f(autosave);
  // The size is checked before reading, so an oversized file is never loaded into memory; a
  // missing file has size 0 and ends here too.
  if (f.size() <= 0 || f.size() > kMaxAutosaveBytes || !f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.readAll();
  // Deeply nested values are no project: they are dropped while parsing.
  const auto shallow = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) { return depth <= 64; };
  // The last argument turns exceptions off: broken JSON comes back as a discarded value, which the
  // next line refuses.
  const nlohmann::json doc = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), shallow, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  for (const char* key : {"selected_entities", "measured_regions", "manual_shapes", "annotations", "edit_lines"})
    if (has_items(doc, key)) return true;
  // A distance group can exist without any segment, so the groups are looked into instead of
  // merely counted.
  if (const auto groups = doc.find("dist_groups"); groups != doc.end() && groups->is_array()) {
    for (const nlohmann::json& g : *groups)
      if (g.is_object() && has_items(g, "segments")) return true;
  }
  return false;
}

}  // namespace korvane
