/*
 * Routes a drawing by the kind `drawing_kind` reports and ends each route in the same `load`
 * function. A DXF goes straight to it, a JWW is first rewritten as a DXF in a temporary folder,
 * and a DWG is first run through the outside converter. Both temporary folders are removed by
 * local destructors, so the file must be read completely before `load` returns.
 */
#include "io/reader/drawing_loader.h"

#include "io/reader/drawing_kind.h"
#include "io/reader/dxf_parser.h"
#include "io/jww/jww_error.h"
#include "io/jww/jww_reader.h"
#include "io/jww/jww_stats.h"
#include "io/platform/atomic_file.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <exception>

namespace korvane {

namespace {

DxfLoadResult program_dxf_load(const std::string& path, double tol) { return DXFParser::load(path, tol); }

DxfLoadResult load_jww(const std::string& path, const DrawingLoadOptions& options, const DxfLoadFunction& load) {
  if (jww::looks_like_jwc(path)) {
    throw DrawingLoadError("旧 Jw_cad（JWC 形式）は読めません。Jw_cad で JWW か DXF に保存し直してください: " + path);
  }
  // Removed with everything in it when this call ends, failures ignored.
  QTemporaryDir dir(QDir(QDir::tempPath()).filePath("korvane_jww_XXXXXX"));
  if (!dir.isValid()) {
    // Saved first, because building the message below may change errno.
    const int err = errno;
    throw std::runtime_error("一時フォルダ「" + QDir::tempPath().toStdString() + "」の中に作業用のフォルダを作れませんでした。" +
                             file_error_reason(err) + "。");
  }
  // Keeps the drawing's own stem, so "plan.jww" is read as "plan.dxf"; an empty stem becomes
  // "drawing".
  const std::string dxf_path =
      QDir(dir.path()).filePath(QString::fromStdString(temp_name_for(KIND_DXF, path, "drawing"))).toStdString();
  try {
    // Only JwwError is reworded; anything else thrown here passes through as it is.
    jww::write_jww_as_dxf(path, dxf_path, std::nullopt, options.respect_hidden);
  } catch (const jww::JwwError& e) {
    std::throw_with_nested(DrawingLoadError(std::string("JWW を読めません: ") + e.what()));
  }
  return load(dxf_path, options.tol);
}

DxfLoadResult load_dwg(const std::string& path, const DrawingLoadOptions& options, const DxfLoadFunction& load) {
  const auto exe = _find_oda_converter();
  if (!exe) {
    throw DrawingLoadError("DWG を読むには ODA File Converter が必要です（この機械には見つかりません）: " + path);
  }
  // A throw here comes before the guard below exists; the conversion then clears its own folders.
  const std::string dxf_path = _convert_dwg_to_dxf(path, *exe, options.dwg_timeout);
  // Removes the converter's folder on every path, but only a folder this
  // route made.
  struct FolderRemover {
    QString folder;
    ~FolderRemover() {
      if (folder.contains(DWG_TEMP_PREFIX)) {
        QDir(folder).removeRecursively();
      }
    }
  } remover{QFileInfo(QString::fromStdString(dxf_path)).absolutePath()};
  return load(dxf_path, options.tol);
}

}  // namespace

DxfLoadResult load_drawing(const std::string& path, const DrawingLoadOptions& options) {
  // An empty std::function tests false, which selects the program's reader.
  const DxfLoadFunction load = options.load ? options.load : DxfLoadFunction(program_dxf_load);
  const std::string kind = drawing_kind(path);
  if (kind == KIND_JWW || kind == KIND_JWC) {
    return load_jww(path, options, load);
  }
  if (kind == KIND_DWG) {
    return load_dwg(path, options, load);
  }
  // Content and extension that both say nothing also end here, since `drawing_kind` falls back to
  // "dxf".
  return load(path, options.tol);
}

DxfLoadResult load_drawing(const std::string& path, double tol, std::optional<bool> respect_hidden) {
  DrawingLoadOptions options;
  options.tol = tol;
  options.respect_hidden = respect_hidden;
  return load_drawing(path, options);
}

}  // namespace korvane
