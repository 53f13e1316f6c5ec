// The report outputs of the print and permit work: the combined PDF of the
// print-frame window at A1 600 dpi (image capped at 8000 px) on the
// 300,000-entity generated drawing with its extra peak memory, and the area
// XML and the room fragment of 2,000 measured figures.
#include "core/figures/figure_model.h"
#include "core/format/number_format.h"
#include "generated_drawing.h"
#include "io/permit_xml/permit_xml_exporter.h"
#include "io/qrxj/qrxj_exporter.h"
#include "offscreen_app.h"
#include "proc_memory.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/print_frame_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <algorithm>
#include <string>

namespace {

using namespace korvane;

// Runs the print-frame dialog's export with a scripted file answer in place of a user, then times
// the XML and room-fragment builders on plain rectangles. The view is a static that is never
// deleted, so the large drawing is generated once even if the benchmark function is entered again.
// The other two benchmarks each build their own Figures before their loop starts.
void BM_CombinedPdfA1At600(benchmark::State& state) {
  bench_support::offscreen_app();
  static DrawingView* view = [] {
    auto* v = new DrawingView;
    v->resize(1600, 1000);
    v->set_entities(bench_drawing::generated_drawing(300000));
    v->_fit_view();
    return v;
  }();
  QTemporaryDir dir;
  testing::ScriptedPrompter prompts;
  // Declared after prompts, so it is destroyed first and its pointer never outlives the object.
  ScopedPrompter scoped(&prompts);
  PrintFrameDialog dialog(view, nullptr, QStringLiteral("pdf"));
  dialog._paper_combo->setCurrentText(QStringLiteral("A1"));
  // Chosen by position, unlike the paper size, so reordering the dialog's list would change the
  // resolution measured here.
  dialog._dpi_combo->setCurrentIndex(3);
  dialog._chk_combined->setChecked(true);
  dialog._activate_frame();
  const QString path = QDir(dir.path()).filePath(QStringLiteral("combined.pdf"));
  double extra_mb = 0.0;
  for (auto _ : state) {
    // Set anew on each pass, so every export starts with exactly one answer.
    prompts.file_answers = {path};
    // The resident size before the export is the baseline: 921,600 kB before and a peak of
    // 1,126,400 kB give 200 MB extra.
    const long base = bench_support::status_kb("VmRSS:");
    bench_support::reset_peak();
    dialog._do_export();
    extra_mb = std::max(extra_mb, (bench_support::status_kb("VmHWM:") - base) / 1024.0);
  }
  state.counters["extra_peak_MB"] = extra_mb;
  // Read before dir goes out of scope and deletes the folder; a missing file would show as 0.
  state.counters["pdf_MB"] = QFileInfo(path).size() / 1048576.0;
}
BENCHMARK(BM_CombinedPdfA1At600)->Unit(benchmark::kMillisecond)->Iterations(2);

struct Figures {
  CanvasModel canvas;
  EntityList list;
  Figures() {
    canvas._measure_groups.clear();
    for (int g = 0; g < 10; ++g) canvas._measure_groups.push_back(MeasureGroup{g, "G" + std::to_string(g), g % 3 + 1});
    for (int i = 0; i < 2000; ++i) {
      auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", i + 1);
      const double x = (i % 50) * 5000.0, y = (i / 50) * 5000.0;
      e->points = {{x, y}, {x + 3640, y}, {x + 3640, y + 2730}, {x, y + 2730}};
      e->area = 3640.0 * 2730.0;
      e->centroid = {x + 1820, y + 1365};
      e->measure_group = i % 10;
      // Labels repeat every 3 figures and groups every 10, so each group holds both labels.
      e->text_mut().text_label = i % 3 ? "洋室" : "廊下";
      e->selected = true;
      list.push_back(e);
    }
    canvas.set_entities(list);
    // Set again after set_entities, so the figures end up selected whatever that call does to the
    // flag.
    for (auto& e : list) e->selected = true;
  }
};

void BM_PermitXml2000(benchmark::State& state) {
  Figures f;
  ProjectInfo info;
  info.site_area_m2 = 5000;
  info.allowed_bcr = 60;
  FloorSummary summary = calc_floor_summary(f.list, f.canvas);
  // Needs the finished summary, as the total floor area comes from it.
  summary.legal = legal_check(summary, summary.total_floor_area_m2(), info);
  for (auto _ : state) {
    benchmark::DoNotOptimize(PermitXmlExporter::build(info, summary, f.list, 5000, "truncate", &f.canvas,
                                                      std::chrono::system_clock::now()));
  }
}
BENCHMARK(BM_PermitXml2000)->Unit(benchmark::kMillisecond);

void BM_RoomFragment2000(benchmark::State& state) {
  Figures f;
  for (auto _ : state) {
    const auto rooms = qrxj::collect_rooms(
        f.list, f.canvas._measure_groups, [](const DrawingEntity&) { return 1.0; },
        [](double v, int dp, std::string_view mode) { return _truncate_area(v, dp, mode); }, "truncate");
    benchmark::DoNotOptimize(qrxj::fragment_text(qrxj::build_fragment(rooms)));
  }
}
BENCHMARK(BM_RoomFragment2000)->Unit(benchmark::kMillisecond);

}  // namespace
