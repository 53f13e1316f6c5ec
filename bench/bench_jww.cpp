// Speed of reading a large Jw_cad drawing: 200,000 records of every class
// (lines, arcs, texts, points, solids, dimensions, block references) on
// several layer groups, with block definitions, written by the archive
// writer the tests use.
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_writer.h"
#include "io/jww/jww_convert.h"
#include "io/jww/jww_parser.h"
#include "io/jww/jww_reader.h"

#include "../tests/support/jww_archive_writer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace korvane;

namespace {

// Builds a synthetic drawing in memory and times three routes over it: parsing the bytes, reading
// them from a file into a DXF document, and doing that plus writing DXF text. The bytes are made
// once and reused, and so is the file. Each later route repeats the work of the one before, so the
// differences show what conversion and writing add. The archive is sequential: header, record
// count, records, block count, then blocks.
std::string large_jww(std::size_t records) {
  testing::JwwArchiveWriter w(600);
  w.zumen = 2;
  for (std::size_t g = 0; g < 16; ++g) {
    // Groups 0, 4, 8 and 12 are at full size, the other twelve at 100, so differing scales are
    // mixed within one file.
    w.groups[g].scale = g % 4 == 0 ? 1.0 : 100.0;
    for (std::size_t l = 0; l < 16; ++l) {
      w.groups[g].lay_names[l] = "レイヤ" + std::to_string(l);
    }
  }
  w.header();
  // The count goes out before its records, so the loop below must write exactly one object for
  // every i.
  w.count(static_cast<std::uint32_t>(records));
  for (std::size_t i = 0; i < records; ++i) {
    jww::Base b;
    b.glayer = static_cast<std::uint16_t>(i % 16);
    // The layer advances once all 16 groups have had a record: record 35 lands in group 3, layer
    // 2. After 256 records every pair has been used.
    b.layer = static_cast<std::uint16_t>((i / 16) % 16);
    b.pen_color = static_cast<std::uint16_t>(1 + i % 9);
    b.pen_style = static_cast<std::uint8_t>(1 + i % 9);
    // A row holds 1000 records, so x runs from -100 to 99.8. With 200,000 records there are 200
    // rows, and y ends at -40.3.
    const double x = static_cast<double>(i % 1000) * 0.2 - 100.0;
    const double y = static_cast<double>(i / 1000) * 0.3 - 100.0;
    // Four records in ten are lines and the other six kinds get one each: 80,000 lines and 20,000
    // of every other kind at the full size.
    switch (i % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
        w.object(jww::Sen{b, x, y, x + 0.15, y + 0.1});
        break;
      case 4:
        // Only i ending in 4 gets here, so i % 20 is 4 or 14: full circles and arcs of 1.5 take
        // turns.
        w.object(jww::Enko{b, x, y, 0.1, 0.0, i % 20 == 4 ? 2 * M_PI : 1.5, 0.0, 1.0, 0});
        break;
      case 5:
        w.object(jww::Moji{b, x, y, x + 2, y, 1, 2.5, 2.5, 0, 0, "ＭＳ ゴシック", "洋室 " + std::to_string(i) + "m^u2"});
        break;
      case 6:
        w.object(jww::Ten{b, x, y, 0});
        break;
      case 7:
        w.object(jww::Solid{b, {{{x, y}, {x, y + 0.1}, {x + 0.1, y}, {x + 0.1, y + 0.1}}}, std::nullopt});
        break;
      // The braces give d its own scope; without them the jump to default would cross its
      // initialisation, which C++ rejects.
      case 8: {
        jww::Sunpou d;
        d.base = b;
        d.sen = jww::Sen{b, x, y, x + 0.18, y};
        d.moji = jww::Moji{b, x, y + 0.05, x + 1, y + 0.05, 0, 2, 2, 0, 0, "ＭＳ ゴシック", "1,800"};
        w.object(d);
        break;
      }
      default:
        // The numbers must stay within the three definitions written after the records. Records 9,
        // 19 and 29 refer to 0, 1 and 2.
        w.object(jww::BlockRef{b, x, y, 1, 1, 0, static_cast<std::uint32_t>(i % 3)});
    }
  }
  w.count(3);
  for (std::uint32_t n = 0; n < 3; ++n) {
    jww::BlockDef def;
    def.number = n;
    def.name = "部品" + std::to_string(n);
    for (int k = 0; k < 4; ++k) {
      def.entities.push_back(jww::Sen{jww::Base{}, 0, 0, 10.0 * k, 5});
    }
    w.object(def);
  }
  return w.bytes();
}

const std::string& fixture() {
  static const std::string bytes = large_jww(200'000);
  return bytes;
}

void BM_ParseJww(benchmark::State& state) {
  const std::string& bytes = fixture();
  for (auto _ : state) {
    jww::JwwParser parser(bytes);
    jww::JwwDrawing d = parser.parse();
    benchmark::DoNotOptimize(d.entities.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.counters["records"] = 200'000;
}
BENCHMARK(BM_ParseJww)->Unit(benchmark::kMillisecond);

// The fixture as a file, since the reading entry takes a path.
const std::string& fixture_path() {
  static const std::string path = [] {
    const std::string p = "/tmp/korvane_bench_jww_200k.jww";
    std::FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(fixture().data(), 1, fixture().size(), f);
    std::fclose(f);
    // atexit takes a plain function pointer, so the lambda can't capture p and the path is spelled
    // out again; change both together.
    std::atexit([] { std::remove("/tmp/korvane_bench_jww_200k.jww"); });
    return p;
  }();
  return path;
}

// Parsing and conversion into a new DXF document in real-size millimetres.
void BM_ReadJww(benchmark::State& state) {
  std::size_t entities = 0;
  for (auto _ : state) {
    const auto doc = jww::read_jww(fixture_path(), false, true);
    entities = doc->modelspace().size();
  }
  state.counters["entities"] = static_cast<double>(entities);
}
BENCHMARK(BM_ReadJww)->Unit(benchmark::kMillisecond);

// The window's and the headless loader's route: read, convert and write the
// temporary DXF text the DXF reader then reads.
void BM_ReadJwwAndWriteDxf(benchmark::State& state) {
  std::size_t dxf_bytes = 0;
  for (auto _ : state) {
    const auto doc = jww::read_jww(fixture_path(), false, true);
    dxf_bytes = dxf::to_dxf_string(*doc).size();
  }
  state.counters["dxf_MB"] = static_cast<double>(dxf_bytes) / 1e6;
}
BENCHMARK(BM_ReadJwwAndWriteDxf)->Unit(benchmark::kMillisecond);

}  // namespace
