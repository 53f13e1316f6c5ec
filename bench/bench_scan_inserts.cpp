// The fitting-code scan over 10,000 block references and 5,000 code texts:
// a third named by code, a third carrying a code attribute, a third found
// only through a nearby text. Once on the plain records, once through a
// parsed DXF document.
#include "core/fittings/insert_scanner.h"
#include "io/dxf/dxf_document.h"
#include "io/fittings/fitting_code_scan.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace korvane;

namespace {

constexpr int kInserts = 10000;
constexpr int kTexts = 5000;

// Positions on a 100 × 100 grid, 2,000 units apart.
double px(int i) { return (i % 100) * 2000.0; }
// Integer division picks the row: reference 205 lies at (10000, 4000).
double py(int i) { return (i / 100) * 2000.0; }

// Reference 3 is named SD-4, reference 4 WINDOW_TYPE and reference 5 TYPE-F. The number stays
// within 1 to 999 and the letter within A to Z, which are the blocks make_document() defines.
std::string block_of(int i) {
  switch (i % 3) {
    case 0:
      return "SD-" + std::to_string(i % 999 + 1);
    case 1:
      return "WINDOW_TYPE";
    default:
      return std::string("TYPE-") + static_cast<char>('A' + i % 26);
  }
}

void make_records(std::vector<InsertRecord>& inserts, std::vector<PlacedText>& texts) {
  for (int i = 0; i < kInserts; ++i) {
    InsertRecord r;
    r.block_name = block_of(i);
    r.x = px(i);
    r.y = py(i);
    // Only the WINDOW_TYPE references get attributes, and the code comes second: reference 1
    // carries AW2.
    if (i % 3 == 1) r.attrib_values = {"W=1690", "AW" + std::to_string(i % 999 + 1)};
    inserts.push_back(std::move(r));
  }
  for (int k = 0; k < kTexts; ++k) {
    // Text 1 stands beside reference 2, about 361 units from its insertion point, while reference
    // 3 is over 1,700 units away. The texts reach only even-numbered references.
    const int i = (k * 2) % kInserts;  // beside every second reference
    texts.push_back({px(i) + 300.0, py(i) + 200.0, "SD" + std::to_string(k % 999 + 1)});
  }
}

void BM_ScanInsertRecords(benchmark::State& state) {
  std::vector<InsertRecord> inserts;
  std::vector<PlacedText> texts;
  make_records(inserts, texts);
  // A constant diagonal keeps block geometry out of this timing. It is close to the document's
  // blocks, whose single line from (0, 0) to (600, 700) is about 922 long.
  BlockDiagonalFn diag = [](const std::string&) { return std::optional<double>(900.0); };
  std::size_t found = 0;
  for (auto _ : state) {
    auto out = scan_insert_records(inserts, texts, diag, BASE_PREFIXES);
    found = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["found"] = static_cast<double>(found);
  // The count is multiplied by the iterations because kIsRate divides only by the elapsed time.
  state.counters["inserts_per_s"] = benchmark::Counter(static_cast<double>(kInserts) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanInsertRecords)->Unit(benchmark::kMillisecond);

// Writes the same records as DXF text and parses it. The text alternates group code lines and
// value lines, so one newline too few or too many would shift every pair after it.
std::shared_ptr<dxf::Document> make_document() {
  std::string blocks;
  auto block = [&](const std::string& name) {
    blocks += "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n0\n10\n0\n20\n0\n30\n0\n3\n" + name +
              "\n0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n600\n21\n700\n31\n0\n0\nENDBLK\n8\n0\n";
  };
  // Every name block_of() can return is defined here, so no INSERT refers to an unknown block.
  for (int i = 0; i < 999; ++i) block("SD-" + std::to_string(i + 1));
  block("WINDOW_TYPE");
  for (int i = 0; i < 26; ++i) block(std::string("TYPE-") + static_cast<char>('A' + i));
  std::vector<InsertRecord> inserts;
  std::vector<PlacedText> texts;
  make_records(inserts, texts);
  std::string ents;
  // Reserves 4 MiB up front to spare repeated regrowth while the entities are appended.
  ents.reserve(4 << 20);
  for (const auto& r : inserts) {
    ents += "0\nINSERT\n8\nDOORS\n2\n" + r.block_name + "\n10\n" + std::to_string(r.x) + "\n20\n" + std::to_string(r.y) +
            "\n30\n0\n";
    if (!r.attrib_values.empty()) {
      // Group 66 announces that attributes follow, and SEQEND closes them. References without
      // values must write neither.
      ents += "66\n1\n";
      for (const auto& v : r.attrib_values) ents += "0\nATTRIB\n8\n0\n10\n0\n20\n0\n30\n0\n40\n2.5\n1\n" + v + "\n2\nT\n70\n0\n";
      ents += "0\nSEQEND\n8\n0\n";
    }
  }
  for (const auto& t : texts) {
    ents += "0\nTEXT\n8\n0\n10\n" + std::to_string(t.x) + "\n20\n" + std::to_string(t.y) + "\n30\n0\n40\n2.5\n1\n" +
            t.content + "\n";
  }
  std::string dxf = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n0\nSECTION\n2\nBLOCKS\n" + blocks +
                    "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + ents + "0\nENDSEC\n0\nEOF\n";
  return dxf::Document::read_string(std::move(dxf));
}

void BM_ScanInsertsDocument(benchmark::State& state) {
  // Parsing happens once, before the loop, so only the scan is timed.
  auto doc = make_document();
  std::size_t found = 0;
  for (auto _ : state) {
    auto out = scan_inserts(*doc, BASE_PREFIXES);
    found = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["found"] = static_cast<double>(found);
  state.counters["inserts_per_s"] = benchmark::Counter(static_cast<double>(kInserts) * state.iterations(),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanInsertsDocument)->Unit(benchmark::kMillisecond);

}  // namespace
