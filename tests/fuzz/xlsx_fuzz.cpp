// libFuzzer target for the XLSX reader: any file, zip or not, must give a
// workbook or XlsxReadError, within bounded memory and time, without a
// crash or a sanitizer report.
#include "io/export/xlsx_reader.h"
#include "fuzz_input_file.h"

#include <cstddef>
#include <cstdint>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = fuzzing::write_input_file("xlsx_fuzz", ".xlsx", data, size);
  try {
    const XlsxWorkbook wb = read_xlsx(path);
    for (const XlsxSheet& s : wb.sheets) {
      for (const auto& [pos, cell] : s.cells) {
        (void)wb.style(cell);
        (void)s.text(pos.first, pos.second);
      }
      if (!s.merges.empty()) (void)parse_cell_ref(s.merges.front().substr(0, s.merges.front().find(':')));
    }
  } catch (const XlsxReadError&) {
  }
  return 0;
}
