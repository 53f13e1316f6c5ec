/*
 * Gathers a drawing's texts and block references into plain records and passes them to
 * scan_insert_records, together with the known code prefixes and a callback that measures a block
 * by name. The prefixes are the caller's own or, without them, the built-in set extended from a
 * symbols file. Errors are held where they arise: an unreadable file, entity or block is passed
 * over by itself, while an exception that reaches scan_inserts gives an empty list.
 */
#include "io/fittings/fitting_code_scan.h"

#include "io/dxf/dxf_blocks.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"
#include "io/platform/program_paths.h"

#include <cmath>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>

namespace korvane {

namespace {

std::filesystem::path to_path(const QString& folder) {
  return std::filesystem::path(folder.toStdString());
}

constexpr const char* kSymbolsFile = "building_symbols_standard.json";

}  // namespace

std::set<std::string> load_fitting_prefixes_from(const std::vector<std::filesystem::path>& candidates) {
  std::set<std::string> prefixes = BASE_PREFIXES;
  for (const auto& path : candidates) {
    try {
      std::error_code ec;
      // The error_code overload makes a path that cannot be examined count as no file instead of
      // throwing.
      if (path.empty() || !std::filesystem::is_regular_file(path, ec)) continue;
      std::ifstream in(path, std::ios::binary);
      if (!in) continue;
      std::ostringstream buf;
      buf << in.rdbuf();
      // The files are alternatives and are not merged: the first one accepted ends the search, and
      // a false result moves on to the next candidate.
      if (add_prefixes_from_symbols_json(buf.str(), prefixes)) break;
    } catch (const std::exception&) {
      continue;
    }
  }
  return prefixes;
}

std::set<std::string> load_fitting_prefixes(const std::optional<std::filesystem::path>& symbols_path) {
  std::vector<std::filesystem::path> candidates;
  // The given file goes first in the list, so it wins over the files in the two folders.
  if (symbols_path) candidates.push_back(*symbols_path);
  try {
    candidates.push_back(to_path(program_folder()) / kSymbolsFile);
    candidates.push_back(to_path(data_folder()) / kSymbolsFile);
  } catch (const std::exception&) {
    // Without the program's folders only the given file and the built-in set remain.
  }
  return load_fitting_prefixes_from(candidates);
}

InsertScanInput gather_insert_scan_input(const dxf::Document& doc) {
  InsertScanInput in;
  const auto& ms = doc.modelspace();
  for (const dxf::Entity* e : ms) {
    try {
      if (!e || !e->is_alive()) continue;
      if (e->type() == "TEXT") {
        const auto p = e->get_point(10);
        // A text without a position cannot be placed near anything, so it is dropped; a block
        // reference without one is kept below and put at the origin.
        if (!p) continue;
        in.texts.push_back({p->x, p->y, e->get_string(1)});
      } else if (e->type() == "MTEXT") {
        const auto p = e->get_point(10);
        if (!p) continue;
        in.texts.push_back({p->x, p->y, dxf::mtext_of(*e).plain_text()});
      }
    } catch (const std::exception&) {
      continue;
    }
  }
  for (const dxf::Entity* e : ms) {
    try {
      if (!e || !e->is_alive() || e->type() != "INSERT") continue;
      const dxf::Insert ins = dxf::insert_of(*e);
      InsertRecord r;
      r.block_name = ins.name;
      const auto p = e->get_point(10);
      r.x = p ? p->x : 0.0;
      r.y = p ? p->y : 0.0;
      r.rotation_deg = e->get_double(50, 0.0);
      r.layer = e->get_string(8, "");
      r.xscale = ins.sx;
      r.yscale = ins.sy;
      for (const dxf::Entity* a : e->sub_entities()) {
        if (a && a->type() == "ATTRIB") r.attrib_values.push_back(dxf::attrib_of(*a).text);
      }
      in.inserts.push_back(std::move(r));
    } catch (const std::exception&) {
      continue;
    }
  }
  return in;
}

std::vector<FittingCandidate> scan_inserts(const dxf::Document& doc, const std::optional<std::set<std::string>>& prefixes,
                                           bool include_uncoded, double near_text_fallback_radius) {
  try {
    // Without a given set the symbols files are read again on each call, so a caller that scans
    // often can load the set once and pass it in.
    const std::set<std::string> known = prefixes ? *prefixes : load_fitting_prefixes();
    const InsertScanInput input = gather_insert_scan_input(doc);
    // One outline per block for the whole scan, however often it is placed.
    auto extents = std::make_shared<dxf::BlockExtentCache>();
    BlockDiagonalFn diagonal = [&doc, extents](const std::string& name) -> std::optional<double> {
      try {
        const dxf::Block* block = doc.block(name);
        if (!block) return std::nullopt;
        const auto ext = dxf::block_extents(doc, *block, extents.get());
        if (!ext || !ext->valid()) return std::nullopt;
        // The size is the diagonal of the block's own extents, without the scale of any one
        // reference: a block 900 wide and 1200 high gives 1500.
        return std::hypot(ext->max.x - ext->min.x, ext->max.y - ext->min.y);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    };
    InsertScanOptions opts;
    opts.include_uncoded = include_uncoded;
    opts.near_text_fallback_radius = near_text_fallback_radius;
    return scan_insert_records(input.inserts, input.texts, diagonal, known, opts);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace korvane
