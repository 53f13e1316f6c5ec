// The first look at a drawing file the user chose: it must be an existing
// regular file that can be read. Folders, named pipes and devices are
// refused before anything opens them (a pipe would block the open, a
// folder reads as a file of absurd size).
#pragma once

#include "io/reader/dxf_load_report.h"

#include <stdexcept>
#include <string>

namespace korvane {

// A drawing file that cannot be opened at all; the message is a complete
// Japanese sentence with the file name and the reason.
// It is a DxfLoadError, so that the DXF load keeps failing with its one
// error type.
class DrawingFileError : public DxfLoadError {
 public:
  using DxfLoadError::DxfLoadError;
};

// Throws DrawingFileError unless `path` is a regular file this user may
// read. Never blocks.
void check_drawing_file(const std::string& path);

// Up to `max_bytes` leading bytes of a checked drawing file. Throws
// DrawingFileError.
std::string read_drawing_head(const std::string& path, std::size_t max_bytes);

// The whole of a checked drawing file. Throws DrawingFileError.
std::string read_drawing_bytes(const std::string& path);

}  // namespace korvane
