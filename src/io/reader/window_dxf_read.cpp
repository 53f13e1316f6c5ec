/*
 * Runs one DXF load and gathers its result, together with the reports the parser keeps outside
 * that result, into a single outcome.
 */
#include "io/reader/window_dxf_read.h"

#include "io/reader/dxf_parser.h"

namespace korvane {

DxfReadOutcome read_dxf_for_window(const std::string& path, double tol) {
  // A throw here goes straight to the caller, before any report is read.
  DxfLoadResult r = DXFParser::load(path, tol);
  DxfReadOutcome out;
  out.entities = std::move(r.entities);
  out.doc = std::move(r.doc);
  if (!r.encoding.empty()) out.encoding = r.encoding;
  out.repair_info = DXFParser::_last_repair_info();
  out.repair_detail = DXFParser::_last_repair_detail();
  out.skipped_layers_info = DXFParser::_skipped_layers_info();
  out.conversion_notes = std::move(r.conversion_notes);
  out.parsed_path = path;
  return out;
}

}  // namespace korvane
