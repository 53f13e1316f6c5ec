// Conversion of a document into the entity list: 200,000 modelspace
// entities of the usual kinds, and a 100 x 100 MINSERT of a 50-entity block
// (500,000 placed figures). The document is read once; only the conversion
// is timed.
#include "io/dxf/dxf_document.h"
#include "io/reader/dxf_parser.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

using korvane::ConversionRun;
using korvane::DXFParser;

// Whole values print without a decimal point, so 4.0 becomes "4" and also suits integer group
// codes. Callers pass 0.0 rather than 0, because a literal 0 would be ambiguous between the two
// overloads.
void put(std::ostringstream& s, int code, double v) { s << code << "\n" << v << "\n"; }
void put(std::ostringstream& s, int code, const char* v) { s << code << "\n" << v << "\n"; }

// Entity i of a mix: lines, arcs, closed polylines (one with a bulge),
// circles, texts with Japanese, and hatches with a hole.
void entity(std::ostringstream& s, int i, double x, double y) {
  // Three of every eight entities are lines and each other kind has one, so the 50-entity block
  // holds every kind.
  switch (i % 8) {
    case 0:
    case 1:
    case 2:
      put(s, 0, "LINE"), put(s, 8, "WALL"), put(s, 10, x), put(s, 20, y), put(s, 11, x + 900),
          put(s, 21, y + 40);
      break;
    case 3:
      put(s, 0, "ARC"), put(s, 8, "DOOR"), put(s, 10, x), put(s, 20, y), put(s, 40, 800.0),
          put(s, 50, 0.0), put(s, 51, 90.0);
      break;
    case 4:
      put(s, 0, "LWPOLYLINE"), put(s, 8, "ROOM"), put(s, 90, 4.0), put(s, 70, 1.0);
      put(s, 10, x), put(s, 20, y), put(s, 10, x + 3600), put(s, 20, y);
      // A bulge belongs to the vertex written before it, here (x + 3600, y), so the right side is
      // the curved one. It is the tangent of a quarter of the arc's angle: 0.2 gives about 45
      // degrees.
      put(s, 42, 0.2), put(s, 10, x + 3600), put(s, 20, y + 2700), put(s, 10, x), put(s, 20, y + 2700);
      break;
    case 5:
      put(s, 0, "CIRCLE"), put(s, 8, "COL"), put(s, 10, x), put(s, 20, y), put(s, 40, 150.0);
      break;
    case 6:
      // The %%c in the text is the control code for the diameter sign, so the conversion has to
      // handle control codes as well as Japanese.
      put(s, 0, "TEXT"), put(s, 8, "TEXT"), put(s, 10, x), put(s, 20, y), put(s, 40, 250.0),
          put(s, 1, "洋室（６帖）%%c12");
      break;
    default:
      put(s, 0, "HATCH"), put(s, 8, "FILL"), put(s, 10, 0.0), put(s, 20, 0.0), put(s, 2, "SOLID"),
          put(s, 70, 1.0), put(s, 71, 0.0), put(s, 91, 2.0);
      for (double side : {2000.0, 500.0}) {
        // The offset centres each square in the outer one: 0 for side 2000 and 750 for side 500,
        // so the inner square runs from 750 to 1250. Lying inside the outer path, it becomes the
        // hole.
        const double o = (2000.0 - side) / 2;
        put(s, 92, 3.0), put(s, 72, 0.0), put(s, 73, 1.0), put(s, 93, 4.0);
        put(s, 10, x + o), put(s, 20, y + o), put(s, 10, x + o + side), put(s, 20, y + o);
        put(s, 10, x + o + side), put(s, 20, y + o + side), put(s, 10, x + o), put(s, 20, y + o + side);
        put(s, 97, 0.0);
      }
      put(s, 75, 0.0), put(s, 76, 1.0), put(s, 98, 0.0);
      break;
  }
}

std::shared_ptr<korvane::dxf::Document> make_document(int modelspace, int rows, int cols) {
  std::ostringstream s;
  // The default of six digits would turn 1234567 into 1.23457e+06; 17 digits let a double survive
  // the round trip through text.
  s.precision(17);
  put(s, 0, "SECTION"), put(s, 2, "BLOCKS");
  put(s, 0, "BLOCK"), put(s, 8, "0"), put(s, 2, "UNIT"), put(s, 70, 0.0), put(s, 10, 0.0),
      put(s, 20, 0.0), put(s, 30, 0.0), put(s, 3, "UNIT");
  for (int i = 0; i < 50; ++i) entity(s, i, (i % 10) * 100.0, (i / 10) * 100.0);
  put(s, 0, "ENDBLK"), put(s, 8, "0");
  put(s, 0, "ENDSEC");
  put(s, 0, "SECTION"), put(s, 2, "ENTITIES");
  for (int i = 0; i < modelspace; ++i) entity(s, i, (i % 500) * 1000.0, (i / 500) * 1000.0);
  // With rows at 0 no INSERT is written and the block stays unplaced. Otherwise the copies start
  // at y = -500,000 and the last row begins at -351,500, well below the modelspace grid, which
  // starts at y = 0.
  if (rows > 0) {
    put(s, 0, "INSERT"), put(s, 8, "UNITS"), put(s, 2, "UNIT"), put(s, 10, 0.0), put(s, 20, -5e5),
        put(s, 30, 0.0), put(s, 70, static_cast<double>(cols)), put(s, 71, static_cast<double>(rows)),
        put(s, 44, 1500.0), put(s, 45, 1500.0);
  }
  put(s, 0, "ENDSEC"), put(s, 0, "EOF");
  korvane::dxf::ReadOptions opts;
  // The text has no HEADER section that could state its encoding, so it is given here for the
  // Japanese strings.
  opts.encoding = "utf-8";
  return korvane::dxf::Document::read_string(s.str(), opts);
}

// Converts `doc` once per iteration; the list is freed inside the loop, as
// a reload frees the previous one.
void run_conversion(benchmark::State& state, const std::shared_ptr<korvane::dxf::Document>& doc) {
  std::size_t n = 0;
  for (auto _ : state) {
    // A new run is created in each pass, so no conversion starts from the state of an earlier one;
    // its setup is timed too.
    ConversionRun run(doc);
    n = DXFParser::_convert_modelspace(run).size();
    benchmark::DoNotOptimize(n);
  }
  state.counters["entities"] = static_cast<double>(n);
  state.counters["entities_per_s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

// The document is built while the argument is evaluated, before the timed loop starts. The library
// may call this function several times while it settles the iteration count, and each call builds
// the document again.
void BM_ConvertModelspace200k(benchmark::State& state) { run_conversion(state, make_document(200000, 0, 0)); }
BENCHMARK(BM_ConvertModelspace200k)->Unit(benchmark::kMillisecond);

void BM_ConvertMinsert100x100(benchmark::State& state) { run_conversion(state, make_document(0, 100, 100)); }
BENCHMARK(BM_ConvertMinsert100x100)->Unit(benchmark::kMillisecond);

void BM_ConvertBoth(benchmark::State& state) { run_conversion(state, make_document(200000, 100, 100)); }
BENCHMARK(BM_ConvertBoth)->Unit(benchmark::kMillisecond);

}  // namespace
