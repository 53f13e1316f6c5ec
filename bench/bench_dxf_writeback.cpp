// The DXF output of an edited large drawing (400,000 entities, about 70 MB):
// the copy of the kept document, the edits written into it, and the
// byte-level steps (measurement layers, appended measurement entities) on
// the written file.
#include "dxf_bench_file.h"

#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_writer.h"
#include "io/reader/dxf_parser.h"
#include "io/writeback/dxf_writeback.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace korvane;

// The entities in diff.modified and diff.deleted are the same shared objects as in figs, so a
// change made through one list is visible through the other. The added figures are in diff only.
struct Fixture {
  std::string path;
  std::shared_ptr<dxf::Document> doc;
  EntityList figs;
  edit_diff::PointsById original;
  edit_diff::EditDiff diff;  // 2,000 moved lines, 2,000 deleted figures, 2,000 added figures
};

Fixture& fixture() {
  // The fixture is allocated on the heap and never deleted, so its path is still valid when the
  // exit handler reads it to remove the file.
  static Fixture* f = [] {
    auto* fx = new Fixture;
    fx->path = (std::filesystem::temp_directory_path() /
                ("korvane_bench_writeback_" + std::to_string(::getpid()) + ".dxf")).string();
    bench::write_large_dxf(fx->path);
    std::atexit([] { std::filesystem::remove(fixture().path); });
    fx->doc = dxf::Document::read_file(fx->path);
    ConversionRun run(fx->doc);
    fx->figs = DXFParser::_convert_modelspace(run);
    // The points are recorded before the loop below moves any, because apply_edits is given these
    // as the coordinates from before the edit.
    for (const EntityPtr& e : fx->figs) fx->original[e->entity_id] = e->points;
    int moved = 0, deleted = 0;
    for (std::size_t i = 0; i < fx->figs.size(); ++i) {
      const EntityPtr& e = fx->figs[i];
      // The else-if keeps a figure from being both moved and deleted. Index 77 is divisible by 7
      // and by 11: a LINE with _raw set is moved while the quota lasts, anything else there is
      // deleted.
      if (moved < 2000 && e->entity_type == "LINE" && e->_raw && i % 7 == 0) {
        // Only the last point moves, so the line changes its length or direction and is not just
        // shifted as a whole.
        e->points.mut().back().x += 100;
        fx->diff.modified.push_back(e);
        ++moved;
      } else if (deleted < 2000 && i % 11 == 0) {
        e->deleted = true;
        fx->diff.deleted.push_back(e);
        ++deleted;
      }
    }
    for (int i = 0; i < 2000; ++i) {
      // The ids start at 10,000,000, far above the number of entities in the drawing, to stay
      // apart from converted ones.
      auto e = std::make_shared<DrawingEntity>(i % 2 ? "LINE" : "POLYGON", 10'000'000 + i);
      e->points = {{double(i), 0}, {double(i) + 50, 0}, {double(i) + 50, 50}};
      // The polygon is a right triangle with legs of 50, so its area is 50 × 50 / 2 = 1250.
      e->area = i % 2 ? 0 : 1250;
      e->is_user_added = true;
      fx->diff.added.push_back(e);
    }
    return fx;
  }();
  return *f;
}

void BM_CloneDocLarge(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto copy = DXFWriter::clone_doc(*f.doc);
    benchmark::DoNotOptimize(copy);
  }
  state.counters["entities"] = static_cast<double>(f.doc->modelspace().size());
}
BENCHMARK(BM_CloneDocLarge)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ApplyEditsLarge(benchmark::State& state) {
  Fixture& f = fixture();
  EditStats st;
  for (auto _ : state) {
    state.PauseTiming();
    // apply_edits changes the document it is given, so each pass needs a fresh clone; the clone is
    // made with the timer paused.
    auto copy = DXFWriter::clone_doc(*f.doc);
    state.ResumeTiming();
    st = DXFWriter::apply_edits(*copy, f.diff, f.original);
    benchmark::DoNotOptimize(st);
  }
  state.counters["moved"] = st.moved;
  state.counters["deleted"] = st.deleted;
  state.counters["added"] = st.added;
}
BENCHMARK(BM_ApplyEditsLarge)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MeasurementOutputLarge(benchmark::State& state) {
  Fixture& f = fixture();
  // The text for 2,000 labels and 2,000 markers is built once before the loop and is not timed.
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    text += DXFWriter::make_dxf_text("1-A 12.5㎡", i, i, 100, i % 2 ? "AREA_CYAN" : "AREA_MAGENTA", 4, 0, true);
    text += DXFWriter::make_dxf_marker(i, i, 50, "0", 3, 1);
  }
  const std::string out = f.path + ".out.dxf";
  for (auto _ : state) {
    state.PauseTiming();
    // The output step modifies the file in place. Without a fresh copy the second pass would
    // append to the result of the first and measure a larger file.
    std::filesystem::copy_file(f.path, out, std::filesystem::copy_options::overwrite_existing);
    state.ResumeTiming();
    add_measurement_output(out, text, "utf-8");
  }
  std::filesystem::remove(out);
}
BENCHMARK(BM_MeasurementOutputLarge)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
