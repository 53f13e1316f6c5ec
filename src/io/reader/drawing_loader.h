// Opening a drawing of any supported kind without a window: DXF directly,
// JWW and DWG through a temporary DXF, each by the same conversion route the
// window uses, so a drawing that opens in the window opens here with the
// same entities.
#pragma once

#include "core/figures/figure_model.h"
#include "io/reader/dwg_route.h"
#include "io/reader/dxf_load_report.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvane {

// A drawing that cannot be opened, with a Japanese sentence for the user:
// the reason followed by the path, or by the JWW reader's message (whose
// error is then nested as the cause, see std::rethrow_if_nested).
class DrawingLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The DXF reader's load: path and line-connection tolerance.
using DxfLoadFunction = std::function<DxfLoadResult(const std::string& path, double tol)>;

struct DrawingLoadOptions {
  // Line-connection tolerance handed to the DXF reader.
  double tol = 5.0;
  // JWW only: true skips what Jw_cad hides, false reads it too; absent
  // leaves it to KORVANE_JWW_READ_HIDDEN.
  std::optional<bool> respect_hidden;
  // The DXF reader; empty for the program's own reader.
  DxfLoadFunction load;
  // How long the DWG converter may run.
  std::chrono::milliseconds dwg_timeout = DWG_CONVERT_TIMEOUT;
};

// Reads the drawing at `path`, routed by its kind. The temporary files of
// the JWW and DWG routes no longer exist when the call returns, whatever
// happened. Throws DrawingLoadError for an old JWC file, an unreadable JWW
// and a missing DWG converter; a file that cannot be opened, every DWG
// conversion failure (DwgConversionError) and every error of the DXF reader
// pass through unchanged.
DxfLoadResult load_drawing(const std::string& path, const DrawingLoadOptions& options);
DxfLoadResult load_drawing(const std::string& path, double tol = 5.0,
                           std::optional<bool> respect_hidden = std::nullopt);

}  // namespace korvane
