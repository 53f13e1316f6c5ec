// DWG drawings open through the outside ODA File Converter: it turns one DWG
// into a DXF in a temporary folder, which the DXF reader then reads.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {

// Prefix of the temporary folder that holds a converted DWG; callers check it
// before removing the folder.
inline constexpr const char* DWG_TEMP_PREFIX = "korvane_dwg_";
// How long the converter may run before it is stopped.
inline constexpr std::chrono::milliseconds DWG_CONVERT_TIMEOUT{120'000};

// A failed conversion: the converter could not start, failed, ran out of time
// or wrote no DXF. `details` holds the converter's captured output for the
// diagnostic part of an error box (may be empty).
// The most of the converter's messages that are kept (each of its two
// streams), whatever it writes.
inline constexpr std::size_t DWG_OUTPUT_CAP = 64 * 1024;

class DwgConversionError : public std::runtime_error {
 public:
  explicit DwgConversionError(const std::string& message, std::string details = {})
      : std::runtime_error(message), details_(std::move(details)) {}
  const std::string& details() const { return details_; }

 private:
  std::string details_;
};

// Where an installed converter may lie, in the order tried.
struct OdaInstallPlaces {
  // Folders that may hold "ODAFileConverter.exe" directly.
  std::vector<std::string> fixed_folders;
  // Folders whose subfolders named "ODAFileConverter…" (versioned installs)
  // may hold it.
  std::vector<std::string> versioned_roots;
  // Also ask the Windows registry (has an effect on Windows only).
  bool use_registry = true;
};

// The usual install folders under Program Files and the user's AppData.
OdaInstallPlaces default_oda_install_places();

// Full path of the converter's executable: the search path first, then the
// install places, then (Windows only) the registry value InstallPath under
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER. Nothing when not installed.
std::optional<std::string> _find_oda_converter();
std::optional<std::string> _find_oda_converter(const OdaInstallPlaces& places);

// Converts one DWG and returns the full path of the DXF, which lies in a new
// temporary folder whose name begins with DWG_TEMP_PREFIX; the caller removes
// that folder when done. The DWG is first copied under a plain name into a
// private input folder (removed before returning), so that the converter's
// file filter never matches other drawings. Runs the converter with an
// argument vector (no shell), without a window, its output captured, for at
// most `timeout`. Throws DwgConversionError; on any failure no temporary
// folder is left behind. Blocks the calling thread while the converter runs.
std::string _convert_dwg_to_dxf(const std::string& dwg_path, const std::string& oda_exe,
                                std::chrono::milliseconds timeout = DWG_CONVERT_TIMEOUT);

}  // namespace korvane
