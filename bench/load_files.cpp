// Loads drawing files through the road the window uses (drawing kind, the
// DWG or JWW conversion, the DXF reader with its repairs and composition)
// and prints one JSON object per file and line:
//   korvane_bench_load [--tol T] FILE...
// Keeps going after a file that fails; exits with 1 when any failed.
#include "io/reader/drawing_kind.h"
#include "io/reader/drawing_loader.h"
#include "io/reader/dxf_parser.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Fills one JSON object in the order its keys are to be printed, which ordered_json keeps. A
// std::exception from the load ends up in "error" instead of leaving the function, so the caller
// can go on to the next file.
nlohmann::ordered_json load_one(const std::string& path, double tol) {
  using namespace korvane;
  nlohmann::ordered_json out;
  out["file"] = path;
  try {
    out["kind"] = drawing_kind(path);
  } catch (const std::exception&) {
    // A kind that can't be told is not yet a failure: the load is still tried, and it alone
    // decides "error".
    out["kind"] = nullptr;
  }
  const auto t0 = std::chrono::steady_clock::now();
  try {
    DxfLoadResult r = load_drawing(path, tol);
    // Taken before the tally below, so "ms" covers the load alone.
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::map<std::string, long long> by_type;
    long long composed = 0;
    double closed_area = 0.0, composed_area = 0.0;
    for (const EntityPtr& e : r.entities) {
      ++by_type[e->entity_type];
      if (e->is_composed) {
        ++composed;
        // Composed figures are summed apart, so "closed_area" never includes them; a figure with
        // no area counts in "by_type" only.
        composed_area += e->area;
      } else if (e->area > 0.0) {
        closed_area += e->area;
      }
    }
    // The call names no file, so it has to come before the next load.
    const RepairDetail repair = DXFParser::_last_repair_detail();
    out["encoding"] = r.encoding.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.encoding);
    out["entities"] = r.entities.size();
    out["by_type"] = by_type;
    out["composed"] = composed;
    out["closed_area"] = closed_area;
    out["composed_area"] = composed_area;
    out["repair_kind"] = repair.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(repair.kind);
    out["repair_severity"] =
        repair.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(repair.severity);
    out["ms"] = ms;
    out["error"] = nullptr;
  } catch (const std::exception& e) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    out["ms"] = ms;
    out["error"] = e.what();
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  double tol = 5.0;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    // A "--tol" with nothing after it is taken as a file name.
    if (std::strcmp(argv[i], "--tol") == 0 && i + 1 < argc) {
      char* end = nullptr;
      tol = std::strtod(argv[++i], &end);
      // "5mm" is refused because parsing stops at the "m"; the negated comparison also refuses
      // NaN.
      if (!end || *end != '\0' || !(tol >= 0.0)) {
        std::fprintf(stderr, "--tol needs a number of drawing units, not \"%s\"\n", argv[i]);
        return 2;
      }
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s [--tol T] FILE...\n", argv[0]);
    return 2;
  }
  bool failed = false;
  for (const std::string& f : files) {
    const nlohmann::ordered_json line = load_one(f, tol);
    // Both paths of load_one set "error", which this lookup on a const object relies on.
    failed = failed || !line["error"].is_null();
    // Bytes that are not UTF-8, as in a path, are replaced, since dump would otherwise throw and
    // end the run.
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
  }
  return failed ? 1 : 0;
}
